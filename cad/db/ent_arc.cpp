/*
 * Implements one entity that is a circle, a circular arc or an ellipse depending on m_kind (1, 2
 * or 3). Centre, radii and angles are kept in object coordinates set by the entity's normal, and
 * points are converted to world coordinates on the way out. Grip edits and transforms share one
 * path: save the shape, change the fields, then let Finish either keep the change or draw it and
 * put the old shape back. Drawing and picking share one point generator, and the property rows
 * read and write the same fields.
 */
#include "db/ent_arc.h"
#include "db/entity_preview.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/vector_geom.h"


namespace {
// Angle in radians from a to b, in the range -pi to pi, with z ignored.
double Dir(MPOINT a, MPOINT b) { return std::atan2(b.y - a.y, b.x - a.x); }
MPOINT ToWorld(MPOINT p, const MPOINT& n) { vdOcsToWcsPoints(&p, 1, n); return p; }
MPOINT ToOcs(MPOINT p, const MPOINT& n) { vdWcsToOcsPoints(&p, 1, n); return p; }
// The direction of a vector in object coordinates (no translation involved).
MPOINT VecToOcs(MPOINT v, const MPOINT& n) { vdWcsToOcs(&v, 1, n); return v; }
}  // namespace

// A kind other than 2 or 3 becomes 1, so a new entity has one of the three handled kinds.
CEntArc::CEntArc(uint32_t id, int kind)
    : CEntity(id, kEntArc), m_kind(static_cast<uint8_t>(kind == 2 ? 2 : kind == 3 ? 3 : 1)) {}

CEntArc::CEntArc(uint32_t id, const CEntArc& src) : CEntity(id, kEntArc), m_kind(src.m_kind) {
  CopyBase(id, src);
  m_center = src.m_center;
  m_rx = src.m_rx;
  m_ry = src.m_ry;
  m_start = src.m_start;
  m_sweep = src.m_sweep;
  m_rotation = src.m_rotation;
  m_sector = src.m_sector;
}

// The && chain stops at the first failed write. Read takes the fields back in this same order, so
// a field added or moved here must change there too.
int CEntArc::Write(CVecStream* s) {
  return WriteBase(s) && s->WriteU8(m_kind) && s->WriteF64(m_center.x) && s->WriteF64(m_center.y) &&
         s->WriteF64(m_center.z) && s->WriteF64(m_rx) && s->WriteF64(m_ry) && s->WriteF64(m_start) &&
         s->WriteF64(m_sweep) && s->WriteF64(m_rotation) && s->WriteU8(m_sector);
}

// A failed read leaves the fields before it already overwritten, so the object is only usable when
// the result is nonzero.
int CEntArc::Read(CVecStream* s, CDrawing*) {
  return ReadBase(s) && s->ReadU8(&m_kind) && s->ReadF64(&m_center.x) && s->ReadF64(&m_center.y) &&
         s->ReadF64(&m_center.z) && s->ReadF64(&m_rx) && s->ReadF64(&m_ry) && s->ReadF64(&m_start) &&
         s->ReadF64(&m_sweep) && s->ReadF64(&m_rotation) && s->ReadU8(&m_sector);
}

// ------------------------------------------------------------------ geometry

double CEntArc::GetRadiusAt(double t) const {
  // Circles and arcs have one radius. The zero test also keeps the division below from dividing by
  // zero.
  if (m_kind != 3 || m_rx == 0) return m_rx;
  // Polar form of the ellipse, with t as the true angle from the m_rx axis and not the parametric
  // one. For radii 2 and 1, t = 0 gives k = 0.25 and a radius of 2, while t = 90 degrees gives k =
  // 1 and a radius of 1.
  double c = std::cos(t), k = 1 - (1 - m_ry * m_ry / (m_rx * m_rx)) * c * c;
  // k reaches 0 when m_ry is 0 and t lies along the axis; the radius there is m_rx.
  return k > 0 ? std::sqrt(m_ry * m_ry / k) : m_rx;
}

// Ellipse angles are relative to the rotated m_rx axis, so the rotation is added for the direction
// but not for the radius lookup.
MPOINT CEntArc::OcsAt(double t) const {
  if (m_kind == 3) return vdPolar(m_center, t + m_rotation, GetRadiusAt(t));
  return vdPolar(m_center, t, m_rx);
}

