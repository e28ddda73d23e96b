#pragma once
// Hole filling of a surface model: empty cells enclosed by measured ones are
// filled, ground holes from the ground around them (never up a wall), roof
// holes on the roof, and a roof hole across a ridge with the two pitches that
// meet there. Empty regions that reach the grid's edge stay empty.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/densor/surface/raster_pool.h"

namespace lumetra::dense {

struct HoleFillStats {
  int64_t holeCells = 0;
  int32_t holes = 0;
  int32_t roofHoles = 0;
  int32_t pitchHoles = 0;
  double largestHoleM2 = 0;
  double holeSeconds = 0;
};

// grid: width x height heights (row 0 north) changed in place; mask gets 3 on
// every filled cell (resized to the grid, zero, when its size differs); area:
// 0 outside the surveyed area, or empty for none. The working rasters come
// from `pool` when given.
HoleFillStats FillDsmHoles(std::vector<float>& grid, std::vector<uint8_t>& mask, const std::vector<uint8_t>& area,
                           int width, int height, double cellSize, float nodata, RasterPool* pool = nullptr);

// Windowed minimum and maximum of the valid cells over (2r+1)^2 squares
// (+inf and -inf where a window has none); with a pool, both come from it.
std::pair<std::vector<float>, std::vector<float>> WindowMinMax(const std::vector<float>& grid, int width, int height,
                                                               int radius, float nodata, RasterPool* pool = nullptr);

// 1 for every flagged cell connected (8-neighbours) to the grid's edge.
std::vector<uint8_t> MarkExteriorEmpty(const std::vector<uint8_t>& flags, int width, int height);

struct RoofPlane {
  double a = 0, b = 0, c = 0;
  std::vector<std::pair<double, double>> samples;
  double cx = 0, cy = 0;
};

struct PlanePoint {
  double x, y, z;
};

std::vector<RoofPlane> FindRoofPlanes(const std::vector<PlanePoint>& points, double tolerance, int minInliers,
                                      uint32_t seed);
std::optional<RoofPlane> FitPlaneLeastSquares(const std::vector<PlanePoint>& points, const std::vector<int>& indices);
double RoofHeightAt(const std::vector<RoofPlane>& planes, double x, double y);

}  // namespace lumetra::dense
