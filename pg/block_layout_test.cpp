#include "pg/block_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::NadirPose;
using testing::StripBlock;
using testing::TiltedPose;
using testing::UsableImage;

constexpr double kDeg = std::numbers::pi / 180;

TEST(BlockLayout, NadirCosine) {
  PhotoBlock block = StripBlock(1, 4);
  EXPECT_EQ(block.NadirCosine(), 0.7);  // no oblique image
  for (int i = 0; i < 2; ++i) block.images[static_cast<size_t>(i)].pose = TiltedPose({0, 0, 1000}, 45 * kDeg, 0, 0);
  EXPECT_EQ(block.NadirCosine(), 0.94);  // half oblique
  block.images[2].pose = TiltedPose({0, 0, 1000}, 45 * kDeg, 0, 0);
  block.images.push_back(block.images[2]);
  block.images.push_back(block.images[2]);
  EXPECT_EQ(block.NadirCosine(), 0.7);  // one nadir image in six
  block.images[2].enabled = false;  // disabled images are not counted
  block.images[4].enabled = false;
  block.images[5].enabled = false;
  EXPECT_EQ(block.NadirCosine(), 0.94);
  EXPECT_EQ(PhotoBlock{}.NadirCosine(), 0.7);
}

TEST(BlockLayout, SingleStrip) {
  const PhotoBlock block = StripBlock(1, 6);
  EXPECT_FALSE(block.StripsAlongCameraY());
  EXPECT_DOUBLE_EQ(block.TypicalBase(false), 300);
  EXPECT_EQ(block.StripLabels(false), std::vector<int>(6, 0));
  const Vec2 axis = block.ScreenAxis(3);
  EXPECT_EQ(axis.x, 1);
  EXPECT_EQ(axis.y, 0);
}

TEST(BlockLayout, OppositeStripsGapsAndUnusableImages) {
  PhotoBlock block = StripBlock(2, 5);
  std::vector<int> labels = block.StripLabels(false);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));

  block.images[2].enabled = false;
  block.images[6].stereoPath.clear();
  labels = block.StripLabels(false);
  EXPECT_EQ(labels[2], -1);
  EXPECT_EQ(labels[6], -1);

  // A gap of 3000 m in a strip of 300 m steps splits it.
  PhotoBlock gap = StripBlock(1, 6);
  for (size_t i = 3; i < 6; ++i) gap.images[i].pose.center.x += 3000;
  EXPECT_EQ(gap.StripLabels(false), (std::vector<int>{0, 0, 0, 1, 1, 1}));
}

TEST(BlockLayout, StripsAlongCameraY) {
  // Flown east with the camera turned 90 degrees: the camera y axis points
  // along the strip.
  PhotoBlock block;
  block.cameras.push_back(testing::TestCamera());
  for (int i = 0; i < 5; ++i)
    block.images.push_back(UsableImage("i", 0, NadirPose({i * 300.0, 0, 1000}, 90 * kDeg)));
  EXPECT_TRUE(block.StripsAlongCameraY());
  EXPECT_NEAR(block.TypicalBase(true), 300, 1e-9);
  EXPECT_EQ(block.TypicalBase(false), 0);
}

TEST(BlockLayout, ScreenAxisSnap) {
  PhotoBlock block;
  block.cameras.push_back(testing::TestCamera());
  const double a = 2 * kDeg;
  for (int i = 0; i < 5; ++i)
    block.images.push_back(UsableImage("i", 0, NadirPose({i * 300 * std::cos(a), i * 300 * std::sin(a), 1000}, a)));
  EXPECT_EQ(block.ScreenAxis(3).y, 0);
  const Vec2 axis = block.ScreenAxis(0);
  EXPECT_NEAR(axis.x, std::cos(a), 1e-12);
  EXPECT_NEAR(axis.y, std::sin(a), 1e-12);
  // A block flown westwards has the same axis: opposite directions are equal.
  const PhotoBlock west = StripBlock(2, 4);
  EXPECT_EQ(west.ScreenAxis(0).x, 1);
  EXPECT_EQ(PhotoBlock{}.ScreenAxis(3).x, 1);
}

}  // namespace
}  // namespace lumetra::pg
