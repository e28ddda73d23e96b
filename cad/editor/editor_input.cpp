// Mouse and keyboard handling of the editor window: the input point, the
// host's mouse events, middle-button pan, wheel zoom, drag zoom, keys, focus
// and timers.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/layer_window.h"
#include "editor/context_menus.h"
#include "db/events.h"
#include "editor/nav_view.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/grips.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/entity.h"
#include "db/ucs.h"
#include "editor/drawing_observer.h"
#include "editor/editor_grips.h"
#include "editor/object_snap.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"
#include "platform/host_provider.h"
#include "editor/edit_view.h"
#include "platform/host_services.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "db/styles.h"
#include "render/display.h"

namespace {

int Keys(UINT flags) { return int(flags >> 2) & 3; }  // 1 Shift, 2 Ctrl
int Buttons(UINT flags) {
  return ((flags & MK_LBUTTON) ? 1 : 0) | ((flags & MK_RBUTTON) ? 2 : 0) | ((flags & MK_MBUTTON) ? 4 : 0);
}

// The input point of a handler: the stored cursor in stereo (the host keeps its
// pixel, display and model point on the floating mark), else the click pixel on
// the display plane; a pending next-input point replaces it. The input pixel.
POINT TakeInput(vdEditView* v, int x, int y, bool takeNext) {
  CDisplay* disp = v->disp;
  if (v->stereoType == -1) {
    int saved = disp->GetDrawTarget();
    disp->SetTargetWindow();
    v->cursorPix = POINT{x, y};
    v->cursorDisp = disp->CoordWinToDisp(POINT{x, y});
    v->prevModel = v->cursorModel;
    v->cursorModel = disp->CoordWinToModel(POINT{x, y}, 1);
    disp->SetDrawTarget(saved);
  }
  if (takeNext && v->nextInputPending) {
    v->nextInputPending = 0;
    v->cursorModel = v->nextInput;
  }
  return v->stereoType == -1 ? POINT{x, y} : v->cursorPix;
}


// Rotation matrix about a unit axis (Rodrigues), row-major.
void AxisRotation(const double axis[3], double a, double out[9]) {
  double x = axis[0], y = axis[1], z = axis[2], l = std::sqrt(x * x + y * y + z * z);
  if (l > 0) {
    x /= l;
    y /= l;
    z /= l;
  }
  double c = std::cos(a), s = std::sin(a), t = 1 - c;
  double m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
                 t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  std::copy(m, m + 9, out);
}

void StartOrbit(CDwgEdit* d, HWND wnd, int x, int y) {
  vdEditView* v = vdViewOf(d);
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right, H = rc.bottom, cx = W / 2, cy = H / 2;
  const double r = (std::min(W, H) + 1) / 10.0 * 4;
  if (std::abs(x - cx) <= 10 && (std::fabs(y - (cy - r)) <= 10 || std::fabs(y - (cy + r)) <= 10)) v->orbitMode = 0;
  else if (std::abs(y - cy) <= 10 && (std::fabs(x - (cx - r)) <= 10 || std::fabs(x - (cx + r)) <= 10)) v->orbitMode = 1;
  else v->orbitMode = std::hypot(x - cx, y - cy) > r ? 2 : 3;
  if (v->pivot.x == -1234567890.0) v->pivot = v->disp->CoordWinToModel(POINT{cx, cy}, 1);
  const MPOINT& t = v->viewTarget;
  if (t.x != v->pivot.x || t.y != v->pivot.y || t.z != v->pivot.z)
    vdViewPutAngles(d, wnd, v->viewAngles[0], v->viewAngles[1], v->viewAngles[2], v->pivot);
  v->orbiting = 1;
  v->orbitLast = POINT{x, y};
  v->disp->SetNoPlaneProjection(1);
}

void OrbitMove(CDwgEdit* d, HWND wnd, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (std::hypot(x - v->orbitLast.x, y - v->orbitLast.y) <= 5) return;
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right, H = rc.bottom;
  const double C = kVdPi / ((std::min(W, H) + 1) / 10.0 * 8);
  const double dx = v->orbitLast.x - x, dy = v->orbitLast.y - y;
  const double* R = v->disp->view.R;
  const double col0[3] = {R[0], R[3], R[6]}, col1[3] = {R[1], R[4], R[7]}, col2[3] = {R[2], R[5], R[8]};
  double B[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  switch (v->orbitMode) {
    case 0: AxisRotation(col0, dy * C, B); break;
    case 1: AxisRotation(col1, dx * C, B); break;
    case 2: {
      double a0 = std::atan2(v->orbitLast.y - H / 2.0, v->orbitLast.x - W / 2.0);
      double a1 = std::atan2(y - H / 2.0, x - W / 2.0);
      AxisRotation(col2, a1 - a0, B);
      break;
    }
    default: {
      double first[9], second[9];
      AxisRotation(col0, dy * C, first);
      AxisRotation(col1, dx * C, second);
      vdMat3Mul(second, first, B);
      break;
    }
  }
  double M[9], a[3];
  vdMat3Mul(B, R, M);
  vdDecomposeRotation(M, a);
  vdViewPutAngles(d, wnd, a[0], a[1], a[2], v->viewTarget);
  v->orbitLast = POINT{x, y};
}

void EndOrbit(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  v->orbiting = 0;
  v->orbitMode = -1;
  v->disp->SetNoPlaneProjection(0);
  vdMarkStereoViewChanged(d);
  vdRegen(d, nullptr, true);
  vdInvalidate(d, wnd);
}

}  // namespace

bool vdNavigating(CDwgEdit* d) {
  const vdEditView* v = vdViewOf(d);
  if (v->panning || v->orbiting || vdEditing().drag_zoom.on) return true;
  // The real-time zoom and pan tools navigate while they drag the view.
  const CCmdTool* t = d->cur_tool;
  if (!t) return false;
  return (t->GetID() == 107 && v->viewDrag) || (t->GetID() == 111 && t->button_down);
}

namespace {

// The snap on an input point: a found object point replaces it; an unsnapped
// point goes onto the UCS plane at the input elevation. The found mode or 0.
int SnapInput(CDwgEdit* d, HWND wnd, vdEditView* v, MPOINT* model, MPOINT* disp, POINT* pix, bool* snapped) {
  int aborted = 0;
  *snapped = vdSnapPoint(d, wnd, model, disp, pix, 0, &aborted) != 0;
  vdSnapFound f;
  const int mode = vdSnapGetFound(d, &f) ? f.mode : 0;
  if (mode) {
    *model = f.point;
    *disp = v->disp->CoordModelToDisp(*model);
  }
  CCADUCS* ucs = d->GetCurUCS();
  const bool world = !ucs || ucs->IsWCS();
  if (*snapped) {
    v->inputElev = world ? model->z : ucs->WCSToUCS(*model).z;
  } else if (v->stereoType == -1) {
    if (world) {
      model->z = v->inputElev;
    } else {
      MPOINT u = ucs->WCSToUCS(*model);
      u.z = v->inputElev;
      *model = ucs->UCSToWCS(u);
    }
  }
  return mode;
}

// A button's release point: the input point, snapped unless a print preview shows.
struct Release {
  MPOINT model, disp;
  POINT pix;
};
Release TakeRelease(CDwgEdit* d, HWND wnd, vdEditView* v, int x, int y) {
  const POINT pix = TakeInput(v, x, y, false);
  Release r{v->cursorModel, v->cursorDisp, pix};
  bool snapped = false;
  if (!v->printPreview) SnapInput(d, wnd, v, &r.model, &r.disp, &r.pix, &snapped);
  return r;
}

// A pending next-input point wins over the snap unless an object kind was found.
// Polar tracking guides the cursor only: the host's point keeps its place and height.
bool NextInputWins(int foundMode) {
  return foundMode == 0 || foundMode == 512 || foundMode == 1024 || foundMode == 2048 || foundMode == 3000 ||
         foundMode == 3001;
}

// Ctrl+Shift click: the 3D view's pivot at the (once snapped) point under the cursor.
void SetPivotAt(CDwgEdit* d, HWND wnd, vdEditView* v, int x, int y) {
  vdDrawingSettings* st = vdDrawingState(d);
  const int mode = st->snap_mode, on = st->snap_on, plan = st->snap_planimetric;
  const bool effective = vdSnapIsOn(d) != 0;  // snapping as the user had it
  st->snap_mode = mode | 512;
  st->snap_on = 1;
  st->snap_planimetric = 0;
  MPOINT m = v->disp->CoordWinToModel(POINT{x, y}, 1), dp = v->disp->CoordWinToDisp(POINT{x, y});
  POINT pix{x, y};
  int aborted = 0;
  vdSnapPoint(d, wnd, &m, &dp, &pix, 0, &aborted);
  vdSnapFound f;
  if (effective && vdSnapGetFound(d, &f)) m = f.point;
  st->snap_mode = mode;
  st->snap_planimetric = plan;
  st->snap_on = effective ? 1 : on;
  v->pivot = m;
  const MPOINT& t = v->viewTarget;
  if (t.x == m.x && t.y == m.y && t.z == m.z) return;
  vdViewPutAngles(d, wnd, v->viewAngles[0], v->viewAngles[1], v->viewAngles[2], m);
  vdCenterOnPoint(d, m);
}

// Auto-select at a click: the second corner of a selection rectangle, or a pick
// that toggles the entity under the point, or the first corner of a rectangle.
void AutoSelect(CDwgEdit* d, HWND wnd, vdEditView* v, bool shift) {
  const vdSettings& s = vdGlobalSettings();
  if (!s.auto_sel || v->printPreview) return;
  if (v->selRect == 2) {
    const bool crossing = v->cursorDisp.x <= v->selFirst.x;
    if (vdSelectByRect(d, v->selFirst, v->cursorDisp, crossing ? 1 : 0, shift ? 1 : 0)) vdSyncGrips(d);
    vdInvalidate(d, wnd);
    v->cursorVisible = 1;
    v->selRect = 1;
    return;
  }
  vdEngine().active_editor = d;
  CEntity* e = vdPickForSelect(d, v->cursorModel, shift);
  if (e) {
    if (vdPickSelect(d, e, shift)) vdInvalidate(d, wnd);
    return;
  }
  if (s.auto_sel_rect) {
    v->selFirst = v->cursorDisp;
    v->selRect = 2;
    v->cursorVisible = 0;
    if (v->stereoType == -1) vdRestoreScreen(d, wnd);
  }
}

}  // namespace

void vdOnLButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (vdDrawingState(d)->rendering_qlas) return;
  vdEngine().current_editor = d;
  const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
  if (wnd && GetFocus() != wnd) SetFocus(wnd);
  bool pending = v->nextInputPending != 0;
  MPOINT next = v->nextInput;
  v->nextInputPending = 0;
  if (v->ignoreNextClick) {
    v->ignoreNextClick = 0;
    return;
  }
  const int toolId = d->cur_tool ? int(d->cur_tool->GetID()) : 0;
  const bool ctrlTool = toolId == 5076 || toolId == 5077 || toolId == 5079 || toolId == 5091;
  // The print preview takes every click as a paper point; Ctrl orbits only the drawing's view.
  if (v->stereoType == -1 && !v->printPreview && ctrl && !ctrlTool && wnd) {
    if (shift) {
      SetPivotAt(d, wnd, v, x, y);
      return;
    }
    if (!vdEditing().drag_zoom.on && v->orbitEnabled) {
      StartOrbit(d, wnd, x, y);
      return;
    }
  }
  POINT pix = TakeInput(v, x, y, false);
  if (v->printPreview) {
    v->cursorModel = vdPreviewPaperMm(d, x, y);  // paper millimetres, elevation 0
    v->cursorDisp = v->disp->CoordWinToDisp(POINT{x, y});
    pix = POINT{x, y};
  }
  MPOINT model = v->cursorModel, disp = v->cursorDisp;
  bool snapped = false;
  const int foundMode = v->printPreview ? 0 : SnapInput(d, wnd, v, &model, &disp, &pix, &snapped);
  // The click's snap as found: a tool that ends on this click clears the found state.
  vdSnapFound clicked;
  const bool haveClicked = foundMode && vdSnapGetFound(d, &clicked);
  if (pending && NextInputWins(foundMode)) model = next;
  v->cursorPix = pix;
  v->cursorDisp = disp;
  v->cursorModel = model;
  if (!d->cur_tool && !vdFireMouseDown(d, 1, Keys(flags), x, y, model.x, model.y, model.z)) {
    v->lastClickDisp = disp;
    v->lastClickModel = model;
    return;
  }
  if (d->cur_tool) {
    vdToolLButtonDown(d, wnd, pix, disp, model, haveClicked ? &clicked : nullptr, vdVAAddPoint);
  } else if (!d->read_only) {
    if (v->gripDrag) {
      vdApplyGripDrop(d, model);
    } else {
      if (!vdGrips(d).empty() && vdFindGrip(d, disp, 1)) {
        v->gripDrag = 1;
        CGrip* only = nullptr;
        for (CGrip& g : vdGrips(d))
          if (g.hot) only = &g;
        v->gripStart = only->model;
        if (v->stereoType == -1 && vdHotGripCount(d) == 1) vdMakeGripEcs(d, *only);
        // The press only picks the grips up: the click point and the snap stay
        // for the drop that ends the drag.
        return;
      }
      AutoSelect(d, wnd, v, shift);
    }
  }
  // A click snapped onto a polyline's edge may put a vertex there.
  if (haveClicked) vdSnapEdgeVertex(d, clicked.point, clicked.mode, clicked.entity, clicked.second);
  if (foundMode) vdSnapClearFound(d);
  vdCmdOf(d)->snap_once = 0;
  v->lastClickDisp = v->cursorDisp;
  v->lastClickModel = v->cursorModel;
  if (!v->gripDrag) {
    CCADUCS* ucs = d->GetCurUCS();
    v->inputElev = ucs && !ucs->IsWCS() ? ucs->WCSToUCS(v->cursorModel).z : v->cursorModel.z;
  }
}

void vdOnLButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (v->orbiting) {
    EndOrbit(d, wnd);
    return;
  }
  const Release r = TakeRelease(d, wnd, v, x, y);
  if (!vdFireMouseUp(d, 1, Keys(flags), x, y, r.model.x, r.model.y, r.model.z) && !d->cur_tool) return;
  if (d->cur_tool) vdToolLButtonUp(d, wnd, r.pix, r.disp, r.model);
  if (v->redrawPending) {
    v->redrawPending = 0;
    vdInvalidate(d, wnd);
  }
}

void vdOnLButtonDblClk(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (vdDrawingState(d)->rendering_qlas || d->cur_tool) return;
  TakeInput(v, x, y, false);
  vdEngine().active_editor = d;
  CEntity* e = vdPickEntity(d, v->cursorModel, vdGlobalSettings().pickbox);
  using DblClk = void (*)(void*, int, int, int, int, double, double, double, void*);
  if (auto fn = reinterpret_cast<DblClk>(vdGetEventFn("MouseDblClk"))) {
    vdClearReturn();
    const MPOINT& m = v->cursorModel;
    fn(d, 1, Keys(flags), x, y, m.x, m.y, m.z, e);
    if (vdGetReturnInt()) return;
  }
  // The properties window shows the selection: only an entity that is selected
  // (its record drawn highlighted) opens it, never the rows of other entities.
  const std::vector<CEntity*>& sel = vdCmdOf(d)->selection;
  if (e && std::find(sel.begin(), sel.end(), e) != sel.end()) vdExecute(d, wnd, 306);
}

int vdOnMButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (vdDrawingState(d)->rendering_qlas) return 0;  // no button takes input while a cloud renders
  POINT pix = TakeInput(v, x, y, false);
  v->panning = 1;
  v->panShift = (flags & MK_SHIFT) ? 1 : 0;
  MPOINT model = v->cursorModel, disp = v->cursorDisp;
  bool snapped = false;
  if (!v->printPreview) SnapInput(d, wnd, v, &model, &disp, &pix, &snapped);
  vdFireMouseDown(d, 4, Keys(flags), x, y, model.x, model.y, model.z);
  v->lastPan = POINT{x, y};
  if (!d->cur_tool) {
    if (v->stereoType == -1) vdRestoreScreen(d, wnd);
    if (wnd && v->stereoType != 6 && v->stereoType != 7) SetCursor(wnd, kVdCursorPan);
    vdSaveView(d, 0);
  }
  return 0;
}

int vdOnMButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType != -1 && (v->autoPanActive || v->stereoType == 4)) return 0;
  const Release r = TakeRelease(d, wnd, v, x, y);
  vdFireMouseUp(d, 4, Keys(flags), x, y, r.model.x, r.model.y, r.model.z);
  v->panning = 0;
  v->panShift = 0;
  if (!d->cur_tool && wnd) SetCursor(wnd, vdNormalCursor());
  if (v->stereoType == -1 || v->redrawPending) vdInvalidate(d, wnd);
  v->redrawPending = 0;
  vdMarkStereoViewChanged(d);
  if (v->stereoType != -1 && wnd) CadWinPaint(vdToHandle(d), vdToHandle(wnd));
  return 0;
}