void CEntArc::GetStartPoint(MPOINT* p) const { *p = ToWorld(OcsAt(m_start), Normal()); }
void CEntArc::GetMidPoint(MPOINT* p) const { *p = ToWorld(OcsAt(m_start + m_sweep / 2), Normal()); }
void CEntArc::GetEndPoint(MPOINT* p) const { *p = ToWorld(OcsAt(m_start + m_sweep), Normal()); }

// Bulge is the height of the arc over its chord divided by half the chord, negative for a
// clockwise sweep. A half circle of radius 1 has height 1 and half chord 1, so it gives 1; a
// quarter circle gives about 0.414.
double CEntArc::GetBulge() const {
  MPOINT s = OcsAt(m_start), m = OcsAt(m_start + m_sweep / 2), e = OcsAt(m_start + m_sweep);
  double half = vdDist2D(s, e) / 2;
  // Coinciding end points leave no chord to divide by.
  if (half <= 0) return 0;
  double b = vdDist2D({(s.x + e.x) / 2, (s.y + e.y) / 2, 0}, m) / half;
  return m_sweep > 0 ? b : -b;
}

// Measures the angle from the start point to the given point in the direction of the sweep and
// compares it with the sweep's size. With start 0 and sweep -90 degrees, a point at 300 degrees is
// 60 degrees clockwise from the start and so inside. A circle accepts any point and an ellipse
// none.
int CEntArc::InSweep(const MPOINT& world) const {
  if (m_kind == 1) return 1;
  if (m_kind == 3) return 0;
  MPOINT s = OcsAt(m_start), p = ToOcs(world, Normal());
  double a = m_sweep > 0 ? vdAngleCCW3P(s, m_center, p, 0) : vdAngleCW3P(s, m_center, p, 0);
  return a <= std::fabs(m_sweep);
}

// The feet of the perpendiculars lie on the line through the centre, one towards p and one
// opposite. An arc keeps just those within its sweep, so count may be 0, 1 or 2, and out needs
// room for two.
int CEntArc::GetPerpPoints(const MPOINT& p, MPOINT out[2], int* count) const {
  *count = 0;
  if (m_kind == 3) return 0;
  double d = vdDist2D(m_center, p);
  if (d == m_rx) return 0;
  double a = Dir(m_center, p);
  const MPOINT cand[2] = {ToWorld(vdPolar(m_center, a, m_rx), Normal()),
                          ToWorld(vdPolar(m_center, a + kVdPi, m_rx), Normal())};
  for (const MPOINT& c : cand)
    if (m_kind == 1 || InSweep(c)) out[(*count)++] = c;
  return *count > 0;
}

// Centre, p and a tangent point form a right triangle with its right angle at the tangent point.
// For radius 3 and distance 5 the tangent length t is 4, and the tangents leave p at atan(3/4),
// about 36.9 degrees, either side of the direction to the centre.
int CEntArc::GetTanPoints(const MPOINT& p, MPOINT out[2], int* count) const {
  *count = 0;
  if (m_kind == 3) return 0;
  double d = vdDist2D(p, m_center);
  // A point on or inside the circle is turned away, which keeps the root real. The negated test
  // also rejects NaN.
  if (!(d > m_rx)) return 0;
  double t = std::sqrt(d * d - m_rx * m_rx), e = Dir(p, m_center), a = std::atan(m_rx / t);
  MPOINT q[2] = {vdPolar(p, e + a, t), vdPolar(p, e - a, t)};
  for (MPOINT c : q) {
    // These points were built from p, so they are put at the centre's height before the conversion
    // to world coordinates.
    c.z = m_center.z;
    c = ToWorld(c, Normal());
    if (m_kind == 1 || InSweep(c)) out[(*count)++] = c;
  }
  return *count > 0;
}

