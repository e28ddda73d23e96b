// View navigation: the 2D view rectangle, zooms, pans and window size changes.
#include <algorithm>
#include <cmath>

#include "api/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

void ClientSize(vdEditView* v, HWND wnd, int* w, int* h) {
  RECT rc{0, 0, 0, 0};
  if (!GetClientRect(wnd ? wnd : v->wnd, &rc)) rc = v->client;
  *w = rc.right - rc.left;
  *h = rc.bottom - rc.top;
}

}  // namespace

double vdUnitsPerPixel(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  int w, h;
  ClientSize(v, v->wnd, &w, &h);
  if (w <= 0 || h <= 0) return v->disp->win1.scale;
  return std::max((v->view[2] - v->view[0]) / std::max(1, w - 1), (v->view[1] - v->view[3]) / std::max(1, h - 1));
}

void vdInvalidate(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (HWND w = wnd ? wnd : v->wnd) InvalidateRect(w, nullptr, 0);
}

void vdUpdateScrollBars(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  int w, h;
  ClientSize(v, wnd, &w, &h);
  vdFireView(d, w, h, v->view[0], v->view[3], v->view[2], v->view[1], vdUnitsPerPixel(d));
}

void vdViewRect(CDwgEdit* d, HWND wnd, const double r[4], int refresh) {
  vdEditView* v = vdViewOf(d);
  std::copy(r, r + 4, v->view);
  v->cursorPix = POINT{-11, -11};
  if (std::max({std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])}) > 10000) {
    CView3D& view = v->disp->view;
    view.SetView(view.viewType, view.angles[0], view.angles[1], view.angles[2], (r[0] + r[2]) / 2,
                 (r[1] + r[3]) / 2, view.target[2]);
  }
  vdUpdateScrollBars(d, wnd);
  if (refresh && v->stereoType != -1 && !v->panning) v->disp->viewChanged = 1;
  vdInvalidate(d, wnd);
}

void vdZoomAt(CDwgEdit* d, HWND wnd, double f, int x, int y) {
  vdEditView* v = vdViewOf(d);
  double cx = (v->view[0] + v->view[2]) / 2, cy = (v->view[1] + v->view[3]) / 2;
  if (x > -11000 && y > -11000) {
    int w, h;
    ClientSize(v, wnd, &w, &h);
    if (w > 0 && h > 0) {
      cx = v->view[0] + (v->view[2] - v->view[0]) * x / w;
      cy = v->view[3] + (v->view[1] - v->view[3]) * (h - y) / h;
    }
  }
  double r[4] = {cx - (cx - v->view[0]) * f, cy + (v->view[1] - cy) * f, cx + (v->view[2] - cx) * f,
                 cy - (cy - v->view[3]) * f};
  std::copy(r, r + 4, v->view);
  vdUpdateScrollBars(d, wnd);
  if (v->stereoType != -1 && !v->panning) v->disp->viewChanged = 1;
  vdInvalidate(d, wnd);
}

void vdZoomExtents(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  double e[4];
  v->disp->GetExtents(v->disp->curPage ? v->disp->curPage : 1, e);
  int w, h;
  ClientSize(v, wnd, &w, &h);
  double upp = 0;
  if (w > 0 && h > 0) upp = std::max((e[2] - e[0]) / std::max(1, w - 2 * v->zoomMargin),
                                     (e[1] - e[3]) / std::max(1, h - 2 * v->zoomMargin));
  double m = upp * v->zoomMargin;
  if (m <= 0) m = 1;
  double r[4] = {e[0] - m, e[1] + m, e[2] + m, e[3] - m};
  std::copy(r, r + 4, v->view);
  vdUpdateScrollBars(d, wnd);
  if (v->stereoType != -1) v->disp->viewChanged = 1;
  vdInvalidate(d, wnd);
}

void vdViewPan(CDwgEdit* d, HWND wnd, double dx, double dy) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType != -1) {
    double u = vdUnitsPerPixel(d);
    if (u <= 0) return;
    CDisplay* disp = v->disp;
    disp->leftOrigin.x += dx / u * disp->leftScale;
    disp->leftOrigin.y -= dy / u * disp->leftScale;
    disp->rightOrigin.x += dx / u * disp->rightScale;
    disp->rightOrigin.y -= dy / u * disp->rightScale;
  }
  v->view[0] += dx;
  v->view[2] += dx;
  v->view[1] += dy;
  v->view[3] += dy;
  vdUpdateScrollBars(d, wnd);
  vdInvalidate(d, wnd);
}

void vdViewResize(CDwgEdit* d, HWND wnd, int cx, int cy) {
  vdEditView* v = vdViewOf(d);
  if (cx <= 0 || cy <= 0 || v->lastPaintW <= 0 || v->lastPaintH <= 0) return;
  double f = std::min(double(cx) / v->lastPaintW, double(cy) / v->lastPaintH);
  double mx = (v->view[0] + v->view[2]) / 2, my = (v->view[1] + v->view[3]) / 2;
  double hw = (v->view[2] - v->view[0]) / 2 * f, hh = (v->view[1] - v->view[3]) / 2 * f;
  double r[4] = {mx - hw, my + hh, mx + hw, my - hh};
  std::copy(r, r + 4, v->view);
  vdUpdateScrollBars(d, wnd);
}
