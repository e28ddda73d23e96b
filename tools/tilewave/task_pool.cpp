/*
 * Hands closures to threads through one mutex-guarded queue and one condition variable.
 * ParallelFor queues helpers that draw indexes from a shared counter, draws from the same counter
 * on the calling thread, then waits for the helpers that were picked up. Run and Lend both consume
 * that queue: Run until destruction, Lend until Recall or destruction.
 */
#include "task_pool.h"

#include <algorithm>
#include <atomic>

namespace lumetra::tilewave {

TaskPool::TaskPool(size_t threads) {
  // The threads the system lets start: the caller's thread does the work of
  // those that cannot, so a short pool is slower, never wrong.
  threads_.resize(threads);
  threads_.resize(base::StartEach(threads_, "tile encoder", [this](size_t) { Run(); }));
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
      // Reached with an empty queue only when stopping, so tasks still queued at destruction are
      // run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front().run);
      tasks_.pop_front();
    }
    task();
  }
}

void TaskPool::Lend() {
  std::unique_lock lock(mutex_);
  ++lent_;
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || recalled_ || !tasks_.empty(); });
    if (tasks_.empty()) break;
    std::function<void()> task = std::move(tasks_.front().run);
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  --lent_;
}

void TaskPool::Recall() {
  {
    std::lock_guard lock(mutex_);
    recalled_ = true;
  }
  wake_.notify_all();
}

void TaskPool::ParallelFor(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) fn(i);
  };
  size_t helpers;
  {
    std::lock_guard lock(mutex_);
    // The caller works too, so n - 1 helpers are enough: with n = 3 and 8 threads, 2 are queued.
    helpers = std::min(n - 1, threads_.size() + lent_);
  }
  std::mutex done_mutex;
  std::condition_variable done_cv;
  size_t running = helpers;
  if (helpers > 0) {
    {
      std::lock_guard lock(mutex_);
      for (size_t h = 0; h < helpers; ++h) {
        // The address of next is unique to this call while it lasts, so it marks the helpers to
        // withdraw. The closure refers to locals, so the call must not return while a helper can
        // still run.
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
  // A withdrawn helper never counts itself down, so it is taken off here.
  running -= withdrawn;
  done_cv.wait(lock, [&] { return running == 0; });
}

}  // namespace lumetra::tilewave
