/*
 * Checks the vector helpers against small figures that can be worked out by hand, together with
 * the point transforms and the bulge arc generator of db/geom.h. Besides plain results the tests
 * pin down return codes, point counts and the treatment of degenerate input, on which callers of
 * the flattening functions depend. Point arrays are reused between calls, so the count tells which
 * entries belong to the latest one.
 */
#include "db/vector_geom.h"
#include "db/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {


TEST(VectorGeom, AnglesMirrorsAndClassification) {
  MPOINT a{1, 0, 0}, v{0, 0, 0}, b{0, 1, 0};
  EXPECT_NEAR(vdAngleCCW3P(a, v, b, 0), kVdPi / 2, 1e-12);
  EXPECT_NEAR(vdAngleCW3P(a, v, b, 0), 3 * kVdPi / 2, 1e-12);
  MPOINT p{1, 3, 0};
  vdMirrorPointPlane(&p, 0, 1, 0);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, -1, 1e-12);
  MPOINT q{1, 3, 0};
  // With an infinite slope the 2 is the x of a vertical line: x becomes 2 * 2 - 1 = 3 and y stays.
  vdMirrorPointPlane(&q, INFINITY, 2, 0);
  EXPECT_DOUBLE_EQ(q.x, 3);
  EXPECT_DOUBLE_EQ(q.y, 3);
  // One point for each result code, against the segment from (0, 0) to (10, 0).
  struct Case {
    MPOINT p;
    int expect;
  } cases[] = {{{5, 1, 0}, 0}, {{5, -1, 0}, 1}, {{-1, 0, 0}, 3}, {{12, 0, 0}, 2},
               {{0, 0, 0}, 5}, {{10, 0, 0}, 6}, {{4, 0, 0}, 4}};
  for (const Case& c : cases) EXPECT_EQ(vdClassifyPoint({0, 0, 0}, {10, 0, 0}, c.p), c.expect) << c.p.x;
  double m, k;
  MPOINT seg[2] = {{1, 1, 0}, {1, 5, 0}};
  vdLineEquation(seg, {0, 0, 1}, &m, &k);
  EXPECT_TRUE(std::isinf(m));
  EXPECT_DOUBLE_EQ(k, 1);
  MPOINT same[2] = {{1, 1, 0}, {1, 1, 0}};
  vdLineEquation(same, {0, 0, 1}, &m, &k);
  EXPECT_TRUE(std::isnan(m));
}

TEST(VectorGeom, SegmentIntersections) {
  // A and B cross at x 5 halfway along both, where B's z has risen from 0 to 5. C runs parallel to
  // A, and D would meet A's line only below its own start.
  MPOINT A[2] = {{0, 0, 0}, {10, 0, 0}}, B[2] = {{5, -5, 0}, {5, 5, 10}}, C[2] = {{0, 1, 0}, {10, 1, 0}},
         D[2] = {{5, 1, 0}, {5, 9, 0}};
  MPOINT out;
  EXPECT_EQ(vdIntersectLines3D(A, B, &out), 3);
  EXPECT_DOUBLE_EQ(out.x, 5);
  EXPECT_DOUBLE_EQ(out.z, 5);  // interpolated along B
  EXPECT_EQ(vdIntersectLines3D(A, C, &out), 1);
  EXPECT_EQ(vdIntersectLines3D(A, D, &out), 4);
  MPOINT E[2] = {{20, 0, 0}, {30, 0, 0}};
  EXPECT_EQ(vdIntersectLines3D(A, E, &out), 0);
}

TEST(VectorGeom, ArcFlatteningAndBulges) {
  // 197 points and the three extra places that vdGenArcPoints may use.
  std::vector<MPOINT> pts(200);
  int n = 0;
  vdArcRecord full{{0, 0, 0}, 2, 2, 0, 0, 0, 0};
  ASSERT_EQ(vdGenArcPoints(full, 4, pts.data(), &n, 197, {0, 0, 1}), 1);
  EXPECT_EQ(n, 17);  // 16 steps of 22.5 degrees and the first point again
  // Exactly equal, since a full turn closes with a copy of its first point instead of a computed
  // one.
  EXPECT_DOUBLE_EQ(pts[16].x, pts[0].x);
  // A sweep below 2e-4 skips the stepping and gives just its two ends.
  vdArcRecord tiny{{0, 0, 0}, 1, 1, 0, 1e-4, 0, 0};
  vdGenArcPoints(tiny, 4, pts.data(), &n, 197, {0, 0, 1});
  EXPECT_EQ(n, 2);
  vdArcRecord bad{{0, 0, 0}, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(vdGenArcPoints(bad, 4, pts.data(), &n, 197, {0, 0, 1}), 0);
  // 16 steps to a quarter turn would need 64 points; the limit of 10 ends the run early and the
  // result is 0.
  vdArcRecord cut{{0, 0, 0}, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(vdGenArcPoints(cut, 16, pts.data(), &n, 10, {0, 0, 1}), 0);
  EXPECT_LE(n, 13);
  MPOINT c;
  double r, s, sw;
  ASSERT_EQ(vdArcFromBulge({0, 0, 0}, {2, 0, 0}, 1, &c, &r, &s, &sw), 1);  // half circle
  EXPECT_NEAR(r, 1, 1e-9);
  EXPECT_NEAR(c.x, 1, 1e-9);
  // A bulge under 0.01 is refused as too flat for an arc.
  EXPECT_EQ(vdArcFromBulge({0, 0, 0}, {2, 0, 0}, 0.005, &c, &r, &s, &sw), 0);
  // Vertices and bulges alternate; with all bulges 0 the open run has its three vertices, and the
  // closed one repeats the first.
  MPOINT pairs[6] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 10, 0}, {0, 0, 0}};
  vdGenBulgePolylinePoints(pairs, 3, 0, 4, pts.data(), &n, 100);
  EXPECT_EQ(n, 3);
  vdGenBulgePolylinePoints(pairs, 3, 1, 4, pts.data(), &n, 100);
  EXPECT_EQ(n, 4);
  EXPECT_DOUBLE_EQ(pts[3].x, 0);
  // An arc segment of zero chord writes nothing: the vertex it ends on follows once.
  MPOINT doubled[6] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}};
  vdGenBulgePolylinePoints(doubled, 3, 0, 4, pts.data(), &n, 100);
  ASSERT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(pts[0].x, 0);
  EXPECT_DOUBLE_EQ(pts[1].x, 2);
}

