/*
 * Judges from the times at which swaps return whether they wait for the monitor, and once they
 * prove not to, hands out wake-up times one refresh apart. AfterSwap only computes; sleeping is
 * left to the caller, with SleepUntil on the same clock. An unknown monitor rate comes back as 0,
 * which the constructor replaces with the default interval.
 */
#include "app/platform/swap_pace.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace lumetra::platform {
namespace {

constexpr double kDefaultRefresh = 1.0 / 60.0;
constexpr double kLongestRefresh = 0.1;
constexpr int kFastSwapsToPace = 10;
// A swap that waits never returns twice within much less than a refresh
// (jitter of the wake-up aside).
constexpr double kFastShare = 0.75;

}  // namespace

SwapPace::SwapPace(double refreshSeconds)
    : refresh_(std::isfinite(refreshSeconds) && refreshSeconds > 0 && refreshSeconds <= kLongestRefresh
                   ? refreshSeconds
                   : kDefaultRefresh) {}

double SwapPace::AfterSwap(double now, bool swapMeantToWait) {
  justStarted_ = false;
  if (!swapMeantToWait) {
    // Forgets the previous swap and the schedule, so the next waiting swap cannot count as fast
    // and, when pacing, starts from its own time.
    lastWaitingSwap_ = -1;
    fastSwaps_ = 0;
    nextRefresh_ = 0;
    return now;
  }
  if (!pacing_) {
    // At 60 Hz the limit is 12.5 ms: a gap of 2.1 ms is fast, one of 16.7 ms is not.
    const bool fast = lastWaitingSwap_ >= 0 && now - lastWaitingSwap_ < refresh_ * kFastShare;
    lastWaitingSwap_ = now;
    fastSwaps_ = fast ? fastSwaps_ + 1 : 0;
    if (fastSwaps_ < kFastSwapsToPace) return now;
    pacing_ = justStarted_ = true;
  }
  // Stepping from the previous target, not from now, keeps late wake-ups from adding up.
  nextRefresh_ = nextRefresh_ > 0 ? nextRefresh_ + refresh_ : now + refresh_;
  if (nextRefresh_ <= now) {
    // The frame took longer than its refresh: the schedule starts again here.
    nextRefresh_ = now;
    return now;
  }
  return nextRefresh_;
}

double MonitorRefreshSeconds(GLFWwindow* window) {
  GLFWmonitor* chosen = nullptr;
  if (window) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetWindowSize(window, &ww, &wh);
    const int cx = wx + ww / 2, cy = wy + wh / 2;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count && !chosen; ++i) {
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
      if (!mode) continue;
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitors[i], &mx, &my);
      // The far edges are excluded, so a centre on the border of two adjoining monitors matches
      // only one.
      if (cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) chosen = monitors[i];
    }
  }
  if (!chosen) chosen = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = chosen ? glfwGetVideoMode(chosen) : nullptr;
  return mode && mode->refreshRate > 0 ? 1.0 / mode->refreshRate : 0.0;
}

void SleepUntil(double now, double until) {
  if (until > now) std::this_thread::sleep_for(std::chrono::duration<double>(until - now));
}

}  // namespace lumetra::platform
