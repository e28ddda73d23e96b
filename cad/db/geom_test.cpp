#include "db/geom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/codepage.h"

namespace {

TEST(Geom, ObjectCoordinateSystems) {
  MPOINT p{1, 2, 3};
  vdOcsToWcs(&p, 1, {0, 0, -1});
  EXPECT_DOUBLE_EQ(-1, p.x);
  EXPECT_DOUBLE_EQ(2, p.y);
  EXPECT_DOUBLE_EQ(-3, p.z);
  MPOINT ax, ay, az;
  vdOcsAxes({0.01, 0, 1}, &ax, &ay, &az);  // world Y rule
  EXPECT_GT(ax.z, -1.0);
  EXPECT_NEAR(0, ax.y, 1e-15);
  vdOcsAxes({0.02, 0, 1}, &ax, &ay, &az);  // world Z rule
  EXPECT_NEAR(0, ax.z, 1e-15);
  for (MPOINT n : {MPOINT{0.3, -0.4, 0.8}, MPOINT{1, 0, 0}, MPOINT{0, 0, 1}}) {
    MPOINT q{5, -7, 2.5};
    vdWcsToOcs(&q, 1, n);
    vdOcsToWcs(&q, 1, n);
    EXPECT_NEAR(5, q.x, 1e-12);
    EXPECT_NEAR(-7, q.y, 1e-12);
    EXPECT_NEAR(2.5, q.z, 1e-12);
  }
  MPOINT z{4, 5, 6};
  vdWcsToOcs(&z, 1, {0, 0, 0});
  EXPECT_EQ(0, z.x);
}

TEST(Geom, Angles) {
  EXPECT_DOUBLE_EQ(M_PI / 2, vdGetAngle(0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(M_PI, vdGetAngle(0, 0, -1, 0));
  EXPECT_DOUBLE_EQ(3 * M_PI / 2, vdGetAngle(0, 0, 0, -1));
  EXPECT_NEAR(3 * M_PI / 2, vdNormalizeAngle(-M_PI / 2), 1e-12);
  EXPECT_EQ(0, vdNormalizeAngle(2 * M_PI));
  EXPECT_EQ(0, vdNormalizeAngle(-1e-7));
  EXPECT_NEAR(M_PI, vdNormalizeAngle(5 * M_PI), 1e-9);
}

TEST(Geom, ArcsThroughThreePoints) {
  double cx, cy, r, s, e;
  ASSERT_EQ(1, vdArc3P(1, 0, 0, 1, -1, 0, &cx, &cy, &r, &s, &e));
  EXPECT_NEAR(0, cx, 1e-12);
  EXPECT_NEAR(1, r, 1e-12);
  EXPECT_NEAR(0, s, 1e-12);
  EXPECT_NEAR(M_PI, e, 1e-12);
  ASSERT_EQ(1, vdArc3P(-1, 0, 0, 1, 1, 0, &cx, &cy, &r, &s, &e));
  EXPECT_NEAR(0, s, 1e-12);
  EXPECT_NEAR(M_PI, e, 1e-12);
  double sw;
  ASSERT_EQ(1, vdArc3PSweep(-1, 0, 0, 1, 1, 0, &cx, &cy, &r, &s, &sw));
  EXPECT_NEAR(M_PI, s, 1e-12);
  EXPECT_NEAR(-M_PI, sw, 1e-12);
  EXPECT_EQ(0, vdArc3P(0, 0, 1, 1, 2, 2, &cx, &cy, &r, &s, &e));
  EXPECT_EQ(0, vdCircle3P(0, 0, 1, 1, 2, 2, &cx, &cy, &r));
}

TEST(Geom, TangentArcsAndIntersections) {
  double cx, cy, r, s, sw;
  ASSERT_EQ(1, vdArcTanPt(0, 0, 0, 1, 1, &cx, &cy, &r, &s, &sw));
  EXPECT_NEAR(0, cx, 1e-12);
  EXPECT_NEAR(1, cy, 1e-12);
  EXPECT_NEAR(1, r, 1e-12);
  EXPECT_NEAR(M_PI / 2, sw, 1e-12);
  MPOINT out;
  EXPECT_EQ(3, vdIntersectSegments2D({0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, &out));
  EXPECT_DOUBLE_EQ(1, out.x);
  EXPECT_EQ(4, vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, &out));
  EXPECT_EQ(3, vdIntersectSegments2D({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, &out));
  EXPECT_DOUBLE_EQ(1, out.x);
  MPOINT line[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  double pos;
  EXPECT_DOUBLE_EQ(1, vdDistToPolyline(line, 3, {3, 1, 0}, &out, &pos));
  EXPECT_DOUBLE_EQ(3, pos);
}

TEST(Geom, PolygonTests) {
  MPOINT sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct {
    MPOINT p;
    int r;
  } cases[] = {{{0.5, 0.5, 0}, 1}, {{1, 0.5, 0}, 2}, {{2, 0.5, 0}, 0}, {{0.5, 0, 0}, 0}, {{0.5, 1, 0}, 0}};
  for (auto& c : cases) EXPECT_EQ(c.r, vdPointInPolygon(sq, 4, c.p)) << c.p.x << "," << c.p.y;
  EXPECT_DOUBLE_EQ(1, vdPolygonArea(sq, 4));
}

TEST(Geom, BulgeArcSteps) {
  MPOINT pts[100];
  int n = 0;
  EXPECT_EQ(1, vdBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 1.0, 10, pts, &n, 100));
  EXPECT_EQ(22, n);
  EXPECT_NEAR(-1, pts[11].y, 1e-9);  // a positive bulge bends to the right of A->B
  n = 0;
  vdBulgeArcPoints({0, 0, 0}, {2, 0, 0}, 0.005, 10, pts, &n, 100);
  EXPECT_EQ(1, n);
}

TEST(CodePage, Tables) {
  char16_t c = 0;
  EXPECT_EQ(1, vdCodePageChar(2, 0xC0, 0, &c));
  EXPECT_EQ(0x0410, c);
  EXPECT_EQ(1, vdCodePageChar(3, 0x80, 0, &c));
  EXPECT_EQ(0x20AC, c);
  EXPECT_EQ(1, vdCodePageChar(101, 0x82, 0xA0, &c));
  EXPECT_EQ(0x3042, c);
  char16_t out[8];
  EXPECT_EQ(3, vdCodePageText(1, "ABC", 0, out));
  EXPECT_EQ(0, vdCodePageText(101, "\x82", 0, out));  // a lone lead byte gives nothing
  EXPECT_EQ(u"\u20ac", vdAnsiToU16("\x80"));
  EXPECT_EQ("\x80", vdUtf8ToAnsi("\xe2\x82\xac"));
  EXPECT_EQ("\xc3\xa9", vdAnsiToUtf8("\xe9"));
  EXPECT_EQ(0, vdStrICmp("Layer\xe9", "LAYER\xc9"));
}

}  // namespace
