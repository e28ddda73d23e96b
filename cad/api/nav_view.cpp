// Exports of the navigation view.
#include "api/api_common.h"
#include "editor/nav_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

extern "C" {

// These exports let a host open, query, move and link the single navigation view, whose state sits
// in the process-wide object from vdNavView(). That state outlives the window, so a view can
// reopen at its last place and a drawing can be pinned while none is open. Creating again while
// the window lives returns it and ignores the arguments.
CAD_API CadHwnd CadNavCreate(CadHwnd parent, int x, int y, int width, int height, int flags) {
  CAViewWnd& v = vdNavView();
  if (v.window && IsWindow(v.window)) return vdToHandle(v.window);
  std::string title = vdLoadString(501, 31);  // at most 31 bytes
  // Only four zeros ask for the remembered place; 0, 0, 400, 117 is taken as given.
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    x = v.x;
    y = v.y;
    width = v.width;
    height = v.height;
  }
  const DWORD style = (flags & 0x100) ? (WS_CHILD | WS_VISIBLE | WS_BORDER) : (WS_VISIBLE | WS_SYSMENU | WS_THICKFRAME);
  const DWORD ex = WS_EX_TOOLWINDOW | ((flags & 0x200) ? WS_EX_CLIENTEDGE : 0);
  HWND w = vdCreateWindow(title.c_str(), style, ex, x, y, width, height, vdWnd(parent), vdNavViewWndProc);
  if (!w) return nullptr;
  v.window = w;
  v.x = x;
  v.y = y;
  v.width = width;
  v.height = height;
  v.child = (flags & 0x100) ? 1 : 0;
  v.edge = (flags & 0x200) ? 1 : 0;
  v.bar = (flags & 0x400) ? 1 : 0;
  RECT rc{};
  GetClientRect(w, &rc);
  v.client_width = rc.right - rc.left;
  v.client_height = rc.bottom - rc.top;
  // The bar takes 17 pixels: a client height of 217 leaves 200 for the picture.
  v.image_height = v.bar ? v.client_height - 17 : v.client_height;
  SetTimer(w, 1, 250, nullptr);
  ShowWindow(w, 5);
  UpdateWindow(w);
  v.Refresh();
  return vdToHandle(w);
}

CAD_API int CadNavGetParam(int id) {
  const CAViewWnd& v = vdNavView();
  switch (id) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.width;
    case 3: return v.height;
    case 4: return v.window && IsWindow(v.window) ? 1 : 0;
    // From here the ids equal the creation flag bits 0x100, 0x200 and 0x400.
    case 256: return v.child;
    case 512: return v.edge;
    case 1024: return v.bar;
    default: return 0;
  }
}

CAD_API int CadNavResize(int x, int y, int width, int height) {
  CAViewWnd& v = vdNavView();
  // A refused call leaves the remembered geometry untouched.
  if (!v.window || !v.child || !IsWindow(v.window)) return 0;
  v.x = x;
  v.y = y;
  v.width = width;
  v.height = height;
  return MoveWindow(v.window, x, y, width, height, 1);
}

CAD_API void CadNavReturnFocus(int on, CadHwnd target) {
  vdNavView().focus_return = on ? 1 : 0;
  vdNavView().focus_target = vdWnd(target);
}

CAD_API int CadNavSetLink(CadHwnd cad_window) {
  CAViewWnd& v = vdNavView();
  HWND w = vdWnd(cad_window);
  if (!w || !IsWindow(w)) {
    // Only the pin goes; the linked drawing stays until another editor reports.
    v.pin = nullptr;
    v.pinned = nullptr;
    return 0;
  }
  auto* editor = reinterpret_cast<CDwgEdit*>(GetWindowLongPtr(w, GWLP_USERDATA));
  // An earlier pin stays in force here.
  if (!editor) return 0;
  v.linked = editor;
  // The pin must be set before SetLink, which applies the pin rule.
  v.pin = w;
  v.pinned = editor;
  v.SetLink(editor, false, true);
  v.Refresh();
  // With no window open this gives 0, yet the pin is kept.
  return v.window && IsWindow(v.window) ? 1 : 0;
}

}  // extern "C"
