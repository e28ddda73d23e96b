/*
 * Reads the orientation data of a photo project into one photo block, whichever supported program
 * wrote it. The request's format picks a reader, whose report is turned into log lines, notes and
 * counts in the result. A block that was read then gets its metric frame settled and its images
 * looked up in further folders, unless its reader already did that. A failed read returns no block
 * and leaves the reason in the result. Preview and import take the same path, the preview on a
 * copy of the request marked describeOnly. The satellite reader is shared state, registered from
 * outside and kept behind a mutex.
 */
#include "pg/import/read_dataset.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "pg/import/bundler.h"
#include "pg/import/crs.h"
#include "pg/import/fiducial.h"
#include "pg/import/further_folders.h"
#include "pg/import/imagestation.h"
#include "pg/import/kestrio.h"
#include "pg/import/legacy_project.h"
#include "pg/import/maker_projects.h"
#include "pg/import/metashape.h"
#include "pg/import/opals.h"
#include "pg/import/orientation_table.h"
#include "pg/import/pardex.h"
#include "pg/import/pix4d.h"
#include "pg/import/reader_common.h"
#include "pg/import/recognition_records.h"
#include "pg/import/text_format.h"
#include "pg/colmap_model.h"
#include "pg/geoid.h"
#include "project/layout.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// A function-local static is built at the first call, so the reader can be registered even during
// the static initialisation of another source file.
std::mutex& SatelliteMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference to the shared reader; hold SatelliteMutex while reading or assigning it. It
// stays empty until SetSatelliteBlockReader is called.
SatelliteBlockReader& SatelliteReader() {
  static SatelliteBlockReader r;
  return r;
}

// A COLMAP model folder "colmap" of a run folder that also holds the run's
// "summary.json" and "bundle_view.bin": what trianor writes.
bool IsTriangulationRunModel(const fs::path& sparseFolder) {
  fs::path folder = sparseFolder;
  // A path written with a closing slash has an empty filename, so run/colmap/ is first taken back
  // to run/colmap.
  if (folder.filename().empty()) folder = folder.parent_path();
  if (folder.filename() != "colmap") return false;
  std::error_code ec;
  const fs::path run = folder.parent_path();
  return fs::is_regular_file(run / "summary.json", ec) && fs::is_regular_file(run / "bundle_view.bin", ec);
}

bool StartsWithEpsg(const std::string& text) { return text.rfind("EPSG:", 0) == 0; }

// Reads the digits after the prefix and ignores what follows them: EPSG:25832+5783 gives 25832.
// Without a digit there, or without the prefix, as with WKT text, there is no number.
std::optional<int> EpsgNumber(const std::string& text) {
  if (!StartsWithEpsg(text)) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str() + 5, &end, 10);
  if (end == text.c_str() + 5) return std::nullopt;
  return static_cast<int>(v);
}

