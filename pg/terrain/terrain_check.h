#pragma once
// The terrain check's search for places where the ground filter may have
// failed: small pieces of terrain cut off all around by a sharp step, raised
// (an object left standing) or sunken (a hole); and the rebuild of the cells
// inside correction fences from the ground around them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::terrain {

struct CheckTile {
  int32_t column = 0, row = 0;
  int32_t islands = 0;
};

struct TerrainIsland {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  double centreX = 0, centreY = 0;
  double area = 0;
  double step = 0;  // mean island-minus-neighbour height; > 0 raised
  std::string name;
};

struct TerrainCheckAnalysis {
  bool ok = false;
  std::string error;
  std::vector<CheckTile> tiles;
  std::vector<TerrainIsland> islands;
  uint64_t pieces = 0;
  double elapsedMs = 0;
};

struct PlanRect {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

TerrainCheckAnalysis AnalyseTerrainIslands(const GroundDtmRaster& raster, double tileSide, double stepMin,
                                           double areaMax, const std::optional<PlanRect>& bounds = std::nullopt);

// "column,row"
std::string TileKey(int32_t column, int32_t row);

struct DtmFence {
  std::string origin = "view";
  std::vector<std::array<double, 2>> ring;
  bool Contains(double x, double y) const;
};

struct FenceFillCounts {
  size_t cellsInside = 0, rebuilt = 0, noBorder = 0, changed = 0;
  bool cancelled = false;
};

// Rebuilds the cells whose centre lies in a fence: ring by ring from the border
// inward, then relaxed as a membrane. The raster changes in place.
FenceFillCounts FillDtmFences(GroundDtmRaster& raster, const std::vector<DtmFence>& fences,
                              const std::optional<PlanRect>& bounds, const std::atomic<bool>* stop);

}  // namespace lumetra::terrain