// Fills pts with a polyline in object coordinates; callers that need world points convert them
// afterwards.
void CEntArc::Gen(int quality, MPOINT* pts, int* count, int capacity) const {
  // A zero radius still yields two slightly separated points, so callers that walk segments have
  // one. This path does not look at capacity, so pts must hold at least two.
  if (m_rx == 0 || m_ry == 0) {
    pts[0] = m_center;
    pts[1] = {m_center.x + 1e-6, m_center.y + 1e-6, m_center.z};
    *count = 2;
    return;
  }
  vdArcRecord r;
  r.centre = m_center;
  r.r1 = m_rx;
  r.r2 = m_ry;
  r.start = m_start;
  r.sweep = m_sweep;
  r.rotation = m_rotation;
  r.pie = m_sector;
  *count = 0;
  vdGenArcPoints(r, quality, pts, count, capacity, Normal());
  // The generator takes the normal and delivers world points, so they are brought back to object
  // coordinates here.
  vdWcsToOcsPoints(pts, *count, Normal());
}

// Generates the part of the circle that an arc leaves out, going on from its end to its start in
// the same direction. An arc from 0 with sweep 90 degrees gives a start of 90 and a sweep of 270.
// The work is done on a temporary copy, so this entity stays unchanged.
void CEntArc::GenComplement(int quality, MPOINT* pts, int* count, int capacity) const {
  CEntArc rest(0, *this);
  MPOINT s = OcsAt(m_start), e = OcsAt(m_start + m_sweep);
  rest.m_start = Dir(m_center, e);
  double a = m_sweep > 0 ? vdAngleCCW3P(e, m_center, s, 0) : vdAngleCW3P(e, m_center, s, 0);
  rest.m_sweep = m_sweep > 0 ? a : -a;
  rest.Gen(quality, pts, count, capacity);
}

// A sweep within about 1e-4 radians of zero or of a full turn counts as a closed ellipse; the
// upper limit is 2 pi less 1e-4.
int CEntArc::IsEllipticArc() const {
  double a = std::fabs(m_sweep);
  return m_kind == 3 && a > 1e-4 && a < 6.2830853071795865;
}

// ------------------------------------------------------------------ setters

void CEntArc::PutRadius(double v) {
  // A negative radius is ignored without marking the entity modified; zero is accepted and handled
  // in Gen.
  if (v < 0) return;
  m_rx = m_ry = v;
  SetModified(1);
}
void CEntArc::PutRadHor(double v) {
  if (v < 0) return;
  m_rx = v;
  SetModified(1);
}
void CEntArc::PutRadVer(double v) {
  if (v < 0) return;
  m_ry = v;
  SetModified(1);
}
void CEntArc::PutStartAngle(double v) {
  // A full turn is excluded for a start angle. The negated form also turns away NaN.
  if (!(v > -kVdTwoPi && v < kVdTwoPi)) return;
  m_start = v;
  SetModified(1);
}
void CEntArc::PutAngle(double v) {
  // Here the limits are included, since a sweep of a full turn either way is valid.
  if (!(v >= -kVdTwoPi && v <= kVdTwoPi)) return;
  m_sweep = v;
  SetModified(1);
}
void CEntArc::PutRotAngle(double v) {
  if (!(v > -kVdTwoPi && v < kVdTwoPi)) return;
  m_rotation = v;
  SetModified(1);
}

// ------------------------------------------------------------------ grips

double CEntArc::HandleOffset() const {
  // Gives the distance by which handles stand off the curve, in model units. Without an active
  // view, or when the conversion fails, it is a fifth of m_rx, so 2 for a radius of 10.
  const vdActiveView* view = vdEngine().active_view;
  double len = 0;
  // Three grip sizes; an arc's handles are measured in the mono view.
  if (view && view->DistWinToModel(3 * view->GripSize(), true, m_kind == 2, &len)) return len;
  return 0.2 * m_rx;
}

int CEntArc::GetNumGrips() { return m_kind == 1 ? 5 : m_kind == 2 ? 6 : m_kind == 3 ? 8 : 0; }

