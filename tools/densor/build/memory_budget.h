#pragma once
// What a dense run needs in memory at its peak, level by level, so that a
// level the machine cannot hold is refused before any heavy work, and a level
// that holds with fewer images at once runs that way.
#include <cstdint>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/build/dense_build.h"

namespace lumetra::dense {

// The workers of the orientation check: one pair each, at most this many.
inline constexpr unsigned kOrientationCheckWorkers = 8;

// The peak resident memory of a run of the plan (made at planLevel) at
// `level` with `images` images worked on at once: the fixed part of the
// program, then the largest of the orientation check (one overview and its
// features per worker), the depth and fusion stages (one image's rasters,
// maps and points per worker) and the output stage (the accumulation and
// finishing rasters of the surface model over the plan's extent at that
// level's cell).
uint64_t EstimateRunMemory(const pg::PhotoBlock& block, const DensePlan& plan, int planLevel, int level,
                           unsigned images, double voxelFactor);

// How many images the depth and fusion stages take at once: `threads`, or
// fewer when the run at `threads` would not fit `available` bytes; 0 when
// not even one fits. Nothing known of the memory (0): `threads`.
unsigned ImagesAtOnce(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                      double voxelFactor, uint64_t available);

// The refusal text when the run at `level` would not fit `available` bytes
// even with one image at a time (empty when it fits or nothing is known of
// the memory): the figure of each level from `level` up to the first that
// fits, at most four levels.
std::string MemoryRefusal(const pg::PhotoBlock& block, const DensePlan& plan, int level, double voxelFactor,
                          uint64_t available);

// Before there is a plan (the reference surface is measured first): the
// refusal of MemoryRefusal for a plan of the smallest of `images` without
// extent, which needs less than any plan of them; empty when that fits.
std::string RefusalBeforePlan(const pg::PhotoBlock& block, const std::vector<int>& images, int level,
                              uint64_t available);

// The summary's line when the run takes fewer images at once than it has
// threads (empty otherwise): "depth maps and fusion on 4 images at once
// instead of 15: 160 MB each, 1600 MB free".
std::string ImagesAtOnceNote(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                             unsigned images, uint64_t available);

}  // namespace lumetra::dense
