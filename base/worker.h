#pragma once
// The suite's one background thread: a named thread running one body, with a
// stop request the body may watch and a join. Fan-out of many items over
// threads goes through base/parallel_for.h instead.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/status.h"

namespace lumetra::base {

// Gives the calling thread the name the system lists it under (first 15 bytes).
void NameThisThread(const std::string& name);

// Runs the calling thread above the normal priority (a nice value of -5), for
// the few threads whose timing the operator sees (the stereo glasses' flips).
// An unprivileged process may not raise it unless its limits allow
// (RLIMIT_NICE, CAP_SYS_NICE): false then, and the thread keeps the normal one.
bool RaiseThisThreadPriority();

// For tests: the next `count` thread starts of the process (Worker and
// ParallelFor alike) are refused as the system refuses a thread it cannot
// make, so that a test sees what a caller does then. 0 ends it.
void RefuseThreadStartsForTest(int count);

namespace internal {
// The failure of a start of the named thread that the test hook above refuses.
Status TakeRefusedStart(const std::string& name);
// The failure for a thread the system did not start.
Status FailedStart(const std::string& name, const std::system_error& error);
}  // namespace internal

class Worker {
 public:
  Worker() = default;
  // Asks the body to stop and waits for it, as the owner's last act: an owner
  // that must not wait stops and joins earlier.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  Worker(Worker&&) = default;
  // The running body of the left side, if any, is asked to stop and joined first.
  Worker& operator=(Worker&& other) noexcept;

  // Runs body on a new thread that the system lists under `name` (its first 15
  // bytes); body takes the stop token or nothing, and may own what it holds
  // (move-only captures are fine). A body still running from an earlier start
  // is asked to stop and joined first. When the system cannot start a thread
  // (too many threads, no memory for its stack) the answer is that failure,
  // with the system's reason: the body never runs, what it held is released
  // and the worker stays free. An exception escaping the body ends the
  // process, as for any thread.
  template <class Body>
  [[nodiscard]] Status Start(std::string name, Body&& body) {
    RequestStop();
    Join();
    if (Status refused = internal::TakeRefusedStart(name); !refused) return refused;
    try {
      thread_ = std::jthread(
          [name, body = std::forward<Body>(body)](std::stop_token stop) mutable {
            NameThisThread(name);
            if constexpr (std::is_invocable_v<std::decay_t<Body>&, std::stop_token>)
              body(std::move(stop));
            else
              body();
          });
    } catch (const std::system_error& error) {
      return internal::FailedStart(name, error);
    }
    return {};
  }

  // Sets the stop request the body sees; returns at once.
  void RequestStop();
  bool StopRequested() const;
  // True from Start until Join (also when the body has already returned).
  bool Running() const { return thread_.joinable(); }
  // Waits for the body to return; does nothing when nothing runs.
  void Join();
  // Lets a running body go on alone, for an owner that goes away while the
  // body holds what it needs itself; the worker is then free to start again.
  void Detach();

  // A body that nobody joins: it keeps what it needs alive itself (a shared
  // job), and the process may end while it runs. Fails as Start.
  template <class Body>
  [[nodiscard]] static Status StartDetached(std::string name, Body&& body) {
    if (Status refused = internal::TakeRefusedStart(name); !refused) return refused;
    try {
      std::thread([name, body = std::forward<Body>(body)]() mutable {
        NameThisThread(name);
        body();
      }).detach();
    } catch (const std::system_error& error) {
      return internal::FailedStart(name, error);
    }
    return {};
  }

 private:
  std::jthread thread_;
};

// One result computed on a thread of its own and handed back through a
// future. Letting it go (starting it again, destroying it) waits for a
// computation still running, as the future of std::async does.
template <class T>
class Task {
 public:
  // Runs fn (no arguments, gives T) on the named thread; fails as Worker::Start,
  // and then the task holds no result to wait for.
  template <class Fn>
  [[nodiscard]] Status Start(std::string name, Fn fn) {
    worker_.Join();
    std::promise<T> promise;
    std::future<T> future = promise.get_future();
    Status started = worker_.Start(std::move(name), [promise = std::move(promise), fn = std::move(fn)]() mutable {
      try {
        promise.set_value(fn());
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    future_ = started ? std::move(future) : std::future<T>();
    return started;
  }
  // A result is on its way or waiting to be taken.
  bool Pending() const { return future_.valid(); }
  // The result is there to be taken without waiting.
  bool Ready() const {
    return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Waits for the result and takes it (rethrows what fn threw); only while Pending.
  T Take() {
    T value = future_.get();
    worker_.Join();
    return value;
  }

 private:
  Worker worker_;
  std::future<T> future_;
};

// Starts workers[i] on body(i) for each worker of the list, as far as the
// system lets threads start (it refuses when its threads or memory run out):
// returns how many run, the first ones of the list, the rest left unstarted.
// Each thread holds its own copy of body. For pools that take their items
// from a shared counter, where fewer workers are slower, never wrong; a pool
// that none could join reports the failure.
template <class Body>
size_t StartEach(std::vector<Worker>& workers, const std::string& name, Body body) {
  size_t started = 0;
  for (; started < workers.size(); ++started) {
    if (!workers[started].Start(name, [body, started] { body(started); })) break;
  }
  return started;
}

// The message of a pool that could start none of its threads.
inline constexpr const char* kNoWorkerThread =
    "no worker thread could be started (the system has no threads or memory left)";

// At most `count` holders at once: a thread that finds every place taken waits
// for one to be given back. Built on a mutex and a condition variable, as the
// standard library's counting semaphore of this toolchain can miss a release
// and leave a waiter asleep for good.
class CountingGate {
 public:
  explicit CountingGate(int count) : free_(count) {}
  CountingGate(const CountingGate&) = delete;
  CountingGate& operator=(const CountingGate&) = delete;
  void Acquire();
  void Release();

  // Holds one place for its lifetime.
  class Hold {
   public:
    explicit Hold(CountingGate& gate) : gate_(gate) { gate_.Acquire(); }
    ~Hold() { gate_.Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CountingGate& gate_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

}  // namespace lumetra::base