// Grip numbers are a contract with ApplyGrip. A circle has its centre and four quadrant points. An
// arc has start, middle and end as 0 to 2 and the handles outside them as 3 to 5. An ellipse has
// its centre, four axis ends, a rotation handle at half of m_rx, and the start and end handles.
int CEntArc::GetGrip(int index, MPOINT* pt, int* flag) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  const MPOINT c = m_center;
  MPOINT g = c;
  int on = 1;
  if (m_kind == 1) {
    static const double dx[5] = {0, 1, -1, 0, 0}, dy[5] = {0, 0, 0, 1, -1};
    g = {c.x + dx[index] * m_rx, c.y + dy[index] * m_ry, c.z};
  } else if (m_kind == 2) {
    const double a[3] = {m_start, m_start + m_sweep / 2, m_start + m_sweep};
    if (index < 3) g = vdPolar(c, a[index], m_rx);
    else {
      // Handles 3 to 5 reuse the angles of grips 0 to 2, pushed outwards.
      g = vdPolar(c, a[index - 3], m_rx + HandleOffset());
      on = 0;
    }
  } else {
    const bool part = IsEllipticArc();
    switch (index) {
      case 0: break;
      case 1: g = vdPolar(c, m_rotation, m_rx); on = !part; break;
      case 2: g = vdPolar(c, m_rotation + kVdPi, m_rx); on = !part; break;
      case 3: g = vdPolar(c, m_rotation + kVdPi / 2, m_ry); on = !part; break;
      case 4: g = vdPolar(c, m_rotation - kVdPi / 2, m_ry); on = !part; break;
      case 5: g = vdPolar(c, m_rotation, m_rx / 2); on = 0; break;
      case 6:
        // A caller that passes flag gets the exact point on the curve; one that passes null gets
        // the handle moved outwards.
        g = vdPolar(c, m_start + m_rotation, GetRadiusAt(m_start) + (flag ? 0 : HandleOffset()));
        on = part;
        break;
      default:
        // Twice the offset keeps this handle apart from the start handle when the ellipse is
        // closed and both lie in the same direction.
        g = vdPolar(c, m_start + m_sweep + m_rotation, GetRadiusAt(m_start + m_sweep) + (flag ? 0 : 2 * HandleOffset()));
        on = part;
        break;
    }
  }
  *pt = ToWorld(g, Normal());
  if (flag) *flag = on;
  return 1;
}

void CEntArc::GetGrips(MPOINT* pts) {
  // Passing null selects the offset handle positions. The caller's array must hold GetNumGrips()
  // points.
  for (int i = 0, n = GetNumGrips(); i < n; ++i) GetGrip(i, &pts[i], nullptr);
}

int CEntArc::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  // Eight is the largest grip count, that of the ellipse.
  MPOINT g[8];
  int n = GetNumGrips();
  if (n == 0) return 0;
  GetGrips(g);
  ExtentsOfPoints(g, n, mn, mx);
  return 1;
}

void CEntArc::Restore(const Shape& s) {
  m_center = s.c;
  StoreNormal(s.n);
  m_rx = s.rx;
  m_ry = s.ry;
  m_start = s.s;
  m_sweep = s.sw;
  m_rotation = s.rot;
}

void CEntArc::GenRubber(MPOINT* pts, int* count) const {
  *count = 0;
  // The capacity is 500 points, so the caller's buffer must be that large.
  Gen(15, pts, count, 500);
  vdOcsToWcsPoints(pts, *count, Normal());
}

// Ends each edit. With a display the changed shape is only drawn and then undone; without one it
// stays and is marked modified. Callers must therefore save the shape before touching a field.
void CEntArc::Finish(CDisplay* disp, const Shape& before) {
  if (disp) {
    vdDrawPreview(disp, this);
    Restore(before);
  } else {
    SetModified(1);
  }
}

