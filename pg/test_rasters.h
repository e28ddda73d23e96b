#pragma once
// Test helpers: small rasters written with GDAL into a per-test temporary folder.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gdal.h>
#include <unistd.h>

namespace lumetra::pg::testing {

// A fresh empty folder under the system's temporary folder, removed on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    path_ = std::filesystem::temp_directory_path() /
            ("lumetra_pg_" + name + "_" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a GeoTIFF of `bands` bands of `type` with pixel values value(band, x, y)
// (band from 1) and the given geotransform (none when null). Returns success.
inline bool WriteTestRaster(const std::filesystem::path& path, int width, int height, int bands,
                            GDALDataType type, const double* geoTransform,
                            const std::function<double(int, int, int)>& value) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (driver == nullptr) return false;
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), width, height, bands, type, nullptr);
  if (ds == nullptr) return false;
  bool ok = true;
  if (geoTransform != nullptr) {
    double gt[6];
    for (int i = 0; i < 6; ++i) gt[i] = geoTransform[i];
    ok = GDALSetGeoTransform(ds, gt) == CE_None;
  }
  std::vector<double> row(static_cast<size_t>(width));
  for (int b = 1; ok && b <= bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b);
    for (int y = 0; ok && y < height; ++y) {
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = value(b, x, y);
      ok = GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0, 0) ==
           CE_None;
    }
  }
  GDALClose(ds);
  return ok;
}

}  // namespace lumetra::pg::testing
