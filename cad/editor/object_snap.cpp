#include "editor/object_snap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "db/events.h"
#include "db/engine_context.h"
#include "editor/cmd_access.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/undo_stack.h"
#include "db/ent_arc.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/disp_list.h"
#include "render/display.h"

namespace {

constexpr int kMaxNear = 8;

struct Candidate {
  MPOINT model, disp;
  int mode;
  double dist;
  uint32_t entity, second;
};

// One search: the cursor, the display (in mono), the two entity lists and the candidates.
struct Search {
  CDwgEdit* d;
  CDisplay* disp;
  MPOINT cursorModel, cursorDisp;
  std::vector<CEntity*> first, second;
  std::vector<Candidate> cands;

  MPOINT ToDisp(const MPOINT& m) const { return disp->CoordModelToDisp(m); }
  double DistTo(const MPOINT& dp) const { return std::hypot(dp.x - cursorDisp.x, dp.y - cursorDisp.y); }

  // Keeps the nearest of the points offered for one kind; added by Commit.
  struct Nearest {
    bool have = false;
    Candidate c{};
  };
  void Offer(Nearest& n, const MPOINT& model, int mode, CEntity* e) const {
    MPOINT dp = ToDisp(model);
    double dist = DistTo(dp);
    if (n.have && !(dist < n.c.dist)) return;
    n.have = true;
    n.c = Candidate{model, dp, mode, dist, e ? e->GetID() : 0, 0};
  }
  void Commit(const Nearest& n) {
    if (n.have) cands.push_back(n.c);
  }
};

// A grip the search passes over: the excluded one, or one being dragged.
bool IsHotGrip(CDwgEdit* d, const CEntity* e, int index) {
  const vdEditView* v = vdViewOf(d);
  if (v->snapExclEntity == e && v->snapExclIndex == index) return true;
  for (const CGrip& g : vdGrips(d))
    if (g.hot && g.entity == e && g.index == index) return true;
  return false;
}

bool OpenSweep(const CEntArc* a) {
  const double s = std::fabs(a->m_sweep);
  return a->m_kind != 1 && s > 1e-4 && s < kVdTwoPi - 1e-4;
}

MPOINT ArcCentreWorld(CDwgEdit* d, const CEntArc* a) {
  MPOINT c = a->m_center;
  d->OcsToWcs(&c, 1, a->Normal());
  return c;
}

MPOINT VertexPoint(const vdVertex& v) { return MPOINT{v.x, v.y, v.z}; }

// A polyline's outline as it is drawn (world coordinates, closed ones back at
// their start), at the curve quality, in at most 500000 points.
std::vector<MPOINT> PolylineOutline(const CEntPolyline* p) {
  const int q = std::max(vdGlobalSettings().curve_quality, 2);
  std::vector<MPOINT> pts(std::min<size_t>(p->Vertices().size() * size_t(q * 4 + 8) + 16, 500000));
  int n = 0;
  p->Gen(q, pts.data(), &n, int(pts.size()) - 3, nullptr, *p->GetNormalPt(), nullptr);
  pts.resize(size_t(std::max(n, 0)));
  return pts;
}

// The drawn segments of an entity in display coordinates (lines, polylines, arcs).
std::vector<MPOINT> DrawnPoints(Search& s, CEntity* e, bool* closed) {
  std::vector<MPOINT> pts;
  *closed = false;
  switch (e->GetType()) {
    case kEntLine: {
      auto* l = static_cast<CEntLine*>(e);
      if (l->m_kind != 0) break;
      pts = {s.ToDisp(l->m_p1), s.ToDisp(l->m_p2)};
      break;
    }
    case kEntPolyline: {
      auto* p = static_cast<CEntPolyline*>(e);
      if (p->m_subtype > 2) break;
      if (p->m_fit == 0 && !p->HasBulges()) {
        for (const vdVertex& v : p->Vertices()) pts.push_back(s.ToDisp(VertexPoint(v)));
        *closed = p->m_closed != 0;
        break;
      }
      // Arcs and fitted curves cross where they are drawn, not where their vertices are.
      std::vector<MPOINT> buf = PolylineOutline(p);
      for (const MPOINT& m : buf) pts.push_back(s.ToDisp(m));
      break;
    }
    case kEntArc: {
      auto* a = static_cast<CEntArc*>(e);
      std::vector<MPOINT> buf(size_t(kVdCurveQuality * 8 + 8));
      int n = 0;
      a->Gen(kVdCurveQuality * 4, buf.data(), &n, int(buf.size()) - 3);
      buf.resize(size_t(std::max(n, 0)));
      s.d->OcsToWcs(buf.data(), int(buf.size()), a->Normal());
      for (const MPOINT& m : buf) pts.push_back(s.ToDisp(m));
      break;
    }
    default: break;
  }
  return pts;
}

void SnapEndpoint(Search& s) {
  Search::Nearest n;
  for (CEntity* e : s.first) {
    switch (e->GetType()) {
      case kEntLine: {
        auto* l = static_cast<CEntLine*>(e);
        if (l->m_kind != 0) break;
        if (!IsHotGrip(s.d, e, 0)) s.Offer(n, l->m_p1, 2, e);
        if (!IsHotGrip(s.d, e, 1)) s.Offer(n, l->m_p2, 2, e);
        break;
      }
      case kEntPolyline: {
        auto* p = static_cast<CEntPolyline*>(e);
        const auto& v = p->Vertices();
        const int count = int(v.size());
        for (int i = 0; i < count; ++i) {
          const int fit = p->m_fit;
          const vdVertex& vx = v[size_t(i)];
          bool take;
          if (fit == 0 || fit == 99) {
            take = true;
          } else if (fit == 201) {
            take = !(vx.bulge > 0);  // a rounded corner has no end point
          } else if (fit == 202) {
            // The on-curve flag of the quadratic outline lives in the bulge field's low 32 bits.
            uint64_t bits;
            std::memcpy(&bits, &vx.bulge, sizeof bits);
            take = uint32_t(bits) != 0;
          } else {
            take = !p->m_closed && (i == 0 || i == count - 1);
          }
          if (take && !IsHotGrip(s.d, e, i)) s.Offer(n, VertexPoint(v[size_t(i)]), 2, e);
        }
        break;
      }
      case kEntArc: {
        auto* a = static_cast<CEntArc*>(e);
        if (!OpenSweep(a)) break;
        MPOINT p;
        a->GetStartPoint(&p);
        s.Offer(n, p, 2, e);
        a->GetEndPoint(&p);
        s.Offer(n, p, 2, e);
        break;
      }
      default: break;
    }
  }
  s.Commit(n);
}

void SnapMidpoint(Search& s) {
  Search::Nearest n;
  for (CEntity* e : s.second) {
    switch (e->GetType()) {
      case kEntLine: {
        auto* l = static_cast<CEntLine*>(e);
        if (l->m_kind != 0) break;
        s.Offer(n, MPOINT{(l->m_p1.x + l->m_p2.x) / 2, (l->m_p1.y + l->m_p2.y) / 2, (l->m_p1.z + l->m_p2.z) / 2}, 4,
                e);
        break;
      }
      case kEntPolyline: {
        auto* p = static_cast<CEntPolyline*>(e);
        if (p->m_fit != 0 || p->m_subtype > 2) break;
        const int segs = p->GetNumVers() - (p->m_closed ? 0 : 1);
        for (int i = 0; i < segs; ++i) {
          MPOINT m;
          if (p->GetSnapMidPoint(i, &m)) s.Offer(n, m, 4, e);
        }
        break;
      }
      case kEntArc: {
        auto* a = static_cast<CEntArc*>(e);
        if (!OpenSweep(a)) break;
        MPOINT m;
        a->GetMidPoint(&m);
        s.Offer(n, m, 4, e);
        break;
      }
      default: break;
    }
  }
  s.Commit(n);
}

// The centre of the bulged segment of a polyline that the cursor is nearest to,
// found on its drawn outline; false when that segment is straight.
bool BulgedSegmentCentre(const CEntPolyline* p, const MPOINT& cursor, MPOINT* centre) {
  if (!p->HasBulges()) return false;
  const auto& v = p->Vertices();
  const int verts = int(v.size());
  if (verts < 2) return false;
  const std::vector<MPOINT> pts = PolylineOutline(p);
  const int n = int(pts.size());
  if (n <= 0) return false;
  int nearest = 0;
  double best = 0;
  for (int i = 0; i < n; ++i) {
    const MPOINT& q = pts[size_t(i)];
    const double dist = std::hypot(q.x - cursor.x, q.y - cursor.y, q.z - cursor.z);
    if (i == 0 || dist < best) best = dist, nearest = i;
  }
  // The segment is counted by the vertices met on the way along the outline.
  int seg = -1, next = 0;
  for (int i = 0; i <= nearest && next < verts; ++i) {
    const MPOINT& q = pts[size_t(i)];
    const vdVertex& w = v[size_t(next)];
    if (std::fabs(q.x - w.x) < 0.001 && std::fabs(q.y - w.y) < 0.001 && std::fabs(q.z - w.z) < 0.001) seg = next++;
  }
  if (seg == verts - 1 && !p->m_closed) --seg;  // the last vertex ends the segment before it
  if (seg < 0 || v[size_t(seg)].bulge == 0) return false;
  MPOINT mid;
  if (!p->GetSegMidPoint(seg, &mid)) return false;
  MPOINT abc[3] = {VertexPoint(v[size_t(seg)]), mid, VertexPoint(v[size_t((seg + 1) % verts)])};
  vdWcsToOcsPoints(abc, 3, *p->GetNormalPt());
  MPOINT c{0, 0, abc[0].z};
  if (!vdCircleCentre3P(abc[0].x, abc[0].y, abc[1].x, abc[1].y, abc[2].x, abc[2].y, &c.x, &c.y)) return false;
  vdOcsToWcsPoints(&c, 1, *p->GetNormalPt());
  *centre = c;
  return true;
}

// The centre of the last qualifying entity of the list (not the nearest).
void SnapCenter(Search& s) {
  Search::Nearest last;
  for (CEntity* e : s.second) {
    MPOINT c;
    if (e->GetType() == kEntArc) {
      auto* a = static_cast<CEntArc*>(e);
      const double sw = std::fabs(a->m_sweep);
      if (a->m_kind != 1 && sw > 0 && sw < 0.174532925199433) continue;
      c = ArcCentreWorld(s.d, a);
    } else if (e->GetType() == kEntPolyline) {
      if (!BulgedSegmentCentre(static_cast<CEntPolyline*>(e), s.cursorModel, &c)) continue;
    } else {
      continue;
    }
    const MPOINT dp = s.ToDisp(c);
    last.have = true;
    last.c = Candidate{c, dp, 8, s.DistTo(dp), e->GetID(), 0};
  }
  s.Commit(last);
}

void SnapGripPoint(Search& s) {
  Search::Nearest n;
  for (CEntity* e : s.first) {
    const int count = e->GetNumGrips();
    for (int i = 0; i < count; ++i) {
      MPOINT p;
      int kind = 0;
      if (!e->GetGrip(i, &p, &kind) || IsHotGrip(s.d, e, i)) continue;
      s.Offer(n, p, 256, e);
    }
  }
  s.Commit(n);
}

bool LastInputPoint(CDwgEdit* d, MPOINT* out) {
  vdCmdState* c = vdCmdOf(d);
  if (c->input_count <= 0) return false;
  *out = c->input[c->input_count - 1];
  return true;
}

void SnapPerpendicular(Search& s) {
  MPOINT base;
  if (!LastInputPoint(s.d, &base)) return;
  Search::Nearest n;
  for (CEntity* e : s.second) {
    switch (e->GetType()) {
      case kEntLine: {
        MPOINT foot;
        int found = 0;
        if (static_cast<CEntLine*>(e)->GetPerpPoint(base, &foot, &found) && found) s.Offer(n, foot, 64, e);
        break;
      }
      case kEntPolyline: {
        std::vector<MPOINT> feet(200);
        int count = 0;
        // The polyline measures its chords on the plain projection: the base goes there
        // too, whichever eye the display was last set to draw.
        vdPlainProjection plain(s.disp);
        static_cast<CEntPolyline*>(e)->GetPerpPoints(s.ToDisp(base), feet.data(), &count, 200);
        for (int i = 0; i < count; ++i) s.Offer(n, feet[size_t(i)], 64, e);
        break;
      }
      case kEntArc: {
        MPOINT out[2];
        int count = 0;
        static_cast<CEntArc*>(e)->GetPerpPoints(base, out, &count);
        for (int i = 0; i < count; ++i) s.Offer(n, out[i], 64, e);
        break;
      }
      default: break;
    }
  }
  s.Commit(n);
}

void SnapTangent(Search& s) {
  MPOINT base;
  if (!LastInputPoint(s.d, &base)) return;
  Search::Nearest n;
  for (CEntity* e : s.second) {
    if (e->GetType() != kEntArc) continue;
    MPOINT out[2];
    int count = 0;
    static_cast<CEntArc*>(e)->GetTanPoints(base, out, &count);
    for (int i = 0; i < count; ++i) s.Offer(n, out[i], 128, e);
  }
  s.Commit(n);
}

// The display record of an entity of this drawing; an entity of a referenced
// drawing is drawn by that drawing's display, in its own view.
const CDispItem* OwnRecord(const Search& s, const CEntity* e) {
  const auto* it = static_cast<const CDispItem*>(e->m_disp);
  return it && e->m_layer && e->m_layer->m_dwg == s.d ? it : nullptr;
}

// The first pair of entities whose drawn segments cross within a box of
// aperture + 1 pixels around the cursor: the display's records of whatever kind
// they are; the lines, polylines and arcs of a referenced drawing by their outlines.
void SnapIntersection(Search& s, int aperture) {
  const double half = s.disp->DistWinToDisp(aperture + 1);
  const MPOINT c = s.cursorDisp;
  auto take = [&](size_t i, size_t j, const MPOINT& x) {
    MPOINT model = s.disp->CoordDispToModel(x.x, x.y, 1);
    MPOINT nearest;
    if (s.second[i]->GetDist(model, &nearest) < kVdNoDistance) model = nearest;
    s.cands.push_back(Candidate{model, x, 32, 0, s.second[i]->GetID(), s.second[j]->GetID()});
  };
  // The outlines in display coordinates, closed ones back at their start, made when first needed.
  std::vector<std::vector<MPOINT>> outlines(s.second.size());
  std::vector<bool> made(s.second.size(), false);
  auto outline = [&](size_t k) -> const std::vector<MPOINT>& {
    if (!made[k]) {
      bool closed = false;
      outlines[k] = DrawnPoints(s, s.second[k], &closed);
      if (closed && outlines[k].size() >= 2) outlines[k].push_back(outlines[k].front());
      made[k] = true;
    }
    return outlines[k];
  };
  for (size_t i = 0; i < s.second.size(); ++i)
    for (size_t j = 0; j < s.second.size(); ++j) {
      if (i == j) continue;
      const CDispItem *r1 = OwnRecord(s, s.second[i]), *r2 = OwnRecord(s, s.second[j]);
      MPOINT x;
      if (r1 && r2) {
        if (s.disp->SnapIntersection(r1, r2, c, aperture + 1, &x)) return take(i, j, x);
        continue;
      }
      const std::vector<MPOINT>& a = outline(i);
      const std::vector<MPOINT>& b = outline(j);
      for (size_t p = 0; p + 1 < a.size(); ++p)
        for (size_t q = 0; q + 1 < b.size(); ++q) {
          // Only a meeting within both segments (3): lines that would meet beyond them do not cross.
          if (vdIntersectSegments2D(a[p], a[p + 1], b[q], b[q + 1], &x) != 3) continue;
          if (std::fabs(x.x - c.x) > half || std::fabs(x.y - c.y) > half) continue;
          return take(i, j, x);
        }
    }
}

// Up to eight live entities of the current page near the cursor, in drawing
// order: those within the aperture by their distance, and those whose display
// record meets the aperture's box around the cursor (a kind that measures no
// distance is still found where it is drawn). Select-by-layer keeps the search
// to the current layer, as every pick.
std::vector<CEntity*> EntitiesNear(Search& s, int aperture) {
  std::vector<CEntity*> out;
  const double tol = s.disp->DistWinToModel(aperture), box = s.disp->DistWinToDisp(aperture);
  const MPOINT& c = s.cursorDisp;
  const CLayer* only = vdGlobalSettings().sel_by_layer ? s.d->GetCurLayer() : nullptr;
  vdEnsureDisplayLists(s.d);
  const int savedLayer = s.disp->GetPickLayer();
  if (only) s.disp->SetPickLayer(int(only->GetID()));
  CEntity* drawn[kMaxNear] = {};
  int hits = 0;
  s.disp->PickAtPoint(s.cursorModel, aperture, drawn, &hits, kMaxNear, 0, 0);
  s.disp->SetPickLayer(savedLayer);
  const auto end = drawn + std::clamp(hits, 0, kMaxNear);
  for (CEntity* e = s.d->GetFirstEntity(); e && int(out.size()) < kMaxNear; e = s.d->GetNextEntity()) {
    if (e->m_pageId != s.d->cur_page_id || (e->m_flags & kEfHidden)) continue;
    if (e->m_layer && !e->m_layer->IsShown()) continue;
    if (only && e->m_layerId != only->GetID()) continue;
    if (std::find(drawn, end, e) != end) {
      out.push_back(e);
      continue;
    }
    // The display record's extents rule most entities out before any distance is measured.
    if (const auto* it = static_cast<const CDispItem*>(e->m_disp); it && !it->fixedSize && it->emax.x >= it->emin.x &&
        (c.x < it->emin.x - box || c.x > it->emax.x + box || c.y < it->emin.y - box || c.y > it->emax.y + box))
      continue;
    if (e->GetDist(s.cursorModel, nullptr) <= tol) out.push_back(e);
  }
  return out;
}

// Entities of loaded external references that this drawing shows where they
// stand in their own file (inserted at the origin, unturned, at scale 1, on a
// layer that exists and is not off): up to eight near the cursor from each such
// insert, hidden records included; the list never grows past 100.
void AddReferencedNear(Search& s, int aperture) {
  constexpr size_t kMaxListed = 100;
  const double tol = s.disp->DistWinToModel(aperture);
  for (CVdObj* o = vdXrefList().head; o && s.first.size() < kMaxListed; o = o->next) {
    auto* x = static_cast<CXref*>(o);
    auto* ref = dynamic_cast<CDwgEdit*>(x->GetDrawing());
    if (!x->loaded || !ref || ref == s.d) continue;
    for (CEntInsBlock* ins : x->Inserts()) {
      const CLayer* l = ins->m_layer;
      if (ins->IsDeleted() || !l || l->m_dwg != s.d || l->IsDeleted() || (l->m_flags & kLayOff)) continue;
      const MPOINT& at = ins->m_point;
      const MPOINT& k = ins->m_scale;
      if (at.x != 0 || at.y != 0 || at.z != 0 || ins->m_angle != 0 || k.x != 1 || k.y != 1 || k.z != 1) continue;
      int added = 0;
      for (CEntity* e = ref->GetFirstEntity(); e && added < kMaxNear && s.first.size() < kMaxListed;
           e = ref->GetNextEntity())
        if (e->m_pageId == ref->cur_page_id && e->GetDist(s.cursorModel, nullptr) <= tol) {
          s.first.push_back(e);
          ++added;
        }
      if (s.first.size() >= kMaxListed) break;
    }
  }
}

// Plan-only snapping: the host's z for (x, y), else the working elevation in the current UCS.
void PlanElevation(CDwgEdit* d, MPOINT* p, double elevation) {
  using Fn = int (*)(void*, double, double, double, double*);
  if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("SnapPlanimetricZ"))) {
    double z = p->z;
    vdClearReturn();
    if (fn(d, p->x, p->y, p->z, &z)) {
      p->z = z;
      return;
    }
  }
  CCADUCS* ucs = d->GetCurUCS();
  if (ucs && !ucs->IsWCS()) {
    MPOINT u = ucs->WCSToUCS(*p);
    u.z = elevation;
    *p = ucs->UCSToWCS(u);
  } else {
    p->z = elevation;
  }
}