// Changes the fields for one dragged grip, with d as a world displacement. Distances and angles
// are measured in the current UCS when a drawing is being edited, otherwise in world coordinates.
// It neither saves nor marks anything, which is left to the caller.
void CEntArc::ApplyGrip(int index, MPOINT d, CDisplay* disp) {
  // These handles change an angle, so a preview also draws a line from the centre to the dragged
  // handle.
  const bool turns = (m_kind == 2 && (index == 3 || index == 5)) || (m_kind == 3 && index >= 5 && index <= 7);
  if (disp && turns && vdEngine().active_view) {
    MPOINT g;
    GetGrip(index, &g, nullptr);
    vdEngine().active_view->DrawRubberLine(disp, ToWorld(m_center, Normal()), vdAdd(g, d));
  }
  CDrawing* dwg = vdEngine().active_editor.drawing();
  CCADUCS* u = dwg ? dwg->GetCurUCS() : nullptr;
  auto toU = [&](MPOINT p) { return u ? u->WCSToUCS(p) : p; };
  auto fromU = [&](MPOINT p) { return ToOcs(u ? u->UCSToWCS(p) : p, Normal()); };
  // Subtracting the converted origin removes the UCS offset from the displacement. With a UCS
  // origin at (10,0,0), d = (1,0,0) becomes (-9,0,0) minus (-10,0,0), again (1,0,0).
  const MPOINT du = vdSub(toU(d), toU({0, 0, 0}));
  const MPOINT c = toU(ToWorld(m_center, Normal()));
  // Reads the grip from the current fields, so a grip needed in its old place must be fetched
  // before those fields change.
  auto grip = [&](int i) {
    MPOINT g;
    GetGrip(i, &g, nullptr);
    return toU(g);
  };
  auto sweep_between = [&](MPOINT a, MPOINT b) {
    return m_sweep > 0 ? vdAngleCCW3P(a, c, b, 0) : -vdAngleCW3P(a, c, b, 0);
  };
  if (m_kind == 1) {
    if (index == 0) m_center = vdAdd(m_center, VecToOcs(d, Normal()));
    else if (index >= 1 && index <= 4) m_rx = m_ry = vdDist2D(c, vdAdd(grip(index), du));
  } else if (m_kind == 2) {
    if (index <= 2) {
      // Dragging a point of the arc refits it through the moved point and the other two, which
      // stay in place.
      MPOINT p[3] = {grip(0), grip(1), grip(2)};
      p[index] = vdAdd(p[index], du);
      double cx, cy, r, s, sw;
      // When no arc fits the three points, the fields are left as they were.
      if (!vdArc3PSweep(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, &cx, &cy, &r, &s, &sw)) return;
      m_center = fromU({cx, cy, p[index].z});
      m_rx = m_ry = r;
      m_start = s;
      m_sweep = sw;
    } else if (index == 3) {
      // Both handles are read before m_start changes. The end stays fixed: moving the start of a 0
      // to 90 degree arc to 30 leaves a sweep of 60.
      MPOINT s = vdAdd(grip(3), du), e = grip(5);
      m_start = Dir(c, s);
      m_sweep = sweep_between(s, e);
    } else if (index == 4) {
      MPOINT h = grip(4);
      double before = vdDist2D(c, h);
      // The radius grows in proportion to the handle's distance, so the handle's offset causes no
      // jump. With radius 10 and the handle at 12, dragging it to 18 gives 10 * 18 / 12 = 15.
      if (before > 0) m_rx = m_ry = m_ry * vdDist2D(c, vdAdd(h, du)) / before;
    } else if (index == 5) {
      m_sweep = sweep_between(grip(3), vdAdd(grip(5), du));
    }
  } else if (m_kind == 3) {
    switch (index) {
      case 0: m_center = vdAdd(m_center, VecToOcs(d, Normal())); break;
      case 1: case 2: m_rx = vdDist2D(c, vdAdd(grip(index), du)); break;
      case 3: case 4: m_ry = vdDist2D(c, vdAdd(grip(index), du)); break;
      case 5: m_rotation += Dir(c, vdAdd(grip(5), du)); break;
      case 6: {
        // All three points are taken first, because grip 7 depends on the start and sweep written
        // next. The start is measured from grip 1, the m_rx axis end, since ellipse angles are
        // relative to that axis.
        MPOINT a = grip(1), e = grip(7), g = vdAdd(grip(6), du);
        m_start = vdAngleCCW3P(a, c, g, 0);
        m_sweep = vdAngleCCW3P(g, c, e, 0);
        break;
      }
      case 7: m_sweep = vdAngleCCW3P(grip(6), c, vdAdd(grip(7), du), 0); break;
      default: break;
    }
  }
}

void CEntArc::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  Shape before = Save();
  ApplyGrip(index, {dx, dy, dz}, disp);
  Finish(disp, before);
}