// The generic table with its camera folders, rotation and typed camera.
std::optional<pg::PhotoBlock> ReadGeneric(const DatasetImportRequest& request, DatasetImportResult& result,
                                          const ReadLog& log, std::string& error) {
  std::string layout;
  importers::OrientationTableSpec spec =
      importers::DetectOrientationTableLayout(request.primaryPath, request.secondPath, request.imagesFolder, &layout);
  // An angle that was not confirmed by rotationGiven is ignored and 0 is used; the preview reports
  // this as an assumed rotation.
  spec.kappaOffsetDeg = request.rotationGiven ? request.rotationDeg : 0;
  spec.focalMm = request.focalMm;
  spec.pixelUm = request.pixelUm;
  for (const ExtraImageFolder& extra : request.extraFolders) {
    if (!extra.use) continue;
    fs::path camera = extra.cameraFile;
    if (camera.empty()) {
      // A folder without a chosen camera file takes its .bcc file only when there is exactly one.
      // With none or several the path stays empty, as picking one would be a guess.
      std::vector<fs::path> bcc;
      std::error_code ec;
      for (fs::directory_iterator it(extra.folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, because an entry whose type cannot be read must not end the
        // listing, which stops as soon as ec is set.
        std::error_code typeError;
        if (EndsWith(LowerFileName(it->path()), ".bcc") && it->is_regular_file(typeError)) bcc.push_back(it->path());
      }
      if (bcc.size() == 1) camera = bcc[0];
    }
    spec.extraFolders.push_back({extra.folder, camera});
  }
  importers::OrientationTableStats stats;
  std::optional<pg::PhotoBlock> block = importers::ImportOrientationTable(spec, &stats, &error);
  if (block && stats.typedWidth > 0) {
    result.typedCameraWidth = stats.typedWidth;
    result.typedCameraHeight = stats.typedHeight;
    log(FormatText("generic: camera typed, focal %.3f mm, pixel %.3f um, images %dx%d px, principal point at the "
               "centre, no distortion",
               request.focalMm, request.pixelUm, stats.typedWidth, stats.typedHeight));
  }
  log(FormatText("generic: layout %s; rows=%d skipped=%d duplicates=%d imagesMissing=%d", layout.c_str(), stats.rowsRead,
             stats.rowsSkipped, stats.duplicateRows, stats.imagesMissing));
  result.rowsNotRead = stats.rowsSkipped;
  result.imagesFromOtherFolders = stats.imagesInExtraFolders;
  if (block && stats.rowsSkipped > 0) result.notes.push_back(FormatText("%d rows of the orientation file were not read", stats.rowsSkipped));
  // A code found by the reader wins over the one in the request, which only fills a gap. A request
  // CRS in WKT leaves the block without a code here.
  if (block && !block->epsg) {
    if (const auto code = EpsgNumber(request.crs)) block->epsg = *code;
  }
  if (block && request.heights == kHeightsEllipsoidal) {
    // The conversion depends on the position on the Earth, so it needs the request's CRS; a code
    // already in the block is not used instead.
    if (request.crs.empty()) {
      error = "ellipsoidal heights without the CRS of the file";
      return std::nullopt;
    }
    // The pointers lead into block->images, so that vector must not change size until both calls
    // are done. The two groups are kept apart so that the logged minimum, maximum and mean
    // describe the enabled centres alone, while the disabled ones go through the same call without
    // statistics.
    std::vector<pg::Vec3*> enabled, disabled;
    for (pg::BlockImage& image : block->images) (image.enabled ? enabled : disabled).push_back(&image.pose.center);
    pg::GeoidStats geoid;
    if (!pg::GeoidUndulationsAt(request.crs, enabled, &geoid, &error) ||
        (!disabled.empty() && !pg::GeoidUndulationsAt(request.crs, disabled, nullptr, &error)))
      return std::nullopt;
    result.geoidPoints = geoid.count;
    result.geoidMin = geoid.minimum;
    result.geoidMax = geoid.maximum;
    log(FormatText("heights: ellipsoidal -> above the sea, EGM2008 geoid %.2f..%.2f m (mean %.2f) on %d centres, %s",
               geoid.minimum, geoid.maximum, geoid.mean, geoid.count, request.crs.c_str()));
  } else {
    log(request.heights == kHeightsAboveSea ? "heights: above the sea, as in the file"
                                            : "heights: as in the file (not said)");
  }
  return block;
}

std::optional<pg::PhotoBlock> ReadMetashape(const DatasetImportRequest& request, DatasetImportResult& result,
                                            const ReadLog& log, std::string& error) {
  // The CRS of the open project is looked up for the reader, which may have to convert a chunk
  // given in degrees. It stays empty without a project folder, an active block or a readable block
  // file.
  std::string projectCrs;
  if (!request.projectFolder.empty()) {
    const fs::path active = project::ProjectLayout::ActiveBlockJsonPath(request.projectFolder);
    if (!active.empty()) {
      if (const auto projectBlock = pg::ReadPhotoBlock(active)) {
        projectCrs = projectBlock->crsWkt;
        // Text of the form EPSG:n is turned into WKT; the separate number is used only when that
        // leaves nothing.
        if (const auto code = EpsgNumber(projectCrs)) projectCrs = importers::EpsgToWkt(*code);
        if (projectCrs.empty() && projectBlock->epsg) projectCrs = importers::EpsgToWkt(*projectBlock->epsg);
      }
    }
  }
  importers::MetashapeReport report;
  std::optional<pg::PhotoBlock> block = importers::ReadMetashapeCameras(
      {request.primaryPath, request.imagesFolder, request.metashapeCrs, projectCrs}, &report, &error);
  log(FormatText("metashape: cameras=%d withoutTransform=%d notFound=%d markers=%d crs=%s", report.cameras,
             report.withoutTransform, report.notFound, report.markers, report.crs.c_str()));
  if (report.duplicates > 0)
    log(FormatText("metashape: %d images found more than once in the folder: the file of the camera's size taken",
               report.duplicates));
  if (!report.convertedInto.empty()) {
    const std::string used = block && !block->crsWkt.empty() ? block->crsWkt : projectCrs;
    log(FormatText("metashape: the chunk is in degrees (geographic): converted into %s%s",
               report.convertedInto == "project" ? "the CRS of the project " : "the UTM zone ",
               importers::CrsDisplayName(used).c_str()));
  }
  if (report.markersNotConvertible > 0)
    log(FormatText("metashape: %d markers in degrees not convertible, left out", report.markersNotConvertible));
  if (block && report.heightsEllipsoidal) {
    // Camera centres and control points go into one list so that both end up on the same height
    // reference. Disabled images are included, hence in the statistics too.
    std::vector<pg::Vec3*> points;
    for (pg::BlockImage& image : block->images) points.push_back(&image.pose.center);
    for (pg::TiePoint& p : block->controlPoints) points.push_back(&p.position);
    const std::string crs = !block->crsWkt.empty() ? block->crsWkt
                            : block->epsg          ? "EPSG:" + std::to_string(*block->epsg)
                                                   : std::string();
    pg::GeoidStats geoid;
    if (!pg::GeoidUndulationsAt(crs, points, &geoid, &error)) return std::nullopt;
    result.geoidPoints = geoid.count;
    result.geoidMin = geoid.minimum;
    result.geoidMax = geoid.maximum;
    log(FormatText("heights: ellipsoidal (Metashape chunk in degrees) -> above the sea, EGM2008 geoid %.2f..%.2f m "
               "(mean %.2f) on %d points",
               geoid.minimum, geoid.maximum, geoid.mean, geoid.count));
  }
  result.camerasNotAligned = report.withoutTransform;
  if (block && report.withoutTransform > 0)
    result.notes.push_back(FormatText("%d cameras not aligned in Metashape were left out", report.withoutTransform));
  return block;
}

// Gives the block a metric frame unless the source brought one. The frame is computed from the
// block's CRS at the mean position of the enabled images and a typical ground height, and only for
// a source adjusted in true metres with at least one enabled image. In the other cases the block
// stays as it is, and the log says why.
void SettleMetricFrame(pg::PhotoBlock& block, const ReadLog& log) {
  std::string crs;
  if (block.adjustedInTrueMetres)
    crs = !block.crsWkt.empty() ? block.crsWkt : block.epsg ? "EPSG:" + std::to_string(*block.epsg) : std::string();
  double e = 0, n = 0;
  std::vector<double> centresZ;
  int enabled = 0;
  for (const pg::BlockImage& image : block.images) {
    if (!image.enabled) continue;
    e += image.pose.center.x, n += image.pose.center.y, centresZ.push_back(image.pose.center.z);
    ++enabled;
  }
  if (enabled > 0) e /= enabled, n /= enabled;
  std::vector<double> tieZ;
  for (const pg::TiePoint& p : block.tiePoints)
    if (p.triangulated) tieZ.push_back(p.position.z);
  double h = 0;
  // The middle tie point height stands for the ground, because one wrong point cannot pull it away
  // as it would a mean: of 10, 11, 12 and 500 it takes 12. Without triangulated points the mean
  // height of the enabled centres is used, and without those 0.
  if (!tieZ.empty()) {
    std::nth_element(tieZ.begin(), tieZ.begin() + static_cast<std::ptrdiff_t>(tieZ.size() / 2), tieZ.end());
    h = tieZ[tieZ.size() / 2];
  } else if (!centresZ.empty()) {
    for (double z : centresZ) h += z;
    h /= static_cast<double>(centresZ.size());
  }
  // The curvature is kept as 1 / (2 R), so 7.848e-8 gives a radius of about 6371 km; 0 is logged
  // for a frame without curvature.
  const auto radius = [](const pg::MetricFrame& f) { return f.curvature > 0 ? 0.5 / f.curvature : 0.0; };
  std::string reason = block.adjustedInTrueMetres ? "no CRS" : "the source is not adjusted in true metres";
  if (!block.metricFrame.active && !crs.empty() && enabled > 0) {
    std::string error;
    if (auto frame = importers::MetricFrameForCrs(crs, e, n, h, &error)) {
      // Refraction is a property of the adjustment, not of the CRS, and has to be set before the
      // frame is handed to the block.
      frame->refraction = block.adjustedWithRefraction;
      block.SetMetricFrame(*frame);
      // The ppm value is the departure of k from 1: k = 0.9996 gives 400 ppm.
      log(FormatText("metric frame: k %.7f at E %.1f N %.1f h %.1f (%.0f ppm), Earth curvature R %.0f m%s", frame->k,
                 frame->e0, frame->n0, h, (1 - frame->k) * 1000000, radius(*frame),
                 frame->refraction ? ", refraction" : ""));
      return;
    }
    reason = error;
  }
  if (block.metricFrame.active) {
    log(FormatText("metric frame: from the source, k %.7f, Earth curvature R %.0f m%s", block.metricFrame.k,
               radius(block.metricFrame), block.metricFrame.refraction ? ", refraction" : ""));
    return;
  }
  log("metric frame: none (" + reason + ")");
}

}  // namespace

