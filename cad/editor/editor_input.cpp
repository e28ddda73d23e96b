// Mouse and keyboard handling of the editor window: the input point, the
// host's mouse events, middle-button pan, wheel zoom, drag zoom, keys, focus
// and timers.
#include <cmath>

#include "api/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_services.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

int Keys(UINT flags) { return int(flags >> 2) & 3; }  // 1 Shift, 2 Ctrl
int Buttons(UINT flags) {
  return ((flags & MK_LBUTTON) ? 1 : 0) | ((flags & MK_RBUTTON) ? 2 : 0) | ((flags & MK_MBUTTON) ? 4 : 0);
}

// The input point of a handler: the stored cursor in stereo, else the click
// pixel on the display plane; a pending next-input point replaces it.
void TakeInput(vdEditView* v, int x, int y, bool takeNext) {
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
}

// Drag zoom (right button with Ctrl).
struct DragZoom {
  int on = 0;
  POINT press{0, 0};
};
DragZoom g_drag;

}  // namespace

void vdOnLButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  g_vdCurrentEditor = d;
  if (wnd && GetFocus() != wnd) SetFocus(wnd);
  bool pending = v->nextInputPending != 0;
  MPOINT next = v->nextInput;
  v->nextInputPending = 0;
  if (v->ignoreNextClick) {
    v->ignoreNextClick = 0;
    return;
  }
  TakeInput(v, x, y, false);
  if (pending) v->cursorModel = next;
  const MPOINT& m = v->cursorModel;
  if (!d->cur_tool) vdFireMouseDown(d, 1, Keys(flags), x, y, m.x, m.y, m.z);
}

void vdOnLButtonUp(CDwgEdit* d, HWND, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  TakeInput(v, x, y, false);
  const MPOINT& m = v->cursorModel;
  vdFireMouseUp(d, 1, Keys(flags), x, y, m.x, m.y, m.z);
}

void vdOnLButtonDblClk(CDwgEdit* d, HWND, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (d->cur_tool) return;
  TakeInput(v, x, y, false);
  using DblClk = void (*)(void*, int, int, int, int, double, double, double, void*);
  if (auto fn = reinterpret_cast<DblClk>(vdGetEventFn("MouseDblClk"))) {
    vdClearReturn();
    const MPOINT& m = v->cursorModel;
    fn(d, 1, Keys(flags), x, y, m.x, m.y, m.z, nullptr);
  }
}

int vdOnMButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  TakeInput(v, x, y, false);
  v->panning = 1;
  v->panShift = (flags & MK_SHIFT) ? 1 : 0;
  const MPOINT& m = v->cursorModel;
  vdFireMouseDown(d, 4, Keys(flags), x, y, m.x, m.y, m.z);
  v->lastPan = POINT{x, y};
  if (!d->cur_tool) {
    if (wnd) SetCursor(wnd, 2);  // pan cursor
    vdSaveView(d, 0);
  }
  return 0;
}

int vdOnMButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType == 4) return 0;
  TakeInput(v, x, y, false);
  const MPOINT& m = v->cursorModel;
  vdFireMouseUp(d, 4, Keys(flags), x, y, m.x, m.y, m.z);
  v->panning = 0;
  v->panShift = 0;
  if (!d->cur_tool && wnd) SetCursor(wnd, 0);
  if (v->stereoType == -1 || v->redrawPending) vdInvalidate(d, wnd);
  v->redrawPending = 0;
  if (v->stereoType != -1) v->disp->viewChanged = 1;
  return 0;
}

void vdOnMButtonDblClk(CDwgEdit* d, HWND wnd, UINT, int, int) { vdExecute(d, wnd, 102); }

void vdOnRButtonDown(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if ((flags & MK_CONTROL) && v->stereoType == -1) {
    g_drag.on = 1;
    g_drag.press = POINT{x, y};
    return;
  }
  TakeInput(v, x, y, false);
  if (wnd && GetFocus() != wnd) SetFocus(wnd);
  const MPOINT& m = v->cursorModel;
  vdFireMouseDown(d, 2, Keys(flags), x, y, m.x, m.y, m.z);
}

int vdOnRButtonUp(CDwgEdit* d, HWND wnd, UINT flags, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (g_drag.on) {
    g_drag.on = 0;
    vdInvalidate(d, wnd);
    return 0;
  }
  TakeInput(v, x, y, false);
  const MPOINT& m = v->cursorModel;
  vdFireMouseUp(d, 2, Keys(flags), x, y, m.x, m.y, m.z);
  return 0;
}

