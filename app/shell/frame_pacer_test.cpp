/*
 * The tests run on invented times, so thousands of frames need no real waiting, and they match the
 * log lines as text captured from stderr. PacedLoop feeds the pacer whole frames for the tests of
 * pacing and window limits; the statistics test fills the fields by hand to get exact figures. The
 * slow-pass test builds its time points from the clock's zero.
 */
#include "app/shell/frame_pacer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts the lines of the captured log that hold the text.
int Count(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Drives the pacer as the frame loop does: one swap per frame, the stereo
// output presenting (its counter moving) when asked.
struct PacedLoop {
  FramePacer pacer;
  uint64_t presents = 0;
  double now = 1.0;
  int noWaitSwaps = 0;
  void Frame(double intervalS, bool stereoPresents) {
    if (stereoPresents) ++presents;
    if (pacer.BeforeSwap(presents, now)) ++noWaitSwaps;
    // The clock moves only between the two calls, so the whole interval also counts as main swap
    // time.
    now += intervalS;
    pacer.AfterSwap(now, 0.5, 0.25);
  }
};

TEST(FramePacer, WithoutStereoEveryFrameWaitsAndNothingIsLogged) {
  PacedLoop loop;
  ::testing::internal::CaptureStderr();
  // The counter stays at 0, the pacer's own starting value, so no frame counts as presented.
  for (int i = 0; i < 1200; ++i) loop.Frame(1.0 / 60, false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loop.noWaitSwaps, 0);
  EXPECT_THAT(log, Not(HasSubstr("[frame-pace]")));
}

TEST(FramePacer, TenSecondsAtSixtyHertzGiveOneLine) {
  PacedLoop loop;
  ::testing::internal::CaptureStderr();
  // One frame without an interval, one that opens the window, and 600 more to fill its ten
  // seconds: the last frame writes the line.
  for (int i = 0; i < 602; ++i) loop.Frame(1.0 / 60, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(log, "[frame-pace] stereo"), 1) << log;
  // The first frame has no interval; the window starts with the second.
  EXPECT_THAT(log, ContainsRegex(": 60[01] frames \\(60\\.[01]/s\\), ms median 16\\.7 p99 16\\.7 max 16\\.7, late 0"));
  // 0.25 is exact in binary, and the tie is printed with the even digit, 0.2.
  EXPECT_THAT(log, HasSubstr("per frame stereo swap 0.5 main swap 16.7 cad 0.2;"));
  EXPECT_THAT(log, HasSubstr("main waits no"));
  // The swaps after a stereo presentation skip the wait.
  EXPECT_EQ(loop.noWaitSwaps, 602);
  EXPECT_TRUE(loop.pacer.intervals.empty());
}

TEST(FramePacer, WindowInterruptedBefore30FramesWritesNothingAndStartsAfresh) {
  PacedLoop loop;
  ::testing::internal::CaptureStderr();
  loop.Frame(0.016, true);
  // With the first frame giving no interval, these make 29, one short of a line.
  for (int i = 0; i < 29; ++i) loop.Frame(0.016, true);
  EXPECT_EQ(loop.pacer.intervals.size(), 29u);
  loop.Frame(0.016, false);  // no presentation: uncounted, the window ends
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("[frame-pace]")));
  EXPECT_TRUE(loop.pacer.intervals.empty());
  EXPECT_EQ(loop.pacer.slowest, 0.0);
  loop.Frame(0.016, true);
  EXPECT_EQ(loop.pacer.intervals.size(), 1u);
  // The new window starts at the end of its own first interval; nothing carries over from the one
  // before.
  EXPECT_DOUBLE_EQ(loop.pacer.windowStart, loop.now);
}

TEST(FramePacer, LongIntervalsAreNotCounted) {
  PacedLoop loop;
  loop.Frame(0.016, true);
  loop.Frame(1.5, true);
  EXPECT_TRUE(loop.pacer.intervals.empty());
  // The 1500 ms frame was dropped but still moved the last frame time, so this one is measured as
  // 16 ms.
  loop.Frame(0.016, true);
  EXPECT_EQ(loop.pacer.intervals.size(), 1u);
}

