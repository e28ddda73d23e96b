#pragma once
// Keeps the main window at the monitor's rate where the buffer swap does not
// wait for the vertical refresh (Mesa's software renderer, Xvfb, some remote X
// displays): there a swap at interval 1 returns at once and the frame loop
// would redraw as fast as the processor allows.
//
// Rule: a swap meant to wait that returns less than three quarters of a
// refresh interval after the previous such swap is fast; ten fast swaps in a
// row show that the swap does not wait. From then on, for the rest of the run, the loop sleeps
// after each waiting swap until the next refresh time of its own schedule (one
// refresh interval after the previous one; a frame that overran starts the
// schedule again from its own end). Swaps meant not to wait (the stereo
// pacer's, when the stereo window already waited) are neither counted nor
// paced and break the run of fast swaps. Where the swap waits, nothing changes.
// Times are seconds of one monotonic clock.
struct GLFWwindow;

namespace lumetra::platform {

class SwapPace {
 public:
  // A refresh interval that is not positive and finite, or longer than a
  // tenth of a second, counts as 60 Hz.
  explicit SwapPace(double refreshSeconds);

  // Right after the main window's swap returned at `now`. Returns the time
  // until which the loop sleeps before its next frame (not after `now`: no sleep).
  double AfterSwap(double now, bool swapMeantToWait);

  // True from the swap that showed the platform's swap not to wait.
  bool Pacing() const { return pacing_; }
  // True only after the swap that turned pacing on (for its one log line).
  bool JustStarted() const { return justStarted_; }
  double RefreshSeconds() const { return refresh_; }

 private:
  double refresh_;
  double lastWaitingSwap_ = -1;
  int fastSwaps_ = 0;
  bool pacing_ = false;
  bool justStarted_ = false;
  double nextRefresh_ = 0;
};

// The refresh interval of the monitor under the window's centre (the primary
// monitor when none is), from its video mode; 0 when the mode names no rate.
double MonitorRefreshSeconds(GLFWwindow* window);

// Sleeps for `until - now` seconds; not at all when `until` is not after `now`.
void SleepUntil(double now, double until);

}  // namespace lumetra::platform
