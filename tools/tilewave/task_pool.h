#pragma once
// A small data-parallel pool: ParallelFor runs fn(0..n-1) on the pool's threads and
// returns when all are done. Callers must not be pool threads themselves.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumetra::tilewave {

class TaskPool {
 public:
  explicit TaskPool(size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void ParallelFor(size_t n, const std::function<void(size_t)>& fn);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lumetra::tilewave
