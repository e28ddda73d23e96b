#include "tools/trianor/tracks.h"

#include <gtest/gtest.h>

namespace lumetra::at {
namespace {

std::vector<ImageFeatures> Features(int images, int keypoints) {
  std::vector<ImageFeatures> f(images);
  for (int i = 0; i < images; ++i)
    for (int k = 0; k < keypoints; ++k) f[i].keypoints.push_back({10.0f * i + k, 0.5f * k, 1});
  return f;
}

PairGeometry Pair(int a, int b, std::vector<FeatureMatch> matches) {
  PairGeometry p;
  p.imageA = a;
  p.imageB = b;
  p.matches = std::move(matches);
  return p;
}

std::vector<std::vector<std::pair<int, int>>> Shape(const std::vector<Track>& tracks) {
  std::vector<std::vector<std::pair<int, int>>> out;
  for (const Track& t : tracks) {
    out.emplace_back();
    for (const TrackObservation& o : t.observations) out.back().emplace_back(o.imageIndex, o.keypointIndex);
  }
  return out;
}

TEST(Tracks, JoinTransitivelyAndDropImagesSeenTwice) {
  const auto features = Features(3, 4);
  using Obs = std::vector<std::pair<int, int>>;
  // A1-B1 and B1-C1 make one track although A-C was never verified; A2-B2 a second one.
  const std::vector<Track> tracks =
      BuildTracks(features, {Pair(0, 1, {{1, 1}, {2, 2}}), Pair(1, 2, {{1, 1}}), Pair(0, 1, {{1, 1}})});
  ASSERT_EQ(Shape(tracks), (std::vector<Obs>{{{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, 2}}}));
  EXPECT_EQ(tracks[0].observations[2].x, 21.0);
  EXPECT_EQ(tracks[0].observations[2].y, 0.5);
  EXPECT_FALSE(tracks[0].valid);

  // C1-A2 joins A1 and A2: that whole set is dropped, the other stays.
  const std::vector<Track> dropped =
      BuildTracks(features, {Pair(0, 1, {{1, 1}, {3, 3}}), Pair(1, 2, {{1, 1}, {3, 3}}), Pair(0, 2, {{2, 1}})});
  EXPECT_EQ(Shape(dropped), (std::vector<Obs>{{{0, 3}, {1, 3}, {2, 3}}}));

  // The order of the pairs does not matter.
  const auto a = Shape(BuildTracks(features, {Pair(0, 1, {{3, 0}}), Pair(1, 2, {{2, 0}}), Pair(0, 2, {{0, 3}})}));
  const auto b = Shape(BuildTracks(features, {Pair(0, 2, {{0, 3}}), Pair(1, 2, {{2, 0}}), Pair(0, 1, {{3, 0}})}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (std::vector<Obs>{{{0, 0}, {2, 3}}, {{0, 3}, {1, 0}}, {{1, 2}, {2, 0}}}));

  EXPECT_TRUE(BuildTracks(features, {}).empty());
  // A match beyond the features is skipped.
  EXPECT_TRUE(BuildTracks(features, {Pair(0, 1, {{9, 1}}), Pair(0, 7, {{1, 1}})}).empty());
}

// A detector gives a position once per dominant orientation: keypoints 0 and
// 1 of every image below stand at one position. The copies count as one
// keypoint: matched copy to copy they make one track, matched to different
// neighbours they still join one track, and a copy adds no second
// observation of its image.
TEST(Tracks, CopiesOfOnePositionAreOneKeypoint) {
  auto features = Features(3, 4);
  for (ImageFeatures& f : features) f.keypoints[1] = f.keypoints[0];
  using Obs = std::vector<std::pair<int, int>>;
  // Copy to copy, in both images of both pairs.
  EXPECT_EQ(Shape(BuildTracks(features, {Pair(0, 1, {{0, 0}, {1, 1}}), Pair(1, 2, {{0, 0}, {1, 1}})})),
            (std::vector<Obs>{{{0, 0}, {1, 0}, {2, 0}}}));
  // 0:1 to image 1 and 0:0 to image 2 only: one point in three images, of
  // which the first copy speaks for image 0.
  EXPECT_EQ(Shape(BuildTracks(features, {Pair(0, 1, {{1, 2}}), Pair(0, 2, {{0, 3}})})),
            (std::vector<Obs>{{{0, 0}, {1, 2}, {2, 3}}}));
  // Only copy 1 matched: it is the observation.
  EXPECT_EQ(Shape(BuildTracks(features, {Pair(0, 1, {{1, 3}})})), (std::vector<Obs>{{{0, 1}, {1, 3}}}));
  // One position of image 0 matched to two positions of image 1: image 1
  // would give the track two positions, and the track is dropped; the
  // other track stays.
  EXPECT_EQ(Shape(BuildTracks(features, {Pair(0, 1, {{0, 2}, {1, 3}, {2, 0}})})),
            (std::vector<Obs>{{{0, 2}, {1, 0}}}));

  std::vector<std::int32_t> expected = {0, 0, 2, 3};
  EXPECT_EQ(CoincidentKeypoints(features[1]), expected);
  ImageFeatures three;
  three.keypoints = {{5, 5, 1}, {1, 1, 1}, {5, 5, 2}, {5, 6, 1}, {1, 1, 3}};
  expected = {0, 1, 0, 3, 1};
  EXPECT_EQ(CoincidentKeypoints(three), expected);
  EXPECT_TRUE(CoincidentKeypoints(ImageFeatures{}).empty());
}

}  // namespace
}  // namespace lumetra::at