// Polar tracking: with no object found, the cursor within the aperture of a
// ray that leaves the running tool's latest input point at a tracked angle is
// put on that ray (and, with the polar distance on, on its nearest step when
// that lies within the aperture). The found state tells painting to draw the
// ray. False when no ray is near or the tool has no input point.
bool PolarTrack(CDwgEdit* d, MPOINT* model, MPOINT* dispPt, double apertureTol, int aperture, bool intersect,
                vdSnapFound* out) {
  vdCmdState* c = vdCmdOf(d);
  const vdDrawingSettings& st = *vdDrawingState(d);
  const std::vector<double> list = vdPolarTrackingList(st);
  if (c->input_count <= 0 || list.empty()) return false;
  CDisplay* disp = vdViewOf(d)->disp;
  CCADUCS* ucs = d->GetCurUCS();
  const bool world = !ucs || ucs->IsWCS();
  auto toUcs = [&](const MPOINT& p) { return world ? p : ucs->WCSToUCS(p); };
  auto toWorld = [&](const MPOINT& p) { return world ? p : ucs->UCSToWCS(p); };
  const MPOINT base = toUcs(c->input[c->input_count - 1]), cursor = toUcs(*model);
  double g = 0;
  if (st.polar_rel && c->input_count >= 2) {
    const MPOINT before = toUcs(c->input[c->input_count - 2]);
    g = std::atan2(base.y - before.y, base.x - before.x);
  }
  const double h = vdNormalizeAngle(std::atan2(cursor.y - base.y, cursor.x - base.x));
  double best = 1000, a = 0, tracked = 0;
  for (double angle : list) {
    const double candidate = vdNormalizeAngle(angle * kVdToRad + g);
    // Measured around the circle: a cursor just below the 0 degree ray is
    // nearer to it than to the ray of 360 minus the increment.
    const double off = std::min(std::fabs(candidate - h), kVdTwoPi - std::fabs(candidate - h));
    if (off < best) {
      best = off;
      a = candidate;
      tracked = angle;
    }
  }
  // The ray in display coordinates, and the cursor's foot on it.
  const MPOINT b = disp->CoordModelToDisp(toWorld(base));
  const MPOINT far = disp->CoordModelToDisp(toWorld(MPOINT{base.x + 1e12 * std::cos(a), base.y + 1e12 * std::sin(a), base.z}));
  const double dx = far.x - b.x, dy = far.y - b.y, len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return false;
  const double t = std::clamp(((dispPt->x - b.x) * dx + (dispPt->y - b.y) * dy) / len2, 0.0, 1.0);
  const MPOINT foot{b.x + t * dx, b.y + t * dy, dispPt->z};
  if (disp->DistDispToWin(std::hypot(dispPt->x - foot.x, dispPt->y - foot.y)) > aperture) return false;
  // With the intersection kind active, where the ray meets a drawn entity
  // inside the aperture box around the cursor (the ray's part up to a little
  // beyond the cursor is all that can meet it there).
  if (intersect) {
    Search s{d, disp, *model, *dispPt, {}, {}, {}};
    const double half = disp->DistWinToDisp(aperture + 1), reach = std::sqrt(len2);
    const double beyond = (t * reach + 4 * half) / reach;
    const MPOINT end{b.x + beyond * dx, b.y + beyond * dy, b.z};
    for (CEntity* e : EntitiesNear(s, aperture)) {
      bool closed = false;
      std::vector<MPOINT> pts = DrawnPoints(s, e, &closed);
      if (closed && !pts.empty()) pts.push_back(pts.front());
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        MPOINT x;
        if (vdIntersectSegments2D(b, end, pts[i], pts[i + 1], &x) != 3) continue;
        if (std::fabs(x.x - dispPt->x) > half || std::fabs(x.y - dispPt->y) > half) continue;
        MPOINT m = disp->CoordDispToModel(x.x, x.y, 1);
        m.z = model->z;
        *model = m;
        *dispPt = x;
        *out = vdSnapFound{m, 3001, 0, 0, a, tracked};
        return true;
      }
    }
  }
  // On the ray in the plane, at the cursor's height.
  const double along = (cursor.x - base.x) * std::cos(a) + (cursor.y - base.y) * std::sin(a);
  MPOINT onRay = toWorld(MPOINT{base.x + along * std::cos(a), base.y + along * std::sin(a), cursor.z});
  onRay.z = model->z;
  MPOINT shown = foot;
  if (st.polar_dist_on && st.polar_dist > 0) {
    const double n = std::floor(std::hypot(cursor.x - base.x, cursor.y - base.y) / st.polar_dist + 0.5);
    MPOINT stepped = toWorld(MPOINT{base.x + n * st.polar_dist * std::cos(a), base.y + n * st.polar_dist * std::sin(a), cursor.z});
    stepped.z = model->z;
    const MPOINT sd = disp->CoordModelToDisp(stepped);
    if (std::fabs(sd.x - dispPt->x) < apertureTol && std::fabs(sd.y - dispPt->y) < apertureTol) {
      onRay = stepped;
      shown = sd;
    }
  }
  *model = onRay;
  *dispPt = shown;
  *out = vdSnapFound{onRay, 3000, 0, 0, a, tracked};
  return true;
}