// A plane code outside 0..2 moves nothing; a line through a point that is no
// number has neither slope nor intercept; the point-array transforms take no
// array; a bulge arc that the array cannot hold reports it.
TEST(VectorGeom, PlaneCodesDegenerateLinesAndFullArrays) {
  MPOINT moved{};
  // In plane 1 a quarter turn points along z: 3 + 5 = 8, while y is not part of the plane.
  vdPlanePolarPointTo({1, 2, 3}, &moved, kVdPi / 2, 5, 1);
  EXPECT_NEAR(moved.x, 1, 1e-12);
  EXPECT_DOUBLE_EQ(moved.y, 2);
  EXPECT_NEAR(moved.z, 8, 1e-12);
  for (int plane : {3, -1}) {
    SCOPED_TRACE(plane);
    vdPlanePolarPointTo({1, 2, 3}, &moved, 0.5, 5, plane);
    EXPECT_DOUBLE_EQ(moved.x, 1);
    EXPECT_DOUBLE_EQ(moved.y, 2);
    EXPECT_DOUBLE_EQ(moved.z, 3);
  }

  // The same angle twice, a NaN between: each rotation from its own angle.
  const struct {
    double angle, x, z;
  } turns[] = {{kVdPi / 2, 0, 1}, {kVdPi / 2, 0, 1}, {NAN, NAN, NAN}, {kVdPi / 2, 0, 1}, {kVdPi, -1, 0}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.angle);
    MPOINT r{1, 0, 0};
    vdPlaneRotatePoint(&r, nullptr, t.angle, 1);
    if (std::isnan(t.x)) {
      EXPECT_TRUE(std::isnan(r.x));
      continue;
    }
    EXPECT_NEAR(r.x, t.x, 1e-12);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_NEAR(r.z, t.z, 1e-12);
  }

  double m = 0, k = 0;
  MPOINT nan_seg[2] = {{NAN, 1, 0}, {3, 4, 0}};
  vdLineEquation(nan_seg, {0, 0, 1}, &m, &k);
  EXPECT_TRUE(std::isnan(m));
  EXPECT_TRUE(std::isnan(k));

  vdOcsToWcsPoints(nullptr, 4, {0, 0, -1});
  vdWcsToOcsPoints(nullptr, 4, {0, 0, -1});
  MPOINT flipped{1, 0, 0};
  // A count of 0 must leave the point alone; the same call with 1 turns x to -1, because a normal
  // along -z reverses the x axis.
  vdOcsToWcsPoints(&flipped, 0, {0, 0, -1});
  EXPECT_DOUBLE_EQ(flipped.x, 1);
  vdOcsToWcsPoints(&flipped, 1, {0, 0, -1});
  EXPECT_NEAR(flipped.x, -1, 1e-12);

  std::vector<MPOINT> pts(64);
  int n = 0;
  // Bulge 1 from (0, 0) to (2, 0): the half circle below the chord; -1 above it.
  ASSERT_EQ(vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 1, 4, pts.data(), &n, 64), 1);
  ASSERT_GT(n, 2);
  // Starts at 1 because point 0 is the arc's start, which lies on the chord itself.
  for (int i = 1; i < n; ++i) EXPECT_LT(pts[size_t(i)].y, 0) << i;
  // The generator appends at the count it is given, so the count must go back to 0 before the
  // array is reused.
  n = 0;
  ASSERT_EQ(vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, -1, 4, pts.data(), &n, 64), 1);
  for (int i = 1; i < n; ++i) EXPECT_GT(pts[size_t(i)].y, 0) << i;
  n = 0;
  // Room for three points is too little for this half circle: the result is 0 and the three
  // written points stay counted.
  EXPECT_EQ(vdGenBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 1, 4, pts.data(), &n, 3), 0);
  EXPECT_EQ(n, 3);
}

}  // namespace
