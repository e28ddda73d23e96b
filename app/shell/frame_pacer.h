#pragma once
// Pacing of the main window's buffer swaps next to a stereo window, with the
// frame statistics of the stereo display, and the rate limit of the slow-pass
// line of the frame loop.
//
// When the stereo output presented its own window in a frame, that window has
// already waited for its monitor's vertical blank; the main window's swap of
// the same frame then skips its wait (swap interval 0) so that the two waits
// do not add up. A stereo window that proves not to wait (120 consecutive
// counted frames under 4 ms) makes the main window wait again for the rest of
// the run. Times are seconds of one monotonic clock; lines go to the log.
#include <chrono>
#include <cstdint>
#include <vector>

struct FramePacer {
  uint64_t lastStereoPresentCount = 0;
  bool stereoPresented = false;
  bool mainWaitsAgain = false;
  bool noWaitThisSwap = false;
  int fastFrames = 0;
  double swapStart = 0;
  double lastFrameTime = 0;
  double windowStart = 0;
  std::vector<double> intervals;  // ms, of the current 10-second window
  double stereoSwapSum = 0, mainSwapSum = 0, eyeDrawSum = 0;  // ms
  double slowest = 0;
  double slowestStereoSwap = 0, slowestMainSwap = 0, slowestEyeDraw = 0;

  // Right before the main window's swap, with the stereo output's presentation
  // counter. True when this swap must not wait for the vertical blank (the
  // caller sets swap interval 0 for it and back to 1 after it).
  bool BeforeSwap(uint64_t stereoPresentCount, double now);

  // Right after the swap, with the stereo output's swap time and the engine's
  // eye-drawing time accumulated since the previous call (both in ms).
  void AfterSwap(double now, double stereoSwapMs, double eyeDrawMs);

  // Writes the statistics line when the window holds at least 30 frames, then
  // empties the window in any case.
  void LogStatistics(double now);
};

// The frame loop's "[frame] slow" line: a pass longer than one second is
// logged, at most once per ten seconds (the first slow pass always).
class SlowPassLog {
 public:
  using Clock = std::chrono::steady_clock;
  // True (and the line written) when the pass from start to end was slow and
  // the last line lies more than 10 s before end.
  bool Check(Clock::time_point start, Clock::time_point interfaceDone, Clock::time_point end,
             int vertices, int lists);

 private:
  bool logged_ = false;
  Clock::time_point last_{};
};