bool KindActive(int once, int mode, bool on, int bit) {
  if (once) return once == bit;
  return on && (mode & bit) != 0;
}

}  // namespace

int vdSnapIsOn(CDwgEdit* d) {
  vdDrawingSettings* st = vdDrawingState(d);
  return vdCmdOf(d)->snap_once != 0 || (st->snap_on && st->snap_mode != 0);
}

int vdSnapGetFound(CDwgEdit* d, vdSnapFound* out) {
  const vdSnapFound& f = vdViewOf(d)->snapFound;
  if (f.mode == 0) return 0;
  if (out) *out = f;
  return 1;
}

int vdSnapPoint(CDwgEdit* d, HWND wnd, MPOINT* model, MPOINT* dispPt, POINT* pix, int checkPending, int* aborted) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  vdDrawingSettings* st = vdDrawingState(d);
  vdCmdState* cs = vdCmdOf(d);
  const int savedTarget = disp->GetDrawTarget();
  disp->SetTargetWindow();
  struct Restore {
    CDisplay* disp;
    int target;
    ~Restore() { disp->SetDrawTarget(target); }
  } restore{disp, savedTarget};
  vdEngine().active_editor = d;  // entities measure their distances in this editor's view
  // In stereo the host moves the cursor by its model point: its plain-view display point follows.
  if (v->stereoType != -1) *dispPt = disp->CoordModelToDisp(*model);

  const int aperture = vdGlobalSettings().params29[40 - 29];
  const double gripTol = disp->DistWinToDisp(vdGetGripSize());
  // The working elevation: the display's, or the cursor's own height in the
  // current UCS when it has one (drawing through a 3D context, or a cursor off the origin).
  double elevation = disp->GetDispZ();
  if (savedTarget == 1 || savedTarget == 2 || model->x != 0 || model->y != 0 || model->z != 0) {
    CCADUCS* ucs = d->GetCurUCS();
    elevation = ucs && !ucs->IsWCS() ? ucs->WCSToUCS(*model).z : model->z;
  }
  const bool planimetric = st->snap_planimetric != 0;
  if (aborted) *aborted = 0;
  vdSnapClearFound(d);
  auto pixOf = [&](const MPOINT& dp) {
    if (pix) *pix = disp->CoordDispToWin(dp);
  };
  auto found = [&](const MPOINT& p, int mode, uint32_t e1, uint32_t e2) {
    v->snapFound = vdSnapFound{p, mode, e1, e2};
    st->snap_found = mode;
  };

  // Shown grips take precedence.
  std::vector<CGrip>& grips = vdGrips(d);
  if (!grips.empty()) {
    disp->SetDrawTarget(savedTarget);
    for (const CGrip& g : grips) {
      if (g.hot || (g.entity == v->snapExclEntity && g.index == v->snapExclIndex)) continue;
      if (std::fabs(g.disp.x - dispPt->x) < gripTol && std::fabs(g.disp.y - dispPt->y) < gripTol) {
        MPOINT m = g.model;
        if (planimetric) PlanElevation(d, &m, elevation);
        *model = m;
        *dispPt = savedTarget == 1 ? g.left : savedTarget == 2 ? g.right : g.disp;
        pixOf(*dispPt);
        found(m, 256, 0, 0);
        return 1;
      }
    }
    disp->SetTargetWindow();
  }
  auto pending = [&] { return checkPending && wnd && vdGetPending(wnd, kPendingMouseMove) > 0; };
  if (pending()) {
    if (aborted) *aborted = 1;
    return 0;
  }
  // The host's own snap.
  using MouseSnap = void (*)(void*, double, double*, double*, double*);
  if (auto fn = reinterpret_cast<MouseSnap>(vdGetEventFn("MouseSnap"))) {
    MPOINT m = *model;
    vdClearReturn();
    fn(d, gripTol, &m.x, &m.y, &m.z);
    if (vdGetReturnInt()) {
      if (planimetric) PlanElevation(d, &m, elevation);
      *model = m;
      *dispPt = disp->CoordModelToDisp(m);
      pixOf(*dispPt);
      return 1;
    }
  }

  Search s{d, disp, *model, *dispPt, {}, {}, {}};
  const int once = cs->snap_once;
  const int mode = st->snap_mode;
  const bool on = st->snap_on != 0;
  const bool ctrlShift = (GetKeyState(VK_CONTROL) & 0x8000) && (GetKeyState(VK_SHIFT) & 0x8000);
  const bool toolSnaps = d->cur_tool && d->cur_tool->UsesSnap();
  bool hot = false;
  for (const CGrip& g : grips) hot = hot || g.hot;
  const bool search = vdSnapIsOn(d) && once < 512 &&
                      (toolSnaps || hot || !grips.empty() || (v->orbitEnabled && ctrlShift));
  if (search) {
    s.first = EntitiesNear(s, aperture);
    AddReferencedNear(s, aperture);
    for (CEntity* e : s.first)
      if (e != v->snapExclEntity) s.second.push_back(e);
    using Kind = void (*)(Search&);
    struct Step {
      int bit;
      Kind fn;
    };
    auto point = [](Search& q) {
      for (CEntity* e : q.first)
        if (e->GetType() == kEntPoint) {
          MPOINT p;
          int kind = 0;
          if (!e->GetGrip(0, &p, &kind)) continue;
          q.cands.push_back(Candidate{p, q.ToDisp(p), 1, 0, e->GetID(), 0});
          return;
        }
    };
    auto nearest = [](Search& q) {
      for (CEntity* e : q.second) {
        const int t = e->GetType();
        if (t == kEntInsBlock || t == kEntXrefInsert) continue;
        MPOINT p;
        const double dist = e->GetDist(q.cursorModel, &p);
        const double tol = (vdGlobalSettings().params29[40 - 29] + 1) * vdUnitsPerPixel(q.d);
        if (dist <= tol) q.cands.push_back(Candidate{p, q.ToDisp(p), 16, 0, e->GetID(), 0});
        return;
      }
    };
    if (!s.first.empty()) {
      const Step steps[] = {{1, point},          {32, nullptr},        {16, nearest},
                            {2, SnapEndpoint},   {4, SnapMidpoint},    {256, SnapGripPoint},
                            {64, SnapPerpendicular}, {128, SnapTangent}, {8, SnapCenter}};
      for (const Step& k : steps) {
        if (!KindActive(once, mode, on, k.bit)) continue;
        if (k.bit == 32) {
          if (s.second.size() >= 2) SnapIntersection(s, aperture);
        } else {
          k.fn(s);
        }
        if (pending()) {
          if (aborted) *aborted = 1;
          return 0;
        }
      }
    }
  }
  const double apTol = disp->DistWinToDisp(aperture);
  if (!s.cands.empty()) {
    const Candidate* best = &s.cands[0];
    for (size_t i = 1; i < s.cands.size(); ++i) {
      const Candidate& c = s.cands[i];
      if (best->dist == 0 && (c.mode & 0x1CE) && std::fabs(c.disp.x - dispPt->x) < apTol &&
          std::fabs(c.disp.y - dispPt->y) < apTol) {
        best = &c;
        break;
      }
      if (c.dist < best->dist) best = &c;
    }
    MPOINT m = best->model;
    if (planimetric) PlanElevation(d, &m, elevation);
    found(m, best->mode, best->entity, best->second);
    // The magnet pulls the cursor onto a snap that lies within the aperture.
    if (vdGlobalSettings().snap_magnet && std::fabs(best->disp.x - dispPt->x) < apTol &&
        std::fabs(best->disp.y - dispPt->y) < apTol) {
      *model = m;
      *dispPt = best->disp;
      pixOf(*dispPt);
    }
    return 1;
  }
  vdSnapFound polar;
  if (st->polar_on && PolarTrack(d, model, dispPt, apTol, aperture, KindActive(once, mode, on, 32), &polar)) {
    if (planimetric) {
      // The tracked point keeps the plan-only height, in the found state too.
      PlanElevation(d, model, elevation);
      polar.point = *model;
      polar.second = 0;
    }
    v->snapFound = polar;
    st->snap_found = polar.mode;
    pixOf(*dispPt);
    return 1;
  }
  // Grid snap: rounding half away from zero, grid origin 0.
  if (d->grid_snap) {
    for (int axis = 0; axis < 2; ++axis) {
      const double step = d->grid_size[axis];
      if (!(step > 0)) continue;
      double& c = axis == 0 ? model->x : model->y;
      // Rounded as a real: a fine grid far from the origin (map coordinates) counts
      // more steps than a 32-bit integer holds.
      c = step * std::round(c / step);
    }
    if (planimetric) PlanElevation(d, model, elevation);
    *dispPt = disp->CoordModelToDisp(*model);
    pixOf(*dispPt);
    return 1;
  }
  return 0;
}

