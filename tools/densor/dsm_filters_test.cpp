#include "tools/densor/dsm_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace lumetra::dense {
namespace {

constexpr float kEmpty = -9999.0f;

std::vector<float> Plane(int w, int h, double a, double b, double c, double noise = 0) {
  std::mt19937 rng(3);
  std::normal_distribution<double> n(0, noise > 0 ? noise : 1);
  std::vector<float> s(static_cast<size_t>(w) * h);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) s[i * w + j] = static_cast<float>(a * j + b * i + c + (noise > 0 ? n(rng) : 0));
  return s;
}

TEST(DsmFilters, DenoiseSpikeAndNoisyPlane) {
  std::vector<float> s(20 * 20, 10.0f);
  s[10 * 20 + 10] = 30.0f;
  const std::vector<float> out = DenoiseDsm(s, 20, 20, kEmpty, 2, 0.35, 2);
  for (float v : out) EXPECT_FLOAT_EQ(v, 10.0f);

  const std::vector<float> noisy = Plane(30, 30, 0.1, -0.05, 50, 0.05);
  const std::vector<float> smooth = DenoiseDsm(noisy, 30, 30, kEmpty, 3, 0.35, 0);
  for (int i = 3; i < 27; ++i)
    for (int j = 3; j < 27; ++j) EXPECT_NEAR(smooth[i * 30 + j], 0.1 * j - 0.05 * i + 50, 0.05);

  std::vector<float> tiny = {1, 2, 3, 4};
  EXPECT_EQ(DenoiseDsm(tiny, 2, 2, kEmpty, 1, 0.35, 1), tiny);
  std::vector<float> holed = s;
  holed[5 * 20 + 5] = kEmpty;
  const std::vector<float> kept = DenoiseDsm(holed, 20, 20, kEmpty, 2, 0.35, 1);
  EXPECT_EQ(kept[5 * 20 + 5], kEmpty);
}

// The 3 x 3 median of the valid cells, worked out cell by cell with a full sort.
std::vector<float> Median3(const std::vector<float>& s, int w, int h) {
  std::vector<float> out(s);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      if (s[i * w + j] == kEmpty) continue;
      std::vector<float> v;
      for (int y = std::max(0, i - 1); y <= std::min(h - 1, i + 1); ++y)
        for (int x = std::max(0, j - 1); x <= std::min(w - 1, j + 1); ++x)
          if (s[y * w + x] != kEmpty) v.push_back(s[y * w + x]);
      std::sort(v.begin(), v.end());
      out[i * w + j] = v[v.size() / 2];
    }
  return out;
}

// On a noisy tilted plane (grain well inside the tolerance) a cell takes the
// plane of its window only when the whole window lies inside the grid and
// holds no empty cell; the plane of a symmetric window at its centre is the
// window's mean. Every other cell keeps its median, the empty cell stays empty.
TEST(DsmFilters, DenoisePlaneOnlyOnFullWindows) {
  const int w = 24, h = 20, d = 3, hole = 10 * w + 12;
  std::vector<float> s = Plane(w, h, 0.2, -0.1, 40, 0.05);
  s[hole] = kEmpty;
  const std::vector<float> median = Median3(s, w, h);
  const std::vector<float> out = DenoiseDsm(s, w, h, kEmpty, d, 0.35, 3);
  int planes = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const bool inside = i >= d && i < h - d && j >= d && j < w - d;
      const bool holed = std::abs(i - 10) <= d && std::abs(j - 12) <= d;
      if (!inside || holed) {
        EXPECT_EQ(out[i * w + j], median[i * w + j]) << i << "," << j;
        continue;
      }
      double mean = 0;
      for (int y = i - d; y <= i + d; ++y)
        for (int x = j - d; x <= j + d; ++x) mean += median[y * w + x];
      mean /= (2 * d + 1) * (2 * d + 1);
      EXPECT_NEAR(out[i * w + j], mean, 1e-4) << i << "," << j;
      ++planes;
    }
  EXPECT_EQ(out[hole], kEmpty);
  EXPECT_GT(planes, 0);
  // A window wider than the surface: the median pass alone.
  const std::vector<float> small = Plane(15, 15, 0.2, -0.1, 40, 0.05);
  EXPECT_EQ(DenoiseDsm(small, 15, 15, kEmpty, 10, 0.35, 2), Median3(small, 15, 15));
}