void SetSatelliteBlockReader(SatelliteBlockReader reader) {
  std::lock_guard lock(SatelliteMutex());
  SatelliteReader() = std::move(reader);
}

namespace {

// Returns an empty block so that a caller can fail and return in one statement. The reader's own
// words stay in error, even when empty, while message gets a general sentence in that case.
std::optional<pg::PhotoBlock> FailRead(DatasetImportResult& result, const std::string& error) {
  result.failure = ImportFailure::ReadFailed;
  result.error = error;
  result.message = error.empty() ? "the dataset could not be read" : error;
  return std::nullopt;
}

// A case that fails leaves block empty, and the steps after the switch treat the formats nearly
// alike. The log is called without a test, so it has to be callable.
std::optional<pg::PhotoBlock> ReadDatasetOfFormat(const DatasetImportRequest& request, DatasetImportResult& result,
                                                  const ReadLog& log, const ReadProgress& progress) {
  std::string error;
  std::optional<pg::PhotoBlock> block;
  const auto logSkipped = [&log](const std::vector<std::string>& skipped) {
    for (const std::string& s : skipped) log("skipped " + s);
  };
  switch (request.format) {
    case kFormatTervo: {
      std::vector<std::string> skipped;
      block = importers::ReadSidecarFolder(request.primaryPath, &skipped, &error);
      logSkipped(skipped);
      // A further folder that gives no block does not fail the import: its skipped images are
      // logged and counted and the loop goes on. Merging happens only onto a main block that was
      // read.
      for (const ExtraImageFolder& extra : request.extraFolders) {
        if (!block) break;
        if (!extra.use) continue;
        std::vector<std::string> more;
        std::string folderError;
        const auto second = importers::ReadSidecarFolder(extra.folder, &more, &folderError);
        logSkipped(more);
        skipped.insert(skipped.end(), more.begin(), more.end());
        if (second) {
          MergeFurtherBlock(*block, *second, extra);
          result.imagesFromOtherFolders += static_cast<std::int32_t>(second->images.size());
        }
        error.clear();
      }
      // Taken after the loop, so that the images skipped in further folders count as well.
      result.imagesLeftOut = static_cast<std::int32_t>(skipped.size());
      if (block && !skipped.empty())
        result.notes.push_back(FormatText("%zu images without usable .int/.est were left out (see the log)", skipped.size()));
      break;
    }
    case kFormatColmap: {
      importers::ColmapReadOptions options;
      options.sparseFolder = request.primaryPath;
      options.imagesFolder = request.imagesFolder;
      options.oriva3dExport = request.colmapFromOriva3d;
      block = importers::ReadColmapModel(options, &error);
      // The model our own triangulation wrote, in its run folder beside the
      // run's summary and bundle view, is the triangulation's block.
      if (block && !request.colmapFromOriva3d && IsTriangulationRunModel(request.primaryPath))
        block->sourceFormat = "lumetra-at";
      break;
    }
    case kFormatPix4d:
      block = importers::ReadPix4D({request.primaryPath, request.imagesFolder}, &error);
      break;
    case kFormatGeneric:
      block = ReadGeneric(request, result, log, error);
      break;
    case kFormatMetashape:
      block = ReadMetashape(request, result, log, error);
      break;
    case kFormatOpals: {
      importers::OpalsReport report;
      block = importers::ReadOpalsOrientation({request.primaryPath, request.imagesFolder, request.secondPath}, &report,
                                              &error);
      log(FormatText("opals: rows=%d skipped=%d imagesMissing=%d obsFiles=%d observations=%d", report.rows,
                 report.skipped, report.imagesMissing, report.obsFiles, report.observations));
      result.rowsNotRead = report.skipped;
      if (block && report.skipped > 0)
        result.notes.push_back(FormatText("%d rows of the orientation file were not read", report.skipped));
      break;
    }
    case kFormatLmtr: {
      importers::LegacyImportReport report;
      block = importers::ReadLegacyProjectBlock(request.primaryPath, &report, &error);
      logSkipped(report.messages);
      log(FormatText("lmtr: records=%u notFound=%u withoutOrientation=%u", report.records, report.notFound,
                 report.withoutOrientation));
      result.imagesLeftOut = static_cast<std::int32_t>(report.notFound + report.withoutOrientation);
      if (block && result.imagesLeftOut > 0)
        result.notes.push_back(FormatText("%d images of the Lumetra64 project were left out (see the log)", result.imagesLeftOut));
      break;
    }
    case kFormatQ3xt:
    case kFormatOriva:
    case kFormatOrvs:
    case kFormatVistel:
    case kFormatPardex:
    case kFormatPhotoscan: {
      importers::OrientationReadReport report;
      // The formats share one report type, so only the call differs. The outer cases let six
      // formats in and five are named here, which leaves kFormatPhotoscan for the default.
      switch (request.format) {
        case kFormatQ3xt: block = importers::ReadKestrioExport(request.primaryPath, request.imagesFolder, &report, &error); break;
        case kFormatOriva: block = importers::ReadOrivaProject(request.primaryPath, &report, &error); break;
        case kFormatOrvs: block = importers::ReadOrvsProject(request.primaryPath, &report, &error); break;
        case kFormatVistel: block = importers::ReadVistelProject(request.primaryPath, &report, &error); break;
        case kFormatPardex: block = importers::ReadPardexBundle(request.primaryPath, &report, &error); break;
        default:
          block = importers::ReadPhotoScanBundler(request.primaryPath, request.secondPath, request.imagesFolder,
                                                  &report, &error);
      }
      logSkipped(report.warnings);
      log(FormatText("%s: listed=%d oriented=%d notFound=%d fromSidecars=%d", DatasetFormatName(request.format).c_str(),
                 report.listed, report.oriented, report.notFound, report.fromSidecars));
      result.imagesLeftOut = static_cast<std::int32_t>(report.warnings.size());
      if (block && !report.warnings.empty())
        result.notes.push_back(FormatText("%zu images were left out (see the log)", report.warnings.size()));
      break;
    }
    case kFormatSatellite: {
      SatelliteBlockReader reader;
      {
        // The lock covers only the copy. The reading can take long, and holding the mutex through
        // it would block SetSatelliteBlockReader, or deadlock if the reader called that itself.
        std::lock_guard lock(SatelliteMutex());
        reader = SatelliteReader();
      }
      if (!reader) {
        error = "satellite deliveries cannot be read: the satellite readers are not available";
        break;
      }
      block = reader(request, log, progress, &error);
      if (block)
        log(std::string("satellite heights: ") +
            (request.heights == kHeightsEllipsoidal ? "ellipsoidal" : "above the sea (EGM2008)") + ", CRS " +
            (block->epsg ? "EPSG:" + std::to_string(*block->epsg) : std::string("WKT")));
      break;
    }
    case kFormatImageStation: {
      importers::ImageStationReport report;
      block = importers::ReadImageStation({request.primaryPath, request.imagesFolder}, &report, &error);
      log(FormatText("imagestation: photos=%d withoutOrientation=%d imagesMissing=%d turned180=%d observations=%d "
                 "groundPoints=%zu, Earth curvature %s (R %.0f m), refraction %s",
                 report.photos, report.withoutOrientation, report.imagesMissing, report.turned180, report.observations,
                 report.groundPoints.size(), report.earthCurvature ? "on" : "off", report.earthRadius,
                 report.refraction ? "on" : "off"));
      // A code from the request goes into the block. Otherwise the code recognised from the csf
      // names is only reported in the result, and block->epsg is left as the reader set it.
      if (block && StartsWithEpsg(request.crs)) {
        if (const auto code = EpsgNumber(request.crs)) block->epsg = *code;
      } else if (block && report.epsg > 0) {
        result.csfEpsg = report.epsg;
        result.csfNames = report.csfNames;
      }
      if (report.epsg > 0) {
        log(FormatText("imagestation: csf names %s -> EPSG:%d%s", report.csfNames.c_str(), report.epsg,
                   request.crs.empty() ? "" : " (the one given in the window is used)"));
      } else {
        log("imagestation: no coordinate system recognised in csf/project.csf");
      }
      result.imagesLeftOut = report.withoutOrientation;
      if (block && report.withoutOrientation > 0)
        result.notes.push_back(FormatText("%d photos without an adjusted orientation were left out", report.withoutOrientation));
      break;
    }
    // A format without a case leaves both block and error empty, which ends below as a failed read
    // with the general message.
    default:
      break;
  }
  // Comes after the readers' height conversions, because the frame is computed for the height that
  // the block finally has.
  if (block) SettleMetricFrame(*block, log);
  // The two excluded formats took in their extra folders while reading; searching again would
  // overwrite the count they left.
  if (block && !request.extraFolders.empty() && request.format != kFormatTervo && request.format != kFormatGeneric)
    result.imagesFromOtherFolders = FindImagesInFurtherFolders(*block, request);
  if (!block) return FailRead(result, error);
  if (result.imagesFromOtherFolders > 0)
    log(FormatText("%d images from the other folders: %zu cameras, %zu images in the block", result.imagesFromOtherFolders,
               block->cameras.size(), block->images.size()));
  return block;
}

}  // namespace

