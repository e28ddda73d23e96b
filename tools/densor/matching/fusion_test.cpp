#include "tools/densor/matching/fusion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// Three nadir cameras 100 m above the plane z = 0, 30 m apart along x.
pg::PhotoBlock ThreeViews() { return NadirRow(TestCamera(40, 30, 100), 3, 30.0, 100); }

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

// A neighbour's depths are judged in its own map's pixels: a map one level up
// (half the focal length in its pixels) allows twice the depth difference.
TEST(FuseDepthMap, ToleranceInTheNeighboursOwnPixels) {
  const pg::PhotoBlock block = ThreeViews();
  const DepthMap reference = PlaneMap(0);
  DepthMap coarser = DepthMap::Blank(20, 15, 1, 2, 2);
  // 5 m behind the plane: beyond 100^2 / (100 x 30) = 3.3 m at the reference's
  // pixels, within 100^2 / (50 x 30) = 6.7 m at the neighbour's.
  std::fill(coarser.depth.begin(), coarser.depth.end(), 105.0f);
  std::fill(coarser.support.begin(), coarser.support.end(), uint8_t{1});
  // Not a partner: an agreeing view adds its own ray, 1 + 1 + 1 = 3.
  FusionSettings settings;
  settings.minRays = 3;
  settings.raysFromCoverage = false;
  FusionStats stats;
  const auto points = FuseDepthMap(block, 0, reference, {{1, &coarser, false}}, settings, {}, stats);
  // The strip that image 1 sees (x from 10 m) is kept.
  ASSERT_GT(points.size(), 0u);
  for (const DensePoint& p : points) EXPECT_GT(p.x, 9.5);
}

// The rays a point needs: minRays, or, following the coverage, no more than
// the views that see it (at least 2). A view counts as seeing the point when
// it does not contradict it, or with the views in frame whenever the point
// falls into its map, even where that map has no depth.
TEST(FuseDepthMap, RaysNeededFollowTheViewsThatSeeThePoint) {
  // Image 2 moved to 15 m: both neighbours see the strip from 10 to 20 m.
  pg::PhotoBlock block = ThreeViews();
  block.images[2].pose.center = {15, 0, 100};
  const DepthMap reference = PlaneMap(0);
  const DepthMap none = DepthMap::Blank(40, 30, 0, 1, 1);  // every depth unknown
  struct Case {
    const char* what;
    bool fromCoverage, visibleOnly;
    std::vector<FusionView> views;
    bool allKept;
  };
  const Case cases[] = {
      {"no neighbour, from the coverage: 2 rays needed, 1 + 1 given", true, true, {}, true},
      {"no neighbour, fixed: 3 rays needed", false, true, {}, false},
      {"neighbours without depths do not see the point", true, true, {{1, &none, true}, {2, &none, true}}, true},
      {"with the views in frame they see it, 3 rays needed", true, false, {{1, &none, true}, {2, &none, true}}, false},
  };
  for (const Case& c : cases) {
    FusionSettings settings;
    settings.minRays = 3;
    settings.raysFromCoverage = c.fromCoverage;
    settings.countVisibleViews = c.visibleOnly;
    FusionStats stats;
    const auto points = FuseDepthMap(block, 0, reference, c.views, settings, {}, stats);
    EXPECT_EQ(stats.candidates, 40 * 30) << c.what;
    if (c.allKept) {
      EXPECT_EQ(stats.fewRays, 0) << c.what;
      EXPECT_EQ(points.size(), 40u * 30u) << c.what;
    } else {
      EXPECT_GT(stats.fewRays, 0) << c.what;
      EXPECT_LT(points.size(), 40u * 30u) << c.what;
    }
  }
}

TEST(FuseDepthMap, BuffersKeptFromImageToImageLeaveNothingBehind) {
  // One worker's buffers through maps of different sizes and outcomes, then
  // the first map again: each time the points and figures of a fresh call.
  const pg::PhotoBlock block = ThreeViews();
  const DepthMap reference = PlaneMap(0), agree = PlaneMap(0.05), front = PlaneMap(20);
  DepthMap lone = DepthMap::Blank(40, 30, 0, 1, 1);
  lone.depth[15 * 40 + 10] = 100;
  lone.support[15 * 40 + 10] = 1;
  FusionSettings settings;
  settings.minRays = 2;
  struct Case {
    const DepthMap* map;
    const DepthMap* views;
  };
  const Case cases[] = {{&reference, &agree}, {&lone, &agree}, {&reference, &front}, {&reference, &agree}};
  FusionBuffers buffers;
  for (const Case& c : cases) {
    const std::vector<FusionView> views = {{1, c.views, true}, {2, c.views, true}};
    FusionStats fresh, kept;
    const std::vector<DensePoint> expected = FuseDepthMap(block, 0, *c.map, views, settings, {}, fresh);
    FuseDepthMapInto(block, 0, *c.map, views, settings, {}, kept, buffers);
    ASSERT_EQ(buffers.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(buffers.points[i].x, expected[i].x);
      EXPECT_EQ(buffers.points[i].y, expected[i].y);
      EXPECT_EQ(buffers.points[i].z, expected[i].z);
      EXPECT_EQ(buffers.points[i].weight, expected[i].weight);
    }
    EXPECT_EQ(kept.kept, fresh.kept);
    EXPECT_EQ(kept.hidden, fresh.hidden);
    EXPECT_EQ(kept.isolated, fresh.isolated);
  }
}

