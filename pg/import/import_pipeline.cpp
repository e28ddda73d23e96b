/*
 * Takes one photo block from the reader to the active orientation, changing the same block in
 * place at each step. The order matters: ECW files are converted before images without a file are
 * disabled, and the axes are turned before the orientation is tested on image pairs. A failure
 * that ends the import returns at once with its reason in the result, while lesser problems only
 * add a note and the work goes on. No orientation folder is made until the pair check is over,
 * though converted ECW images may already be on disk by then. The block is written twice, before
 * and after the stereo images are prepared, and only the second write is followed by activation.
 */
#include "pg/import/import_pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "pg/import/ground_point_files.h"
#include "pg/import/read_dataset.h"
#include "pg/import/satellite_alignment.h"
#include "pg/import/text_format.h"
#include "pg/ecw_convert.h"
#include "pg/kappa_check.h"
#include "pg/overview_matching.h"
#include "pg/stereo_images.h"
#include "project/layout.h"
#include "project/path_rules.h"
#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// The error_code overload keeps an unreadable path from throwing; it simply counts as not regular.
bool IsRegular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}


// Returns the ECW to convert for an image, or an empty path when there is none. An existing file
// of another type wins over an ECW beside it. Only when the listed file is missing is the same
// stem tried with three spellings of the extension: a missing a.tif with a.ECW in its folder gives
// a.ECW.
fs::path EcwFileOf(const std::string& source) {
  const fs::path path(source);
  if (pg::IsEcwPath(path) && IsRegular(path)) return path;
  if (PathExists(path)) return {};
  for (const char* ext : {".ecw", ".ECW", ".Ecw"}) {
    fs::path candidate = path;
    candidate.replace_extension(ext);
    if (IsRegular(candidate)) return candidate;
  }
  return {};
}

// Sets only the upper left 2 x 2 part and relies on a default Mat3 being the identity for the
// rest. For 180 degrees the two cosines are -1, so multiplying from the right flips the first two
// columns of a pose.
pg::Mat3 RotationZ(double radians) {
  pg::Mat3 r;
  r.m[0][0] = std::cos(radians), r.m[0][1] = -std::sin(radians);
  r.m[1][0] = std::sin(radians), r.m[1][1] = std::cos(radians);
  return r;
}

}  // namespace

