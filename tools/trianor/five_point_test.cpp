// The five-point solutions of exact pairs, and the sampling against OpenCV's
// RANSAC essential matrix (the same samples and scoring): the same inliers on
// noise alone, on few and on many inliers.
#include "tools/trianor/five_point.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

namespace lumetra::at {
namespace {

struct PairSet {
  std::vector<cv::Point2d> a, b;
  cv::Matx33d truth;  // [t]x R, unit norm
};

// `n` pairs of which the first `share` are views of points 8-12 m in front of
// two cameras one unit apart (with `noise` in normalised units), the rest random.
PairSet MakePairs(unsigned seed, int n, double share, double noise) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
  cv::Matx33d r;
  cv::Rodrigues(cv::Vec3d(0.02 * u(g), 0.02 * u(g), 0.3 * u(g)), r);
  const cv::Vec3d t(1, 0.1 * u(g), 0.05 * u(g));
  PairSet s;
  const cv::Matx33d tx(0, -t[2], t[1], t[2], 0, -t[0], -t[1], t[0], 0);
  s.truth = tx * r;
  s.truth *= 1 / cv::norm(s.truth);
  const auto j = [&] { return noise > 0 ? jitter(g) : 0.0; };
  for (int i = 0; i < n; ++i) {
    if (i < share * n) {
      const cv::Vec3d x(3 * u(g), 3 * u(g), 10 + 2 * u(g));
      const cv::Vec3d y = r * x + t;
      s.a.emplace_back(x[0] / x[2] + j(), x[1] / x[2] + j());
      s.b.emplace_back(y[0] / y[2] + j(), y[1] / y[2] + j());
    } else {
      s.a.emplace_back(u(g), u(g));
      s.b.emplace_back(u(g), u(g));
    }
  }
  return s;
}

TEST(FivePointEssentials, ExactPairsGiveTheTruthAmongRealSolutions) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    const PairSet s = MakePairs(seed, 5, 1.0, 0);
    std::array<double, 10> x1{}, x2{};
    for (int k = 0; k < 5; ++k) {
      x1[2 * k] = s.a[k].x, x1[2 * k + 1] = s.a[k].y;
      x2[2 * k] = s.b[k].x, x2[2 * k + 1] = s.b[k].y;
    }
    const std::vector<Essential> all = FivePointEssentials(x1, x2);
    ASSERT_FALSE(all.empty()) << seed;
    EXPECT_LE(all.size(), 10u);
    double nearest = 1e9;
    for (const Essential& e : all) {
      const cv::Matx33d m(e.data());
      EXPECT_NEAR(cv::determinant(m), 0, 1e-9) << seed;
      for (int k = 0; k < 5; ++k)
        EXPECT_NEAR((cv::Vec3d(s.b[k].x, s.b[k].y, 1).t() * m * cv::Vec3d(s.a[k].x, s.a[k].y, 1))(0), 0, 1e-9);
      nearest = std::min({nearest, cv::norm(m - s.truth), cv::norm(m + s.truth)});
    }
    EXPECT_LT(nearest, 1e-8) << seed;
  }
  // Five times the same pair leave no unique null space.
  std::array<double, 10> same{}, other{};
  for (int k = 0; k < 5; ++k) same[2 * k] = 0.1, same[2 * k + 1] = 0.2, other[2 * k] = 0.3, other[2 * k + 1] = -0.1;
  EXPECT_TRUE(FivePointEssentials(same, other).empty());
}

TEST(FindEssentialRansac, SameInliersAsOpenCvRansac) {
  struct Case {
    unsigned seed;
    int n;
    double share;
  };
  // Noise alone (every sample runs to the iteration limit), few inliers, most.
  for (const Case c : {Case{11, 120, 0.0}, Case{12, 300, 0.0}, Case{13, 200, 0.2}, Case{14, 250, 0.5},
                       Case{15, 400, 0.9}}) {
    const PairSet s = MakePairs(c.seed, c.n, c.share, 0.5 / 750);
    cv::Mat theirs;
    const cv::Mat e = cv::findEssentialMat(s.a, s.b, cv::Mat::eye(3, 3, CV_64F), cv::RANSAC, 0.9999, 1.0 / 750, 5000,
                                           theirs);
    cv::Mat mine, ours;
    ASSERT_TRUE(FindEssentialMat(s.a, s.b, 1.0 / 750, 0.9999, 5000, mine, ours)) << c.seed;
    ASSERT_EQ(ours.rows, c.n);
    EXPECT_EQ(cv::countNonZero(ours != theirs), 0) << c.seed << ": " << cv::countNonZero(ours) << " inliers, OpenCV "
                                                   << cv::countNonZero(theirs);
    if (c.share >= 0.5) {
      EXPECT_GE(cv::countNonZero(ours), static_cast<int>(0.8 * c.share * c.n)) << c.seed;
      // The best minimal sample, not a refined fit: near the truth, not at it.
      const cv::Matx33d m(mine.ptr<double>());
      EXPECT_LT(std::min(cv::norm(m - s.truth), cv::norm(m + s.truth)), 0.15) << c.seed;
    }
  }
  cv::Mat e, mask;
  const std::vector<cv::Point2d> four(4, cv::Point2d(0.1, 0.1));
  EXPECT_FALSE(FindEssentialMat(four, four, 1e-3, 0.9999, 5000, e, mask));
}

TEST(FindEssentialRansac, NeededInliersLeaveEveryUsefulModelAsItWas) {
  struct Case {
    unsigned seed;
    int n;
    double share;
    int needed;
  };
  // A pair that has the inliers needed gives the model and mask of the
  // unbounded sampling, from 40 % inliers to most; one of chance matches
  // (or too few inliers) still gives no model with the inliers needed.
  for (const Case c : {Case{21, 80, 0.5, 30}, Case{22, 150, 0.4, 30}, Case{23, 400, 0.9, 30}, Case{24, 45, 0.0, 30},
                       Case{25, 57, 0.0, 30}, Case{26, 60, 0.3, 30}, Case{27, 300, 0.0, 30}}) {
    const PairSet s = MakePairs(c.seed, c.n, c.share, 0.5 / 750);
    std::vector<unsigned char> free, bounded;
    const std::optional<Essential> a = FindEssentialRansac(s.a, s.b, 1.0 / 750, 0.9999, 5000, free);
    const std::optional<Essential> b = FindEssentialRansac(s.a, s.b, 1.0 / 750, 0.9999, 5000, bounded, c.needed);
    const int freeCount = static_cast<int>(std::count(free.begin(), free.end(), 1));
    const int boundedCount = static_cast<int>(std::count(bounded.begin(), bounded.end(), 1));
    if (freeCount >= c.needed) {
      ASSERT_TRUE(a && b) << c.seed;
      EXPECT_EQ(*a, *b) << c.seed;
      EXPECT_EQ(free, bounded) << c.seed;
    } else {
      EXPECT_LT(boundedCount, c.needed) << c.seed << ": " << freeCount << " inliers unbounded";
    }
    if (c.share >= 0.4) {
      EXPECT_GE(freeCount, c.needed) << c.seed;
    }
  }
  // More inliers needed than pairs: no model at all.
  const PairSet s = MakePairs(28, 20, 1.0, 0);
  std::vector<unsigned char> mask;
  EXPECT_FALSE(FindEssentialRansac(s.a, s.b, 1.0 / 750, 0.9999, 5000, mask, 30));
}

}  // namespace
}  // namespace lumetra::at
