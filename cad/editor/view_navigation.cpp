// View navigation: the 2D view rectangle, zooms, pans and window size changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "db/events.h"
#include "editor/nav_view.h"
#include "db/engine_context.h"
#include "editor/cmd_access.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "db/block.h"
#include "db/ent_insert.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "render/display.h"

namespace {

constexpr double kVdPiNav = 3.141592653589793;
constexpr double kUnsetCoord = -1234567890.0;  // a cursor point the host marked unset

void ClientSize(vdEditView* v, HWND wnd, int* w, int* h) {
  RECT rc{0, 0, 0, 0};
  if (!GetClientRect(wnd ? wnd : v->wnd, &rc)) rc = v->client;
  *w = rc.right - rc.left;
  *h = rc.bottom - rc.top;
}

constexpr double kViewLimit = 1e290;

// One axis of the view within +-kViewLimit: moved in whole when it fits, else the
// whole range.
void HoldAxisInRange(double& lo, double& hi) {
  const double size = hi - lo;
  if (!(std::fabs(size) <= 2 * kViewLimit)) {
    lo = -kViewLimit;
    hi = kViewLimit;
  } else if (std::min(lo, hi) < -kViewLimit) {
    const double shift = -kViewLimit - std::min(lo, hi);
    lo += shift;
    hi += shift;
  } else if (std::max(lo, hi) > kViewLimit) {
    const double shift = std::max(lo, hi) - kViewLimit;
    lo -= shift;
    hi -= shift;
  }
}

// Every view change ends in the scroll-bar update, which holds the view here first:
// within +-kViewLimit a view's size, its units per pixel and their products with
// pixel counts stay finite. A view with a NaN in it gives way to the last one kept.
void HoldViewInRange(double r[4], const double* last) {
  bool broken = false;
  for (int i = 0; i < 4; ++i) broken = broken || std::isnan(r[i]);
  if (broken) {
    static const double kDefault[4] = {0, 100, 100, 0};
    const double* from = kDefault;
    if (last && std::all_of(last, last + 4, [](double x) { return std::isfinite(x) && std::fabs(x) <= kViewLimit; }))
      from = last;
    std::copy(from, from + 4, r);
    return;
  }
  HoldAxisInRange(r[0], r[2]);
  HoldAxisInRange(r[3], r[1]);
}

}  // namespace

double vdUnitsPerPixel(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  int w, h;
  ClientSize(v, v->wnd, &w, &h);
  if (w <= 0 || h <= 0) return v->disp->win1.scale;
  return std::max((v->view[2] - v->view[0]) / w, (v->view[1] - v->view[3]) / h);
}

void vdMarkStereoViewChanged(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType != -1 && !v->panning) v->disp->viewChanged = 1;
}

void vdInvalidate(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (HWND w = wnd ? wnd : v->wnd) InvalidateRect(w, nullptr, 0);
}

void vdUpdateScrollBars(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  const double* r = v->view;
  CPage* pg = d->GetCurPage();
  HoldViewInRange(v->view, pg && !v->printPreview ? pg->m_view : nullptr);
  if (pg && !v->printPreview) std::copy(r, r + 4, pg->m_view);
  double e[4];
  v->disp->GetExtents(v->disp->curPage ? v->disp->curPage : 1, e);
  if (v->printPreview) {
    e[0] = e[3] = 0;
    vdPreviewPaperSize(&e[2], &e[1]);
  }
  double u = vdUnitsPerPixel(d);
  if (u > 0) {
    // Pixel counts of huge or broken extents are clamped so the sums below stay in int.
    auto px = [u](double len) {
      const double p = len / u + 0.5;
      constexpr double kMax = 1 << 29;
      if (std::isnan(p)) return 0;
      return int(std::clamp(p, -kMax, kMax));
    };
    int pw = px(r[2] - r[0]), A = px(std::max(e[2], r[2]) - std::min(e[0], r[0]));
    int ph = px(r[1] - r[3]), B = px(std::max(e[1], r[1]) - std::min(e[3], r[3]));
    int hp = A / 2, vp = B / 2;
    if (pw < A) hp = std::clamp(px(r[0] - std::min(e[0], r[0])), 0, A);
    if (ph < B) vp = std::clamp(px(std::max(e[1], r[1]) - r[1]), 0, B);
    if (hp > A - pw && pw < A) hp = A;
    if (vp > B - ph && ph < B) vp = B;
    int s[6] = {A, pw, hp, B, ph, vp};
    std::copy(s, s + 6, v->scroll);
    // The window's own bars: a bar the view does not need is disabled, or
    // hidden while parameter 33 asks for that.
    const bool disable = vdGlobalSettings().params29[33 - 29] == 0;
    if (HWND w = wnd ? wnd : v->wnd) {
      vdSetScrollBar(w, 0, 1, A, pw, hp, disable);
      vdSetScrollBar(w, 1, 1, B, ph, vp, disable);
    }
  }
  int w, h;
  ClientSize(v, wnd, &w, &h);
  if (vdPropSink* rows = vdGetPropSink()) {
    // The view rows of the properties window: centre (the model point under the display centre), width, height.
    const MPOINT c = v->disp->CoordDispToModel((r[0] + r[2]) / 2, (r[1] + r[3]) / 2, 1);
    rows->SetRowDouble(50, c.x);
    rows->SetRowDouble(51, c.y);
    rows->SetRowDouble(52, c.z);
    rows->SetRowDouble(53, r[2] - r[0]);
    rows->SetRowDouble(54, r[1] - r[3]);
  }
  // Also while the navigation window is closed: opened later, it shows the drawing last looked at.
  vdNavReport(d, false);
  vdFireView(d, w, h, r[0], r[3], r[2], r[1], u);
}

