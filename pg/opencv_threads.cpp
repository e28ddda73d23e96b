#include "pg/opencv_threads.h"

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/parallel_backend.hpp>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/parallel_for.h"

namespace lumetra::pg {

namespace {

// The worker index of the loop the thread runs a part of; -1 outside a loop.
thread_local int t_worker = -1;

class SuiteLoops : public cv::parallel::ParallelForAPI {
 public:
  explicit SuiteLoops(unsigned threads) : threads_(static_cast<int>(base::ResolveThreadCount(threads))) {}

  void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
    if (tasks <= 0) return;
    const int threads = threads_.load();
    if (tasks == 1 || threads <= 1 || t_worker >= 0) {
      // One part, one thread, or a loop inside a part: here.
      const int outer = t_worker;
      t_worker = outer >= 0 ? outer : 0;
      body(0, tasks, data);
      t_worker = outer;
      return;
    }
    base::ParallelForWorker(static_cast<size_t>(tasks), static_cast<unsigned>(threads),
                            [body, data](size_t task, unsigned worker) {
                              const int outer = t_worker;
                              t_worker = static_cast<int>(worker);
                              const int start = static_cast<int>(task);
                              body(start, start + 1, data);
                              t_worker = outer;
                            });
  }
  int getThreadNum() const override { return t_worker > 0 ? t_worker : 0; }
  int getNumThreads() const override { return threads_.load(); }
  int setNumThreads(int threads) override {
    // OpenCV's meanings: 0 no threads of its own, below 0 its default.
    const int before = threads_.load();
    threads_ = threads < 0 ? static_cast<int>(base::ResolveThreadCount(0)) : std::max(threads, 1);
    return before;
  }
  const char* getName() const override { return "lumetra"; }

 private:
  std::atomic<int> threads_;
};

}  // namespace

void RunOpenCvLoopsOnSuiteThreads(unsigned threads) {
  cv::parallel::setParallelForBackend(std::make_shared<SuiteLoops>(threads), false);
}

}  // namespace lumetra::pg