void vdOnMButtonDblClk(CDwgEdit* d, HWND wnd, UINT, int, int) {
  if (!vdDrawingState(d)->rendering_qlas) vdExecute(d, wnd, 102);
}

void vdOnRButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (vdDrawingState(d)->rendering_qlas) return;
  vdEngine().active_editor = d;  // what the click picks and measures is in this drawing
  if ((flags & MK_CONTROL) && v->stereoType == -1 && !v->orbiting) {
    vdEditing().drag_zoom.on = 1;
    vdEditing().drag_zoom.press = POINT{x, y};
    return;
  }
  const POINT pix = TakeInput(v, x, y, false);
  if (wnd && GetFocus() != wnd) SetFocus(wnd);
  const MPOINT& m = v->cursorModel;
  if (!vdFireMouseDown(d, 2, Keys(flags), x, y, m.x, m.y, m.z) && !d->cur_tool) return;
  // A running tool, or a tool waiting for a selection, takes the click.
  if (vdToolRButtonDown(d, wnd, pix, v->cursorDisp, m)) return;
  if (v->printPreview) {
    vdShowContextMenu(d, wnd, 1, x, y);
    return;
  }
  if (v->gripDrag) {
    vdEndGripEdit(d);
    v->cursorVisible = 1;
    if (wnd) SetCursor(wnd, vdNormalCursor());
    vdInvalidate(d, wnd);
    return;
  }
  if (vdSelCount(d) > 0) {
    CGrip* g = vdGrips(d).empty() ? nullptr : vdFindGrip(d, v->cursorDisp, 0);
    if (g && g->entity->GetType() == kEntPolyline) {
      if (g->index < static_cast<CEntPolyline*>(g->entity)->GetNumVers()) {
        v->vertexGrip = g->index;
        v->vertexGripEntity = g->entity;
        vdShowContextMenu(d, wnd, 7, x, y);
      }
      return;
    }
    if (g && (g->entity->GetType() == kEntInsBlock || g->entity->GetType() == kEntXrefInsert) && g->index >= 5) {
      vdCmdOf(d)->grip_insert = g->entity;
      vdExecute(d, wnd, 321);
      vdCmdOf(d)->grip_insert = nullptr;
      return;
    }
    if (!g && (v->stereoType == 6 || v->stereoType == 7)) return;
    vdShowContextMenu(d, wnd, 2, x, y);  // the selection menu
    return;
  }
  vdShowCommandMenu(d, wnd, x, y);  // the general context menu
}

void vdShowCommandMenu(CDwgEdit* d, HWND wnd, int x, int y) {
  // The repeat item names what it would repeat: the last tool's prompt, or
  // Undo and Redo, which are commands without a tool; greyed before anything ran.
  // A table command run after the last tool is named by its own name.
  const vdCmdState* s = vdCmdOf(d);
  const int last = s->last_cmd;
  std::string what = "None";
  if (CCmdTool* t = last ? vdFindTool(d, last) : nullptr) what = vdToolPromptText(t);
  else if (last == 301) what = "Undo";
  else if (last == 302) what = "Redo";
  else if (last) what.clear();
  else if (s->last_command > 0) what = s->last_command_name;
  std::string text = vdLoadString(29200);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, what);
  vdShowContextMenu(d, wnd, 3, x, y, text.c_str(), last != 0 || s->last_command > 0);
}

int vdOnRButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (vdEditing().drag_zoom.on) {
    vdEditing().drag_zoom.on = 0;
    vdMarkStereoViewChanged(d);
    vdInvalidate(d, wnd);
    return 0;
  }
  const Release r = TakeRelease(d, wnd, v, x, y);
  vdFireMouseUp(d, 2, Keys(flags), x, y, r.model.x, r.model.y, r.model.z);
  return 0;
}

void vdOnMouseMove(CDwgEdit* d, HWND wnd, UINT flags, int x, int y, int fire) {
  vdEditView* v = vdViewOf(d);
  vdNavView().EndDrag();  // a drag in the navigation view ends unapplied over a drawing
  if (vdDrawingState(d)->rendering_qlas) return;
  v->proLeaveWarped = 0;
  if (v->skipNextMove) {
    v->skipNextMove = 0;
    return;
  }
  if (wnd && GetFocus() != wnd && IsWindowVisible(wnd)) {
    SetFocus(wnd);
    v->ignoreNextClick = 0;
  }
  const bool pending = v->nextInputPending != 0;
  const MPOINT next = v->nextInput;
  v->nextInputPending = 0;
  vdEngine().current_editor = d;
  if (vdNavView().linked != d || vdNavView().pin) vdNavView().SetLink(d, false, false);
  if (v->printPreview) return;
  v->disp->SetTargetWindow();
  if (v->orbiting) {
    if ((flags & MK_LBUTTON) && (flags & MK_CONTROL) && !(v->stereoType >= 2 && v->stereoType <= 4)) {
      OrbitMove(d, wnd, x, y);
      // The cursor follows the pointer, turned or not.
      v->cursorPix = POINT{x, y};
      v->cursorDisp = v->disp->CoordWinToDisp(v->cursorPix);
      v->cursorModel = v->disp->CoordWinToModel(v->cursorPix, 1);
      vdDrawOverlayLive(d, wnd);
      return;
    }
    EndOrbit(d, wnd);
  }
  if (vdEditing().drag_zoom.on && v->stereoType == -1) {
    if ((flags & MK_RBUTTON) && (flags & MK_CONTROL)) {
      int dy = y - vdEditing().drag_zoom.press.y;
      if (std::abs(dy) > 5) {
        vdZoomAt(d, wnd, 1 + dy / 300.0, -11000, -11000);
        vdEditing().drag_zoom.press = POINT{x, y};
      }
      return;
    }
    vdEditing().drag_zoom.on = 0;
  }
  // Auto-pan: a pointer in the border band recentres the view on the previous
  // cursor and warps the pointer to the middle of the window.
  if (v->autoPanActive && wnd) {
    RECT rc;
    GetClientRect(wnd, &rc);
    int W = rc.right - rc.left, H = rc.bottom - rc.top, p = v->autoPanPerc;
    int bx = int(p * (W + 1) / 100.0 + 0.5), by = int(p * (H + 1) / 100.0 + 0.5);
    if (x <= bx || x >= W + 1 - bx || y <= by || y >= H + 1 - by) {
      v->skipNextMove = 1;
      double hw = (v->view[2] - v->view[0]) / 2, hh = (v->view[1] - v->view[3]) / 2;
      const MPOINT& c = v->cursorDisp;
      double r[4] = {c.x - hw, c.y + hh, c.x + hw, c.y - hh};
      vdViewRect(d, wnd, r, 1);
      vdHostWarpCursor(wnd, int((W + 1) / 2.0 + 0.5), int((H + 1) / 2.0 + 0.5));
      return;
    }
  }
  // The point of the move (with fire 0 the stored cursor) goes through the snap.
  {
    if (fire) TakeInput(v, x, y, false);
    MPOINT model = v->cursorModel, disp = v->cursorDisp;
    POINT pix = v->cursorPix;
    int aborted = 0;
    CCADUCS* ucs = d->GetCurUCS();
    const bool world = !ucs || ucs->IsWCS();
    v->inputElev = world ? model.z : ucs->WCSToUCS(model).z;
    const bool snapped = vdSnapPoint(d, wnd, &model, &disp, &pix, 1, &aborted) != 0;
    if (aborted) return;
    vdSnapFound f;
    const int mode = vdSnapGetFound(d, &f) ? f.mode : 0;
    if (mode) {
      model = f.point;
      disp = v->disp->CoordModelToDisp(model);
      pix = v->disp->CoordDispToWin(disp);
    }
    if (snapped) v->inputElev = world ? model.z : ucs->WCSToUCS(model).z;
    if (pending && NextInputWins(mode)) model = next;
    v->cursorPix = pix;
    v->cursorDisp = disp;
    v->cursorModel = model;
  }
  const MPOINT& m = v->cursorModel;
  if (fire && !vdFireMouseMove(d, Buttons(flags), Keys(flags), x, y, m.x, m.y, m.z) && !d->cur_tool) return;
  if (wnd && !IsWindow(wnd)) return;
  if (v->panning) {
    if (!(flags & MK_MBUTTON)) {
      v->panning = 0;
      v->panShift = 0;
      if (v->stereoType == -1) vdInvalidate(d, wnd);
    } else {
      if (std::abs(x - v->lastPan.x) > 1 || std::abs(y - v->lastPan.y) > 1) {
        double u = vdUnitsPerPixel(d);
        vdViewPan(d, wnd, (v->lastPan.x - x) * u, (y - v->lastPan.y) * u);
        v->lastPan = POINT{x, y};
      } else if (v->redrawPending) {
        v->redrawPending = 0;
        vdInvalidate(d, wnd);
      }
      if (d->cur_tool) {
        if (v->stereoType == -1) vdToolMouseMove(d, wnd, POINT{x, y}, v->cursorDisp, v->cursorModel);
        if (v->redrawPending) {
          v->redrawPending = 0;
          vdInvalidate(d, wnd);
        }
      } else if (wnd && v->stereoType != 6 && v->stereoType != 7) {
        SetCursor(wnd, kVdCursorPan);
      }
      return;
    }
  }
  if (v->gripDrag && !d->cur_tool) {
    for (CGrip& g : vdGrips(d))
      if (g.hot) g.hot = 2;  // dragged: the drag preview follows the cursor
  } else if (d->cur_tool) {
    if (v->stereoType == -1) vdToolMouseMove(d, wnd, POINT{x, y}, v->cursorDisp, v->cursorModel);
    if (v->redrawPending) {
      v->redrawPending = 0;
      vdInvalidate(d, wnd);
    }
  } else if (wnd) {
    SetCursor(wnd, vdCmdOf(d)->pending_id ? kVdCursorPick : vdNormalCursor());
  }
  if (v->stereoType == -1) vdDrawOverlayLive(d, wnd);
  else if (v->stereoType >= 2 && v->stereoType <= 4) vdInvalidate(d, wnd);
}

