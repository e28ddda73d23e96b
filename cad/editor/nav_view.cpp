#include "editor/nav_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "render/color_table.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {
constexpr UINT kWmTimer = 0x0113;
// Over the view frame and while it is dragged: the hand; elsewhere the arrow.
constexpr HCURSOR kFrameCursor = kVdCursorPan, kGrabCursor = kVdCursorPan, kDefaultCursor = kVdCursorDefault;
}  // namespace

LRESULT vdNavViewWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  CAViewWnd& v = vdNavView();
  if (wnd != v.window) return DefWindowProcA(wnd, msg, w, l);
  switch (msg) {
    case WM_DESTROY:
      KillTimer(wnd, 1);
      // The link and the sizes go with the window; position, size, pin and picture stay.
      v.window = nullptr;
      v.linked = nullptr;
      v.scale = 1;
      v.client_width = v.client_height = v.image_height = 0;
      break;
    case WM_MOVE:
      v.x = wnd->x;
      v.y = wnd->y;
      v.ReturnFocus();
      break;
    case WM_SIZE: {
      RECT rc{};
      GetClientRect(wnd, &rc);
      v.client_width = rc.right - rc.left;
      v.client_height = rc.bottom - rc.top;
      v.image_height = v.bar ? v.client_height - 17 : v.client_height;
      // The window's outer rectangle, counted inclusively (a virtual window has no frame).
      v.width = wnd->width + 1;
      v.height = wnd->height + 1;
      v.FreePicture();  // drawn for the old size; the next rebuild brings it back
      v.Refresh();
      break;
    }
    case kWmTimer:
      // The cursor's place outside the window is not known here: the host's word
      // that the pointer left, asked for at every move, takes the highlight away instead.
      return 0;
    case WM_MOUSELEAVE:
      v.Unhighlight();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      const int x = short(l & 0xFFFF), y = short((l >> 16) & 0xFFFF);
      if (msg == WM_LBUTTONDOWN) {
        v.OnButtonDown(x, y);
      } else if (msg == WM_MOUSEMOVE) {
        v.OnMouseMove(x, y);
        vdTrackMouseLeave(wnd);
      } else {
        v.OnButtonUp(x, y);
      }
      return 0;
    }
    case WM_PAINT: {
      HDC dc = GetDC(wnd);
      int px, py;
      v.ToWholePixel((v.frame[0] + v.frame[2]) / 2, (v.frame[1] + v.frame[3]) / 2, &px, &py);
      v.Paint(dc, px, py);
      ReleaseDC(wnd, dc);
      wnd->invalid = false;
      v.ReturnFocus();
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(wnd, msg, w, l);
}

CAViewWnd& vdNavView() {
  static CAViewWnd v;
  return v;
}

void vdNavReport(CDwgEdit* d, bool refresh) {
  CAViewWnd& v = vdNavView();
  if (v.linked == d || (d->edit_view && d->edit_view->wnd)) v.SetLink(d, false, refresh);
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
  if (picture) {
    // The reduced quarter, with the extents centred in the drawing area.
    const int left = int(W / 2.0 - (ext[2] - ext[0]) * scale / 2 + 0.5);
    const int top = int(H / 2.0 - (ext[3] - ext[1]) * scale / 2 + 0.5);
    HDC src = vdCreateBitmapDC(picture);
    BitBlt(dc, left, top, picture_width / 2, picture_height / 2, src, 0, 0, SRCCOPY);
    DeleteDC(src);
  }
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
  // At most 15 bytes of each label.
  const std::string left = vdLoadString(502, 15), right = vdLoadString(503, 15);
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
    vdZoomInOut(linked, vdViewOf(linked)->wnd, -11000, -11000, 0, value == -11000);
    ReturnFocus();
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
  if (!dragging_rect) return;
  dragging_rect = 0;
  SetCursor(window, kFrameCursor);
}

void CAViewWnd::ReturnFocus() {
  if (!linked || !focus_return) return;
  // A pinned view gives the focus back while its own drawing was the last to
  // report; a following one while another drawing was.
  if (pin ? linked != last_active : linked == last_active) return;
  SetFocus(focus_target ? focus_target : vdViewOf(linked)->wnd);
}

void CAViewWnd::Unhighlight() {
  if (!hot_button) return;
  hot_button = 0;
  vdWndInvalidate(window);
}

void CAViewWnd::OnButtonDown(int px, int py) {
  const int W = client_width;
  if (bar && py > image_height) {
    // The left button zooms in, the right one out; between them lies the slider.
    // A press exactly on a button's border does nothing.
    if (px < 30) Zoom(-11000);
    else if (px > W - 30) Zoom(11000);
    else if (px > 30 && px < W - 30) {
      dragging_slider = 1;
      Zoom(px);
    }
    return;
  }
  int cx, cy;
  ToWholePixel((frame[0] + frame[2]) / 2, (frame[1] + frame[3]) / 2, &cx, &cy);
  // Only a press inside the frame starts something: its drag.
  if (linked && HitView(px, py)) {
    SetCursor(window, kGrabCursor);
    dragging_rect = 1;
    grab_x = px - cx;
    grab_y = py - cy;
  }
}

