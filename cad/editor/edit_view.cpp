#include "editor/edit_view.h"

#include <algorithm>
#include <string>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/editor_settings.h"
#include "editor/window_views.h"
#include "platform/gdi.h"
#include "editor/profile.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/display.h"


void vdSnapClearFound(CDwgEdit* d) {
  vdViewOf(d)->snapFound = vdSnapFound{};
  vdDrawingState(d)->snap_found = 0;
}

vdEditView* vdViewOf(CDwgEdit* d) {
  if (!d) return nullptr;
  if (!d->edit_view) {
    vdAllocDisplayBuffers();
    vdEditView* v = new vdEditView;
    v->dwg = d;
    if (!d->display) d->display = CDisplay::Create();
    v->disp = d->display;
    // Stereo settings of the editor's settings file.
    const vdStereoKeys k = vdReadStereoKeys(d->settings_path);
    v->autoPanActive = k.auto_pan;
    v->autoPanPerc = k.auto_pan_perc;
    v->pseudoscopic = k.pseudoscopic;
    v->monoBlend = k.mono_blend;
    v->drawEntityVerts = k.draw_verts;
    v->cursorThickness = k.cursor_thickness;
    v->useShiftForElevation = k.shift_elev;
    v->autoZDelay = k.auto_z_delay;
    d->edit_view = v;
    if (k.mono_blend_clamped && d->main_window) vdInvalidate(d, static_cast<HWND>(d->main_window));
  }
  return d->edit_view;
}

CDisplay* vdDisplayOf(CDwgEdit* d) { return d ? vdViewOf(d)->disp : nullptr; }

namespace {
// The active editor's view as the entities measure it.
class ActiveEditorView : public vdActiveView {
 public:
  bool DistWinToModel(int n, bool made_only, bool mono, double* out) const override {
    CDwgEdit* ed = vdEngine().active_editor;
    CDisplay* disp = !ed ? nullptr : made_only ? ed->display : vdDisplayOf(ed);
    if (!disp) return false;
    const int target = disp->GetDrawTarget();
    if (mono) disp->SetTargetWindow();
    *out = disp->DistWinToModel(n);
    disp->SetDrawTarget(target);
    return true;
  }
  int GripSize() const override { return vdGetGripSize(); }
  void DrawRubberLine(CDisplay* disp, const MPOINT& a, const MPOINT& b) const override {
    CDwgEdit* ed = vdEngine().active_editor;
    if (!disp->IsGdiTarget()) {  // an eye or projected view being drawn
      const MPOINT line[2] = {a, b};
      return disp->DrawModelPolyline(line, 2);
    }
    HWND wnd = ed && vdDisplayOf(ed) == disp ? vdViewOf(ed)->wnd : nullptr;
    disp->XorRubberLine(wnd, a, b);
  }
  int ScreenFoot(const MPOINT& a_model, const MPOINT& b_model, const MPOINT& from, int reach,
                 MPOINT* foot_model) const override {
    CDwgEdit* ed = vdEngine().active_editor;
    if (!ed) return -1;
    CDisplay* disp = vdDisplayOf(ed);
    const int target = disp->GetDrawTarget();
    disp->SetTargetWindow();
    const MPOINT a = disp->CoordModelToDisp(a_model), b = disp->CoordModelToDisp(b_model);
    int found = 0;
    if (a.x != b.x || a.y != b.y) {
      const double k = disp->DistWinToModel(reach), ex = (b.x - a.x) * k, ey = (b.y - a.y) * k;
      const MPOINT ea{a.x - ex, a.y - ey, a.z}, eb{b.x + ex, b.y + ey, b.z};
      MPOINT foot{};
      const MPOINT p = disp->CoordModelToDisp(from);
      vdProjectOnSegment(ea, eb, p, &foot, nullptr);
      *foot_model = disp->CoordDispToModel(foot.x, foot.y, 0);
      found = 1;
    }
    disp->SetDrawTarget(target);
    return found;
  }
};
const ActiveEditorView kActiveEditorView;
// Each new editor makes it the view entities measure on.
const bool kActiveViewRegistered = (vdRegisterEditorView(&kActiveEditorView), true);
}  // namespace