// ---- the edge vertex snap: a click snapped onto a polyline's edge puts a vertex there

bool vdInsertEdgeVertex(CDwgEdit* d, CEntPolyline* pl, const MPOINT& p, int edge_mode, double tol,
                        std::vector<vdVertex>* before, std::vector<vdVertex>* after) {
  if (!d || !pl || pl->GetType() != kEntPolyline) return false;
  const CLayer* layer = d->GetLayerByID(pl->m_layerId);
  if (!layer || (layer->m_flags & kLayLocked) || layer->m_sourceLock != 0) return false;
  if ((pl->m_subtype != 1 && pl->m_subtype != 2) || pl->m_fit != 0) return false;
  const vdVertexList& v = pl->Vertices();
  const size_t n = v.size();
  if (n < 2) return false;
  const double same = (std::fabs(p.x) + std::fabs(p.y)) * 1e-12 + 1e-4;
  auto at = [&](const vdVertex& q) { return std::fabs(q.x - p.x) <= same && std::fabs(q.y - p.y) <= same; };
  const size_t segments = pl->m_closed ? n : n - 1;
  size_t chosen = n;
  double best = 0, chosenT = 0;
  for (size_t i = 0; i < segments; ++i) {
    const vdVertex& a = v[i];
    const vdVertex& b = v[(i + 1) % n];
    if (at(a)) return false;
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    if (len2 == 0) continue;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    const double dist = std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    if (dist > tol) continue;
    if (chosen == n || dist <= best) chosen = i, best = dist, chosenT = t;  // a later one wins a tie
  }
  if (chosen == n) return false;
  const vdVertex& a = v[chosen];
  const vdVertex& b = v[(chosen + 1) % n];
  if (a.bulge != 0 || a.flag != 0 || at(b)) return false;
  vdVertex added;
  added.x = p.x;
  added.y = p.y;
  added.z = edge_mode == 2 && pl->m_subtype == 2 ? p.z : a.z + (b.z - a.z) * chosenT;
  added.start_width = a.start_width;
  added.end_width = a.end_width;
  std::vector<vdVertex> next(v.begin(), v.end());
  next.insert(next.begin() + std::ptrdiff_t(chosen + 1), added);
  if (before) before->assign(v.begin(), v.end());
  pl->SetVertices(next.data(), int(next.size()), false);
  if (after) *after = pl->CopyVertices();
  return true;
}

