#include "tools/densor/matching/fusion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// Three nadir cameras 100 m above the plane z = 0, 30 m apart along x.
pg::PhotoBlock ThreeViews() {
  pg::PhotoBlock block;
  block.cameras.push_back(TestCamera(40, 30, 100));
  for (int i = 0; i < 3; ++i) {
    pg::BlockImage image;
    image.camera = 0;
    image.pose.center = {30.0 * i, 0, 100};
    block.images.push_back(image);
  }
  return block;
}

// The depths of the plane z = height in an image (nadir view: the depth is the height difference).
DepthMap PlaneMap(double height) {
  DepthMap map = DepthMap::Blank(40, 30, 0, 1, 1);
  std::fill(map.depth.begin(), map.depth.end(), static_cast<float>(100 - height));
  std::fill(map.support.begin(), map.support.end(), uint8_t{1});
  return map;
}

TEST(FuseDepthMap, AgreementOcclusionAndIsolation) {
  const pg::PhotoBlock block = ThreeViews();
  const DepthMap reference = PlaneMap(0), agree = PlaneMap(0.05), front = PlaneMap(20);
  FusionSettings settings;
  settings.minRays = 2;
  FusionStats stats;
  // Both neighbours agree: every pixel that they see becomes a point near z = 0.
  auto points = FuseDepthMap(block, 0, reference, {{1, &agree, true}, {2, &agree, true}}, settings, {}, stats);
  ASSERT_GT(points.size(), 0u);
  EXPECT_EQ(stats.hidden, 0);
  for (const DensePoint& p : points) EXPECT_NEAR(p.z, 0.0, 0.05);
  // Both neighbours see something 20 m in front: where they see the point it
  // is hidden; only the strip they do not see (x < 10 m) keeps its points.
  stats = {};
  points = FuseDepthMap(block, 0, reference, {{1, &front, true}, {2, &front, true}}, settings, {}, stats);
  EXPECT_GT(stats.hidden, 0);
  ASSERT_GT(points.size(), 0u);
  for (const DensePoint& p : points) EXPECT_LT(p.x, 10.5);
  // A lone depth with no neighbouring support is isolated.
  DepthMap lone = DepthMap::Blank(40, 30, 0, 1, 1);
  lone.depth[15 * 40 + 10] = 100;
  lone.support[15 * 40 + 10] = 1;
  stats = {};
  points = FuseDepthMap(block, 0, lone, {{1, &agree, true}}, settings, {}, stats);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(stats.isolated, 1);
}

TEST(FuseDepthMap, OwnershipInPlanOrInSpace) {
  // The reference 100 m above the plane, a neighbour 2 m aside but 300 m up:
  // in plan the neighbour is closer to most points, in space it is far.
  pg::PhotoBlock block = ThreeViews();
  block.images[1].pose.center = {2, 0, 300};
  DepthMap high = DepthMap::Blank(40, 30, 0, 1, 1);
  std::fill(high.depth.begin(), high.depth.end(), 300.0f);
  std::fill(high.support.begin(), high.support.end(), uint8_t{1});
  const DepthMap reference = PlaneMap(0);
  FusionSettings settings;
  settings.minRays = 2;
  settings.blendViews = 1;
  FusionStats plan, space;
  const auto inPlan = FuseDepthMap(block, 0, reference, {{1, &high, true}}, settings, {}, plan);
  settings.distanceInSpace = true;
  const auto inSpace = FuseDepthMap(block, 0, reference, {{1, &high, true}}, settings, {}, space);
  EXPECT_GT(plan.notOwner, 0);
  for (const DensePoint& p : inPlan) EXPECT_LE(p.x, 1.0);
  EXPECT_EQ(space.notOwner, 0);
  EXPECT_EQ(inSpace.size(), 40u * 30u);  // every pixel of the reference
  EXPECT_LT(inPlan.size(), 40u * 30u * 6 / 10);
}

TEST(FuseDepthMap, SceneRunsRecordTheAxisNearestTheNormal) {
  // Seen from above: a level plane faces z; depths growing 5 m a column make
  // a slope facing x, growing 5 m a row one facing y.
  const pg::PhotoBlock block = ThreeViews();
  struct Case {
    const char* what;
    double perColumn, perRow;
    int axis;
  };
  const Case cases[] = {{"level", 0, 0, 2}, {"steep along x", 5, 0, 0}, {"steep along y", 0, 5, 1}};
  FusionSettings settings;
  settings.minRays = 2;
  settings.minSupport = 0;
  for (const Case& c : cases) {
    DepthMap map = PlaneMap(0);
    for (int r = 0; r < map.height; ++r) {
      for (int k = 0; k < map.width; ++k) map.depth[static_cast<size_t>(r) * map.width + k] += c.perColumn * k + c.perRow * r;
    }
    FusionStats stats;
    settings.distanceInSpace = true;
    const auto points = FuseDepthMap(block, 0, map, {}, settings, {}, stats);
    ASSERT_EQ(points.size(), 40u * 30u) << c.what;
    for (const DensePoint& p : points) ASSERT_EQ(p.state, c.axis) << c.what;
    // Aerial runs merge every point along z.
    settings.distanceInSpace = false;
    for (const DensePoint& p : FuseDepthMap(block, 0, map, {}, settings, {}, stats)) ASSERT_EQ(p.state, 2) << c.what;
  }
}

}  // namespace
}  // namespace lumetra::dense
