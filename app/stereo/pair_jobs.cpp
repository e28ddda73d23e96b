/*
 * Runs slow image work on detached threads and hands the results over through shared records. Each
 * Start function moves its arguments into a closure for Detach, whose worker calls the matching
 * Run function. The Run functions can also be called directly and then work on the calling thread.
 * One process-wide counter covers the workers of all jobs, and WaitForPairJobs polls it.
 */
#include "app/stereo/pair_jobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/foundation/log.h"
#include "base/worker.h"
#include "pg/bundle_view.h"
#include "pg/overview_matching.h"
#include "app/platform/frame_wake.h"

namespace lumetra::imagestereo {

namespace {
constexpr int kWorkingSize = 1200;
constexpr int kGroundPairs = 5;

std::atomic<int> runningJobs{0};

// Runs the work on a detached thread, counted while it runs. When the system
// refuses the thread the refusal is logged and `refused` ends the record
// without a result, so that the panel goes on without it.
template <class Work, class Refused>
void Detach(const char* what, Work work, Refused refused) {
  // Counted before the thread exists: a quick worker could otherwise take the count below 0, and a
  // waiter could see 0 while a job is starting.
  ++runningJobs;
  const lumetra::base::Status started =
      lumetra::base::Worker::StartDetached("pair job", [work = std::move(work)]() mutable {
        // The work stores `done` before it returns, so the frame woken below finds the finished
        // record.
        work();
        --runningJobs;
        platform::WakeFrameLoop();
      });
  if (started) return;
  // The closure never ran, so its decrement has to be made here.
  --runningJobs;
  LogThreadRefused("image-stereo", what, started.message());
  refused(started);
}
}  // namespace

int RunningPairJobs() { return runningJobs.load(); }

// The count is read before the clock, so with no job running even a limit of 0 gives true. The
// wait can overrun the limit by about one 10 ms sleep.
bool WaitForPairJobs(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (runningJobs.load() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void RunGroundEstimate(const pg::PhotoBlock& block, GroundEstimate& record) {
  const pg::BlockGroundEstimate e = pg::EstimateBlockGround(block, kGroundPairs, kWorkingSize);
  if (e.ok) {
    record.ground = e.medianZ;
    record.min = e.minZ;
    record.max = e.maxZ;
    record.valid = true;
    LogInfo("[image-stereo] block ground %.2f m measured on %d of %d pairs (%.2f .. %.2f)", e.medianZ,
            e.pairsMeasured, e.pairsTried, e.minZ, e.maxZ);
  } else {
    LogInfo("[image-stereo] block ground not measurable on the images");
  }
  // Stored on failure too, or the panel would wait for ever; `valid` tells the two apart. The
  // atomic store also publishes the plain fields written before it, so nothing may be written to
  // the record after it.
  record.done.store(true);
}

void RunFirstPairOpen(const std::string& first, const std::string& second, FirstPairOpen& record) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  record.sources[0] = ImageTileSource::Open(first, &error);
  if (record.sources[0]) record.sources[1] = ImageTileSource::Open(second, &error);
  record.error = error;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The second source is tried only after the first opened, so it alone tells whether both are
  // open.
  LogInfo("[image-stereo] first pair images %s: %.2f s", record.sources[1] ? "open" : "NOT open", seconds);
  record.done.store(true);
}

void RunParallaxEstimate(const pg::PhotoBlock& block, int first, int second, ParallaxEstimate& record) {
  const pg::PairParallax p = pg::MeasurePairParallax(block, first, second, kWorkingSize);
  // Matches that all lie off the epipolar lines (a pose far from the images)
  // leave no x-parallax to take the median of: the pair keeps its guess.
  if (p.ok && p.enough && p.flatMatches > 0) {
    record.parallax = p.medianParallax;
    record.valid = true;
  }
  record.done.store(true);
}

// The block is taken by value and moved into the closure, so the caller may change its own while
// the worker measures. Both closures hold the record, whichever of them runs.
void StartGroundEstimate(pg::PhotoBlock block, std::shared_ptr<GroundEstimate> record) {
  Detach(
      "the estimate of the block's ground", [block = std::move(block), record] { RunGroundEstimate(block, *record); },
      [record](const lumetra::base::Status&) { record->done.store(true); });
}

void StartFirstPairOpen(std::string first, std::string second, std::shared_ptr<FirstPairOpen> record) {
  Detach(
      "the opening of the first pair",
      [first = std::move(first), second = std::move(second), record] { RunFirstPairOpen(first, second, *record); },
      [record](const lumetra::base::Status& refusal) {
        // Runs on the calling thread, as no worker exists. The text goes in before `done`, in the
        // same order as on a worker.
        record->error = refusal.message();
        record->done.store(true);
      });
}

void StartParallaxEstimate(pg::PhotoBlock block, int first, int second,
                           std::shared_ptr<ParallaxEstimate> record) {
  Detach(
      "the estimate of the pair's parallax",
      [block = std::move(block), first, second, record] { RunParallaxEstimate(block, first, second, *record); },
      [record](const lumetra::base::Status&) { record->done.store(true); });
}

}  // namespace lumetra::imagestereo