void vdSaveView(CDwgEdit* d, int kind) {
  static int lastKind = 0;
  vdEditView* v = vdViewOf(d);
  if (v->printPreview) return;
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
  vdView3DRecord r;
  r.type = v->viewKind;
  std::copy(v->viewAngles, v->viewAngles + 3, r.angles);
  r.target = v->viewTarget;
  v->disp->ApplyView3D(&r);
  std::copy(r.angles, r.angles + 3, v->viewAngles);
}

void vdZoomPrevious(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->printPreview || v->historyCount == 0) return;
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
    vdSelClear(d, 0);  // grips and picks belong to the old projection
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
  vdRegen(d, nullptr, true);
  vdSelClear(d, 0);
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
  vdSelClear(d, 0);
  if (wnd) vdZoomExtents(d, wnd);
}

// A view rectangle beyond 10000 is taken in model coordinates: the view
// record's target moves to its centre and the projection gets it, so that the
// display coordinates stay small near what is viewed. Zoom previous restores
// that target with the rectangle saved with it.
static void KeepTargetNear(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  const double* r = v->view;
  if (std::max({std::fabs(r[0]), std::fabs(r[1]), std::fabs(r[2]), std::fabs(r[3])}) <= 10000) return;
  v->viewTarget.x = (r[0] + r[2]) / 2;
  v->viewTarget.y = (r[1] + r[3]) / 2;
  vdApplyView3D(d);
}

void vdViewRect(CDwgEdit* d, HWND wnd, const double r[4], int refresh) {
  vdEditView* v = vdViewOf(d);
  if (v->printPreview) {
    const double ow = v->view[2] - v->view[0], oh = v->view[1] - v->view[3];
    const double k = std::min((r[2] - r[0]) / ow, (r[1] - r[3]) / oh);
    if (k > 0) v->previewScale = std::clamp(v->previewScale / k, 0.1, 1.2);
  }
  vdSaveView(d, 0);
  std::copy(r, r + 4, v->view);
  v->cursorPix = POINT{-11, -11};
  KeepTargetNear(d);
  vdUpdateScrollBars(d, wnd);
  if (refresh) vdMarkStereoViewChanged(d);
  vdInvalidate(d, wnd);
}

void vdZoomAt(CDwgEdit* d, HWND wnd, double f, int x, int y) {
  vdEditView* v = vdViewOf(d);
  if (v->printPreview) {
    // The preview scale stays within 0.1 .. 1.2; the factor is cut to what the clamp leaves.
    const double old = v->previewScale, next = std::clamp(old / f, 0.1, 1.2);
    f = old / next;
    v->previewScale = next;
  }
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
  vdMarkStereoViewChanged(d);
  vdInvalidate(d, wnd);
}

