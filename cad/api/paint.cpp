// Painting: the window paint, drawing into a host context, and one eye into
// the current GL context of the shim.
#include <algorithm>

#include "api/api_common.h"
#include "api/events.h"
#include "db/layer.h"
#include "db/styles.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

HWND g_paintWnd = nullptr;
CDwgEdit* g_paintDwg = nullptr;
int g_checkStep = 0;

// Stops a long paint when navigation input is waiting for the painted window.
int CheckPending() {
  if (!g_paintWnd) return 0;
  if (vdGetPending(g_paintWnd, kPendingKeyDown) > 0 || vdGetPending(g_paintWnd, kPendingWheel) > 0) return 1;
  if (g_paintDwg && vdViewOf(g_paintDwg)->panning && vdGetPending(g_paintWnd, kPendingMouseMove) > 0) {
    vdViewOf(g_paintDwg)->redrawPending = 1;
    return 1;
  }
  return 0;
}

void BeforeDraw(HDC dc, const RECT* client) {
  if (!g_paintDwg) return;
  vdEditView* v = vdViewOf(g_paintDwg);
  int w = client ? client->right - client->left : 0, h = client ? client->bottom - client->top : 0;
  vdFirePaint(g_paintDwg, dc, 0, w, h, v->view[0], v->view[3], v->view[2], v->view[1], vdUnitsPerPixel(g_paintDwg));
}

int PolyFillHook(CEntity* owner, HDC dc, const POINT* pts, const int* counts, int rings, COLORREF color, int hl) {
  return vdFirePolyFill(owner, dc, pts, counts, rings, color, hl);
}

void EnsureBackBuffers(vdEditView* v, int w, int h) {
  if (v->backMono && v->backW == w && v->backH == h) return;
  DeleteObject(v->backMono);
  DeleteObject(v->backLeft);
  DeleteObject(v->backRight);
  v->backMono = vdCreateBitmap32(w, h, 0);
  v->backLeft = vdCreateBitmap32(w, h, 0);
  v->backRight = vdCreateBitmap32(w, h, 0);
  v->backW = w;
  v->backH = h;
}

}  // namespace

int vdPaintView(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect) {
  vdEditView* v = vdViewOf(d);
  if (v->painting) return 0;
  v->painting = 1;
  CDisplay* disp = v->disp;
  bool began = false;
  HDC pdc = dc;
  if (!pdc && IsWindow(wnd)) {
    pdc = GetDC(wnd);
    began = true;
  }
  RECT client{0, 0, 0, 0};
  if (rect) client = *rect;
  else if (!GetClientRect(wnd, &client) && pdc) vdTargetPixels(pdc, reinterpret_cast<int*>(&client.right),
                                                               reinterpret_cast<int*>(&client.bottom));
  const int W = client.right - client.left, H = client.bottom - client.top;
  const bool eye = target == 1 || target == 2;
  if (W > 0 && H > 0) {
    v->client = client;
    v->lastPaintW = W;
    v->lastPaintH = H;
    EnsureBackBuffers(v, W, H);
    HBITMAP buf = target == 1 ? v->backLeft : target == 2 ? v->backRight : v->backMono;
    HDC mem = vdCreateBitmapDC(buf);
    v->pageId = d->GetCurPage() ? int(d->GetCurPage()->GetID()) : 1;
    disp->SetCurrentPage(v->pageId);
    RECT all{0, 0, W, H};
    bool paper = false;
    if (auto* pg = d->GetCurPage()) paper = !pg->IsStandard() && pg->m_width > 1 && pg->m_height > 1;
    FillRect(mem, &all, vdColors().GetBrush(paper ? 257 : 0));
    disp->SetLineweightDisplay(d->lw_display, int(d->lw_scale));
    disp->SetPickLayer(d->only_cur_layer && d->GetCurLayer() ? int(d->GetCurLayer()->GetID()) : 0);
    if (vdEvents().polyFill) {
      disp->polyFill = &PolyFillHook;
      disp->polyFillMode = vdEvents().polyFillMode;
      vdSetPolyFillEditor(d);
    }
    g_paintWnd = wnd;
    g_paintDwg = d;
    const RECT local{0, 0, W, H};
    if (eye) {
      float oldWidth = disp->glLineWidth;
      disp->SetGLLineWidth(1);
      if (!v->panning)
        disp->DrawPage(pdc, &local, v->view, v->pageId, g_checkStep, &CheckPending, &BeforeDraw, 1, 0, 1, nullptr);
      disp->SetGLLineWidth(oldWidth);
    } else {
      disp->DrawPage(mem, &local, v->view, v->pageId, g_checkStep, &CheckPending, &BeforeDraw, 1, 0, 1, nullptr);
    }
    disp->polyFill = nullptr;
    vdFirePaint(d, mem, 1, W, H, v->view[0], v->view[3], v->view[2], v->view[1], vdUnitsPerPixel(d));
    g_paintWnd = nullptr;
    g_paintDwg = nullptr;
    if (v->stereoType == -1 || target == 0) disp->GetViewRect(v->view);
    if (!eye && pdc) BitBlt(pdc, client.left, client.top, W, H, mem, 0, 0, SRCCOPY);
    DeleteDC(mem);
  }
  if (began) {
    ReleaseDC(wnd, pdc);
    if (IsWindow(wnd)) {
      wnd->invalid = false;
      wnd->erase = false;
    }
  }
  v->painting = 0;
  return vdFireEndPaint(d);
}

