#pragma once
// Removes stray points from a finished cloud in place (records compacted
// towards the start, header updated, file truncated) and feeds every kept
// point to the surface grid. Stray points lie in sparsely filled space or in
// small isolated clusters, judged on a voxel grid against the neighbourhood
// the median point sees.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/densor/dsm_grid.h"

namespace lumetra::dense {

struct StrayFilterResult {
  int64_t kept = 0;
  int64_t removedSparse = 0;
  int64_t removedClusters = 0;
  double voxel = 0;
  double medianNeighbourhood = 0;  // 0 when filtering is off
  double threshold = 0;           // 0 when filtering is off
};

// factor <= 0 turns filtering off: the pass only feeds the grid and leaves the
// file unchanged. progress receives phase 0 (counting, only when filtering)
// and phase 1 (rewriting). False with "cannot open ", "not a LAS: ",
// "LAS read failed: " or "LAS write failed: " and the path.
bool FilterStrayPoints(const std::filesystem::path& las, double voxelSize, double factor, DsmGrid& grid,
                       StrayFilterResult* result, const std::function<void(int)>& progress,
                       std::string* error = nullptr);

}  // namespace lumetra::dense
