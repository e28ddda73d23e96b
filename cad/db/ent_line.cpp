/*
 * Stores a line as two points whose meaning depends on the kind: for kind 0 the second point is
 * the other end, for kinds 1 and 2 it is a direction relative to the first. Kind 1 runs both ways
 * from its base point, kind 2 only forward. Every edit saves both points, changes them and hands
 * the saved pair to Finish, which either keeps the result or draws it as a preview and puts the
 * old points back. Screen queries and crossings work on finite pieces, so infinite kinds are first
 * cut to a long stretch.
 */
#include "db/ent_line.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/vector_geom.h"

CEntLine::CEntLine(uint32_t id, int kind) : CEntity(id, kEntLine), m_kind(static_cast<uint8_t>(kind)) {}

CEntLine::CEntLine(uint32_t id, const CEntLine& src) : CEntity(id, kEntLine), m_kind(src.m_kind) {
  CopyBase(id, src);
  m_p1 = src.m_p1;
  m_p2 = src.m_p2;
}

int CEntLine::Write(CVecStream* s) {
  // One kind byte and six doubles make 1 + 6 * 8 = 49 bytes. Read uses the same size and order, so
  // the two must change together.
  uint8_t bytes[49];
  CVecRecord r(bytes);
  r.Put(m_kind);
  for (const MPOINT* p : {&m_p1, &m_p2}) {
    r.Put(p->x);
    r.Put(p->y);
    r.Put(p->z);
  }
  return WriteBase(s) && s->Write(bytes, r.Size());
}

int CEntLine::Read(CVecStream* s, CDrawing*) {
  if (!ReadBase(s)) return 0;
  uint8_t bytes[49];
  // Take can hand out the bytes in place, which saves a copy; when it returns null, they are read
  // into the local buffer instead.
  const uint8_t* at = s->Take(sizeof bytes);
  if (!at && !s->Read(bytes, sizeof bytes)) return 0;
  CVecRecord r(at ? at : bytes);
  r.Get(&m_kind);
  for (MPOINT* p : {&m_p1, &m_p2}) {
    r.Get(&p->x);
    r.Get(&p->y);
    r.Get(&p->z);
  }
  return 1;
}

int CEntLine::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  // Infinite kinds contribute their base point and the point one direction away,
  // the part that is always drawn.
  const MPOINT q = m_kind == 0 ? m_p2 : MPOINT{m_p1.x + m_p2.x, m_p1.y + m_p2.y, m_p1.z + m_p2.z};
  *mn = {vdFMin(m_p1.x, q.x), vdFMin(m_p1.y, q.y), vdFMin(m_p1.z, q.z)};
  *mx = {vdFMax(m_p1.x, q.x), vdFMax(m_p1.y, q.y), vdFMax(m_p1.z, q.z)};
  return 1;
}

// The first grip is the base point. A segment adds its end and midpoint, kind 1 a point one
// direction ahead and one behind, and kind 2 only the one ahead.
int CEntLine::GetNumGrips() { return m_kind == 2 ? 2 : 3; }

void CEntLine::GetGrips(MPOINT* g) {
  g[0] = m_p1;
  if (m_kind == 0) {
    g[1] = m_p2;
    g[2] = {(m_p1.x + m_p2.x) / 2, (m_p1.y + m_p2.y) / 2, (m_p1.z + m_p2.z) / 2};
  } else {
    g[1] = {m_p1.x + m_p2.x, m_p1.y + m_p2.y, m_p1.z + m_p2.z};
    if (m_kind == 1) g[2] = {m_p1.x - m_p2.x, m_p1.y - m_p2.y, m_p1.z - m_p2.z};
  }
}

int CEntLine::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  MPOINT g[3];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = 1;
  return 1;
}