void CEntArc::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  // Grips 0 and 2 together, the two ends of an arc, count as a plain move. Move does its own save
  // and finish, so this returns before either.
  if (count == 2 && idx[0] == 0 && idx[1] == 2) {
    Move(disp, dx, dy, dz);
    return;
  }
  Shape before = Save();
  if (m_kind == 1) {
    // A circle takes one grip or all five; other counts return before any field has changed.
    if (count == 1) ApplyGrip(idx[0], {dx, dy, dz}, disp);
    else if (count == 5) m_center = vdAdd(m_center, VecToOcs({dx, dy, dz}, Normal()));
    else return;
  } else if (m_kind == 2) {
    for (int i = 0; i < count; ++i)
      if (idx[i] == 0 || idx[i] == 2) ApplyGrip(idx[i], {dx, dy, dz}, disp);
  } else {
    for (int i = 0; i < count && idx[i] <= 7; ++i) ApplyGrip(idx[i], {dx, dy, dz}, disp);
  }
  Finish(disp, before);
}

// ------------------------------------------------------------------ transforms

void CEntArc::Move(CDisplay* disp, double dx, double dy, double dz) {
  Shape before = Save();
  // A displacement is a direction, so it is turned into object coordinates as a vector.
  m_center = vdAdd(m_center, VecToOcs({dx, dy, dz}, Normal()));
  Finish(disp, before);
}

void CEntArc::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis_in) {
  Shape before = Save();
  const MPOINT p = centre ? *centre : MPOINT{};
  MPOINT axis = axis_in ? *axis_in : MPOINT{0, 0, 1};
  // A missing or zero-length axis falls back to z, as a missing centre falls back to the origin.
  if (vdNormalize(&axis, 1e-12) == 0) axis = {0, 0, 1};
  MPOINT s, m, e;
  // The arc's world points must be taken while the old normal is still in force.
  GetStartPoint(&s);
  GetMidPoint(&m);
  GetEndPoint(&e);
  // The normal is rotated as the tip of an arrow standing on p, and p is subtracted again below. A
  // normal of (0,0,1) turned 90 degrees about x becomes (0,-1,0).
  MPOINT c = ToWorld(m_center, Normal()), tip = vdAdd(p, Normal());
  vdRotatePointOcs(&c, &p, angle, axis);
  vdRotatePointOcs(&tip, &p, angle, axis);
  MPOINT n = vdSub(tip, p);
  SetNormal(n.x, n.y, n.z);
  // The centre must be expressed in the new frame, so this follows SetNormal.
  m_center = ToOcs(c, Normal());
  if (m_kind == 2) {
    for (MPOINT* q : {&s, &m, &e}) {
      vdRotatePointOcs(q, &p, angle, axis);
      *q = ToOcs(*q, Normal());
    }
    double cx, cy, r, st, sw;
    // The start angle depends on the new object axes, so it is found again from the rotated
    // points. The sweep is kept, as a rotation does not alter it.
    if (vdArc3PSweep(s.x, s.y, m.x, m.y, e.x, e.y, &cx, &cy, &r, &st, &sw)) {
      m_rx = m_ry = r;
      m_start = st;
    }
  } else if (m_kind == 3) {
    m_rotation = vdNormalizeAngle(m_rotation + angle);
  }
  Finish(disp, before);
}

void CEntArc::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape before = Save();
  const MPOINT b = ToOcs(base ? *base : MPOINT{}, Normal());
  // Circles and ellipses use the x factor for everything, so their proportions stay the same.
  auto uniform = [&] {
    m_center = {b.x + (m_center.x - b.x) * f.x, b.y + (m_center.y - b.y) * f.x, b.z + (m_center.z - b.z) * f.x};
    m_rx *= std::fabs(f.x);
    m_ry *= std::fabs(f.x);
  };
  // Unequal factors would not leave an arc circular, so it is refitted through its three scaled
  // points. Negative factors go that way too, because they turn the start: a factor of -1 moves it
  // from 0 to 180 degrees.
  if (m_kind != 2 || (f.x == f.y && f.x >= 0)) {
    uniform();
  } else {
    MPOINT q[3] = {OcsAt(m_start), OcsAt(m_start + m_sweep / 2), OcsAt(m_start + m_sweep)};
    for (MPOINT& p : q) p = {b.x + (p.x - b.x) * f.x, b.y + (p.y - b.y) * f.y, b.z + (p.z - b.z) * f.z};
    double cx, cy, r, st, sw;
    if (vdArc3PSweep(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &r, &st, &sw)) {
      m_center.x = cx;
      m_center.y = cy;
      m_rx = r;
      m_start = st;
      m_sweep = sw;
    }
    m_ry = m_rx;
  }
  Finish(disp, before);
}

