#include "pg/ground/surface_cleaning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra::surface {
namespace {

const float kMissing = std::nanf("");

CoarseSurface Flat(int cols, int rows, double step, float z = 10) {
  CoarseSurface s;
  s.step = step;
  s.cols = cols;
  s.rows = rows;
  s.z.assign(static_cast<size_t>(cols) * rows, z);
  s.flags.assign(s.z.size(), 1);
  return s;
}

void Empty(CoarseSurface& s, size_t i) {
  s.z[i] = kMissing;
  s.flags[i] = 0;
}

TEST(SurfaceCleaning, Median) {
  EXPECT_EQ(Median({3, 1, 2}), 2);
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(Median({}), 0);
}

TEST(SurfaceCleaning, OutliersAgainstTheirNeighbours) {
  // Flat at 10 m spacing: least scale 2.5 m, threshold 7.5 m.
  struct Case {
    float offset;
    bool removed;
  } cases[] = {{2, false}, {-7, false}, {8, true}, {-8, true}};
  for (const Case& c : cases) {
    CoarseSurface s = Flat(7, 7, 10);
    s.z[24] += c.offset;
    std::vector<uint8_t> rejected(s.z.size(), 0);
    EXPECT_EQ(RejectOutliers(s, rejected, 3.0, 2.5, 2), c.removed ? 1 : 0) << c.offset;
    EXPECT_EQ(std::isnan(s.z[24]), c.removed);
    EXPECT_EQ(rejected[24], c.removed ? 1 : 0);
    EXPECT_EQ(s.rejected, c.removed ? 1 : 0);
  }

  // Isolated nodes: one measured neighbour in the 5 x 5 window removes both;
  // two neighbours leave no test (fewer than 3) and keep all three.
  CoarseSurface pair = Flat(9, 9, 10);
  for (size_t i = 0; i < pair.z.size(); ++i) Empty(pair, i);
  pair.z[40] = 10, pair.flags[40] = 1;
  pair.z[42] = 50, pair.flags[42] = 1;
  std::vector<uint8_t> rejected(pair.z.size(), 0);
  EXPECT_EQ(RejectOutliers(pair, rejected, 3.0, 2.5, 2), 2);
  CoarseSurface three = pair;
  for (size_t i : {40, 42, 58}) three.z[i] = 10, three.flags[i] = 1;
  EXPECT_EQ(RejectOutliers(three, rejected, 3.0, 2.5, 2), 0);

  // Two neighbouring spikes are judged on the same snapshot: both go.
  CoarseSurface twin = Flat(9, 9, 10);
  twin.z[40] += 20;
  twin.z[41] += 20;
  EXPECT_EQ(RejectOutliers(twin, rejected, 3.0, 2.5, 2), 2);
}

// A 30 x 30 grid at 5 m: a 20 x 20 lake of covered, rejected, unmeasured
// nodes, its rim measured between 100 and 101.5 m.
struct Lake {
  CoarseSurface s = Flat(30, 30, 5, 100);
  std::vector<uint8_t> covered = std::vector<uint8_t>(900, 1), rejected = std::vector<uint8_t>(900, 0);
  Lake(int side = 20) {
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 30; ++c) s.z[r * 30 + c] = static_cast<float>(100 + 0.1 * ((r + c) % 16));
    for (int r = 5; r < 5 + side / 2 * 2 && r < 30; ++r)
      for (int c = 5; c < 5 + side; ++c)
        if ((r - 5) * side + (c - 5) < side * side) {
          Empty(s, r * 30 + c);
          rejected[r * 30 + c] = 1;
        }
  }
};

