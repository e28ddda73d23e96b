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

CEntity* Picked(CEntity* e) {
  vdEngine().last_pick_id = e ? e->GetID() : 0;
  return e;
}

// The first entity, in drawing order, whose drawing holds the model point.
CEntity* Holding(CDwgEdit* d, const MPOINT& model);

// Whether what the entity's display record draws holds the display point: a
// filled area around it, or a line through it.
bool RecordHolds(const CEntity* e, const MPOINT& p) {
  auto* item = static_cast<const CDispItem*>(e->m_disp);
  if (!item || item->invisible) return false;
  for (const CDispEntity* q = item->first; q; q = q->next)
    if (q->ContainsPoint(p.x, p.y) || q->HitRect(p.x, p.y, p.x, p.y)) return true;
  return false;
}

// The display of the drawing with its lists made, its pick layer the current
// layer while select-by-layer is on; the filter goes back when it ends.
class PickDisplay {
 public:
  explicit PickDisplay(CDwgEdit* d) : disp_(vdDisplayOf(d)), saved_(disp_->GetPickLayer()) {
    vdEnsureDisplayLists(d);
    const CLayer* cur = d->GetCurLayer();
    if (vdGlobalSettings().sel_by_layer && cur) disp_->SetPickLayer(int(cur->GetID()));
  }
  ~PickDisplay() { disp_->SetPickLayer(saved_); }
  CDisplay* operator->() const { return disp_; }

 private:
  CDisplay* disp_;
  int saved_;
};

// The entity nearest the model point within the pick box; with global parameter
// 35 on, failing that, the entity whose drawing holds the point.
CEntity* PickNearest(CDwgEdit* d, const MPOINT& model) {
  CEntity* hit = vdNearestHit(vdPickAround(d, Pickable(d), model, vdGlobalSettings().pickbox, true));
  if (!hit && CadGetParam(35)) hit = Holding(d, model);
  return Picked(hit);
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

CEntity* Holding(CDwgEdit* d, const MPOINT& model) {
  vdEnsureDisplayLists(d);
  const MPOINT at = vdViewOf(d)->disp->CoordModelToDisp(MPOINT{model.x, model.y, 0});
  for (CEntity* e : Pickable(d)) {
    if (RecordHolds(e, at)) return e;
    if (!ClosedOutline(e)) continue;
    std::vector<MPOINT> ring = vdEntityOutline(e);
    if (vdPointInOutline(ring.data(), int(ring.size()), model.x, model.y)) return e;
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
  if (!d || max <= 0) return 0;
  PickDisplay disp(d);
  // No more can be found than there are records, whatever room the caller has.
  const int room = std::min(max, disp->CountPrimitives());
  std::vector<CEntity*> found(static_cast<size_t>(room));
  int n = 0;
  disp->PickAtPoint(WinToModel(d, x, y), vdGlobalSettings().pickbox, found.data(), &n, room, 0, 0);
  found.resize(size_t(n));
  return Written(found, out, count, max);
}

// The entities of the window rectangle between two pixel corners: inside it or across its border.
CAD_API int CadGetEntitiesByRect(CadDwg h, int x0, int y0, int x1, int y1, CadEnt* out, int* count, int max) {
  if (count) *count = 0;
  CDwgEdit* d = vdDwg(h);
  if (!d || max <= 0) return 0;
  PickDisplay disp(d);
  const MPOINT a = disp->CoordWinToDisp(POINT{x0, y0}), b = disp->CoordWinToDisp(POINT{x1, y1});
  const int room = std::min(max, disp->CountPrimitives());
  std::vector<CEntity*> found(static_cast<size_t>(room));
  int n = 0;
  disp->PickInRect(a.x, a.y, b.x, b.y, found.data(), &n, room, 0);
  found.resize(size_t(n));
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