void vdZoomExtents(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->printPreview) {
    // The whole paper, centred across the window's longer free direction.
    double pw = 0, ph = 0;
    vdPreviewPaperSize(&pw, &ph);
    int W, H;
    ClientSize(v, wnd, &W, &H);
    if (W <= 0 || H <= 0 || !(pw > 0) || !(ph > 0)) return;
    const double aspect = double(W) / H;
    double r[4];
    if (H / ph > W / pw) {
      v->previewScale = W / pw;
      const double m = (pw / aspect - ph) / 2;
      r[0] = 0, r[2] = pw, r[3] = -m, r[1] = ph + m;
    } else {
      v->previewScale = H / ph;
      const double m = (ph * aspect - pw) / 2;
      r[0] = -m, r[2] = pw + m, r[3] = 0, r[1] = ph;
    }
    std::copy(r, r + 4, v->view);
    vdUpdateScrollBars(d, wnd);
    vdInvalidate(d, wnd);
    return;
  }
  double e[4];
  v->disp->GetExtents(v->disp->curPage ? v->disp->curPage : 1, e);
  int w, h;
  ClientSize(v, wnd, &w, &h);
  double upp = 0;
  const int margin = vdGlobalSettings().params29[44 - 29];
  if (w > 0 && h > 0) upp = std::max((e[2] - e[0]) / std::max(1, w - 2 * margin),
                                     (e[1] - e[3]) / std::max(1, h - 2 * margin));
  double m = upp * margin;
  if (!std::isfinite(m)) m = 0;  // extents too wide to measure: no margin (inf * 0 would be NaN)
  if (m <= 0 && !(e[2] > e[0]) && !(e[1] > e[3])) m = 1;  // a point alone still gets a view
  double r[4] = {e[0] - m, e[1] + m, e[2] + m, e[3] - m};
  std::copy(r, r + 4, v->view);
  vdUpdateScrollBars(d, wnd);
  vdMarkStereoViewChanged(d);
  vdInvalidate(d, wnd);
}

