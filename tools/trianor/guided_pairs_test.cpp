#include "tools/trianor/guided_pairs.h"

#include <gtest/gtest.h>

#include <random>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/block_pieces.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/matching.h"

namespace lumetra::at {
namespace {

// Two nadir images 40 m apart at 100 m (half of each image overlaps) over
// ground whose texture repeats: the points share twenty descriptors, so that
// against the whole other image every descriptor has twins as near as its
// match, while near the place where a point must fall it mostly has none. A third
// image far off overlaps neither.
struct RepeatingGround {
  testing::TestBlock block = testing::MakeTestBlock(2, 1, 600);
  std::vector<ImageFeatures> features;

  RepeatingGround() {
    std::mt19937 rng(5);
    std::array<std::array<std::uint8_t, 128>, 20> patterns;
    for (auto& p : patterns)
      for (auto& v : p) v = static_cast<std::uint8_t>(rng() % 200);
    AtImage far = block.images[1];
    far.name = "far";
    far.centre[0] += 500;
    block.images.push_back(far);
    features.resize(block.images.size());
    for (std::size_t t = 0; t < block.tracks.size(); ++t) {
      Track& track = block.tracks[t];
      track.position = block.points[t];
      track.valid = true;
      for (TrackObservation& o : track.observations) {
        ImageFeatures& f = features[o.imageIndex];
        o.keypointIndex = static_cast<std::int32_t>(f.keypoints.size());
        f.keypoints.push_back({static_cast<float>(o.x), static_cast<float>(o.y), 2});
        for (const std::uint8_t v : patterns[t % patterns.size()])
          f.descriptors.push_back(static_cast<std::uint8_t>(v + rng() % 4));
      }
    }
    // The far image has keypoints of its own and no tie points.
    for (int k = 0; k < 200; ++k) {
      features[2].keypoints.push_back({static_cast<float>(rng() % 1000), static_cast<float>(rng() % 800), 2});
      for (const std::uint8_t v : patterns[k % patterns.size()]) features[2].descriptors.push_back(v);
    }
    for (AtImage& image : block.images) image.oriented = true;
  }

