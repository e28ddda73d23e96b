#include "tools/trianor/resection.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// A block whose tracks sit at their true positions, every image oriented but `left`.
testing::TestBlock Prepared(int left) {
  testing::TestBlock block = testing::MakeTestBlock(2, 3, 300);
  for (size_t k = 0; k < block.tracks.size(); ++k) {
    block.tracks[k].position = block.points[k];
    block.tracks[k].valid = true;
  }
  for (AtImage& image : block.images) image.oriented = true;
  block.images[left].oriented = false;
  block.images[left].rotation = kIdentity9;
  block.images[left].centre = {};
  return block;
}

TEST(Resection, RecoversThePoseOfAnImageOnItsTiePoints) {
  testing::TestBlock block = Prepared(4);
  const auto lists = BuildImageTrackLists(block.tracks, block.images.size());
  const auto models = BuildCameraModels(block.cameras);
  InitOptions options;
  ASSERT_GT(lists[4].size(), 60u);
  ASSERT_TRUE(Resection(4, block.images[4], models[0], block.tracks, lists[4], options, 30, 0.2));
  EXPECT_TRUE(block.images[4].oriented);
  EXPECT_LT(Distance(block.images[4].centre, block.trueCentre[4]), 1e-3);
  EXPECT_LT(testing::RotationAngleDeg(block.images[4].rotation, block.trueRotation[4]), 1e-3);

  // 29 correspondences under a minimum of 30: refused before any estimation.
  AtImage untouched = block.images[5];
  untouched.oriented = false;
  std::vector<ImageObs> few(lists[5].begin(), lists[5].begin() + 29);
  EXPECT_FALSE(Resection(5, untouched, models[0], block.tracks, few, options, 30, 0.2));
  EXPECT_FALSE(untouched.oriented);
  // A quarter of the points moved far away: too few inliers for a fraction of 0.8.
  std::vector<Track> moved = block.tracks;
  for (size_t k = 0; k < moved.size(); k += 4) moved[k].position[2] += 40;
  EXPECT_FALSE(Resection(5, untouched, models[0], moved, lists[5], options, 15, 0.8));
  EXPECT_TRUE(Resection(5, untouched, models[0], moved, lists[5], options, 15, 0.5));
}

TEST(Resection, RelativePoseOfTwoImages) {
  testing::TestBlock block = Prepared(4);
  const auto lists = BuildImageTrackLists(block.tracks, block.images.size());
  const auto models = BuildCameraModels(block.cameras);
  Mat9 r;
  Vec3d t;
  ASSERT_TRUE(RelativePose(4, 1, block.images, models, block.tracks, lists[4], 4.0, r, t));
  // x_4 = R x_1 + t
  const PairGeometry truth = testing::TruePair(block.trueRotation, block.trueCentre, 1, 4);
  EXPECT_LT(testing::RotationAngleDeg(r, truth.rotation), 0.05);
  EXPECT_LT(testing::DirectionAngleDeg(t, truth.translation), 0.5);
  // 14 common points are not enough.
  std::vector<ImageObs> fourteen;
  for (const ImageObs& o : lists[4]) {
    for (const TrackObservation& ob : block.tracks[o.track].observations)
      if (ob.imageIndex == 1 && fourteen.size() < 14) fourteen.push_back(o);
  }
  EXPECT_FALSE(RelativePose(4, 1, block.images, models, block.tracks, fourteen, 4.0, r, t));
}

TEST(Resection, OrientFromPairFallsBackOnTheStoredPairRotation) {
  testing::TestBlock block = Prepared(1);
  for (int i : {2, 3, 4, 5}) block.images[i].oriented = false;
  const auto lists = BuildImageTrackLists(block.tracks, block.images.size());
  const auto models = BuildCameraModels(block.cameras);
  // Too few common tracks for a fresh relative pose: image 1 is the pair's
  // second image, then its first (the stored rotation inverted).
  std::vector<ImageObs> ten(lists[1].begin(), lists[1].begin() + 10);
  for (const bool first : {false, true}) {
    // As stored, a pair maps its first image's frame into its second's.
    const std::vector<PairGeometry> pairs = {first ? testing::TruePair(block.trueRotation, block.trueCentre, 1, 0)
                                                   : testing::TruePair(block.trueRotation, block.trueCentre, 0, 1)};
    std::vector<AtImage> images = block.images;
    Mat9 r;
    Vec3d t;
    ASSERT_FALSE(RelativePose(1, 0, images, models, block.tracks, ten, 4.0, r, t));
    ASSERT_TRUE(OrientFromPair(1, images, block.cameras, models, pairs, {0}, block.tracks, ten, InitOptions{}))
        << first;
    EXPECT_LT(testing::RotationAngleDeg(images[1].rotation, block.trueRotation[1]), 1e-6);
    EXPECT_LT(Distance(images[1].centre, block.trueCentre[1]), 1e-3);
  }
}

TEST(Resection, WeakImagesFollowPartnersOrientedInTheSameSweep) {
  testing::TestBlock block = testing::MakeTestBlock(1, 4, 300);
  std::vector<PairGeometry> pairs = {testing::TruePair(block.trueRotation, block.trueCentre, 2, 3),
                                     testing::TruePair(block.trueRotation, block.trueCentre, 1, 2)};
  block.images[3].oriented = true;
  block.images[0].hasGnss = true;  // no pair: stays
  std::vector<Track> noTracks;
  EXPECT_EQ(OrientWeakImages(block.images, block.cameras, pairs, noTracks, InitOptions{}), 2);
  for (int i : {1, 2}) {
    EXPECT_TRUE(block.images[i].oriented);
    EXPECT_LT(testing::RotationAngleDeg(block.images[i].rotation, block.trueRotation[i]), 1e-9);
    EXPECT_EQ(block.images[i].centre, block.images[i].gnss);
  }
  EXPECT_FALSE(block.images[0].oriented);
}

