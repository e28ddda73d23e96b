#include "api/nav_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "api/settings.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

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
  } else if (wnd == v.window && (msg == WM_LBUTTONDOWN || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP)) {
    const int x = short(l & 0xFFFF), y = short((l >> 16) & 0xFFFF);
    if (msg == WM_LBUTTONDOWN) v.OnButtonDown(x, y);
    else if (msg == WM_MOUSEMOVE) v.OnMouseMove(x, y);
    else v.OnButtonUp(x, y);
    return 0;
  } else if (msg == WM_PAINT && wnd == v.window) {
    HDC dc = GetDC(wnd);
    int px, py;
    v.ToWholePixel((v.frame[0] + v.frame[2]) / 2, (v.frame[1] + v.frame[3]) / 2, &px, &py);
    v.Paint(dc, px, py);
    ReleaseDC(wnd, dc);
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

void CAViewWnd::ToModel(int px, int py, double* mx, double* my) const {
  const double s = scale != 0 ? scale : 1;
  *mx = (px - client_width / 2.0) / s + (ext[0] + ext[2]) / 2;
  *my = (ext[1] + ext[3]) / 2 - (py - image_height / 2.0) / s;
}

void CAViewWnd::ToWholePixel(double mx, double my, int* px, int* py) const {
  *px = int((mx - (ext[0] + ext[2]) / 2) * scale + client_width / 2.0 + 0.5);
  *py = int(image_height / 2.0 - (my - (ext[1] + ext[3]) / 2) * scale + 0.5);
}

void CAViewWnd::Paint(HDC dc, int px, int py) {
  if (!dc) return;
  const int W = client_width, H = image_height, CH = client_height;
  HBRUSH back = CreateSolidBrush(vdGetColorRGB(264));
  const RECT all{0, 0, W, CH};
  FillRect(dc, &all, back);
  DeleteObject(back);
  if (linked) {
    HPEN cross = CreatePen(PS_SOLID, 1, vdGetColorRGB(265));
    HGDIOBJ old = SelectObject(dc, cross);
    MoveToEx(dc, px - 3, py, nullptr);
    LineTo(dc, px + 4, py);
    MoveToEx(dc, px, py - 3, nullptr);
    LineTo(dc, px, py + 4);
    HPEN frame_pen = CreatePen(PS_SOLID, 2, vdGetColorRGB(265));
    SelectObject(dc, frame_pen);
    const int e = int((frame[2] - frame[0]) * scale / 2), f = int((frame[3] - frame[1]) * scale / 2);
    const POINT r[5] = {{px - e, py - f}, {px + e, py - f}, {px + e, py + f}, {px - e, py + f}, {px - e, py - f}};
    Polyline(dc, r, 5);
    SelectObject(dc, old);
    DeleteObject(cross);
    DeleteObject(frame_pen);
  }
  if (!bar) return;
  HBRUSH area = CreateSolidBrush(vdGetColorRGB(266));
  const RECT b{0, H, W, CH};
  FillRect(dc, &b, area);
  DeleteObject(area);
  HPEN line = CreatePen(PS_SOLID, 1, vdGetColorRGB(267));
  HGDIOBJ old = SelectObject(dc, line);
  MoveToEx(dc, 0, H, nullptr);
  LineTo(dc, W, H);
  MoveToEx(dc, 30, H, nullptr);
  LineTo(dc, 30, CH);
  MoveToEx(dc, W - 30, H, nullptr);
  LineTo(dc, W - 30, CH);
  const int m = (H + CH) / 2;
  MoveToEx(dc, 37, m - 1, nullptr);
  LineTo(dc, W - 37, m - 1);
  if (W - 74 > 2) {
    const int k = int((W - 74) * zoom_ratio + 0.5);
    const POINT tri[4] = {{k + 37, m}, {k + 31, m + 6}, {k + 43, m + 6}, {k + 37, m}};
    Polyline(dc, tri, 4);
  }
  SelectObject(dc, old);
  DeleteObject(line);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, vdGetColorRGB(268));
  SetTextAlign(dc, TA_CENTER | TA_BASELINE);
  const std::string left = vdLoadString(502, 31), right = vdLoadString(503, 31);
  TextOutA(dc, 15, CH - 2, left.c_str(), int(left.size()));
  TextOutA(dc, W - 15, CH - 2, right.c_str(), int(right.size()));
  if (hot_button) {
    HBRUSH text = CreateSolidBrush(vdGetColorRGB(268));
    const RECT hb = hot_button == 1 ? RECT{0, H + 1, 30, CH} : RECT{W - 29, H + 1, W, CH};
    FrameRect(dc, &hb, text);
    DeleteObject(text);
  }
}

int CAViewWnd::HitView(int px, int py) const {
  double mx, my;
  ToModel(px, py, &mx, &my);
  return mx > frame[0] && mx < frame[2] && my > frame[1] && my < frame[3] ? 1 : 0;
}

