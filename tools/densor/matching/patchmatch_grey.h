#pragma once
// Whole pyramid levels of the block's images: an RGB read of one level, and
// the grey cache that the PatchMatch run shares among its workers (one cache
// per level, least recently used images dropped beyond its capacity).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

struct PmRgbLevel {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

struct Grey {
  int32_t width = 0, height = 0;
  double scaleX = 1.0, scaleY = 1.0;  // full-resolution pixels per level pixel
  std::vector<uint8_t> pixels;
};

// One level (clamped to the image's levels) in RGB; false with the image
// source's message, the raster then holds the tiles read so far.
bool ReadImageLevelRgb(const std::string& path, int level, PmRgbLevel& out, std::string* message = nullptr);

class GreyCache {
 public:
  // pathOf: the image file of a block index; empty: the image's stereoPath.
  GreyCache(const pg::PhotoBlock& block, int level, size_t capacity,
            std::function<std::string(int)> pathOf = nullptr);
  // The level of the image in grey (lround(0.299 R + 0.587 G + 0.114 B));
  // empty with the reason when it cannot be read.
  std::shared_ptr<const Grey> Get(int index, std::string* message = nullptr);

 private:
  const pg::PhotoBlock& block_;
  int level_;
  size_t capacity_;
  std::function<std::string(int)> pathOf_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<const Grey>> entries_;
  std::list<int> recency_;  // most recent first
};

}  // namespace lumetra::dense
