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
  vdMirrorPointPlane(&q, INFINITY, 2, 0);
  EXPECT_DOUBLE_EQ(q.x, 3);
  EXPECT_DOUBLE_EQ(q.y, 3);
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
  std::vector<MPOINT> pts(200);
  int n = 0;
  vdArcRecord full{{0, 0, 0}, 2, 2, 0, 0, 0, 0};
  ASSERT_EQ(vdGenArcPoints(full, 4, pts.data(), &n, 197, {0, 0, 1}), 1);
  EXPECT_EQ(n, 17);  // 16 steps of 22.5 degrees and the first point again
  EXPECT_DOUBLE_EQ(pts[16].x, pts[0].x);
  vdArcRecord tiny{{0, 0, 0}, 1, 1, 0, 1e-4, 0, 0};
  vdGenArcPoints(tiny, 4, pts.data(), &n, 197, {0, 0, 1});
  EXPECT_EQ(n, 2);
  vdArcRecord bad{{0, 0, 0}, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(vdGenArcPoints(bad, 4, pts.data(), &n, 197, {0, 0, 1}), 0);
  vdArcRecord cut{{0, 0, 0}, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(vdGenArcPoints(cut, 16, pts.data(), &n, 10, {0, 0, 1}), 0);
  EXPECT_LE(n, 13);
  MPOINT c;
  double r, s, sw;
  ASSERT_EQ(vdArcFromBulge({0, 0, 0}, {2, 0, 0}, 1, &c, &r, &s, &sw), 1);  // half circle
  EXPECT_NEAR(r, 1, 1e-9);
  EXPECT_NEAR(c.x, 1, 1e-9);
  EXPECT_EQ(vdArcFromBulge({0, 0, 0}, {2, 0, 0}, 0.005, &c, &r, &s, &sw), 0);
  MPOINT pairs[6] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 10, 0}, {0, 0, 0}};
  vdGenBulgePolylinePoints(pairs, 3, 0, 4, pts.data(), &n, 100);
  EXPECT_EQ(n, 3);
  vdGenBulgePolylinePoints(pairs, 3, 1, 4, pts.data(), &n, 100);
  EXPECT_EQ(n, 4);
  EXPECT_DOUBLE_EQ(pts[3].x, 0);
}

}  // namespace
