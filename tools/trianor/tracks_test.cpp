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

// Keypoints 0 and 1 of each image stand at one position (a detector gives a
// position once per dominant orientation): matched copy to copy they make two
// tracks of the same measurements, kept once. A track that shares only some
// of its positions with another stays.
TEST(Tracks, TheSameMeasurementsMakeOneTrack) {
  auto features = Features(3, 4);
  for (ImageFeatures& f : features) f.keypoints[1] = f.keypoints[0];
  features[0].keypoints[3] = features[0].keypoints[2];
  using Obs = std::vector<std::pair<int, int>>;
  const std::vector<Track> tracks =
      BuildTracks(features, {Pair(0, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}), Pair(1, 2, {{0, 0}, {1, 1}})});
  EXPECT_EQ(Shape(tracks), (std::vector<Obs>{{{0, 0}, {1, 0}, {2, 0}}, {{0, 2}, {1, 2}}, {{0, 3}, {1, 3}}}));
}

}  // namespace
}  // namespace lumetra::at
