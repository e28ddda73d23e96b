/*
 * Replaces one line, arc or polyline by a shortened, split or lengthened copy, with the editor's
 * selection as cutting edges. Target and boundaries are flattened to points and moved into the
 * frame, where crossings are found segment by segment and measured by plan distance. The crossings
 * next to the pick, or the nearest one beyond an end, go back to world or object coordinates to
 * shape the new entities. Record comes last in each edit: it erases the old entity and queues the
 * undo payloads, so an edit that gives up earlier leaves the old entity in place.
 */
#include "commands/trim_extend.h"

#include <cmath>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "commands/sf_array.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/display_generators_a.h"
#include "editor/edit_view.h"
#include "render/display.h"
#include "db/vector_geom.h"

namespace {

// A plan distance in frame units. Crossings this close to an end are ignored, so an entity that
// already stops at a boundary is not cut there again into a sliver.
constexpr double kEndExclusion = 1e-4;
constexpr double kFarAway = 1e12;
constexpr double kVertexMatch = 1e-5;
// A factor, not a length: the extension ray is this many times as long as the end segment, so a 2
// unit segment looks 2,000,000 units ahead.
constexpr double kReach = 1000000;
constexpr int kBoundaryLimit = 500000;

double Plan(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }
bool Near(const MPOINT& a, const MPOINT& b, double tol) {
  return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}
MPOINT ToM(const CGmPoint& g) { return MPOINT{g.x, g.y, g.z}; }
CGmPoint ToG(const MPOINT& m) { return CGmPoint{m.x, m.y, m.z}; }

// World outline of a boundary: lines, polylines, arcs; empty otherwise. The
// curves are flattened into one scratch buffer that lives for the process.
std::vector<MPOINT> WorldOutline(CDwgEdit* d, CEntity* e, int quality) {
  // Each boundary overwrites this buffer, so the points are copied into a vector of their own
  // before returning.
  std::vector<MPOINT>& scratch = vdSizedPoints(vdEngine().curve_points.trim_boundary, size_t(kBoundaryLimit) + 3);
  int n = 0;
  switch (e->GetType()) {
    case kEntLine: {
      // A construction line or ray cuts along its length from the base point.
      std::vector<MPOINT> ends(2);
      static_cast<CEntLine*>(e)->CrossingEnds(&ends[0], &ends[1]);
      return ends;
    }
    case kEntPolyline: {
      auto* pl = static_cast<CEntPolyline*>(e);
      pl->Gen(quality, scratch.data(), &n, kBoundaryLimit, nullptr, *pl->GetNormalPt(), nullptr);
      return std::vector<MPOINT>(scratch.begin(), scratch.begin() + n);
    }
    case kEntArc: {
      auto* a = static_cast<CEntArc*>(e);
      a->Gen(quality, scratch.data(), &n, kBoundaryLimit);
      std::vector<MPOINT> pts(scratch.begin(), scratch.begin() + n);
      // Gen gives an arc in object coordinates, so its points still need the normal to reach
      // world; polyline points are used as Gen leaves them.
      d->OcsToWcs(pts.data(), n, *a->GetNormalPt());
      return pts;
    }
    default: return {};
  }
}

struct Boundary {
  CEntity* entity;
  std::vector<MPOINT> pts;  // in the frame
};

// The live entities of the selection with their outlines in the frame.
std::vector<Boundary> Boundaries(CDwgEdit* d, const CCADUCS& f) {
  std::vector<Boundary> out;
  for (CEntity* e : vdCmdOf(d)->selection) {
    if (!e || e->IsDeleted()) continue;  // an entity an earlier pick replaced cuts nothing
    std::vector<MPOINT> pts = WorldOutline(d, e, vdCurveQuality());
    if (pts.size() < 2) continue;
    f.WCSToUCS(pts.data(), int(pts.size()));
    out.push_back({e, std::move(pts)});
  }
  return out;
}

// Boundary segment b0-b1 against target segment t0-t1 (frame): crossing in plan
// within both, the point on the target with its interpolated height.
bool Cross(const MPOINT& b0, const MPOINT& b1, const MPOINT& t0, const MPOINT& t1, MPOINT* out) {
  const MPOINT B[2] = {b0, b1}, T[2] = {t0, t1};
  return vdIntersectLines3D(B, T, out) == 3;
}

// Every crossing of the segment with the boundaries (self excluded when given).
template <typename Fn>
void EachCrossing(const std::vector<Boundary>& bs, const CEntity* skip, const MPOINT& t0, const MPOINT& t1,
                  Fn fn) {
  for (const Boundary& b : bs) {
    if (b.entity == skip) continue;
    for (size_t i = 1; i < b.pts.size(); ++i) {
      MPOINT x;
      if (Cross(b.pts[i - 1], b.pts[i], t0, t1, &x)) fn(x);
    }
  }
}

// A crossing on the target (frame) and its position or distance.
struct Crossing {
  CGmPoint pt;
  double pos;
};
using Crossings = CSFArray<Crossing>;

// Crossings with their positions along the flattened target q (frame), c the
// cumulative plan lengths; the first and last segment keep out the ends.
void CrossingsAlong(const std::vector<Boundary>& bs, const CEntity* skip, const std::vector<MPOINT>& q,
                    const std::vector<double>& c, Crossings* out) {
  const size_t n = q.size();
  for (size_t k = 1; k < n; ++k) {
    EachCrossing(bs, skip, q[k - 1], q[k], [&](const MPOINT& x) {
      double p = c[k - 1] + Plan(q[k - 1], x);
      if (k == 1 && !(p > kEndExclusion)) return;
      // The last segment drops crossings at or past its end. A target of two points has one
      // segment, which is both first and last, and is checked at its start only.
      if (k == n - 1 && n > 2 && !(p < c[n - 1])) return;
      out->Add(Crossing{ToG(x), p});  // dropped when memory runs out
    });
  }
}

std::vector<double> Cumulative(const std::vector<MPOINT>& q) {
  std::vector<double> c(q.size(), 0.0);
  for (size_t k = 1; k < q.size(); ++k) c[k] = c[k - 1] + Plan(q[k - 1], q[k]);
  return c;
}

// Indices of the crossings before (greatest position below at) and after the pick; -1 when none.
void AroundPick(const Crossings& xs, double at, int* before, int* after) {
  *before = *after = -1;
  // A crossing exactly at the pick counts for neither side. Positions 2, 7 and 9 with the pick at
  // 5 give the indices of 2 and 7.
  double bestB = kFarAway, bestA = kFarAway;
  for (int i = 0; i < xs.GetSize(); ++i) {
    double p = xs[i].pos;
    if (p < at && at - p < bestB) bestB = at - p, *before = i;
    if (p > at && p - at < bestA) bestA = p - at, *after = i;
  }
}

CUndoStack& Undo(CDwgEdit* d) { return vdCmdOf(d)->undo; }

// The new entities join the block being edited, as every new entity does
// there (they carry the old one's flags, so outside the block they would be
// nowhere), then the payloads: the new ones added, the old one erased.
void Record(CDwgEdit* d, std::initializer_list<CEntity*> added, CEntity* old) {
  for (CEntity* e : added) {
    if (!e) continue;
    vdJoinEditedBlock(d, e);
    Undo(d).AddData(CUndoData{e, 0, {0, 0, 0}});
  }
  // The old entity is erased, not freed, since its undo payload keeps pointing to it.
  old->Erase();
  Undo(d).AddData(CUndoData{old, 1, {0, 0, 0}});
}

// A new entity takes over the old id (the counter still advances, as for every new id).
void TakeId(CDwgEdit* d, CEntity* e, uint32_t id) {
  d->UnindexEntity(e);
  e->SetID(id);
}

CLayer* LayerOf(CDwgEdit* d, CEntity* e) { return d->GetLayerByID(e->m_layerId); }

CEntLine* NewLine(CDwgEdit* d, CEntity* old, const MPOINT& a, const MPOINT& b) {
  CLayer* layer = LayerOf(d, old);
  if (!layer) return nullptr;
  CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
  l->InheritProps(*old, true, false, d);
  l->PutPoint1(a);
  l->PutPoint2(b);
  return l;
}

CEntArc* NewArc(CDwgEdit* d, CEntArc* old, uint32_t id, double start, double sweep, bool keep_shape) {
  CLayer* layer = LayerOf(d, old);
  if (!layer) return nullptr;
  CEntArc* a = layer->NewArc(id, 2);
  a->InheritProps(*old, true, false, d);
  a->PutCenter(old->m_center);
  a->PutRadHor(old->m_rx);
  a->PutRadVer(old->m_ry);
  // A full circle that becomes an arc gets rotation and sector 0; a piece of an arc keeps both
  // values of the old one.
  a->PutRotAngle(keep_shape ? old->m_rotation : 0);
  a->PutSector(keep_shape ? old->m_sector : 0);
  a->PutStartAngle(start);
  a->PutAngle(sweep);
  return a;
}

// The attributes every polyline piece takes from the old polyline.
CEntPolyline* NewPolyline(CDwgEdit* d, CEntPolyline* old, uint32_t id) {
  CLayer* layer = LayerOf(d, old);
  if (!layer) return nullptr;
  CEntPolyline* p = layer->NewPolyline(id, 2);
  p->InheritProps(*old, true, false, d);
  if (old->IsAtElevation()) p->PutElevation(old->m_elevation);
  p->PutWidth(old->Extra().const_width);
  p->PutConstWidthFlag(old->m_constFlag);
  p->PutVaryingWidthFlag(old->m_varyFlag);
  p->PutSpareRealA(old->SpareRealA());
  p->PutSpareRealB(old->SpareRealB());
  return p;
}

// Sense angle of an arc from a to b around c (object coordinates).
double Sense(const CEntArc* a, const MPOINT& from, const MPOINT& to) {
  // The result has the sign of the old sweep. On a counterclockwise arc from 0 to 90 degrees,
  // start to a crossing at 30 gives +30; on a clockwise one from 90 to 0, start to a crossing at
  // 60 gives -30.
  return a->m_sweep > 0 ? vdAngleCCW3P(from, a->m_center, to, 0) : -vdAngleCW3P(from, a->m_center, to, 0);
}

MPOINT ToOcs(CDwgEdit* d, const CEntity* e, MPOINT w) {
  // Centres and angles of arcs are in object coordinates, so a world point must come through here
  // before an angle is taken from it.
  d->WcsToOcs(&w, 1, *e->GetNormalPt());
  return w;
}

// ------------------------------------------------------------------ trim

int TrimLine(CDwgEdit* d, CEntLine* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_kind != 0) return 0;
  const MPOINT p1 = f.WCSToUCS(e->m_p1), p2 = f.WCSToUCS(e->m_p2), pk = f.WCSToUCS(pick);
  const double a = Plan(p1, pk), len = Plan(p1, p2);
  Crossings xs;
  EachCrossing(Boundaries(d, f), nullptr, p1, p2, [&](const MPOINT& x) {
    double t = Plan(p1, x);
    if (t > kEndExclusion && t < len - kEndExclusion) xs.Add(Crossing{ToG(x), t});
  });
  if (xs.GetSize() == 0) return 0;
  int before, after;
  AroundPick(xs, a, &before, &after);
  if (before < 0 && after < 0) return 0;
  const uint32_t id = e->GetID();
  // For a line from 0 to 10 with crossings at 3 and 7, a pick at 5 leaves 7 to 10 under the old id
  // and 0 to 3 under a new one, a pick at 1 leaves 3 to 10, and a pick at 8 falls through to leave
  // 0 to 7.
  if (after >= 0) {
    // The uncut end is taken straight from the old line, not back from the frame, so no rounding
    // creeps in.
    CEntLine* tail = NewLine(d, e, f.UCSToWCS(ToM(xs[after].pt)), e->m_p2);
    if (!tail) return 0;
    TakeId(d, tail, id);
    if (before >= 0) {
      CEntLine* head = NewLine(d, e, e->m_p1, f.UCSToWCS(ToM(xs[before].pt)));
      Record(d, {tail, head}, e);
    } else {
      Record(d, {tail}, e);
    }
    return 1;
  }
  CEntLine* head = NewLine(d, e, e->m_p1, f.UCSToWCS(ToM(xs[before].pt)));
  if (!head) return 0;
  TakeId(d, head, id);
  Record(d, {head}, e);
  return 1;
}