void vdReleaseStereoContext(vdEditView* v) {
  if (v->stereoDC) {
    ReleaseDC(v->stereoWnd, v->stereoDC);
    v->stereoDC = nullptr;
  }
  if (v->stereoGl) {
    if (IsWindow(v->stereoWnd) && v->stereoWnd->gl == v->stereoGl) v->stereoWnd->gl = nullptr;
    gls::Destroy(static_cast<gls::Context*>(v->stereoGl));
    v->stereoGl = nullptr;
  }
}

namespace {

void FreeViewState(vdEditView* v) {
  if (!v) return;
  vdReleaseStereoContext(v);
  if (v->cad2dDC) ReleaseDC(v->cad2dWnd, v->cad2dDC);
  DeleteObject(v->backMono);
  DeleteObject(v->backLeft);
  DeleteObject(v->backRight);
  DeleteObject(v->backCursor);
  delete v;
}

}  // namespace

// The views of a drawing with more than one: those not active, each with its
// display lists and the links of the entities to their records in those lists,
// and the count of display changes each view has caught up with.
struct vdViewSet {
  struct Parked {
    vdEditView* view = nullptr;
    CDisplay* display = nullptr;
    bool first = false;  // the drawing's first view
    std::unordered_map<CEntity*, void*> links;
  };
  std::vector<Parked> parked;
  bool activeIsFirst = true;
  std::uint64_t edits = 0;
  std::unordered_map<const vdEditView*, std::uint64_t> seen;
};

namespace {

vdViewSet* SetOf(const CDwgEdit* d) {
  vdEditorContext& ed = vdEditing();
  std::lock_guard<std::mutex> lock(ed.view_sets_mutex);
  auto it = ed.view_sets.find(d);
  return it == ed.view_sets.end() ? nullptr : it->second;
}

template <class F>
void ForEachEntity(CDwgEdit* d, F&& f) {
  for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r))
    for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next) f(static_cast<CEntity*>(o));
}

// Puts the active view aside with the entities' links into its lists.
void ParkActive(CDwgEdit* d, vdViewSet* set) {
  vdViewSet::Parked p;
  p.view = d->edit_view;
  p.display = d->display;
  p.first = set->activeIsFirst;
  ForEachEntity(d, [&](CEntity* e) {
    if (e->m_disp) p.links.emplace(e, e->m_disp);
  });
  set->parked.push_back(std::move(p));
  d->edit_view = nullptr;
  d->display = nullptr;
}

void Unpark(CDwgEdit* d, vdViewSet* set, size_t i) {
  vdViewSet::Parked p = std::move(set->parked[i]);
  set->parked.erase(set->parked.begin() + std::ptrdiff_t(i));
  d->edit_view = p.view;
  d->display = p.display;
  set->activeIsFirst = p.first;
  ForEachEntity(d, [&](CEntity* e) {
    auto it = p.links.find(e);
    e->m_disp = it == p.links.end() ? nullptr : it->second;
  });
  vdEditView* v = p.view;
  // Edits made through another view: these lists are rebuilt, the selection
  // highlighted again in them.
  if (!v->regenerated || set->seen[v] != set->edits) {
    for (CEntity* e : vdCmdStateHooks().selection(d)) e->m_flags |= kEfSelectAfterRegen;
    vdEditing().refreshing_view = true;
    vdRegen(d, nullptr, true);
    vdEditing().refreshing_view = false;
  }
  set->seen[v] = set->edits;
}

void FreeViewAndDisplay(vdEditView* v, CDisplay* disp) {
  CDisplay::Destroy(disp);
  FreeViewState(v);
}

}  // namespace

bool vdRefreshingView() { return vdEditing().refreshing_view; }

void vdNoteDisplayEdit(CDwgEdit* d) {
  vdViewSet* set = d ? SetOf(d) : nullptr;
  if (!set) return;
  if (!vdEditing().refreshing_view) ++set->edits;
  if (d->edit_view) set->seen[d->edit_view] = set->edits;
}

