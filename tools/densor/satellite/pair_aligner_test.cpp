#include "tools/densor/satellite/pair_aligner.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

TEST(PairAligner, RobustSigmaAndPlaneFit) {
  EXPECT_EQ(RobustSigma({}), 0);
  // Median 3 (index 2 of 5), deviations {2, 1, 0, 1, 97}: median 1.
  EXPECT_DOUBLE_EQ(RobustSigma({1, 2, 3, 4, 100}), 1.4826);

  // Below 50 entries: only the shift, the element at index k / 2.
  const PairCorrection few = FitPairPlane({0, 1, 2, 3}, {0, 0, 1, 1}, {5, 1, 3, 2});
  EXPECT_EQ(few.shift, 3);
  EXPECT_EQ(few.tiltEastPerKm, 0);
  EXPECT_EQ(few.blocks, 4u);
  EXPECT_EQ(FitPairPlane({}, {}, {}).shift, 0);

  // A plane with one gross outlier: the outlier is rejected and the plane found.
  std::vector<double> e, n, r;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 8; ++j) {
      e.push_back(i * 0.1 - 0.45);
      n.push_back(j * 0.1 - 0.35);
      r.push_back(1.5 + 2.0 * e.back() - 0.5 * n.back() + ((i + j) % 2 ? 0.01 : -0.01));
    }
  }
  r[7] += 30;
  const PairCorrection plane = FitPairPlane(e, n, r);
  EXPECT_NEAR(plane.shift, 1.5, 0.01);
  EXPECT_NEAR(plane.tiltEastPerKm, 2.0, 0.02);
  EXPECT_NEAR(plane.tiltNorthPerKm, -0.5, 0.02);
  EXPECT_EQ(plane.blocks, 79u);
  EXPECT_DOUBLE_EQ(plane.residual, 0.05);  // the floor of sigma

  // 50 or more entries along one row of blocks: singular, the first round gives nothing.
  std::vector<double> row(60), zero(60, 0.0), diff(60, 2.0);
  for (int i = 0; i < 60; ++i) row[static_cast<size_t>(i)] = i * 0.01;
  const PairCorrection singular = FitPairPlane(row, zero, diff);
  EXPECT_EQ(singular.shift, 0);
  EXPECT_EQ(singular.tiltEastPerKm, 0);
  EXPECT_EQ(singular.tiltNorthPerKm, 0);
  EXPECT_EQ(singular.blocks, 0u);
  EXPECT_EQ(singular.residual, 0);
}

// Points every metre over a 200 m square at height z(x, y), one pair.
std::vector<DensePoint> Surface(int pairSource, const std::function<double(double, double)>& z) {
  std::vector<DensePoint> points;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      DensePoint p;
      p.x = 1000 + x + 0.5;
      p.y = 5000 - y - 0.5;
      p.z = z(p.x, p.y);
      p.red = p.green = p.blue = 77;
      p.image = static_cast<uint16_t>(pairSource);
      points.push_back(p);
    }
  }
  return points;
}

class PairAlignerFile : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("pair_aligner");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }
};

TEST_F(PairAlignerFile, TwoPairsMeetHalfway) {
  const fs::path path = folder_ / "pairs.tmp";
  auto terrain = [](double x, double y) { return 100 + 0.02 * (x - 1000) + 3 * std::sin(y / 30); };
  {
    PairAligner aligner;
    // A grid of 1 m cells, 200 x 200: 25 x 25 blocks of 8 m.
    ASSERT_TRUE(aligner.Open(path, 1000, 5000, 1.0, 200, 200, 2));
    EXPECT_TRUE(fs::exists(path));
    ASSERT_TRUE(aligner.AddPair(0, Surface(3, terrain)));
    // Pair 1 is 2 m higher and tilts 5 m/km towards the east, about one point
    // in a hundred far off (it does not enter the second estimate, but is replayed).
    std::vector<DensePoint> biased = Surface(4, [&](double x, double y) {
      return terrain(x, y) + 2.0 + 5.0 * ((x - 1000) - 100) / 1000;
    });
    int64_t outliers = 0;
    for (size_t i = 0; i < biased.size(); i += 97, ++outliers) biased[i].z += 40;
    ASSERT_TRUE(aligner.AddPair(1, biased));
    ASSERT_TRUE(aligner.Solve(nullptr));
    const PairCorrection& a = aligner.Corrections()[0];
    const PairCorrection& b = aligner.Corrections()[1];
    EXPECT_NEAR(a.shift, -1.0, 0.02);
    EXPECT_NEAR(b.shift, 1.0, 0.02);
    EXPECT_NEAR(a.shift + b.shift, 0, 1e-9);
    EXPECT_NEAR(b.tiltEastPerKm, 2.5, 0.05);
    EXPECT_NEAR(a.tiltEastPerKm, -2.5, 0.05);
    EXPECT_NEAR(b.tiltNorthPerKm, 0, 0.05);
    EXPECT_EQ(b.blocks, 625u);
    EXPECT_LT(b.residual, 0.1);

    // Replayed: both pairs at the mean surface; the far points still come back.
    int64_t replayed = 0, off = 0;
    double worst = 0;
    ASSERT_TRUE(aligner.Replay(nullptr, [&](std::vector<DensePoint>& points) {
      for (const DensePoint& p : points) {
        ++replayed;
        const double mid = terrain(p.x, p.y) + 1.0 + 2.5 * ((p.x - 1000) - 100) / 1000;
        const double d = std::fabs(p.z - mid);
        if (d > 10) {
          ++off;
        } else {
          worst = std::max(worst, d);
        }
        EXPECT_EQ(p.red, 77);
        EXPECT_EQ(p.rays, 2);
      }
    }));
    EXPECT_EQ(replayed, 80000);
    EXPECT_EQ(off, outliers);
    EXPECT_LT(worst, 0.05);
  }
  EXPECT_FALSE(fs::exists(path));  // the destructor removes the file
}

TEST_F(PairAlignerFile, SparsePairsAndCancel) {
  const fs::path path = folder_ / "pairs.tmp";
  PairAligner aligner;
  ASSERT_TRUE(aligner.Open(path, 1000, 5000, 1.0, 200, 200, 2));
  ASSERT_TRUE(aligner.AddPair(0, Surface(0, [](double, double) { return 50.0; })));
  // Fewer than 8 points in every block: no estimate for this pair before the centring.
  std::vector<DensePoint> sparse;
  for (int i = 0; i < 7; ++i) sparse.push_back(DensePoint{1004.0 + i * 0.1, 4996.0, 60.0});
  ASSERT_TRUE(aligner.AddPair(1, sparse));
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(aligner.Solve(&cancel));
  ASSERT_TRUE(aligner.Solve(nullptr));
  for (const PairCorrection& c : aligner.Corrections()) {
    EXPECT_EQ(c.shift, 0);
    EXPECT_EQ(c.blocks, 0u);
    EXPECT_EQ(c.residual, 0);
  }
  EXPECT_FALSE(aligner.Replay(&cancel, [](std::vector<DensePoint>&) {}));
  // Opening a path in a missing folder fails.
  PairAligner other;
  EXPECT_FALSE(other.Open(folder_ / "missing" / "pairs.tmp", 0, 0, 1, 8, 8, 2));
}

}  // namespace
}  // namespace lumetra::dense
