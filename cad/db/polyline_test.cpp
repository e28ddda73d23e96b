#include "db/ent_polyline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CEntPolyline Make(std::vector<vdVertex> v, int fit, bool closed) {
  CEntPolyline p(1, 2);
  p.SetVertices(v.data(), static_cast<int>(v.size()), false);
  p.m_fit = static_cast<int16_t>(fit);
  p.m_closed = closed;
  return p;
}

int GenCount(const CEntPolyline& p, int q) {
  std::vector<MPOINT> pts(10000);
  int n = 0;
  p.Gen(q, pts.data(), &n, 10000, nullptr, p.m_normal, nullptr);
  return n;
}

TEST(Polyline, Generation) {
  vdVertex a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0}, d{0, 2, 0};
  for (int fit : {5, 6, 201, 202, 99}) EXPECT_EQ(2, GenCount(Make({a, b}, fit, false), 10)) << fit;
  vdVertex half = a;
  half.bulge = 1;
  EXPECT_EQ(22 + 1, GenCount(Make({half, b}, 0, false), 10));
  EXPECT_EQ(4, GenCount(Make({a, b, c}, 0, true), 10));
  EXPECT_EQ(10 + 1, GenCount(Make({a, b, c}, 5, false), 10));
  EXPECT_EQ(4 * 10 + 1, GenCount(Make({a, b, c, d}, 6, true), 10));
  EXPECT_EQ(2 * 10 + 1, GenCount(Make({a, b, c}, 8, true), 10));  // closing ignored
}

TEST(Polyline, WidthsAndFlags) {
  vdVertex a{0, 0, 0, 0, 1, 3, 1}, b{4, 0, 0, 0, 2, 2, 0}, c{4, 4, 0};
  CEntPolyline p = Make({a, b, c}, 0, false);
  MPOINT pts[8];
  float w[16];
  uint8_t f[8];
  int n = 0;
  p.Gen(10, pts, &n, 8, w, p.m_normal, f);
  ASSERT_EQ(3, n);
  EXPECT_EQ(1, f[0]);
  EXPECT_EQ(0, f[1]);
  EXPECT_FLOAT_EQ(3, w[2]);  // incoming width at the second vertex: end width of the first segment
  EXPECT_FLOAT_EQ(2, w[3]);
}

TEST(Polyline, LengthAndArea) {
  vdVertex a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0}, d{0, 2, 0};
  EXPECT_DOUBLE_EQ(4, Make({a, b, c, d}, 0, false).GetArea());
  EXPECT_DOUBLE_EQ(4, Make({a, b, c, d}, 0, true).GetArea());
  EXPECT_DOUBLE_EQ(0, Make({a, b}, 0, true).GetArea());
  vdVertex u1{1, 0, 0}, u2{1, 1, 0}, u3{0, 1, 0};
  EXPECT_DOUBLE_EQ(4, Make({a, u1, u2, u3}, 0, true).GetLength());
  EXPECT_DOUBLE_EQ(3, Make({a, u1, u2, u3}, 0, false).GetLength());
}

TEST(Polyline, CopyDropsRepeatedVertices) {
  vdVertex a{0, 0, 0}, b{1, 0, 0};
  CEntPolyline p = Make({a, a, b, b}, 0, false);
  CEntPolyline c(7, p);
  EXPECT_EQ(2u, c.Vertices().size());
  CEntPolyline single = Make({a}, 0, false);
  CEntPolyline s2(8, single);
  EXPECT_EQ(2u, s2.Vertices().size());
}

}  // namespace
