/*
 * Builds an editor's grip list, keeps its positions current, and previews or performs the drag of
 * the hot grips. vdSelMakeGrips fills the list from the selection, vdMakeGripHot marks entries,
 * vdDrawGripDrag shows the drag, and vdGripMove carries it out and empties the list. They share
 * the one list that vdGrips returns for the editor, and both drag passes put each hot grip to the
 * host through AskGrip before moving it.
 */
#include "editor/grips.h"

#include <algorithm>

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

// The host's say about one dragged grip; nonzero is a veto. The return channel
// is not cleared first: a veto the host gave for one grip holds for the next
// grips of the same pass until the host answers again.
int AskGrip(const char* event, CDwgEdit* d, const CGrip& g, MPOINT* o) {
  using Fn = void (*)(void*, void*, int, double*, double*, double*);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn(event));
  if (!fn) return 0;
  // The handler writes straight into o, which the callers keep for the whole pass, so an offset
  // changed for one grip also reaches the grips after it.
  fn(d, g.entity, g.index, &o->x, &o->y, &o->z);
  return vdGetReturnInt();
}

}  // namespace

// Only empties the list: no host event is fired, and a saved UCS and elevation stay in the view
// until vdEndGripEdit restores them.
void vdClearGrips(CDwgEdit* d) { vdGrips(d).clear(); }

void vdAppendEntityGrips(CDwgEdit* d, CEntity* e, std::vector<CGrip>& grips) {
  const int n = e->GetNumGrips();
  if (n <= 0) return;
  std::vector<MPOINT> pts(static_cast<size_t>(n));
  e->GetGrips(pts.data());
  CDisplay* disp = vdViewOf(d)->disp;
  // The cap counts the whole list, not this entity, so the last entity may get only its first
  // grips.
  for (int i = 0; i < n && int(grips.size()) < kVdMaxGrips; ++i) {
    CGrip g;
    g.entity = e;
    g.index = i;
    g.model = pts[size_t(i)];
    Place(disp, g);
    grips.push_back(g);
  }
}

void vdEndGripEdit(CDwgEdit* d) {
  for (CGrip& g : vdGrips(d)) {
    if (g.hot == 2) {
      using Fn = void (*)(void*, void*, int, double*, double*, double*);
      if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("GripMove"))) {
        double dx = 0, dy = 0, dz = 0;
        fn(d, g.entity, g.index, &dx, &dy, &dz);
      }
    }
    g.hot = 0;
  }
  vdEditView* v = vdViewOf(d);
  v->gripDrag = 0;
  if (v->ucsSaved) {
    d->SetCurUCSByID(v->savedUcs);
    v->disp->SetDispZ(v->savedElev);
    v->inputElev = v->savedElev;
    // Cleared so that a second call does not put the old system back over a newer one.
    v->ucsSaved = 0;
  }
}

void vdSelMakeGrips(CDwgEdit* d) {
  // A grip drag under way ends first: the host hears of its dragged grips, and
  // the system and elevation the drag took come back.
  vdEndGripEdit(d);
  std::vector<CGrip>& grips = vdGrips(d);
  grips.clear();
  for (CEntity* e : vdCmdStateHooks().selection(d)) vdAppendEntityGrips(d, e, grips);
}

void vdRegenGrips(CDwgEdit* d) {
  CDisplay* disp = vdViewOf(d)->disp;
  std::vector<CGrip>& grips = vdGrips(d);
  std::vector<MPOINT> pts;
  for (size_t i = 0; i < grips.size();) {
    // The grips of one entity stand together: its points are taken once.
    CEntity* e = grips[i].entity;
    size_t end = i;
    while (end < grips.size() && grips[end].entity == e) ++end;
    if (e->IsModified()) {
      const int n = e->GetNumGrips();
      pts.assign(size_t(std::max(n, 0)), MPOINT{});
      if (n > 0) e->GetGrips(pts.data());
      // If the entity now has fewer grips, say 3 instead of 5, the entries with index 3 and 4 keep
      // their old positions instead of reading past pts.
      for (size_t k = i; k < end; ++k)
        if (grips[k].index >= 0 && grips[k].index < n) {
          grips[k].model = pts[size_t(grips[k].index)];
          Place(disp, grips[k]);
        }
    }
    i = end;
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
  // The anchor needs exactly one hot grip, vetoed ones counted, and that grip may not be grip 0.
  // On this and the next return found is 0 and anchor is untouched.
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
    // The record takes the distance the grip really went, not o, as the entity may not follow the
    // offset exactly: from (10, 5, 0) to (12, 5, 0) it stores (2, 0, 0).
    undo.AddData(CUndoData{g.entity, g.index, {after.x - before.x, after.y - before.y, after.z - before.z}});
    vdFireEntChange(d, g.entity);
  }
  vdClearGrips(d);
  d->modified = 1;
  undo.PushMoveGrip();
  vdNoteSelectionChanged(d);  // the properties window shows the moved grips' entities
}
