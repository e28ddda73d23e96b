// Finding entities: by list node, by selection, and by picking in the view (at
// the cursor, under a window pixel, inside an outline, around a pixel, in a
// window rectangle); offset and explode of one entity; the rows that the host
// adds to the entity properties window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "commands/entity_offset.h"
#include "api/settings.h"
#include "editor/cmd_state.h"
#include "commands/join_explode.h"
#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/engine_context.h"
#include "dialogs/prop_wnd.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/disp_list.h"
#include "render/display.h"
#include "api/entity_cast.h"

namespace {



std::vector<CEntity*> Pickable(CDwgEdit* d) { return vdPickCandidates(d); }

// Entities within the pick box around a model point, in drawing order (layer
// by layer, each layer's in its list's order).
std::vector<CEntity*> PickAround(CDwgEdit* d, const MPOINT& model, int pixels) {
  std::vector<CEntity*> out;
  for (const auto& hit : vdPickAround(d, Pickable(d), model, pixels, true, false)) out.push_back(hit.second);
  return out;
}

CEntity* Picked(CEntity* e) {
  vdEngine().last_pick_id = e ? e->GetID() : 0;
  return e;
}

// The first entity, in drawing order, whose drawing holds the model point.
CEntity* Holding(CDwgEdit* d, const MPOINT& model);

// The entity nearest the model point within the pick box; with global parameter
// 35 on, failing that, the entity whose drawing holds the point.
CEntity* PickNearest(CDwgEdit* d, const MPOINT& model) {
  CEntity* hit = vdNearestHit(vdPickAround(d, Pickable(d), model, vdGlobalSettings().pickbox, true));
  if (!hit && CadGetParam(35)) hit = Holding(d, model);
  return Picked(hit);
}

// Whether what the entity's display record draws holds the display point: a
// filled area around it, or a line through it.
bool RecordHolds(const CEntity* e, const MPOINT& p) {
  auto* item = static_cast<const CDispItem*>(e->m_disp);
  if (!item || item->invisible) return false;
  for (const CDispEntity* q = item->first; q; q = q->next)
    if (q->ContainsPoint(p.x, p.y) || q->HitRect(p.x, p.y, p.x, p.y)) return true;
  return false;
}

// Whether a record meets the display rectangle: its extents lie inside it, or
// something it draws crosses it or lies in it.
bool RecordMeets(const CEntity* e, double l, double t, double r, double b) {
  auto* item = static_cast<const CDispItem*>(e->m_disp);
  if (!item || item->invisible) return false;
  if (item->emin.x >= l && item->emax.x <= r && item->emin.y >= b && item->emax.y <= t) return true;
  if (item->emax.x < l || item->emin.x > r || item->emax.y < b || item->emin.y > t) return false;
  for (const CDispEntity* q = item->first; q; q = q->next) {
    if (q->HitRect(l, t, r, b)) return true;
    MPOINT p;
    if (q->GetPoint(0, &p) && p.x >= l && p.x <= r && p.y >= b && p.y <= t) return true;
  }
  return false;
}

MPOINT WinToModel(CDwgEdit* d, int x, int y) { return vdViewOf(d)->disp->CoordWinToModel(POINT{x, y}, 1); }

int Written(const std::vector<CEntity*>& found, CadEnt* out, int* count, int max) {
  int n = 0;
  if (out)
    for (CEntity* e : found) {
      if (n >= max) break;
      out[n++] = vdToHandle(e);
    }
  if (count) *count = n;
  if (n) vdEngine().last_pick_id = found.front()->GetID();
  return n;
}

// Whether the entity's outline is a closed ring (closed polylines, circles,
// full ellipses).
bool ClosedOutline(const CEntity* e) {
  if (e->GetRawType() == kEntPolyline) return static_cast<const CEntPolyline*>(e)->m_closed != 0;
  if (e->GetRawType() == kEntArc) {
    auto* a = static_cast<const CEntArc*>(e);
    return a->m_kind == 1 || std::fabs(a->m_sweep) == 0 || std::fabs(a->m_sweep) >= kVdTwoPi - 1e-9;
  }
  return false;
}

// 0 outside, 1 inside, 2 on an edge. Edges count over half-open y ranges, so a
// ray through a vertex counts it once.
int PointInOutline(const std::vector<MPOINT>& v, const MPOINT& p) {
  if (v.size() < 3) return 0;
  int inside = 0;
  const MPOINT* a = &v.back();
  for (const MPOINT& b : v) {
    const bool spans = (a->y <= p.y && p.y < b.y) || (b.y <= p.y && p.y < a->y);
    if (spans && a->y != b.y && (p.x <= a->x || p.x <= b.x)) {
      const double cx = a->x == b.x ? a->x : a->x + (p.y - a->y) / (b.y - a->y) * (b.x - a->x);
      if (p.x == cx) return 2;
      if (p.x < cx) inside = !inside;
    }
    a = &b;
  }
  return inside;
}

CEntity* Holding(CDwgEdit* d, const MPOINT& model) {
  vdEnsureDisplayLists(d);
  const MPOINT at = vdViewOf(d)->disp->CoordModelToDisp(MPOINT{model.x, model.y, 0});
  for (CEntity* e : Pickable(d)) {
    if (RecordHolds(e, at)) return e;
    if (!ClosedOutline(e)) continue;
    std::vector<MPOINT> ring = vdEntityOutline(e);
    if (ring.size() >= 3 && PointInOutline(ring, MPOINT{model.x, model.y, 0})) return e;
  }
  return nullptr;
}

}  // namespace