void CEntArc::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape before = Save();
  MPOINT pn = MirrorPlane(plane);
  vdNormalize(&pn, 1e-12);
  const MPOINT n = Normal();
  MPOINT c = ToWorld(m_center, n);
  // The reference point fixes the direction after mirroring: the m_rx axis end for an ellipse, the
  // start point otherwise. It and the centre are converted with the old normal, before
  // MirrorNormal replaces it.
  MPOINT ref = ToWorld(m_kind == 3 ? vdPolar(m_center, m_rotation, m_rx) : OcsAt(m_start), n);
  MirrorNormal(slope, pn);
  vdMirrorPointOcs(&c, slope, intercept, pn);
  vdMirrorPointOcs(&ref, slope, intercept, pn);
  m_center = ToOcs(c, Normal());
  MPOINT r = ToOcs(ref, Normal());
  if (m_kind == 2) {
    m_start = Dir(m_center, r);
    // Mirroring reverses the direction of travel. With the normal unchanged, an arc from 0 with
    // sweep 90 mirrored in the y axis starts at 180 with sweep -90.
    m_sweep = -m_sweep;
  } else if (m_kind == 3) {
    m_rotation = Dir(m_center, r);
    // An ellipse's start is relative to its axis, so it changes sign along with the sweep.
    m_start = vdNormalizeAngle(-m_start);
    m_sweep = -m_sweep;
  }
  Finish(disp, before);
}

// ------------------------------------------------------------------ picking

double CEntArc::GetDist(const MPOINT& pt, MPOINT* nearest) {
  // The distance is measured on screen against a polyline of the curve, while nearest is returned
  // in world coordinates. The buffer belongs to the engine and is reused, so its contents do not
  // outlast the next pick.
  std::vector<MPOINT>& buf = vdSizedPoints(vdEngine().curve_points.arc_pick, 500000 + 3);
  int n = 0;
  Gen(vdGlobalSettings().curve_quality, buf.data(), &n, 500000);
  // With no segment to test, nearest is left untouched.
  if (n < 2) return kVdNoDistance;
  vdOcsToWcsPoints(buf.data(), n, Normal());
  const MPOINT sp = vdToScreen(pt);
  double best = kVdNoDistance;
  MPOINT bestq{};
  MPOINT a = vdToScreen(buf[0]);
  for (int i = 1; i < n; ++i) {
    MPOINT b = vdToScreen(buf[size_t(i)]), q;
    double d = vdDistToSegment(a, b, sp, &q);
    // The first segment is taken whatever its distance, so bestq is always set.
    if (i == 1 || d < best) {
      best = d;
      bestq = q;
    }
    a = b;
  }
  if (nearest) {
    // The hit lies on a chord of the polyline, so it is moved onto the true curve below.
    MPOINT q = ToOcs(vdToModel(bestq), Normal());
    if (m_kind == 3 && m_rx > 0 && m_ry > 0) {
      double u = q.x - m_center.x, v = q.y - m_center.y;
      double cs = std::cos(-m_rotation), sn = std::sin(-m_rotation);
      double x = u * cs - v * sn, y = u * sn + v * cs;
      // Clamping y to the ellipse's height keeps the root below from going negative.
      if (y > m_ry) y = m_ry;
      if (y < -m_ry) y = -m_ry;
      // Keeps y and solves the ellipse equation for x, then takes the nearer of the two signs. For
      // radii 5 and 3 with y = 1.8, x is 4 or -4.
      double ax = std::sqrt(std::fmax(0.0, 1 - y * y / (m_ry * m_ry)) * m_rx * m_rx);
      x = std::fabs(ax - x) <= std::fabs(-ax - x) ? ax : -ax;
      cs = std::cos(m_rotation);
      sn = std::sin(m_rotation);
      q = {m_center.x + x * cs - y * sn, m_center.y + x * sn + y * cs, m_center.z};
    } else {
      q = vdPolar(m_center, Dir(m_center, q), m_rx);
    }
    *nearest = ToWorld(q, Normal());
  }
  return best;
}

// ------------------------------------------------------------------ properties

