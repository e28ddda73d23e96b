#include "base/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumetra::base {

unsigned ResolveThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadCountWithinCores(int requested) {
  const unsigned cores = ResolveThreadCount(0);
  return requested > 0 ? std::min(static_cast<unsigned>(requested), cores) : cores;
}

unsigned ParallelForWorker(size_t count, unsigned threads,
                           const std::function<void(size_t, unsigned)>& body) {
  if (count == 0) return 0;
  const unsigned used =
      static_cast<unsigned>(std::min<size_t>(ResolveThreadCount(threads), count));
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  auto run = [&](unsigned worker) {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        body(i, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        stop = true;
      }
    }
  };
  // The threads the system lets start: the workers that did take the items of
  // those that could not, so a short pool is slower, never wrong.
  std::vector<std::thread> pool;
  pool.reserve(used - 1);
  for (unsigned w = 1; w < used; ++w) {
    try {
      pool.emplace_back(run, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return static_cast<unsigned>(pool.size()) + 1;
}

unsigned ParallelForRuns(size_t count, unsigned threads, size_t grain,
                         const std::function<void(size_t, size_t, unsigned)>& body) {
  grain = std::max<size_t>(1, grain);
  const size_t runs = count / grain + (count % grain != 0 ? 1 : 0);
  return ParallelForWorker(runs, threads, [&](size_t run, unsigned worker) {
    const size_t begin = run * grain;
    body(begin, std::min(count, begin + grain), worker);
  });
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& body) {
  ParallelForWorker(count, threads, [&](size_t i, unsigned) { body(i); });
}

}  // namespace lumetra::base
