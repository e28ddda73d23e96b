#include "pg/footprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::NadirPose;
using testing::TestCamera;
using testing::TiltedPose;

const Polygon kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(ImageFootprint, NadirImageAndInset) {
  const FrameCamera camera = TestCamera(4000, 3000, 4000);  // 1 px = 0.25 m at 1000 m
  const ImagePose pose = NadirPose({1000, 2000, 1000});
  const Polygon full = ImageFootprint(camera, pose, 0, 0);
  ASSERT_EQ(full.size(), 4u);
  // Corner order: top-left, top-right, bottom-right, bottom-left of the image;
  // image y runs down, so the top edge lies to the north.
  const Vec2 expected[] = {{500, 2375}, {1500, 2375}, {1500, 1625}, {500, 1625}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(full[i].x, expected[i].x, 1e-9);
    EXPECT_NEAR(full[i].y, expected[i].y, 1e-9);
  }
  const Polygon inset = ImageFootprint(camera, pose, 0, 0.1);
  ASSERT_EQ(inset.size(), 4u);
  EXPECT_NEAR(inset[0].x, 600, 1e-9);
  EXPECT_NEAR(inset[0].y, 2300, 1e-9);
  EXPECT_NEAR(PolygonArea(inset), 800.0 * 600.0, 1e-6);
  // A camera below the plane sees no footprint.
  EXPECT_TRUE(ImageFootprint(camera, pose, 1500, 0).empty());
}

TEST(ImageFootprint, ObliqueImageIsCutAtTheHorizonDistance) {
  const FrameCamera camera = TestCamera(4000, 3000, 2000);
  // Tilted 80 degrees about x: the upper part of the image looks above the horizon.
  const ImagePose pose = TiltedPose({0, 0, 100}, 80 * std::numbers::pi / 180, 0, 0);
  const Polygon fp = ImageFootprint(camera, pose, 0, 0);
  ASSERT_GE(fp.size(), 3u);
  const double cut = std::tan(75 * std::numbers::pi / 180) * 100;
  double farthest = 0;
  for (const Vec2& v : fp) farthest = std::max(farthest, std::hypot(v.x, v.y));
  EXPECT_NEAR(farthest, cut, 1e-6 * cut + 1e-9);
  EXPECT_GT(SignedArea(fp), 0);  // the hull runs counter-clockwise
  // Looking straight up: no ray looks down.
  EXPECT_TRUE(ImageFootprint(camera, TiltedPose({0, 0, 100}, std::numbers::pi, 0, 0), 0, 0).empty());
}

TEST(Polygons, IntersectionCases) {
  EXPECT_EQ(IntersectConvexPolygons(kSquare, kSquare), kSquare);
  const Polygon far = {{20, 20}, {30, 20}, {30, 30}};
  EXPECT_TRUE(IntersectConvexPolygons(kSquare, far).empty());
  EXPECT_TRUE(IntersectConvexPolygons(kSquare, {{0, 0}, {1, 1}}).empty());

  const Polygon shifted = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
  const Polygon a = IntersectConvexPolygons(kSquare, shifted);
  EXPECT_NEAR(PolygonArea(a), 25, 1e-12);
  const Polygon clockwise(shifted.rbegin(), shifted.rend());
  EXPECT_EQ(IntersectConvexPolygons(kSquare, clockwise), a);
}

TEST(Polygons, ContainmentAndArea) {
  const Polygon clockwise(kSquare.rbegin(), kSquare.rend());
  for (const Polygon& p : {kSquare, clockwise}) {
    EXPECT_TRUE(PolygonContains(p, {5, 5}));
    EXPECT_TRUE(PolygonContains(p, {10, 5}));   // on an edge
    EXPECT_TRUE(PolygonContains(p, {0, 0}));    // on a vertex
    EXPECT_FALSE(PolygonContains(p, {10.001, 5}));
  }
  EXPECT_FALSE(PolygonContains({{0, 0}, {1, 1}}, {0, 0}));
  EXPECT_EQ(SignedArea(kSquare), 100);
  EXPECT_EQ(SignedArea(clockwise), -100);
  EXPECT_EQ(PolygonArea(clockwise), 100);
  EXPECT_EQ(SignedArea({}), 0);
}

TEST(Polygons, ConvexHull) {
  const Polygon hull = ConvexHull({{5, 5}, {0, 0}, {10, 0}, {5, 0}, {10, 10}, {0, 10}, {10, 0}, {2, 7}});
  const Polygon expected = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(hull, expected);
  EXPECT_EQ(ConvexHull({{3, 1}, {1, 2}}), (Polygon{{1, 2}, {3, 1}}));
  EXPECT_EQ(ConvexHull({{0, 0}, {1, 1}, {2, 2}}).size(), 2u);  // collinear
}

}  // namespace
}  // namespace lumetra::pg