TEST(FramePacer, StereoWindowThatDoesNotWaitMakesTheMainWindowWaitAgain) {
  PacedLoop loop;
  ::testing::internal::CaptureStderr();
  loop.Frame(0.002, true);  // no interval yet
  // 119 fast intervals, one below the limit.
  for (int i = 0; i < 119; ++i) loop.Frame(0.002, true);
  EXPECT_FALSE(loop.pacer.mainWaitsAgain);
  loop.Frame(0.02, true);  // a slow frame restarts the count
  for (int i = 0; i < 119; ++i) loop.Frame(0.002, true);
  EXPECT_FALSE(loop.pacer.mainWaitsAgain);
  // The 120th fast interval in a row; the 119 before the slow frame no longer count.
  loop.Frame(0.002, true);
  EXPECT_TRUE(loop.pacer.mainWaitsAgain);
  const int noWaitBefore = loop.noWaitSwaps;
  // Ten seconds of 2 ms frames, enough to fill a window, so that a statistics line shows the new
  // state. They stay fast, yet no swap skips its wait again and the notice is not repeated.
  for (int i = 0; i < 5000; ++i) loop.Frame(0.002, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loop.noWaitSwaps, noWaitBefore);
  EXPECT_EQ(Count(log, "the main window waits again"), 1);
  EXPECT_THAT(log, HasSubstr("main waits yes"));
}

TEST(FramePacer, StatisticsOfTheWindow) {
  FramePacer pacer;
  // 30 intervals: 28 of 10 ms, one of 16 ms (late: above 1.5 x 10) and one of 40 ms.
  for (int i = 0; i < 28; ++i) pacer.intervals.push_back(10);
  pacer.intervals.push_back(16);
  pacer.intervals.push_back(40);
  // Half a second before the time passed below: 30 frames / 0.5 s = 60.0/s.
  pacer.windowStart = 100;
  pacer.stereoSwapSum = 30;
  pacer.mainSwapSum = 60;
  pacer.eyeDrawSum = 90;
  // The parts below add up to 45 ms, more than the 40 ms of the frame, so "other" is held at 0.0.
  pacer.slowest = 40;
  pacer.slowestStereoSwap = 10;
  pacer.slowestMainSwap = 20;
  pacer.slowestEyeDraw = 15;
  ::testing::internal::CaptureStderr();
  pacer.LogStatistics(100.5);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The median is sorted[15] = 10 and p99 is sorted[29] = 40; 16 and 40 both exceed 15, hence two
  // late frames.
  EXPECT_THAT(log, HasSubstr("[frame-pace] stereo 0.5 s: 30 frames (60.0/s), ms median 10.0 p99 40.0 max 40.0, "
                             "late 2; per frame stereo swap 1.0 main swap 2.0 cad 3.0; slowest: stereo swap 10.0 "
                             "main swap 20.0 cad 15.0 other 0.0; main waits no"));
  EXPECT_TRUE(pacer.intervals.empty());
  EXPECT_EQ(pacer.mainSwapSum, 0.0);
}

TEST(SlowPassLog, AtMostOneLinePerTenSeconds) {
  using Clock = SlowPassLog::Clock;
  using std::chrono::milliseconds;
  SlowPassLog slow;
  const Clock::time_point t0{};  // the clock's zero: the first slow pass is still logged
  ::testing::internal::CaptureStderr();
  // Exactly one second is not yet slow.
  EXPECT_FALSE(slow.Check(t0, t0 + milliseconds(500), t0 + milliseconds(1000), 0, 0));
  EXPECT_TRUE(slow.Check(t0, t0 + milliseconds(1000), t0 + milliseconds(1500), 120, 3));
  // Slow as well, but it ends at 6.5 s, only 5 s after the end of the logged pass.
  EXPECT_FALSE(slow.Check(t0 + milliseconds(5000), t0 + milliseconds(5100), t0 + milliseconds(6500), 0, 0));
  // Ends 11 s after the logged pass; the silent one between did not restart the ten seconds.
  EXPECT_TRUE(slow.Check(t0 + milliseconds(11000), t0 + milliseconds(11100), t0 + milliseconds(12500), 0, 0));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[frame] slow: 1.50 s (interface 1.00 s, drawing 0.50 s, 120 vertices, 3 lists)"));
  EXPECT_EQ(Count(log, "[frame] slow"), 2);
}

}  // namespace
