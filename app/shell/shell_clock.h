#pragma once
// The shell's clock for the times it compares across frames (Esc timing,
// mark activity, the trip rule, the open's phases).
#include <chrono>
#include <cstdint>

namespace lumetra {

// Seconds of the steady clock.
inline double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Nanoseconds of the steady clock.
inline std::int64_t SteadyNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lumetra