void vdOnMouseWheel(CDwgEdit* d, HWND wnd, UINT keys, int delta, int sx, int sy) {
  vdEditView* v = vdViewOf(d);
  if (wnd) {
    KillTimer(wnd, 1000);
    KillTimer(wnd, 1003);
  }
  if (v->viewDrag) return;  // the real-time zoom tool is dragging the view
  // Screen to client: virtual windows sit at their position in the host's window.
  int x = sx - (wnd ? wnd->x : 0), y = sy - (wnd ? wnd->y : 0);
  const MPOINT& m = v->cursorModel;
  int buttons = Buttons(keys), k = Keys(keys);
  if (v->stereoType != -1) {
    if (v->stereoZooming) {  // a wheel message that arrives during a stereo zoom is dropped
      if (v->stereoType == 8 && wnd) SetTimer(wnd, 1003, 50, nullptr);
      return;
    }
    const bool shift = (keys & MK_SHIFT) != 0;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    if (shift == (v->useShiftForElevation != 0)) {
      // Stereo type 8 repaints its blend window once the wheel rests.
      auto blendTimer = [&] {
        if (v->stereoType == 8 && wnd) SetTimer(wnd, 1003, 50, nullptr);
      };
      // A locked height (CadSetLockZ) holds the wheel's height and blend alike.
      if (vdDrawingState(d)->lock_z) {
        blendTimer();
        return;
      }
      if (alt) {
        // Alt with the wheel sizes the mono blend window by the sign of the turn.
        int size = std::clamp(v->monoBlend + (delta > 0) - (delta < 0), 1, 100);
        if (size != v->monoBlend) {
          v->monoBlend = size;
          vdProfileWriteString(d->settings_path, "Stereo", "MonoBlendWindowSize", std::to_string(size).c_str());
          vdInvalidate(d, wnd);
        }
        return;
      }
      const double e = -delta / 120.0;
      double s = vdEngine().wheel_inverse ? -vdEngine().wheel_speed : vdEngine().wheel_speed;
      if (keys & MK_CONTROL) s /= 10;
      const double z = v->cursorModel.z + e * (v->disp->leftScale * 0.5) * s;
      v->cursorModel.z = z;
      v->disp->SetDispZ(z);
      v->disp->viewChanged = 1;  // the eye origins stand, the eye pictures follow the new height
      vdFireMouseWheel(d, buttons, k, delta, x, y, m.x, m.y, m.z);
      if (v->stereoType == 1) vdOnMouseMove(d, wnd, 0, v->cursorPix.x, v->cursorPix.y, 0);
      else vdInvalidate(d, wnd);
      blendTimer();
      return;
    }
  } else if (vdFirePreMouseWheel(d, buttons, k, delta, x, y, m.x, m.y, m.z)) {
    return;
  }
  int w = v->client.right, h = v->client.bottom;
  RECT rc;
  if (GetClientRect(wnd ? wnd : v->wnd, &rc)) {
    w = rc.right;
    h = rc.bottom;
  }
  if (x >= 0 && y >= 0 && x < w && y < h) {
    vdSaveView(d, 1);
    vdZoomInOut(d, wnd, x, y, 0, delta > 0);
  }
  vdFireMouseWheel(d, buttons, k, delta, x, y, m.x, m.y, m.z);
}

