// Test helpers of the image preparation tests: a temporary folder and small
// rasters written from a pixel function. Header-only, included by tests only.
#pragma once

#include <gdal_priv.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/image_pyramid.h"

namespace lumetra::pg::testfx {

// A fresh folder below the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("lumetra-pg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Pixel value of (column, row, band from 0).
using PixelFunction = std::function<double(int, int, int)>;

// Writes a raster with the driver of the extension (".tif" GTiff, ".jpg" JPEG
// through a copy) and returns it opened read-only. options are creation
// options of the GTiff driver.
inline GdalDatasetPtr WriteRaster(const std::filesystem::path& path, int width, int height,
                                  int bands, GDALDataType type, const PixelFunction& value,
                                  std::vector<std::string> options = {}) {
  EnsureRasterDrivers();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GdalDatasetPtr ds(mem->Create("", width, height, bands, type, nullptr));
  std::vector<double> row(width);
  for (int b = 0; b < bands; ++b) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) row[x] = value(x, y, b);
      if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, width, 1, row.data(), width, 1,
                                             GDT_Float64, 0, 0, nullptr) != CE_None) {
        return nullptr;
      }
    }
  }
  const std::string ext = path.extension().string();
  GDALDriver* driver =
      GetGDALDriverManager()->GetDriverByName(ext == ".jpg" ? "JPEG" : "GTiff");
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(o.data());
  argv.push_back(nullptr);
  GdalDatasetPtr out(
      driver->CreateCopy(path.c_str(), ds.get(), FALSE, argv.data(), nullptr, nullptr));
  if (!out) return nullptr;
  out.reset();
  return GdalDatasetPtr(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

}  // namespace lumetra::pg::testfx