int vdPaintEyeQuiet(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  const int savedTarget = disp->GetDrawTarget();
  const RECT savedClient = v->client;
  const int savedStereo = v->stereoType, savedCursor = v->cursorVisible;
  v->stereoType = 3;
  v->cursorVisible = 0;
  disp->SetDrawTarget(target);
  int r = vdPaintView(d, wnd, target, dc, rect);
  disp->SetDrawTarget(savedTarget);
  v->client = savedClient;
  v->stereoType = savedStereo;
  v->cursorVisible = savedCursor;
  return r;
}

namespace {

gls::Context* GlOf(HWND w) { return IsWindow(w) ? static_cast<gls::Context*>(w->gl) : nullptr; }

void ClearTo0() {
  COLORREF c = vdGetColorRGB(0);
  gls::ClearColor(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, 1);
}

// One eye pass into the current context: viewport, clear (unless asked not to), draw.
void EyePass(CDwgEdit* d, HWND wnd, int eye, bool clear, const RECT* vp = nullptr) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right - rc.left, H = rc.bottom - rc.top;
  if (vp) gls::Viewport(vp->left, vp->top, vp->right, vp->bottom);
  else gls::Viewport(0, 0, W, H);
  if (clear) gls::Clear(gls::kColorBuffer | gls::kDepthBuffer);
  vdDisplayOf(d)->SetDrawTarget(eye);
  vdPaintView(d, wnd, eye, nullptr, &rc);
}

// Quad-buffered: left eye into back-left, right eye into back-right (swapped when pseudoscopic).
void QuadPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx) {
  vdEditView* v = vdViewOf(d);
  gls::MakeCurrent(ctx);
  ClearTo0();
  gls::DrawBuffer(v->pseudoscopic ? gls::kBackRight : gls::kBackLeft);
  EyePass(d, wnd, 1, true);
  gls::DrawBuffer(v->pseudoscopic ? gls::kBackLeft : gls::kBackRight);
  EyePass(d, wnd, 2, true);
  gls::DrawBuffer(gls::kBackLeft);
  gls::SwapBuffers(ctx);
}

// Anaglyph: red from one eye, green and blue from the other, through the accumulation buffer.
void AnaglyphPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx) {
  vdEditView* v = vdViewOf(d);
  gls::MakeCurrent(ctx);
  ClearTo0();
  gls::DrawBuffer(gls::kBack);
  gls::Clear(gls::kColorBuffer | gls::kDepthBuffer | gls::kAccumBuffer);
  for (int pass = 0; pass < 2; ++pass) {
    int eye = (pass == 0) != (v->pseudoscopic != 0) ? 1 : 2;
    if (pass == 0) gls::ColorMask(true, false, false, true);
    else gls::ColorMask(false, true, true, true);
    EyePass(d, wnd, eye, false);
    gls::Finish();
    gls::ColorMask(true, true, true, true);
    gls::Accum(gls::kAccum, 1);
  }
  gls::Accum(gls::kReturn, 1);
  gls::SwapBuffers(ctx);
}

void InterleavedPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx, bool overUnder) {
  gls::MakeCurrent(ctx);
  ClearTo0();
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right, H = rc.bottom;
  gls::Clear(gls::kColorBuffer);
  RECT left = overUnder ? RECT{0, H / 2, W, H / 2} : RECT{0, 0, W / 2, H};
  RECT right = overUnder ? RECT{0, 0, W, H / 2} : RECT{W / 2, 0, W / 2, H};
  EyePass(d, wnd, 1, false, &left);
  EyePass(d, wnd, 2, false, &right);
  gls::Viewport(0, 0, W, H);
  gls::SwapBuffers(ctx);
}

}  // namespace

extern "C" {

CAD_API int CadWinPaint(CadDwg h, CadHwnd hw) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  HWND wnd = static_cast<HWND>(hw);
  CDisplay* disp = vdDisplayOf(d);
  vdEditView* v = vdViewOf(d);
  if (v->stereoType == -1) {
    disp->SetTargetWindow();
    return vdPaintView(d, wnd, 0, nullptr, nullptr);
  }
  gls::Context* eyeCtx = GlOf(wnd);
  if (IsWindowVisible(v->stereoWnd) && GlOf(v->stereoWnd)) eyeCtx = GlOf(v->stereoWnd);
  const bool proVisible = IsWindowVisible(v->leftProWnd) && IsWindowVisible(v->rightProWnd);
  if (!eyeCtx && !proVisible) return 0;
  gls::Context* saved = gls::Current();
  auto mono = [&] {
    disp->SetTargetWindow();
    vdPaintView(d, wnd, 0, nullptr, nullptr);
  };
  switch (v->stereoType) {
    case 0:
      if (GlOf(wnd)) QuadPasses(d, wnd, GlOf(wnd));
      break;
    case 1:
      if (GlOf(wnd) && GlOf(v->slaveWnd)) {
        gls::MakeCurrent(GlOf(wnd));
        ClearTo0();
        EyePass(d, wnd, 1, true);
        gls::MakeCurrent(GlOf(v->slaveWnd));
        ClearTo0();
        EyePass(d, v->slaveWnd, 2, true);
      }
      break;
    case 2:
      if (GlOf(v->stereoWnd)) {
        AnaglyphPasses(d, v->stereoWnd, GlOf(v->stereoWnd));
        mono();
      }
      break;
    case 3:
      if (GlOf(v->stereoWnd)) QuadPasses(d, v->stereoWnd, GlOf(v->stereoWnd));
      mono();
      break;
    case 5:
      if (GlOf(wnd)) AnaglyphPasses(d, wnd, GlOf(wnd));
      break;
    case 6:
    case 7:
      if (GlOf(v->interleavedWnd)) InterleavedPasses(d, v->interleavedWnd, GlOf(v->interleavedWnd), v->stereoType == 6);
      break;
    default:
      break;
  }
  gls::MakeCurrent(saved);
  disp->SetTargetWindow();
  if (IsWindowVisible(v->cad2dWnd)) {
    if (!v->cad2dDC) v->cad2dDC = GetDC(v->cad2dWnd);
    RECT rc;
    GetClientRect(v->cad2dWnd, &rc);
    disp->SetTargetCad2d();
    vdPaintView(d, v->cad2dWnd, 3, v->cad2dDC, &rc);
    disp->SetTargetWindow();
  }
  return 1;
}

CAD_API int CadWinDraw(CadDwg h, CadHwnd hw, CadHdc dc, int x0, int y0, int x1, int y1) {
  CDwgEdit* d = vdDwg(h);
  if (!d || vdViewOf(d)->stereoType != -1) return 0;
  RECT r{x0, y0, x1, y1};
  vdDisplayOf(d)->SetTargetWindow();
  return vdPaintView(d, static_cast<HWND>(hw), 0, static_cast<HDC>(dc), &r);
}

CAD_API int CadWinDrawEye(CadDwg h, CadHwnd hw, CadHdc dc, int x0, int y0, int x1, int y1, int eye) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  RECT r{x0, y0, x1, y1};
  CDisplay* disp = vdDisplayOf(d);
  HWND wnd = static_cast<HWND>(hw);
  if ((eye == 0 || eye == 1) && CDisplay::HasHostEyeProjection(disp))
    return vdPaintEyeQuiet(d, wnd, eye + 1, static_cast<HDC>(dc), &r);
  int target = eye == 0 ? 1 : eye == 1 ? 2 : 0;
  disp->SetDrawTarget(target);
  return vdPaintView(d, wnd, target, static_cast<HDC>(dc), &r);
}

}  // extern "C"
