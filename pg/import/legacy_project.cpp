#include "pg/import/legacy_project.h"

#include <set>
#include <system_error>

#include "base/path_text.h"
#include "pg/import/fiducial.h"
#include "pg/import/reader_common.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kLastVersion = 118;

void ReadMatrix(ArchiveReader& reader, double m[3][3], const char* label) {
  for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = reader.ReadDouble(label);
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// On a case-sensitive file system a stored name may differ from the disk in
// case only: such a file is found too.
fs::path ExistingIgnoringCase(const fs::path& candidate) {
  if (Exists(candidate)) return candidate;
  const fs::path found = TrueCasePath(candidate);
  return found != candidate && Exists(found) ? found : fs::path();
}

// The image's ".est" or ".int" as spelled on disk (IMG_1.EST beside
// IMG_1.TIF, as the project's own system found it); the name asked for when
// there is none, so that its reader says it is missing.
fs::path LegacySidecar(FolderListingCache& cache, const fs::path& image, const char* ext) {
  fs::path found = SidecarBeside(cache, image, ext);
  return found.empty() ? fs::path(image).replace_extension(ext) : found;
}

}  // namespace

std::optional<LegacyOrientation> ReadLegacyOrientation(ArchiveReader& r) {
  if (r.ReadInt32("orientation flag") == 0) return std::nullopt;
  LegacyOrientation o;
  o.rasterWidth = r.ReadInt32("raster width");
  o.rasterHeight = r.ReadInt32("raster height");
  o.focal = r.ReadDouble("focal");
  o.scanRotation = r.ReadDouble("scan rotation");
  o.cameraFile = r.ReadString("camera file");
  const std::int32_t fiducials = r.ReadInt32("fiducial count");
  if (!r.CheckCount(fiducials, 49, "fiducials")) return std::nullopt;
  for (std::int32_t i = 0; i < fiducials && r.ok(); ++i) {
    r.ReadString("fiducial id");
    for (int k = 0; k < 6; ++k) r.ReadDouble("fiducial");
  }
  o.transformationType = r.ReadInt32("transformation type");
  ReadMatrix(r, o.pixelToFiducial, "pixel->fiducial");
  ReadMatrix(r, o.fiducialToPixel, "fiducial->pixel");
  r.ReadDouble("sigma");
  o.radialSteps = r.ReadInt32("radial steps");
  if (!r.CheckCount(o.radialSteps, 16, "radial steps")) return std::nullopt;
  for (std::int32_t i = 0; i < o.radialSteps && r.ok(); ++i) {
    r.ReadDouble("R");
    r.ReadDouble("DR");
  }
  o.undistorted = r.ReadBool("undistorted");
  o.strip = r.ReadString("strip");
  r.ReadDouble("exterior focal");
  o.nx = r.ReadDouble("NX");
  o.ny = r.ReadDouble("NY");
  o.nz = r.ReadDouble("NZ");
  r.ReadDouble("variance XY");
  r.ReadDouble("variance Z");
  o.omega = r.ReadDouble("omega");
  o.phi = r.ReadDouble("phi");
  o.kappa = r.ReadDouble("kappa");
  r.ReadDouble("variance angles");
  ReadMatrix(r, o.rotation.m, "rotation");
  o.groundPixel = r.ReadDouble("ground pixel");
  o.cameraMounting = r.ReadDouble("camera mounting");
  if (!r.ok()) return std::nullopt;
  return o;
}

