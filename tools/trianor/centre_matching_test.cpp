#include "tools/trianor/centre_matching.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/synthetic_at_block.h"

namespace lumetra::at {
namespace {

TEST(CentreMatching, RotationFromBearings) {
  const Mat9 truth = AngleAxisToRotation({0.3, -1.2, 2.0});
  std::vector<Vec3d> d = {{1, 0, 0}, {0, 1, 0}, {0.6, 0, 0.8}}, b;
  for (const Vec3d& v : d) b.push_back(Apply(truth, v));
  EXPECT_LT(testing::RotationAngleDeg(RotationFromBearings(b, d), truth), 1e-9);
  EXPECT_EQ(CountRotationInliers(truth, b, d, std::cos(0.01)), 3);
  EXPECT_EQ(CountRotationInliers(kIdentity9, b, d, std::cos(0.01)), 0);
}

TEST(CentreMatching, FindsTheAttitudeOfAGnssImage) {
  testing::LeftOutBlock s(2, 3, 500, 1);
  const int left = s.left;
  const testing::TestBlock& block = s.block;
  const std::vector<ImageFeatures>& features = s.features;
  const std::vector<std::vector<std::int32_t>>& lists = s.lists;
  const Vec3d gnss = block.trueCentre[left];
  const std::vector<int> near = NearestOrientedImages(block.images, gnss, 8, left);
  Mat9 rotation = kIdentity9;
  const std::vector<GuidedMatch> first =
      GuidedMatchesAtGnssCentre(left, gnss, 2.0, block.images, block.cameras, features, block.tracks, lists, near,
                                rotation);
  ASSERT_GT(first.size(), 50u);
  EXPECT_LT(testing::RotationAngleDeg(rotation, block.trueRotation[left]), 0.1);
  std::vector<char> keypointUsed(features[left].keypoints.size(), 0), trackUsed(block.tracks.size(), 0);
  for (const GuidedMatch& m : first) {
    EXPECT_FALSE(keypointUsed[m.keypoint]++);
    EXPECT_FALSE(trackUsed[m.track]++);
  }
  // The same call draws the same samples.
  Mat9 again = kIdentity9;
  const auto second = GuidedMatchesAtGnssCentre(left, gnss, 2.0, block.images, block.cameras, features, block.tracks,
                                                lists, near, again);
  EXPECT_EQ(again, rotation);
  EXPECT_EQ(second.size(), first.size());

  // Fewer than 20 candidate points: nothing.
  std::vector<std::vector<std::int32_t>> few(lists.size());
  for (size_t i = 0; i < lists.size(); ++i)
    few[i].assign(lists[i].begin(), lists[i].begin() + std::min<size_t>(3, lists[i].size()));
  Mat9 untouched = kIdentity9;
  EXPECT_TRUE(GuidedMatchesAtGnssCentre(left, gnss, 2.0, block.images, block.cameras, features, block.tracks, few,
                                        near, untouched)
                  .empty());
  EXPECT_EQ(untouched, kIdentity9);
}

}  // namespace
}  // namespace lumetra::at