void vdViewPan(CDwgEdit* d, HWND wnd, double dx, double dy) {
  vdEditView* v = vdViewOf(d);
  const bool stereo = v->stereoType != -1;
  if (stereo) {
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
  // Where the host projects the eyes, the plan shows what the eye windows show;
  // otherwise the eyes show the plan's view, just moved.
  if (stereo && v->disp->view.project) vdFitViewToEyeWindows(d, wnd);
  vdUpdateScrollBars(d, wnd);
  vdInvalidate(d, wnd);
}

void vdFitViewToEyeWindows(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  HWND eyes[2] = {nullptr, nullptr};
  switch (v->stereoType) {
    case 1: eyes[0] = v->wnd, eyes[1] = v->slaveWnd; break;
    case 2:
    case 3: eyes[0] = eyes[1] = v->stereoWnd; break;
    case 4: eyes[0] = v->leftProWnd, eyes[1] = v->rightProWnd; break;
    case 6:
    case 7: eyes[0] = eyes[1] = v->interleavedWnd; break;
    case 0:
    case 5:
    case 8: eyes[0] = eyes[1] = v->wnd; break;
    default: return;
  }
  if (!IsWindow(eyes[0]) || !IsWindow(eyes[1])) return;
  CDisplay* disp = v->disp;
  const int saved = disp->GetDrawTarget();
  double lo[2] = {1e10, 1e10}, hi[2] = {-1e10, -1e10};
  RECT rc[2];
  for (int eye = 0; eye < 2; ++eye) {
    GetClientRect(eyes[eye], &rc[eye]);
    disp->SetDrawTarget(eye + 1);
    (eye == 0 ? disp->leftRect : disp->rightRect) = rc[eye];
    const RECT& r = rc[eye];
    for (POINT p : {POINT{r.left, r.top}, POINT{r.right, r.top}, POINT{r.right, r.bottom}, POINT{r.left, r.bottom}}) {
      const MPOINT e = disp->CoordWinToDisp(p);
      const MPOINT m = eye == 0 ? disp->LeftEyeDispToModel(e.x, e.y, disp->GetDispZ())
                                : disp->RightEyeDispToModel(e.x, e.y, disp->GetDispZ());
      lo[0] = std::min(lo[0], m.x), lo[1] = std::min(lo[1], m.y);
      hi[0] = std::max(hi[0], m.x), hi[1] = std::max(hi[1], m.y);
    }
  }
  disp->SetDrawTarget(saved);
  if (lo[0] > hi[0] || lo[1] > hi[1]) return;
  const int lw = rc[0].right - rc[0].left, lh = rc[0].bottom - rc[0].top;
  RECT main{0, 0, 0, 0};
  if (v->stereoType == 4 && lw > 0 && lh > 0 && double(lw) / lh < 1 && IsWindow(v->wnd)) {
    GetClientRect(v->wnd, &main);
    // A tall eye window beside a wide main window: the plan keeps the main window's proportions.
    const double b = double(main.right - main.left) / lw, c = double(main.bottom - main.top) / lh;
    const double mx = (lo[0] + hi[0]) / 2, my = (lo[1] + hi[1]) / 2;
    if (b > 1) lo[0] = mx - (mx - lo[0]) / b, hi[0] = mx + (hi[0] - mx) / b;
    if (c < 1) lo[1] = my - (my - lo[1]) * c, hi[1] = my + (hi[1] - my) * c;
  }
  // As any other new view: the one before is kept for zoom previous, and a view
  // far from the origin takes the 3D target along.
  const double r[4] = {lo[0], hi[1], hi[0], lo[1]};
  vdViewRect(d, wnd, r, 0);
}

void vdViewResize(CDwgEdit* d, HWND wnd, int cx, int cy) {
  vdEditView* v = vdViewOf(d);
  if (cx <= 0 || cy <= 0 || v->lastPaintW <= 0 || v->lastPaintH <= 0) return;
  if (v->printPreview) {
    vdZoomExtents(d, wnd);
    return;
  }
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
    const double f = vdGlobalSettings().view_zoom;
    vdZoomAt(d, wnd, in ? 1 / f : f, x, y);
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
  // No anchor while the cursor has no model point (the host set it unset), and
  // no further than 1/64 .. 64 of the eye scale.
  const MPOINT& c = v->cursorModel;
  if (c.x == kUnsetCoord && c.y == kUnsetCoord && c.z == kUnsetCoord) return;
  if (in ? !(disp->leftScale > 1.0 / 64) : !(disp->leftScale < 64)) return;
  struct Running {
    int& flag;
    explicit Running(int& f) : flag(f) { flag = 1; }
    ~Running() { flag = 0; }
  } running(v->stereoZooming);
  HWND anchorWnd = (v->stereoType == 2 || v->stereoType == 3) && IsWindow(v->stereoWnd) ? v->stereoWnd : wnd;
  RECT rc{0, 0, 0, 0};
  GetClientRect(anchorWnd, &rc);
  POINT anchor{x, y};
  if (anchorWnd != wnd || x <= -11000 || y <= -11000) anchor = POINT{rc.right / 2, rc.bottom / 2};
  const int saved = disp->GetDrawTarget();
  // The stereo-pro pair shows the eyes in windows of their own: the anchor is the
  // model point under the main window's pixel, found in each eye window.
  const bool ownEyeWindows = v->stereoType == 4;
  MPOINT anchorModel{};
  if (ownEyeWindows) {
    disp->SetDrawTarget(0);
    anchorModel = disp->CoordWinToModel(anchor, 1);
  }
  for (int eye = 1; eye <= 2; ++eye) {
    disp->SetDrawTarget(eye);
    POINT at = anchor;
    if (ownEyeWindows)
      at = disp->CoordDispToWin(eye == 1 ? disp->ModelToLeftEyeDisp(anchorModel) : disp->ModelToRightEyeDisp(anchorModel));
    MPOINT before = disp->CoordWinToDisp(at);
    double& scale = eye == 1 ? disp->leftScale : disp->rightScale;
    MPOINT& origin = eye == 1 ? disp->leftOrigin : disp->rightOrigin;
    scale *= z;
    MPOINT after = disp->CoordWinToDisp(at);
    origin.x += before.x - after.x;
    origin.y += before.y - after.y;
  }
  disp->SetDrawTarget(saved);
  vdZoomAt(d, wnd, z, x, y);
}

namespace {

// The view rectangle (left, top, right, bottom) around display extents with a margin per side.
void FitRect(CDwgEdit* d, HWND wnd, double l, double b, double r, double t, double mx, double my) {
  const double rect[4] = {l - mx, t + my, r + mx, b - my};
  vdViewRect(d, wnd, rect, 1);
}

// The display extents of an entity's record, or of its model extents.
bool EntityDispExtents(CDwgEdit* d, CEntity* e, double out[4]) {
  if (auto* it = static_cast<CDispItem*>(e->m_disp); it && !it->erased && it->emax.x >= it->emin.x) {
    out[0] = it->emin.x;
    out[1] = it->emin.y;
    out[2] = it->emax.x;
    out[3] = it->emax.y;
    return true;
  }
  MPOINT lo, hi;
  if (!e->GetExtents(d, &lo, &hi)) return false;
  CDisplay* disp = vdViewOf(d)->disp;
  MPOINT a = disp->CoordModelToDisp(lo), b = disp->CoordModelToDisp(hi);
  out[0] = std::min(a.x, b.x);
  out[1] = std::min(a.y, b.y);
  out[2] = std::max(a.x, b.x);
  out[3] = std::max(a.y, b.y);
  return true;
}

bool IsLiveTopInsert(CEntity* e) {
  return e->GetType() == kEntInsBlock && !e->IsDeleted() && !e->IsInBlock() && e->GetXrefID() == 0;
}

// A reference whose block the drawing does not hold (an unknown or erased block).
bool LacksItsBlock(CDwgEdit* d, CEntity* e) {
  const CTableRec* b = d->blocks()->GetByID(static_cast<uint32_t>(static_cast<CEntInsBlock*>(e)->m_blockId));
  return !b || b->IsDeleted();
}

}  // namespace

void vdZoomWindow(CDwgEdit* d, HWND wnd, const MPOINT& a, const MPOINT& b) {
  CDisplay* disp = vdViewOf(d)->disp;
  MPOINT p = disp->CoordModelToDisp(a), q = disp->CoordModelToDisp(b);
  FitRect(d, wnd, std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y), 0, 0);
}