// Flattened arc in world and in the frame.
void ArcOutline(CDwgEdit* d, CEntArc* e, const CCADUCS& f, int quality, int limit, bool complement,
                std::vector<MPOINT>* q) {
  q->assign(size_t(limit) + 3, MPOINT{});
  int n = 0;
  if (complement) e->GenComplement(quality, q->data(), &n, limit);
  else e->Gen(quality, q->data(), &n, limit);
  q->resize(size_t(n));
  d->OcsToWcs(q->data(), n, *e->GetNormalPt());
  f.WCSToUCS(q->data(), n);
}

int TrimArc(CDwgEdit* d, CEntArc* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_kind != 1 && e->m_kind != 2) return 0;
  std::vector<MPOINT> q;
  ArcOutline(d, e, f, 100, 450, false, &q);
  if (q.size() < 2) return 0;
  const std::vector<double> c = Cumulative(q);
  Crossings xs;
  // The arc is skipped as its own boundary; otherwise its flattened outline would lie along the
  // target all the way.
  CrossingsAlong(Boundaries(d, f), e, q, c, &xs);
  if (xs.GetSize() == 0) return 0;
  double at = 0;
  vdDistToPolyline(q.data(), int(q.size()), f.WCSToUCS(pick), nullptr, &at);
  int before, after;
  AroundPick(xs, at, &before, &after);
  // A crossing lies on a chord of the flattened curve, slightly off the arc. Only its angle around
  // the centre is used, so the pieces keep the exact radii.
  auto ocs = [&](int i) { return ToOcs(d, e, f.UCSToWCS(ToM(xs[i].pt))); };
  const uint32_t id = e->GetID();
  if (e->m_kind == 1) {
    if (before < 0 && after < 0) return 0;
    // The start of a circle's outline is no real end, so a missing neighbour is found by going
    // round it. On an outline of length 100 with crossings at 10 and 40, a pick at 70 has 40
    // before it and none after; after becomes the first one, 10, and the arc from 10 to 40
    // remains.
    if (after < 0 || before < 0) {
      int first = 0, last = 0;
      for (int i = 1; i < xs.GetSize(); ++i) {
        if (xs[i].pos < xs[first].pos) first = i;
        if (xs[i].pos > xs[last].pos) last = i;
      }
      if (after < 0) after = first;
      if (before < 0) before = last;
    }
    const MPOINT A = ocs(after), B = ocs(before);
    CEntArc* arc = NewArc(d, e, id, vdGetPlaneAngle(e->m_center, A, 0), vdAngleCCW3P(A, e->m_center, B, 0), false);
    if (!arc) return 0;
    Record(d, {arc}, e);
    return 1;
  }
  MPOINT s, en;
  e->GetStartPoint(&s);
  e->GetEndPoint(&en);
  s = ToOcs(d, e, s);
  en = ToOcs(d, e, en);
  if (before >= 0 && after >= 0) {
    const MPOINT A = ocs(after), B = ocs(before);
    CEntArc* tail = NewArc(d, e, id, vdGetPlaneAngle(e->m_center, A, 0), Sense(e, A, en), true);
    if (!tail) return 0;
    CEntArc* head = NewArc(d, e, d->NextEntityID(), e->m_start, Sense(e, s, B), true);
    Record(d, {tail, head}, e);
    return 1;
  }
  if (before >= 0) {
    CEntArc* head = NewArc(d, e, id, e->m_start, Sense(e, s, ocs(before)), true);
    if (!head) return 0;
    Record(d, {head}, e);
    return 1;
  }
  if (after >= 0) {
    const MPOINT A = ocs(after);
    // What is left is the old sweep less the part before the cut, with its sign kept: 90 degrees
    // cut 30 degrees in leaves 60, and -90 cut 30 degrees in leaves -60.
    double sweep = e->m_sweep > 0 ? e->m_sweep - vdAngleCCW3P(s, e->m_center, A, 0)
                                  : e->m_sweep + vdAngleCW3P(s, e->m_center, A, 0);
    CEntArc* tail = NewArc(d, e, id, vdGetPlaneAngle(e->m_center, A, 0), sweep, true);
    if (!tail) return 0;
    Record(d, {tail}, e);
    return 1;
  }
  return 0;
}