bool ParseLegacyProject(std::string_view bytes, LegacyLayout layout, LegacyProject& p,
                        std::string* error) {
  p = LegacyProject{};
  p.layout = layout;
  const bool sarvilonde = layout == LegacyLayout::Sarvilonde;
  ArchiveReader r(bytes);
  p.version = r.ReadInt32("version");
  if (!r.ok()) {
    SetError(error, r.error());
    return false;
  }
  const std::int32_t v = p.version;
  if (v > kLastVersion) {
    SetError(error, "format version " + std::to_string(v) +
                        " is newer than the last Lumetra64 one (" + std::to_string(kLastVersion) + ")");
    return false;
  }
  if (v < 100) {
    SetError(error, "format version " + std::to_string(v) + ": not a Lumetra project (100-" +
                        std::to_string(kLastVersion) + ")");
    return false;
  }
  if (sarvilonde && v < 105) {
    SetError(error, "Sarvilonde layout before version 105");
    return false;
  }
  if (v >= 102) p.wkt = r.ReadString("WKT");
  const auto images = static_cast<std::uint32_t>(r.ReadInt32("image count"));
  if (r.CheckCount(images, 1, "images")) {
    for (std::uint32_t i = 0; i < images && r.ok(); ++i) {
      LegacyImage image;
      if (sarvilonde) {
        if (v >= 114) image.sensorType = r.ReadInt32("sensor type");
        image.storedPath = r.ReadString("image path");
        if (v >= 117) {
          if (std::optional<LegacyOrientation> record = ReadLegacyOrientation(r)) {
            image.orientation = std::make_shared<const LegacyOrientation>(std::move(*record));
          }
        }
      } else {
        image.storedPath = r.ReadString("image path");
        if (v >= 114) image.sensorType = r.ReadInt32("sensor type");
      }
      p.images.push_back(std::move(image));
    }
  }
  if (v >= 101) {
    p.footprints = r.ReadBool("footprints flag");
    p.imageNames = r.ReadBool("image names flag");
  }
  if (v >= 103) p.swinglets = r.ReadBool("swinglets flag");
  if (v >= 104) {
    p.elevationDecimals = r.ReadInt32("elevation decimals");
    p.elevationTextHeight = r.ReadDouble("elevation text height");
  }
  if (v >= 105) {
    p.hasOffset = true;
    if (sarvilonde) {
      const std::int64_t i1 = r.ReadInt64("offset"), i2 = r.ReadInt64("offset"),
                         i3 = r.ReadInt64("offset");
      const double d1 = r.ReadDouble("offset"), d2 = r.ReadDouble("offset"),
                   d3 = r.ReadDouble("offset");
      p.offset[0] = static_cast<double>(i2) + d1;
      p.offset[1] = static_cast<double>(i3) + d3;
      p.offset[2] = static_cast<double>(i1) + d2;
    } else {
      for (double& o : p.offset) o = r.ReadDouble("offset");
    }
  }
  if (v >= 106) p.navigationType = r.ReadInt32("navigation type");
  if (v >= 107) {
    const auto count = static_cast<std::uint32_t>(r.ReadInt32("excluded pair count"));
    if (r.CheckCount(count, 8, "excluded pairs")) {
      for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::int32_t a = r.ReadInt32("excluded pair");
        p.excludedPairs.emplace_back(a, r.ReadInt32("excluded pair"));
      }
    }
  }
  if (v >= 108) p.stereoType = r.ReadInt32("stereo type");
  if (v >= 109) {
    const std::int32_t tracks = r.ReadInt32("track image count");
    if (r.CheckCount(tracks, 5, "track images")) {
      for (std::int32_t i = 0; i < tracks && r.ok(); ++i) {
        if (sarvilonde) {
          const std::int32_t id = r.ReadInt32("track image id");
          p.trackImages.emplace_back(r.ReadString("track image"), id);
        } else {
          std::string name = r.ReadString("track image");
          p.trackImages.emplace_back(std::move(name), r.ReadInt32("track image id"));
        }
      }
    }
    const std::int32_t pairs = r.ReadInt32("pair count");
    if (r.CheckCount(pairs, 88, "pairs")) {
      for (std::int32_t i = 0; i < pairs && r.ok(); ++i) {
        LegacyPair pair;
        pair.first = r.ReadInt32("pair");
        pair.second = r.ReadInt32("pair");
        for (double& o : pair.origin) o = r.ReadDouble("pair origin");
        ReadMatrix(r, pair.frame, "pair frame");
        p.pairs.push_back(pair);
      }
    }
  }
  if (v >= 110) p.averageGsd = r.ReadDouble("average GSD");
  if (v >= 111) p.trackballSpeed = r.ReadDouble("trackball speed");
  if (v >= 112) {
    const std::int32_t notes = r.ReadInt32("note count");
    if (r.CheckCount(notes, 5, "notes")) {
      for (std::int32_t i = 0; i < notes && r.ok(); ++i) {
        const std::int32_t entity = r.ReadInt32("note entity");
        p.notes.emplace_back(entity, r.ReadString("note"));
      }
    }
  }
  if (v >= 113) p.epipolar = r.ReadBool("epipolar flag");
  if (v >= 114) {
    const std::int32_t ranges = r.ReadInt32("thermal range count");
    if (r.CheckCount(ranges, 20, "thermal ranges")) {
      for (std::int32_t i = 0; i < ranges && r.ok(); ++i) {
        LegacyProject::ThermalRange range;
        range.id = r.ReadInt32("thermal range");
        range.low = r.ReadDouble("thermal range");
        range.high = r.ReadDouble("thermal range");
        p.thermalRanges.push_back(range);
      }
    }
  }
  if (v >= 115) p.currentSensor = r.ReadInt32("current sensor");
  if (v >= 116) p.lineTypes = r.ReadBool("line types flag");
  if (v >= 118) {
    p.sameStrip = r.ReadBool("same strip flag");
    p.checkPair = r.ReadBool("check pair flag");
  }
  if (!r.ok()) {
    SetError(error, r.error());
    return false;
  }
  if (r.remaining() > 0) {
    SetError(error, std::to_string(r.remaining()) + " bytes left after the last field of version " +
                        std::to_string(v));
    return false;
  }
  return true;
}

