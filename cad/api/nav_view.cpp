#include "api/nav_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

constexpr DWORD kSysMenu = 0x00080000, kSizeFrame = 0x00040000, kToolWindow = 0x00000080, kClientEdge = 0x00000200;
constexpr UINT kWmTimer = 0x0113;

LRESULT AViewWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  CAViewWnd& v = vdNavView();
  if (msg == WM_DESTROY && wnd == v.window) {
    KillTimer(wnd, 1);
    v.window = nullptr;
  } else if (msg == WM_SIZE && wnd == v.window) {
    RECT rc{};
    GetClientRect(wnd, &rc);
    v.client_width = rc.right - rc.left;
    v.client_height = rc.bottom - rc.top;
    v.image_height = v.bar ? v.client_height - 17 : v.client_height;
    v.Refresh();
  } else if (msg == kWmTimer) {
    return 0;
  }
  return DefWindowProcA(wnd, msg, w, l);
}

}  // namespace

CAViewWnd& vdNavView() {
  static CAViewWnd v;
  return v;
}

void CAViewWnd::ToPixel(double X, double Y, double* px, double* py) const {
  *px = (X - (ext[0] + ext[2]) / 2) * scale + client_width / 2.0;
  *py = image_height / 2.0 - (Y - (ext[1] + ext[3]) / 2) * scale;
}

void CAViewWnd::SetLink(CDwgEdit* editor, bool unlink, bool rebuild) {
  (void)rebuild;  // the overview picture is not kept on this platform
  if (pin) {
    if (unlink) {
      if (editor == linked) {
        pin = nullptr;
        linked = last_active = nullptr;
      }
      return;
    }
    last_active = editor;
  } else {
    if (unlink) {
      linked = nullptr;
      return;
    }
    linked = editor;
  }
  Refresh();
}

void CAViewWnd::Refresh() {
  if (!window || !linked) return;
  if (linked->display) {
    linked->display->GetExtents(int(linked->cur_page_id), ext);
    double r[4];
    linked->display->GetViewRect(r);  // left, top, right, bottom
    frame[0] = std::min(r[0], r[2]);
    frame[2] = std::max(r[0], r[2]);
    frame[1] = std::min(r[1], r[3]);
    frame[3] = std::max(r[1], r[3]);
  }
  const double w = ext[2] - ext[0], h = ext[3] - ext[1];
  const double sx = w != 0 ? client_width / w : 1e14, sy = h != 0 ? image_height / h : 1e14;
  scale = std::min(sx, sy);
  const double ratio = w > h ? (frame[2] - frame[0]) / w : (h != 0 ? (frame[3] - frame[1]) / h : 1);
  zoom_ratio = std::min(ratio, 1.0);
  InvalidateRect(window, nullptr, 0);
}

extern "C" {

CAD_API CadHwnd CadNavCreate(CadHwnd parent, int x, int y, int width, int height, int flags) {
  CAViewWnd& v = vdNavView();
  if (v.window && IsWindow(v.window)) return v.window;
  std::string title = vdLoadString(501, 31);
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    x = v.x;
    y = v.y;
    width = v.width;
    height = v.height;
  }
  const DWORD style = (flags & 0x100) ? (WS_CHILD | WS_VISIBLE | WS_BORDER) : (WS_VISIBLE | kSysMenu | kSizeFrame);
  const DWORD ex = kToolWindow | ((flags & 0x200) ? kClientEdge : 0);
  HWND w = vdCreateWindow(title.c_str(), style, ex, x, y, width, height, static_cast<HWND>(parent), AViewWndProc);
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
  v.image_height = v.bar ? v.client_height - 17 : v.client_height;
  SetTimer(w, 1, 250, nullptr);
  ShowWindow(w, 5);
  UpdateWindow(w);
  v.Refresh();
  return w;
}

CAD_API int CadNavGetParam(int id) {
  const CAViewWnd& v = vdNavView();
  switch (id) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.width;
    case 3: return v.height;
    case 4: return v.window && IsWindow(v.window) ? 1 : 0;
    case 256: return v.child;
    case 512: return v.edge;
    case 1024: return v.bar;
    default: return 0;
  }
}

CAD_API int CadNavResize(int x, int y, int width, int height) {
  CAViewWnd& v = vdNavView();
  if (!v.window || !v.child || !IsWindow(v.window)) return 0;
  v.x = x;
  v.y = y;
  v.width = width;
  v.height = height;
  return MoveWindow(v.window, x, y, width, height, 1);
}

CAD_API void CadNavReturnFocus(int on, CadHwnd target) {
  vdNavView().focus_return = on ? 1 : 0;
  vdNavView().focus_target = static_cast<HWND>(target);
}

CAD_API int CadNavSetLink(CadHwnd cad_window) {
  CAViewWnd& v = vdNavView();
  HWND w = static_cast<HWND>(cad_window);
  if (!w || !IsWindow(w)) {
    v.pin = nullptr;
    return 0;
  }
  auto* editor = reinterpret_cast<CDwgEdit*>(GetWindowLongPtr(w, GWLP_USERDATA));
  if (!editor) return 0;
  v.linked = editor;
  v.pin = w;
  v.SetLink(editor, false, true);
  v.Refresh();
  return v.window && IsWindow(v.window) ? 1 : 0;
}

}  // extern "C"