void vdOnMouseLeave(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (d->cur_tool) return;
  // Auto-pan brings the pointer back at every leave; stereo-pro once until the next move.
  const bool pro = v->stereoType == 4 && v->stereoProActive;
  if (v->stereoType != -1 && (v->autoPanActive || pro)) {
    RECT rc{0, 0, 0, 0};
    if (!v->autoPanActive && v->proLeaveWarped) return;
    if (!wnd || !GetClientRect(wnd, &rc)) return;
    if (!v->autoPanActive) v->proLeaveWarped = 1;
    v->skipNextMove = 1;
    vdHostWarpCursor(wnd, int((rc.right + 1) / 2.0 + 0.5), int((rc.bottom + 1) / 2.0 + 0.5));
  } else if (v->stereoType == -1) {
    vdRestoreScreen(d, wnd);  // the drawn cursor goes with the window
  }
}

namespace {

struct Accelerator {
  int key, mods, command;
};
std::vector<Accelerator>& Accelerators() {
  static std::vector<Accelerator> table;
  return table;
}

}  // namespace

void vdSetAccelerator(int key, int mods, int command) {
  for (Accelerator& a : Accelerators())
    if (a.key == key && a.mods == mods) {
      a.command = command;
      return;
    }
  Accelerators().push_back({key, mods, command});
}

void vdSetCommandKey(int command, int key, int mods) {
  // An entry keeps the command's low 16 bits and a 16-bit virtual key.
  const int stored = command & 0xFFFF;
  for (Accelerator& a : Accelerators())
    if (a.command == command) {
      a.command = stored;
      a.key = int(int16_t(key));
      a.mods = mods;
      return;
    }
  Accelerators().push_back({int(int16_t(key)), mods, stored});
}

int vdCountAccelerators() { return int(Accelerators().size()); }

bool vdCommandHasKey(int command) {
  for (const Accelerator& a : Accelerators())
    if (a.command == command) return true;
  return false;
}

void vdClearAccelerators() { Accelerators().clear(); }

int vdLookupAccelerator(int key, int mods) {
  for (const Accelerator& a : Accelerators())
    if (a.key == key && a.mods == mods) return a.command;
  return 0;
}

void vdOnKeyDown(CDwgEdit* d, HWND wnd, int key, LPARAM flags) {
  vdEditView* v = vdViewOf(d);
  const int ctrl = (GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0, shift = (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
  if (ctrl && shift && key == 'V') {
    char text[1200];
    char version[8];
    CadGetVersion(version);
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&vdOnKeyDown), &info);
    std::snprintf(text, sizeof text, "Software version %s\nBuild Date %s\nPath: %s", version, "Nov 24 2026",
                  info.dli_fname ? info.dli_fname : "");
    vdMessageBox(wnd, text, vdMessageTitle(), MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_TASKMODAL);
    return;
  }
  if (key == VK_PRIOR || key == VK_NEXT) {  // Page Up and Page Down lift the pen
    vdDrawingState(d)->pen_up = 1;
  }
  if (v->stereoType != -1 && ctrl && (key == VK_ADD || key == VK_SUBTRACT)) {
    RECT rc{0, 0, 0, 0};
    GetClientRect(wnd, &rc);
    POINT c = v->cursorPix;
    if (c.x < 0 || c.y < 0 || c.x >= rc.right || c.y >= rc.bottom) c = POINT{rc.right / 2, rc.bottom / 2};
    vdZoomInOut(d, wnd, c.x, c.y, 0, key == VK_ADD);
    const MPOINT& m = v->cursorModel;
    vdFireMouseWheel(d, 0, 0, 0, c.x, c.y, m.x, m.y, m.z);
    return;
  }
  const int toolId = d->cur_tool ? int(d->cur_tool->GetID()) : 0;
  if ((toolId == 209 || toolId == 5089) && (key == VK_ADD || key == 'K')) {
    vdToolKeyDown(d, wnd, key);  // the sketch switch of the polyline tools
    return;
  }
  if ((toolId == 209 || toolId == 5089 || toolId == 242) && key == VK_BACK) {
    vdToolPutValue(d, "U", 0);  // drops the last point
    return;
  }
  if (toolId == 5070) {
    const char* value = key == VK_BACK ? "Backspace" : key == VK_RETURN ? "Return" : key == VK_SPACE ? "Space"
                        : key == VK_INSERT ? "Ins" : (key == 'M' || key == VK_SUBTRACT) ? "Switch Mode" : nullptr;
    if (value) {
      vdToolPutValue(d, value, 0);
      return;
    }
  }
  if (!vdFireKeyDown(d, key, int(flags), ctrl, shift) && !d->cur_tool) return;
  int command = vdLookupAccelerator(key, (ctrl ? 2 : 0) | (shift ? 1 : 0));
  if (command > 0) {
    vdExecute(d, wnd, command);
    if (key != VK_ESCAPE) return;
  }
  if (vdToolKeyDown(d, wnd, key)) return;  // the command line took it
  if (key == 93) vdOnRButtonDown(d, wnd, 0, v->cursorPix.x, v->cursorPix.y);  // the context-menu key
}

