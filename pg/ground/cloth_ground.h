#pragma once
// Ground classification of an octree cloud by the cloth engine: the cloud is
// reduced to a grid of lowest points, low blunders are dropped, the cloth
// simulation filter separates ground cells from the rest, the ground cells
// become the terrain model (holes filled, small bumps and pits flattened) and,
// unless the run is dry, every point gets class 2 (ground) or 1 by its height
// above that model.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

struct ClothGroundParams {
  double gridCell = 1.0;         // m; cell of the ground grid asked for
  double groundHeight = 0.25;    // m above the terrain up to which a point is ground
  double clothResolution = 1.0;  // m; 0 or less: the ground grid's cell
  double classThreshold = 0.5;   // m from the cloth under which a cell is ground
  int32_t rigidness = 3;
  int32_t blunderRadius = 4;     // cells; half size of the neighbour window of the low-blunder test
  double blunderQuantile = 0.1;  // quantile of the neighbours' heights taken as reference
  double blunderDepth = 3.0;     // m below the reference; 0 or less: no test
  int32_t iterations = 500;
  bool slopeSmooth = true;
  uint64_t maxCells = 2000000;  // largest ground grid; the cell grows by 1.5 until it fits
  double flattenArea = 100.0;   // m2; 0 or less: no flattening
  bool dryRun = true;
  bool keepClasses = false;  // only points of class 0 or 1 are reclassified
  std::function<void(float, const std::string&)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct ClothGroundResult {
  bool ok = false;
  std::string message;
  uint64_t points = 0, groundPoints = 0, otherPoints = 0, outsidePoints = 0;
  int32_t gridWidth = 0, gridHeight = 0;
  uint64_t groundCells = 0, lowBlunders = 0, flattenedCells = 0;
};

// True on success; raster then holds the terrain model. Synchronous.
bool ClothClassifyGroundInOctree(const std::filesystem::path& cloud, const ClothGroundParams& params,
                                 terrain::GroundDtmRaster& raster, ClothGroundResult& result);

}  // namespace lumetra::pg
