/*
 * Checks the pair selection, class rounding and refusals on small blocks built in memory, where
 * poses, enabled flags and source paths decide the outcome. Expected pairs are compared in order,
 * since the order in which pairs are visited is part of the result.
 */
#include "pg/kappa_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/rotation.h"

namespace lumetra::pg {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

// Angles are in degrees. Every image refers to camera 0, so a block using these needs at least one
// camera.
BlockImage ImageAt(Vec3 centre, double kappaDeg = 0, double phiDeg = 0) {
  BlockImage image;
  image.sourcePath = "x.tif";
  image.camera = 0;
  image.pose.center = centre;
  image.pose.rotation = RotationFromAngles(0, phiDeg * kDeg, kappaDeg * kDeg, 0);
  return image;
}

// The class is -kappa rounded to the nearest quarter turn, modulo 4: 46 gives -0.51, rounded to
// -1, hence 3; 44 still rounds to 0.
TEST(KappaClass, QuarterTurnsAboutTheVertical) {
  struct Case {
    double kappa;
    int cls;
  } cases[] = {{0, 0},   {44, 0},     {46, 3},  {90, 3},  {180, 2},
               {-90, 1}, {-135.1, 2}, {269, 1}, {-179, 2}};  // atan2 of r01, r00 is -kappa
  for (const Case& c : cases) EXPECT_EQ(KappaClass(ImageAt({}, c.kappa)), c.cls) << c.kappa;
}

TEST(NeighbourPairs, FromTheMiddleOfTheDistanceOrderOutwards) {
  PhotoBlock block;
  block.cameras.resize(1);
  // Gaps 1, 2, 3, 4, 5 along a line: image i's nearest is i - 1 or i + 1.
  for (double x : {0.0, 1.0, 3.0, 6.0, 10.0, 15.0}) block.images.push_back(ImageAt({x, 0, 100}));
  // Records (sorted): (0,1) twice at 1, (1,2) 4, (2,3) 9, (3,4) 16, (4,5) 25,
  // visited at positions 3, 2, 4, 1, 5, 0.
  using Pairs = std::vector<std::pair<int, int>>;
  const Pairs expected = {{2, 3}, {1, 2}, {3, 4}, {0, 1}, {4, 5}};
  // Position 0 repeats (0,1) and is dropped, so six records leave five pairs.
  EXPECT_EQ(NeighbourPairs(block, 10), expected);
  EXPECT_EQ(NeighbourPairs(block, 2), (Pairs{{2, 3}, {1, 2}}));

  block.images[2].enabled = false;
  block.images[3].sourcePath.clear();
  // Images 0, 1, 4 and 5 remain, with records (0,1) twice at 1 and (4,5) twice at 25; the middle
  // position, 2, holds (4,5).
  EXPECT_EQ(NeighbourPairs(block, 10), (Pairs{{4, 5}, {0, 1}}));
}

TEST(NeighbourPairs, PrefersImagesLookingTheSameWay) {
  PhotoBlock block;
  block.cameras.resize(1);
  block.images = {ImageAt({0, 0, 100}), ImageAt({1, 0, 100}, 0, 30), ImageAt({3, 0, 100})};
  // Image 0 passes over image 1 (30 degrees off) for image 2; image 1 has no
  // alike partner and takes the nearest of all.
  const auto pairs = NeighbourPairs(block, 10);
  // Sorted records are (0,1) at 1 and (0,2) twice at 9, so the middle one is (0,2).
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}}));
}

TEST(FindKappaCorrections, EmptyAndDisabledBlocks) {
  PhotoBlock block;
  std::string report;
  auto r = FindKappaCorrections(block, &report);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  block.cameras.resize(1);
  block.images = {ImageAt({0, 0, 100}), ImageAt({1, 0, 100})};
  for (BlockImage& image : block.images) image.enabled = false;
  r = FindKappaCorrections(block, &report);
  ASSERT_TRUE(r);
  // Disabled images keep their entry, so the result stays parallel to the block's images.
  EXPECT_EQ(*r, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(report, "");
}

TEST(CheckPairFit, Refusals) {
  PhotoBlock block;
  block.cameras.resize(1);
  block.images = {ImageAt({0, 0, 100}), ImageAt({1, 0, 100})};
  EXPECT_EQ(CheckPairFit(block, 0, 2, {}).error, "image index out of the block");
  PairFitOptions prepared;
  prepared.usePrepared = true;
  EXPECT_EQ(CheckPairFit(block, 0, 1, prepared).error, "stereo images not prepared");
  block.images[1].sourcePath.clear();
  EXPECT_EQ(CheckPairFit(block, 0, 1, {}).error, "image without a source file");
}

}  // namespace
}  // namespace lumetra::pg
