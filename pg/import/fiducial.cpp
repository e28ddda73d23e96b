/*
 * Turns the .int and .est text files of scanned images into frame cameras and poses, for one image
 * or a whole folder. Both readers take their values from the key/value pairs of ReadKeyValueFile;
 * CameraFromFiducials then converts the millimetre-to-pixel transformation into camera parameters,
 * or refuses it. OrientFromSidecars chains these steps and ReadSidecarFolder runs it for the .est
 * files that have an image, collecting the results in one block. A failure in one image is
 * recorded as a skipped file, while a failed listing or a block without images fails the folder.
 */
#include "pg/import/fiducial.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "pg/import/reader_common.h"
#include "pg/import/rpc_text.h"
#include "pg/import/table_fields.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// Must run after kind and matrix are set, since CameraFromFiducials takes its scales and offsets
// from affine. In the conformal case matrix[1][0] holds the second translation, not a rotation
// term: parameters 40, 0, 5000, 6000 give the rows [40 0 5000] and [0 40 6000].
void FiducialInterior::ExpandAffine() {
  if (kind == TransformKind::Conformal) {
    const double a = matrix[0][0], b = matrix[0][1], c = matrix[0][2], d = matrix[1][0];
    affine[0][0] = a;
    affine[0][1] = b;
    affine[0][2] = c;
    affine[1][0] = -b;
    affine[1][1] = a;
    affine[1][2] = d;
  } else {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) affine[r][c] = matrix[r][c];
  }
}

pg::Mat3 ExteriorSidecar::Rotation() const {
  return pg::RotationFromAngles(omega, phi, kappa, 0);
}

std::vector<std::pair<std::string, std::string>> ReadKeyValueFile(const fs::path& path,
                                                                  bool* opened) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& line : ReadTextLines(path, opened)) {
    // Only the first "=" splits, so "a = b=c" gives the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // Lines without "=" must be kept: ReadIntFile recognises section titles, the camera name and
      // the distortion count from the key alone.
      pairs.emplace_back(TrimBlanks(line), std::string());
    } else {
      pairs.emplace_back(TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
    }
  }
  return pairs;
}

