/*
 * Drives the catalogue through small blocks built in memory. Image and Block supply the scene,
 * LookingNorth tilts the cameras, and BuildPairCatalogue or the scoring functions give the result
 * to compare. Distances are chosen so that picking by score and picking by distance would give
 * different partners. Nothing is read from disk: the stereo paths only have to be non-empty.
 */
#include "app/stereo/pair_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pg/rotation.h"
#include "pg/rpc_model.h"

namespace lumetra::imagestereo {
namespace {

constexpr double kRad = std::numbers::pi / 180;

// Camera 0 is the one Block adds, so an image made here is complete only inside such a block. The
// default rotation serves as the straight-down view.
pg::BlockImage Image(const std::string& label, pg::Vec3 centre, pg::Mat3 rotation = {}) {
  pg::BlockImage image;
  image.label = label;
  image.camera = 0;
  image.stereoPath = label + ".tif";
  image.pose.center = centre;
  image.pose.rotation = rotation;
  return image;
}

pg::PhotoBlock Block(std::vector<pg::BlockImage> images) {
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.widthPx = 1000;
  camera.heightPx = 800;
  camera.fxPx = camera.fyPx = 1000;
  camera.cxPx = 500;
  camera.cyPx = 400;
  block.cameras.push_back(camera);
  block.images = std::move(images);
  return block;
}

// Tilted theta from the vertical, looking north.
pg::Mat3 LookingNorth(double thetaDeg) { return pg::RotationX(thetaDeg * kRad); }

// Entries keep the lower image index first, so `a` must be the lower one; a swapped query finds
// nothing.
bool Has(const std::vector<StereoPairEntry>& pairs, int a, int b) {
  for (const StereoPairEntry& e : pairs) {
    if (e.first == a && e.second == b) return true;
  }
  return false;
}

TEST(ObliquePairScore, RewardsTheBaseAcrossTheViewAndConvergence) {
  const pg::Mat3 north = LookingNorth(50);
  pg::PhotoBlock block = Block({Image("a", {0, 0, 100}, north), Image("b", {10, 0, 100}, north)});
  // Parallel views, a 10 m base square to them: the base itself.
  EXPECT_NEAR(ObliquePairScore(block, 0, 1), 10, 1e-9);

  // Turned 5 degrees towards each other: the views meet in front, tripled
  // but lowered by their 10-degree difference.
  block.images[0].pose.rotation = pg::Mat3::Multiply(pg::RotationZ(-5 * kRad), north);
  block.images[1].pose.rotation = pg::Mat3::Multiply(pg::RotationZ(5 * kRad), north);
  const double converging = ObliquePairScore(block, 0, 1);
  // The limits are the 10 m base of the parallel case and its triple, 30.
  EXPECT_GT(converging, 10);
  EXPECT_LT(converging, 30);

  struct Case {
    const char* what;
    pg::Vec3 second;
    double secondTilt;
  };
  // The tilts of the first case are 50 and 10 degrees, 40 apart against a limit of 30. The second
  // has no base across the view at all, so it also falls under the half metre.
  for (const Case& c : {Case{"views 40 degrees apart", {10, 0, 100}, 10},
                        Case{"base along the view", {0, 10, 100}, 50},
                        Case{"base under half a metre", {0.3, 0, 100}, 50}}) {
    pg::PhotoBlock refused = Block({Image("a", {0, 0, 100}, north), Image("b", c.second, LookingNorth(c.secondTilt))});
    EXPECT_EQ(ObliquePairScore(refused, 0, 1), -1) << c.what;
  }
}

TEST(PairCatalogue, NearestPartnersOncePerPairInNameByteOrder) {
  const pg::PhotoBlock block = Block({Image("IMG_2", {0, 0, 100}), Image("IMG_3", {10, 0, 100}),
                                      Image("IMG_10", {100, 0, 100}), Image("IMG_11", {110, 0, 100})});
  const std::vector<StereoPairEntry> pairs = BuildPairCatalogue(block);
  // The images stand at 0, 10, 100 and 110 m, so the nearest partner is mutual in both groups:
  // four choices must shrink to two entries.
  ASSERT_EQ(pairs.size(), 2u);
  // Bytes are compared, not numbers: '1' sorts before '2', which puts IMG_10 ahead of IMG_2
  // although its index is higher.
  EXPECT_EQ(pairs[0].name, "IMG_10 - IMG_11");
  EXPECT_EQ(pairs[1].name, "IMG_2 - IMG_3");
  EXPECT_EQ(pairs[1].first, 0);
  EXPECT_EQ(pairs[1].second, 1);
  EXPECT_EQ(PairListText(pairs), "IMG_10 - IMG_11, IMG_2 - IMG_3");
}

TEST(PairCatalogue, LeavesOutWhatCannotPair) {
  pg::PhotoBlock block = Block({Image("a", {0, 0, 100}), Image("b", {10, 0, 100})});
  block.images[1].stereoPath.clear();
  EXPECT_TRUE(BuildPairCatalogue(block).empty());
  // The path is restored first, so that the disabled flag alone has to empty the catalogue.
  block.images[1].stereoPath = "b.tif";
  block.images[1].enabled = false;
  EXPECT_TRUE(BuildPairCatalogue(block).empty());
}

TEST(PairCatalogue, MixedBlocksPairOnlyTheNadirImages) {
  std::vector<pg::BlockImage> images;
  for (int i = 0; i < 4; ++i) images.push_back(Image("n" + std::to_string(i), {i * 10.0, 0, 100}));
  // Each oblique image stands 5 m from a nadir image while the nadir images are 10 m apart.
  // Choosing by distance alone would therefore mix the two kinds.
  for (int i = 0; i < 4; ++i) {
    images.push_back(Image("o" + std::to_string(i), {i * 10.0 + 5, 0, 100}, LookingNorth(50)));
  }
  const pg::PhotoBlock block = Block(images);
  // A precondition of the test: the block must read as nadir although half its images have an R33
  // of cos 50 = 0.64. A plain mean would give 0.82.
  ASSERT_GT(block.NadirCosine(), 0.9);
  const std::vector<StereoPairEntry> pairs = BuildPairCatalogue(block);
  // Without this an empty catalogue would pass the loop below.
  ASSERT_FALSE(pairs.empty());
  for (const StereoPairEntry& e : pairs) {
    EXPECT_LT(e.first, 4) << e.name;
    EXPECT_LT(e.second, 4) << e.name;
  }
}

TEST(PairCatalogue, ObliqueImagesTakeTheBestScoreOrFallBackToTheNearest) {
  const pg::Mat3 north = LookingNorth(50);
  // b is nearer to a, but c gives the better oblique model.
  const pg::PhotoBlock scored =
      Block({Image("a", {0, 0, 100}, north), Image("b", {3, 0, 100}, north), Image("c", {12, 0, 100}, north)});
  // With parallel views the score is the base: a-b 3, b-c 9, a-c 12. So a and c choose each other,
  // b chooses c, and a-b is nobody's choice.
  const std::vector<StereoPairEntry> pairs = BuildPairCatalogue(scored);
  EXPECT_TRUE(Has(pairs, 0, 2));
  EXPECT_FALSE(Has(pairs, 0, 1));
  for (const StereoPairEntry& e : pairs) EXPECT_GT(e.score, 0) << e.name;

  // One behind the other along the view: no oblique model, the nearest image
  // is taken and the entry has no score.
  const pg::PhotoBlock unscored = Block({Image("a", {0, 0, 100}, north), Image("b", {0, 20, 100}, north)});
  const std::vector<StereoPairEntry> fallback = BuildPairCatalogue(unscored);
  ASSERT_EQ(fallback.size(), 1u);
  // The -1 of a refused pair must not reach the entry, which reads 0 and so prints without
  // brackets.
  EXPECT_EQ(fallback[0].score, 0);
  EXPECT_EQ(PairListText(fallback), "a - b");
}

TEST(PairCatalogue, SatelliteScenesPreferAStereoBaseToHeight) {
  // Scene 0 at height 1000 chooses between a partner at B/H `win` (east) and
  // one at B/H `lose` (west); an extra scene keeps the loser busy elsewhere.
  struct Case {
    double win;
    double lose;
    pg::Vec2 extra;
  };
  // More is not simply better: 0.5 beats 0.9, yet 0.2 beats 0.1. A pair enters the list when
  // either side chooses it, so the loser must not choose scene 0. In the first case it stands 900
  // m from scene 0 but 500 m from the extra scene, a ratio of 0.5.
  for (const Case c : {Case{0.5, 0.9, {-900, -500}}, Case{0.2, 0.1, {-100, -50}}, Case{0.12, 0.1, {-100, -50}}}) {
    std::vector<pg::BlockImage> images = {Image("s0", {0, 0, 1000}), Image("w", {c.win * 1000, 0, 1000}),
                                          Image("l", {-c.lose * 1000, 0, 1000}),
                                          Image("x", {c.extra.x, c.extra.y, 1000})};
    // The RPC model is all that sets these scenes apart from the frame images of the other tests.
    for (pg::BlockImage& image : images) image.rpc = std::make_shared<pg::RpcModel>();
    const std::vector<StereoPairEntry> pairs = BuildPairCatalogue(Block(images));
    EXPECT_TRUE(Has(pairs, 0, 1)) << c.win << " over " << c.lose;
    EXPECT_FALSE(Has(pairs, 0, 2)) << c.win << " over " << c.lose;
  }
  const pg::PhotoBlock block = Block({Image("a", {0, 0, 1000}), Image("b", {300, 0, 1000})});
  // The centres lie 1000 - 100 = 900 above the reference. In the next check the mean reference is
  // 1100, so H is -100 and the ratio 0.
  EXPECT_NEAR(SatelliteBaseToHeight(block, 0, 1, {100, 100}), 300.0 / 900, 1e-12);
  EXPECT_EQ(SatelliteBaseToHeight(block, 0, 1, {1000, 1200}), 0);
}

TEST(PairCatalogue, PairNameOfVirtualImages) {
  const pg::PhotoBlock block = Block({Image("a", {0, 0, 100}), Image("b", {10, 0, 100})});
  EXPECT_EQ(PairName(&block, {0, 1}), "a - b");
  // Both ends of the range are tried: -1 lies below it, and 2 is one past the last of two images.
  EXPECT_EQ(PairName(&block, {-1, 2}), "(virtuale) - (virtuale)");
  EXPECT_EQ(PairName(nullptr, {0, 1}), "(virtuale) - (virtuale)");
}

}  // namespace
}  // namespace lumetra::imagestereo