// The bulge of a cut arc segment s..e of pl, keeping s..x (first) or x..e.
double RefitBulge(CDwgEdit* d, CEntPolyline* pl, int s, int e, const MPOINT& x_world, bool first, double bulge) {
  const auto& v = pl->Vertices();
  const int n = pl->GetNumVers();
  // On the closing segment e is n, and the modulo leads back to the first vertex.
  MPOINT ps = vdVertexPoint(v[size_t(s % n)]), pe = vdVertexPoint(v[size_t(e % n)]), mid, x = x_world;
  pl->GetSegMidPoint(s % n, &mid);
  // The arc is computed in x and y only, so the points are brought into the polyline's own UCS;
  // without one they are used as they are.
  if (CCADUCS* u = d->GetUCSByID(pl->m_ucsId)) {
    ps = u->WCSToUCS(ps);
    pe = u->WCSToUCS(pe);
    mid = u->WCSToUCS(mid);
    x = u->WCSToUCS(x);
  }
  if (Near(x, pe, kVertexMatch) || Near(x, ps, kVertexMatch)) return bulge;
  double cx, cy, r, a0, a1;
  if (!vdArc3P(ps.x, ps.y, mid.x, mid.y, pe.x, pe.y, &cx, &cy, &r, &a0, &a1)) return bulge;
  const double dsw = vdSweepCCW(a0, a1);
  const double ax = std::atan2(x.y - cy, x.x - cx), as = std::atan2(ps.y - cy, ps.x - cx),
               ae = std::atan2(pe.y - cy, pe.x - cx);
  double o;
  // o is the angle cut away: x to e when the first part stays, s to x otherwise. A negative bulge
  // runs clockwise, so its two ends are swapped to measure the same piece counterclockwise.
  if (first) o = bulge > 0 ? vdSweepCCW(ax, ae) : vdSweepCCW(ae, ax);
  else o = bulge > 0 ? vdSweepCCW(as, ax) : vdSweepCCW(ax, as);
  // A bulge is the tangent of a quarter of the arc's angle. A half circle (bulge 1) cut in the
  // middle keeps 180 - 90 = 90 degrees, which gives tan 22.5 = 0.414.
  double b = std::tan((dsw - o) / 4);
  return bulge < 0 ? -b : b;
}

