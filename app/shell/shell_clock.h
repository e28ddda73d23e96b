#pragma once
// The shell's clock for the times it compares across frames (Esc timing,
// mark activity, the trip rule, the open's phases).
#include <chrono>

namespace lumetra {

// Seconds of the steady clock.
inline double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lumetra
