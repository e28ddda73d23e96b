/*
 * Creates property boxes in the host's windows, moves the command window and keeps the magnifier
 * settings. Each box sits in a small host window whose user data holds the box handle, and ids 101
 * to 105 also record it in one of five engine slots. PickerHostProc uses those slots to pass a
 * choice on under its id, and empties them when the host window is destroyed.
 */
#include "api/ui_exports.h"

#include "api/api_common.h"
#include "editor/cmd_line.h"
#include "platform/vwindow.h"
#include "db/engine_context.h"
#include "dialogs/prop_wnd.h"

namespace {

// The window around a property box: it forgets its box when it goes, and hands
// a choice made in the box (the host sends it CBN_SELCHANGE) to the properties window.
LRESULT PickerHostProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(wnd, GWLP_USERDATA));
  // The slots outlive the windows, so a slot left filled would make vdPropertyPicker return a
  // destroyed box.
  if (msg == WM_DESTROY) {
    for (HWND& p : vdEngine().pickers)
      if (p == combo) p = nullptr;
  }
  // The slot index gives back the id, so slot 2 reports 103; a box in no slot gets the default
  // handling.
  if (msg == WM_COMMAND && HIWORD(w) == CBN_SELCHANGE && combo)
    for (int k = 0; k < 5; ++k)
      if (vdEngine().pickers[k] == combo) return CPropWnd::Get().HostBoxChosen(101 + k);
  return DefWindowProcA(wnd, msg, w, l);
}

}  // namespace

// The command window itself (CadCWCreate/CadCWDelete) belongs to the command line.
HWND vdCommandWindow() { return static_cast<HWND>(CCmdWnd::Window()); }
RECT vdCommandWindowRect() { return CCmdWnd::Rect(); }
HWND vdPropertyPicker(int id) { return id >= 101 && id <= 105 ? vdEngine().pickers[id - 101] : nullptr; }

extern "C" {

CAD_API int CadCWResize(int x, int y, int width, int height) {
  HWND wnd = vdCommandWindow();
  if (!wnd) return 0;
  int r = MoveWindow(wnd, x, y, width, height, 1);
  InvalidateRect(wnd, nullptr, 1);
  return r;
}

CAD_API CadHwnd CadCboxCreate(int id, CadHwnd parent, int x, int y, int width, int height, int drop_height) {
  if (width <= 2 || height <= 2) return nullptr;
  HWND host = vdCreateWindow("CboxWnd", WS_CHILD | WS_VISIBLE, 0, x, y, width, height, vdWnd(parent),
                             PickerHostProc);
  if (!host) return nullptr;
  HWND combo = vdCreateWindow("Cbox", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, width, drop_height, host,
                              vdComboBoxProc);
  if (!combo) {
    DestroyWindow(host);
    return nullptr;
  }
  // Until this is set the host procedure reads null and forwards no choice.
  SetWindowLongPtr(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
  // Another id still gets its box, but without a slot its choices are not forwarded.
  if (id >= 101 && id <= 105) vdEngine().pickers[id - 101] = combo;
  return vdToHandle(combo);
}

CAD_API void CadCboxSetActive(int id, CadHwnd combo) {
  if (id >= 101 && id <= 105) vdEngine().pickers[id - 101] = vdWnd(combo);
}

CAD_API void CadMagPutPos(int v) {
  if (v >= 0 && v <= 3) vdMagnifierSettings().pos = v;
}
// A value outside 3 to 15 is ignored and the scale in force returned: after 15, passing 16 still
// gives 15.
CAD_API int CadMagPutScale(int v) {
  if (v >= 3 && v <= 15) vdMagnifierSettings().scale = v;
  return vdMagnifierSettings().scale;
}
CAD_API int CadMagPutSize(int v) {
  if (v >= 50 && v <= 500) vdMagnifierSettings().size = v;
  return vdMagnifierSettings().size;
}
CAD_API void CadMagPutShow(int v) { vdMagnifierSettings().shown = v ? 1 : 0; }
CAD_API int CadMagGetPos(void) { return vdMagnifierSettings().pos; }
CAD_API int CadMagGetScale(void) { return vdMagnifierSettings().scale; }
CAD_API int CadMagGetSize(void) { return vdMagnifierSettings().size; }
CAD_API int CadMagGetShow(void) { return vdMagnifierSettings().shown; }

}  // extern "C"
