/*
 * Reads one pyramid level of an image tile by tile into a contiguous raster, and turns such
 * rasters into grey images that several threads may ask for. A lookup first tries the map under
 * the mutex. On a miss the image is opened, read and converted without the lock, then stored under
 * it, so a slow read does not hold up the other workers. The map and the recency list hold the
 * same set of indices and change together.
 */
#include "tools/densor/matching/patchmatch_grey.h"

#include <algorithm>
#include <cmath>

#include "pg/image_tile_source.h"

namespace lumetra::dense {

namespace {

// A level larger than this is not an image the matching can hold.
constexpr int64_t kMaxLevelPixels = 400'000'000;

bool ReadLevel(const imagestereo::ImageTileSource& source, int level, PmRgbLevel& out, std::string* message) {
  // The inner max keeps the clamp's bounds in order when the source has no levels; that case is
  // refused just below, before the level is looked up.
  const int used = std::clamp(level, 0, std::max(0, source.LevelCount() - 1));
  if (source.LevelCount() <= 0) {
    if (message) *message = "no image level in " + source.Path();
    return false;
  }
  const auto& info = source.Levels()[static_cast<size_t>(used)];
  if (info.width <= 0 || info.height <= 0 || static_cast<int64_t>(info.width) * info.height > kMaxLevelPixels) {
    if (message) *message = "image level too large in " + source.Path();
    return false;
  }
  out.width = info.width;
  out.height = info.height;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  std::vector<uint8_t> tile;
  const int T = imagestereo::kTileSize;
  // Rounded up, so a width of T + 1 takes two tile columns.
  for (int ty = 0; ty < (out.height + T - 1) / T; ++ty) {
    for (int tx = 0; tx < (out.width + T - 1) / T; ++tx) {
      int w = 0, h = 0;
      if (!source.ReadTile(used, tx, ty, tile, w, h, message)) return false;
      // Edge tiles may reach past the level, so both loops also stop at the raster's border.
      for (int y = 0; y < h && ty * T + y < out.height; ++y) {
        for (int x = 0; x < w && tx * T + x < out.width; ++x) {
          // Tile pixels have 4 bytes and rows of w pixels; the first 3 are kept.
          std::copy_n(&tile[(static_cast<size_t>(y) * w + x) * 4], 3,
                      &out.rgb[(static_cast<size_t>(ty * T + y) * out.width + tx * T + x) * 3]);
        }
      }
    }
  }
  return true;
}

}  // namespace

bool ReadImageLevelRgb(const std::string& path, int level, PmRgbLevel& out, std::string* message) {
  const auto source = imagestereo::ImageTileSource::Open(path, message);
  if (!source) return false;
  return ReadLevel(*source, level, out, message);
}

// The block is held by reference and must outlive the cache. A capacity of 0 becomes 1, so the
// image just read is not dropped at once.
GreyCache::GreyCache(const pg::PhotoBlock& block, int level, size_t capacity, std::function<std::string(int)> pathOf)
    : block_(block), level_(level), capacity_(std::max<size_t>(1, capacity)), pathOf_(std::move(pathOf)) {}

std::shared_ptr<const Grey> GreyCache::Get(int index, std::string* message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = entries_.find(index); it != entries_.end()) {
      recency_.remove(index);
      recency_.push_front(index);
      return it->second;
    }
  }
  if (index < 0 || index >= static_cast<int>(block_.images.size())) {
    if (message) *message = "no image " + std::to_string(index) + " in the block";
    return nullptr;
  }
  const std::string path = pathOf_ ? pathOf_(index) : block_.images[static_cast<size_t>(index)].stereoPath;
  if (path.empty()) {
    if (message) *message = "no stereo image";
    return nullptr;
  }
  const auto source = imagestereo::ImageTileSource::Open(path, message);
  if (!source) return nullptr;
  PmRgbLevel rgb;
  if (!ReadLevel(*source, level_, rgb, message)) return nullptr;
  auto grey = std::make_shared<Grey>();
  // The same clamp as in ReadLevel, so the scales belong to the level that was read.
  const auto& info = source->Levels()[static_cast<size_t>(std::clamp(level_, 0, source->LevelCount() - 1))];
  grey->width = rgb.width;
  grey->height = rgb.height;
  grey->scaleX = info.scaleX;
  grey->scaleY = info.scaleY;
  grey->pixels.resize(static_cast<size_t>(rgb.width) * rgb.height);
  for (size_t i = 0; i < grey->pixels.size(); ++i) {
    // The weights add up to 1, so the result stays within 0 to 255: (200, 100, 50) gives 124.2,
    // stored as 124.
    const double g = 0.299 * rgb.rgb[3 * i] + 0.587 * rgb.rgb[3 * i + 1] + 0.114 * rgb.rgb[3 * i + 2];
    grey->pixels[i] = static_cast<uint8_t>(std::lround(g));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Two threads that missed the same index both get here; the later one replaces the entry, and
  // the remove keeps the index in the list once.
  entries_[index] = grey;
  recency_.remove(index);
  recency_.push_front(index);
  while (recency_.size() > capacity_) {
    // Callers that still hold the dropped image keep it alive through their shared pointer.
    entries_.erase(recency_.back());
    recency_.pop_back();
  }
  return grey;
}

}  // namespace lumetra::dense
