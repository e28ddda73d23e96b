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

// The allocator's policy of a dense run, stage by stage (glibc's mallopt).
// The depth and fusion workers each make and drop rasters of tens of
// megabytes: with the allocator's moving limit a freed raster raises it, the
// next ones come from the worker's own heap, and what each heap once held
// stays with the process, so the peak grew with every thread. Where the run
// has no room for that, blocks of 4 MB or more are mapped on their own and go
// back to the system when freed (the workers keep their largest buffers from
// image to image, so few such blocks are made). The orientation check's
// feature detection makes its pyramids in a library that allocates for every
// level of every overview: mapping them each costs more in fresh pages than
// it saves, so there blocks up to 32 MB (the allocator's own upper limit)
// come from the heaps, and the stage's end gives them back.
void MapLargeBlocksOnTheirOwn();
// Blocks up to 32 MB from the heaps; each heap keeps up to `keptBytes` of
// what it freed for its thread's next allocations (at least 64 MB before its
// free top goes back).
void KeepLargeBlocksInTheHeap(uint64_t keptBytes = 0);
// The depth stage: each worker's heap keeps `keptBytes` of what it freed for
// its next pair when the run has that room (the worker then takes fresh pages
// from the system only for what it has not held before); with less than a
// raster's worth of room, large blocks are mapped.
void KeepFreedRasters(uint64_t keptBytes);

// What each worker of a stage may keep of the memory it freed without the
// run growing past its estimate: the estimate's room above the stage's own
// peak shared among the stage's workers, at most what one worker holds.
// Nothing where the stage is the run's peak.
struct WorkerRoom {
  uint64_t checkWorker = 0;  // the orientation check
  uint64_t imageWorker = 0;  // the depth stage (one image's rasters each)
};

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

// The room of each worker of a run with `images` images at once (as
// EstimateRunMemory at planLevel = level).
WorkerRoom RoomPerWorker(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned images,
                         double voxelFactor);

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
