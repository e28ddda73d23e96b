/*
 * Prepares the per-cell inputs of the roof filling from the grid and turns zone polygons into cell
 * labels. Both functions work on row-major rasters with row 0 at the north edge, so one index
 * means the same cell in every raster involved. The roof step changes the caller's heights in
 * place, while the zone labels go into a raster of their own.
 */
#include "tools/densor/build/finishing_steps.h"

#include <algorithm>
#include <cmath>

#include "tools/densor/solid/solid_build.h"

namespace lumetra::dense {

RoofFillReport RebuildRoofs(const DsmGrid& grid, std::vector<float>& heights, std::vector<uint8_t>& classes,
                            std::vector<uint8_t>* buildings, double groundWindow, int threads,
                            RasterPool& rasters) {
  // A cell for which CellColour returns false keeps this NaN. The index runs over heights but also
  // addresses the grid, so heights must have the grid's layout.
  PooledRaster<float> greyRaster(rasters.floats, heights.size(), std::nanf(""));
  PooledRaster<uint8_t> supportRaster(rasters.bytes, heights.size(), 0);
  std::vector<float>& grey = greyRaster.raster;
  std::vector<uint8_t>& support = supportRaster.raster;
  for (size_t i = 0; i < heights.size(); ++i) {
    uint8_t rgb[3];
    if (grid.CellColour(static_cast<int64_t>(i), rgb)) grey[i] = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    support[i] = grid.SupportOf(static_cast<int64_t>(i));
  }
  RoofFillOptions options;
  options.groundWindow = groundWindow;
  return FillRoofs(heights, classes, grey, support, grid.width(), grid.height(), grid.cell(), kEmptyHeight, options,
                   threads, buildings);
}

std::vector<uint8_t> DrawWaterZones(const DsmGrid& grid, const std::vector<std::vector<std::array<double, 2>>>& zones) {
  std::vector<uint8_t> zoneLabels(static_cast<size_t>(grid.width()) * grid.height(), 0);
  const double x0 = grid.west(), y0 = grid.north(), c = grid.cell();
  for (size_t z = 0; z < zones.size() && z < 255; ++z) {
    Polygon2 polygon;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const auto& v : zones[z]) {
      polygon.push_back({v[0], v[1]});
      minX = std::min(minX, v[0]), maxX = std::max(maxX, v[0]);
      minY = std::min(minY, v[1]), maxY = std::max(maxY, v[1]);
    }
    // Clamping as a double comes before the cast, since a far coordinate may not fit an int. It
    // needs at least one row and column.
    auto clampTo = [](double v, int n) { return static_cast<int>(std::clamp(std::trunc(v), 0.0, double(n - 1))); };
    const int c0 = clampTo((minX - x0) / c, grid.width()), c1 = clampTo((maxX - x0) / c, grid.width());
    // Rows count southward, so the largest y gives the first row: y from 0 to 3 below a north edge
    // of 10 with 1 m cells gives rows 7 to 9.
    const int r0 = clampTo((y0 - maxY) / c, grid.height()), r1 = clampTo((y0 - minY) / c, grid.height());
    for (int r = r0; r <= r1; ++r) {
      for (int col = c0; col <= c1; ++col) {
        const size_t i = static_cast<size_t>(r) * grid.width() + col;
        if (!zoneLabels[i] && AreaContains(polygon, x0 + (col + 0.5) * c, y0 - (r + 0.5) * c)) {
          zoneLabels[i] = static_cast<uint8_t>(z + 1);
        }
      }
    }
  }
  return zoneLabels;
}

}  // namespace lumetra::dense
