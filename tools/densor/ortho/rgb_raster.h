#pragma once
// Colour images for the mosaic: one pyramid level of an image read whole as
// RGB, sampled bilinearly in full-resolution pixels, and a shared cache that
// keeps the most recently asked images and loads each one once even when
// several threads ask for it together.
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


namespace lumetra::dense {

struct RgbRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3, rows from the top

  // Bilinear colour at full-resolution pixel (x, y) of an image of
  // cameraWidth x cameraHeight pixels; positions outside are clamped inside.
  void Sample(int cameraWidth, int cameraHeight, double x, double y, double rgb[3]) const;
};

// Level `level` (clamped to the file's levels) of a tiled image. False with
// the reason when the file or a tile cannot be read.
bool ReadImageLevelRgb(const std::string& path, int level, RgbRaster& raster, std::string* error);

class RgbRasterCache {
 public:
  // paths: the image file of every block image (empty: none).
  RgbRasterCache(std::vector<std::string> paths, int level, size_t capacity = 160)
      : paths_(std::move(paths)), level_(level), capacity_(capacity) {}

  // The raster of block image `index`; null when it cannot be read (remembered
  // like a raster until the entry is evicted).
  std::shared_ptr<const RgbRaster> Get(int index);
  // How many reads were started (for tests and statistics).
  int Loads() const;

 private:
  using Entry = std::shared_future<std::shared_ptr<const RgbRaster>>;
  std::vector<std::string> paths_;
  int level_;
  size_t capacity_;
  mutable std::mutex mutex_;
  std::map<int, Entry> entries_;
  std::list<int> recency_;  // most recent first
  int loads_ = 0;
};

}  // namespace lumetra::dense
