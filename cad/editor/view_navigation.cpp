// View navigation: the 2D view rectangle, zooms, pans and window size changes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "api/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "db/styles.h"
#include "db/table.h"
#include "render/display.h"

namespace {

constexpr double kVdPiNav = 3.141592653589793;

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
  return std::max((v->view[2] - v->view[0]) / w, (v->view[1] - v->view[3]) / h);
}

void vdInvalidate(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (HWND w = wnd ? wnd : v->wnd) InvalidateRect(w, nullptr, 0);
}

void vdUpdateScrollBars(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  const double* r = v->view;
  if (CPage* pg = d->GetCurPage()) std::copy(r, r + 4, pg->m_view);
  double e[4];
  v->disp->GetExtents(v->disp->curPage ? v->disp->curPage : 1, e);
  double u = vdUnitsPerPixel(d);
  if (u > 0) {
    auto px = [u](double len) { return int(len / u + 0.5); };
    int pw = px(r[2] - r[0]), A = px(std::max(e[2], r[2]) - std::min(e[0], r[0]));
    int ph = px(r[1] - r[3]), B = px(std::max(e[1], r[1]) - std::min(e[3], r[3]));
    int hp = A / 2, vp = B / 2;
    if (pw < A) hp = std::clamp(px(r[0] - std::min(e[0], r[0])), 0, A);
    if (ph < B) vp = std::clamp(px(std::max(e[1], r[1]) - r[1]), 0, B);
    if (hp > A - pw && pw < A) hp = A;
    if (vp > B - ph && ph < B) vp = B;
    int s[6] = {A, pw, hp, B, ph, vp};
    std::copy(s, s + 6, v->scroll);
  }
  int w, h;
  ClientSize(v, wnd, &w, &h);
  vdFireView(d, w, h, r[0], r[3], r[2], r[1], u);
}

void vdSaveView(CDwgEdit* d, int kind) {
  static int lastKind = 0;
  vdEditView* v = vdViewOf(d);
  if (v->historyCount > 0 && kind != 0) {
    if (kind == lastKind) return;
    lastKind = kind;
  }
  if (kind == 0) lastKind = 0;
  vdEditView::SavedView s{{v->view[0], v->view[1], v->view[2], v->view[3]},
                          v->viewKind,
                          {v->viewAngles[0], v->viewAngles[1], v->viewAngles[2]},
                          v->viewTarget,
                          v->pageId};
  if (v->historyCount > 0) {
    const auto& l = v->history[v->historyCount - 1];
    if (std::equal(l.rect, l.rect + 4, s.rect) && l.kind == s.kind && std::equal(l.angles, l.angles + 3, s.angles) &&
        l.target.x == s.target.x && l.target.y == s.target.y && l.target.z == s.target.z && l.page == s.page)
      return;
  }
  if (v->historyCount == 100) {
    std::copy(v->history + 1, v->history + 100, v->history);
    --v->historyCount;
  }
  v->history[v->historyCount++] = s;
}

void vdApplyView3D(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  CView3D& view = v->disp->view;
  view.SetView(v->viewKind, v->viewAngles[0], v->viewAngles[1], v->viewAngles[2], v->viewTarget.x, v->viewTarget.y,
               v->viewTarget.z);
}

void vdZoomPrevious(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->historyCount == 0) return;
  vdEditView::SavedView s = v->history[--v->historyCount];
  std::copy(s.rect, s.rect + 4, v->view);
  v->pageId = s.page;
  bool changed3d = s.kind != v->viewKind || !std::equal(s.angles, s.angles + 3, v->viewAngles) ||
                   s.target.x != v->viewTarget.x || s.target.y != v->viewTarget.y || s.target.z != v->viewTarget.z;
  if (changed3d) {
    v->viewKind = s.kind;
    std::copy(s.angles, s.angles + 3, v->viewAngles);
    v->viewTarget = s.target;
    vdApplyView3D(d);
    vdRegen(d, nullptr, true);
  }
  vdInvalidate(d, wnd);
}

void vdCenterOnPoint(CDwgEdit* d, const MPOINT& m) {
  vdEditView* v = vdViewOf(d);
  MPOINT p = v->disp->CoordModelToDisp(m);
  double hw = (v->view[2] - v->view[0]) / 2, hh = (v->view[1] - v->view[3]) / 2;
  double r[4] = {p.x - hw, p.y + hh, p.x + hw, p.y - hh};
  vdViewRect(d, v->wnd, r, 1);
}

void vdSetStdView(CDwgEdit* d, HWND wnd, int index) {
  vdEditView* v = vdViewOf(d);
  if (index == v->viewKind || index >= 30 || index < 0) return;
  vdSaveView(d, 0);
  v->viewKind = index;
  vdApplyView3D(d);
  std::copy(v->disp->view.angles, v->disp->view.angles + 3, v->viewAngles);
  vdRegen(d, nullptr, true);
  if (wnd) vdZoomExtents(d, wnd);
}

void vdViewPutAngles(CDwgEdit* d, HWND wnd, double a1, double a2, double a3, const MPOINT& target) {
  vdEditView* v = vdViewOf(d);
  vdSaveView(d, 0);
  v->viewKind = 30;
  v->viewAngles[0] = a1;
  v->viewAngles[1] = a2;
  v->viewAngles[2] = a3;
  v->viewTarget = target;
  vdApplyView3D(d);
  vdRegen(d, nullptr, true);
  if (wnd) vdZoomExtents(d, wnd);
}

