#include "commands/join_explode.h"
#include "db/engine_context.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

// ------------------------------------------------------------------ join

namespace {

struct JoinItem {
  CEntity* entity = nullptr;
  std::vector<vdVertex> v;
  int free = 1;

  MPOINT Raw(int which) const {
    const vdVertex& x = which ? v.back() : v.front();
    return MPOINT{x.x, x.y, x.z};
  }
  // Both ends compared in the object coordinates of this candidate's normal.
  int EndsMatch(int end, const JoinItem& o, int oend, double tol, CDwgEdit* d) const {
    MPOINT a = Raw(end), b = o.Raw(oend);
    const MPOINT n = *entity->GetNormalPt();
    if (std::fabs(n.x) > 0.00001 || std::fabs(n.y) > 0.00001 || std::fabs(n.z - 1) > 0.00001) {
      d->WcsToOcs(&a, 1, n);
      d->WcsToOcs(&b, 1, n);
    }
    return vdPointsNear(a, b, tol);
  }
  void Reverse() {
    const size_t n = v.size();
    if (n < 2) return;
    std::vector<vdVertex> r(n);
    for (size_t j = 0; j < n; ++j) {
      r[j] = v[n - 1 - j];
      if (j + 1 < n) {
        const vdVertex& seg = v[n - 2 - j];
        r[j].bulge = -seg.bulge;
        r[j].start_width = seg.end_width;
        r[j].end_width = seg.start_width;
      } else {
        r[j].bulge = 0;
        r[j].start_width = r[j].end_width = 0;
      }
    }
    v.swap(r);
  }
};

std::map<uint8_t, vdJoinPathFn>& JoinPaths() {
  static std::map<uint8_t, vdJoinPathFn> m;
  return m;
}

std::vector<JoinItem> Candidates(CDwgEdit* d) {
  std::vector<JoinItem> out;
  for (CEntity* e : vdCmdOf(d)->selection) {
    JoinItem it;
    it.entity = e;
    if (e->GetType() == kEntLine && e->GetKind() == 0) {
      auto* l = static_cast<CEntLine*>(e);
      vdVertex a, b;
      a.x = l->m_p1.x, a.y = l->m_p1.y, a.z = l->m_p1.z;
      b.x = l->m_p2.x, b.y = l->m_p2.y, b.z = l->m_p2.z;
      it.v = {a, b};
    } else if (e->GetType() == kEntPolyline) {
      auto* p = static_cast<CEntPolyline*>(e);
      if (p->m_fit != 0 || p->m_closed || p->Vertices().size() < 2) continue;
      it.v = p->CopyVertices();
    } else if (e->GetType() == kEntArc) {
      // A circular arc joins as one bulged segment; circles, ellipses and arcs
      // too near a full turn for a bulge do not.
      auto* a = static_cast<CEntArc*>(e);
      const double bulge = a->GetKind() == 2 ? a->GetBulge() : 0;
      if (a->GetKind() != 2 || !(std::fabs(bulge) <= 100)) continue;
      MPOINT p1, p2;
      a->GetStartPoint(&p1);
      a->GetEndPoint(&p2);
      vdVertex s, t;
      s.x = p1.x, s.y = p1.y, s.z = p1.z, s.bulge = bulge;
      t.x = p2.x, t.y = p2.y, t.z = p2.z;
      it.v = {s, t};
    } else {
      auto hook = JoinPaths().find(uint8_t(e->GetType()));
      if (hook == JoinPaths().end() || !hook->second(e, &it.v) || it.v.size() < 2) continue;
    }
    out.push_back(std::move(it));
  }
  return out;
}

// Orders the candidates into a chain; 0 with fewer than two.
int BuildJoinChain(CDwgEdit* d, std::vector<JoinItem>& c, std::vector<JoinItem*>* chain, int* closed, double tol) {
  if (c.size() < 2) return 0;
  auto partner = [&](size_t i, int end) {
    for (size_t j = 0; j < c.size(); ++j)
      if (j != i && (c[j].EndsMatch(0, c[i], end, tol, d) || c[j].EndsMatch(1, c[i], end, tol, d))) return true;
    return false;
  };
  size_t start = 0;
  *closed = 1;
  for (size_t i = 0; i < c.size(); ++i) {
    if (!partner(i, 0)) {
      start = i;
      *closed = 0;
      break;
    }
    if (!partner(i, 1)) {
      c[i].Reverse();
      start = i;
      *closed = 0;
      break;
    }
  }
  JoinItem* cur = &c[start];
  cur->free = 0;
  chain->push_back(cur);
  for (;;) {
    JoinItem* next = nullptr;
    for (JoinItem& o : c) {
      if (!o.free) continue;
      if (o.EndsMatch(0, *cur, 1, tol, d)) {
        next = &o;
      } else if (o.EndsMatch(1, *cur, 1, tol, d)) {
        o.Reverse();
        next = &o;
      }
      if (next) break;
    }
    if (!next) break;
    next->free = 0;
    chain->push_back(next);
    cur = next;
  }
  return 1;
}

}  // namespace

