/*
 * Reads the points of one input in batches and passes each through prepare and then deliver.
 * RunBatches takes one of three ways: E57 files and small or single-worker LAS passes run wholly
 * on the calling thread, while larger LAS passes start workers. Those workers claim batch numbers
 * under one mutex, decode and prepare outside it, and flag their slot as ready; the calling thread
 * delivers the slots in order and frees them for later batches.
 */
#include "tools/octor/point_batches.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/worker.h"
#include "pg/e57_file.h"
#include "tools/octor/las_input.h"

namespace lumetra::octree {

namespace {

// The E57 walk decodes on the calling thread; points are gathered into batches
// and prepared there too.
bool RunE57Batches(const std::filesystem::path& path,
                   const std::function<void(unsigned, size_t, const pg::LasPoint*, size_t)>& prepare,
                   const std::function<void(size_t)>& deliver, std::string* error) {
  std::vector<pg::LasPoint> batch;
  batch.reserve(65'536);
  bool stopped = false;
  std::string failure;
  // Exceptions are caught here and kept in stopped or failure, so they do not pass through the
  // file walk; the false returned asks the walk to end. Clearing the batch keeps its capacity for
  // the next one.
  auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    try {
      prepare(0, 0, batch.data(), batch.size());
      deliver(0);
    } catch (const StopStreaming&) {
      stopped = true;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    batch.clear();
    return !stopped && failure.empty();
  };
  const bool walked = pg::e57src::StreamFile(
      path,
      [&](const pg::e57src::SourcePoint& s) {
        pg::LasPoint p;
        p.x = s.x;
        p.y = s.y;
        p.z = s.z;
        p.red = s.red;
        p.green = s.green;
        p.blue = s.blue;
        p.intensity = s.intensity;
        batch.push_back(p);
        return batch.size() < 65'536 || flush();
      },
      error);
  // Tested before walked, so the message from prepare or deliver replaces whatever the walk left
  // in error.
  if (!failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  if (!walked) return false;
  // The last batch is usually short of 65,536 points and is still waiting here. This flush can
  // fail too, hence the second test of failure.
  if (!stopped) flush();
  if (!failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

}  // namespace

size_t BatchSlots(unsigned workers) {
  workers = std::min(workers, kMostBatchWorkers);
  // The cap matches the one in RunBatches, so a caller may size its ring with the uncapped number:
  // 20 workers give 8 + 4 = 12 slots. The spare slots let workers go on while finished batches
  // await delivery.
  return workers <= 1 ? 1 : workers + 4;
}

bool IsE57Path(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".e57";
}

bool RunBatches(const std::filesystem::path& path, unsigned workers,
                const std::function<void(unsigned, size_t, const pg::LasPoint*, size_t)>& prepare,
                const std::function<void(size_t)>& deliver, std::string* error) {
  if (IsE57Path(path)) return RunE57Batches(path, prepare, deliver, error);
  pg::LasFileReader first;
  if (!first.Open(path, error)) return false;
  const uint64_t total = first.info().pointCount;
  // Rounds up: 600,000 points make 3 batches, the last one short. An empty file makes none, and
  // the pass succeeds without a call to prepare or deliver.
  const uint64_t batches = (total + kBatchPoints - 1) / kBatchPoints;
  workers = std::clamp(workers, 1u, kMostBatchWorkers);
  if (workers == 1 || batches < 2) {
    std::vector<pg::LasPoint> points;
    try {
      for (uint64_t k = 0; k < batches; ++k) {
        points.clear();
        if (!first.Read(k * kBatchPoints, kBatchPoints, points, error)) return false;
        prepare(0, 0, points.data(), points.size());
        deliver(0);
      }
    } catch (const StopStreaming&) {
      return true;
    } catch (const std::exception& e) {
      if (error) *error = e.what();
      return false;
    }
    return true;
  }

  const size_t slots = BatchSlots(workers);
  std::mutex mutex;
  std::condition_variable workersWait, callerWait;
  // nextClaim is the next batch to hand out, nextDeliver the first one not yet delivered. A claim
  // must stay below nextDeliver + slots, so two batches in flight never share a slot: with 6
  // slots, batch 6 reuses slot 0 and waits until batch 0 is delivered.
  uint64_t nextClaim = 0, nextDeliver = 0;
  std::vector<char> ready(slots, 0);
  bool stop = false, failed = false;
  std::string failure;
  // The first message is kept; later failures only wake the waiting threads again.
  auto fail = [&](const std::string& message) {  // under the mutex
    if (!failed) {
      failed = true;
      failure = message;
    }
    workersWait.notify_all();
    callerWait.notify_all();
  };
  auto work = [&](unsigned worker) {
    pg::LasFileReader reader;
    std::vector<pg::LasPoint> points;
    std::string readError;
    const bool opened = reader.Open(path, &readError);
    while (true) {
      uint64_t k;
      {
        std::unique_lock lock(mutex);
        workersWait.wait(lock, [&] { return stop || failed || nextClaim >= batches || nextClaim < nextDeliver + slots; });
        if (stop || failed || nextClaim >= batches) return;
        k = nextClaim++;
      }
      try {
        points.clear();
        // A worker whose file did not open reports it here, once it has claimed a batch.
        if (!opened || !reader.Read(k * kBatchPoints, kBatchPoints, points, &readError)) {
          throw std::runtime_error(readError);
        }
        // Runs without the mutex: until ready is set, the slot belongs to this worker alone.
        prepare(worker, k % slots, points.data(), points.size());
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        fail(e.what());
        return;
      }
      std::lock_guard lock(mutex);
      ready[k % slots] = 1;
      callerWait.notify_all();
    }
  };
  std::vector<base::Worker> threads(static_cast<unsigned>(std::min<uint64_t>(workers, batches)));
  // The workers the system starts share the batches; with none the reading fails with the reason.
  for (unsigned w = 0; w < threads.size(); ++w) {
    const base::Status started = threads[w].Start("point batches", [&work, w] { work(w); });
    if (!started) {
      if (w == 0) {
        std::lock_guard lock(mutex);
        fail(started.message());
      }
      break;
    }
  }
  bool stopped = false;
  for (uint64_t k = 0; k < batches; ++k) {
    {
      std::unique_lock lock(mutex);
      callerWait.wait(lock, [&] { return failed || ready[k % slots]; });
      if (failed) break;
    }
    try {
      // Also outside the mutex, so workers can claim and finish batches during a slow delivery.
      deliver(k % slots);
    } catch (const StopStreaming&) {
      stopped = true;
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex);
      fail(e.what());
    }
    std::lock_guard lock(mutex);
    // Without this reset, batch k + slots would seem ready before its worker had prepared it.
    ready[k % slots] = 0;
    nextDeliver = k + 1;
    workersWait.notify_all();
    if (stopped || failed) break;
  }
  {
    std::lock_guard lock(mutex);
    // After a StopStreaming, workers may still be waiting for a free slot; without this flag they
    // would never wake to leave and the joins below would hang.
    stop = true;
    workersWait.notify_all();
  }
  // The workers use this function's locals by reference, so all must have ended before it returns.
  for (base::Worker& t : threads) t.Join();
  if (failed) {
    if (error) *error = failure;
    return false;
  }
  return true;
}

}  // namespace lumetra::octree
