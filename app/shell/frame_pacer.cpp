/*
 * Brackets each swap of the main window: BeforeSwap decides whether it waits and leaves the
 * presentation flag and start time that AfterSwap then reads, so the two must be called in that
 * order. AfterSwap measures from the end of one swap to the end of the next and gathers the
 * intervals, which LogStatistics reports and empties. The slow-pass check shares no state with
 * this.
 */
#include "app/shell/frame_pacer.h"

#include <algorithm>

#include "app/foundation/log.h"

namespace {

constexpr double kFastFrameMs = 4.0;
constexpr int kFastFramesToGiveUp = 120;
constexpr double kLongestCountedMs = 1000.0;
constexpr double kStatisticsWindowS = 10.0;
constexpr size_t kFewestFrames = 30;
constexpr double kLateFactor = 1.5;

}  // namespace

bool FramePacer::BeforeSwap(uint64_t stereoPresentCount, double now) {
  stereoPresented = stereoPresentCount != lastStereoPresentCount;
  lastStereoPresentCount = stereoPresentCount;
  noWaitThisSwap = stereoPresented && !mainWaitsAgain;
  swapStart = now;
  return noWaitThisSwap;
}

void FramePacer::AfterSwap(double now, double stereoSwapMs, double eyeDrawMs) {
  // A last time of 0 means no previous frame; the interval of 0 is then rejected below.
  const double interval = lastFrameTime > 0 ? (now - lastFrameTime) * 1000.0 : 0.0;
  lastFrameTime = now;
  // A rejected frame also closes the window, so its intervals come from one unbroken run of stereo
  // frames.
  if (!stereoPresented || interval <= 0 || interval > kLongestCountedMs) {
    LogStatistics(now);
    return;
  }
  if (!mainWaitsAgain) {
    // Counted only while the main swap skips its wait, as a waiting swap would itself lengthen the
    // interval.
    fastFrames = interval < kFastFrameMs ? fastFrames + 1 : 0;
    if (fastFrames >= kFastFramesToGiveUp) {
      mainWaitsAgain = true;
      LogInfo("[frame-pace] the stereo window does not wait for its monitor (120 frames under 4 ms): the main window waits again");
    }
  }
  if (intervals.empty()) windowStart = now;
  intervals.push_back(interval);
  const double mainSwapMs = (now - swapStart) * 1000.0;
  stereoSwapSum += stereoSwapMs;
  mainSwapSum += mainSwapMs;
  eyeDrawSum += eyeDrawMs;
  if (interval > slowest) {
    slowest = interval;
    slowestStereoSwap = stereoSwapMs;
    slowestMainSwap = mainSwapMs;
    slowestEyeDraw = eyeDrawMs;
  }
  if (now - windowStart >= kStatisticsWindowS) LogStatistics(now);
}

void FramePacer::LogStatistics(double now) {
  const size_t n = intervals.size();
  if (n >= kFewestFrames) {
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[n / 2];
    // With 30 frames the index is 2970 / 100 = 29, the maximum itself; with 200 it is 198, the
    // second largest.
    const double p99 = sorted[std::min(n * 99 / 100, n - 1)];
    const double maximum = sorted.back();
    const int late = static_cast<int>(
        std::count_if(sorted.begin(), sorted.end(), [&](double v) { return v > kLateFactor * median; }));
    const double elapsed = now - windowStart;
    const double rate = static_cast<double>(n) / std::max(elapsed, 0.001);
    // The parts are timed separately and may add up to more than the interval, hence the floor at
    // zero.
    const double other = std::max(0.0, slowest - slowestStereoSwap - slowestMainSwap - slowestEyeDraw);
    LogInfo("[frame-pace] stereo %.1f s: %zu frames (%.1f/s), ms median %.1f p99 %.1f max %.1f, late %d; per frame stereo swap %.1f main swap %.1f cad %.1f; slowest: stereo swap %.1f main swap %.1f cad %.1f other %.1f; main waits %s",
            elapsed, n, rate, median, p99, maximum, late, stereoSwapSum / n, mainSwapSum / n, eyeDrawSum / n,
            slowestStereoSwap, slowestMainSwap, slowestEyeDraw, other, mainWaitsAgain ? "yes" : "no");
  }
  intervals.clear();  // keeps its storage for the next window
  stereoSwapSum = mainSwapSum = eyeDrawSum = 0;
  slowest = slowestStereoSwap = slowestMainSwap = slowestEyeDraw = 0;
}

bool SlowPassLog::Check(Clock::time_point start, Clock::time_point interfaceDone, Clock::time_point end,
                        int vertices, int lists) {
  using Seconds = std::chrono::duration<double>;
  const double whole = Seconds(end - start).count();
  if (whole <= 1.0) return false;
  // Without logged_, the zero last_ would silence a slow pass in the first ten seconds of the
  // clock. The distance runs from end to end, and exactly 10 s is still too soon.
  if (logged_ && Seconds(end - last_).count() <= 10.0) return false;
  LogInfo("[frame] slow: %.2f s (interface %.2f s, drawing %.2f s, %d vertices, %d lists)", whole,
          Seconds(interfaceDone - start).count(), Seconds(end - interfaceDone).count(), vertices, lists);
  logged_ = true;
  last_ = end;
  return true;
}
