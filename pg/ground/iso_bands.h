#pragma once
// Coloured height bands of a terrain raster: the closed contour rings of every
// multiple of a band step (smoothed, packed into one point array, listed per
// level for drawing each level in one call) and a grey hillshade picture.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::pg {

struct IsoBandLevel {
  std::vector<int32_t> ringStarts;  // first point of each ring in DtmIsoBands::points
  std::vector<int32_t> ringCounts;  // points of each ring
};

struct DtmIsoBands {
  int32_t width = 0, height = 0;
  double step = 0;
  int64_t baseLevel = 0;  // levels[i] is level baseLevel + 1 + i, at that number times step
  std::vector<IsoBandLevel> levels;
  std::vector<float> points;  // x, y pairs in cell units; cell (c, r) has its centre at (c + 0.5, r + 0.5)
  uint64_t ringCount = 0;
  std::vector<uint8_t> shade;  // width x height RGBA; picture row i shows raster row height - 1 - i
};

// heights: row-major, a value whose exponent bits are all ones holds no data.
// Fails with "raster_invalid", "band_step_invalid", "all_nodata",
// "too_many_levels" or "too_many_points" (then bands is only partly filled).
bool BuildIsoBands(const std::vector<float>& heights, int32_t width, int32_t height, double cell, double step,
                   uint64_t maxPoints, DtmIsoBands& bands, std::string& error);

// The colour of level k: consecutive levels 108 degrees apart on the wheel.
std::array<float, 3> IsoBandColour(int64_t k);

// Three passes of (previous + 2 x point + next) / 4, then a closed uniform
// cubic B-spline evaluated twice a span: 2n points (rings under 4 unchanged).
std::vector<std::array<float, 2>> SmoothRing(const std::vector<std::array<float, 2>>& ring);

}  // namespace lumetra::pg
