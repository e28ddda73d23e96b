#include "tools/densor/ortho/colour_balance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra::dense {
namespace {

BalancePoint Point(std::initializer_list<std::pair<int, float>> seen) {
  BalancePoint point;
  for (const auto& [image, value] : seen) {
    BalanceObservation o;
    o.image = image;
    o.rgb[0] = o.rgb[1] = o.rgb[2] = value;
    point.push_back(o);
  }
  return point;
}

TEST(ColourBalance, GainsPullImagesTogetherWithinTheirLimits) {
  // Image 1 is 1.2 times brighter than image 0 everywhere; image 2 shares no point;
  // image 3 is 2x image 0 (beyond the 0.4 log difference: no pull).
  std::vector<BalancePoint> points;
  for (float v = 40; v < 160; v += 10) {
    points.push_back(Point({{0, v}, {1, 1.2f * v}}));
    points.push_back(Point({{0, v}, {3, 2.0f * v}}));
  }
  const std::vector<double> gains = SolveColourGains(points, 4);
  ASSERT_EQ(gains.size(), 12u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(gains[0 * 3 + c], 1.0);
    EXPECT_LT(gains[1 * 3 + c], 1.0);
    const double ratio = gains[0 * 3 + c] / gains[1 * 3 + c];
    EXPECT_GT(ratio, 1.1);
    EXPECT_LT(ratio, 1.2);
    EXPECT_EQ(gains[2 * 3 + c], 1.0);
    EXPECT_EQ(gains[3 * 3 + c], 1.0);
  }
  // A strong pull is clamped to e^0.5.
  std::vector<BalancePoint> strong;
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{0, 100}, {1, 139}}));
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{1, 100}, {2, 139}}));
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{2, 100}, {3, 139}}));
  for (double g : SolveColourGains(strong, 4)) {
    EXPECT_LE(g, std::exp(0.5) + 1e-12);
    EXPECT_GE(g, std::exp(-0.5) - 1e-12);
  }
}

}  // namespace
}  // namespace lumetra::dense
