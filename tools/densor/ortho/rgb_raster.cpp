/*
 * Gives the mosaic its image colours: one reduced raster per image, sampled at full-resolution
 * positions and shared between threads. The cache publishes a future for an image under its lock
 * but reads the file outside it, so a slow read holds up only callers that want that image. Sample
 * needs a raster with pixels, which Get ensures by returning null for an empty one.
 */
#include "tools/densor/ortho/rgb_raster.h"

#include <algorithm>
#include <utility>

#include "tools/densor/matching/patchmatch_grey.h"

namespace lumetra::dense {

void RgbRaster::Sample(int cameraWidth, int cameraHeight, double x, double y, double rgb[3]) const {
  const double sx = static_cast<double>(cameraWidth) / width;
  const double sy = static_cast<double>(cameraHeight) / height;
  // Pixel centres lie at half positions, hence the 0.5: with a 4000 wide camera and a 1000 wide
  // raster, x = 10 gives 10 / 4 - 0.5 = 2, exactly column 2.
  double u = x / sx - 0.5, v = y / sy - 0.5;
  u = u > width - 1.001 ? width - 1.001 : (u < 0 ? 0 : u);
  v = v > height - 1.001 ? height - 1.001 : (v < 0 ? 0 : v);
  const int c = static_cast<int>(u), r = static_cast<int>(v);
  const double fu = u - c, fv = v - r;
  const int c1 = std::min(c + 1, width - 1), r1 = std::min(r + 1, height - 1);
  const uint8_t* p00 = &pixels[(static_cast<size_t>(r) * width + c) * 3];
  const uint8_t* p01 = &pixels[(static_cast<size_t>(r) * width + c1) * 3];
  const uint8_t* p10 = &pixels[(static_cast<size_t>(r1) * width + c) * 3];
  const uint8_t* p11 = &pixels[(static_cast<size_t>(r1) * width + c1) * 3];
  for (int k = 0; k < 3; ++k) {
    rgb[k] = (p10[k] * (1 - fu) + p11[k] * fu) * fv + (p00[k] * (1 - fu) + p01[k] * fu) * (1 - fv);
  }
}

bool ReadImageLevelRgb(const std::string& path, int level, RgbRaster& raster, std::string* error) {
  PmRgbLevel read;
  const bool ok = ReadImageLevelRgb(path, level, read, error);
  // The fields are overwritten on failure too, so callers must go by the return value.
  raster.width = read.width;
  raster.height = read.height;
  raster.pixels = std::move(read.rgb);
  return ok;
}

std::shared_ptr<const RgbRaster> RgbRasterCache::Get(int index) {
  std::promise<std::shared_ptr<const RgbRaster>> promise;
  Entry entry;
  bool loader = false;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(index);
    if (it == entries_.end()) {
      // Stored before the read starts, so later callers wait on it instead of reading again. The
      // local copy stays valid if the entry is evicted meanwhile.
      entry = promise.get_future().share();
      entries_.emplace(index, entry);
      recency_.push_front(index);
      while (recency_.size() > capacity_) {
        entries_.erase(recency_.back());
        recency_.pop_back();
      }
      loader = true;
      ++loads_;
    } else {
      recency_.remove(index);
      recency_.push_front(index);
      entry = it->second;
    }
  }
  if (loader) {
    std::shared_ptr<RgbRaster> raster;
    if (index >= 0 && static_cast<size_t>(index) < paths_.size() && !paths_[static_cast<size_t>(index)].empty()) {
      auto read = std::make_shared<RgbRaster>();
      if (ReadImageLevelRgb(paths_[static_cast<size_t>(index)], level_, *read, nullptr) &&
          read->width > 0) {
        raster = std::move(read);
      }
    }
    promise.set_value(std::move(raster));
  }
  return entry.get();
}

int RgbRasterCache::Loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

}  // namespace lumetra::dense
