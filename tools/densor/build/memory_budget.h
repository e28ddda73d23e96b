#pragma once
// What a dense run needs in memory at its peak, level by level, so that a
// level the machine cannot hold is refused before any pair is matched.
#include <cstdint>
#include <string>

#include "pg/photo_block.h"
#include "tools/densor/build/dense_build.h"

namespace lumetra::dense {

// The peak resident memory of a run of the plan (made at planLevel) at
// `level`: the fixed part of the program, then the larger of the depth stage
// (one pair raster and its matcher buffers per worker thread) and the output
// stage (the accumulation and finishing rasters of the surface model over the
// plan's extent at that level's cell).
uint64_t EstimateRunMemory(const pg::PhotoBlock& block, const DensePlan& plan, int planLevel, int level,
                           unsigned threads, double voxelFactor);

// The refusal text when the run at `level` would not fit `available` bytes
// (empty when it fits or nothing is known of the memory): the figure of each
// level from `level` up to the first that fits, at most four levels.
std::string MemoryRefusal(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                          double voxelFactor, uint64_t available);

}  // namespace lumetra::dense
