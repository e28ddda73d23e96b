#include "editor/editor_grips.h"

#include <algorithm>
#include <cmath>

#include "db/events.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/grips.h"
#include "db/ent_arc.h"
#include "db/entity.h"
#include "db/table.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"
#include "db/geom.h"

namespace {

MPOINT Cross(const MPOINT& a, const MPOINT& b) {
  return MPOINT{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Unit(MPOINT* p) {
  const double l = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z);
  if (!(l > 1e-12)) return false;
  p->x /= l;
  p->y /= l;
  p->z /= l;
  return true;
}

// Two points that give the X axis of the grip's entity system (by entity kind).
bool AxisPoints(CDwgEdit* d, CEntity* e, MPOINT* a, MPOINT* b) {
  int kind = 0;
  auto grip = [&](int i, MPOINT* p) { return e->GetGrip(i, p, &kind) != 0; };
  switch (e->GetType()) {
    case kEntPoint: case kEntLine: case kEntPolyline: case kEntLeader: case kEntMline: return false;
    case kEntArc: {
      auto* arc = static_cast<CEntArc*>(e);
      if (arc->m_kind != 2) return grip(0, a) && grip(1, b);
      MPOINT c = arc->m_center, r{c.x + arc->m_rx, c.y, c.z};
      d->OcsToWcs(&c, 1, arc->Normal());
      d->OcsToWcs(&r, 1, arc->Normal());
      *a = c;
      *b = r;
      return true;
    }
    case kEntText: case kEntInsBlock: case kEntXrefInsert: case kEntAttrib: return grip(0, a) && grip(4, b);
    case kEntImage: case 76: case 77: case 79: case 80: return grip(0, a) && grip(3, b);
    case kEntDim: case kEntHatch: case kEntVport: case kEntDimEx: {
      if (!grip(0, a)) return false;
      MPOINT z = e->Normal(), x = Cross(MPOINT{0, 0, 1}, z);
      if (!Unit(&x)) x = MPOINT{1, 0, 0};
      *b = MPOINT{a->x + x.x, a->y + x.y, a->z + x.z};
      return true;
    }
    default: {
      MPOINT lo, hi;
      if (!e->GetExtents(d, &lo, &hi)) return false;
      *a = lo;
      *b = MPOINT{hi.x, lo.y, lo.z};
      return true;
    }
  }
}

bool GripsMayShow(CDwgEdit* d) { return vdViewOf(d)->wnd && !d->cur_tool && vdGlobalSettings().use_grips; }

}  // namespace

int vdChangeWithGrips(CDwgEdit* d, CEntity* e, int add) {
  vdCmdState* cs = vdCmdOf(d);
  const bool in = std::find(cs->selection.begin(), cs->selection.end(), e) != cs->selection.end();
  if (in == (add != 0)) return 0;
  vdSelectEntity(d, e, add);
  if (add && GripsMayShow(d)) vdAppendEntityGrips(d, e, vdGrips(d));
  return 1;
}

int vdSelectWithGrips(CDwgEdit* d, CEntity* e, int add) {
  if (!e || d->read_only) return 0;
  vdCmdState* cs = vdCmdOf(d);
  const bool in = std::find(cs->selection.begin(), cs->selection.end(), e) != cs->selection.end();
  if (in == (add != 0)) return 0;
  if (!vdFireEntSelect(d, e, add ? 1 : 0, 0)) return 0;
  return vdChangeWithGrips(d, e, add);
}

int vdPickSelect(CDwgEdit* d, CEntity* e, bool shift) {
  if (!e || d->read_only) return 0;
  vdCmdState* cs = vdCmdOf(d);
  const bool in = std::find(cs->selection.begin(), cs->selection.end(), e) != cs->selection.end();
  // With Shift adds off a plain pick takes only an entity not yet selected and a
  // Shift pick only a selected one: any other pick is no selection action, and the
  // host hears nothing of it.
  if (!vdGlobalSettings().sel_shift_add && in != shift) return 0;
  int changed = 0;
  if (!vdGlobalSettings().sel_shift_add) {
    changed = vdSelectWithGrips(d, e, shift ? 0 : 1);
  } else if (shift) {
    changed = vdSelectWithGrips(d, e, in ? 0 : 1);
  } else if (!vdGetEventFn("EntSelect")) {
    vdSelClear(d, 0);
    changed = vdSelectWithGrips(d, e, 1);
  } else if (vdFireEntSelect(d, e, 1, 0)) {
    // Every other entity the host lets go is released, pass after pass, until
    // a pass releases none; then the picked one joins.
    for (bool released = true; released;) {
      released = false;
      const std::vector<CEntity*> held = cs->selection;
      for (CEntity* other : held)
        if (vdFireEntSelect(d, other, 0, 0)) {
          vdChangeWithGrips(d, other, 0);
          released = true;
          ++changed;
        }
    }
    vdFireEntSelect(d, nullptr, 0, 0);
    changed += vdChangeWithGrips(d, e, 1);
  }
  vdHighlightSelection(d);
  vdShowSelStatus(d, changed ? 1 : 0);
  vdFireEntSelect(d, nullptr, 0, 1);
  return changed ? 1 : 0;
}

CEntity* vdPickForSelect(CDwgEdit* d, const MPOINT& model, bool shift) {
  const auto hits = vdPickAround(d, vdPickCandidates(d), model, vdPickBoxPixels(), false);
  if (!vdGlobalSettings().sel_shift_add && hits.size() > 1) {
    // Of entities lying one over the other, a plain pick takes the nearest one
    // not yet selected and a Shift pick the nearest selected one.
    const std::vector<CEntity*>& sel = vdCmdOf(d)->selection;
    std::vector<std::pair<double, CEntity*>> wanted;
    for (const auto& h : hits)
      if ((std::find(sel.begin(), sel.end(), h.second) != sel.end()) == shift) wanted.push_back(h);
    if (!wanted.empty()) return vdNearestHit(wanted);
  }
  return vdNearestHit(hits);
}

void vdSyncGrips(CDwgEdit* d) {
  if (GripsMayShow(d)) {
    vdSelMakeGrips(d);
    return;
  }
  const auto& sel = vdCmdOf(d)->selection;
  std::vector<CGrip>& grips = vdGrips(d);
  grips.erase(std::remove_if(grips.begin(), grips.end(),
                             [&](const CGrip& g) { return std::find(sel.begin(), sel.end(), g.entity) == sel.end(); }),
              grips.end());
}

void vdRefreshGrips(CDwgEdit* d) {
  CDisplay* disp = vdViewOf(d)->disp;
  for (CGrip& g : vdGrips(d)) {
    int kind = 0;
    g.entity->GetGrip(g.index, &g.model, &kind);
    g.disp = disp->CoordModelToDisp(g.model);
    g.left = disp->ModelToLeftEyeDisp(g.model);
    g.right = disp->ModelToRightEyeDisp(g.model);
  }
}

CGrip* vdFindGrip(CDwgEdit* d, const MPOINT& p, int startDrag) {
  CDisplay* disp = vdViewOf(d)->disp;
  const int target = disp->GetDrawTarget();
  disp->SetTargetWindow();
  const double tol = disp->DistWinToDisp(vdGetGripSize());
  disp->SetDrawTarget(target);
  // One grip of an entity at most is dragged: grips of an entity that already
  // has one are passed over.
  std::vector<const CEntity*> held;
  for (const CGrip& g : vdGrips(d))
    if (g.hot) held.push_back(g.entity);
  CGrip* last = nullptr;
  for (CGrip& g : vdGrips(d)) {
    if (g.hot || std::find(held.begin(), held.end(), g.entity) != held.end()) continue;
    if (!(std::fabs(g.disp.x - p.x) < tol && std::fabs(g.disp.y - p.y) < tol)) continue;
    if (!startDrag) return &g;
    g.hot = 1;
    held.push_back(g.entity);
    last = &g;
  }
  return last;
}

int vdHotGripCount(CDwgEdit* d) {
  int n = 0;
  for (const CGrip& g : vdGrips(d)) n += g.hot ? 1 : 0;
  return n;
}

void vdSetDragStart(CDwgEdit* d, const MPOINT& p) {
  vdEditView* v = vdViewOf(d);
  v->gripStart = p;
  CCADUCS* ucs = d->GetCurUCS();
  v->inputElev = ucs && !ucs->IsWCS() ? ucs->WCSToUCS(p).z : p.z;
  v->disp->SetDispZ(v->inputElev);
}

void vdMakeGripEcs(CDwgEdit* d, const CGrip& g) {
  vdEditView* v = vdViewOf(d);
  CEntity* e = g.entity;
  CCADUCS* cur = d->GetCurUCS();
  MPOINT origin{}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  CCADUCS* own = e->m_ucsId ? d->GetUCSByID(e->m_ucsId) : nullptr;
  if (own && !own->IsWCS()) {
    origin = own->GetOrigin();
    x = own->GetXAxis();
    y = own->GetYAxis();
    z = own->GetZAxis();
  } else {
    MPOINT a, b;
    if (AxisPoints(d, e, &a, &b)) {
      z = e->Normal();
      x = vdSub(b, a);
      origin = a;
      if (!Unit(&z)) z = MPOINT{0, 0, 1};
      if (!Unit(&x)) x = MPOINT{1, 0, 0};
      y = Cross(z, x);
      if (!Unit(&y)) return;
    } else if (cur) {
      origin = cur->GetOrigin();
      x = cur->GetXAxis();
      y = cur->GetYAxis();
      z = cur->GetZAxis();
    }
  }
  CCADUCS* ecs = static_cast<CCADUCS*>(d->ucss()->GetByName("*ECS*"));
  if (ecs) {
    ecs->SetOrigin(origin);
    ecs->SetRotMat(x, y, z);
  } else {
    ecs = d->AddUCSAxes("*ECS*", origin, x, y, z);
  }
  if (!ecs) return;
  if (!v->ucsSaved) {
    v->savedUcs = cur ? cur->GetID() : 0;
    v->savedElev = v->disp->GetDispZ();
    v->ucsSaved = 1;
  }
  d->SetCurUCS(ecs);
  v->inputElev = ecs->WCSToUCS(g.model).z;  // unsnapped drag points stay at the grip's height
  v->disp->SetDispZ(v->inputElev);
}

void vdApplyGripDrop(CDwgEdit* d, const MPOINT& cursor) {
  vdEditView* v = vdViewOf(d);
  vdGripMove(d, v->gripStart, cursor);
  vdEndGripEdit(d);
  // Only the moved entities are regenerated: a full regeneration would drop
  // the selection the operator is still working on.
  vdRegen(d, nullptr, false);
  vdSelMakeGrips(d);  // the moved entities' grips at their new places
  vdInvalidate(d, v->wnd);
}