// A NaN cell counts as valid: the windows that hold it (and the medians beside
// it) are no planes, every other window still takes its plane, whatever cell
// of the surface comes first.
TEST(DsmFilters, ANaNCellSpoilsOnlyItsOwnWindows) {
  const int w = 30, h = 30, d = 3;
  const std::vector<float> clean = Plane(w, h, 0.1, -0.05, 50, 0.05);
  std::vector<float> spoilt = clean;
  spoilt[0] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> expected = DenoiseDsm(clean, w, h, kEmpty, d, 0.35, 2);
  const std::vector<float> out = DenoiseDsm(spoilt, w, h, kEmpty, d, 0.35, 2);
  const std::vector<uint8_t> flatExpected = FlatCellMask(clean, w, h, kEmpty, d, 0.35, 2);
  const std::vector<uint8_t> flat = FlatCellMask(spoilt, w, h, kEmpty, d, 0.35, 2);
  for (int i = d; i < h - d; ++i)
    for (int j = d; j < w - d; ++j) {
      const size_t at = static_cast<size_t>(i) * w + j;
      if (i <= d + 1 && j <= d + 1) continue;  // windows that reach the NaN or a median beside it
      EXPECT_NEAR(out[at], expected[at], 1e-4) << i << "," << j;
      EXPECT_EQ(flat[at], flatExpected[at]) << i << "," << j;
    }
  EXPECT_EQ(flat[static_cast<size_t>(d) * w + d], 0);
}

TEST(DsmFilters, ExtremumFillsAroundASingleCell) {
  std::vector<float> s(5 * 5, kEmpty);
  s[2 * 5 + 2] = 5.0f;
  const std::vector<float> out = WindowExtremum(s, 5, 5, kEmpty, 1, Extremum::Maximum, 2);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const bool near = std::abs(i - 2) <= 1 && std::abs(j - 2) <= 1;
      EXPECT_EQ(out[i * 5 + j], near ? 5.0f : kEmpty) << i << "," << j;
    }
}

TEST(DsmFilters, FlatMaskAndPits) {
  std::vector<float> tilted = Plane(12, 10, 0.3, 0.2, 5);
  std::vector<uint8_t> flat = FlatCellMask(tilted, 12, 10, kEmpty, 2, 0.01, 3);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 12; ++j) EXPECT_EQ(flat[i * 12 + j], i >= 2 && i < 8 && j >= 2 && j < 10) << i << "," << j;
  tilted[5 * 12 + 5] = kEmpty;
  flat = FlatCellMask(tilted, 12, 10, kEmpty, 2, 0.01, 1);
  EXPECT_EQ(flat[5 * 12 + 5], 0);
  EXPECT_EQ(flat[3 * 12 + 3], 0);  // a window that holds the empty cell
  EXPECT_EQ(flat[2 * 12 + 8], 1);
  EXPECT_EQ(FlatCellMask(tilted, 12, 4, kEmpty, 2, 0.01, 1), std::vector<uint8_t>(48, 0));

  std::vector<float> ground(15 * 15, 100.0f);
  ground[7 * 15 + 7] = 98.0f;  // 2 m deep: emptied
  ground[3 * 15 + 4] = 99.5f;  // 0.5 m: kept
  EXPECT_EQ(EmptyPits(ground, 15, 15, kEmpty, 1, 1.0, 0.1, 2), 1);
  EXPECT_EQ(ground[7 * 15 + 7], kEmpty);
  EXPECT_EQ(ground[3 * 15 + 4], 99.5f);
  std::vector<float> wrong(10, 1.0f);
  EXPECT_EQ(EmptyPits(wrong, 15, 15, kEmpty, 1, 1.0, 0.1, 1), 0);
  EXPECT_EQ(EmptyPits(ground, 15, 15, kEmpty, 0, 1.0, 0.1, 1), 0);
}