void vdOnChar(CDwgEdit*, HWND, unsigned) {}

HCURSOR vdNormalCursor() { return vdGlobalSettings().show_sys_cursor ? kVdCursorDefault : kVdCursorCrossHair; }

void vdOnSetFocus(CDwgEdit* d, HWND wnd) {
  vdEngine().active_editor = d;
  vdEngine().current_editor = d;
  vdEngine().focus_editor = d;
  vdCmdWindowFocus(d);
  // The open layer window follows the drawing that has the focus.
  if (CLayerWnd& layers = vdLayerWnd(); layers.IsOpen() && layers.Editor() != d) layers.Attach(d, wnd, true);
  vdEditView* v = vdViewOf(d);
  v->lostFocus = 0;
  // The current page again, without ending the tool: the editor takes its id and
  // its stored view, the host and the display hear of it.
  if (CPage* pg = d->GetCurPage()) d->ApplyPageView(pg, false);
  if (wnd) SetCursor(wnd, vdNormalCursor());
  if (wnd) SetTimer(wnd, 77, 300, nullptr);
  vdNavView().SetLink(d, false, false);
  vdNoteDrawingFocused(d, wnd);
}

void vdOnKillFocus(CDwgEdit* d, HWND wnd) {
  vdViewOf(d)->lostFocus = 1;
  if (wnd) KillTimer(wnd, 77);
}

int vdOnTimer(CDwgEdit* d, HWND wnd, UINT_PTR id) {
  if (wnd && !IsWindowVisible(wnd)) return 0;
  switch (id) {
    case 77:  // the command line's caret, unless the line is being painted
      if (CCmdWnd::Painting()) return 0;
      vdCmdOf(d)->line.Paint();
      return 1;
    case 1000:
    case 1003:
      KillTimer(wnd, id);
      return 1;
    case 1001: {
      KillTimer(wnd, id);
      vdEditView* v = vdViewOf(d);
      using Stop = void (*)(void*, int, int, int, int, double, double, double);
      // Only for a mouse that stopped over the window: the last cursor pixel
      // lies in the client area.
      RECT rc{0, 0, 0, 0};
      const POINT c = v->cursorPix;
      const bool inside = wnd && GetClientRect(wnd, &rc) && c.x >= rc.left && c.y >= rc.top && c.x < rc.right &&
                          c.y < rc.bottom;
      if (auto fn = reinterpret_cast<Stop>(vdGetEventFn("GlyphMouseStop")); fn && GetFocus() == wnd && inside) {
        vdClearReturn();
        fn(d, 0, 0, v->cursorPix.x, v->cursorPix.y, v->cursorModel.x, v->cursorModel.y, v->cursorModel.z);
      }
      return 1;
    }
    case 78: return 1;
    default: return 0;
  }
}

// The view follows the new size; then the cursor is refreshed as when the mouse
// leaves (the drawn cursor goes, or the auto-pan pointer comes back to the centre).
void vdOnSize(CDwgEdit* d, HWND wnd, int, int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  vdViewResize(d, wnd, cx, cy);
  vdOnMouseLeave(d, wnd);
}

int vdOnClose(CDwgEdit* d, HWND) {
  if (!d->modified) return 1;
  extern int vdAskSaveOnClose(CDwgEdit * d);
  return vdAskSaveOnClose(d);
}

void vdOnDestroy(CDwgEdit* d, HWND wnd) {
  if (vdEngine().current_editor == d) vdEngine().current_editor = nullptr;
  if (wnd) KillTimer(wnd, 78);
  // The layer window lets go of the drawing whose window goes (the properties
  // window through the drawing's news below).
  if (CLayerWnd& layers = vdLayerWnd(); layers.Editor() == d) layers.Attach(nullptr, nullptr, false);
  // The window goes: nothing is drawn again, and a quad-buffered set-up lets its contexts go.
  if (vdViewOf(d)->stereoType == 3) vdReleaseStereoContext(vdViewOf(d));
  vdStereoOff(d, false);
  vdNoteDrawingGone(d);
}

// Back to mono: the current UCS again, no eye context held, the host's eye
// projection dropped (a host that draws eyes again installs it anew), the
// auto-pan switch kept in the settings file and off.
void vdStereoOff(CDwgEdit* d, bool regen) {
  vdEditView* v = vdViewOf(d);
  d->SetCurUCS(d->GetCurUCS());
  if (regen) vdRegen(d, nullptr, true);
  v->stereoType = -1;
  v->disp->SetTargetWindow();
  v->disp->ResetStereoDeltas();
  vdReleaseStereoContext(v);
  if (v->cad2dDC) {
    ReleaseDC(v->cad2dWnd, v->cad2dDC);
    v->cad2dDC = nullptr;
  }
  v->disp->view.SetHostProjection(nullptr, nullptr, nullptr);
  if (!d->settings_path.empty())
    vdProfileKeepString(d->settings_path, "Stereo", "AutoPan", std::to_string(v->autoPanActive));
  v->autoPanActive = 0;
  if (!regen) return;
  if (v->wnd) vdInvalidate(d, v->wnd);
  vdRegen(d, nullptr, true);
}
