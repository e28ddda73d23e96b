#pragma once
// Whole satellite scenes read at one pyramid level into memory as 8-bit grey
// images, and a per-block cache so that a scene shared by several pairs is
// read once per level.
#include <cstdint>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

// Levels above this many pixels are refused: the whole level is held in memory.
inline constexpr int64_t kMaxSceneLevelPixels = 400000000;

struct SceneLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> image;  // width x height, row by row; empty when not loaded
  double scale = 1.0;          // level-0 pixels per pixel of image (2^level)

  bool Empty() const { return image.empty(); }
  // Bilinear sample at level-0 pixel position (u, v) (pixel centres at .5);
  // negative when the position falls outside the image.
  double SampleLevel0(double u, double v) const;
};

// Band 1 of the raster at `path`, averaged down 2^level times, mapped to 8 bits
// (data wider than 8 bits stretched between its 2nd and 98th percentile).
// False with "cannot open <path>", "cannot read <path>" or the size message.
bool LoadSceneLevel(const std::string& path, int level, SceneLevel& out, std::string* error);

class SceneLevelCache {
 public:
  explicit SceneLevelCache(const pg::PhotoBlock& block) : block_(block), slots_(block.images.size()) {}

  // The slot of image i, loaded at `level` when still empty (a loaded slot is
  // returned as it is); null when i is out of range or the load failed, with
  // the reason in Error().
  const SceneLevel* Get(int image, int level);
  const std::string& Error() const { return error_; }

 private:
  const pg::PhotoBlock& block_;
  std::vector<SceneLevel> slots_;
  std::string error_;
};

}  // namespace lumetra::dense