std::optional<LegacyProject> OpenLegacyProject(const fs::path& path, std::string* error) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    SetError(error, "cannot open " + Utf8OfPath(path));
    return std::nullopt;
  }
  LegacyProject project;
  std::string plainError;
  if (ParseLegacyProject(*bytes, LegacyLayout::Plain, project, &plainError)) return project;
  if (ParseLegacyProject(*bytes, LegacyLayout::Sarvilonde, project, nullptr)) return project;
  SetError(error, "not a readable Lumetra64 project: " + plainError);
  return std::nullopt;
}

std::optional<pg::FrameCamera> CameraFromLegacyOrientation(const LegacyOrientation& o,
                                                           std::string* error) {
  FiducialInterior interior;
  interior.width = o.rasterWidth;
  interior.height = o.rasterHeight;
  interior.focal = o.focal;
  interior.scanRotation = o.scanRotation;
  interior.cameraName = o.cameraFile;
  interior.radialCount = o.radialSteps;
  interior.kind = o.transformationType == 1   ? TransformKind::Conformal
                  : o.transformationType == 3 ? TransformKind::Homography
                                              : TransformKind::Affine;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) interior.matrix[i][j] = o.fiducialToPixel[i][j];
  interior.ExpandAffine();
  return CameraFromFiducials(interior, error);
}

fs::path TrueCasePath(const fs::path& path) {
  // A case-sensitive folder may hold the name in several spellings: the one
  // asked for, when it is there, is already the spelling on disk.
  std::error_code statusError;
  if (fs::exists(fs::symlink_status(path, statusError))) return path;
  const std::string wanted = LowerCopy(Utf8OfPath(path.filename()));
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (LowerCopy(Utf8OfPath(it->path().filename())) == wanted) {
      return path.parent_path() / it->path().filename();
    }
  }
  return path;
}

