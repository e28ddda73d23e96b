#include "tools/trianor/centre_matching.h"

#include <random>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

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
  // The descriptors searched on several threads: the same matches.
  Mat9 threaded = kIdentity9;
  const auto third = GuidedMatchesAtGnssCentre(left, gnss, 2.0, block.images, block.cameras, features, block.tracks,
                                               lists, near, threaded, 4);
  EXPECT_EQ(threaded, rotation);
  ASSERT_EQ(third.size(), first.size());
  for (std::size_t m = 0; m < first.size(); ++m) {
    EXPECT_EQ(third[m].track, first[m].track);
    EXPECT_EQ(third[m].keypoint, first[m].keypoint);
  }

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

// A tie point the image already observes is never offered again, even where its
// descriptor is the image's own: a second observation of one point in one image
// would tie the point to itself in the resection and the adjustment.
TEST(CentreMatching, PointsTheImageAlreadyObservesAreNotCandidates) {
  testing::LeftOutBlock s(2, 3, 500, 1);
  const Vec3d gnss = s.block.trueCentre[s.left];
  const std::vector<int> near = NearestOrientedImages(s.block.images, gnss, 8, s.left);
  Mat9 rotation = kIdentity9;
  const std::vector<GuidedMatch> before = GuidedMatchesAtGnssCentre(
      s.left, gnss, 2.0, s.block.images, s.block.cameras, s.features, s.block.tracks, s.lists, near, rotation);
  ASSERT_GT(before.size(), 50u);
  std::vector<char> observed(s.block.tracks.size(), 0);
  for (std::size_t m = 0; m < before.size(); m += 2) {
    const GuidedMatch& g = before[m];
    s.block.tracks[g.track].observations.push_back({s.left, g.keypoint, g.x, g.y});
    observed[g.track] = 1;
  }
  const std::vector<GuidedMatch> after = GuidedMatchesAtGnssCentre(
      s.left, gnss, 2.0, s.block.images, s.block.cameras, s.features, s.block.tracks, s.lists, near, rotation);
  ASSERT_GT(after.size(), 20u);
  for (const GuidedMatch& g : after) EXPECT_FALSE(observed[g.track]) << g.track;
}

// The kd-trees of the descriptor search draw on the thread's generator, and the
// threads of the matching leave it in whatever state their last pair did. With
// descriptors noisy enough that the search is approximate, the trees decide
// which neighbours are found: the same image must get the same matches however
// the generator was left.
TEST(CentreMatching, SameMatchesWhateverTheThreadsGeneratorHolds) {
  testing::LeftOutBlock s(2, 3, 1500, 1);
  std::mt19937 rng(5);
  for (std::uint8_t& v : s.features[s.left].descriptors)
    v = static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(rng() % 121) - 60, 0, 255));
  const Vec3d gnss = s.block.trueCentre[s.left];
  const std::vector<int> near = NearestOrientedImages(s.block.images, gnss, 8, s.left);
  std::vector<std::vector<std::pair<int, int>>> runs;
  for (const std::uint64_t state : {1ull, 0x5DEECE66Dull, 987654321ull}) {
    cv::theRNG().state = state;
    Mat9 rotation = kIdentity9;
    const std::vector<GuidedMatch> matches = GuidedMatchesAtGnssCentre(
        s.left, gnss, 2.0, s.block.images, s.block.cameras, s.features, s.block.tracks, s.lists, near, rotation);
    ASSERT_GT(matches.size(), 20u);
    EXPECT_LT(testing::RotationAngleDeg(rotation, s.block.trueRotation[s.left]), 0.2);
    std::vector<std::pair<int, int>> found;
    for (const GuidedMatch& m : matches) found.emplace_back(m.track, m.keypoint);
    runs.push_back(std::move(found));
  }
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[2], runs[0]);
}

}  // namespace
}  // namespace lumetra::at
