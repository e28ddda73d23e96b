// The stereo panel's background jobs: the block's ground height, the opening
// of the first pair's image files, and the x-parallax of a pair just opened.
// Each job owns its arguments and shares its record with the panel; the
// worker writes the record and sets `done` last; the user-interface thread
// reads the other fields only after it saw `done`. A record the panel has
// dropped lives on until its worker ends.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "pg/image_tile_source.h"
#include "pg/photo_block.h"

namespace lumetra::pg {
struct BundleView;
}

namespace lumetra::imagestereo {

struct GroundEstimate {
  std::atomic<bool> done{false};
  double ground = 0;  // m
  bool valid = false;
  double min = 0;
  double max = 0;
};

struct FirstPairOpen {
  std::atomic<bool> done{false};
  std::array<std::shared_ptr<const ImageTileSource>, 2> sources;  // empty when not opened
  std::string error;
};

struct ParallaxEstimate {
  std::atomic<bool> done{false};
  double parallax = 0;  // epipolar pixels
  bool valid = false;
};

// The block's ground from up to 5 prepared pairs at 1200 pixels, logged.
void RunGroundEstimate(const pg::PhotoBlock& block, GroundEstimate& record);
// Opens the two files (the second only when the first opened), logged.
void RunFirstPairOpen(const std::string& first, const std::string& second, FirstPairOpen& record);
// The median x-parallax of the two prepared images at 1200 pixels.
void RunParallaxEstimate(const pg::PhotoBlock& block, int first, int second, ParallaxEstimate& record);

// The same on a detached worker thread with a copy of the block.
void StartGroundEstimate(pg::PhotoBlock block, std::shared_ptr<GroundEstimate> record);
void StartFirstPairOpen(std::string first, std::string second, std::shared_ptr<FirstPairOpen> record);
void StartParallaxEstimate(pg::PhotoBlock block, int first, int second,
                           std::shared_ptr<ParallaxEstimate> record);

// Workers of the three jobs still running (released records included); a
// test waits for 0 before its process ends.
int RunningPairJobs();

// Waits until no worker runs, at most `limit`; false when some still run.
// The program waits before it ends: a worker inside the image libraries when
// their process-wide state is torn down aborts the process.
bool WaitForPairJobs(std::chrono::milliseconds limit);

}  // namespace lumetra::imagestereo