fs::path FindLegacyImageFile(const std::string& storedPath, const fs::path& projectPath) {
  const std::size_t slash = storedPath.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? storedPath : storedPath.substr(slash + 1);
  if (slash != std::string::npos) {
    try {
      const fs::path stored = base::PathFromUtf8(storedPath);
      if (Exists(stored)) return stored;
    } catch (const std::system_error&) {
    }
  }
  if (name.empty() || name == "." || name == "..") return {};
  const fs::path folder = projectPath.parent_path();
  if (name.find('.') != std::string::npos) return ExistingIgnoringCase(folder / name);
  for (const char* extension : {".tif", ".tiff", ".jpg", ".jpeg", ".img"}) {
    const fs::path found = ExistingIgnoringCase(folder / (name + extension));
    if (!found.empty()) return found;
  }
  return {};
}

fs::path ResolveLegacyImage(const LegacyImage& image, const fs::path& projectPath) {
  const fs::path file = FindLegacyImageFile(image.storedPath, projectPath);
  return file.empty() ? file : TrueCasePath(file);
}

LegacySideFiles FindLegacySideFiles(const fs::path& projectPath) {
  LegacySideFiles files;
  const fs::path drawing = fs::path(projectPath).replace_extension(".zav");
  const fs::path plan = projectPath.parent_path() / "FlightPlan.zav";
  const fs::path vtp = fs::path(projectPath).replace_extension(".vtp");
  if (IsRegularFile(drawing)) files.drawing = drawing;
  if (IsRegularFile(plan)) files.flightPlan = plan;
  if (IsRegularFile(vtp)) files.vtp = vtp;
  return files;
}

std::optional<pg::PhotoBlock> ReadLegacyProjectBlock(const fs::path& path,
                                                     LegacyImportReport* reportIn,
                                                     std::string* error) {
  LegacyImportReport own;
  LegacyImportReport& report = reportIn ? *reportIn : own;
  report = LegacyImportReport{};
  const std::optional<LegacyProject> project = OpenLegacyProject(path, error);
  if (!project) return std::nullopt;
  report.records = static_cast<std::uint32_t>(project->images.size());
  pg::PhotoBlock block;
  block.sourceFormat = "lmtr";
  block.sourcePath = Utf8OfPath(path);
  block.crsWkt = project->wkt;
  std::set<std::string> taken;
  FolderListingCache beside;
  for (const LegacyImage& image : project->images) {
    const std::string name = image.storedPath.empty() ? "?" : image.storedPath;
    const fs::path file = ResolveLegacyImage(image, path);
    if (file.empty()) {
      ++report.notFound;
      report.messages.push_back(name + ": image not found (stored path, nor beside the project)");
      continue;
    }
    if (!taken.insert(LowerCopy(Utf8OfPath(file))).second) continue;
    std::optional<pg::FrameCamera> camera;
    pg::Vec3 centre;
    pg::Mat3 rotation;
    std::string reason;
    if (image.orientation) {
      const LegacyOrientation& o = *image.orientation;
      camera = CameraFromLegacyOrientation(o, &reason);
      centre = {o.nx, o.ny, o.nz};
      rotation = RebuildRotation(o.rotation);
    } else if (std::optional<SidecarOrientation> sidecars = OrientFromSidecars(
                   LegacySidecar(beside, file, ".est"), &reason, LegacySidecar(beside, file, ".int"))) {
      camera = std::move(sidecars->camera);
      centre = {sidecars->exterior.x, sidecars->exterior.y, sidecars->exterior.z};
      rotation = sidecars->exterior.Rotation();
    }
    if (!camera) {
      ++report.withoutOrientation;
      report.messages.push_back(Utf8OfPath(file.filename()) + ": " + reason);
      continue;
    }
    AddImageOfCamera(block, file, AddFiducialCamera(block, std::move(*camera)), centre, rotation);
  }
  if (block.images.empty()) {
    SetError(error, "no image of the project was found with its orientation (" +
                        std::to_string(report.notFound) + " not found, " +
                        std::to_string(report.withoutOrientation) + " without .int/.est)");
    return std::nullopt;
  }
  return block;
}

}  // namespace lumetra::importers
