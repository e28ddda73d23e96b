#pragma once
// A small data-parallel pool: ParallelFor runs fn(0..n-1) on the calling thread and
// the pool's idle threads together, and returns when all are done. A pool of zero
// threads runs everything on the caller. Callers must not be pool threads. The
// pool holds the threads that could start, at most the number asked for. A thread
// of the caller's with nothing left to do can lend itself to the pool until the
// pool recalls its lent threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/worker.h"

namespace lumetra::tilewave {

class TaskPool {
 public:
  explicit TaskPool(size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  size_t size() const { return threads_.size(); }
  void ParallelFor(size_t n, const std::function<void(size_t)>& fn);
  // Runs the pool's tasks on the calling thread, as one more of the pool's, until
  // Recall (at once if it has been called) and no task is waiting.
  void Lend();
  void Recall();

 private:
  struct Task {
    const void* owner;  // the ParallelFor call that queued it
    std::function<void()> run;
  };
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  bool recalled_ = false;
  size_t lent_ = 0;
  std::vector<base::Worker> threads_;
};

}  // namespace lumetra::tilewave
