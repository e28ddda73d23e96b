#pragma once
// Regularisation of a surface model: local planes where the ground or a roof
// is planar, sharp steps between them, and a 3 x 3 median where no plane
// fits. Besides the heights it keeps each cell's plane slopes and window so
// that the cloud can be put onto the same planes.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/densor/options.h"

namespace lumetra::dense {

struct RegularizedSurface {
  std::vector<float> heights;
  std::vector<float> slopeX;    // rise per metre toward east; 0 on median cells
  std::vector<float> slopeY;    // rise per metre toward north
  std::vector<uint8_t> window;  // 0 median cell, 1..3 plane of that window
  double noise = 0;
  double threshold = 0;
  int64_t validCells = 0;
  int64_t stepCells = 0;
  std::array<int64_t, 4> cellsByWindow{0, 0, 0, 0};
};

// grid: width x height heights, row 0 north, nodata for empty cells;
// threads <= 0 means one per hardware thread.
RegularizedSurface RegularizeDsm(const std::vector<float>& grid, int width, int height, float nodata, double cellSize,
                                 const RegularizeOptions& options, int threads);

// Synthetic flat and gable roofs on tilted ground with 0.3 m noise: the
// planes come back within 0.105 m RMS and the walls stay sharp.
bool RegularizeSelfTest(std::string* report);

}  // namespace lumetra::dense