void CEntArc::ShowProps(CDrawing*) {
  // The row numbers used here are the ids that SetProp and RefreshRows work with, so all three
  // must agree. Angles are shown in degrees and stored in radians.
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddRowDouble(321, 28539, m_center.x, false);
  w->AddRowDouble(322, 28540, m_center.y, false);
  w->AddRowDouble(323, 28541, m_center.z, false);
  if (m_kind != 3) {
    w->AddRowDouble(324, 28664, m_rx, false);
  } else {
    w->AddRowDouble(325, 28665, m_rx, false);
    w->AddRowDouble(326, 28666, m_ry, false);
  }
  if (m_kind != 1) {
    w->AddRowDouble(327, 28667, m_start * kVdToDeg, false);
    w->AddRowDouble(328, 28668, m_sweep * kVdToDeg, false);
  }
  if (m_kind == 3) w->AddRowDouble(329, 28669, m_rotation * kVdToDeg, false);
  if (m_kind == 2) w->AddRowInt(330, 28670, m_sector, false);
  const bool filled = (m_flags & kEfFilled) != 0, border = (m_flags & kEfBorder) != 0;
  w->AddRowInt(210, 28615, filled, false);
  w->AddRowInt(211, 28616, border, !filled);
  w->SetRowMode(212, !(filled && border));
}

void CEntArc::RefreshRows() const {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->SetRowDouble(321, m_center.x);
  w->SetRowDouble(322, m_center.y);
  w->SetRowDouble(323, m_center.z);
  w->SetRowDouble(324, m_rx);
  // Rows 324 and 325 both show m_rx, as the single radius or as the ellipse's first one.
  w->SetRowDouble(325, m_rx);
  w->SetRowDouble(326, m_ry);
  w->SetRowDouble(327, m_start * kVdToDeg);
  w->SetRowDouble(328, m_sweep * kVdToDeg);
  w->SetRowDouble(329, m_rotation * kVdToDeg);
}

// Returns 1 when the id belongs to this entity, even if the value was refused, and 0 otherwise.
int CEntArc::SetProp(CDrawing*, int id, const char* text) {
  const char* t = text ? text : "";
  vdPropSink* w = vdGetPropSink();
  const bool filled = (m_flags & kEfFilled) != 0;
  switch (id) {
    case 210:
      PutFilled(std::atoi(t));
      if (w) {
        // The flag is read again because filled still holds the state from before PutFilled.
        bool f = (m_flags & kEfFilled) != 0;
        if (!f) w->SetRowInt(211, 0);
        w->SetRowMode(211, !f);
      }
      return 1;
    case 211:
      PutBorder(std::atoi(t));
      if (w) w->SetRowMode(212, !(filled && (m_flags & kEfBorder)));
      return 1;
    case 330:
      // Marked like the other rows, so that the next redraw shows the slice.
      PutSector(std::atoi(t));
      return 1;
    default: break;
  }
  // This check must come first, since the default case below treats whatever is left as the
  // rotation row.
  if (id < 321 || id > 329) return 0;
  // Text that is not a number reads as 0.
  const double v = std::strtod(t, nullptr);
  const double a = v * kVdToRad;  // the angle rows are typed in degrees
  bool accepted = true;
  switch (id) {
    case 321: m_center.x = v; break;
    case 322: m_center.y = v; break;
    case 323: m_center.z = v; break;
    case 324: if ((accepted = v >= 0)) m_rx = m_ry = v; break;
    case 325: if ((accepted = v >= 0)) m_rx = v; break;
    case 326: if ((accepted = v >= 0)) m_ry = v; break;
    case 327: if ((accepted = a > -kVdTwoPi && a < kVdTwoPi)) m_start = a; break;
    case 328: if ((accepted = a >= -kVdTwoPi && a <= kVdTwoPi)) m_sweep = a; break;
    default: if ((accepted = a > -kVdTwoPi && a < kVdTwoPi)) m_rotation = a; break;
  }
  if (accepted) SetModified(1);
  // Runs after a refusal as well, so the row returns to the stored value: typing -5 as a radius
  // brings the old radius back.
  RefreshRows();
  return 1;
}

// The cast relies on AppendEntity returning the entity it was given.
CEntArc* CLayer::NewArc(uint32_t id, int kind) { return static_cast<CEntArc*>(AppendEntity(new CEntArc(id, kind))); }