int vdZoomSelection(CDwgEdit* d, HWND wnd) {
  double e[4];  // left, top, right, bottom
  if (!vdViewOf(d)->disp->GetSelectionExtents(e)) return 0;
  const double w = e[2] - e[0], h = e[1] - e[3];
  FitRect(d, wnd, e[0], e[3], e[2], e[1], w / 5, h / 5);
  return 1;
}

int vdZoomEntity(CDwgEdit* d, HWND wnd, CEntity* ent) {
  double e[4];  // left, bottom, right, top
  if (!ent || !EntityDispExtents(d, ent, e)) return 0;
  const double w = e[2] - e[0], h = e[3] - e[1];
  FitRect(d, wnd, e[0], e[1], e[2], e[3], w / 3.33, h / 3.333);
  return 1;
}

uint32_t vdZoomNextSelected(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  const auto& sel = vdCmdOf(d)->selection;
  if (sel.empty()) return 0;
  size_t at = 0;
  for (size_t i = 0; i < sel.size(); ++i)
    if (sel[i]->GetID() == v->zoomNextId) {
      at = (i + 1) % sel.size();
      break;
    }
  v->zoomNextId = sel[at]->GetID();
  vdZoomEntity(d, wnd, sel[at]);
  return v->zoomNextId;
}

void vdPanStep(CDwgEdit* d, HWND wnd, int command) {
  vdEditView* v = vdViewOf(d);
  const vdSettings& s = vdGlobalSettings();
  const double w = v->view[2] - v->view[0], h = v->view[1] - v->view[3];
  const double dx = command == 113 ? -w * s.view_pan_x : command == 114 ? w * s.view_pan_x : 0;
  const double dy = command == 115 ? h * s.view_pan_y : command == 116 ? -h * s.view_pan_y : 0;
  vdViewPan(d, wnd, dx, dy);
}

void vdOnScroll(CDwgEdit* d, HWND wnd, bool vertical, int code, int position) {
  vdEditView* v = vdViewOf(d);
  vdSaveView(d, vertical ? 3 : 2);
  const double u = vdUnitsPerPixel(d);
  const bool live = vdGlobalSettings().params29[42 - 29] != 0;
  int pixels = 0;
  switch (code) {
    case SB_LINEUP: pixels = -16; break;
    case SB_LINEDOWN: pixels = 16; break;
    case SB_PAGEUP: pixels = -64; break;
    case SB_PAGEDOWN: pixels = 64; break;
    case SB_THUMBPOSITION: pixels = vertical ? position - v->scroll[5] : position - v->scroll[2]; break;
    case SB_THUMBTRACK:
      if (live) pixels = vertical ? position - v->scroll[5] : position - v->scroll[2];
      break;
    default: return;
  }
  v->cursorPix = POINT{-11, -11};
  if (pixels == 0) return;
  // Line up (left) shows what lies above (left): the view moves up for the vertical bar.
  if (vertical) vdViewPan(d, wnd, 0, -pixels * u);
  else vdViewPan(d, wnd, pixels * u, 0);
}

