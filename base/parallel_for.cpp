/*
 * Spreads work over threads in two ways: loops whose items come from one atomic counter, and teams
 * whose members meet at a barrier. ParallelFor and ParallelForRuns only reshape the body and go
 * through ParallelForWorker; RunTeam starts its own threads. Both ways carry on with fewer threads
 * when a start is refused, use the calling thread as worker 0, join the pool and only then rethrow
 * the first exception. The threads work on locals of the starting function by reference, so
 * nothing may leave it between the first start and the joins.
 */
#include "base/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/worker.h"

namespace lumetra::base {

unsigned ResolveThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask holds the cores this process may use: pinned to 2 of 16, it gets 2. If the
  // call fails, hardware_concurrency stands in, and since that may report 0, the result is raised
  // to 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadCountWithinCores(int requested) {
  const unsigned cores = ResolveThreadCount(0);
  // With 8 cores, 4 gives 4 and 32 gives 8. Without the test for a positive number, 0 would give
  // min(0, 8) = 0 workers.
  return requested > 0 ? std::min(static_cast<unsigned>(requested), cores) : cores;
}

namespace {

// Said on the log the first time and then at most once a minute, as a
// process at its thread limit would refuse every fan-out.
void NoteFewerThreads(unsigned started, unsigned wanted, const Status& status) {
  static std::atomic<long long> lastSaid{-1};
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  long long said = lastSaid.load();
  if (said >= 0 && now - said < 60) return;
  // When several threads get here with the same old time, one swap succeeds and the others return,
  // so one line is written.
  if (!lastSaid.compare_exchange_strong(said, now)) return;
  WriteLogLine("WARN", "threads", "parallel work on " + std::to_string(started) + " of " + std::to_string(wanted) +
                                      " threads: " + status.message());
}

}  // namespace

unsigned ParallelForWorker(size_t count, unsigned threads,
                           const std::function<void(size_t, unsigned)>& body) {
  if (count == 0) return 0;
  // Both sides are at least 1, so used - 1 below cannot wrap; 3 items on 8 threads use 3.
  const unsigned used =
      static_cast<unsigned>(std::min<size_t>(ResolveThreadCount(threads), count));
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto run = [&](unsigned worker) {
    while (!stop.load(std::memory_order_relaxed)) {
      // Each index goes to exactly one worker. A worker ends when it draws a number at or past
      // count, so the counter finishes above count.
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        body(i, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        // Items already drawn by other workers run to their end; those not yet drawn may never
        // run.
        stop = true;
      }
    }
  };
  // A thread the system refuses leaves its share to the threads that run:
  // the items come from one counter, so the calling thread alone finishes them.
  std::vector<Worker> pool(used - 1);
  unsigned started = 1;
  for (; started < used; ++started) {
    // started is captured by value because the loop changes it while the new thread is running.
    const Status status = pool[started - 1].Start("parallel for", [&run, started] { run(started); });
    if (!status) {
      NoteFewerThreads(started, used, status);
      break;
    }
  }
  run(0);
  for (Worker& t : pool) t.Join();
  if (error) std::rethrow_exception(error);
  return started;
}

unsigned ParallelForRuns(size_t count, unsigned threads, size_t grain,
                         const std::function<void(size_t, size_t, unsigned)>& body) {
  grain = std::max<size_t>(1, grain);
  // Rounds up without the sum count + grain - 1, which could overflow: 10 items in runs of 4 give
  // 2 + 1 = 3 runs, [0,4), [4,8) and [8,10). The grain was raised to at least 1 first, so there is
  // no division by zero.
  const size_t runs = count / grain + (count % grain != 0 ? 1 : 0);
  return ParallelForWorker(runs, threads, [&](size_t run, unsigned worker) {
    const size_t begin = run * grain;
    body(begin, std::min(count, begin + grain), worker);
  });
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& body) {
  ParallelForWorker(count, threads, [&](size_t i, unsigned) { body(i); });
}

unsigned RunTeam(unsigned threads, const std::function<void(unsigned, unsigned, std::barrier<>&)>& body) {
  const unsigned wanted = ResolveThreadCount(threads);
  // The members started wait at the gate until the team's size is known and
  // its barrier made for that many.
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  unsigned size = 1;
  std::optional<std::barrier<>> meet;
  std::exception_ptr error;
  std::mutex errorMutex;
  auto member = [&](unsigned index) {
    try {
      body(index, size, *meet);
    } catch (...) {
      // Counts the member as arrived in this phase and takes it out of the later ones; without
      // this the others would wait at the barrier for good.
      meet->arrive_and_drop();
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<Worker> pool(wanted - 1);
  unsigned started = 1;
  for (; started < wanted; ++started) {
    const Status status = pool[started - 1].Start("parallel team", [&, started] {
      {
        std::unique_lock<std::mutex> lock(gateMutex);
        // A thread that gets here after the notify finds open already true and goes straight on.
        gate.wait(lock, [&] { return open; });
      }
      member(started);
    });
    if (!status) {
      NoteFewerThreads(started, wanted, status);
      break;
    }
  }
  {
    // size, the barrier and open change under the gate's mutex, so a member that sees open also
    // sees the other two. The barrier can be made only now, as its count is the number of threads
    // that really started.
    std::lock_guard<std::mutex> lock(gateMutex);
    size = started;
    meet.emplace(static_cast<std::ptrdiff_t>(size));
    open = true;
  }
  gate.notify_all();
  // member keeps any exception of the body for later, so the joins below are still reached.
  member(0);
  for (Worker& w : pool) w.Join();
  if (error) std::rethrow_exception(error);
  return size;
}

}  // namespace lumetra::base