  // The keypoints of a match see one point.
  bool Right(const FeatureMatch& m, int a = 0, int b = 1) const {
    int ta = -1, tb = -1;
    for (std::size_t t = 0; t < block.tracks.size(); ++t)
      for (const TrackObservation& o : block.tracks[t].observations) {
        if (o.imageIndex == a && o.keypointIndex == m.a) ta = static_cast<int>(t);
        if (o.imageIndex == b && o.keypointIndex == m.b) tb = static_cast<int>(t);
      }
    return ta >= 0 && ta == tb;
  }
  int Shared() const {
    int n = 0;
    for (const Track& t : block.tracks) n += t.observations.size() == 2;
    return n;
  }
  // The track of every keypoint of image i.
  std::vector<int> TrackOf(int i, const std::vector<Track>& tracks) const {
    std::vector<int> of(features[i].keypoints.size(), -1);
    for (std::size_t t = 0; t < tracks.size(); ++t)
      for (const TrackObservation& o : tracks[t].observations)
        if (o.imageIndex == i) of[o.keypointIndex] = static_cast<int>(t);
    return of;
  }
};

TEST(GuidedPairs, MatchWhereTheOrientationPutsTheKeypoints) {
  const RepeatingGround g;
  const int shared = g.Shared();
  ASSERT_GT(shared, 150);
  int right = 0;
  for (const FeatureMatch& m : MatchDescriptors(g.features[0], g.features[1], 0.8f)) right += g.Right(m);
  EXPECT_LT(right, 30);  // the ratio test over the whole image

  // Through the tie points of image 0, and through its rays on the ground
  // (relief of +-8 m under a plane at 0).
  const GuidedPairOptions options;
  const std::vector<Track> none;
  for (const bool tracked : {true, false}) {
    SCOPED_TRACE(tracked ? "through the tie points" : "through the ground plane");
    const std::vector<Track>& tracks = tracked ? g.block.tracks : none;
    int projected = 0;
    const std::vector<FeatureMatch> guided = GuidedPairMatches(
        0, 1, 0, g.block.images, g.block.cameras, g.features, tracks, g.TrackOf(0, tracks), options, 0.8f, &projected);
    right = 0;
    for (const FeatureMatch& m : guided) right += g.Right(m);
    EXPECT_GT(right, (tracked ? 0.95 : 0.45) * shared);
    EXPECT_GT(right, 0.95 * guided.size());
    EXPECT_GT(projected, 0.8 * shared);
    EXPECT_LT(projected, 1.2 * shared + 5);
  }

  // The pairs to match again overlap and have no verified pair; the one that
  // verifies comes with its pose and matches.
  PairMatchOptions matching;
  matching.threads = 2;
  const std::vector<std::pair<int, int>> candidates = {{0, 1}, {0, 2}, {1, 2}};
  const auto todo = UnverifiedOverlappingPairs(g.block.images, g.block.cameras, g.features, g.block.tracks,
                                               candidates, {}, matching.minInliers, 2);
  EXPECT_EQ(todo, (std::vector<std::pair<int, int>>{{0, 1}}));
  PairGeometry known;
  known.imageA = 1;
  known.imageB = 0;
  EXPECT_TRUE(UnverifiedOverlappingPairs(g.block.images, g.block.cameras, g.features, g.block.tracks, candidates,
                                         {known}, matching.minInliers, 2)
                  .empty());
  const GuidedPairResult found =
      MatchPairsUnderOrientation(g.block.images, g.block.cameras, g.features, g.block.tracks, candidates, matching,
                                 options, nullptr);
  EXPECT_EQ(found.tried, 1);
  ASSERT_EQ(found.pairs.size(), 1u);
  const PairGeometry& pair = found.pairs[0];
  EXPECT_EQ(pair.imageA, 0);
  EXPECT_EQ(pair.imageB, 1);
  EXPECT_GT(static_cast<int>(pair.matches.size()), 0.9 * shared);
  const PairGeometry truth = testing::TruePair(g.block.trueRotation, g.block.trueCentre, 0, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pair.translation[k], truth.translation[k], 1e-3);
}

// Completing the tracks of a verified pair: the tie points that only image 0
// holds find their keypoint in image 1 a few pixels around the projection;
// a keypoint there whose descriptor belongs to another point, or only
// resembles the tie point's (a distance of about 226, between the bound of
// 200 and the 250 that different points reach about once in a hundred), is
// not taken, and keypoints without a tie point are not carried over at all.
TEST(GuidedPairs, CompletingTakesOnlyTiePointsThatLookAlike) {
  RepeatingGround g;
  std::vector<Track> tracks = g.block.tracks;
  for (Track& t : tracks)
    std::erase_if(t.observations, [](const TrackObservation& o) { return o.imageIndex == 1; });
  // One keypoint of image 1 in ten is another point's: every other one random
  // descriptor bytes, the rest its own descriptor moved by 20 in every byte.
  std::mt19937 rng(11);
  std::vector<char> foreign(g.features[1].keypoints.size(), 0);
  for (std::size_t k = 0; k < foreign.size(); k += 10) {
    foreign[k] = 1;
    for (int b = 0; b < 128; ++b) {
      std::uint8_t& d = g.features[1].descriptors[128 * k + b];
      d = k % 20 == 0 ? static_cast<std::uint8_t>(rng() % 200) : static_cast<std::uint8_t>(d < 128 ? d + 20 : d - 20);
    }
  }
  const GuidedPairOptions options = CompletingOptions();
  int projected = 0;
  const std::vector<FeatureMatch> guided = GuidedPairMatches(0, 1, 0, g.block.images, g.block.cameras, g.features,
                                                             tracks, g.TrackOf(0, tracks), options, 0.8f, &projected);
  int right = 0, taken = 0;
  for (const FeatureMatch& m : guided) {
    right += g.Right(m);
    taken += foreign[m.b];
  }
  const int shared = g.Shared();
  EXPECT_GT(right, 0.85 * shared);
  EXPECT_EQ(right, static_cast<int>(guided.size()));
  EXPECT_EQ(taken, 0);
  EXPECT_TRUE(GuidedPairMatches(0, 1, 0, g.block.images, g.block.cameras, g.features, {}, g.TrackOf(0, {}), options,
                                0.8f)
                  .empty());

  // Verified as a pair, the matches put image 1 back into the tracks.
  PairMatchOptions matching;
  matching.threads = 2;
  PairGeometry verified;
  verified.imageA = 1;
  verified.imageB = 0;
  const std::vector<std::pair<int, int>> pairs = VerifiedOrientedPairs(g.block.images, g.block.cameras, {verified});
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}}));
  const GuidedPairResult found =
      MatchPairsUnderOrientation(g.block.images, g.block.cameras, g.features, tracks, pairs, matching, options, nullptr);
  ASSERT_EQ(found.pairs.size(), 1u);
  AddPairsToTracks(found.pairs, g.features, tracks);
  int completed = 0;
  for (const Track& t : tracks) completed += t.observations.size() == 2;
  EXPECT_GT(completed, 0.85 * shared);
  AtImage loose = g.block.images[1];
  loose.oriented = false;
  EXPECT_TRUE(VerifiedOrientedPairs({g.block.images[0], loose}, g.block.cameras, {verified}).empty());
}