HWND vdUseWindowView(CDwgEdit* d, HWND wnd) {
  if (!d) return nullptr;
  HWND active = d->edit_view ? d->edit_view->wnd : nullptr;
  vdViewSet* set = SetOf(d);
  if (!set || !d->edit_view) return active;
  if (wnd ? wnd == active : set->activeIsFirst) return active;
  for (size_t i = 0; i < set->parked.size(); ++i) {
    const vdViewSet::Parked& p = set->parked[i];
    if (wnd ? p.view->wnd == wnd : p.first) {
      ParkActive(d, set);
      Unpark(d, set, i);
      return active;
    }
  }
  return active;
}

bool vdHasWindowView(CDwgEdit* d, HWND wnd) {
  vdViewSet* set = d ? SetOf(d) : nullptr;
  if (!set || !wnd) return false;
  if (d->edit_view && !set->activeIsFirst && d->edit_view->wnd == wnd) return true;
  for (const vdViewSet::Parked& p : set->parked)
    if (!p.first && p.view->wnd == wnd) return true;
  return false;
}

void vdAddWindowView(CDwgEdit* d, HWND wnd) {
  if (!d) return;
  vdViewOf(d);  // the first view exists before any further one
  vdViewSet* set = SetOf(d);
  if (!set) {
    set = new vdViewSet;
    set->seen[d->edit_view] = 0;
    vdEditorContext& ed = vdEditing();
    std::lock_guard<std::mutex> lock(ed.view_sets_mutex);
    ed.view_sets[d] = set;
  }
  ParkActive(d, set);
  set->activeIsFirst = false;
  ForEachEntity(d, [](CEntity* e) { e->m_disp = nullptr; });
  vdEditView* v = vdViewOf(d);
  v->wnd = wnd;
  set->seen[v] = set->edits;
}

void vdDropWindowView(CDwgEdit* d, HWND wnd) {
  if (!vdHasWindowView(d, wnd)) return;
  vdViewSet* set = SetOf(d);
  if (d->edit_view->wnd == wnd && !set->activeIsFirst) vdUseWindowView(d, nullptr);
  for (size_t i = 0; i < set->parked.size(); ++i) {
    vdViewSet::Parked& p = set->parked[i];
    if (p.first || p.view->wnd != wnd) continue;
    set->seen.erase(p.view);
    FreeViewAndDisplay(p.view, p.display);
    set->parked.erase(set->parked.begin() + std::ptrdiff_t(i));
    break;
  }
}

void vdReleaseWindowViews(CDwgEdit* d) {
  vdViewSet* set = nullptr;
  {
    vdEditorContext& ed = vdEditing();
    std::lock_guard<std::mutex> lock(ed.view_sets_mutex);
    auto it = ed.view_sets.find(d);
    if (it == ed.view_sets.end()) return;
    set = it->second;
    ed.view_sets.erase(it);
  }
  vdViewSet::Parked first;
  bool haveFirst = false;
  for (vdViewSet::Parked& p : set->parked) {
    if (p.first) {
      first = std::move(p);
      haveFirst = true;
    } else {
      FreeViewAndDisplay(p.view, p.display);
    }
  }
  if (haveFirst) {
    // The entities' links go with the drawing's release that follows.
    FreeViewAndDisplay(d->edit_view, d->display);
    d->edit_view = first.view;
    d->display = first.display;
  }
  delete set;
}

void vdReleaseView(CDwgEdit* d) {
  if (!d) return;
  vdReleaseWindowViews(d);
  if (vdEditView* v = d->edit_view) {
    FreeViewState(v);
    d->edit_view = nullptr;
  }
  // Entities point at records of the lists about to go (without a display of
  // this editor they link into none of its lists: a second release, or the
  // layers an echo shares with its source, are left alone).
  if (d->display) {
    ForEachEntity(d, [](CEntity* e) { e->m_disp = nullptr; });
    CDisplay::Destroy(d->display);
    d->display = nullptr;
  }
  if (vdEngine().current_editor == d) vdEngine().current_editor = nullptr;
  if (vdEngine().focus_editor == d) vdEngine().focus_editor = nullptr;
}

namespace {
// Every editor's destructor releases its display and views this way, also one
// deleted directly (a reference's drawing, the scratch drawing of a paste).
const bool kEditorsReleaseTheirViews = (vdRegisterEditorViewRelease(vdReleaseView), true);
}  // namespace
