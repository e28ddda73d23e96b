#include "app/selftest/smoke_cad_eye_bench_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// Unsorted intervals: the median of an even count is the upper of the two
// middle entries, the 90th percentile the entry at n * 9 / 10.
TEST(CadEyeBenchStatistics, SortedPositions) {
  struct Case {
    std::vector<double> intervals;
    double mean, median, p90, max;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0},
      {{16}, 16, 16, 16, 16},
      {{40, 10, 20, 30}, 25, 30, 40, 40},
      {{9, 1, 8, 2, 7, 3, 6, 4, 5, 10}, 5.5, 6, 10, 10},
  };
  for (const Case& c : cases) {
    const FrameStatistics s = FrameIntervalStatistics(c.intervals);
    EXPECT_EQ(s.count, c.intervals.size());
    EXPECT_DOUBLE_EQ(s.mean, c.mean);
    EXPECT_EQ(s.median, c.median);
    EXPECT_EQ(s.p90, c.p90);
    EXPECT_EQ(s.max, c.max);
    EXPECT_EQ(LogWheelFrameStatistics(c.intervals, "case"), c.max);
  }
}

}  // namespace
}  // namespace lumetra::selftest
