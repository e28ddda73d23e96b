#include "tools/densor/ortho/rgb_raster.h"

#include <algorithm>
#include <cstring>

#include "pg/image_tile_source.h"

namespace lumetra::dense {

void RgbRaster::Sample(int cameraWidth, int cameraHeight, double x, double y, double rgb[3]) const {
  const double sx = static_cast<double>(cameraWidth) / width;
  const double sy = static_cast<double>(cameraHeight) / height;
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
  auto source = imagestereo::ImageTileSource::Open(path, error);
  if (!source) return false;
  level = std::clamp(level, 0, std::max(0, source->LevelCount() - 1));
  const int columns = source->TileColumns(level), rows = source->TileRows(level);
  if (columns <= 0 || rows <= 0) {
    if (error) *error = "no tiles in " + path;
    return false;
  }
  raster.width = source->Levels()[static_cast<size_t>(level)].width;
  raster.height = source->Levels()[static_cast<size_t>(level)].height;
  raster.pixels.assign(static_cast<size_t>(raster.width) * raster.height * 3, 0);
  std::vector<uint8_t> rgba;
  for (int ty = 0; ty < rows; ++ty) {
    for (int tx = 0; tx < columns; ++tx) {
      int w = 0, h = 0;
      if (!source->ReadTile(level, tx, ty, rgba, w, h, error)) return false;
      const int x0 = tx * imagestereo::kTileSize, y0 = ty * imagestereo::kTileSize;
      w = std::min(w, raster.width - x0);
      h = std::min(h, raster.height - y0);
      for (int j = 0; j < h; ++j) {
        uint8_t* out = &raster.pixels[(static_cast<size_t>(y0 + j) * raster.width + x0) * 3];
        const uint8_t* in = &rgba[static_cast<size_t>(j) * w * 4];
        for (int i = 0; i < w; ++i) std::memcpy(out + 3 * i, in + 4 * i, 3);
      }
    }
  }
  return true;
}

std::shared_ptr<const RgbRaster> RgbRasterCache::Get(int index) {
  std::promise<std::shared_ptr<const RgbRaster>> promise;
  Entry entry;
  bool loader = false;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(index);
    if (it == entries_.end()) {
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