TEST(DsmFilters, UrbanZonesByBlocks) {
  // 0.25 m cells: blocks of 8 x 8 cells; one roof cell makes its neighbourhood urban.
  const int w = 64, h = 64;
  std::vector<float> heights(w * h, 10.0f);
  std::vector<uint8_t> classes(w * h, 0);
  EXPECT_EQ(UrbanZones(classes, heights, w, h, kEmpty, 0.25, 50, 0.1, 2), std::vector<uint8_t>(w * h, 0));
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) classes[i * w + j] = 1;
  const std::vector<uint8_t> urban = UrbanZones(classes, heights, w, h, kEmpty, 0.25, 50, 0.1, 2);
  EXPECT_EQ(urban[63 * w + 63], 1);  // 1600 of 4096 built: above the share everywhere
  classes.assign(w * h, 2);  // class 2 counts only where flat: a flat plane is flat
  EXPECT_EQ(UrbanZones(classes, heights, w, h, kEmpty, 0.25, 50, 0.1, 2)[30 * w + 30], 1);
  EXPECT_EQ(UrbanZones(classes, heights, w, h, kEmpty, 0, 50, 0.1, 2), std::vector<uint8_t>(w * h, 0));
}

// 0.25 m cells: blocks of 2 m; a radius of 50 m reaches lround(50 / 2) = 25
// blocks, 49 m as well, 48 m 24 blocks. One built block at the west end of a
// strip of 60 blocks makes the blocks within reach urban and no other.
TEST(DsmFilters, UrbanZonesReachAndTooNarrowFlatness) {
  const int w = 60 * 8, h = 8;
  const std::vector<float> heights(w * h, 10.0f);
  std::vector<uint8_t> classes(w * h, 0);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < 8; ++j) classes[i * w + j] = 1;
  const struct {
    double radius;
    int lastUrbanBlock;
  } cases[] = {{50, 25}, {49, 25}, {48, 24}, {0.1, 1}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> urban = UrbanZones(classes, heights, w, h, kEmpty, 0.25, c.radius, 0.01, 2);
    for (int block = 0; block < 60; ++block)
      EXPECT_EQ(urban[3 * w + block * 8 + 4], block <= c.lastUrbanBlock) << c.radius << " m, block " << block;
  }
  // 8 rows hold a flatness window of 5 x 5 cells; 4 rows do not, so class 2
  // counts as built on the first strip and not on the second.
  EXPECT_EQ(UrbanZones(std::vector<uint8_t>(w * h, 2), heights, w, h, kEmpty, 0.25, 50, 0.1, 2)[3 * w + 100], 1);
  const std::vector<float> low(w * 4, 10.0f);
  EXPECT_EQ(UrbanZones(std::vector<uint8_t>(w * 4, 2), low, w, 4, kEmpty, 0.25, 50, 0.1, 2),
            std::vector<uint8_t>(w * 4, 0));
}

TEST(DsmFilters, DenoisingOnlyWhereBuiltUp) {
  // 1 m cells over 200 m with 5 cm of grain; roofs in one corner.
  const int w = 200, h = 200;
  std::vector<float> heights = Plane(w, h, 0.01, 0.02, 100, 0.05);
  heights[5 * w + 150] = kEmpty;
  std::vector<uint8_t> classes(heights.size(), 0);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) classes[i * w + j] = 1;
  double share = -1;
  const std::vector<float> out = DenoiseBuiltUpZones(heights, classes, w, h, kEmpty, 1.0, 50, 0.1, 2, &share);
  ASSERT_EQ(out.size(), heights.size());
  EXPECT_NE(out[20 * w + 20], heights[20 * w + 20]);         // on the roofs: smoothed
  EXPECT_LT(std::fabs(out[20 * w + 20] - (100 + 0.2 + 0.4)), 0.03);
  EXPECT_EQ(out[190 * w + 190], heights[190 * w + 190]);     // far from any roof: as measured
  EXPECT_GT(share, 0.04);  // at least the roofs themselves, of the valid cells
  EXPECT_LT(share, 0.5);
  // Without roof classes nothing is denoised.
  EXPECT_EQ(DenoiseBuiltUpZones(heights, {}, w, h, kEmpty, 1.0, 50, 0.1, 2, &share), heights);
  EXPECT_EQ(share, 0);
}

}  // namespace
}  // namespace lumetra::dense