TEST(GuidedPairs, MatchesJoinExtendOrStartTracks) {
  // Two keypoints per image in four images; tracks T0 (0:0, 1:0), T1 (2:0,
  // 3:0), T2 (1:1, 2:1).
  std::vector<ImageFeatures> features(4);
  for (ImageFeatures& f : features) f.keypoints = {{10, 20, 1}, {30, 40, 1}, {50, 60, 1}};
  auto track = [](std::vector<TrackObservation> o) { return Track{std::move(o), {1, 2, 3}, true}; };
  std::vector<Track> tracks = {track({{0, 0, 10, 20}, {1, 0, 10, 20}}), track({{2, 0, 10, 20}, {3, 0, 10, 20}}),
                               track({{1, 1, 30, 40}, {2, 1, 30, 40}})};
  auto pair = [](int a, int b, std::vector<FeatureMatch> m) {
    PairGeometry p;
    p.imageA = a;
    p.imageB = b;
    p.matches = std::move(m);
    return p;
  };
  const std::vector<PairGeometry> pairs = {
      pair(1, 2, {{0, 0}}),  // joins T0 and T1, which share no image
      pair(0, 1, {{1, 1}}),  // extends T2 into image 0
      pair(0, 3, {{2, 2}}),  // starts a track
      pair(0, 2, {{0, 1}}),  // would join two tracks that both see image 1: left alone
      pair(0, 3, {{0, 0}}),  // already one track
  };
  const std::vector<std::int32_t> changed = AddPairsToTracks(pairs, features, tracks);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(changed, (std::vector<std::int32_t>{0, 1, 2}));
  auto images = [](const Track& t) {
    std::vector<std::pair<int, int>> seen;
    for (const TrackObservation& o : t.observations) seen.emplace_back(o.imageIndex, o.keypointIndex);
    return seen;
  };
  using Seen = std::vector<std::pair<int, int>>;
  EXPECT_EQ(images(tracks[0]), (Seen{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(images(tracks[1]), (Seen{{1, 1}, {2, 1}, {0, 1}}));
  EXPECT_EQ(images(tracks[2]), (Seen{{0, 2}, {3, 2}}));
  EXPECT_EQ(tracks[2].observations[1].x, 50);
  for (const Track& t : tracks) EXPECT_FALSE(t.valid);
  // Keypoints outside the feature lists are not taken.
  EXPECT_TRUE(AddPairsToTracks({pair(0, 3, {{7, 0}})}, features, tracks).empty());
}

// A keypoint whose position the detector gave twice belongs to a track
// through either copy: a match of the other copy extends the track, it starts
// no second track of the same point.
TEST(GuidedPairs, CopiesOfAPositionShareTheirTrack) {
  std::vector<ImageFeatures> features(3);
  for (ImageFeatures& f : features) f.keypoints = {{10, 20, 1}, {30, 40, 1}, {10, 20, 2}};
  std::vector<Track> tracks = {Track{{{0, 0, 10, 20}, {1, 0, 10, 20}}, {1, 2, 3}, true}};
  PairGeometry p;
  p.imageA = 0;
  p.imageB = 2;
  p.matches = {{2, 0}, {1, 1}};
  const std::vector<std::int32_t> changed = AddPairsToTracks({p}, features, tracks);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(changed, (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(tracks[0].observations.size(), 3u);
  EXPECT_EQ(tracks[0].observations[2].imageIndex, 2);
  // Image 1's copy is matched to image 2's keypoint already in the track: nothing changes.
  p.imageA = 1;
  p.matches = {{2, 0}};
  EXPECT_TRUE(AddPairsToTracks({p}, features, tracks).empty());
  EXPECT_EQ(tracks[0].observations.size(), 3u);
}

// The ground under an image cell by cell: the median of the tracks seen in a
// cell, the fallback where a cell sees too few.
TEST(GuidedPairs, GroundGridTakesTheTiePointsOfEachCell) {
  std::vector<AtImage> images(2);
  images[0].widthPx = 800;
  images[0].heightPx = 600;  // image 1 has no size: no grid
  std::vector<Track> tracks;
  for (int k = 0; k < 5; ++k) tracks.push_back({{{0, k, 10.0 + k, 20}, {1, k, 5, 5}}, {0, 0, 100.0 + k}, true});
  for (int k = 0; k < 4; ++k) tracks.push_back({{{0, 5 + k, 790, 590}}, {0, 0, 50}, true});
  tracks.push_back({{{0, 9, 11, 21}}, {0, 0, -900}, false});  // not valid: not counted
  const std::vector<ImageGroundGrid> grids = GroundGrids(images, tracks, 8, 6, 5);
  ASSERT_EQ(grids.size(), 2u);
  EXPECT_EQ(grids[0].At(0, 0, -1), 102);
  EXPECT_EQ(grids[0].At(-50, 99, -1), 102);    // outside: the nearest cell
  EXPECT_EQ(grids[0].At(799, 599, -1), -1);    // four tracks: too few
  EXPECT_EQ(grids[0].At(400, 300, -1), -1);    // none
  EXPECT_EQ(grids[1].At(5, 5, 7), 7);
}

// Two pieces of two images each, the second placed 5 degrees turned, shifted
// and scaled against the first: the matches of a pair across them show 30 tie
// points of one to be those of the other, and the second piece moves onto
// the first.
TEST(GuidedPairs, PiecesTiedByThePairsComeIntoOneFrame) {
  constexpr int kPoints = 30;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> across(-50, 50), up(-5, 5);
  Similarity moved;
  moved.scale = 1.02;
  moved.rotation = RotationFromOpk(5 * kDegToRad, 0, 1 * kDegToRad);
  moved.translation = {3, -2, 1};
  moved.valid = true;
  auto apply = [&](const Vec3d& x) {
    const Vec3d r = Apply(moved.rotation, x);
    return Vec3d{moved.scale * r[0] + 3, moved.scale * r[1] - 2, moved.scale * r[2] + 1};
  };
  std::vector<AtImage> images(4);
  for (int i = 0; i < 4; ++i) {
    images[i].oriented = true;
    images[i].centre = {20.0 * i, 0, 100};
    if (i >= 2) images[i].centre = apply(images[i].centre);
  }
  std::vector<ImageFeatures> features(4);
  std::vector<Track> tracks;
  PairGeometry pair;
  pair.imageA = 0;
  pair.imageB = 2;
  for (int k = 0; k < kPoints; ++k) {
    const Vec3d p{across(rng), across(rng), up(rng)};
    tracks.push_back({{{0, k, 1, 1}, {1, k, 1, 1}}, p, true});
    tracks.push_back({{{2, k, 1, 1}, {3, k, 1, 1}}, apply(p), true});
    pair.matches.push_back({k, k});
    for (ImageFeatures& f : features) f.keypoints.push_back({static_cast<float>(k), 1, 1});
  }
  std::vector<AtImage> unmoved = images;
  std::vector<Track> unmovedTracks = tracks;
  EXPECT_TRUE(PlacePiecesOnPairs({pair}, features, unmoved, unmovedTracks, kPoints + 1).empty());
  EXPECT_EQ(unmovedTracks[1].position, tracks[1].position);

  const std::vector<PiecePlacement> placed = PlacePiecesOnPairs({pair}, features, images, tracks, 20);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].points, kPoints);
  EXPECT_LT(placed[0].rmsM, 1e-6);
  for (int k = 0; k < kPoints; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(tracks[2 * k].position[c], tracks[2 * k + 1].position[c], 1e-6);
  // The moved piece's images went along: 20 m apart again, at 100 m.
  const std::vector<int>& piece = placed[0].images;
  ASSERT_EQ(piece.size(), 2u);
  const AtImage& a = images[piece[0]];
  const AtImage& b = images[piece[1]];
  EXPECT_NEAR(std::hypot(a.centre[0] - b.centre[0], a.centre[1] - b.centre[1], a.centre[2] - b.centre[2]), 20, 1e-6);
  EXPECT_NEAR(a.centre[2], 100, 1e-6);
  EXPECT_EQ(FindBlockPieces(images, tracks).size(), 2u);  // joined only once the tracks are
}

}  // namespace
}  // namespace lumetra::at