void vdViewRect(CDwgEdit* d, HWND wnd, const double r[4], int refresh) {
  vdEditView* v = vdViewOf(d);
  vdSaveView(d, 0);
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

void vdViewPutAnglesHV(CDwgEdit* d, HWND wnd, double h, double v) {
  double a[3] = {0, 0, 0};
  if (std::fabs(v) > 1.5533430342749537) {
    if (v < 0) a[1] = kVdPiNav;
  } else {
    double t = std::atan2(std::sin(h), std::cos(h));
    if (t < 0) t += 2 * kVdPiNav;
    t += kVdPiNav / 2;
    double s;
    if (std::tan(v) == 0) {
      s = kVdPiNav / 2;
    } else {
      double px = std::cos(-t) * std::sin(h) + std::sin(-t) * std::cos(h), py = std::tan(v);
      s = std::atan2(py, px);
      if (s < 0) s += 2 * kVdPiNav;
      s += (s > kVdPiNav / 2 && s < 3 * kVdPiNav / 2) ? -kVdPiNav / 2 : kVdPiNav / 2;
    }
    double rz[9] = {std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1};
    double rx[9] = {1, 0, 0, 0, std::cos(s), -std::sin(s), 0, std::sin(s), std::cos(s)};
    double M[9];
    vdMat3Mul(rz, rx, M);
    vdDecomposeRotation(M, a);
  }
  vdViewPutAngles(d, wnd, a[0], a[1], a[2], vdViewOf(d)->viewTarget);
}

void vdViewGetAngleHV(CDwgEdit* d, double* h, double* v) {
  vdEditView* ev = vdViewOf(d);
  const MPOINT& p = ev->disp->view.direction;
  const MPOINT& t = ev->viewTarget;
  double dx = p.x - t.x, dy = p.y - t.y, dz = p.z - t.z;
  double ang = std::atan2(dy, dx);
  if (ang < 0) ang += 2 * kVdPiNav;
  if (dx == 0) ang = dy >= 0 ? kVdPiNav / 2 : 3 * kVdPiNav / 2;
  double plan = std::hypot(dx, dy);
  *h = ang;
  *v = plan < 0.0001 ? kVdPiNav / 2 : std::atan(dz / plan);
}

void vdPageStep(CDwgEdit* d, HWND wnd, int command) {
  std::vector<CPage*> pages;
  for (CTableRec* r = d->pages()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) pages.push_back(static_cast<CPage*>(r));
  if (pages.empty()) return;
  CPage* cur = d->GetCurPage();
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == cur) at = i;
  size_t to = at;
  switch (command) {
    case 121: to = at + 1 < pages.size() ? at + 1 : at; break;
    case 122: to = at > 0 ? at - 1 : 0; break;
    case 123: to = 0; break;
    case 124: to = pages.size() - 1; break;
    default: return;
  }
  if (pages[to] == cur) return;
  d->SetCurPageByID(pages[to]->GetID());
  vdEditView* v = vdViewOf(d);
  const double* r = pages[to]->m_view;
  if (r[0] < r[2] && r[3] < r[1]) std::copy(r, r + 4, v->view);
  v->pageId = int(pages[to]->GetID());
  v->disp->SetCurrentPage(v->pageId);
  vdUpdateScrollBars(d, wnd);
  vdInvalidate(d, wnd);
}

void vdZoomInOut(CDwgEdit* d, HWND wnd, int x, int y, double factor, bool in) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType == -1) {
    vdZoomAt(d, wnd, in ? 1 / kVdZoomFactor : kVdZoomFactor, x, y);
    return;
  }
  const double f = factor > 0 ? factor : 2;
  const double z = in ? 1 / f : f;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if ((v->stereoType == 4 && !v->stereoProActive) || ctrl) {
    vdZoomAt(d, wnd, z, x, y);
    return;
  }
  CDisplay* disp = v->disp;
  if (in ? !(disp->leftScale > 1.0 / 64) : !(disp->leftScale < 64)) return;
  HWND anchorWnd = (v->stereoType == 2 || v->stereoType == 3) && IsWindow(v->stereoWnd) ? v->stereoWnd : wnd;
  RECT rc{0, 0, 0, 0};
  GetClientRect(anchorWnd, &rc);
  POINT anchor{x, y};
  if (anchorWnd != wnd || x <= -11000 || y <= -11000) anchor = POINT{rc.right / 2, rc.bottom / 2};
  const int saved = disp->GetDrawTarget();
  for (int eye = 1; eye <= 2; ++eye) {
    disp->SetDrawTarget(eye);
    MPOINT before = disp->CoordWinToDisp(anchor);
    double& scale = eye == 1 ? disp->leftScale : disp->rightScale;
    MPOINT& origin = eye == 1 ? disp->leftOrigin : disp->rightOrigin;
    scale *= z;
    MPOINT after = disp->CoordWinToDisp(anchor);
    origin.x += before.x - after.x;
    origin.y += before.y - after.y;
  }
  disp->SetDrawTarget(saved);
  vdZoomAt(d, wnd, z, x, y);
}