// A weak image takes the fresh relative orientation of its tie points, unless
// that one puts the partner on a baseline far from the GNSS one (as the twin
// solution of a flat scene does) while the verified pair agrees better.
TEST(Resection, AWeakImageKeepsTheRotationWhoseBaselineAgreesWithItsGnss) {
  for (const bool twin : {true, false}) {
    testing::TestBlock block = testing::MakeTestBlock(1, 2, 300);
    block.images[0].oriented = true;
    PairGeometry pair = testing::TruePair(block.trueRotation, block.trueCentre, 0, 1);
    if (twin) {
      // Image 1's tie points as seen from a quarter turn about image 0, turned
      // by 10 degrees: their relative orientation is a consistent but wrong one.
      AtImage seen = block.images[1];
      const Vec3d& c0 = block.trueCentre[0];
      const Vec3d& c1 = block.trueCentre[1];
      seen.centre = {c0[0] - (c1[1] - c0[1]), c0[1] + (c1[0] - c0[0]), c1[2]};
      seen.rotation = Multiply(AngleAxisToRotation({0, 0, 10 * kDegToRad}), block.trueRotation[1]);
      for (size_t k = 0; k < block.tracks.size(); ++k) {
        std::vector<TrackObservation>& obs = block.tracks[k].observations;
        for (size_t o = 0; o < obs.size();) {
          const auto px = obs[o].imageIndex == 1 ? ProjectPoint(block.cameras[0], seen, block.points[k])
                                                  : std::optional<Pixel>(Pixel{obs[o].x, obs[o].y});
          if (!px) {
            obs.erase(obs.begin() + static_cast<std::ptrdiff_t>(o));
            continue;
          }
          obs[o].x = px->u;
          obs[o].y = px->v;
          ++o;
        }
      }
    } else {
      // The true tie points and a stored pair 3 degrees off: the fresh estimate wins.
      pair.rotation = Multiply(AngleAxisToRotation({3 * kDegToRad, 0, 0}), pair.rotation);
    }
    const auto lists = BuildImageTrackLists(block.tracks, block.images.size());
    const auto models = BuildCameraModels(block.cameras);
    Mat9 r;
    Vec3d t;
    ASSERT_TRUE(RelativePose(1, 0, block.images, models, block.tracks, lists[1], 4.0, r, t)) << twin;
    ASSERT_EQ(OrientWeakImages(block.images, block.cameras, {pair}, block.tracks, InitOptions{}), 1);
    EXPECT_LT(testing::RotationAngleDeg(block.images[1].rotation, block.trueRotation[1]), twin ? 1e-6 : 0.05)
        << (twin ? "the twin solution was taken" : "the stored pair was taken");
    EXPECT_EQ(block.images[1].centre, block.images[1].gnss);
  }
}

// Tie points on flat ground fit a homography with two poses, the true one
// and its twin; the one whose baseline lies nearer the given one is taken.
TEST(Resection, PlanarRelativePoseTakesThePoseAlongTheGivenBaseline) {
  testing::TestBlock block = testing::MakeTestBlock(1, 2, 300);
  for (size_t k = 0; k < block.tracks.size(); ++k) {
    block.points[k][2] = 0;
    std::vector<TrackObservation>& obs = block.tracks[k].observations;
    std::erase_if(obs, [&](TrackObservation& o) {
      const auto px = ProjectPoint(block.cameras[0], block.images[o.imageIndex], block.points[k]);
      if (px) {
        o.x = px->u;
        o.y = px->v;
      }
      return !px;
    });
  }
  const auto lists = BuildImageTrackLists(block.tracks, block.images.size());
  const auto models = BuildCameraModels(block.cameras);
  const Vec3d& c0 = block.trueCentre[0];
  const Vec3d& c1 = block.trueCentre[1];
  const Vec3d along = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
  const Vec3d down = {0, 0, -Length(along)};  // along the cameras' axis: the twin's side
  for (const bool trueSide : {true, false}) {
    Mat9 r;
    Vec3d t;
    double angle = -1;
    ASSERT_TRUE(PlanarRelativePose(1, 0, block.images, models, block.tracks, lists[1], 4.0, trueSide ? along : down,
                                   r, t, angle));
    const double off = testing::RotationAngleDeg(Multiply(r, block.trueRotation[0]), block.trueRotation[1]);
    if (trueSide) {
      EXPECT_LT(angle, 0.5);
      EXPECT_LT(off, 0.05);
    } else {
      EXPECT_LT(angle, 90.0);
      EXPECT_GT(off, 5.0) << "the twin's rotation";
    }
  }
  // Fewer than 15 shared tie points give no homography.
  const std::vector<ImageObs> few(lists[1].begin(), lists[1].begin() + 14);
  Mat9 r;
  Vec3d t;
  double angle = 0;
  EXPECT_FALSE(PlanarRelativePose(1, 0, block.images, models, block.tracks, few, 4.0, along, r, t, angle));
}

}  // namespace
}  // namespace lumetra::at