int TrimPolyline(CDwgEdit* d, CEntPolyline* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_fit != 0 || (e->m_subtype != 1 && e->m_subtype != 2)) return 0;
  const int n = e->GetNumVers();
  if (n < 2) return 0;
  const auto& verts = e->Vertices();
  const bool bulges = e->HasBulges() != 0;
  const bool closed = e->m_closed != 0;
  int fb = 0;
  for (const vdVertex& v : verts) fb += v.bulge != 0;
  const int cap = bulges ? n + 1000 * fb + 2 : n + 2;
  std::vector<MPOINT> q(size_t(cap) + 3);
  int cnt = 0;
  e->Gen(vdCurveQuality(), q.data(), &cnt, cap, nullptr, *e->GetNormalPt(), nullptr);
  q.resize(size_t(cnt));
  if (cnt < 2) return 0;
  // The record of vertex k; k == n is the first vertex again (closing point).
  const int expected = n + (closed ? 1 : 0);
  auto vert = [&](int k) { return verts[size_t(k % n)]; };
  // Index in q of each vertex, needed to place the vertices on the same length scale as the
  // crossings; a closed polyline has one entry more, for the closing point.
  std::vector<int> at_point(size_t(expected), -1);
  if (!bulges) {
    if (cnt < expected) return 0;
    for (int k = 0; k < expected; ++k) at_point[size_t(k)] = k;
  } else {
    int j = 0;
    for (int i = 0; i < cnt; ++i) {
      if (j < expected && Near(q[size_t(i)], vdVertexPoint(vert(j)), kVertexMatch)) at_point[size_t(j++)] = i;
      else if (j > 0 && j == expected && Near(q[size_t(i)], vdVertexPoint(vert(j - 1)), kVertexMatch) &&
               at_point[size_t(j - 1)] != i - 1)
        return 0;  // more matches than vertices
    }
    if (j < expected) return 0;  // a vertex that cannot be located: the positions would be wrong
  }
  // Only now may q leave world coordinates, since the vertex search above compares it with world
  // points.
  f.WCSToUCS(q.data(), cnt);
  const std::vector<double> c = Cumulative(q);
  Crossings xs;
  // A polyline without bulges may be cut by itself when it is among the boundaries; one with
  // bulges is skipped.
  CrossingsAlong(Boundaries(d, f), bulges ? e : nullptr, q, c, &xs);
  if (xs.GetSize() == 0) return 0;
  double at = 0;
  vdDistToPolyline(q.data(), cnt, f.WCSToUCS(pick), nullptr, &at);
  int K, J;
  AroundPick(xs, at, &K, &J);
  if (K < 0 && J < 0) return 0;
  auto vpos = [&](int k) { return c[size_t(at_point[size_t(k)])]; };

  std::vector<vdVertex> first, second;
  int refit = -1;  // the re-fitted bulge of the first part, set through PutPrm
  // Vertices at 0, 4 and 9 with this crossing at 6 give m = 2: the first part is vertices 0 and 1
  // and then the cut point.
  if (K >= 0) {
    const double o = xs[K].pos;
    int m = 0;
    while (m < expected && vpos(m) < o) ++m;
    for (int k = 0; k < m; ++k) first.push_back(vert(k));
    vdVertex last = vert(m - 1);
    const MPOINT xk = f.UCSToWCS(ToM(xs[K].pt));
    last.x = xk.x, last.y = xk.y, last.z = xk.z;
    first.push_back(last);
    if (bulges && first[size_t(m - 1)].bulge != 0) {
      first[size_t(m - 1)].bulge = RefitBulge(d, e, m - 1, m, xk, true, first[size_t(m - 1)].bulge);
      refit = m - 1;
    }
  }
  if (J >= 0) {
    // The same vertices with this crossing at 6 give l = 2: the second part is the cut point and
    // vertex 2. The cut point stands in for vertex 1 and carries its bulge, since a bulge belongs
    // to the segment that follows its vertex.
    const double h = xs[J].pos;
    int l = 0;
    while (l < expected && !(vpos(l) > h)) ++l;
    if (l >= expected || l == 0) return 0;  // no second part: nothing changes
    vdVertex head = vert(l - 1);
    const MPOINT xj = f.UCSToWCS(ToM(xs[J].pt));
    head.x = xj.x, head.y = xj.y, head.z = xj.z;
    if (bulges && head.bulge != 0) head.bulge = RefitBulge(d, e, l - 1, l, xj, false, head.bulge);
    second.push_back(head);
    // On a closed polyline the last record is the first vertex again, so the second part ends
    // where the first begins; they stay two polylines.
    for (int k = l; k < expected; ++k) second.push_back(vert(k));
  }
  if ((K >= 0 && first.size() < 2) || (J >= 0 && second.size() < 2)) return 0;

  // The vertices are copied whole; the first part's re-fitted bulge goes through
  // PutPrm, which limits it and drops a tiny one.
  auto make = [&](const std::vector<vdVertex>& v, int prm) {
    // Both parts keep new ids; the old one is not handed on, unlike in the other edits.
    CEntPolyline* p = NewPolyline(d, e, d->NextEntityID());
    if (!p) return p;
    p->PutNumVers(int(v.size()));
    for (size_t k = 0; k < v.size(); ++k) p->PutVer(int(k), v[k]);
    if (prm >= 0) p->PutPrm(prm, v[size_t(prm)].bulge);
    return p;
  };
  CEntPolyline* a = K >= 0 ? make(first, refit) : nullptr;
  CEntPolyline* b = J >= 0 ? make(second, -1) : nullptr;
  if ((K >= 0 && !a) || (J >= 0 && !b)) return 0;
  if (a && b) Record(d, {a, b}, e);
  else Record(d, {a ? a : b}, e);
  return 1;
}

