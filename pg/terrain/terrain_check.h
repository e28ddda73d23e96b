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

// The three numbers of a check: the side of a tile, the height step that cuts
// an island off its surroundings, and the largest area of an island.
struct CheckParams {
  double tileM = 100.0;
  double stepM = 1.0;
  double maxAreaM2 = 2500.0;
};

// A tile of the grid of side tileM aligned to the origin of the coordinates;
// the analysis gives every tile state 0 (unvisited).
struct CheckTile {
  int32_t col = 0, row = 0;
  int32_t state = 0;
};

struct TerrainIsland {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  double centreX = 0, centreY = 0;
  double areaM2 = 0;
  double heightM = 0;  // mean island-minus-neighbour height; > 0 raised
  std::string name;
};

struct CheckAnalysis {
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

// With a box, only the islands whose centre and the tiles whose cells lie in it
// (bounds included).
CheckAnalysis AnalyseTerrainCheck(const GroundDtmRaster& raster, const CheckParams& params,
                                  const std::optional<PlanRect>& box = std::nullopt);

// "column,row"
std::string TileKey(int32_t column, int32_t row);

struct DtmFence {
  std::string origin = "view";
  std::vector<std::array<double, 2>> ring;
  bool Contains(double x, double y) const;
};

struct FenceFillResult {
  uint64_t insideCells = 0;    // cells whose centre lies in a fence
  uint64_t rebuiltCells = 0;   // inside cells reached from the border and relaxed
  uint64_t noBorderCells = 0;  // inside cells no known cell reaches: left as they were
  uint64_t changedCells = 0;   // cells written
  bool cancelled = false;      // stopped on request; the raster is as it was
};

// What a fill overwrote, one entry per written cell in the order of the writes.
struct FenceFillUndo {
  std::vector<uint64_t> cells;
  std::vector<float> oldHeights;
  std::vector<uint8_t> oldProvenance;  // 0 when the raster has no provenance codes
};

// Rebuilds the cells whose centre lies in a fence from the cells around the
// fences: grown inward ring by ring, then relaxed to the harmonic surface the
// border holds. Only step 8 writes the raster: a cancelled run leaves it whole.
// With warmStart a rebuilt cell that had a height starts the relaxation from it,
// so a second run with the same fences changes nothing.
FenceFillResult FillInsideFences(GroundDtmRaster& raster, const std::vector<DtmFence>& fences,
                                 FenceFillUndo* undo = nullptr, bool warmStart = false,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace lumetra::terrain