void vdRegisterJoinPath(uint8_t type, vdJoinPathFn fn) {
  if (fn) JoinPaths()[type] = fn;
  else JoinPaths().erase(type);
}

CEntPolyline* vdSelJoin(CDwgEdit* d, double tol) {
  std::vector<JoinItem> c = Candidates(d);
  std::vector<JoinItem*> chain;
  int closed = 0;
  if (!BuildJoinChain(d, c, &chain, &closed, tol)) return nullptr;
  CEntity* first = chain.front()->entity;
  CLayer* layer = d->GetLayerByID(first->m_layerId);
  if (!layer) return nullptr;
  std::vector<vdVertex> verts;
  for (JoinItem* it : chain) verts.insert(verts.end(), it->v.begin(), it->v.end() - 1);
  verts.push_back(chain.back()->v.back());
  CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
  pl->PutColor(first->m_color);
  pl->PutLinetypeID(first->m_ltypeId);
  pl->PutLineweight(first->m_lweight);
  pl->SetPageID(d->cur_page_id);
  pl->PutClosed(closed);
  pl->PutNumVers(int(verts.size()));
  const MPOINT n = *first->GetNormalPt();
  pl->SetNormal(n.x, n.y, n.z);
  for (size_t i = 0; i < verts.size(); ++i) pl->PutVer(int(i), verts[i]);
  CUndoStack& undo = vdCmdOf(d)->undo;
  for (JoinItem* it : chain) {
    undo.AddData(CUndoData{it->entity, 1, {0, 0, 0}});
    it->entity->Erase();
  }
  d->modified = 1;
  vdSelClear(d, 0);
  vdRegen(d, nullptr, false);
  undo.PushJoin(pl);
  return pl;
}

// ------------------------------------------------------------------ explode

namespace {

std::map<uint8_t, vdExplodeFn>& Exploders() {
  static std::map<uint8_t, vdExplodeFn> m;
  return m;
}
void Inherit(CEntity* piece, const CEntity* src, CDwgEdit* d) { piece->InheritProps(*src, true, false, d); }

// The arc of a bulged segment: centre in the object coordinates of the normal.
CEntity* NewSegmentArc(CDwgEdit*, CLayer* layer, uint32_t id, const MPOINT& centre, double radius, double start,
                       double sweep, const MPOINT& normal) {
  CEntArc* a = layer->NewArc(id, 2);
  if (!a) return nullptr;
  a->SetNormal(normal.x, normal.y, normal.z);
  a->PutCenter(centre);
  a->PutRadius(radius);
  a->PutStartAngle(start);
  a->PutAngle(sweep);
  return a;
}

// One plain polyline through flattened world points; 0 when fewer than min_points.
int ExplodeToPolyline(CDwgEdit* d, CEntity* e, const MPOINT* pts, int n, int min_points) {
  if (n < min_points) return 0;
  CLayer* layer = d->GetLayerByID(e->m_layerId);
  if (!layer) return 0;
  std::vector<vdVertex> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)].x = pts[i].x, v[size_t(i)].y = pts[i].y, v[size_t(i)].z = pts[i].z;
  CEntPolyline* pl = layer->NewPolyline(d->NextEntityID(), 2);
  if (!pl) return 0;
  Inherit(pl, e, d);
  pl->SetVertices(v.data(), n, true);
  pl->SetModified(1);
  vdExplodePiece(d, pl);
  return 1;
}

// Circles, arcs and ellipses become the polyline of their flattened outline.
int ExplodeArc(CDwgEdit* d, CEntity* e) {
  static std::vector<MPOINT> buf(kVdGenCapacity + 3);
  auto* a = static_cast<CEntArc*>(e);
  int n = 0;
  a->Gen(kVdCurveQuality, buf.data(), &n, kVdGenCapacity);
  if (n <= 2) return 0;
  d->OcsToWcs(buf.data(), n, a->m_normal);
  return ExplodeToPolyline(d, e, buf.data(), n, 3);
}

// A plain polyline explodes into one piece per segment: a line, or an arc for a
// bulged segment. Widths are dropped. A curved (fitted) polyline becomes the
// plain polyline of its flattened outline.
int ExplodePolyline(CDwgEdit* d, CEntity* e) {
  auto* p = static_cast<CEntPolyline*>(e);
  if (p->m_fit != 0) {
    static std::vector<MPOINT> buf(kVdGenCapacity + 3);
    int n = 0;
    p->Gen(kVdCurveQuality, buf.data(), &n, kVdGenCapacity, nullptr, p->m_normal, nullptr);
    return ExplodeToPolyline(d, e, buf.data(), n, 3);
  }
  const auto& v = p->Vertices();
  if (v.size() < 2) return 0;
  CLayer* layer = d->GetLayerByID(e->m_layerId);
  if (!layer) return 0;
  const MPOINT n = *e->GetNormalPt();
  const size_t segs = p->m_closed ? v.size() : v.size() - 1;
  const vdNewArcFn make_arc = vdEngine().explode_arc_maker ? vdEngine().explode_arc_maker : NewSegmentArc;
  for (size_t i = 0; i < segs; ++i) {
    const vdVertex &a = v[i], &b = v[(i + 1) % v.size()];
    MPOINT pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
    if (a.bulge != 0) {
      MPOINT oa = pa, ob = pb, c;
      d->WcsToOcs(&oa, 1, n);
      d->WcsToOcs(&ob, 1, n);
      double r, start, sweep;
      if (vdBulgeToArc(oa, ob, a.bulge, &c, &r, &start, &sweep)) {
        c.z = oa.z;
        if (CEntity* arc = make_arc(d, layer, d->NextEntityID(), c, r, start, sweep, n)) {
          Inherit(arc, e, d);
          arc->SetModified(1);
          vdExplodePiece(d, arc);
          continue;
        }
      }
    }
    CEntLine* l = layer->NewLine(d->NextEntityID(), 0);
    Inherit(l, e, d);
    l->m_p1 = pa;
    l->m_p2 = pb;
    l->SetModified(1);
    vdExplodePiece(d, l);
  }
  return 1;
}

}  // namespace