// With multi set, the midpoint grip does nothing. Otherwise dragging all three grips of a segment
// by (1, 0, 0) would move each end by 2, once for its own grip and once for the midpoint.
void CEntLine::ApplyGrip(int index, MPOINT d, bool multi) {
  if (m_kind == 0) {
    if (index == 0) m_p1 = vdAdd(m_p1, d);
    else if (index == 1) m_p2 = vdAdd(m_p2, d);
    else if (index == 2 && !multi) {
      m_p1 = vdAdd(m_p1, d);
      m_p2 = vdAdd(m_p2, d);
    }
    return;
  }
  // Moving the base grip of an infinite kind shifts the whole line, since the direction is
  // relative to it.
  if (index == 0) {
    m_p1 = vdAdd(m_p1, d);
  } else if (index == 1) {
    // The grip sits at base plus direction, so its moved position less the base is the new
    // direction.
    m_p2 = vdSub(vdAdd(vdAdd(m_p1, m_p2), d), m_p1);
  } else if (index == 2 && m_kind == 1) {
    // This grip lies behind the base, so the direction runs from its moved position to the base.
    // With base (0, 0) and direction (1, 0), dragging it from (-1, 0) by (0, 1) gives (1, -1), and
    // the line still passes through the dragged point.
    m_p2 = vdSub(m_p1, vdAdd(vdSub(m_p1, m_p2), d));
  }
}

// p1 and p2 must be the points from before the edit. Nothing else is restored after a preview.
void CEntLine::Finish(CDisplay* disp, const MPOINT& p1, const MPOINT& p2) {
  if (disp) {
    // Preview: the rendering side draws the rubber band; the entity stays as it was.
    vdDrawPreview(disp, this);
    m_p1 = p1;
    m_p2 = p2;
  } else {
    SetModified(1);
  }
}

void CEntLine::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  ApplyGrip(index, {dx, dy, dz}, false);
  Finish(disp, p1, p2);
}

void CEntLine::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  for (int i = 0; i < count; ++i) ApplyGrip(idx[i], {dx, dy, dz}, true);
  Finish(disp, p1, p2);
}

void CEntLine::Move(CDisplay* disp, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  m_p1 = vdAdd(m_p1, {dx, dy, dz});
  // A direction has no position, so only a segment's second point moves.
  if (m_kind == 0) m_p2 = vdAdd(m_p2, {dx, dy, dz});
  Finish(disp, p1, p2);
}

void CEntLine::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  MPOINT p1 = m_p1, p2 = m_p2;
  auto sc = [&](MPOINT p) {
    MPOINT b = base ? *base : MPOINT{};
    return MPOINT{(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  };
  m_p1 = sc(m_p1);
  if (m_kind == 0) m_p2 = sc(m_p2);
  Finish(disp, p1, p2);
}

void CEntLine::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  MPOINT p1 = m_p1, p2 = m_p2, n = axis ? *axis : MPOINT{0, 0, 1};
  // Rotating a direction about the centre would mix in the centre's offset, so a real point on the
  // line is turned and the turned base subtracted. With base (1, 0), direction (1, 0) and a
  // quarter turn counter-clockwise about the origin, base and far point become (0, 1) and (0, 2),
  // giving direction (0, 1).
  MPOINT far = m_kind == 0 ? m_p2 : vdAdd(m_p1, m_p2);
  vdRotatePointOcs(&m_p1, centre, angle, n);
  vdRotatePointOcs(&far, centre, angle, n);
  m_p2 = m_kind == 0 ? far : vdSub(far, m_p1);
  Finish(disp, p1, p2);
}

void CEntLine::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  MPOINT p1 = m_p1, p2 = m_p2, n = Normal();
  MPOINT pn = MirrorPlane(plane);
  vdNormalize(&pn, 1e-12);
  MPOINT far = m_kind == 0 ? m_p2 : vdAdd(m_p1, m_p2);
  vdMirrorPointOcs(&m_p1, slope, intercept, pn);
  vdMirrorPointOcs(&far, slope, intercept, pn);
  MirrorNormal(slope, pn);  // the extrusion turns over with the line
  m_p2 = m_kind == 0 ? far : vdSub(far, m_p1);
  Finish(disp, p1, p2);
  // Finish restores only the points, so a preview must put the normal back here.
  if (disp) StoreNormal(n);
}

namespace {
}