// ------------------------------------------------------------------ extend

// The nearest crossing beyond the end along the ray from `from` (frame); false when none.
bool RayHit(const std::vector<Boundary>& bs, const MPOINT& from, const MPOINT& to, MPOINT* hit) {
  Crossings xs;
  EachCrossing(bs, nullptr, from, to, [&](const MPOINT& x) {
    double t = Plan(from, x);
    // A boundary touching the end does not count, so extending again from there goes on to the
    // next one.
    if (t > kEndExclusion) xs.Add(Crossing{ToG(x), t});
  });
  int best = -1;
  double bd = kFarAway;
  for (int i = 0; i < xs.GetSize(); ++i)
    if (xs[i].pos < bd) bd = xs[i].pos, best = i;
  if (best < 0) return false;
  *hit = ToM(xs[best].pt);
  return true;
}

// Continues the end segment outward: end (2,0) with inner point (0,0) gives (2000002,0). If both
// points coincide the ray has no length and RayHit finds nothing.
MPOINT Ray(const MPOINT& end, const MPOINT& from_inner) {
  return MPOINT{end.x + (end.x - from_inner.x) * kReach, end.y + (end.y - from_inner.y) * kReach,
                end.z + (end.z - from_inner.z) * kReach};
}

int ExtendLine(CDwgEdit* d, CEntLine* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_kind != 0) return 0;
  const MPOINT p1 = f.WCSToUCS(e->m_p1), p2 = f.WCSToUCS(e->m_p2), pk = f.WCSToUCS(pick);
  const MPOINT mid{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2, (p1.z + p2.z) / 2};
  // The half of the line the pick falls in decides, by plan distance from the first point; a tie
  // extends the first point.
  const bool second = Plan(p1, pk) > Plan(p1, mid);
  const MPOINT from = second ? p2 : p1, to = second ? Ray(p2, p1) : Ray(p1, p2);
  MPOINT hit;
  if (!RayHit(Boundaries(d, f), from, to, &hit)) return 0;
  const MPOINT w = f.UCSToWCS(hit);
  CEntLine* l = NewLine(d, e, second ? e->m_p1 : w, second ? w : e->m_p2);
  if (!l) return 0;
  TakeId(d, l, e->GetID());
  Record(d, {l}, e);
  return 1;
}