void CAViewWnd::OnMouseMove(int px, int py) {
  Unhighlight();
  if (dragging_slider) {
    Zoom(px);
  } else if (dragging_rect) {
    if (linked) MoveView(px - grab_x, py - grab_y);
  } else if (py < image_height && HitView(px, py)) {
    SetCursor(window, kFrameCursor);
  } else {
    SetCursor(window, kDefaultCursor);
    if (px < 30 || px > client_width - 30) {
      hot_button = px < 30 ? 1 : 2;
      vdWndInvalidate(window);
    }
  }
}

void CAViewWnd::OnButtonUp(int px, int py) {
  if (dragging_slider) {
    dragging_slider = 0;
    Zoom(px);  // now the drawing takes the ratio
  } else if (dragging_rect) {
    dragging_rect = 0;
    if (linked) MoveView(px - grab_x, py - grab_y);
    SetCursor(window, kFrameCursor);
  }
  vdWndInvalidate(window);
}

int vdWndInvalidate(HWND window) {
  if (!window || !IsWindow(window)) return 0;
  return InvalidateRect(window, nullptr, 0);
}

void CAViewWnd::SetLink(CDwgEdit* editor, bool unlink, bool rebuild) {
  if (unlink) {
    // Nothing may keep pointing at an editor that is going away.
    if (last_active == editor) last_active = nullptr;
    // Another drawing going away (an external reference read, the copy a page
    // was saved through) leaves the drawing shown.
    if (editor != linked && !(pin && editor == pinned)) return;
    if (pin) {
      pin = nullptr;
      pinned = nullptr;
      last_active = nullptr;
    }
    linked = nullptr;
    FreePicture();
    vdWndInvalidate(window);
    return;
  }
  if (pin) last_active = editor;
  CDwgEdit* shown = pin ? pinned : editor;
  if (shown != linked) rebuild = true;
  linked = shown;
  Refresh();
  if (rebuild && window && linked) {
    RebuildPicture();
    vdWndInvalidate(window);
  }
}

void CAViewWnd::FreePicture() {
  if (picture) DeleteObject(picture);
  picture = nullptr;
  picture_width = picture_height = 0;
}

void CAViewWnd::RebuildPicture() {
  static bool building = false;  // drawing the extents may regenerate, which asks again
  if (building || !linked) return;
  FreePicture();
  const double w = 2 * std::trunc(scale * (ext[2] - ext[0])), h = 2 * std::trunc(scale * (ext[3] - ext[1]));
  // An empty drawing gives no picture; anything beyond a few screens is a damaged extent.
  if (!(w >= 2 && h >= 2 && w <= 16384 && h <= 16384)) return;
  const int bw = int(w), bh = int(h);
  HBITMAP bm = vdCreateBitmap32(bw, bh, vdGetColorRGB(0));
  if (!bm) return;
  HDC dc = vdCreateBitmapDC(bm);
  building = true;
  vdDrawNavView(linked, dc, bw, bh);
  building = false;
  DeleteDC(dc);
  // Each 2 x 2 block becomes one pixel of the top-left quarter, channel by
  // channel rounded down; writing row by row never overtakes what is still read.
  std::uint32_t* px = bm->pixels.data();
  const int ow = bw / 2, oh = bh / 2;
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      const std::uint32_t* r0 = px + size_t(2 * y) * bw + 2 * x;
      const std::uint32_t* r1 = r0 + bw;
      std::uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t sum = ((r0[0] >> shift) & 0xFF) + ((r0[1] >> shift) & 0xFF) + ((r1[0] >> shift) & 0xFF) +
                                  ((r1[1] >> shift) & 0xFF);
        out |= (sum / 4) << shift;
      }
      px[size_t(y) * bw + x] = out;
    }
  picture = bm;
  picture_width = bw;
  picture_height = bh;
}

void CAViewWnd::Refresh() {
  if (!window || !linked) return;
  if (linked->display) {
    double e[4];
    linked->display->GetExtents(int(linked->cur_page_id), e);  // left, top, right, bottom
    ext[0] = std::min(e[0], e[2]);
    ext[2] = std::max(e[0], e[2]);
    ext[1] = std::min(e[1], e[3]);
    ext[3] = std::max(e[1], e[3]);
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
  zoom_ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 1.0;  // a view beyond the extents gives 1
  vdWndInvalidate(window);
}