extern "C" {

CAD_API CadEnt CadGetEntityByPtr(CadNode node) {
  auto* o = vdNode(node);
  if (!o) return nullptr;
  if (auto* p = dynamic_cast<CPtrEntity*>(o)) return vdToHandle(p->entity);
  return vdToHandle(dynamic_cast<CEntity*>(o));  // attribute lists hold the attributes themselves
}

CAD_API int CadEntityGetSelected(CadDwg h, CadEnt e) {
  if (!h || !e) return 0;
  for (CEntity* s : vdCmdOf(vdDwg(h))->selection)
    if (s && s->GetID() == vdEntity(e)->GetID()) return 1;
  return 0;
}

CAD_API CadEnt CadEntityOffset(CadEnt e, CadDwg h, double distance, double x, double y, double z) {
  return vdToHandle(vdOffsetEntity(vdDwg(h), vdEntity(e), MPOINT{x, y, z}, distance));
}

CAD_API int CadEntityExplode(CadEnt e, CadDwg h, int* count, int* first) {
  if (!e || !h) return 0;
  int n = 0, id = 0;
  if (!vdExplodeEntity(vdDwg(h), vdEntity(e), &n, &id)) return 0;
  if (count) *count = n;
  if (first) *first = id;
  return 1;
}

CAD_API CadEnt CadGetEntityByCursor(CadDwg h) {
  return vdToHandle(h ? PickNearest(vdDwg(h), vdViewOf(vdDwg(h))->cursorModel) : nullptr);
}

CAD_API CadEnt CadGetEntityByPoint(CadDwg h, int x, int y) {
  return vdToHandle(h ? PickNearest(vdDwg(h), WinToModel(vdDwg(h), x, y)) : nullptr);
}

// The first entity, in drawing order, whose drawing holds the model point: a
// closed outline or a filled area around it, or a line through it.
CAD_API CadEnt CadGetEntityByPointIn(CadDwg h, double x, double y) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  return vdToHandle(Picked(Holding(d, MPOINT{x, y, 0})));
}

CAD_API int CadGetEntitiesByPoint(CadDwg h, int x, int y, CadEnt* out, int* count, int max) {
  if (count) *count = 0;
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  return Written(PickAround(d, WinToModel(d, x, y), vdGlobalSettings().pickbox), out, count, max);
}

// Entities that meet the window rectangle of two pixel corners: inside it or
// crossing it, in drawing order.
CAD_API int CadGetEntitiesByRect(CadDwg h, int x0, int y0, int x1, int y1, CadEnt* out, int* count, int max) {
  if (count) *count = 0;
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdEnsureDisplayLists(d);
  CDisplay* disp = vdViewOf(d)->disp;
  const MPOINT a = disp->CoordWinToDisp(POINT{x0, y0}), b = disp->CoordWinToDisp(POINT{x1, y1});
  const double l = std::min(a.x, b.x), r = std::max(a.x, b.x), bo = std::min(a.y, b.y), t = std::max(a.y, b.y);
  std::vector<CEntity*> found;
  for (CEntity* e : Pickable(d))
    if (RecordMeets(e, l, t, r, bo)) found.push_back(e);
  return Written(found, out, count, max);
}

// The outline of the entity at the model point (within the pick box) as a hatch
// boundary; 0 when nothing is there.
CAD_API int CadAddHatchPoint(CadDwg h, double x, double y, double) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  CEntity* e = PickNearest(d, MPOINT{x, y, 0});
  return e ? vdCollectHatchBoundary(d, e) : 0;
}

CAD_API CadEnt CadGetPickEntity(CadDwg h) {
  return vdToHandle(h && vdEngine().last_pick_id ? vdDwg(h)->GetEntityByIDAny(vdEngine().last_pick_id) : nullptr);
}

// The host's rows go into the properties window; bit 8 of the flags makes a row editable.
CAD_API int CadAddCustProp(int id, const char* label, const char* value, int flags) {
  CPropWnd& w = CPropWnd::Get();
  const int group = flags & 0xFF;
  if (group == 4) return w.AddRow(0, label, nullptr, false);
  if (group < 1 || group > 3) return 0;
  return w.AddRow(id + group * 10000, label, value, (flags & 0x100) == 0);
}

CAD_API int CadSetCustProp(int id, const char* value) { return CPropWnd::Get().SetRowText(id, value ? value : "", nullptr); }

CAD_API int CadSetCustPropMode(int id, int editable) { return CPropWnd::Get().SetRowReadOnly(id, editable == 0); }

CAD_API void CadPropWndSetHostDrawn(int on) { CPropWnd::SetHostDrawn(on != 0); }
CAD_API CadDlgForm* CadPropWndGetForm(int* revision) { return CPropWnd::Get().HostForm(revision); }
CAD_API int CadPropWndApply(int field_id) { return CPropWnd::Get().HostApply(field_id); }
CAD_API int CadPropWndKey(int key) { return CPropWnd::Get().OnKey(key) ? 1 : 0; }
CAD_API int CadPropWndIsOpen(void) { return CPropWnd::Get().open() ? 1 : 0; }
CAD_API void CadPropWndClose(void) { CPropWnd::Get().Close(); }

}  // extern "C"

void vdClearCustProps() { CPropWnd::Get().ClearRows(); }
