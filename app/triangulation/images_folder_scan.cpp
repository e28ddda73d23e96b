/*
 * Walks an images folder once, counting the images at its top and in each subfolder, then opens a
 * bounded sample through GDAL to learn size, camera, GPS and georeference. ScanImagesFolder drives
 * it: the walk groups files by parent folder, ReadImageFacts describes one image per group, and
 * the sorted sample picks one reference image. The result also serves as the cache key: its
 * scannedFolder decides whether a call does anything, so reading the same folder again needs that
 * field cleared first.
 */
#include "app/triangulation/images_folder_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "app/foundation/paths.h"
#include "base/text.h"
#include "pg/import/table_fields.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSampleLimit = 64;

// A metadata item as text without trailing blanks and NULs; empty when missing.
std::string Item(GDALDatasetH dataset, const char* key) {
  // GDAL gives null for an absent key and keeps ownership of the string, hence the copy.
  const char* value = GDALGetMetadataItem(dataset, key, nullptr);
  std::string text = value ? value : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// What one image says, read without its pixels.
struct ImageFacts {
  int width = 0, height = 0;
  std::string camera;
  bool focal = false, gnss = false, georeferenced = false;
  int epsg = 0;
  double gsd = 0;
};

// False when GDAL cannot open the file; `facts` is then left as it came.
bool ReadImageFacts(const fs::path& path, ImageFacts& facts) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  // Unreadable files are expected here, so GDAL's error output is muted for the open alone and the
  // previous handler is back right after.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                                    nullptr);
  CPLPopErrorHandler();
  if (!dataset) return false;
  facts.width = GDALGetRasterXSize(dataset);
  facts.height = GDALGetRasterYSize(dataset);
  facts.camera = CameraText(Item(dataset, "EXIF_Make"), Item(dataset, "EXIF_Model"));
  // A focal length in millimetres counts only with something that relates it to the sensor: the 35
  // mm equivalent or the focal plane resolution.
  if (!Item(dataset, "EXIF_FocalLength").empty())
    facts.focal = !Item(dataset, "EXIF_FocalLengthIn35mmFilm").empty() ||
                  !Item(dataset, "EXIF_FocalPlaneXResolution").empty();
  facts.gnss = !Item(dataset, "EXIF_GPSLatitude").empty();
  double g[6];
  if (GDALGetGeoTransform(dataset, g) == CE_None) {
    // The reference system belongs to the dataset: it is not released here and must not be used
    // after GDALClose.
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset); srs && OSRIsProjected(srs)) {
      facts.georeferenced = true;
      // Square root of the pixel's area, which also holds for a rotated grid: steps of 0.05 and
      // -0.05 give |-0.0025|, so 0.05.
      facts.gsd = std::sqrt(std::abs(g[1] * g[5] - g[2] * g[4]));
      const char* authority = OSRGetAuthorityName(srs, nullptr);
      const char* code = OSRGetAuthorityCode(srs, nullptr);
      if (authority && code && std::string(authority) == "EPSG") facts.epsg = std::atoi(code);
    }
  }
  GDALClose(dataset);
  return true;
}

}  // namespace

std::string CameraText(const std::string& make, const std::string& model) {
  if (make.empty() || model.rfind(make, 0) == 0) return model;
  return make + " " + model;
}

bool IsScannedImageFile(const std::string& fileName) {
  // Only the last extension counts: "IMG_1.jpg.xmp" is an .xmp file and "jpg" has no extension.
  const std::string ext = lumetra::base::AsciiLower(fs::path(fileName).extension().string());
  return ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".ecw";
}

