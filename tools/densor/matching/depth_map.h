#pragma once
// The depth map of one image at one pyramid level and its ".lmdm" file.
//
// Map pixel (c, r) stands for the full-resolution image point
// ((c + 0.5) scaleX, (r + 0.5) scaleY) of the prepared, distortion-free image.
// Depth is the distance of the seen point along the camera's viewing axis.
// The support byte counts the measurements that agree (bits 0-5); bit 7 and
// bit 6 mark depths taken from the first and second coarse reserve.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

struct DepthMap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t level = 0;
  double scaleX = 1.0;
  double scaleY = 1.0;
  std::vector<float> depth;      // NaN where none
  std::vector<uint8_t> support;  // agreeing measurements & 0x3F

  bool Empty() const { return width <= 0 || height <= 0; }
  // A pixel is measured when it holds a depth and at least one agreeing measurement.
  bool Measured(size_t at) const { return !std::isnan(depth[at]) && (support[at] & 0x3F) != 0; }
  // width x height, all NaN, support 0.
  static DepthMap Blank(int32_t width, int32_t height, int32_t level, double scaleX, double scaleY);
};

// Fills the unmeasured pixels of `map` (depth NaN or no agreement count) from
// a map of the same image at a coarser level: the coarse pixel under each
// pixel centre (clamped to the coarse map), when measured, gives its depth and
// its agreement count, marked with `flag` (0x80 for the first coarser level,
// 0x40 for the second). Returns the pixels filled.
int64_t FillFromCoarser(DepthMap& map, const DepthMap& coarse, uint8_t flag);

// Depth of a world point in front of the camera (negative behind it).
double DepthOf(const pg::ImagePose& pose, pg::Vec3 point);

// Map coordinates of a world point (integral values are pixel centres).
std::optional<pg::Vec2> LevelPixelOf(const pg::PhotoBlock& block, int image, const DepthMap& map, pg::Vec3 point);

// The world point at the given depth along a direction in camera-vector
// space (curved metric frames); nothing when the direction does not point forward.
std::optional<pg::Vec3> PointOnRayAtDepth(const pg::ImagePose& pose, pg::Vec3 direction, double depth);

// The point on the ray of map pixel (column, row) at the given depth.
std::optional<pg::Vec3> PointAt(const pg::PhotoBlock& block, int image, const DepthMap& map, double column,
                                double row, double depth);

// Reads a ".lmdm" file; nothing with "cannot read ", "not a depth map " or
// "truncated " followed by the path.
std::optional<DepthMap> ReadDepthMap(const std::filesystem::path& path, std::string* error = nullptr);

// Writes under a temporary of its own beside the path and moves it over the
// path when complete; a failed write leaves the previous file as it was. The
// message is "cannot write " or "write failed " with the temporary's path, or
// the system's words alone when the final rename failed.
bool WriteDepthMap(const DepthMap& map, const std::filesystem::path& path, std::string* error = nullptr);

// The maps of one image from several partners merged (no map: a default map;
// one: a copy). Per pixel the reference depth d is that of the map with the
// longest base that has one; the maps within d^2 x tolerance / (longest base x
// focal) of it agree and give their mean weighted by base^2; support = how
// many agree. baselines[i] belongs to maps[i]; focal in map pixels.
DepthMap MergePairDepths(const std::vector<DepthMap>& maps, const std::vector<double>& baselines, double focal,
                         double tolerance);

}  // namespace lumetra::dense