void vdOnMouseMove(CDwgEdit* d, HWND wnd, UINT flags, int x, int y, int fire) {
  vdEditView* v = vdViewOf(d);
  if (v->skipNextMove) {
    v->skipNextMove = 0;
    return;
  }
  if (wnd && GetFocus() != wnd && IsWindowVisible(wnd)) {
    SetFocus(wnd);
    v->ignoreNextClick = 0;
  }
  g_vdCurrentEditor = d;
  v->disp->SetTargetWindow();
  if (g_drag.on && v->stereoType == -1) {
    if ((flags & MK_RBUTTON) && (flags & MK_CONTROL)) {
      int dy = y - g_drag.press.y;
      if (std::abs(dy) > 5) {
        vdZoomAt(d, wnd, 1 + dy / 300.0, -11000, -11000);
        g_drag.press = POINT{x, y};
      }
      return;
    }
    g_drag.on = 0;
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
  if (fire) TakeInput(v, x, y, true);
  const MPOINT& m = v->cursorModel;
  if (fire && !vdFireMouseMove(d, Buttons(flags), Keys(flags), x, y, m.x, m.y, m.z) && !d->cur_tool) return;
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
      }
      return;
    }
  }
  if (wnd) SetCursor(wnd, 1);  // cross-hair
}

void vdOnMouseWheel(CDwgEdit* d, HWND wnd, UINT keys, int delta, int sx, int sy) {
  vdEditView* v = vdViewOf(d);
  if (wnd) {
    KillTimer(wnd, 1000);
    KillTimer(wnd, 1003);
  }
  // Screen to client: virtual windows sit at their position in the host's window.
  int x = sx - (wnd ? wnd->x : 0), y = sy - (wnd ? wnd->y : 0);
  const MPOINT& m = v->cursorModel;
  int buttons = Buttons(keys), k = Keys(keys);
  if (v->stereoType != -1) {
    bool shift = (keys & MK_SHIFT) != 0;
    if (shift) {  // Shift with the wheel moves the floating mark in height
      double e = -delta / 120.0;
      double z = v->cursorModel.z + e * v->disp->leftScale * 0.5;
      v->cursorModel.z = z;
      v->disp->SetDispZ(z);
      vdFireMouseWheel(d, buttons, k, delta, x, y, m.x, m.y, m.z);
      vdInvalidate(d, wnd);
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
    vdZoomAt(d, wnd, delta > 0 ? 1 / kVdZoomFactor : kVdZoomFactor, x, y);
  }
  vdFireMouseWheel(d, buttons, k, delta, x, y, m.x, m.y, m.z);
}

void vdOnMouseLeave(CDwgEdit* d, HWND) { vdViewOf(d)->cursorPix = POINT{-11, -11}; }

void vdOnKeyDown(CDwgEdit* d, HWND wnd, int key, LPARAM flags) {
  vdEditView* v = vdViewOf(d);
  int ctrl = (GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0, shift = (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
  if (!vdFireKeyDown(d, key, int(flags), ctrl, shift) && !d->cur_tool) return;
  double u = vdUnitsPerPixel(d);
  switch (key) {
    case VK_LEFT: vdViewPan(d, wnd, -16 * u, 0); break;
    case VK_RIGHT: vdViewPan(d, wnd, 16 * u, 0); break;
    case VK_UP: vdViewPan(d, wnd, 0, 16 * u); break;
    case VK_DOWN: vdViewPan(d, wnd, 0, -16 * u); break;
    case VK_ADD: vdZoomAt(d, wnd, 1 / kVdZoomFactor, -11000, -11000); break;
    case VK_SUBTRACT: vdZoomAt(d, wnd, kVdZoomFactor, -11000, -11000); break;
    case VK_ESCAPE: v->panning = 0; break;
    default: break;
  }
}

void vdOnChar(CDwgEdit*, HWND, unsigned) {}

void vdOnSetFocus(CDwgEdit* d, HWND wnd) {
  g_vdCurrentEditor = d;
  vdViewOf(d)->lostFocus = 0;
  if (wnd) SetTimer(wnd, 77, 300, nullptr);
}

void vdOnKillFocus(CDwgEdit* d, HWND wnd) {
  vdViewOf(d)->lostFocus = 1;
  if (wnd) KillTimer(wnd, 77);
}

int vdOnTimer(CDwgEdit* d, HWND wnd, UINT_PTR id) {
  if (wnd && !IsWindowVisible(wnd)) return 0;
  switch (id) {
    case 77: return 1;
    case 1000:
    case 1003:
      KillTimer(wnd, id);
      return 1;
    case 1001: {
      KillTimer(wnd, id);
      vdEditView* v = vdViewOf(d);
      using Stop = void (*)(void*, int, int, int, int, double, double, double);
      if (auto fn = reinterpret_cast<Stop>(vdGetEventFn("GlyphMouseStop")); fn && GetFocus() == wnd) {
        vdClearReturn();
        fn(d, 0, 0, v->cursorPix.x, v->cursorPix.y, v->cursorModel.x, v->cursorModel.y, v->cursorModel.z);
      }
      return 1;
    }
    case 78: return 1;
    default: return 0;
  }
}

void vdOnSize(CDwgEdit* d, HWND wnd, int, int cx, int cy) { vdViewResize(d, wnd, cx, cy); }

int vdOnClose(CDwgEdit* d, HWND) {
  if (!d->modified) return 1;
  extern int vdAskSaveOnClose(CDwgEdit * d);
  return vdAskSaveOnClose(d);
}

void vdOnDestroy(CDwgEdit* d, HWND wnd) {
  if (g_vdCurrentEditor == d) g_vdCurrentEditor = nullptr;
  if (wnd) KillTimer(wnd, 78);
  vdViewOf(d)->stereoType = -1;
}
