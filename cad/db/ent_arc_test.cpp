/*
 * Checks the arc entity's byte record, flattening, point queries, setters, edits and picking
 * against values worked out by hand from unit circles and simple angles. Many cases take a new
 * entity of radius 1 at the origin, change a few public fields and call one operation. A null
 * display applies an edit for good, while the preview display draws it and leaves the geometry as
 * it was. The pick distance and rubber line tests change engine state shared with other code, the
 * curve quality and the active view, and reset it as they end.
 */
#include "db/ent_arc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "db/engine_context.h"
#include "db/ent_test_util.h"
#include "db/entity_preview.h"
#include "db/geom.h"

namespace {

// Gen needs room for its capacity plus 3 points, so 600 leaves slack over the limit of 500.
std::vector<MPOINT> Flatten(const CEntArc& a, int q) {
  std::vector<MPOINT> pts(600);
  int n = 0;
  a.Gen(q, pts.data(), &n, 500);
  pts.resize(size_t(n));
  return pts;
}

// The radii stay 1 and the centre stays at the origin; a negative sweep runs clockwise.
CEntArc MakeArc(int kind, double start, double sweep) {
  CEntArc a(1, kind);
  a.m_start = start;
  a.m_sweep = sweep;
  return a;
}

TEST(ArcEntity, RecordIs66BytesAfterTheBaseAndRoundTrips) {
  TestBytes b;
  // The 66 bytes are the kind (1), the centre (24), the doubles rx, ry, start, sweep and rotation
  // (40) and the sector flag (1).
  EntityBase(b, kEntArc, 42).u8(3).pt(1, 2, 3).f64(4).f64(2).f64(0.5).f64(-1.25).f64(0.75).u8(1);
  ASSERT_EQ(65u + 66u, b.size());
  CEntArc a(0, 1);
  EXPECT_EQ(b.bytes(), ReadWriteEntity(&a, b.bytes()));
  EXPECT_EQ(3, a.m_kind);
  EXPECT_DOUBLE_EQ(-1.25, a.m_sweep);
  EXPECT_EQ(1, a.m_sector);
  // A record that ends early fails the read.
  std::vector<uint8_t> cut(b.bytes().begin(), b.bytes().end() - 1);
  // The missing byte is the sector flag at the very end, so Read has to check its last field too.
  CVecStream r;
  r.OpenMemory(cut.data(), int32_t(cut.size()));
  uint8_t t;
  r.ReadU8(&t);
  EXPECT_EQ(0, CEntArc(0, 1).Read(&r, nullptr));
}

TEST(ArcEntity, Flattening) {
  CEntArc circle(1, 1);
  auto pts = Flatten(circle, 15);
  // Quality 15 gives 4 * 15 = 60 segments for the full turn, and the closing point repeats the
  // first, hence 61.
  ASSERT_EQ(61u, pts.size());
  for (const MPOINT& p : pts) EXPECT_NEAR(1.0, std::hypot(p.x, p.y), 1e-12);
  EXPECT_NEAR(pts.front().x, pts.back().x, 1e-12);
  EXPECT_NEAR(pts.front().y, pts.back().y, 1e-12);

  auto ccw = Flatten(MakeArc(2, 0, kVdPi / 2), 4);
  ASSERT_EQ(5u, ccw.size());
  EXPECT_NEAR(1, ccw.front().x, 1e-12);
  EXPECT_NEAR(1, ccw.back().y, 1e-12);
  // The clockwise quarter ends at (0, -1). Its middle vertex must lie below the x axis, which
  // rules out a curve that goes the long way round.
  auto cw = Flatten(MakeArc(2, 0, -kVdPi / 2), 4);
  ASSERT_EQ(5u, cw.size());
  EXPECT_NEAR(-1, cw.back().y, 1e-12);
  EXPECT_LT(cw[2].y, 0);
  EXPECT_EQ(2u, Flatten(MakeArc(2, 0, 1e-4), 15).size());
  // Quality is segments per quarter turn; sweeps up to 45 degrees take twice the
  // quality over the whole sweep.
  const struct {
    // 180 degrees are two quarters, 2 * 15 + 1 = 31 points; 60 degrees get the 15 segments of one
    // whole quarter; 30 degrees fall under the 45 degree rule, again 2 * 15 + 1 = 31.
    double degrees;
    size_t points;
  } steps[] = {{180, 31}, {60, 16}, {30, 31}};
  for (const auto& k : steps) EXPECT_EQ(k.points, Flatten(MakeArc(2, 0, k.degrees * kVdPi / 180), 15).size()) << k.degrees;

  // The complement runs on from the end point around to the start, in the same sense.
  for (double sweep : {kVdPi / 2, -kVdPi / 2}) {
    std::vector<MPOINT> rest(600);
    int n = 0;
    MakeArc(2, 0, sweep).GenComplement(15, rest.data(), &n, 500);
    // What is left of a quarter arc is three quarters, 3 * 15 + 1 = 46 points.
    ASSERT_EQ(46, n) << sweep;
    EXPECT_NEAR(0, rest[0].x, 1e-12);
    EXPECT_NEAR(sweep > 0 ? 1 : -1, rest[0].y, 1e-12);
    for (int i = 0; i < n; ++i) {
      const MPOINT& p = rest[size_t(i)];
      EXPECT_NEAR(1, std::hypot(p.x, p.y), 1e-12);
      // Multiplying y by the sweep folds both senses into one test, and the 1e-9 lets the two
      // shared end points pass.
      EXPECT_FALSE(p.x > 1e-9 && p.y * sweep > 1e-9) << "a point of the arc itself at " << i;
    }
    EXPECT_NEAR(1, rest[size_t(n - 1)].x, 1e-12);
    EXPECT_NEAR(0, rest[size_t(n - 1)].y, 1e-12);
  }

  // A zero radius still yields a two-point outline, the second point at x = 1e-6.
  CEntArc flat(1, 1);
  flat.m_rx = 0;
  auto stub = Flatten(flat, 15);
  ASSERT_EQ(2u, stub.size());
  EXPECT_DOUBLE_EQ(1e-6, stub[1].x);
}

TEST(ArcEntity, GeometricQueries) {
  CEntArc e(1, 3);
  e.m_rx = 2;
  e.m_ry = 1;
  e.m_rotation = kVdPi / 2;
  MPOINT s;
  e.GetStartPoint(&s);
  EXPECT_NEAR(0, s.x, 1e-12);
  EXPECT_NEAR(2, s.y, 1e-12);

  // The bulge is tan(sweep / 4): a half turn gives tan(45 degrees) = 1, and the sign follows the
  // sense.
  EXPECT_NEAR(1, MakeArc(2, 0, kVdPi).GetBulge(), 1e-12);
  EXPECT_NEAR(-1, MakeArc(2, 0, -kVdPi).GetBulge(), 1e-12);

  CEntArc c(1, 1);
  MPOINT t[2];
  // Starting from 5 shows that a failed query still sets the count to 0.
  int n = 5;
  EXPECT_EQ(0, c.GetTanPoints({0.5, 0, 0}, t, &n));
  EXPECT_EQ(0, n);
  ASSERT_EQ(1, c.GetTanPoints({2, 0, 0}, t, &n));
  ASSERT_EQ(2, n);
  // From distance 2 to a unit circle the tangent points lie at acos(1 / 2), 60 degrees to either
  // side of the x axis.
  for (const MPOINT& p : t) EXPECT_NEAR(kVdPi / 3, std::fabs(std::atan2(p.y, p.x)), 1e-12);

  MPOINT perp[2];
  // The line from (3, 3) through the centre meets the full circle at 45 and 225 degrees; the
  // quarter arc holds the first of them.
  ASSERT_EQ(1, MakeArc(2, 0, kVdPi / 2).GetPerpPoints({3, 3, 0}, perp, &n));
  EXPECT_EQ(1, n) << "only the point inside the sweep";
  EXPECT_NEAR(std::sqrt(0.5), perp[0].x, 1e-12);
}

TEST(ArcEntity, SettersAndPropertyRowsRefuseOutOfRangeValues) {
  CEntArc a(1, 2);
  // A sweep may be a full turn, but a start angle of 2 pi is refused and the stored 0 remains.
  a.PutAngle(2 * kVdPi);
  EXPECT_DOUBLE_EQ(2 * kVdPi, a.m_sweep);
  a.PutStartAngle(2 * kVdPi);
  EXPECT_DOUBLE_EQ(0, a.m_start);
  a.PutRadius(-1);
  EXPECT_DOUBLE_EQ(1, a.m_rx);
  // A known row returns 1 even when its value is refused; 0 means that the id was not taken, as
  // with 331 below.
  EXPECT_EQ(1, a.SetProp(nullptr, 324, "-1"));
  EXPECT_DOUBLE_EQ(1, a.m_rx);
  EXPECT_DOUBLE_EQ(1, a.m_ry);
  EXPECT_EQ(1, a.SetProp(nullptr, 327, "90"));
  EXPECT_DOUBLE_EQ(90 * 0.0174532925199433, a.m_start);
  EXPECT_EQ(1, a.SetProp(nullptr, 330, "7"));
  EXPECT_EQ(1, a.m_sector);
  EXPECT_EQ(0, a.SetProp(nullptr, 331, "1"));

  // An accepted row marks the arc for redrawing, also when it keeps the stored
  // value; a refused one does not.
  const struct {
    int id;
    const char* text;
    bool marked;
  } rows[] = {{324, "1", true}, {324, "-1", false}, {327, "90", true}, {327, "360", false},
              {328, "-180", true}, {328, "361", false}, {330, "1", true}, {321, "0", true}};
  for (const auto& r : rows) {
    // Clearing the bit first keeps the mark of an earlier row from counting for this one.
    a.SetModified(0);
    EXPECT_EQ(1, a.SetProp(nullptr, r.id, r.text));
    EXPECT_EQ(r.marked, (a.m_flags & kEfModified) != 0) << r.id << " " << r.text;
  }
}

TEST(ArcEntity, GripDrags) {
  CEntArc c(1, 1);
  c.MoveGrip(nullptr, 1, 1, 0, 0);
  EXPECT_DOUBLE_EQ(2, c.m_rx);
  EXPECT_DOUBLE_EQ(2, c.m_ry);
  EXPECT_DOUBLE_EQ(0, c.m_center.x);
  c.MoveGrip(nullptr, 0, 3, 4, 0);
  EXPECT_DOUBLE_EQ(3, c.m_center.x);

  CEntArc q = MakeArc(2, 0, kVdPi / 2);
  MPOINT mid;
  q.GetGrip(1, &mid, nullptr);
  // The drag puts the middle grip at (0.5, 0.5), on the chord from (1, 0) to (0, 1), and no circle
  // passes through three points on a line.
  q.MoveGrip(nullptr, 1, 0.5 - mid.x, 0.5 - mid.y, 0);
  EXPECT_DOUBLE_EQ(1, q.m_rx) << "three collinear points leave the arc";
  EXPECT_DOUBLE_EQ(kVdPi / 2, q.m_sweep);

  CEntArc h = MakeArc(2, 0, kVdPi);
  MPOINT end_before, end_after;
  h.GetEndPoint(&end_before);
  h.MoveGrip(nullptr, 3, 0, 0.3, 0);
  h.GetEndPoint(&end_after);
  EXPECT_NEAR(end_before.x, end_after.x, 1e-12);
  EXPECT_NEAR(end_before.y, end_after.y, 1e-12);
  EXPECT_GT(h.m_start, 0);

  CEntArc e(1, 3);
  e.m_rx = 2;
  MPOINT g;
  EXPECT_EQ(0, e.GetGrip(8, &g, nullptr));
  int flag = -1;
  ASSERT_EQ(1, e.GetGrip(3, &g, &flag));
  EXPECT_NEAR(0, g.x, 1e-12);
  EXPECT_NEAR(1, g.y, 1e-12);
  EXPECT_EQ(1, flag);
}

TEST(ArcEntity, Transformations) {
  CEntArc c(1, 1);
  MPOINT base{1, 0, 0};
  c.Scale(nullptr, &base, {2, 3, 1});
  EXPECT_DOUBLE_EQ(2, c.m_rx);
  CEntArc m(1, 1);
  // A negative factor counts by its size for the radius, while the centre crosses the base: (0 -
  // 1) * -2 + 1 = 3.
  m.Scale(nullptr, &base, {-2, 1, 1});
  EXPECT_DOUBLE_EQ(2, m.m_rx);
  EXPECT_DOUBLE_EQ(3, m.m_center.x);

  CEntArc a = MakeArc(2, 0, kVdPi / 2);
  // Unequal factors do not make a circular arc elliptic: the radii stay equal and the ends land on
  // the scaled points (1, 0) and (0, 2).
  a.Scale(nullptr, nullptr, {1, 2, 1});
  EXPECT_DOUBLE_EQ(a.m_rx, a.m_ry);
  MPOINT s, e;
  a.GetStartPoint(&s);
  a.GetEndPoint(&e);
  EXPECT_NEAR(1, s.x, 1e-9);
  EXPECT_NEAR(0, s.y, 1e-9);
  EXPECT_NEAR(0, e.x, 1e-9);
  EXPECT_NEAR(2, e.y, 1e-9);

  CEntArc r = MakeArc(2, 0, kVdPi / 2);
  r.Mirror(nullptr, 0, 0);
  EXPECT_NEAR(0, r.m_start, 1e-12);
  EXPECT_DOUBLE_EQ(-kVdPi / 2, r.m_sweep);

  CEntArc el(1, 3);
  el.m_rotation = 0.25;
  MPOINT z{0, 0, 1}, o{};
  el.Rotate(nullptr, &o, kVdPi / 2, &z);
  EXPECT_NEAR(0.25 + kVdPi / 2, el.m_rotation, 1e-12);
}

// A mirror works in the plane of the mirror command (the world XY plane here),
// whatever plane the arc lies in: every point of the mirrored arc is the mirror
// image of the matching point of the original, so an arc standing upright turns
// over (its normal is mirrored) and one seen from below stays seen from below.
TEST(ArcEntity, MirrorInTheCommandPlaneImagesEveryPointOfTheArc) {
  const MPOINT plane{0, 0, 1};
  struct Case {
    const char* what;
    int kind;
    MPOINT normal;
    double slope, intercept;
    // The expected image of a point; for y = x + 1 the point (3, 0) goes to (-1, 4). A normal is a
    // direction, so it takes the swap of x and y without the shift.
    MPOINT (*image)(MPOINT);
    MPOINT mirrored_normal;
  } const cases[] = {
      {"upright arc, mirror line x = 0", 2, {1, 0, 0}, INFINITY, 0,
       [](MPOINT p) { return MPOINT{-p.x, p.y, p.z}; }, {-1, 0, 0}},
      {"upright arc, mirror line y = x + 1", 2, {0, 1, 0}, 1, 1,
       [](MPOINT p) { return MPOINT{p.y - 1, p.x + 1, p.z}; }, {1, 0, 0}},
      {"arc seen from below, mirror line y = x + 1", 2, {0, 0, -1}, 1, 1,
       [](MPOINT p) { return MPOINT{p.y - 1, p.x + 1, p.z}; }, {0, 0, -1}},
      {"ellipse seen from below, mirror line y = 2 - x", 3, {0, 0, -1}, -1, 2,
       [](MPOINT p) { return MPOINT{2 - p.y, 2 - p.x, p.z}; }, {0, 0, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CEntArc a = MakeArc(k.kind, 0.3, 1.2);
    a.m_center = {0.5, 1, 2};
    a.m_rx = 2;
    a.m_ry = k.kind == 3 ? 1 : 2;
    a.m_rotation = k.kind == 3 ? 0.4 : 0;
    a.SetNormal(k.normal.x, k.normal.y, k.normal.z);
    MPOINT s0, m0, e0;
    a.GetStartPoint(&s0);
    a.GetMidPoint(&m0);
    a.GetEndPoint(&e0);
    a.Mirror(nullptr, k.slope, k.intercept, &plane);
    MPOINT s1, m1, e1;
    a.GetStartPoint(&s1);
    a.GetMidPoint(&m1);
    a.GetEndPoint(&e1);
    const std::pair<MPOINT, MPOINT> pairs[] = {{k.image(s0), s1}, {k.image(m0), m1}, {k.image(e0), e1}};
    // Start is compared with start and end with end, so a mirror that kept the curve but swapped
    // its ends would fail.
    for (const auto& [want, got] : pairs) {
      EXPECT_NEAR(want.x, got.x, 1e-9);
      EXPECT_NEAR(want.y, got.y, 1e-9);
      EXPECT_NEAR(want.z, got.z, 1e-9);
    }
    EXPECT_NEAR(k.mirrored_normal.x, a.Normal().x, 1e-12);
    EXPECT_NEAR(k.mirrored_normal.y, a.Normal().y, 1e-12);
    EXPECT_NEAR(k.mirrored_normal.z, a.Normal().z, 1e-12);
  }
}

TEST(ArcEntity, PreviewsRestoreEveryField) {
  CEntArc a = MakeArc(2, 0.3, 1.2);
  a.m_center = {1, 2, 3};
  a.SetNormal(0, 0.6, 0.8);
  const CEntArc before(1, a);
  CDisplay* d = PreviewDisplay();
  MPOINT p{1, 1, 0}, ax{0, 0, 1};
  int idx[2] = {0, 2};
  a.MoveGrip(d, 1, 1, 1, 0);
  a.MoveGrips(d, idx, 2, 1, 1, 0);
  a.Move(d, 5, 5, 5);
  a.Rotate(d, &p, 1, &ax);
  a.Scale(d, &p, {2, 3, 4});
  a.Mirror(d, 1, 2);
  // Compared bit for bit, without a tolerance: a preview has to put saved values back, as undoing
  // the edit by calculation could leave rounding errors.
  EXPECT_EQ(0, std::memcmp(&before.m_center, &a.m_center, sizeof(MPOINT)));
  EXPECT_EQ(0, std::memcmp(&before.Normal(), &a.Normal(), sizeof(MPOINT)));
  EXPECT_EQ(before.m_rx, a.m_rx);
  EXPECT_EQ(before.m_start, a.m_start);
  EXPECT_EQ(before.m_sweep, a.m_sweep);
  EXPECT_EQ(before.m_rotation, a.m_rotation);
}

// The pick distance is measured to the curve flattened at the drawing's curve
// quality: a point of the exact circle halfway between two vertices of the coarse
// flattening lies off its chord, while at a finer quality it is a vertex.
TEST(ArcEntity, PickDistanceFollowsTheCurveQualitySetting) {
  const int saved = vdGlobalSettings().curve_quality;
  CEntArc c(1, 1);
  // Quality 4 cuts the circle into 16 chords of pi / 8 each, so this point sits over the middle of
  // the first one, 1 - cos(pi / 16), about 0.0192, away. Quality 16 steps by pi / 32 and has it as
  // vertex 2.
  const MPOINT on{std::cos(kVdPi / 16), std::sin(kVdPi / 16), 0};
  struct Case {
    int quality;
    double dist;
  } const cases[] = {{4, 1 - std::cos(kVdPi / 16)}, {16, 0}};
  for (const Case& k : cases) {
    vdGlobalSettings().curve_quality = k.quality;
    MPOINT nearest;
    EXPECT_NEAR(k.dist, c.GetDist(on, &nearest), 1e-9) << k.quality;
    EXPECT_NEAR(1, std::hypot(nearest.x, nearest.y), 1e-12) << "the nearest point lies on the circle";
  }
  vdGlobalSettings().curve_quality = saved;
}

// Dragging a handle that turns or opens the curve shows a rubber line from the
// centre to the dragged handle; the point grips and drags without a display show none.
TEST(ArcEntity, TurningHandlesDrawARubberLineFromTheCentre) {
  RubberLog view;
  vdEngine().active_view = &view;
  CEntArc arc = MakeArc(2, 0, kVdPi / 2);
  arc.m_center = {10, 20, 0};
  CEntArc ellipse(1, 3);
  ellipse.m_rx = 2;
  ellipse.m_center = {-5, 0, 0};
  struct Case {
    CEntArc* e;
    int grip;
    bool line;
  } const cases[] = {{&arc, 0, false}, {&arc, 1, false}, {&arc, 3, true}, {&arc, 4, false}, {&arc, 5, true},
                     {&ellipse, 0, false}, {&ellipse, 1, false}, {&ellipse, 5, true}, {&ellipse, 6, true},
                     {&ellipse, 7, true}};
  for (const Case& c : cases) {
    view.lines.clear();
    MPOINT g;
    // The grip is read before the drag, since the rubber line must end at this position plus the
    // drag.
    ASSERT_EQ(1, c.e->GetGrip(c.grip, &g, nullptr));
    c.e->MoveGrip(PreviewDisplay(), c.grip, 0.5, 0.25, 0);
    ASSERT_EQ(c.line ? 1u : 0u, view.lines.size()) << c.e->m_kind << " grip " << c.grip;
    if (!c.line) continue;
    EXPECT_DOUBLE_EQ(c.e->m_center.x, view.lines[0].first.x);
    EXPECT_DOUBLE_EQ(c.e->m_center.y, view.lines[0].first.y);
    EXPECT_DOUBLE_EQ(g.x + 0.5, view.lines[0].second.x);
    EXPECT_DOUBLE_EQ(g.y + 0.25, view.lines[0].second.y);
  }
  view.lines.clear();
  arc.MoveGrip(nullptr, 3, 0.5, 0.25, 0);
  EXPECT_TRUE(view.lines.empty()) << "an applied drag draws nothing";
  // The view lives on this function's stack, so the engine must not keep its address.
  vdEngine().active_view = nullptr;
}

}  // namespace