void vdFixBlockInserts(CDwgEdit* d) {
  CBlock* big = static_cast<CBlock*>(d->blocks()->GetByName("*"));
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r)) {
    auto* b = static_cast<CBlock*>(r);
    if (!b->IsDeleted() && (!big || b->MemberCount() > big->MemberCount())) big = b;
  }
  if (!big || big->MemberCount() < 64) return;
  // Only references left without their block are repaired: one that names a block
  // the drawing holds keeps it.
  std::vector<CEntity*> inserts;
  for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity())
    if (IsLiveTopInsert(e) && LacksItsBlock(d, e)) inserts.push_back(e);
  if (inserts.size() < 64) return;
  // Far: the first 64 members with extents lie beyond 10000 or span more than 1000.
  bool far = false;
  int seen = 0;
  MPOINT lo{1e300, 1e300, 0}, hi{-1e300, -1e300, 0};
  for (CVdObj* o = big->Members().head; o && seen < 64; o = o->next) {
    MPOINT a, b;
    CEntity* m = static_cast<CPtrEntity*>(o)->entity;
    if (!m || !m->GetExtents(d, &a, &b)) continue;
    ++seen;
    lo = MPOINT{std::min(lo.x, a.x), std::min(lo.y, a.y), 0};
    hi = MPOINT{std::max(hi.x, b.x), std::max(hi.y, b.y), 0};
  }
  if (seen > 0)
    far = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)}) > 10000 ||
          hi.x - lo.x > 1000 || hi.y - lo.y > 1000;
  const double members = big->MemberCount();
  if (members * double(inserts.size()) <= 10000000 && members <= 512 && !far) {
    for (CEntity* e : inserts) {
      static_cast<CEntInsBlock*>(e)->PutBlockID(int32_t(big->GetID()));
      e->SetModified(1);
    }
    return;
  }
  const MPOINT base = big->m_base;
  if (!far && (base.x != 0 || base.y != 0 || base.z != 0))
    for (CVdObj* o = big->Members().head; o; o = o->next)
      if (CEntity* m = static_cast<CPtrEntity*>(o)->entity) m->Move(nullptr, base.x, base.y, base.z);
  for (CTableRec* r = d->blocks()->First(); r; r = CTable::Next(r)) {
    auto* b = static_cast<CBlock*>(r);
    if (b != big && (std::strcmp(b->GetName(), "*") != 0 || b->MemberCount() < 64)) continue;
    for (CVdObj* o = b->Members().head; o; o = o->next)
      if (CEntity* m = static_cast<CPtrEntity*>(o)->entity) m->SetModified(1);
  }
}

void vdRegenPlanPick(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  vdFixBlockInserts(d);
  if (d->GetCurPage()) {
    for (CTableRec* r = d->layers()->First(); r; r = CTable::Next(r)) {
      if (std::strcmp(r->GetName(), "Punti di Controllo") == 0) continue;
      for (CVdObj* o = static_cast<CLayer*>(r)->Entities().head; o; o = o->next)
        static_cast<CEntity*>(o)->SetModified(1);
    }
  }
  v->viewAngles[0] = v->viewAngles[1] = v->viewAngles[2] = 0;
  if (v->viewKind != 0) {
    v->viewKind = 0;
    vdApplyView3D(d);
  }
  KeepTargetNear(d);
  std::vector<uint32_t> ids;
  for (CEntity* e : vdCmdOf(d)->selection) ids.push_back(e->GetID());
  vdRegen(d, nullptr, true);
  double e[4];
  v->disp->GetExtents(v->disp->curPage ? v->disp->curPage : 1, e);
  const bool extentsValid = e[2] > e[0] && e[1] > e[3];
  const bool viewBad = !(v->view[2] > v->view[0]) || !(v->view[1] > v->view[3]);
  if (extentsValid && viewBad) {
    std::copy(e, e + 4, v->view);
    KeepTargetNear(d);
    vdRegen(d, nullptr, true);
  }
  vdSelClear(d, 0);
  for (uint32_t id : ids)
    if (CEntity* ent = d->GetEntityByID(id)) vdSelectEntity(d, ent, 1);
}