int ExtendArc(CDwgEdit* d, CEntArc* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_kind != 2) return 0;
  std::vector<MPOINT> q;
  // The complement is the part missing from the full curve, the only place where an arc can grow.
  ArcOutline(d, e, f, vdCurveQuality(), 250, true, &q);
  if (q.size() < 2) return 0;
  const std::vector<double> c = Cumulative(q);
  Crossings xs;
  CrossingsAlong(Boundaries(d, f), nullptr, q, c, &xs);
  if (xs.GetSize() == 0) return 0;
  MPOINT s, en;
  e->GetStartPoint(&s);
  e->GetEndPoint(&en);
  const MPOINT pk = f.WCSToUCS(pick);
  const bool at_start = Plan(pk, f.WCSToUCS(s)) < Plan(pk, f.WCSToUCS(en));
  int best = 0;
  // The complement is read as running from the arc's end to its start. For an arc from 0 to 90
  // degrees with crossings at 120 and 300, the end grows to 120 (least position) and the start
  // goes back to 300 (greatest).
  for (int i = 1; i < xs.GetSize(); ++i)
    if (at_start ? xs[i].pos > xs[best].pos : xs[i].pos < xs[best].pos) best = i;
  const MPOINT Q = ToOcs(d, e, f.UCSToWCS(ToM(xs[best].pt)));
  s = ToOcs(d, e, s);
  en = ToOcs(d, e, en);
  CEntArc* a = at_start ? NewArc(d, e, d->NextEntityID(), vdGetPlaneAngle(e->m_center, Q, 0), Sense(e, Q, en), true)
                        : NewArc(d, e, d->NextEntityID(), e->m_start, Sense(e, s, Q), true);
  if (!a) return 0;
  TakeId(d, a, e->GetID());
  Record(d, {a}, e);
  return 1;
}