namespace {
bool Continuous() { return vdGlobalSettings().params29[0] != 0; }
}  // namespace

void CAViewWnd::MoveView(int px, int py) {
  if (!linked) return;
  double cx, cy;
  ToModel(px, py, &cx, &cy);
  const double hw = (frame[2] - frame[0]) / 2, hh = (frame[3] - frame[1]) / 2;
  frame[0] = cx - hw, frame[2] = cx + hw, frame[1] = cy - hh, frame[3] = cy + hh;
  if (!dragging_rect || Continuous()) {
    const double r[4] = {frame[0], frame[3], frame[2], frame[1]};
    vdViewRect(linked, vdViewOf(linked)->wnd, r, 1);
  } else {
    vdWndInvalidate(window);
  }
}

void CAViewWnd::Zoom(int value) {
  if (!linked) return;
  if (value == -11000 || value == 11000) {
    vdZoomInOut(linked, vdViewOf(linked)->wnd, -11000, -11000, 0, value == 11000);
    if (focus_return && (!pin || linked == last_active))
      SetFocus(focus_target ? focus_target : vdViewOf(linked)->wnd);
    return;
  }
  const int span = client_width - 74;
  double pos = span > 0 ? double(value - 37) / span : 1;
  pos = std::clamp(pos, 0.01, 1.0);
  const double f = zoom_ratio > 0 ? pos / zoom_ratio : 1;
  zoom_ratio = pos;
  const double cx = (frame[0] + frame[2]) / 2, cy = (frame[1] + frame[3]) / 2;
  const double hw = (frame[2] - frame[0]) / 2 * f, hh = (frame[3] - frame[1]) / 2 * f;
  frame[0] = cx - hw, frame[2] = cx + hw, frame[1] = cy - hh, frame[3] = cy + hh;
  if (!dragging_slider || Continuous()) {
    const double r[4] = {frame[0], frame[3], frame[2], frame[1]};
    vdViewRect(linked, vdViewOf(linked)->wnd, r, 1);
  } else {
    vdWndInvalidate(window);
  }
}

void CAViewWnd::EndDrag() {
  if (dragging_slider) {
    dragging_slider = 0;
    return;
  }
  dragging_rect = 0;
}

void CAViewWnd::OnButtonDown(int px, int py) {
  if (bar && py > image_height) {
    if (px < 30) Zoom(-11000), hot_button = 1;
    else if (px > client_width - 30) Zoom(11000), hot_button = 2;
    else {
      dragging_slider = 1;
      Zoom(px);
    }
    vdWndInvalidate(window);
    return;
  }
  int cx, cy;
  ToWholePixel((frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2, &cx, &cy);
  if (HitView(px, py)) {
    dragging_rect = 1;
    grab_x = px - cx;
    grab_y = py - cy;
  } else {
    MoveView(px, py);
  }
}

void CAViewWnd::OnMouseMove(int px, int py) {
  if (dragging_rect) MoveView(px - grab_x, py - grab_y);
  else if (dragging_slider) Zoom(px);
}

void CAViewWnd::OnButtonUp(int px, int py) {
  const bool rect = dragging_rect != 0, slider = dragging_slider != 0;
  hot_button = 0;
  EndDrag();
  // The release gives the drawing the last position.
  if (rect) MoveView(px - grab_x, py - grab_y);
  else if (slider) Zoom(px);
  vdWndInvalidate(window);
}

int vdWndInvalidate(HWND window) {
  if (!window || !IsWindow(window)) return 0;
  return InvalidateRect(window, nullptr, 0);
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
  zoom_ratio = std::clamp(ratio, 0.01, 1.0);
  vdWndInvalidate(window);
}

extern "C" {

CAD_API CadHwnd CadNavCreate(CadHwnd parent, int x, int y, int width, int height, int flags) {
  CAViewWnd& v = vdNavView();
  if (v.window && IsWindow(v.window)) return vdToHandle(v.window);
  std::string title = vdLoadString(501, 31);
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    x = v.x;
    y = v.y;
    width = v.width;
    height = v.height;
  }
  const DWORD style = (flags & 0x100) ? (WS_CHILD | WS_VISIBLE | WS_BORDER) : (WS_VISIBLE | WS_SYSMENU | WS_THICKFRAME);
  const DWORD ex = WS_EX_TOOLWINDOW | ((flags & 0x200) ? WS_EX_CLIENTEDGE : 0);
  HWND w = vdCreateWindow(title.c_str(), style, ex, x, y, width, height, vdWnd(parent), AViewWndProc);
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
  vdNavView().focus_target = vdWnd(target);
}

CAD_API int CadNavSetLink(CadHwnd cad_window) {
  CAViewWnd& v = vdNavView();
  HWND w = vdWnd(cad_window);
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