void vdDrawNavView(CDwgEdit* d, HDC dc, int width, int height) {
  vdEnsureDisplayLists(d);
  CDisplay* disp = vdViewOf(d)->disp;
  const vdHostFillScope fills(d);  // filled areas look as they do in the window
  const int savedLayer = disp->GetPickLayer();
  const int savedTarget = disp->GetDrawTarget();
  disp->SetPickLayer(0);
  disp->SetTargetWindow();
  const int page = int(d->cur_page_id);
  double e[4];
  disp->GetExtents(page, e);  // left, top, right, bottom
  // Fitted to the whole picture like a rendered area; the window's own view,
  // context and drawing target come back afterwards.
  const RECT rc{0, 0, width, height};
  const vdWindow5 saved = disp->win1;
  HDC savedDc = disp->GetDC();
  disp->DrawPage(dc, &rc, e, page, 0, nullptr, nullptr, 0, 0, 1, nullptr);
  disp->win1 = saved;
  disp->dc = savedDc;
  disp->SetPickLayer(savedLayer);
  disp->SetDrawTarget(savedTarget);
}

// ------------------------------------------------------------------ the views follow the drawing's tables

CCADUCS* CDwgEdit::SetCurUCS(CCADUCS* ucs) {
  if (!ucs) return GetCurUCS();
  auto* cur = static_cast<CCADUCS*>(ucss()->SetCurrentByID(ucs->GetID()));
  // The display measures and draws its cursor in the current coordinate system.
  if (cur && edit_view && edit_view->disp) edit_view->disp->SetUCS(cur->GetOrigin(), cur->GetRotMat().m);
  return cur;
}

void CDwgEdit::KeepPageWindow(const CPage* page) {
  view_window[0] = page->m_view[0];
  view_window[1] = page->m_view[3];
  view_window[2] = page->m_view[2];
  view_window[3] = page->m_view[1];
}

void vdRestorePageView(CDwgEdit* d, const CPage* page) {
  vdEditView* v = d->edit_view;
  if (!v || !page || v->printPreview) return;
  const double* r = page->m_view;  // left, top, right, bottom
  if (r[0] < r[2] && r[3] < r[1]) std::copy(r, r + 4, v->view);
}

void CDwgEdit::ApplyPageView(CPage* page, bool end_tool) {
  if (!page) {
    cur_page_id = 0;
    return;
  }
  vdEditView* v = edit_view;
  HWND wnd = v ? v->wnd : nullptr;
  // What ran or was picked on the page left behind does not follow to the next one,
  // unless a block is being edited.
  if (end_tool && !edit_block) {
    if (cur_tool) vdToolFinish(this, wnd);
    vdSelClear(this, 0);
  }
  cur_page_id = page->GetID();
  KeepPageWindow(page);
  vdRestorePageView(this, page);
  if (vdEngine().sel_page_event) vdEngine().sel_page_event(this, page->GetName());
  if (v && v->disp) v->disp->SetCurrentPage(int(cur_page_id));
  vdNavReport(this, true);  // the aerial view renders the new page
  if (wnd) {
    vdUpdateScrollBars(this, wnd);
    InvalidateRect(wnd, nullptr, 0);  // the window paints the new page
  }
}

void CDwgEdit::SortLayers() {
  layers()->Sort(vdCompareLayerLevels);
  // The display draws its layer lists in the same order: higher levels first.
  vdEditView* v = edit_view;
  if (!v || !v->disp) return;
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r))
    v->disp->SetLayerOrder(int(r->GetID()), int(static_cast<CLayer*>(r)->m_level));
  v->disp->SortLayers();
  v->redrawPending = 1;
}

void CDwgEdit::ToggleAllLayers(CLayer* clicked) {
  const bool turn_on = clicked && !clicked->IsShown();
  for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) {
    auto* l = static_cast<CLayer*>(r);
    l->m_flags &= static_cast<uint8_t>(~kLayHidden2);
    if (turn_on) l->m_flags &= static_cast<uint8_t>(~kLayOff);
    else l->m_flags |= kLayOff;
    l->m_shown = turn_on ? 1 : 0;
  }
  vdEditView* v = edit_view;
  if (!v) return;
  if (v->disp)
    for (CTableRec* r = layers()->First(); r; r = CTable::Next(r)) v->disp->SetLayerVisible(int(r->GetID()), turn_on);
  if (v->wnd) InvalidateRect(v->wnd, nullptr, 0);
  v->redrawPending = 1;
}