// Only filesystem_error is turned into a failed read; another exception passes on to the caller.
// Counts and notes already written to the result stay there.
std::optional<pg::PhotoBlock> ReadDataset(const DatasetImportRequest& request, DatasetImportResult& result,
                                          const ReadLog& log, const ReadProgress& progress) {
  // A file-system error met while reading (a folder of the delivery failing
  // while it is listed) ends the reading with its reason, as a failed read.
  try {
    return ReadDatasetOfFormat(request, result, log, progress);
  } catch (const fs::filesystem_error& e) {
    return FailRead(result, std::string("the delivery could not be read: ") + e.what());
  }
}

DatasetPreview ReadDatasetPreview(const DatasetImportRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  DatasetImportRequest copy = request;
  // Set on a copy, so the caller's request can be used for the import itself afterwards.
  copy.describeOnly = true;
  DatasetImportResult result;
  DatasetPreview preview;
  preview.block = ReadPhotoDataset(copy, result, {});
  preview.message = result.message;
  preview.notes = result.notes;
  preview.axisRotationAssumed = request.format == kFormatGeneric && !request.rotationGiven;
  preview.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return preview;
}

// Runs the reading without progress. The log is wrapped because the code further down calls it
// untested, and an empty one is then simply silent. The wrapper holds a reference to the caller's
// log, so it must not outlive this call.
std::optional<pg::PhotoBlock> ReadPhotoDataset(const DatasetImportRequest& request, DatasetImportResult& result,
                                               const ReadLog& log) {
  return ReadDataset(request, result, [&log](const std::string& line) { if (log) log(line); }, {});
}

}  // namespace lumetra::photoimport
