#include "db/ent_polyline.h"

#include <gtest/gtest.h>

#include "db/ent_test_util.h"

#include <cmath>
#include <cstring>
#include <memory>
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
  p.Gen(q, pts.data(), &n, 10000, nullptr, p.Normal(), nullptr);
  return n;
}

// A polyline record of the current version: the fields that most polylines leave
// empty or zero (spare reals, tangents, handles, knots, faces) either filled or not.
std::vector<uint8_t> PolylineRecord(int16_t fit, MPOINT start_tan, MPOINT end_tan, bool arrays, double spare_a = 0,
                                    double spare_b = 0) {
  TestBytes b;
  EntityBase(b, kEntPolyline, 41);
  const uint32_t n = 3, k = arrays ? 2 : 0, f = arrays ? 1 : 0;
  b.u8(2).i16(fit).u8(0).u8(0).u32(3).u8(1).f64(0.25).f64(0).u8(0).u8(0).f64(spare_a).f64(spare_b);
  b.pt(start_tan.x, start_tan.y, start_tan.z).pt(end_tan.x, end_tan.y, end_tan.z);
  b.i16(16).i16(16).i32(1).i32(1).u8(0).u32(n).u32(k).u32(f);
  for (uint32_t i = 0; i < n; ++i) b.pt(i, i * i, 0).f64(0).f32(0).f32(0).u8(0);
  if (fit == 8)
    for (uint32_t i = 0; i < n; ++i) b.f32(0.5f * i).f32(1).f32(-0.5f).f32(2);
  for (uint32_t i = 0; i < k; ++i) b.f64(i);
  for (uint32_t i = 0; i < f; ++i) b.u8(3).i32(1).i32(2).i32(-3).i32(0);
  return b.bytes();
}

TEST(Polyline, RecordsWithAndWithoutTheirRareFieldsReadBackByteForByte) {
  const double negative_zero = -0.0;
  struct Case {
    int16_t fit;
    MPOINT start, end;
    bool arrays;
    double spareA, spareB;
  } cases[] = {
      {0, {}, {}, false, 0, 0},                                 // the common polyline: nothing kept apart
      {99, {negative_zero, 0, 0}, {}, false, 0, 0},             // a negative zero is not dropped as zero
      {99, {0.6, 0.8, 0}, {0, -1, negative_zero}, true, 0, 0},
      {8, {}, {0, 0, 1e-300}, true, 0, 0},
      {0, {}, {}, false, 0, negative_zero},                     // the spare reals alone
      {99, {0.6, 0.8, 0}, {}, false, 2.5, 1e300},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = PolylineRecord(c.fit, c.start, c.end, c.arrays, c.spareA, c.spareB);
    CEntPolyline p(0, 0);
    EXPECT_EQ(in, ReadWriteEntity(&p, in)) << "fit " << c.fit;
    EXPECT_EQ(c.arrays ? 2u : 0u, p.Extra().knots.size());
    EXPECT_EQ(c.arrays ? 1u : 0u, p.Extra().faces.size());
    EXPECT_EQ(std::signbit(c.start.x), std::signbit(p.StartTan().x));
    EXPECT_EQ(c.spareA, p.SpareRealA());
    EXPECT_EQ(std::signbit(c.spareB), std::signbit(p.SpareRealB()));
    // A copy keeps them too (under its own id, as the copy of the base record does).
    std::unique_ptr<CEntity> copy(p.Clone(41));
    const std::vector<uint8_t> out = WrittenEntity(copy.get(), in.size() + 64);
    EXPECT_EQ(in.size(), out.size()) << "fit " << c.fit;
    EXPECT_EQ(0, std::memcmp(in.data() + 65, out.data() + 65, in.size() - 65)) << "fit " << c.fit;
  }
}

