// Camera blocks in the Bundler v0.3 text layout (header line, counts, five
// lines per camera: f k1 k2, rotation rows, translation), and the import of a
// PhotoScan Bundler export with a camera passport. Points are never read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/reader_common.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

struct BundleCamera {
  double focal = 0;
  pg::Mat3 rotation;     // transpose of the file's matrix (camera to world)
  pg::Vec3 translation;  // as written
};

// The cameras in file order; an empty list for a count of 0.
std::optional<std::vector<BundleCamera>> ReadBundleCameras(const std::filesystem::path& path,
                                                           std::string* error);

// Source format "photoscan-bundler": camera i of the bundle belongs to the
// i-th ".jpg"/".tif" image of the folder in lower-cased path order; cameras
// with f 0 are not oriented. Reader contract of reader_common.h.
std::optional<pg::PhotoBlock> ReadPhotoScanBundler(const std::filesystem::path& bundlePath,
                                                   const std::filesystem::path& passportPath,
                                                   const std::filesystem::path& imageFolder,
                                                   OrientationReadReport* report,
                                                   std::string* error);

}  // namespace lumetra::importers
