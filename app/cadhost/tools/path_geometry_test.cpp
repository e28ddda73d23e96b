#include "app/cadhost/tools/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra::cadtools {
namespace {

EntityPath Path(uint32_t id, std::vector<Point3> pts, bool closed = false) {
  EntityPath p;
  p.id = id;
  p.type = 3;
  p.points = std::move(pts);
  p.closed = closed;
  return p;
}

void ExpectPoint(const Point3& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
  EXPECT_NEAR(p.z, z, 1e-9);
}

const EntityPath kSquare = Path(1, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);

TEST(PathGeometry, SegmentIntersection) {
  double t = 0, u = 0;
  // End to end counts, within the margin.
  EXPECT_TRUE(geom::IntersectSegments({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, t, u));
  EXPECT_NEAR(t, 1, 1e-12);
  EXPECT_NEAR(u, 0, 1e-12);
  // Collinear overlap, parallel and zero-length segments never hit.
  EXPECT_FALSE(geom::IntersectSegments({0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, t, u));
  EXPECT_FALSE(geom::IntersectSegments({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, t, u));
  EXPECT_FALSE(geom::IntersectSegments({1, -1, 0}, {1, -1, 5}, {0, -1, 0}, {2, -1, 0}, t, u));
  EXPECT_TRUE(geom::IntersectSegments({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, t, u));
  EXPECT_NEAR(t, 0.5, 1e-12);
}

TEST(PathGeometry, ParametersAndSubPaths) {
  const EntityPath open = Path(1, {{0, 0, 0}, {10, 0, 10}});
  ExpectPoint(geom::PointAtParam(open, 5), 10, 0, 10);
  ExpectPoint(geom::PointAtParam(open, 0.25), 2.5, 0, 2.5);
  ExpectPoint(geom::PointAtParam(kSquare, 4), 0, 0, 0);
  EXPECT_TRUE(geom::PointInRing(kSquare.points, 5, 5));
  EXPECT_FALSE(geom::PointInRing(kSquare.points, 15, 5));
  EXPECT_FALSE(geom::PointInRing({}, 0, 0));

  const auto whole = geom::SubPath(kSquare, 2.5, 2.5);
  ASSERT_EQ(whole.size(), 6u);
  ExpectPoint(whole[0], 5, 10, 0);
  ExpectPoint(whole[1], 0, 10, 0);
  ExpectPoint(whole[2], 0, 0, 0);
  ExpectPoint(whole[5], 5, 10, 0);
  const auto across = geom::SubPath(kSquare, 3.5, 0.5);
  ASSERT_EQ(across.size(), 3u);
  ExpectPoint(across[0], 0, 5, 0);
  ExpectPoint(across[1], 0, 0, 0);
  ExpectPoint(across[2], 5, 0, 0);
  EXPECT_DOUBLE_EQ(geom::PlanLength(kSquare.points), 30);
}

TEST(PathGeometry, CrossingIntervals) {
  const EntityPath open = Path(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_TRUE(geom::CrossingIntervals(open, {0, 3}).empty());
  const auto two = geom::CrossingIntervals(open, {1.50000005, 1.5});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], std::make_pair(0.0, 1.5));
  EXPECT_EQ(two[1], std::make_pair(1.5, 3.0));
  const auto ring = geom::CrossingIntervals(kSquare, {0, 3.99999999999});
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0], std::make_pair(0.0, 0.0));
}

TEST(FenceClip, KeepsCutsAndErases) {
  const std::vector<Point3> fence = kSquare.points;
  const EntityPath inside = Path(10, {{2, 2, 0}, {8, 2, 0}});
  const EntityPath outside = Path(11, {{20, 2, 0}, {30, 2, 0}});
  const EntityPath crossing = Path(12, {{-5, 5, 0}, {15, 5, 0}});
  // Ends exactly on the border do not cut: judged by the midpoint.
  const EntityPath touching = Path(13, {{0, 3, 0}, {10, 3, 0}});

  auto r = geom::ClipByFence({inside, outside, crossing, touching}, fence, true, true);
  EXPECT_EQ(r.kept, 2u);
  EXPECT_EQ(r.erased, 1u);
  EXPECT_EQ(r.cut, 1u);
  ASSERT_EQ(r.plan.sources, (std::vector<uint32_t>{11, 12}));
  ASSERT_EQ(r.plan.pieces.size(), 1u);
  EXPECT_EQ(r.plan.pieces[0].source, 1u);
  ExpectPoint(r.plan.pieces[0].points.front(), 0, 5, 0);
  ExpectPoint(r.plan.pieces[0].points.back(), 10, 5, 0);

  // Cut at border off: the crossing path stays whole.
  r = geom::ClipByFence({crossing}, fence, false, false);
  EXPECT_EQ(r.kept, 1u);
  EXPECT_TRUE(r.plan.sources.empty());

  // A closed ring crossed twice: the staying part runs across its start.
  const EntityPath ring = Path(14, {{5, 2, 0}, {-5, 2, 0}, {-5, -2, 0}, {5, -2, 0}}, true);
  r = geom::ClipByFence({ring}, fence, true, true);
  EXPECT_EQ(r.cut, 1u);
  ASSERT_EQ(r.plan.pieces.size(), 1u);
  const auto& pts = r.plan.pieces[0].points;
  ASSERT_EQ(pts.size(), 3u);
  ExpectPoint(pts[0], 5, 0, 0);
  ExpectPoint(pts[1], 5, 2, 0);
  ExpectPoint(pts[2], 0, 2, 0);
}

TEST(Split, CrossingsOverpassesAndJunctions) {
  const EntityPath a = Path(1, {{0, 0, 10}, {10, 0, 10}});
  const EntityPath high = Path(2, {{5, -5, 12.5}, {5, 5, 12.5}});
  const EntityPath step = Path(3, {{5, -5, 11}, {5, 5, 11}});

  auto r = geom::SplitAtCrossings({a, high}, true, 1.0);
  EXPECT_EQ(r.overpasses, 1);
  EXPECT_EQ(r.crossings, 0);
  EXPECT_TRUE(r.plan.sources.empty());

  // A height difference of exactly the minimum is split.
  r = geom::SplitAtCrossings({a, step}, true, 1.0);
  EXPECT_EQ(r.crossings, 1);
  EXPECT_EQ(r.plan.sources, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(r.plan.pieces.size(), 4u);

  // T junction: the ending line is not cut, the other one is.
  const EntityPath stem = Path(4, {{5, 0, 10}, {5, 8, 10}});
  r = geom::SplitAtCrossings({a, stem}, true, 1.0);
  EXPECT_EQ(r.plan.sources, (std::vector<uint32_t>{1}));

  // A self-crossing polyline is not cut by itself.
  const EntityPath bow = Path(5, {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}});
  EXPECT_TRUE(geom::SplitAtCrossings({bow, Path(6, {{50, 50, 0}, {60, 60, 0}})}, true, 1).plan.sources.empty());

  // A closed ring crossed once opens into one polyline.
  const EntityPath ring = Path(7, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
  const EntityPath spur = Path(8, {{2, 2, 0}, {2, -3, 0}});
  r = geom::SplitAtCrossings({ring, spur}, false, 0);
  ASSERT_EQ(r.plan.sources.size(), 2u);
  EXPECT_EQ(r.plan.pieces[0].source, 0u);
  EXPECT_EQ(r.plan.pieces[0].points.size(), 6u);
}

TEST(Lengthen, EndsSlopesAndShortSides) {
  const EntityPath rising = Path(1, {{0, 0, 0}, {10, 0, 1}});
  auto r = geom::LengthenEnds({rising}, "END", 5, true);
  ASSERT_EQ(r.moves.size(), 1u);
  EXPECT_EQ(r.moves[0].vertex, 1u);
  ExpectPoint(r.moves[0].to, 15, 0, 1.5);
  r = geom::LengthenEnds({rising}, "END", 5, false);
  ExpectPoint(r.moves[0].to, 15, 0, 1);

  r = geom::LengthenEnds({rising}, "BOTH", 2, false);
  ASSERT_EQ(r.moves.size(), 2u);
  ExpectPoint(r.moves[0].to, -2, 0, 0);
  ExpectPoint(r.moves[1].to, 12, 0, 1);

  // The last two vertices coincide in plan: the side before them counts.
  const EntityPath doubled = Path(2, {{0, 0, 0}, {10, 0, 0}, {10, 0, 3}});
  r = geom::LengthenEnds({doubled}, "END", 1, false);
  ASSERT_EQ(r.moves.size(), 1u);
  EXPECT_EQ(r.moves[0].vertex, 2u);
  ExpectPoint(r.moves[0].to, 11, 0, 3);

  r = geom::LengthenEnds({Path(3, {{0, 0, 0}, {2, 0, 0}}), kSquare}, "END", -2, false);
  EXPECT_TRUE(r.moves.empty());
  EXPECT_EQ(r.tooShort, 1u);
  EXPECT_EQ(r.closed, 1u);
}

TEST(Reshape, OpenAndClosedLines) {
  const EntityPath line = Path(1, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  // Three crossings: the part between the first and the third is replaced; a
  // stretch drawn against the line still runs with it.
  const EntityPath stretch = Path(2, {{16, -1, 5}, {16, 1, 5}, {9, 1, 5}, {9, -1, 5}, {4, -1, 5}, {4, 1, 5}});
  auto r = geom::ReshapeByStretch(line, stretch, true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.hits, 3u);
  ASSERT_EQ(r.points.size(), 8u);
  ExpectPoint(r.points[0], 0, 0, 0);
  ExpectPoint(r.points[1], 4, 0, 5);
  ExpectPoint(r.points[3], 9, -1, 5);
  ExpectPoint(r.points[6], 16, 0, 5);
  ExpectPoint(r.points[7], 20, 0, 0);

  // Interpolated heights: a constant grade between the line's heights.
  const EntityPath sloped = Path(3, {{0, 0, 0}, {20, 0, 20}});
  const EntityPath bump = Path(4, {{5, -1, 99}, {5, 1, 99}, {15, 1, 99}, {15, -1, 99}});
  r = geom::ReshapeByStretch(sloped, bump, false);
  ASSERT_TRUE(r.ok);
  ExpectPoint(r.points[1], 5, 0, 5);
  EXPECT_NEAR(r.points[2].z, 5 + 1.0 / 12 * 10, 1e-9);
  EXPECT_NEAR(r.points[3].z, 5 + 11.0 / 12 * 10, 1e-9);
  ExpectPoint(r.points[4], 15, 0, 15);

  // Closed line: the shorter part is replaced.
  const EntityPath notch = Path(5, {{3, -1, 0}, {3, 2, 0}, {7, 2, 0}, {7, -1, 0}});
  r = geom::ReshapeByStretch(kSquare, notch, true);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.points.size(), 8u);
  ExpectPoint(r.points[0], 3, 0, 0);
  ExpectPoint(r.points[3], 7, 0, 0);
  ExpectPoint(r.points[7], 0, 0, 0);
  EXPECT_FALSE(geom::ReshapeByStretch(line, Path(6, {{5, -1, 0}, {5, 1, 0}}), true).ok);
}

TEST(Parallel, OffsetsAndDistances) {
  auto p = geom::OffsetPath({{0, 0, 10}, {10, 0, 12}}, false, geom::SignedOffset(2, 0), 0.5);
  ExpectPoint(p[0], 0, -2, 10.5);
  ExpectPoint(p[1], 10, -2, 12.5);
  p = geom::OffsetPath({{0, 0, 10}, {10, 0, 12}}, false, geom::SignedOffset(-2, 1), 0.5);
  ExpectPoint(p[0], 0, 2, 10.5);
  p = geom::OffsetPath({{0, 0, 10}, {10, 0, 12}}, false, geom::SignedOffset(2, 1), 0.5);
  ExpectPoint(p[1], 10, 2, 12.5);

  p = geom::OffsetPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false, 1, 0);
  ExpectPoint(p[1], 11, -1, 0);
  // Repeated vertices stay together.
  p = geom::OffsetPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false, 1, 0);
  ExpectPoint(p[1], 11, -1, 0);
  ExpectPoint(p[2], 11, -1, 0);
  // A closed square shrinks with a negative distance (left of a counter-clockwise ring).
  p = geom::OffsetPath(kSquare.points, true, -1, 0);
  ExpectPoint(p[0], 1, 1, 0);
  // A turn back of nearly 180 degrees uses the incoming normal; a sharp one caps the mitre.
  p = geom::OffsetPath({{0, 0, 0}, {10, 0, 0}, {0, 0.001, 0}}, false, 1, 0);
  ExpectPoint(p[1], 10, -1, 0);
  p = geom::OffsetPath({{0, 0, 0}, {10, 0, 0}, {0, 1.5, 0}}, false, 1, 0);
  EXPECT_NEAR(std::hypot(p[1].x - 10, p[1].y), 10, 1e-9);

  auto d = geom::NearestSignedDistance({{0, 0, 0}, {10, 0, 0}}, false, 5, 3);
  ASSERT_TRUE(d.found);
  EXPECT_NEAR(d.distance, -3, 1e-12);
  EXPECT_NEAR(d.footZ, 0, 1e-12);
  // Beyond the end: the perpendicular distance to the segment's line.
  d = geom::NearestSignedDistance({{0, 0, 0}, {10, 0, 0}}, false, 14, -3);
  EXPECT_NEAR(d.distance, 3, 1e-12);
  EXPECT_FALSE(geom::NearestSignedDistance({{1, 1, 0}, {1, 1, 5}}, false, 0, 0).found);
  EXPECT_FALSE(geom::HasPlanExtent({{1, 1, 0}, {1, 1, 5}}));
}

}  // namespace
}  // namespace lumetra::cadtools