// Records of older files: mesh sizes and face indices of two bytes before 641
// (filling the low bits of their members), no vertex flag byte before 645 and,
// before 627, no handle table, which the reader then builds as a fit change does.
TEST(Polyline, RecordsOfOlderFilesReadTheirOwnLayout) {
  for (const uint32_t version : {626u, 627u, 640u, 641u, 644u, 645u}) {
    SCOPED_TRACE(version);
    const bool wide = version >= 641, flagged = version >= 645, handles = version >= 627;
    TestBytes b;
    EntityBaseAt(b, kEntPolyline, 9, version);
    b.u8(2).i16(8).u8(0).u8(0).u32(0).u8(1).f64(0).f64(0).u8(0).u8(0).f64(0).f64(0);
    b.pt(0, 0, 0).pt(0, 0, 0).i16(16).i16(16);
    if (wide) b.i32(70000).i32(3);
    else b.u16(0xFFFF).u16(3);
    b.u8(0).u32(3).u32(0).u32(1);
    for (int i = 0; i < 3; ++i) {
      b.pt(10 * i, 0, 0).f64(0).f32(0).f32(0);
      if (flagged) b.u8(1);
    }
    if (handles)
      for (int i = 0; i < 3; ++i) b.f32(0.25f).f32(1).f32(0.5f).f32(2);
    b.u8(3);
    for (int i = 0; i < 4; ++i) {
      if (wide) b.i32(i == 2 ? -70000 : i + 1);
      else b.u16(i == 2 ? 0xFFFE : uint16_t(i + 1));
    }
    CEntPolyline p(0, 0);
    ReadWriteEntity(&p, b.bytes(), version);
    EXPECT_EQ(wide ? 70000 : 0xFFFF, p.Extra().mesh_m);
    ASSERT_EQ(3, p.GetNumVers());
    EXPECT_EQ(flagged ? 1 : 0, p.GetVerFlag(1));
    ASSERT_EQ(1u, p.Extra().faces.size());
    EXPECT_EQ(wide ? -70000 : 0xFFFE, p.GetFace(0).idx[2]);
    ASSERT_EQ(4u, p.Extra().handles.size());
    if (handles) {
      EXPECT_EQ(2.0f, p.Extra().handles[1].out_length);
    } else {
      EXPECT_NEAR(3.33, p.Extra().handles[1].out_length, 1e-5);  // a third of the 10 units to the next vertex
    }
  }
}

TEST(Polyline, SpareRealsAndEndTangentsKeepEachOtherWhenOneIsCleared) {
  CEntPolyline p = Make({{0, 0, 0}, {1, 1, 0}}, 99, false);
  p.PutStartTan({1, 0, 0});
  p.PutSpareRealB(3);
  p.PutStartTan({});
  EXPECT_EQ(3, p.SpareRealB());
  p.PutEndTan({0, 2, 0});
  p.PutSpareRealB(0);
  EXPECT_EQ(2, p.EndTan().y);
  EXPECT_EQ(0, p.SpareRealA());
  p.PutSpareRealA(0.5);
  std::unique_ptr<CEntity> copy(p.Clone(7));
  const auto* q = static_cast<const CEntPolyline*>(copy.get());
  EXPECT_EQ(0.5, q->SpareRealA());
  EXPECT_EQ(2, q->EndTan().y);
}

TEST(Polyline, Generation) {
  vdVertex a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0}, d{0, 2, 0};
  for (int fit : {5, 6, 201, 202, 99}) EXPECT_EQ(2, GenCount(Make({a, b}, fit, false), 10)) << fit;
  vdVertex half = a;
  half.bulge = 1;
  EXPECT_EQ(22 + 1, GenCount(Make({half, b}, 0, false), 10));
  vdVertex slight = a;
  slight.bulge = 0.005;  // too slight for an arc: the segment stays straight
  EXPECT_EQ(2, GenCount(Make({slight, b}, 0, false), 10));
  EXPECT_EQ(4, GenCount(Make({a, b, c}, 0, true), 10));
  EXPECT_EQ(10 + 1, GenCount(Make({a, b, c}, 5, false), 10));
  EXPECT_EQ(4 * 10 + 1, GenCount(Make({a, b, c, d}, 6, true), 10));
  EXPECT_EQ(2 * 10 + 1, GenCount(Make({a, b, c}, 8, true), 10));  // closing ignored
}

