/*
 * Pins the medians for even, odd, single and empty lists.
 */
#include "base/median.h"

#include <gtest/gtest.h>

namespace lumetra::base {
namespace {

TEST(UpperMedian, TheUpperOfTheMiddleValues) {
  EXPECT_EQ(UpperMedian({4, 1, 3, 2}), 3);
  EXPECT_EQ(UpperMedian({3, 1, 2}), 2);
  EXPECT_EQ(UpperMedian({5}), 5);
  EXPECT_EQ(UpperMedian({}), 0);
}

TEST(RobustSigma, MedianAbsoluteDeviationScaled) {
  // The median is 3 and the deviations are 2, 1, 0, 1, 97, whose median is 1: the outlier does not
  // count.
  EXPECT_NEAR(RobustSigma({1, 2, 3, 4, 100}), 1.4826, 1e-12);
  // The upper median 3 gives deviations 2, 1, 0, 1; sorted, index 2 holds 1.
  EXPECT_DOUBLE_EQ(RobustSigma({1, 2, 3, 4}), 1.4826);
  EXPECT_EQ(RobustSigma({}), 0);
}

}  // namespace
}  // namespace lumetra::base
