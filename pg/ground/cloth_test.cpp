/*
 * Runs the cloth filter on a made-up field with a raised block, flat and sloping, and expects the
 * block off the ground and nearly all of the field on it. A second test covers an empty cloud, a
 * zero resolution and a cancel flag that is already set.
 */
#include "pg/ground/cloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace lumetra::pg {
namespace {

// A gently sloping field of 60 x 60 m with points every metre and a block of
// 16 x 16 m standing 8 m on it.
std::vector<base::Vec3> FieldWithABlock(double slope) {
  std::vector<base::Vec3> points;
  for (int j = 0; j < 60; ++j)
    for (int i = 0; i < 60; ++i) {
      const bool block = i >= 22 && i < 38 && j >= 22 && j < 38;
      // At slope 0.1 the field climbs from 120 to 125.9, less than the block's 8 m step. The plan
      // coordinates end in .5, which a double holds exactly, so InBlock recovers i and j without
      // rounding.
      points.push_back({500000.5 + i, 4000000.5 + j, 120 + slope * i + (block ? 8 : 0)});
    }
  return points;
}

bool InBlock(const base::Vec3& p) {
  const double i = p.x - 500000.5, j = p.y - 4000000.5;
  return i >= 22 && i < 38 && j >= 22 && j < 38;
}

TEST(ClothSimulationFilterTest, TheClothRestsOnTheFieldAndBridgesTheBlock) {
  for (double slope : {0.0, 0.1}) {
    const std::vector<base::Vec3> points = FieldWithABlock(slope);
    ClothParams params;
    int32_t steps = 0;
    params.progress = [&](int32_t done, int32_t planned) {
      steps = done;
      EXPECT_EQ(planned, 500);
    };
    std::vector<uint32_t> ground, off;
    std::string error;
    ASSERT_TRUE(ClothSimulationFilter(points, params, ground, off, error)) << error;
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 500) << "the cloth comes to rest before the last step";
    EXPECT_EQ(ground.size() + off.size(), points.size());
    size_t fieldAsGround = 0, blockAsGround = 0;
    for (uint32_t i : ground) ++(InBlock(points[i]) ? blockAsGround : fieldAsGround);
    EXPECT_EQ(blockAsGround, 0u) << slope;
    // The field has 3600 - 256 = 3344 points, so at least 3243 must be ground; the rest allows for
    // misses.
    EXPECT_GE(fieldAsGround, static_cast<size_t>(0.97 * (3600 - 256))) << slope;
  }
}

TEST(ClothSimulationFilterTest, RefusesNothingToWorkOnAndStopsWhenAsked) {
  std::vector<uint32_t> ground, off;
  std::string error;
  EXPECT_FALSE(ClothSimulationFilter({}, ClothParams{}, ground, off, error));
  EXPECT_EQ(error, "no points for the cloth");
  ClothParams bad;
  bad.resolution = 0;
  EXPECT_FALSE(ClothSimulationFilter(FieldWithABlock(0), bad, ground, off, error));
  // Set before the call, so no step runs and progress is not called, yet the filter still returns
  // true.
  const std::atomic<bool> stop{true};
  ClothParams stopped;
  stopped.cancel = &stop;
  int32_t steps = 0;
  stopped.progress = [&](int32_t done, int32_t) { steps = done; };
  EXPECT_TRUE(ClothSimulationFilter(FieldWithABlock(0), stopped, ground, off, error));
  EXPECT_EQ(steps, 0);
}

}  // namespace
}  // namespace lumetra::pg
