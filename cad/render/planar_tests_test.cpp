#include <gtest/gtest.h>

#include <cmath>

#include "db/geom.h"
#include "render/disp_list.h"
#include "render/planar_tests.h"

namespace {

const MPOINT kSquare[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

TEST(PlanarTests, PointInOutlineFollowsTheHalfOpenEdgeRule) {
  struct Case {
    double x, y;
    int expected;
  } cases[] = {
      {0, 5, 2}, {10, 5, 2}, {0, 0, 2},  // on the vertical edges and a corner
      {5, 0, 1},                         // bottom edge: inside
      {5, 10, 0},                        // top edge: outside
      {5, 5, 1}, {-1, 5, 0}, {11, 5, 0}, {5, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vdPointInOutline(kSquare, 4, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(vdPointInOutline(kSquare, 2, 5, 5), 0);
}

TEST(PlanarTests, RectangleClassesAndSegmentsAcrossItsBorder) {
  const double r[4] = {0, 10, 10, 0};  // left, top, right, bottom
  EXPECT_EQ(vdRectClassifyPoint(r, MPOINT{5, 5, 0}), 1);
  EXPECT_EQ(vdRectClassifyPoint(r, MPOINT{0, 20, 0}), 2);  // on a border line's extension
  EXPECT_EQ(vdRectClassifyPoint(r, MPOINT{-1, 20, 0}), 0);
  struct Case {
    MPOINT a, b;
    int expected;
  } cases[] = {
      {{2, 3, 0}, {8, 7, 0}, 0},    // slanted, wholly inside
      {{2, 5, 0}, {8, 5, 0}, 1},    // horizontal, wholly inside
      {{5, 2, 0}, {5, 8, 0}, 1},    // vertical, wholly inside
      {{2, 10, 0}, {8, 10, 0}, 0},  // along the top border
      {{-5, 5, 0}, {5, 6, 0}, 1},   // in across the left border
      {{0, 5, 0}, {5, 8, 0}, 0},    // from the border inwards
      {{-5, -5, 0}, {15, 15, 0}, 1},  // through two corners
      {{-5, 15, 0}, {5, 5 + 10 + 5, 0}, 0},  // outside
      {{-5, 5, 0}, {5, 15, 0}, 0},  // touches the corner (0, 10) only
      {{3, 3, 0}, {3, 3, 0}, 0},    // a point
  };
  for (const Case& c : cases)
    EXPECT_EQ(vdSegmentCrossesRect(r, c.a, c.b), c.expected) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(PlanarTests, SegmentParametersIntersectionsAndSides) {
  double t = 0;
  EXPECT_EQ(vdSegmentLineParam({0, 0, 0}, {4, 0, 0}, {1, -1, 0}, {1, 1, 0}, &t), 2);
  EXPECT_DOUBLE_EQ(t, 0.25);
  EXPECT_EQ(vdSegmentLineParam({0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {4, 1, 0}, &t), 1);
  EXPECT_EQ(vdSegmentLineParam({0, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, &t), 0);
  MPOINT x;
  EXPECT_EQ(vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, &x), 3);  // end to end
  EXPECT_DOUBLE_EQ(x.x, 1);
  EXPECT_EQ(vdIntersectSegments2D({0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, &x), 0);  // overlapping
  // Parallel a hair apart is parallel, not collinear: the test is exact.
  EXPECT_EQ(vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {2, 1e-7, 0}, {3, 1e-7, 0}, &x), 1);
  EXPECT_EQ(vdSegmentLineParam({0, 0, 0}, {4, 0, 0}, {5, 1e-9, 0}, {6, 1e-9, 0}, &t), 1);
  const MPOINT a{0, 0, 0}, b{10, 0, 0};
  struct Side {
    MPOINT p;
    int expected;
  } sides[] = {{{5, 1, 0}, 0}, {{5, -1, 0}, 1}, {{-1, 0, 0}, 3}, {{11, 0, 0}, 2},
               {{0, 0, 0}, 5}, {{10, 0, 0}, 6}, {{4, 0, 0}, 4}};
  for (const Side& s : sides) EXPECT_EQ(vdPointSideOfLine(s.p, a, b), s.expected) << s.p.x << "," << s.p.y;
  EXPECT_NEAR(vdSweepAngle({1, 0, 0}, {0, 0, 0}, {0, 1, 0}), kVdPi / 2, 1e-12);
  EXPECT_NEAR(vdSweepAngle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}), 3 * kVdPi / 2, 1e-12);
}

TEST(PlanarTests, NearestPointsOnSegments) {
  MPOINT q{0, 0, 7};
  double d = 0;
  EXPECT_EQ(vdNearestOnSegment({0, 0, 1}, {10, 0, 2}, {4, 3, 0}, &q, &d), 0);
  EXPECT_DOUBLE_EQ(q.x, 4);
  EXPECT_DOUBLE_EQ(q.z, 7);  // z left as it was
  EXPECT_DOUBLE_EQ(d, 3);
  EXPECT_EQ(vdNearestOnSegment({0, 0, 1}, {10, 0, 2}, {-4, 3, 0}, &q), -1);
  EXPECT_DOUBLE_EQ(q.z, 1);  // the end itself
  EXPECT_EQ(vdNearestOnSegment({0, 0, 1}, {10, 0, 2}, {14, 3, 0}, &q), 1);
  EXPECT_EQ(vdNearestOnSegment({2, 2, 0}, {2, 2, 0}, {5, 2, 0}, &q), 1);  // a point, widened in x
}

TEST(PlanarTests, CrossingsAndInsideTestsOfPointLists) {
  const MPOINT closed[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  const MPOINT edge[2] = {{10, 0, 0}, {10, 10, 0}};
  EXPECT_EQ(vdPolygonCrossesSegment(edge, 2, {10, 0, 0}, {10, 10, 0}), 0);  // equal to the edge
  EXPECT_EQ(vdPolygonCrossesSegment(edge, 2, {10, 10, 0}, {10, 0, 0}), 1);  // the edge reversed
  EXPECT_EQ(vdPolygonCrossesSegment(closed, 5, {10, 10, 0}, {10, 20, 0}), 1);  // collinear, shares an end
  EXPECT_EQ(vdPolygonCrossesSegment(closed, 5, {5, 5, 0}, {15, 5, 0}), 1);
  EXPECT_EQ(vdPolygonCrossesSegment(closed, 5, {2, 2, 0}, {8, 8, 0}), 0);
  const MPOINT inner[3] = {{2, 2, 0}, {8, 2, 0}, {5, 8, 0}};
  EXPECT_EQ(vdPolylineInsidePolygon(closed, 5, inner, 3), 1);
  const MPOINT leaving[2] = {{5, 5, 0}, {15, 5, 0}};
  EXPECT_EQ(vdPolylineInsidePolygon(closed, 5, leaving, 2), 0);
  EXPECT_EQ(vdPolylineInsidePolygon(closed, 3, inner, 3), 0);  // too few polygon points
  EXPECT_EQ(vdSegmentInsidePolygon(closed, 5, {1, 1, 0}, {9, 9, 0}), 1);
  EXPECT_EQ(vdPolylinesCross(closed, 5, leaving, 2), 1);
  EXPECT_EQ(vdPolylinesCross(closed, 1, leaving, 1), 0);
}

// Hit tests of the display primitives use these rules.
TEST(PlanarTests, PrimitiveHitTests) {
  // A polyline segment lying wholly inside a pick rectangle (slanted) is not
  // found by its border test nor by its nearest-point search; a horizontal one is.
  CDispPolyline slanted(vdPointSets({{1, 1, 0}, {2, 2, 0}}), {});
  MPOINT n;
  EXPECT_EQ(slanted.HitRect(0, 3, 3, 0), 0);
  EXPECT_FALSE(slanted.Nearest(1.5, 1.5, 0, 3, 3, 0, &n));
  CDispPolyline level(vdPointSets({{1, 1, 0}, {2, 1, 0}}), {});
  EXPECT_EQ(level.HitRect(0, 3, 3, 0), 1);
  // Poly-polygon: inside 1 or 3 rings is inside, 2 or 11 outside.
  std::vector<MPOINT> pts;
  std::vector<int> counts;
  for (int k = 0; k < 11; ++k) {
    const double s = 20 - k;
    for (MPOINT p : {MPOINT{-s, -s, 0}, MPOINT{s, -s, 0}, MPOINT{s, s, 0}, MPOINT{-s, s, 0}}) pts.push_back(p);
    counts.push_back(4);
  }
  for (int rings : {1, 2, 3, 11}) {
    std::vector<MPOINT> some(pts.begin(), pts.begin() + 4 * rings);
    CDispPolyPolygon pp(vdPointSets(some), std::vector<int>(size_t(rings), 4));
    EXPECT_EQ(pp.ContainsPoint(0.5, 0.5), rings == 1 || rings == 3 ? 1 : 0) << rings;
  }
}

}  // namespace
