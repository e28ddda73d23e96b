#pragma once
// The suite's one background thread: a named thread running one body, with a
// stop request the body may watch and a join. Fan-out of many items over
// threads goes through base/parallel_for.h instead.
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumetra::base {

// Gives the calling thread the name the system lists it under (first 15 bytes).
void NameThisThread(const std::string& name);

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
  // is asked to stop and joined first. Throws std::system_error when the
  // thread cannot start; an exception escaping the body ends the process, as
  // for any thread.
  template <class Body>
  void Start(std::string name, Body&& body) {
    RequestStop();
    Join();
    thread_ = std::jthread(
        [name = std::move(name), body = std::forward<Body>(body)](std::stop_token stop) mutable {
          NameThisThread(name);
          if constexpr (std::is_invocable_v<std::decay_t<Body>&, std::stop_token>)
            body(std::move(stop));
          else
            body();
        });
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
  // job), and the process may end while it runs. Throws as Start.
  template <class Body>
  static void StartDetached(std::string name, Body&& body) {
    std::thread([name = std::move(name), body = std::forward<Body>(body)]() mutable {
      NameThisThread(name);
      body();
    }).detach();
  }

 private:
  std::jthread thread_;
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
    try {
      workers[started].Start(name, [body, started] { body(started); });
    } catch (const std::system_error&) {
      break;
    }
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
