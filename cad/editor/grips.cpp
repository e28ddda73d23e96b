#include "editor/grips.h"

#include "db/events.h"
#include "editor/cmd_access.h"
#include "editor/drawing_observer.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/undo_stack.h"
#include "render/display.h"

namespace {

void Place(CDisplay* disp, CGrip& g) {
  g.disp = disp->CoordModelToDisp(g.model);
  g.left = disp->ModelToLeftEyeDisp(g.model);
  g.right = disp->ModelToRightEyeDisp(g.model);
}

// The host's say about one dragged grip; nonzero is a veto.
int AskGrip(const char* event, CDwgEdit* d, const CGrip& g, MPOINT* o) {
  using Fn = void (*)(void*, void*, int, double*, double*, double*);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn(event));
  if (!fn) return 0;
  vdClearReturn();
  fn(d, g.entity, g.index, &o->x, &o->y, &o->z);
  return vdGetReturnInt();
}

}  // namespace

void vdClearGrips(CDwgEdit* d) { vdGrips(d).clear(); }

void vdSelMakeGrips(CDwgEdit* d) {
  std::vector<CGrip>& grips = vdGrips(d);
  grips.clear();
  CDisplay* disp = vdViewOf(d)->disp;
  for (CEntity* e : vdCmdStateHooks().selection(d)) {
    const int n = e->GetNumGrips();
    for (int i = 0; i < n; ++i) {
      if (int(grips.size()) >= kVdMaxGrips) return;
      CGrip g;
      g.entity = e;
      g.index = i;
      int kind = 0;
      if (!e->GetGrip(i, &g.model, &kind)) continue;
      Place(disp, g);
      grips.push_back(g);
    }
  }
}

void vdRegenGrips(CDwgEdit* d) {
  CDisplay* disp = vdViewOf(d)->disp;
  for (CGrip& g : vdGrips(d)) {
    if (!g.entity->IsModified()) continue;
    int kind = 0;
    if (g.entity->GetGrip(g.index, &g.model, &kind)) Place(disp, g);
  }
}

int vdMakeGripHot(CDwgEdit* d, int grip) {
  std::vector<CGrip>& grips = vdGrips(d);
  if (grip < 0 || grip >= int(grips.size())) return 0;
  grips[size_t(grip)].hot = 1;
  return 1;
}

void vdDrawGripDrag(CDwgEdit* d, const MPOINT& start, const MPOINT& cursor, MPOINT* anchor, int* found) {
  MPOINT o{cursor.x - start.x, cursor.y - start.y, cursor.z - start.z};
  CDisplay* disp = vdViewOf(d)->disp;
  const CGrip* only = nullptr;
  int hot = 0;
  for (CGrip& g : vdGrips(d)) {
    if (!g.hot) continue;
    ++hot;
    only = &g;
    if (!AskGrip("GripDrag", d, g, &o)) g.entity->MoveGrip(disp, g.index, o.x, o.y, o.z);
  }
  if (found) *found = 0;
  if (hot != 1 || only->index < 1) return;
  const int t = only->entity->GetType();
  if (t != kEntPoint && t != kEntText && t != kEntInsBlock && t != kEntXrefInsert) return;
  MPOINT a;
  int kind = 0;
  only->entity->GetGrip(t == kEntPoint && only->index == 3 ? 2 : 0, &a, &kind);
  if (anchor) *anchor = a;
  if (found) *found = 1;
}

void vdGripMove(CDwgEdit* d, const MPOINT& start, const MPOINT& cursor) {
  MPOINT o{cursor.x - start.x, cursor.y - start.y, cursor.z - start.z};
  CUndoStack& undo = *vdUndoOf(d);
  for (CGrip& g : vdGrips(d)) {
    if (!g.hot) continue;
    g.hot = 0;
    if (AskGrip("GripMove", d, g, &o)) continue;
    MPOINT before, after;
    int kind = 0;
    g.entity->GetGrip(g.index, &before, &kind);
    g.entity->MoveGrip(nullptr, g.index, o.x, o.y, o.z);
    g.entity->GetGrip(g.index, &after, &kind);
    undo.AddData(CUndoData{g.entity, g.index, {after.x - before.x, after.y - before.y, after.z - before.z}});
    vdFireEntChange(d, g.entity);
  }
  vdClearGrips(d);
  d->modified = 1;
  undo.PushMoveGrip();
  vdNoteSelectionChanged(d);  // the properties window shows the moved grips' entities
}
