#pragma once
// Straight building outlines in a surface model: buildings found against the
// local ground, their outlines traced on the cell-corner lattice and cut into
// straight runs, and along every run that is a real roof edge the cells on
// the wrong side of the fitted line moved to the roof or to the ground.
#include <cstdint>
#include <vector>

#include "tools/densor/surface/edge_file.h"
#include "tools/densor/surface/raster_pool.h"

namespace lumetra::dense {

struct StraightenOptions {
  double tolerance = 0.75;      // m, largest distance of an outline vertex from its run's line
  double minRunLength = 4.0;    // m
  double bandHalfWidth = 1.2;   // m, edited on each side of a run
  double buildingHeight = 2.5;  // m above the local ground
  double groundRadius = 10.0;   // m, local-ground window radius
  double minBuildingArea = 15.0;  // m2
};

struct StraightenResult {
  std::vector<EdgeRun> runs;  // lattice units, in the order accepted
  uint32_t runCount = 0;
  uint32_t outlines = 0;
  int32_t shortRuns = 0, twoSidedRuns = 0, roughRuns = 0, lowRuns = 0;
  double lengthM = 0;
  int64_t cellsToRoof = 0, cellsToGround = 0;
  double seconds = 0;
};

struct LineFit {
  double cx = 0, cy = 0, dx = 1, dy = 0, largestDistance = 0;
};

// The least-squares line through points i..j (inclusive).
LineFit FitLine(const std::vector<double>& xs, const std::vector<double>& ys, int i, int j);

// One pass with the given options; the grid changes in place. The working
// rasters come from `pool` when given.
StraightenResult StraightenOutlinesPass(std::vector<float>& grid, int width, int height, double cellSize,
                                        float nodata, const StraightenOptions& options, int threads,
                                        RasterPool* pool = nullptr);

// Two passes: large buildings first, then low and small ones on the grid as
// the first pass left it. Counters add up; the runs of the first pass come first.
StraightenResult StraightenBuildingOutlines(std::vector<float>& grid, int width, int height, double cellSize,
                                            float nodata, int threads, RasterPool* pool = nullptr);

}  // namespace lumetra::dense
