#include "app/selftest/smoke_nav_align_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// Pair changes count from a valid pair only; a back and forth is a return to
// the very pair left before the current one, less than 2 s after leaving it.
TEST(NavAlignScenario, PairChangesAndBackAndForth) {
  PairWatch watch;
  watch.See({-1, -1}, 0);
  EXPECT_FALSE(watch.See({0, 1}, 0.1));  // the first pair: no change counted
  EXPECT_EQ(watch.changes, 0);
  EXPECT_FALSE(watch.See({0, 1}, 0.2));  // the same pair again: nothing
  EXPECT_FALSE(watch.See({1, 2}, 1.0));
  double since = 0;
  EXPECT_TRUE(watch.See({0, 1}, 2.5, &since));  // back 1.5 s after leaving it
  EXPECT_DOUBLE_EQ(since, 1.5);
  EXPECT_EQ(watch.changes, 2);
  EXPECT_EQ(watch.backAndForth, 1);
  EXPECT_FALSE(watch.See({2, 3}, 2.6));
  EXPECT_FALSE(watch.See({1, 2}, 2.7));  // not the pair left just before
  EXPECT_FALSE(watch.See({2, 3}, 4.8));  // the pair left just before, 2.1 s later
  EXPECT_EQ(watch.changes, 5);
  EXPECT_EQ(watch.backAndForth, 1);
  watch.Reset();
  EXPECT_EQ(watch.changes, 0);
  EXPECT_EQ(watch.backAndForth, 0);
  EXPECT_EQ(watch.current, (PairWatch::Pair{2, 3}));  // the pair itself is kept
}

TEST(NavAlignScenario, Verdicts) {
  // A sweep that never changes pair fails even with the mark on the mouse.
  EXPECT_FALSE(PlanSweepPasses(100, 0.0, 0, 0));
  EXPECT_TRUE(PlanSweepPasses(31, 1.0, 1, 0));
  EXPECT_FALSE(PlanSweepPasses(30, 0.0, 2, 0));
  EXPECT_FALSE(PlanSweepPasses(100, 1.01, 2, 0));
  EXPECT_FALSE(PlanSweepPasses(100, 0.0, 2, 1));
  // A quick pass over the Overview that engaged the drive on any frame fails.
  EXPECT_TRUE(QuickPassPasses(true, 0.0, false));
  EXPECT_FALSE(QuickPassPasses(true, 0.0, true));
  EXPECT_FALSE(QuickPassPasses(true, 1e-6, false));
  EXPECT_FALSE(QuickPassPasses(false, 0.0, false));
  // Within 0.5 % of 1:1.
  EXPECT_TRUE(AtOneToOne(1.0049));
  EXPECT_TRUE(AtOneToOne(0.9951));
  EXPECT_FALSE(AtOneToOne(1.0051));
  EXPECT_FALSE(AtOneToOne(std::pow(2.0, 0.25)));
}

}  // namespace
}  // namespace lumetra::selftest