bool ParseLeadingNumber(const std::string& text, double& value) {
  // The decimal number at the start, read the same in every locale: "0x1A"
  // is 0 followed by other text, not a hexadecimal 26.
  const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
  // A blank text has no first character; the size then stands in for npos, so the start stays
  // within the text.
  std::size_t used = 0;
  const double v = ReadDecimal(text, start, &used);
  // On failure value is left untouched, and callers that ignore the result keep their defaults.
  if (used == 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::optional<FiducialInterior> ReadIntFile(const fs::path& path, std::string* error) {
  bool opened = false;
  const auto pairs = ReadKeyValueFile(path, &opened);
  if (!opened) {
    SetError(error, "cannot read int file");
    return std::nullopt;
  }
  FiducialInterior interior;
  // Element keys such as "1_2" do not say which matrix they belong to. They count only after the
  // fiducial-to-pixel title, and the title of the opposite direction ends that, so its elements
  // cannot overwrite these.
  enum class Section { None, FiducialToPixel, PixelToFiducial } section = Section::None;
  // Counts the parsed elements of the first two rows; six are required, also for a conformal file,
  // which uses just four of them.
  int elements = 0;
  double width = 0, height = 0;
  for (const auto& [key, value] : pairs) {
    if (StartsWith(key, "Larghezza in pixel")) {
      ParseLeadingNumber(value, width);
    } else if (StartsWith(key, "Altezza in pixel")) {
      ParseLeadingNumber(value, height);
    } else if (key == "Focale") {
      ParseLeadingNumber(value, interior.focal);
    } else if (StartsWith(key, "Nome file camera")) {
      // The name is part of the key: "Nome file camera - ABC" gives "ABC", and without the
      // separator the name is empty.
      const std::size_t dash = key.find(" - ");
      interior.cameraName = dash == std::string::npos ? std::string() : TrimBlanks(key.substr(dash + 3));
    } else if (StartsWith(key, "Rotazione scansione")) {
      ParseLeadingNumber(value, interior.scanRotation);
    } else if (StartsWith(key, "Matrice Fiduciale->Pixel")) {
      section = Section::FiducialToPixel;
    } else if (StartsWith(key, "Matrice Pixel->Fiduciale")) {
      section = Section::PixelToFiducial;
    } else if (section == Section::FiducialToPixel && key == "Trasformazione") {
      // A value other than the two named ones is read as affine.
      interior.kind = value == "CONFORME"     ? TransformKind::Conformal
                      : value == "OMOGRAFICA" ? TransformKind::Homography
                                              : TransformKind::Affine;
    } else if (StartsWith(key, "Distorsione radiale simmetrica")) {
      const std::size_t dash = key.rfind(" - ");
      double count = 0;
      if (dash != std::string::npos && ParseLeadingNumber(key.substr(dash + 3), count)) {
        // Clamped so that absurd counts cannot overflow; any count above 0 refuses.
        interior.radialCount = static_cast<std::int32_t>(std::fmax(-1e9, std::fmin(count, 1e9)));
      }
    } else if (section == Section::FiducialToPixel && key.size() == 3 && key[1] == '_' &&
               key[0] >= '1' && key[0] <= '3' && key[2] >= '1' && key[2] <= '3') {
      // "2_3" becomes row 1, column 2. Third-row elements are stored too but not counted; when
      // absent they keep the default 0 0 1.
      const int r = key[0] - '1', c = key[2] - '1';
      if (ParseLeadingNumber(value, interior.matrix[r][c]) && r < 2) ++elements;
    }
  }
  // Clamps before the cast, because converting a double outside the integer range is undefined.
  // 23000.9 becomes 23000, and 0.7 becomes 0, which the size test below refuses.
  auto truncated = [](double v) {
    return static_cast<std::int32_t>(std::fmax(-2e9, std::fmin(std::trunc(v), 2e9)));
  };
  interior.width = truncated(width);
  interior.height = truncated(height);
  if (interior.width <= 0 || interior.height <= 0 || !(interior.focal > 0) || elements != 6) {
    SetError(error, "incomplete int file (size, focal or fiducial->pixel matrix)");
    return std::nullopt;
  }
  // Done after the loop, when the kind and the elements are all in, whatever their order in the
  // file.
  interior.ExpandAffine();
  return interior;
}

std::optional<ExteriorSidecar> ReadEstFile(const fs::path& path, std::string* error) {
  bool opened = false;
  const auto pairs = ReadKeyValueFile(path, &opened);
  if (!opened) {
    SetError(error, "cannot read the .est file");
    return std::nullopt;
  }
  // Among repeated keys the last non-empty value wins; an empty one counts as missing and does not
  // erase an earlier one.
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : pairs) {
    if (!value.empty()) values[key] = value;
  }
  ExteriorSidecar est;
  struct Field {
    const char* key;
    double* target;
  };
  // The nine matrix elements are required as well, although Rotation() works from the angles. The
  // targets point into est, so the loop below fills it in place.
  const Field required[] = {
      {"FOCALE", &est.focal}, {"NX", &est.x},         {"NY", &est.y},
      {"NZ", &est.z},         {"Omega", &est.omega},  {"Phi", &est.phi},
      {"Kappa", &est.kappa},  {"R11", &est.r.m[0][0]}, {"R12", &est.r.m[0][1]},
      {"R13", &est.r.m[0][2]}, {"R21", &est.r.m[1][0]}, {"R22", &est.r.m[1][1]},
      {"R23", &est.r.m[1][2]}, {"R31", &est.r.m[2][0]}, {"R32", &est.r.m[2][1]},
      {"R33", &est.r.m[2][2]}};
  for (const Field& field : required) {
    const auto it = values.find(field.key);
    if (it == values.end() || !ParseLeadingNumber(it->second, *field.target)) {
      SetError(error, std::string("missing or invalid ") + field.key);
      return std::nullopt;
    }
  }
  // This value and the mounting angle are optional: a missing or unreadable one stays 0 and raises
  // no error.
  if (const auto it = values.find("Dimensione Pixel a Terra"); it != values.end()) {
    ParseLeadingNumber(it->second, est.groundPixel);
  }
  if (const auto it = values.find("Camera Mounting (deg)"); it != values.end()) {
    ParseLeadingNumber(it->second, est.mountingDeg);
  }
  return est;
}

std::optional<pg::FrameCamera> CameraFromFiducials(const FiducialInterior& interior,
                                                   std::string* error) {
  const auto& m = interior.matrix;
  const auto& a = interior.affine;
  // A homography whose last row is 0 0 1 is in effect affine and passes; other last rows would
  // need a division that this camera cannot express.
  if (interior.kind == TransformKind::Homography &&
      (std::fabs(m[2][0]) > 1e-12 || std::fabs(m[2][1]) > 1e-12 ||
       std::fabs(m[2][2] - 1) > 1e-12)) {
    SetError(error, "fiducial->pixel homography (OMOGRAFICA) with perspective terms: not supported yet");
    return std::nullopt;
  }
  if (std::fabs(interior.scanRotation) > 1e-9) {
    SetError(error, "scan rotation in the .int (Rotazione scansione): not supported yet");
    return std::nullopt;
  }
  // The limit is relative to the scale: with 40 pixels per millimetre a cross term above 4e-8 is
  // refused. The other cross term, a[0][1], is accepted and becomes the skew.
  if (std::fabs(a[1][0]) > std::fabs(a[0][0]) * 1e-9) {
    SetError(error, "fiducial->pixel affine with a cross term (rotated scan): not supported yet");
    return std::nullopt;
  }
  if (interior.radialCount > 0) {
    SetError(error, "radial distortion table in the .int: not supported yet");
    return std::nullopt;
  }
  pg::FrameCamera camera;
  camera.name = interior.cameraName;
  camera.widthPx = interior.width;
  camera.heightPx = interior.height;
  // The scale is in pixels per millimetre. With a[0][0] = 40, a[1][1] = -40 and a focal length of
  // 150 mm, the pixel size is 0.025 mm and both focal lengths are 6000 pixels; the sign change
  // makes the second one positive.
  camera.pixelSizeMm = 1.0 / a[0][0];
  camera.fxPx = a[0][0] * interior.focal;
  camera.fyPx = -a[1][1] * interior.focal;
  camera.skewPx = -a[0][1] * interior.focal;
  // The principal point is the pixel position of the fiducial origin (0, 0).
  camera.cxPx = a[0][2];
  camera.cyPx = a[1][2];
  return camera;
}

std::optional<SidecarOrientation> OrientFromSidecars(const fs::path& estPath,
                                                     std::string* error, const fs::path& intPath) {
  std::optional<ExteriorSidecar> est = ReadEstFile(estPath, error);
  if (!est) return std::nullopt;
  // The camera takes its focal length from this file; the one in the .est is required there but
  // not used here.
  const std::optional<FiducialInterior> interior =
      ReadIntFile(intPath.empty() ? fs::path(estPath).replace_extension(".int") : intPath, error);
  if (!interior) return std::nullopt;
  std::optional<pg::FrameCamera> camera = CameraFromFiducials(*interior, error);
  if (!camera) return std::nullopt;
  return SidecarOrientation{std::move(*camera), std::move(*est)};
}

int AddFiducialCamera(pg::PhotoBlock& block, pg::FrameCamera camera) {
  int index = -1;
  // Runs to the end so that the last match wins. The comparison is exact, so cameras merge only
  // when their computed values are identical; the block camera keeps its own name, which is not
  // compared.
  for (std::size_t i = 0; i < block.cameras.size(); ++i) {
    const pg::FrameCamera& c = block.cameras[i];
    if (c.widthPx == camera.widthPx && c.heightPx == camera.heightPx && c.fxPx == camera.fxPx &&
        c.fyPx == camera.fyPx && c.skewPx == camera.skewPx && c.cxPx == camera.cxPx &&
        c.cyPx == camera.cyPx) {
      index = static_cast<int>(i);
    }
  }
  if (index >= 0) return index;
  block.cameras.push_back(std::move(camera));
  return static_cast<int>(block.cameras.size() - 1);
}

namespace {

bool HasExtension(const fs::path& path, std::initializer_list<const char*> extensions) {
  // Only the file's extension is lowered, so the list must be given in lower case with the dot.
  const std::string ext = LowerCopy(path.extension().string());
  for (const char* e : extensions)
    if (ext == e) return true;
  return false;
}

}  // namespace

std::optional<pg::PhotoBlock> ReadSidecarFolder(const fs::path& folder,
                                                std::vector<std::string>* skipped,
                                                std::string* error) {
  // Keyed by lower-case stem, so "A1.TIF" pairs with "a1.est". Of two images with the same stem,
  // the one listed later stays.
  std::map<std::string, fs::path> images;
  std::vector<fs::path> estFiles;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (HasExtension(p, {".tif", ".tiff", ".jpg", ".jpeg", ".img"})) {
      images[LowerCopy(Utf8OfPath(p.stem()))] = p;
    } else if (HasExtension(p, {".est"})) {
      estFiles.push_back(p);
    }
  }
  // A listing that fails, also part way, fails the folder: a block of the
  // images listed so far would pass for the whole folder.
  if (ec) {
    SetError(error, "cannot list " + Utf8OfPath(folder) + ": " + ec.message());
    return std::nullopt;
  }
  pg::PhotoBlock block;
  block.sourceFormat = "tervo";
  block.sourcePath = Utf8OfPath(folder);
  auto skip = [&](const fs::path& est, const std::string& reason) {
    if (skipped) skipped->push_back(Utf8OfPath(est.filename()) + ": " + reason);
  };
  for (const fs::path& estPath : estFiles) {
    const auto image = images.find(LowerCopy(Utf8OfPath(estPath.stem())));
    if (image == images.end()) {
      skip(estPath, "no image file next to it");
      continue;
    }
    // A fresh text for each file, so the message of one skipped image neither reaches error nor
    // carries over to the next.
    std::string reason;
    std::optional<SidecarOrientation> oriented = OrientFromSidecars(estPath, &reason);
    if (!oriented) {
      skip(estPath, reason);
      continue;
    }
    pg::FrameCamera* camera = &oriented->camera;
    const ExteriorSidecar* est = &oriented->exterior;
    // Images with equal cameras share one block camera. It is added only once the orientation has
    // succeeded, so a skipped file leaves no camera behind.
    AddImageOfCamera(block, image->second, AddFiducialCamera(block, std::move(*camera)), {est->x, est->y, est->z},
                     est->Rotation());
  }
  if (block.images.empty()) {
    SetError(error, "no usable image with .est/.int sidecars in the folder");
    return std::nullopt;
  }
  return block;
}

}  // namespace lumetra::importers