int ExtendPolyline(CDwgEdit* d, CEntPolyline* e, const MPOINT& pick, const CCADUCS& f) {
  if (e->m_closed || (e->m_fit != 0 && e->HasBulges()) || (e->m_subtype != 1 && e->m_subtype != 2)) return 0;
  // Consecutive duplicates are dropped first, so the end segment always has a direction.
  std::vector<vdVertex> v;
  for (const vdVertex& x : e->Vertices())
    if (v.empty() || x.x != v.back().x || x.y != v.back().y || x.z != v.back().z) v.push_back(x);
  if (v.size() < 2) return 0;
  const size_t n = v.size();
  const MPOINT v0 = f.WCSToUCS(vdVertexPoint(v[0])), v1 = f.WCSToUCS(vdVertexPoint(v[1])), vn = f.WCSToUCS(vdVertexPoint(v[n - 1])),
               vm = f.WCSToUCS(vdVertexPoint(v[n - 2])), pk = f.WCSToUCS(pick);
  const bool at_start = Plan(pk, v0) < Plan(pk, vn);
  // The ray follows the straight line through the two outermost points, also when that segment has
  // a bulge.
  const MPOINT from = at_start ? v0 : vn, to = at_start ? Ray(v0, v1) : Ray(vn, vm);
  MPOINT hit;
  if (!RayHit(Boundaries(d, f), from, to, &hit)) return 0;
  const MPOINT w = f.UCSToWCS(hit);
  vdVertex& end = at_start ? v.front() : v.back();
  end.x = w.x, end.y = w.y, end.z = w.z;
  CEntPolyline* p = NewPolyline(d, e, d->NextEntityID());
  if (!p) return 0;
  p->SetVertices(v.data(), int(v.size()), true);
  TakeId(d, p, e->GetID());
  Record(d, {p}, e);
  return 1;
}

}  // namespace