void CEntLine::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  // An unknown kind shows the header only.
  if (m_kind > 2) return;
  const bool seg = m_kind == 0;
  const double v[6] = {m_p1.x, m_p1.y, m_p1.z, m_p2.x, m_p2.y, m_p2.z};
  const int seg_labels[6] = {28652, 28653, 28654, 28655, 28656, 28657};
  const int inf_labels[6] = {28725, 28726, 28727, 28658, 28659, 28660};
  // Rows 301 to 306 hold the same fields for every kind; only the labels differ, because the last
  // three are an end point or a direction.
  for (int i = 0; i < 6; ++i) w->AddRowDouble(301 + i, seg ? seg_labels[i] : inf_labels[i], v[i], false);
  if (seg) {
    w->AddRowDouble(307, 28658, m_p2.x - m_p1.x, false);
    w->AddRowDouble(308, 28659, m_p2.y - m_p1.y, false);
    w->AddRowDouble(309, 28660, m_p2.z - m_p1.z, false);
    w->AddRowDouble(310, 28661, vdGetPlaneDist(m_p1, m_p2, 0), false);
  }
  // A direction is measured from the origin, a segment from its first point. The row shows
  // degrees.
  w->AddRowDouble(311, 28663, (seg ? vdGetPlaneAngle(m_p1, m_p2, 0) : vdGetPlaneAngle({}, m_p2, 0)) * kVdToDeg, false);
}

// One edit can change several rows, as a new start x also alters the x difference, length and
// angle, so all are rewritten.
void CEntLine::RefreshRows() const {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  const double v[6] = {m_p1.x, m_p1.y, m_p1.z, m_p2.x, m_p2.y, m_p2.z};
  for (int i = 0; i < 6; ++i) w->SetRowDouble(301 + i, v[i]);
  if (m_kind == 0) {
    w->SetRowDouble(307, m_p2.x - m_p1.x);
    w->SetRowDouble(308, m_p2.y - m_p1.y);
    w->SetRowDouble(309, m_p2.z - m_p1.z);
    w->SetRowDouble(310, vdGetPlaneDist(m_p1, m_p2, 0));
  }
  w->SetRowDouble(311, (m_kind == 0 ? vdGetPlaneAngle(m_p1, m_p2, 0) : vdGetPlaneAngle({}, m_p2, 0)) * kVdToDeg);
}

int CEntLine::SetProp(CDrawing*, int id, const char* text) {
  if (id < 301 || id > 311) return 0;
  const double x = std::strtod(text ? text : "", nullptr);
  // Slots 0 to 2 are the first point and 3 to 5 the second. Ids 301 to 306 index them directly,
  // while a difference sets the second point from the first: 308 with value 4 makes slot 4 equal
  // to slot 1 plus 4.
  double* coords[6] = {&m_p1.x, &m_p1.y, &m_p1.z, &m_p2.x, &m_p2.y, &m_p2.z};
  bool changed = false;
  if (id <= 306) {
    *coords[id - 301] = x;
    changed = true;
  } else if (id <= 309) {
    *coords[id - 307 + 3] = *coords[id - 307] + x;
    changed = true;
  } else if (id == 310) {
    // The plan angle is kept and the end takes the start's height: from (0, 0, 5) to (3, 4, 9),
    // length 10 moves the end to (6, 8, 5). Zero or negative lengths are ignored.
    if (x > 0) {
      double a = vdGetPlaneAngle(m_p1, m_p2, 0);
      vdPlanePolarPointTo(m_p1, &m_p2, a, x, 0);
      m_p2.z = m_p1.z;
      changed = true;
    }
  } else {
    double a = x * kVdToRad;
    // Angles of a full turn or more, in either sense, are ignored.
    if (a > -6.283185307179586 && a < 6.283185307179586) {
      // The second point turns about the start, or about the origin when it is a direction, and
      // keeps its plan distance. From (1, 1) to (4, 5), an angle of 90 degrees puts the end at (1,
      // 6).
      MPOINT ref = m_kind == 0 ? m_p1 : MPOINT{};
      double dist = vdGetPlaneDist(ref, m_p2, 0);
      vdPlanePolarPointTo(ref, &m_p2, a, dist, 0);
      m_p2.z = ref.z;
      changed = true;
    }
  }
  if (changed) SetModified(1);
  // Rows are refreshed even after a refused value, so that the display returns to what is stored.
  RefreshRows();
  return 1;
}

