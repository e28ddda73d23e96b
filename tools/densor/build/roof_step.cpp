/*
 * Turns the grid's per-cell colours and support counts into two temporary rasters and hands them,
 * with the caller's heights and classes, to FillRoofs, whose report is returned unchanged.
 */
#include "tools/densor/build/roof_step.h"

#include <cmath>

namespace lumetra::dense {

RoofFillReport RebuildRoofs(const DsmGrid& grid, std::vector<float>& heights, std::vector<uint8_t>& classes,
                            std::vector<uint8_t>* buildings, double groundWindow, int threads,
                            RasterPool& rasters) {
  PooledRaster<float> greyRaster(rasters.floats, heights.size(), std::nanf(""));
  PooledRaster<uint8_t> supportRaster(rasters.bytes, heights.size(), 0);
  std::vector<float>& grey = greyRaster.raster;
  std::vector<uint8_t>& support = supportRaster.raster;
  for (size_t i = 0; i < heights.size(); ++i) {
    uint8_t rgb[3];
    // A cell without a colour is skipped, so its grey stays at the NaN the raster was requested
    // with and can't be mistaken for black, which is 0.
    if (grid.CellColour(static_cast<int64_t>(i), rgb)) grey[i] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    support[i] = grid.SupportOf(static_cast<int64_t>(i));
  }
  RoofFillOptions options;
  options.groundWindow = groundWindow;
  return FillRoofs(heights, classes, grey, support, grid.width(), grid.height(), grid.cell(), kEmptyHeight, options,
                   threads, buildings);
}

}  // namespace lumetra::dense