int vdTrimEntity(CDwgEdit* d, CEntity* e, const MPOINT& pick, const CCADUCS& f) {
  // An erased entity must stop here: editing it would bring its geometry back as new entities.
  if (!d || !e || e->IsDeleted()) return 0;
  switch (e->GetType()) {
    case kEntLine: return TrimLine(d, static_cast<CEntLine*>(e), pick, f);
    case kEntPolyline: return TrimPolyline(d, static_cast<CEntPolyline*>(e), pick, f);
    case kEntArc: return TrimArc(d, static_cast<CEntArc*>(e), pick, f);
    default: return 0;
  }
}

int vdExtendEntity(CDwgEdit* d, CEntity* e, const MPOINT& pick, const CCADUCS& f) {
  if (!d || !e || e->IsDeleted()) return 0;
  switch (e->GetType()) {
    case kEntLine: return ExtendLine(d, static_cast<CEntLine*>(e), pick, f);
    case kEntPolyline: return ExtendPolyline(d, static_cast<CEntPolyline*>(e), pick, f);
    case kEntArc: return ExtendArc(d, static_cast<CEntArc*>(e), pick, f);
    default: return 0;
  }
}

void vdSetProjectionFrame(CDwgEdit* d, CCADUCS* frame, bool ucs) {
  if (ucs) {
    if (CCADUCS* u = d->GetCurUCS()) {
      frame->SetOrigin(u->GetOrigin());
      frame->SetRotMat(u->GetRotMat());
    } else {
      frame->SetOrigin(MPOINT{});
      frame->SetRotMat(vdMat3{});
    }
    return;
  }
  // Crossings are then judged as they appear on screen. The values are copied, so a later change
  // of the view needs another call.
  vdEditView* v = vdViewOf(d);
  frame->SetOrigin(v->viewTarget);
  vdMat3 m;
  const double* r = v->disp->GetUCS();
  for (int i = 0; i < 9; ++i) m.m[i] = r[i];
  frame->SetRotMat(m);
}
