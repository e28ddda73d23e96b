#pragma once
// Waiting in a test for what a worker thread, a job or another program does.
// The event ends the wait; the bound only gives up on one that stopped
// working. The cases run below every other process of a busy machine, where
// work of a few milliseconds can take a minute to get its turn: a bound of a
// count of short sleeps (500 x 2 ms) fails there although nothing is wrong.
#include <chrono>
#include <thread>

namespace lumetra::testing {

inline constexpr std::chrono::seconds kBusyMachineBound{300};

struct NoStep {
  void operator()() const {}
};

// Until `done()` holds: runs `step()` (a frame, a poll of the job) and pauses
// between the looks. True when `done()` held within `bound`.
template <typename Done, typename Step = NoStep>
bool WaitUntil(Done&& done, Step&& step = {}, std::chrono::milliseconds pause = std::chrono::milliseconds(5),
               std::chrono::steady_clock::duration bound = kBusyMachineBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    step();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace lumetra::testing
