#include "task_pool.h"

namespace lumetra::tilewave {

TaskPool::TaskPool(size_t threads) {
  if (threads == 0) threads = 1;
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TaskPool::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void TaskPool::ParallelFor(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  std::mutex done_mutex;
  std::condition_variable done_cv;
  size_t remaining = n;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
      tasks_.emplace_back([&, i] {
        fn(i);
        std::lock_guard done_lock(done_mutex);
        if (--remaining == 0) done_cv.notify_all();
      });
    }
  }
  wake_.notify_all();
  std::unique_lock lock(done_mutex);
  done_cv.wait(lock, [&] { return remaining == 0; });
}

}  // namespace lumetra::tilewave