namespace {

// The snapped point of a click goes into the polylines whose edges it lies on (the
// found entity, then the second one of an intersection) as one undo step; the number
// of polylines that received a vertex.
int InsertAtSnappedEdges(CDwgEdit* d, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second,
                         int edge_mode) {
  if (!d || d->read_only) return 0;
  if (found_mode != 4 && found_mode != 16 && found_mode != 32 && found_mode != 64) return 0;
  vdEditView* view = vdViewOf(d);
  const double tol = std::max(view->disp->DistWinToDisp(3), 1e-6);
  std::vector<CEntPolyline*> changed;
  std::vector<std::vector<vdVertex>> before, after;
  for (const uint32_t id : {entity, second == entity ? 0u : second}) {
    if (id == 0) continue;
    CEntity* e = d->GetEntityByID(id);
    if (!e || e == view->snapExclEntity || e->GetType() != kEntPolyline) continue;
    auto* pl = static_cast<CEntPolyline*>(e);
    std::vector<vdVertex> old, now;
    if (!vdInsertEdgeVertex(d, pl, point, edge_mode, tol, &old, &now)) continue;
    changed.push_back(pl);
    before.push_back(std::move(old));
    after.push_back(std::move(now));
  }
  const int done = int(changed.size());
  if (done == 0) return 0;
  vdUndoOf(d)->PushPlineVers(std::move(changed), std::move(before), std::move(after));
  vdRegen(d, nullptr, false);
  d->modified = 1;
  return done;
}

}  // namespace