// Depths that the coarse reserve filled in (0x80: one level up, 0x40: two):
// a measured pixel is not judged by a neighbour's coarse depth, and coarse
// points keep only their own level's spacing.
TEST(FuseDepthMap, CoarseDepthsAreThinnedAndDoNotJudgeMeasuredOnes) {
  const pg::PhotoBlock block = ThreeViews();
  FusionSettings settings;
  settings.minRays = 2;
  settings.minSupport = 0;
  const DepthMap reference = PlaneMap(0);
  DepthMap coarseFront = PlaneMap(20);
  std::fill(coarseFront.support.begin(), coarseFront.support.end(), uint8_t{0x81});
  FusionStats stats;
  const auto points =
      FuseDepthMap(block, 0, reference, {{1, &coarseFront, true}, {2, &coarseFront, true}}, settings, {}, stats);
  EXPECT_EQ(stats.hidden, 0);
  EXPECT_EQ(stats.coarse, 0);
  for (const auto& [flag, spacing] : {std::pair<uint8_t, int>{0x81, 2}, {0x41, 4}}) {
    DepthMap coarse = PlaneMap(0);
    std::fill(coarse.support.begin(), coarse.support.end(), flag);
    const DepthMap agree = PlaneMap(0.05);
    FusionStats s;
    const auto thinned = FuseDepthMap(block, 0, coarse, {{1, &agree, true}, {2, &agree, true}}, settings, {}, s);
    ASSERT_GT(thinned.size(), 0u) << int(flag);
    EXPECT_EQ(s.coarse, static_cast<int64_t>(thinned.size()));
    // Each point carries its coarse class (1 one level up, 2 two levels up),
    // which the cloud and the grid merge count as a single ray.
    const uint8_t coarseClass = flag & 0x80 ? 1 : 2;
    for (const DensePoint& point : thinned) ASSERT_EQ(point.coarseClass, coarseClass) << int(flag);
    // Of the pixels the views confirm, one in spacing^2.
    const auto fine = FuseDepthMap(block, 0, PlaneMap(0), {{1, &agree, true}, {2, &agree, true}}, settings, {}, stats);
    EXPECT_NEAR(static_cast<double>(thinned.size()), static_cast<double>(fine.size()) / (spacing * spacing),
                0.1 * fine.size() / (spacing * spacing) + 2)
        << int(flag);
  }
}

// Water-coloured ground (blue and green well above red) gives no points; grey
// ground is kept; without the test the water stays too.
TEST(FuseDepthMap, WaterColouredAreasAreDropped) {
  const pg::PhotoBlock block = ThreeViews();
  const DepthMap reference = PlaneMap(0), agree = PlaneMap(0.05);
  FusionSettings settings;
  settings.minRays = 2;
  auto colours = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb(40 * 30 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = r;
      rgb[i + 1] = g;
      rgb[i + 2] = b;
    }
    return rgb;
  };
  const std::vector<FusionView> views{{1, &agree, true}, {2, &agree, true}};
  FusionStats water, grey, off;
  EXPECT_TRUE(FuseDepthMap(block, 0, reference, views, settings, colours(20, 80, 150), water).empty());
  EXPECT_GT(water.water, 0);
  EXPECT_GT(FuseDepthMap(block, 0, reference, views, settings, colours(120, 120, 120), grey).size(), 0u);
  EXPECT_EQ(grey.water, 0);
  settings.waterTest = false;
  EXPECT_GT(FuseDepthMap(block, 0, reference, views, settings, colours(20, 80, 150), off).size(), 0u);
  EXPECT_EQ(off.water, 0);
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
    for (const DensePoint& p : points) ASSERT_EQ(p.normalAxis, c.axis) << c.what;
    // Aerial runs merge every point along z.
    settings.distanceInSpace = false;
    for (const DensePoint& p : FuseDepthMap(block, 0, map, {}, settings, {}, stats)) ASSERT_EQ(p.normalAxis, 2) << c.what;
  }
  // In a metric frame of scale k a plan step of the block is 1 / k metres:
  // depths growing 0.7 m a column (1 to 1.3 m across in metres, a quarter of
  // that in the block's units) make a gentle slope that faces z either way.
  pg::PhotoBlock framed = block;
  framed.images[0].pose.metricFrame.active = true;
  framed.images[0].pose.metricFrame.k = 0.25;
  DepthMap slope = PlaneMap(0);
  for (int r = 0; r < slope.height; ++r) {
    for (int k = 0; k < slope.width; ++k) slope.depth[static_cast<size_t>(r) * slope.width + k] += 0.7 * k;
  }
  settings.distanceInSpace = true;
  FusionStats stats;
  for (const auto& [which, axis] : {std::pair<const pg::PhotoBlock*, int>{&block, 2}, {&framed, 2}}) {
    const auto points = FuseDepthMap(*which, 0, slope, {}, settings, {}, stats);
    ASSERT_EQ(points.size(), 40u * 30u);
    for (const DensePoint& p : points) ASSERT_EQ(p.normalAxis, axis);
  }
}

}  // namespace
}  // namespace lumetra::dense
