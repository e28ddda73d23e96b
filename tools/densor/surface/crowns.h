#pragma once
// Tree crowns from a classic correlation: where the fused surface runs below
// the classic one through green, rough canopy, the classic height is taken.
#include <cstdint>
#include <vector>

namespace lumetra::dense {

struct CrownSettings {
  double minStd = 0.4;     // least spread (m) of the classic heights around a crown cell
  double minGreen = 10.0;  // least mean excess green (2G - R - B) around a crown cell
  double flat = 0.06;      // roughness (m) below which the fused surface counts as smooth
  double above = 2.5;      // height (m) above the local ground up to which the fused surface counts as ground
  double gap = 0;          // when above 0, a classic height more than this above the fused one is always taken
};

struct CrownStats {
  int64_t cells = 0;        // cells that took the classic height
  int64_t flatSkipped = 0;  // crown candidates left because the fused surface is smooth and high
};

// heights: the fused surface (empty cells -9999), changed in place; classic:
// the classic surface of the same grid (valid above -9000); excessGreen: per
// cell 2G - R - B of the cell's colour, NaN without colour.
CrownStats TakeCrownsFromClassic(std::vector<float>& heights, const std::vector<float>& classic,
                                 const std::vector<float>& excessGreen, int width, int height, double cell,
                                 const CrownSettings& settings);

}  // namespace lumetra::dense