bool ScanImagesFolder(const std::string& images, ImagesFolderScan& scan) {
  if (images == scan.scannedFolder) return false;
  // Marked first, so that a folder that cannot be read is not walked on every frame.
  scan = ImagesFolderScan{};
  scan.scannedFolder = images;
  const fs::path root = PathFromUtf8(images);

  struct Group {
    int count = 0;
    fs::path first;
  };
  // Ordered by path, which gives the rows their order. A folder gets an entry only when it holds
  // images directly.
  std::map<fs::path, Group> groups;
  std::vector<fs::path> top;
  std::error_code ec;
  // With an error code instead of exceptions, a missing folder skips the loop and leaves all
  // counts at 0.
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    const fs::directory_entry& entry = *walk;
    // Kept apart from `ec`, so that an entry whose type cannot be read is skipped without ending
    // the walk.
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      if (entry.path().filename() == "immagini_ecw") walk.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(typeError) || !IsScannedImageFile(entry.path().filename().string())) continue;
    if (walk.depth() == 0) {
      ++scan.topImageCount;
      top.push_back(entry.path());
      continue;
    }
    ++scan.subImageCount;
    Group& group = groups[entry.path().parent_path()];
    if (group.count++ == 0) group.first = entry.path();
  }
  scan.subfolderCount = static_cast<int>(groups.size());

  for (const auto& [folder, group] : groups) {
    SubfolderRow row;
    row.name = PathText(folder.lexically_relative(root));
    row.imageCount = group.count;
    ImageFacts facts;
    if (ReadImageFacts(group.first, facts)) {
      row.camera = facts.camera;
      row.gnss = facts.gnss;
    }
    scan.subfolderRows.push_back(std::move(row));
  }

  std::vector<fs::path> sample;
  if (scan.topImageCount > 0) {
    sample = std::move(top);
  } else {
    for (const auto& [folder, group] : groups) sample.push_back(group.first);
  }
  // Directory order is unspecified; sorting before the cut makes the sample repeatable, so 70
  // images give the first 64 by path.
  std::sort(sample.begin(), sample.end());
  if (sample.size() > kSampleLimit) sample.resize(kSampleLimit);

  for (const fs::path& path : sample) {
    ImageFacts facts;
    if (ReadImageFacts(path, facts)) {
      // The first readable image is the reference until the first one with a focal length replaces
      // it, once. All reference fields change together, so they describe the same image.
      if (!scan.scanDone || (facts.focal && !scan.exifFocal)) {
        scan.scanDone = true;
        scan.refWidthPx = facts.width;
        scan.refHeightPx = facts.height;
        scan.exifCamera = facts.camera;
        scan.exifFocal = facts.focal;
        scan.imagesGeoreferenced = facts.georeferenced;
        scan.imagesEpsg = facts.epsg;
        scan.imagesGsdM = facts.gsd;
        scan.knownCameraIndex = -1;
      }
      // sampleWithGnss is raised only below, so this image is added here by hand; one image with
      // GPS is enough.
      scan.exifGnss = scan.sampleWithGnss + (facts.gnss ? 1 : 0) > 0;
      ++scan.sampleRead;
      if (facts.focal) ++scan.sampleWithFocal;
      if (facts.gnss) ++scan.sampleWithGnss;
      continue;
    }
    std::int32_t width = 0, height = 0;
    // Tried only after GDAL failed to open the file. It yields just a size, so it can start the
    // reference but not replace one.
    if (importers::IsEcwPath(path) && importers::EcwImageSize(path, width, height, nullptr)) {
      ++scan.sampleRead;
      if (!scan.scanDone) {
        scan.scanDone = true;
        scan.refWidthPx = width;
        scan.refHeightPx = height;
      }
    }
  }

  if (scan.scanDone)
    for (std::size_t k = 0; k < KnownAerialCameras.size(); ++k) {
      const KnownAerialCamera& c = KnownAerialCameras[k];
      // Either orientation matches: 14592 x 25728 finds the first entry, index 0.
      if ((scan.refWidthPx == c.widthPx && scan.refHeightPx == c.heightPx) ||
          (scan.refWidthPx == c.heightPx && scan.refHeightPx == c.widthPx)) {
        scan.knownCameraIndex = static_cast<int>(k);
        break;
      }
    }
  return true;
}

}  // namespace lumetra::triangulation
