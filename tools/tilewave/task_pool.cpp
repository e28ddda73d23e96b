#include "task_pool.h"

#include <algorithm>
#include <atomic>

namespace lumetra::tilewave {

TaskPool::TaskPool(size_t threads) {
  threads_.resize(threads);
  // A thread the system refuses leaves the pool smaller: its callers do the work themselves.
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (!threads_[i].Start("tile encoder", [this] { Run(); })) {
      threads_.resize(i);
      break;
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (base::Worker& t : threads_) t.Join();
}

void TaskPool::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front().run);
      tasks_.pop_front();
    }
    task();
  }
}

void TaskPool::ParallelFor(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) fn(i);
  };
  const size_t helpers = std::min(n - 1, threads_.size());
  std::mutex done_mutex;
  std::condition_variable done_cv;
  size_t running = helpers;
  if (helpers > 0) {
    {
      std::lock_guard lock(mutex_);
      for (size_t h = 0; h < helpers; ++h) {
        tasks_.push_back({&next, [&] {
                            work();
                            std::lock_guard done_lock(done_mutex);
                            if (--running == 0) done_cv.notify_all();
                          }});
      }
    }
    wake_.notify_all();
  }
  work();
  if (helpers == 0) return;
  // Helpers that no pool thread has picked up yet have nothing left to do.
  size_t withdrawn = 0;
  {
    std::lock_guard lock(mutex_);
    const auto mine = [&](const Task& t) { return t.owner == &next; };
    withdrawn = static_cast<size_t>(std::count_if(tasks_.begin(), tasks_.end(), mine));
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), mine), tasks_.end());
  }
  std::unique_lock lock(done_mutex);
  running -= withdrawn;
  done_cv.wait(lock, [&] { return running == 0; });
}

}  // namespace lumetra::tilewave