TEST(Polyline, InterpolatingOutlines) {
  // The tangent spline passes through its vertices.
  CEntPolyline t = Make({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, 99, false);
  t.PutStartTan({1, 1, 0});
  t.PutEndTan({1, 1, 0});
  std::vector<MPOINT> pts(1000);
  int n = 0;
  t.Gen(8, pts.data(), &n, 1000, nullptr, t.Normal(), nullptr);
  ASSERT_EQ(3 * 8 + 1, n);
  for (int k : {0, 8, 16}) EXPECT_NEAR(k / 8, pts[static_cast<size_t>(k)].x, 1e-9);
  EXPECT_NEAR(1, pts[8].y, 1e-9);
  // Quadratic outline: an off-curve vertex between two on-curve ones is a control point.
  vdVertex on{0, 0, 0}, off{1, 2, 0}, end{2, 0, 0};
  int32_t one = 1;
  std::memcpy(&on.bulge, &one, sizeof one);
  CEntPolyline q = Make({on, off, end}, 202, false);
  n = 0;
  q.Gen(4, pts.data(), &n, 1000, nullptr, q.Normal(), nullptr);
  ASSERT_EQ(1 + 4 + 1, n);
  EXPECT_NEAR(1, pts[3].y, 1e-12);  // the curve's middle at t = 1/2
  // Knot-vector splines: degree 1 with uniform knots is the control polygon; a
  // knot vector shorter than the vertices need gives nothing.
  vdVertex w0{0, 0, 0, 1}, w1{2, 0, 0, 1}, w2{2, 2, 0, 1};
  CEntPolyline s = Make({w0, w1, w2}, 0, false);
  s.EditExtra().degree = 1;
  s.EditExtra().knots = {0, 0, 1, 2, 2};
  n = 0;
  s.EvalSpline(2, pts.data(), &n, 1000);
  ASSERT_EQ(4, n);
  EXPECT_DOUBLE_EQ(1, pts[1].x);
  s.EditExtra().knots = {0, 1};
  s.EvalSpline(2, pts.data(), &n, 1000);
  EXPECT_EQ(0, n);
}

TEST(Polyline, WidthsAndFlags) {
  vdVertex a{0, 0, 0, 0, 1, 3, 1}, b{4, 0, 0, 0, 2, 2, 0}, c{4, 4, 0};
  CEntPolyline p = Make({a, b, c}, 0, false);
  MPOINT pts[8];
  float w[16];
  uint8_t f[8];
  int n = 0;
  p.Gen(10, pts, &n, 8, w, p.Normal(), f);
  ASSERT_EQ(3, n);
  EXPECT_EQ(1, f[0]);
  EXPECT_EQ(0, f[1]);
  EXPECT_FLOAT_EQ(3, w[2]);  // incoming width at the second vertex: end width of the first segment
  EXPECT_FLOAT_EQ(2, w[3]);
}

// The seam of a straight outline: a closed one arrives at its first point with the
// last vertex's end width and ends on the first point again with the flag of vertex
// 0; an open one leaves its last point with width 0 and that vertex's flag. An arc's
// interior points take one width, by their length along the arc.
TEST(Polyline, WidthPairsAndFlagsAtTheEndsOfTheOutline) {
  const vdVertex a{0, 0, 0, 0, 1, 2, 0}, b{2, 0, 0, 0, 3, 4, 0}, c{2, 2, 0, 0, 5, 6, 1};
  const struct {
    bool closed;
    std::vector<float> widths;  // incoming, outgoing per point
    std::vector<uint8_t> flags;
  } cases[] = {
      {true, {6, 1, 2, 3, 4, 5, 6, 1}, {0, 0, 1, 0}},
      {false, {0, 1, 2, 3, 4, 0}, {0, 0, 1}},
  };
  for (const auto& k : cases) {
    CEntPolyline p = Make({a, b, c}, 0, k.closed);
    MPOINT pts[16];
    float w[32];
    uint8_t f[16];
    int n = 0;
    p.Gen(10, pts, &n, 16, w, p.Normal(), f);
    ASSERT_EQ(static_cast<int>(k.flags.size()), n) << k.closed;
    EXPECT_EQ(k.widths, std::vector<float>(w, w + 2 * n)) << k.closed;
    EXPECT_EQ(k.flags, std::vector<uint8_t>(f, f + n)) << k.closed;
  }
  // A half circle from width 1 to 3 (22 points, then the end): 2 at its middle.
  const vdVertex h{0, 0, 0, 1, 1, 3, 0}, e{2, 0, 0};
  CEntPolyline arc = Make({h, e}, 0, false);
  MPOINT pts[32];
  float w[64];
  int n = 0;
  arc.Gen(10, pts, &n, 32, w, arc.Normal(), nullptr);
  ASSERT_EQ(23, n);
  EXPECT_NEAR(1, pts[11].x, 1e-9);
  EXPECT_NEAR(-1, pts[11].y, 1e-9);  // a positive bulge bends to the right of the chord
  EXPECT_FLOAT_EQ(2, w[22]);
  EXPECT_FLOAT_EQ(2, w[23]);
  EXPECT_FLOAT_EQ(3, w[44]);
  EXPECT_FLOAT_EQ(0, w[45]);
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

// The default handles of a handle curve are a third of each segment's vector
// turned in the plane: a segment rising out of the plane keeps its direction's
// XY share of that third, so its handles reach less far than a flat one's.
TEST(Polyline, DefaultHandlesKeepTheSegmentsPlanarShare) {
  const struct {
    vdVertex b;
    double length;  // 0.333 of the XY length, times the XY share of the segment
  } cases[] = {
      {{3, 0, 0}, 0.333 * 3},
      {{3, 0, 4}, 0.333 * 3 * 3 / 5},
      {{0, -2, -2}, 0.333 * 2 * 2 / std::sqrt(8.0)},
  };
  for (const auto& c : cases) {
    CEntPolyline p = Make({{0, 0, 0}, c.b}, 0, false);
    p.PutFitKind(8);
    const std::vector<vdHandle>& h = p.Extra().handles;
    ASSERT_EQ(3u, h.size());
    EXPECT_NEAR(c.length, h[0].out_length, 1e-6) << c.b.z;
    EXPECT_NEAR(c.length, h[1].in_length, 1e-6) << c.b.z;
  }
}

// A curve that runs out of room ends at the start of the span that did not fit,
// never part way along it: the outline stops there and adds only its closing
// point (the last vertex, or the first point of a closed curve) when room is left.
TEST(Polyline, CurvesCutAtTheBufferEndStopAtASpanStart) {
  vdVertex on0{0, 0, 0}, off1{1, 2, 0}, off2{2, 2, 0}, on3{3, 0, 0};
  int32_t one = 1;
  std::memcpy(&on0.bulge, &one, sizeof one);
  std::memcpy(&on3.bulge, &one, sizeof one);
  const std::vector<vdVertex> five = {{0, 0, 0}, {2, 0, 0}, {4, 2, 0}, {6, 2, 0}, {8, 0, 0}};
  const std::vector<vdVertex> four = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const struct {
    const char* what;
    std::vector<vdVertex> v;
    int fit;
    bool closed;
    int capacity, count;
    MPOINT cut, last;  // the start of the span that did not fit, and the final point
  } cases[] = {
      // Spans of 10 points from P0, from M1,2 and from M2,3: the third has no room.
      {"open quadratic B-spline", five, 5, false, 25, 22, {5, 2, 0}, {8, 0, 0}},
      // Spans from M3,0, M0,1 and M1,2: the third has no room; the first point closes.
      {"closed quadratic B-spline", four, 5, true, 25, 22, {2, 1, 0}, {0, 1, 0}},
      // P0, the span to the implied midpoint of the two off-curve points, then the
      // span from that midpoint to P3 has no room.
      {"quadratic outline", {on0, off1, off2, on3}, 202, false, 15, 12, {1.5, 2, 0}, {1.5, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CEntPolyline p = Make(c.v, c.fit, c.closed);
    std::vector<MPOINT> pts(static_cast<size_t>(c.capacity));
    int n = 0;
    p.Gen(10, pts.data(), &n, c.capacity, nullptr, p.Normal(), nullptr);
    ASSERT_EQ(c.count, n);
    const MPOINT& cut = pts[static_cast<size_t>(c.count - (c.fit == 202 ? 1 : 2))];
    EXPECT_NEAR(c.cut.x, cut.x, 1e-12);
    EXPECT_NEAR(c.cut.y, cut.y, 1e-12);
    EXPECT_NEAR(c.last.x, pts[static_cast<size_t>(n - 1)].x, 1e-12);
    EXPECT_NEAR(c.last.y, pts[static_cast<size_t>(n - 1)].y, 1e-12);
  }
}

// Straight and bulge segments trade quality for completeness only while the
// polyline has at most 5000 segments: a closed one of 5001 vertices has 5001 and
// stops where the buffer's limit is passed, an open one of 5001 vertices has 5000
// and lowers the quality until it fits.
TEST(Polyline, LongBulgedPolylinesLowerTheirQualityBySegmentCount) {
  std::vector<vdVertex> v(5001);
  for (size_t i = 0; i < v.size(); ++i) v[i] = {static_cast<double>(i), 0, 0, 5};
  std::vector<MPOINT> pts(500000);
  // Bulge 5 at quality q: 10 q + 2 points from a vertex to the next one.
  const struct {
    bool closed;
    int count;
    size_t second;  // where vertex 1 lies
  } cases[] = {
      {true, 4900 * 102 + 102 + 1, 102},  // limit passed after 4900 segments, then the closing one
      {false, 5000 * 82 + 1, 82},         // quality 8 fits
  };
  for (const auto& c : cases) {
    CEntPolyline p = Make(v, 0, c.closed);
    int n = 0;
    p.Gen(10, pts.data(), &n, 500000, nullptr, p.Normal(), nullptr);
    EXPECT_EQ(c.count, n) << c.closed;
    EXPECT_NEAR(1, pts[c.second].x, 1e-9) << c.closed;
    EXPECT_NEAR(0, pts[c.second].y, 1e-9) << c.closed;
  }
}

}  // namespace
