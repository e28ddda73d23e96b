#include "tools/trianor/global_orientation.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/candidate_pairs.h"
#include "tools/trianor/features.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/run.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_fixtures.h"
#include "tools/trianor/tracks.h"

namespace lumetra::at {
namespace {

TEST(GlobalOrientation, RecoversTheTrueRotationsFromPairs) {
  testing::TestBlock block = testing::MakeTestBlock(2, 4, 400);
  std::vector<PairGeometry> pairs = testing::TruePairs(block, 20);
  ASSERT_GE(pairs.size(), 10u);
  // One pair turned by 20 degrees is rejected by the averaging.
  pairs[3].rotation = Multiply(AngleAxisToRotation({0, 0, 20 * kDegToRad}), pairs[3].rotation);
  // Start from a rotated GNSS frame: the alignment must carry the block onto it.
  InitResult result;
  std::string error;
  ASSERT_TRUE(GlobalFirstOrientation(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, &error))
      << error;
  EXPECT_EQ(result.method, 1);
  EXPECT_EQ(result.images, 8);
  EXPECT_EQ(result.rejectedPairs, 1);
  EXPECT_EQ(result.pairs, static_cast<int>(pairs.size()) - 1);
  EXPECT_LT(result.rotationRmsDeg, 1e-3);
  EXPECT_LT(result.alignmentRmsDeg, 0.01);
  EXPECT_GT(result.alignmentPairs, 5);
  EXPECT_GT(result.points, 300);
  for (size_t i = 0; i < block.images.size(); ++i) {
    EXPECT_TRUE(block.images[i].oriented);
    EXPECT_LT(testing::RotationAngleDeg(block.images[i].rotation, block.trueRotation[i]), 1e-3) << i;
    EXPECT_EQ(block.images[i].centre, block.images[i].gnss);
  }
}

TEST(GlobalOrientation, Failures) {
  testing::TestBlock block = testing::MakeTestBlock(1, 4, 200);
  InitResult result;
  std::string error;
  EXPECT_FALSE(GlobalFirstOrientation(block.images, block.cameras, {}, block.tracks, InitOptions{}, result, &error));
  EXPECT_EQ(error, "no image pair could be verified: no common features");

  // Only images 0..2 have GNSS: the pairs among them give 3 baselines; with 0.3 m
  // sigma a 0.8 m baseline is too short.
  std::vector<PairGeometry> pairs = testing::TruePairs(block, 10);
  block.images[3].hasGnss = false;
  block.images[1].gnss = block.images[0].gnss;
  block.images[1].gnss[0] += 0.8;
  for (AtImage& image : block.images) image.gnssSigma = {0.3, 0.3, 0.3};
  EXPECT_FALSE(GlobalFirstOrientation(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, &error));
  EXPECT_EQ(error, "too few image pairs with GNSS positions to orient the block (2): a block without GNSS is not "
                   "supported yet");
  for (AtImage& image : block.images) image.gnssSigma = {0.1, 0.1, 0.1};
  EXPECT_TRUE(GlobalFirstOrientation(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, &error))
      << error;
  EXPECT_EQ(result.images, 3);  // the image without GNSS is never oriented here
  EXPECT_FALSE(block.images[3].oriented);

  block.images[2].hasGnss = false;
  EXPECT_FALSE(GlobalFirstOrientation(block.images, block.cameras, pairs, block.tracks, InitOptions{}, result, &error));
  EXPECT_EQ(error, "too few image pairs with GNSS positions to orient the block (1): a block without GNSS is not "
                   "supported yet");

  // Three baselines, but all of the same two images.
  std::vector<PairGeometry> same;
  for (const PairGeometry& p : pairs)
    if (p.imageA == 0 && p.imageB == 1) same.assign(3, p);
  ASSERT_EQ(same.size(), 3u);
  EXPECT_FALSE(GlobalFirstOrientation(block.images, block.cameras, same, block.tracks, InitOptions{}, result, &error));
  EXPECT_EQ(error, "fewer than three images could be oriented");
  EXPECT_EQ(result.images, 2);
}

// Rendered images through the whole chain: features, candidates, matching,
// tracks and the first orientation on GNSS at the true centres.
TEST(GlobalOrientation, RenderedStripEndToEnd) {
  testing::TempFolder folder("global_rendered");
  const synthetic::SyntheticOptions so = testing::RenderedStripOptions(6);
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder.path(), so, &error);
  ASSERT_TRUE(project) << error;
  testing::SyntheticAtBlock block = testing::MakeSyntheticAtBlock(std::move(*project));
  const Vec3d origin = block.trueCentre[0];
  for (size_t i = 0; i < block.images.size(); ++i) {
    AtImage& image = block.images[i];
    image.hasGnss = true;
    image.gnssSigma = {0.05, 0.05, 0.1};
    for (int k = 0; k < 3; ++k) image.gnss[k] = block.trueCentre[i][k] - origin[k];
  }
  FeatureOptions fo;
  fo.maxFeatures = 2000;
  std::vector<ImageFeatures> features;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ExtractFeatures(block.images, fo, features, warnings, {}, nullptr));
  PairMatchOptions mo;
  const auto candidates = ChooseCandidatePairs(block.images, mo, &features, {});
  std::vector<PairGeometry> pairs;
  ASSERT_TRUE(MatchPairs(block.images, block.cameras, features, candidates, mo, pairs, {}, nullptr, nullptr));
  std::vector<Track> tracks = BuildTracks(features, pairs);
  EXPECT_GT(tracks.size(), 500u);
  InitResult result;
  ASSERT_TRUE(GlobalFirstOrientation(block.images, block.cameras, pairs, tracks, InitOptions{}, result, &error))
      << error;
  EXPECT_EQ(result.images, 6);
  EXPECT_GT(result.points, 300);
  // A single strip leaves the roll about its own line weakly tied by the GNSS
  // baselines; the rotations among the images are close (a first orientation,
  // before any adjustment).
  for (size_t i = 0; i < block.images.size(); ++i) {
    EXPECT_LT(testing::RotationAngleDeg(block.images[i].rotation, block.trueRotation[i]), 3.0) << i;
    for (size_t j = i + 1; j < block.images.size(); ++j)
      EXPECT_LT(testing::RotationAngleDeg(Multiply(block.images[j].rotation, Transpose(block.images[i].rotation)),
                                          Multiply(block.trueRotation[j], Transpose(block.trueRotation[i]))),
                1.0)
          << i << "-" << j;
  }
}

}  // namespace
}  // namespace lumetra::at
