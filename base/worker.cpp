#include "base/worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace lumetra::base {

namespace {
std::atomic<int> g_refusedStarts{0};
}  // namespace

void RefuseThreadStartsForTest(int count) { g_refusedStarts = count > 0 ? count : 0; }

namespace internal {

Status TakeRefusedStart(const std::string& name) {
  int left = g_refusedStarts.load();
  while (left > 0 && !g_refusedStarts.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) return {};
  return FailedStart(name, std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
}

Status FailedStart(const std::string& name, const std::system_error& error) {
  return Status::Fail("the system could not start the thread \"" + name + "\": " + error.code().message());
}

}  // namespace internal

void NameThisThread(const std::string& name) {
  // The kernel keeps 15 bytes and the terminator; a longer name is refused whole.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

bool RaiseThisThreadPriority() {
  // Linux keeps a nice value per thread: the process's call on the thread's id.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) == 0;
}

Worker::~Worker() {
  RequestStop();
  Join();
}

Worker& Worker::operator=(Worker&& other) noexcept {
  if (this != &other) {
    RequestStop();
    Join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Worker::RequestStop() {
  if (thread_.joinable()) thread_.request_stop();
}

bool Worker::StopRequested() const {
  return thread_.get_stop_token().stop_requested();
}

void Worker::Join() {
  if (!thread_.joinable()) return;
  // A body that ends its own owner cannot wait for itself: it runs to its end alone.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void Worker::Detach() {
  if (thread_.joinable()) thread_.detach();
}

void CountingGate::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void CountingGate::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace lumetra::base