TEST(SurfaceCleaning, WaterAreasAndReflections) {
  Lake lake;
  // Two measured nodes on the water: one 3 m below the rim level, one 0.5 m.
  lake.s.z[15 * 30 + 15] = 97, lake.s.flags[15 * 30 + 15] = 1;
  lake.s.z[12 * 30 + 12] = 99.9f, lake.s.flags[12 * 30 + 12] = 1;
  EXPECT_EQ(DetectWater(lake.s, lake.covered, lake.rejected, nullptr, 1500, 1.0), 1);
  EXPECT_EQ(lake.s.waterAreas, 1);
  EXPECT_EQ(lake.s.flags[6 * 30 + 6], 3);
  // The level is the rim's lower quartile (the rim lies between 100 and 101.5 m).
  EXPECT_GT(lake.s.z[6 * 30 + 6], 100.05);
  EXPECT_LT(lake.s.z[6 * 30 + 6], 100.75);
  EXPECT_FLOAT_EQ(lake.s.z[20 * 30 + 20], lake.s.z[6 * 30 + 6]);
  EXPECT_EQ(lake.s.flags[15 * 30 + 15], 3);  // a reflection, pulled up
  EXPECT_FLOAT_EQ(lake.s.z[15 * 30 + 15], lake.s.z[6 * 30 + 6]);
  EXPECT_EQ(lake.s.flags[12 * 30 + 12], 1);  // within tolerance: kept
  EXPECT_EQ(lake.s.reflections, 1);
  EXPECT_EQ(lake.s.water, 398 + 1);

  // With a colour mask only large enough water-coloured groups become water:
  // the lake's west half is water-coloured, a 2 x 2 patch in the east too.
  Lake coloured;
  std::vector<uint8_t> mask(900, 0);
  for (int r = 5; r < 25; ++r)
    for (int c = 5; c < 25; ++c) mask[r * 30 + c] = c < 17 || (r < 7 && c > 21);
  EXPECT_EQ(DetectWater(coloured.s, coloured.covered, coloured.rejected, &mask, 1500, 1.0), 1);
  EXPECT_EQ(coloured.s.flags[10 * 30 + 8], 3);
  EXPECT_TRUE(std::isnan(coloured.s.z[5 * 30 + 23]));  // the small patch stays empty
  EXPECT_TRUE(std::isnan(coloured.s.z[15 * 30 + 20]));
  EXPECT_EQ(coloured.s.water, 20 * 12);
}

TEST(SurfaceCleaning, WhatIsNotWater) {
  // Too small: 59 nodes at 5 m (60 wanted).
  {
    CoarseSurface s = Flat(20, 20, 5, 100);
    std::vector<uint8_t> covered(400, 1), rejected(400, 0);
    for (int i = 0; i < 59; ++i) {
      const int at = (5 + i / 10) * 20 + 5 + i % 10;
      Empty(s, at);
      rejected[at] = 1;
    }
    EXPECT_EQ(DetectWater(s, covered, rejected, nullptr, 1500, 1.0), 0);
    // At 16 m spacing 6 nodes are enough.
    s.step = 16;
    EXPECT_EQ(DetectWater(s, covered, rejected, nullptr, 1500, 1.0), 1);
  }
  // A rim that is not flat.
  {
    Lake lake;
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 30; ++c)
        if (!std::isnan(lake.s.z[r * 30 + c])) lake.s.z[r * 30 + c] = static_cast<float>(100 + 0.5 * (r + c));
    EXPECT_EQ(DetectWater(lake.s, lake.covered, lake.rejected, nullptr, 1500, 1.0), 0);
    EXPECT_TRUE(std::isnan(lake.s.z[10 * 30 + 10]));
  }
  // A colour mask with too little water colour.
  {
    Lake lake;
    std::vector<uint8_t> mask(900, 0);
    for (int i = 0; i < 900; i += 2) mask[i] = 1;
    EXPECT_EQ(DetectWater(lake.s, lake.covered, lake.rejected, &mask, 1500, 1.0), 0);
  }
  // Vectors of the wrong size: nothing happens.
  {
    Lake lake;
    std::vector<uint8_t> shortCovered(10, 1);
    EXPECT_EQ(DetectWater(lake.s, shortCovered, lake.rejected, nullptr, 1500, 1.0), 0);
  }
}

TEST(SurfaceCleaning, HoleFill) {
  // One empty covered node among eight at 10 m.
  {
    CoarseSurface s = Flat(3, 3, 10);
    Empty(s, 4);
    std::vector<uint8_t> covered(9, 1);
    EXPECT_EQ(FillHoles(s, covered, 50), 1);
    EXPECT_FLOAT_EQ(s.z[4], 10.0f);
    EXPECT_EQ(s.flags[4], 2);
  }
  // A wide hole: reach 10 m at 5 m spacing fills two rings, the middle stays
  // empty; uncovered nodes are never filled.
  {
    CoarseSurface s = Flat(15, 15, 5);
    std::vector<uint8_t> covered(225, 1);
    for (int r = 2; r < 13; ++r)
      for (int c = 2; c < 13; ++c) Empty(s, r * 15 + c);
    covered[0] = 0;
    Empty(s, 0);
    const int32_t filled = FillHoles(s, covered, 10);
    EXPECT_GT(filled, 0);
    EXPECT_TRUE(std::isnan(s.z[7 * 15 + 7]));
    EXPECT_FALSE(std::isnan(s.z[2 * 15 + 7]));
    EXPECT_NEAR(s.z[2 * 15 + 7], 10.0, 1e-4);
    EXPECT_TRUE(std::isnan(s.z[0]));
  }
}

}  // namespace
}  // namespace lumetra::surface