// ok becomes true only at the very end, so each early return leaves it unset. Callers should read
// failure and message first, and notes even after a success.
DatasetImportResult ImportPhotoDataset(const DatasetImportRequest& request, const DatasetImportCallbacks& callbacks) {
  DatasetImportResult result;
  std::mutex logMutex;
  // Worker threads may log at the same time, so the lines are passed on one by one. The mutex is
  // not recursive: a log callback that leads back into this logger would block.
  const ReadLog log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    if (callbacks.log) callbacks.log(line);
  };
  // Takes no lock, unlike the logger, so a progress callback must cope with calls from several
  // threads.
  const auto progress = [&callbacks](ImportPhase phase, int done, int total, const std::string& text) {
    if (callbacks.progress) callbacks.progress(phase, done, total, text);
  };
  // A satellite delivery's terrain is measured on the windows that its
  // alignment matches again below: their features and matches are kept.
  importers::SatelliteMatchSession satelliteMatching;

  // 1. Reading.
  progress(ImportPhase::Reading, 0, 0, request.primaryPath.filename().string());
  log(FormatText("read format=%s primary=%s", DatasetFormatName(request.format).c_str(), request.primaryPath.c_str()));
  std::optional<pg::PhotoBlock> read = ReadDataset(
      request, result, log,
      [&progress](int done, int total, const std::string& text) { progress(ImportPhase::Reading, done, total, text); });
  // ReadDataset has the result in hand and records the reason there itself; nothing is added here.
  if (!read) return result;
  pg::PhotoBlock& block = *read;

  // 2. ECW images.
  std::vector<std::pair<size_t, fs::path>> ecw;
  for (size_t i = 0; i < block.images.size(); ++i) {
    if (block.images[i].sourcePath.empty()) continue;
    if (fs::path file = EcwFileOf(block.images[i].sourcePath); !file.empty()) ecw.emplace_back(i, file);
  }
  if (!ecw.empty()) {
    const fs::path folder =
        (request.derivedImagesFolder.empty() ? request.projectFolder : request.derivedImagesFolder) / "immagini_ecw";
    // Each image gets 1000 steps, so that progress within one file can be shown. With three images
    // the total is 3000, and the second one half done reports 1000 + 499 = 1499. The factor 999
    // keeps a finished file below the start of the next.
    const int total = static_cast<int>(1000 * ecw.size());
    log(FormatText("ECW: %zu images, TIFF in %s", ecw.size(), folder.c_str()));
    if (pg::TilewaveBesideProgram().empty()) {
      result.ecwReaderMissing = true;
      result.notes.push_back(
          "ECW images found, but the ECW reader (tilewave) is missing next to the program: reinstall it");
      log("ECW: tilewave missing next to the program");
    } else {
      std::error_code ec;
      fs::create_directories(folder, ec);
      std::vector<fs::path> files;
      for (const auto& entry : ecw) files.push_back(entry.second);
      // The three lists run in parallel: tiffs[k] belongs to files[k] and ecw[k], whose first
      // member is the index of the image in the block.
      const std::vector<fs::path> tiffs = pg::EcwTiffPaths(folder, files);
      for (size_t k = 0; k < ecw.size(); ++k) {
        const auto& [index, file] = ecw[k];
        const fs::path& tiff = tiffs[k];
        const std::string name = file.filename().string();
        const int base = static_cast<int>(1000 * k);
        progress(ImportPhase::Ecw, base, total, name);
        bool ok = true;
        // A TIFF that is still current is reused, which makes a repeated import quick; it counts
        // as converted all the same.
        if (pg::ConvertedTiffIsCurrent(file, tiff)) {
          log("ECW: " + name + " already converted");
        } else {
          const pg::EcwConvertResult converted = pg::ConvertEcwToTiff(
              file, tiff,
              [&](double fraction) {
                progress(ImportPhase::Ecw, base + static_cast<int>(999 * fraction), total, name);
              },
              nullptr);
          ok = converted.ok;
          log(ok ? FormatText("ECW: %s converted in %.1f s", name.c_str(), converted.seconds)
                 : "ECW: " + name + " not converted: " + converted.error);
        }
        if (ok) {
          block.images[index].sourcePath = tiff.string();
          // A reader may already have disabled this image because its listed file was missing.
          // Without this line the next step would pass over it although its TIFF now exists.
          block.images[index].enabled = true;
          ++result.ecwConverted;
        } else {
          ++result.ecwFailed;
        }
      }
      if (result.ecwFailed > 0)
        result.notes.push_back(
            FormatText("%d ECW images could not be converted and were left out (see the log)", result.ecwFailed));
    }
    progress(ImportPhase::Ecw, total, total, "");
  }

  // 3. Image files.
  int disabled = 0;
  for (pg::BlockImage& image : block.images) {
    // Images that the reader disabled are skipped and not counted, so imagesWithoutFile holds only
    // those that lose their place here.
    if (!image.enabled) continue;
    if (image.sourcePath.empty() || !PathExists(image.sourcePath)) image.enabled = false, ++disabled;
  }
  result.enabledImages = static_cast<std::int32_t>(
      std::count_if(block.images.begin(), block.images.end(), [](const pg::BlockImage& i) { return i.enabled; }));
  result.cameras = static_cast<std::int32_t>(block.cameras.size());
  log(FormatText("block: cameras=%d images=%zu enabled=%d missingFiles=%d", result.cameras, block.images.size(),
             result.enabledImages, disabled));
  result.imagesWithoutFile = disabled;
  if (disabled > 0) result.notes.push_back(FormatText("%d oriented images have no image file and were disabled", disabled));
  // Stops before the costly matching, which would have no images to work on.
  if (result.enabledImages == 0) {
    result.failure = ImportFailure::NoImageFiles;
    result.message = "no oriented image with its file was found (check the images folder)";
    return result;
  }

  // 4. Rotation of the image axes.
  if (request.format == kFormatGeneric && !request.rotationGiven) {
    progress(ImportPhase::Rotation, 0, 0, "");
    std::string report;
    const auto rotations = pg::FindKappaCorrections(block, &report);
    log("axis rotation trials:\n" + report);
    // One value per block image is needed, disabled ones included, because the list is indexed
    // like block.images below.
    if (!rotations || rotations->size() != block.images.size()) {
      result.failure = ImportFailure::RotationUnknown;
      result.message = "the rotation of the image axes could not be determined from the images: choose it by hand";
      return result;
    }
    std::array<int, 4> bins{};
    // Enabled images vote for a quarter turn. The double modulo brings negative angles into 0 to
    // 3: -90 gives -1 and then bin 3, while 450 gives 5 and then bin 1. On a tie max_element takes
    // the first bin, so the smaller angle is reported.
    for (size_t i = 0; i < block.images.size(); ++i)
      if (block.images[i].enabled) ++bins[static_cast<size_t>((((*rotations)[i] / 90) % 4 + 4) % 4)];
    const int detected = 90 * static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    result.rotationDeg = detected;
    for (size_t i = 0; i < block.images.size(); ++i) {
      if (!block.images[i].enabled || (*rotations)[i] == detected) continue;
      if (result.otherRotationImages++ == 0) result.otherRotationDeg = (*rotations)[i];
    }
    log(FormatText("axis rotation detected: %d deg, %d images otherwise (%d deg)", detected, result.otherRotationImages,
               result.otherRotationDeg));
    // Each image is turned by its own value, not by the majority angle, which serves only the
    // report. Multiplying from the right turns the image axes and leaves the camera centre alone.
    for (size_t i = 0; i < block.images.size(); ++i) {
      pg::Mat3& r = block.images[i].pose.rotation;
      r = pg::Mat3::Multiply(r, RotationZ((*rotations)[i] * std::numbers::pi / 180));
    }
  }

  // 5-8. Check of the orientation on the images.
  const bool satellite = block.IsSatellite();
  // One flag for each kappa class that has enabled images and no passing pair yet. openCount must
  // stay equal to the number of true flags, since it ends the pair loop. For satellite blocks it
  // stays 0, which skips that loop.
  std::array<bool, 4> open{};
  int openCount = 0;
  if (satellite) {
    progress(ImportPhase::Pairs, 0, 0, "");
    const importers::SatelliteAlignmentReport aligned = importers::AlignSatelliteScenes(block, log);
    double worst = 0;
    for (const importers::PairParallax& p : aligned.after) worst = std::max(worst, std::fabs(p.yParallax));
    // An empty list would leave worst at 0 and look perfect, so a measurement after the alignment
    // is required as well as a parallax below half a pixel.
    result.verified = aligned.corrected && !aligned.after.empty() && worst < 0.5;
    result.worstMedianPx = worst;
    if (!result.verified)
      result.notes.push_back(
          "satellite scenes: their y-parallax could not be measured and taken off on the images (see the log): the stereo may not fuse comfortably");
    result.notes.push_back(
        "satellite scenes: the orientation is the supplier's RPC, aligned to each other but not yet corrected by ground control");
  } else {
    for (const pg::BlockImage& image : block.images)
      if (image.enabled) open[static_cast<size_t>(pg::KappaClass(image))] = true;
    openCount = static_cast<int>(std::count(open.begin(), open.end(), true));
  }
  // The second argument grows with the open classes: two classes ask with 6, one with 3.
  std::vector<std::pair<int, int>> pairs = openCount > 0 ? pg::NeighbourPairs(block, 3 * openCount)
                                                         : std::vector<std::pair<int, int>>{};
  // Pairs across the whole block may miss a class, so each open class is also searched alone, on a
  // copy because the enabled flags are changed. Its new pairs go to the front and are tried first;
  // a pair already listed keeps its place.
  if (openCount > 1) {
    for (int c = 0; c < 4; ++c) {
      if (!open[static_cast<size_t>(c)]) continue;
      pg::PhotoBlock classOnly = block;
      for (pg::BlockImage& image : classOnly.images) image.enabled = image.enabled && pg::KappaClass(image) == c;
      for (const auto& pair : pg::NeighbourPairs(classOnly, 2))
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.insert(pairs.begin(), pair);
    }
  }
  for (size_t k = 0; k < pairs.size() && openCount > 0; ++k) {
    const auto [a, b] = pairs[k];
    const size_t ca = static_cast<size_t>(pg::KappaClass(block.images[static_cast<size_t>(a)]));
    const size_t cb = static_cast<size_t>(pg::KappaClass(block.images[static_cast<size_t>(b)]));
    // Both classes have passed already, so another match would tell nothing new.
    if (!open[ca] && !open[cb]) continue;
    const std::string label = block.images[static_cast<size_t>(a)].label + " / " + block.images[static_cast<size_t>(b)].label;
    progress(ImportPhase::Pairs, static_cast<int>(k), static_cast<int>(pairs.size()), label);
    const pg::PairFit fit = pg::CheckPairFit(block, a, b, pg::PairFitOptions{});
    if (!fit.ok) {
      log("pair " + label + ": " + fit.error);
      continue;
    }
    const char* verdict = fit.pass ? "PASS" : fit.enough ? "FAIL" : "not decisive";
    log(FormatText("pair %s: matches=%d median=%.2f px limit=%.1f px within=%.0f%% %s", label.c_str(), fit.matches,
               fit.medianPx, fit.limitPx, fit.withinFraction * 100, verdict));
    // One decisive miss ends the import, even after other pairs have passed. A pair with too few
    // matches is only logged, and the next one gets its turn.
    if (fit.enough && !fit.pass) {
      result.failure = ImportFailure::OrientationMismatch;
      result.mismatchPair = label;
      result.mismatchMedianPx = fit.medianPx;
      result.mismatchLimitPx = fit.limitPx;
      result.message = FormatText(
          "the orientation does not fit the images: on %s homologous rays miss by %.1f px (median; at most %.1f px expected). Check the format options and the images folder.",
          label.c_str(), fit.medianPx, fit.limitPx);
      return result;
    }
    if (fit.pass) {
      // The first pass replaces whatever value was there; later ones only raise it, so the worst
      // passing median remains.
      if (!result.verified || fit.medianPx > result.worstMedianPx) result.worstMedianPx = fit.medianPx;
      result.verified = true;
      // A pass closes the classes of both images. When the two are the same class, the second
      // round finds it closed and does not count down twice.
      for (size_t c : {ca, cb})
        if (open[c]) open[c] = false, --openCount;
    }
  }
  // Some classes passed, but the pairs ran out before the others did.
  if (result.verified && openCount > 0)
    result.notes.push_back(
        "the orientation was checked on the images for part of the block only (a flight direction had no overlapping pair with enough texture)");
  result.notVerified = !result.verified;
  if (!result.verified && !satellite)
    result.notes.push_back("the orientation could not be checked on the images (no overlapping pair with enough texture was found)");

  // 9-10. Orientation folder and first write.
  std::string error;
  std::string name = request.orientationName;
  // Checked before the name becomes part of a path: one such as ../../elsewhere would otherwise
  // lead out of the project.
  if (!name.empty() && !project::IsPlainName(name)) {
    // An existing orientation is named by its folder alone, in UTF-8.
    result.failure = ImportFailure::WriteFailed;
    result.error = result.message = "the orientation name is not a plain name: " + name;
    return result;
  }
  if (name.empty()) name = Layout::CreateOrientation(request.projectFolder, OrientationOrigin(request.format), &error);
  if (name.empty()) {
    result.failure = ImportFailure::WriteFailed;
    result.error = result.message = error;
    return result;
  }
  result.orientationName = name;
  const fs::path folder = Layout::OrientationFolder(request.projectFolder, name);
  result.blockPath = Layout::BlockJsonPath(folder);
  {
    std::error_code ec;
    // An error here is not looked at, because the write that follows fails in that case and
    // reports it.
    fs::create_directories(folder, ec);
  }
  // The folder has its block before the long preparation starts. If a later step fails, this file
  // stays, but the orientation is not made active.
  if (!block.Write(result.blockPath, &error)) {
    result.failure = ImportFailure::WriteFailed;
    result.error = result.message = error;
    return result;
  }
  log("saved " + result.blockPath.string());

  // 11. Stereo images.
  pg::StereoImageOptions options;
  options.cacheFolder = request.derivedImagesFolder.empty() ? Layout::CacheFolder(folder) : request.derivedImagesFolder;
  log("stereo images -> " + options.cacheFolder.string());
  const pg::StereoImageReport prepared = pg::PrepareStereoImages(
      block, options,
      [&progress](int done, int total, const std::string& text) { progress(ImportPhase::Preparing, done, total, text); },
      nullptr);
  log(FormatText("stereo images: in-place=%d vrt=%d rectified=%d reused=%d failed=%d", prepared.inPlace, prepared.vrt,
             prepared.rectified, prepared.reused, prepared.failed));
  for (const std::string& line : prepared.messages) log("  " + line);
  // Reused images count as ready too; only the failed ones are missing from this sum.
  result.stereoImages = prepared.inPlace + prepared.vrt + prepared.rectified + prepared.reused;
  result.imagesNotPrepared = prepared.failed;
  result.resizedImages = prepared.sizeMismatches;
  result.resizedWidth = prepared.firstMismatch[0];
  result.resizedHeight = prepared.firstMismatch[1];
  result.resizedCameraWidth = prepared.firstMismatch[2];
  result.resizedCameraHeight = prepared.firstMismatch[3];
  if (result.resizedImages > 0)
    result.notes.push_back(FormatText("%d images are %dx%d px, their camera %dx%d: previews or resized copies, not the original photos",
                                  result.resizedImages, result.resizedWidth, result.resizedHeight,
                                  result.resizedCameraWidth, result.resizedCameraHeight));
  if (result.imagesNotPrepared > 0)
    result.notes.push_back(
        FormatText("%d images could not be prepared for the stereo view (see the log)", result.imagesNotPrepared));

  // 12. Check of prepared images: one with and one without a rolling shutter.
  const bool anyRolling = std::any_of(block.images.begin(), block.images.end(),
                                      [](const pg::BlockImage& i) { return i.enabled && i.hasRollingShutter; });
  bool checkedPlain = false, checkedRolling = false;
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::BlockImage& image = block.images[i];
    // An image used in place is its own source, so there is nothing to compare.
    if (!image.enabled || image.stereoPath.empty() || image.stereoPath == image.sourcePath) continue;
    bool& checked = image.hasRollingShutter ? checkedRolling : checkedPlain;
    if (checked) continue;
    checked = true;
    progress(ImportPhase::CheckingPrepared, 0, 0, image.label);
    const pg::PreparedImageCheck check = pg::CheckPreparedImage(block, static_cast<int>(i));
    log(FormatText("prepared %s: matches=%d median=%.3f px mean=(%+.3f, %+.3f) px %s", image.label.c_str(), check.matches,
               check.medianPx, check.meanDxPx, check.meanDyPx, check.pass ? "PASS" : "FAIL"));
    // A mismatch does not stop the import; the user learns of it from the note and the image name
    // in the result.
    if (!check.pass) {
      result.preparedMismatchImage = image.label;
      result.notes.push_back("the prepared image " + image.label +
                             " does not match its source: the stereo view would be wrong (see the log)");
    }
    if (checkedPlain && (checkedRolling || !anyRolling)) break;
  }

  // 13. Second write and activation.
  if (!block.Write(result.blockPath, &error) || !Layout::SetActiveOrientation(request.projectFolder, name, &error)) {
    result.failure = ImportFailure::WriteFailed;
    result.error = result.message = error;
    return result;
  }
  log("active orientation " + name);

  // 14. Ground points.
  if (request.format == kFormatPix4d || request.format == kFormatImageStation) {
    // Passes on the locked logger instead of the caller's own, so these lines keep to the same one
    // at a time rule. Progress is not handed over.
    DatasetImportCallbacks locked;
    locked.log = log;
    result.groundPoints = WriteDatasetGroundPoints(request, locked, &result.densifiedPointsLeftOut);
  }
  result.ok = true;
  return result;
}

}  // namespace lumetra::photoimport