int vdSnapEdgeVertex(CDwgEdit* d, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second) {
  if (!d) return 0;
  vdDrawingSettings* state = vdDrawingState(d);
  const int mode = state->snap_edge_vertex;
  if (mode == 0) return 0;
  const int done = InsertAtSnappedEdges(d, point, found_mode, entity, second, mode);
  state->snap_edge_vertex_count += uint32_t(done);
  return done;
}

int vdVAAddPoint(CDwgEdit* d, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second) {
  if (!d) return 0;
  const vdDrawingSettings* state = vdDrawingState(d);
  if (!state->va_on) return 0;
  // The vertex keeps the height of the edge it goes into unless the edge vertex
  // snap asks for the point's own height.
  const int mode = state->snap_edge_vertex == 2 ? 2 : 1;
  return InsertAtSnappedEdges(d, point, found_mode, entity, second, mode);
}

MPOINT vdSnappedCursor(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  MPOINT toward = vdCmdOf(d)->line.cursor_point, disp = v->disp->CoordModelToDisp(toward);
  POINT pix = v->disp->CoordDispToWin(disp);
  int aborted = 0;
  vdSnapFound found;
  if (vdSnapPoint(d, v->wnd, &toward, &disp, &pix, 0, &aborted) && vdSnapGetFound(d, &found)) toward = found.point;
  return toward;
}