void vdSetExplodeArcMaker(vdNewArcFn fn) { vdEngine().explode_arc_maker = fn; }

int vdBulgeToArc(const MPOINT& a, const MPOINT& b, double bulge, MPOINT* centre, double* radius, double* start,
                 double* sweep) {
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  if (chord == 0 || std::fabs(bulge) < 0.01) return 0;
  bulge = std::clamp(bulge, -500.0, 500.0);
  const double s = 4 * std::atan(bulge);  // signed included angle
  const double r = chord / (2 * std::sin(std::fabs(s) / 2));
  // The centre lies on the chord's perpendicular bisector, left of the chord for a
  // counter-clockwise arc; its distance from the chord's middle is r cos(s/2).
  const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
  const double ux = (b.x - a.x) / chord, uy = (b.y - a.y) / chord;
  const double h = r * std::cos(s / 2) * (s > 0 ? 1 : -1);
  *centre = MPOINT{mx - uy * h, my + ux * h, a.z};
  *radius = r;
  *start = std::atan2(a.y - centre->y, a.x - centre->x);
  *sweep = s;
  return 1;
}

void vdRegisterExploder(uint8_t type, vdExplodeFn fn) {
  if (fn) Exploders()[type] = fn;
  else Exploders().erase(type);
}

void vdExplodePiece(CDwgEdit* d, CEntity* piece) {
  if (vdEngine().explode_pieces) ++*vdEngine().explode_pieces;
  vdCmdOf(d)->undo.AddData(CUndoData{piece, 0, {0, 0, 0}});
}

int vdExplodeEntity(CDwgEdit* d, CEntity* e, int* count, int* first_id) {
  if (first_id) *first_id = int(d->PeekNextEntityID());
  int local = 0;
  vdEngine().explode_pieces = count ? count : &local;
  *vdEngine().explode_pieces = 0;
  int r = 0;
  if (e->GetType() == kEntPolyline) {
    r = ExplodePolyline(d, e);
  } else if (e->GetType() == kEntArc && !Exploders().count(kEntArc)) {
    r = ExplodeArc(d, e);
  } else if (e->GetType() != kEntXrefInsert) {
    auto it = Exploders().find(uint8_t(e->GetType()));
    if (it != Exploders().end()) r = it->second(d, e);
  }
  vdEngine().explode_pieces = nullptr;
  return r;
}

void vdSelExplode(CDwgEdit* d) {
  CUndoStack& undo = vdCmdOf(d)->undo;
  for (CEntity* e : std::vector<CEntity*>(vdCmdOf(d)->selection)) {
    if (!vdExplodeEntity(d, e, nullptr, nullptr)) continue;
    e->Erase();
    undo.AddData(CUndoData{e, 1, {0, 0, 0}});
  }
  vdRegen(d, nullptr, false);
  d->modified = 1;
  vdSelClear(d, 0);
  undo.PushExplode();
}

// ------------------------------------------------------------------ tools

namespace {

class CToolJoin : public CCmdTool {
 public:
  explicit CToolJoin(CDwgEdit* d) : CCmdTool(d, 318, 29163, true, true) {}
  void Start() override {
    if (!vdSelJoin(dwg, vdViewOf(dwg)->disp->DistWinToModel(1))) PromptMsg(61040);
    vdInvalidate(dwg, wnd);
  }
  void Finish() override { vdSelClear(dwg, 0); }
};

class CToolExplode : public CCmdTool {
 public:
  explicit CToolExplode(CDwgEdit* d) : CCmdTool(d, 317, 29162, true, true) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    std::vector<CEntity*> sel = vdCmdOf(dwg)->selection;
    vdSelExplode(dwg);
    bool any = std::any_of(sel.begin(), sel.end(), [](CEntity* e) { return e->IsDeleted(); });
    if (!any) PromptMsg(61043);
    vdInvalidate(dwg, wnd);
  }
};

}  // namespace

void vdAddJoinExplodeTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolExplode>(d));
  out.push_back(std::make_unique<CToolJoin>(d));
}
