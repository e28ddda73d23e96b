#include "app/platform/swap_pace.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra::platform {
namespace {

constexpr double kRefresh = 1.0 / 60.0;

// A frame loop on a fake clock: each frame draws for `drawSeconds`, the swap
// itself takes `swapSeconds`, then the loop sleeps as the pace says.
struct FakeLoop {
  SwapPace pace{kRefresh};
  double now = 100.0;
  int sleeps = 0;
  double Frame(double drawSeconds, double swapSeconds, bool meantToWait = true) {
    now += drawSeconds + swapSeconds;
    const double until = pace.AfterSwap(now, meantToWait);
    if (until > now) {
      ++sleeps;
      now = until;
    }
    return until;
  }
};

TEST(SwapPace, ASwapThatReturnsAtOnceIsPacedToTheRefreshFromTheTenthFastSwap) {
  FakeLoop loop;
  // The first swap has nothing to compare with; the next nine fast ones do not pace yet.
  for (int i = 0; i < 10; ++i) loop.Frame(0.002, 0.0001);
  EXPECT_FALSE(loop.pace.Pacing());
  EXPECT_EQ(loop.sleeps, 0);
  loop.Frame(0.002, 0.0001);
  EXPECT_TRUE(loop.pace.Pacing());
  EXPECT_TRUE(loop.pace.JustStarted());
  EXPECT_EQ(loop.sleeps, 1);
  loop.Frame(0.002, 0.0001);
  EXPECT_FALSE(loop.pace.JustStarted());

  // From then on the frames come at the refresh rate, without drift.
  const double start = loop.now;
  for (int i = 0; i < 600; ++i) loop.Frame(0.002, 0.0001);
  EXPECT_NEAR(loop.now - start, 600 * kRefresh, 1e-6);

  // A frame that overruns is not followed by a sleep, and the schedule starts
  // again from its end rather than catching up with short frames.
  const double until = loop.Frame(0.05, 0.0001);
  EXPECT_DOUBLE_EQ(until, loop.now);
  const double afterOverrun = loop.now;
  loop.Frame(0.002, 0.0001);
  EXPECT_NEAR(loop.now - afterOverrun, kRefresh, 1e-9);
}

TEST(SwapPace, ASwapThatWaitsForTheMonitorIsLeftAlone) {
  FakeLoop loop;
  // A waiting swap returns one refresh after the previous one, whatever the drawing took.
  for (int i = 0; i < 1000; ++i) loop.Frame(0.003, kRefresh - 0.003);
  // A short burst of quick returns (buffers queued at start, a monitor change) is not enough.
  for (int i = 0; i < 9; ++i) loop.Frame(0.001, 0.0);
  for (int i = 0; i < 100; ++i) loop.Frame(0.003, kRefresh - 0.003);
  // Slow frames never pace either.
  for (int i = 0; i < 100; ++i) loop.Frame(0.04, 0.0);
  EXPECT_FALSE(loop.pace.Pacing());
  EXPECT_EQ(loop.sleeps, 0);
}

TEST(SwapPace, TheStereoPacersNoWaitSwapsAreNeitherCountedNorPaced) {
  FakeLoop loop;
  // A stereo window that waited presents every frame: the main swaps do not wait.
  for (int i = 0; i < 100; ++i) loop.Frame(0.001, 0.0, false);
  EXPECT_EQ(loop.sleeps, 0);
  EXPECT_FALSE(loop.pace.Pacing());
  // Alternating no-wait and fast waiting swaps never make a run of ten.
  for (int i = 0; i < 100; ++i) loop.Frame(0.001, 0.0, i % 5 == 0);
  EXPECT_FALSE(loop.pace.Pacing());
  for (int i = 0; i < 11; ++i) loop.Frame(0.001, 0.0);
  ASSERT_TRUE(loop.pace.Pacing());
  // Once pacing, a no-wait swap is still not slept after.
  loop.Frame(0.001, 0.0, false);
  EXPECT_EQ(loop.sleeps, 1);
  // The next waiting swap is paced one refresh after its own end.
  const double before = loop.now;
  loop.Frame(0.001, 0.0);
  EXPECT_NEAR(loop.now - before, 0.001 + kRefresh, 1e-9);
  EXPECT_EQ(loop.sleeps, 2);
}

TEST(SwapPace, ARefreshIntervalThatIsNoneCountsAsSixtyHertz) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double given : {0.0, -1.0, inf, std::numeric_limits<double>::quiet_NaN(), 0.5}) {
    EXPECT_DOUBLE_EQ(SwapPace(given).RefreshSeconds(), 1.0 / 60.0) << given;
  }
  EXPECT_DOUBLE_EQ(SwapPace(1.0 / 144.0).RefreshSeconds(), 1.0 / 144.0);
}

}  // namespace
}  // namespace lumetra::platform