double CEntLine::GetDist(const MPOINT& pt, MPOINT* nearest) {
  // Infinite kinds are measured to a long piece of themselves around the base
  // point, which reaches everything a window shows of them.
  const double far = 1e7;
  MPOINT a = m_p1, b = m_p2;
  if (m_kind == 1) a = vdSub(m_p1, {m_p2.x * far, m_p2.y * far, m_p2.z * far});
  if (m_kind != 0) b = vdAdd(m_p1, {m_p2.x * far, m_p2.y * far, m_p2.z * far});
  MPOINT q;
  // The distance is measured between screen positions, so it depends on the view; the nearest
  // point is converted back to model coordinates.
  double d = vdDistToSegment(vdToScreen(a), vdToScreen(b), vdToScreen(pt), &q);
  if (nearest) *nearest = vdToModel(q);
  return d;
}

namespace {
// Model length of 3000 pixels on the current editor's view, or fallback without one.
double ViewReach(double fallback) {
  double len = 0;
  return vdEngine().active_view && vdEngine().active_view->DistWinToModel(3000, false, false, &len) ? len : fallback;
}
}  // namespace

// len multiplies the direction vector, so the reach is len only for a direction of length 1. With
// base (2, 0), direction (1, 0) and len 10, kind 1 runs from (-8, 0) to (12, 0) and kind 2 from
// (2, 0) to (12, 0). A segment ignores len.
void CEntLine::Stretch(double len, MPOINT* a, MPOINT* b) const {
  const MPOINT far{m_p2.x * len, m_p2.y * len, m_p2.z * len};
  *a = m_kind == 1 ? vdSub(m_p1, far) : m_p1;
  *b = m_kind == 0 ? m_p2 : vdAdd(m_p1, far);
}

void CEntLine::RubberEnds(MPOINT* a, MPOINT* b) const { Stretch(ViewReach(10), a, b); }

void CEntLine::DrawRubber(CDisplay* disp) {
  if (!disp || m_kind > 2 || !vdEngine().active_view) return;
  MPOINT a, b;
  RubberEnds(&a, &b);
  vdEngine().active_view->DrawRubberLine(disp, a, b);
}

// Without a view the reach is far longer than for the rubber band, as crossings should still be
// found a long way from the base.
void CEntLine::CrossingEnds(MPOINT* a, MPOINT* b) const { Stretch(ViewReach(100000), a, b); }

bool CEntLine::IntersectSegment(const MPOINT& a, const MPOINT& b, MPOINT* out) {
  MPOINT line[2], seg[2] = {a, b};
  CrossingEnds(&line[0], &line[1]);
  MPOINT x{};
  // Any result but 3 counts as no crossing, and out is then left untouched.
  if (vdIntersectLines3D(line, seg, &x) != 3) return false;
  if (out) *out = x;
  return true;
}

int CEntLine::GetPerpPoint(const MPOINT& from, MPOINT* out, int* found) {
  if (found) *found = 0;
  const vdActiveView* view = vdEngine().active_view;
  const MPOINT far = m_kind == 0 ? m_p2 : vdAdd(m_p1, m_p2);
  MPOINT m{};
  const int on_screen = view ? view->ScreenFoot(m_p1, far, from, 3000, &m) : -1;
  // A negative result, also used when there is no view, ends the search; zero goes on but reports
  // no foot.
  if (on_screen < 0) return 0;
  int ok = 0;
  if (on_screen > 0) {
    // Height along the line from its plan position: the plan distance to point 1,
    // negative for a foot behind point 1, so that the foot lies on the line.
    const double h = std::hypot(far.x - m_p1.x, far.y - m_p1.y);
    // For a line from (0, 0, 0) through (4, 0, 8) and a foot at x = 1, h is 4 and l is 1, so z
    // becomes 8 * 1 / 4 = 2. A line vertical in plan has h = 0 and uses the height of its first
    // point, which avoids dividing by zero.
    const double l = h > 0 ? ((m.x - m_p1.x) * (far.x - m_p1.x) + (m.y - m_p1.y) * (far.y - m_p1.y)) / h : 0;
    m.z = h > 0 ? m_p1.z + (far.z - m_p1.z) * l / h : m_p1.z;
    if (out) *out = m;
    ok = 1;
  }
  if (found) *found = ok;
  return ok;
}

CEntLine* CLayer::NewLine(uint32_t id, int kind) {
  // The cast relies on AppendEntity returning the entity it was given.
  return static_cast<CEntLine*>(AppendEntity(new CEntLine(id, kind)));
}
