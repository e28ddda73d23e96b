// Painting: the window paint, drawing into a host context, and one eye into
// the current GL context of the shim.
#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "api/api_common.h"
#include "db/events.h"
#include "api/settings.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/host_services.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/outline_font.h"
#include "render/paint_batch.h"
#include "db/ucs.h"

namespace {

// Stops a long paint when navigation input is waiting for the painted window.
int CheckPending() {
  if (!vdEngine().paint_wnd) return 0;
  if (vdGetPending(vdEngine().paint_wnd, kPendingKeyDown) > 0 || vdGetPending(vdEngine().paint_wnd, kPendingWheel) > 0) return 1;
  if (vdEngine().paint_dwg && vdNavigating(vdEngine().paint_dwg) && vdGetPending(vdEngine().paint_wnd, kPendingMouseMove) > 0) {
    vdViewOf(vdEngine().paint_dwg)->redrawPending = 1;
    return 1;
  }
  return 0;
}

// The host's Paint callback, its direct drawing going at once into the display
// with the pen of colour 7 selected into the device context for the call.
void FirePaint(CDwgEdit* d, CDisplay* disp, HDC dc, int target, int w, int h, const vdEditView& v) {
  vdPublishDisplay(disp, 1);
  // Through the polyline batch, so lines it holds keep the pen they were drawn
  // with; the pen is made on its first use.
  HGDIOBJ old = nullptr;
  if (dc) old = vdGetColorPen(7) ? vdSelectObject(dc, vdGetColorPen(7)) : vdSelectColorPen(dc, 7, 1);
  vdFirePaint(d, dc, target, w, h, v.view[0], v.view[3], v.view[2], v.view[1], vdUnitsPerPixel(d));
  if (old) vdSelectObject(dc, old);
  vdPublishDisplay(nullptr, 0);
}

// Each drawn record of an eye view: its entity's vertices, when that is switched on.
void MarkVertices(CEntity* e, HDC) { vdDrawEntityVertices(vdEngine().paint_dwg, e); }

void BeforeDraw(HDC dc, const RECT* client) {
  if (!vdEngine().paint_dwg) return;
  vdEditView* v = vdViewOf(vdEngine().paint_dwg);
  int w = client ? client->right - client->left : 0, h = client ? client->bottom - client->top : 0;
  if (vdEngine().paint_dwg->grid_shown && vdDrawingState(vdEngine().paint_dwg)->grid_level && v->stereoType == -1 && client)
    vdDrawGrids(vdEngine().paint_dwg, dc, *client);  // under the entities
  FirePaint(vdEngine().paint_dwg, v->disp, dc, 0, w, h, *v);
}

// The window-sized back buffers, made again when the size changed. False when
// they cannot be made at this size (the host's rectangle beyond what a bitmap
// holds, or no memory for it): that paint draws nothing.
bool EnsureBackBuffers(vdEditView* v, int w, int h) {
  if (v->backMono && v->backLeft && v->backRight && v->backW == w && v->backH == h) return true;
  DeleteObject(v->backMono);
  DeleteObject(v->backLeft);
  DeleteObject(v->backRight);
  DeleteObject(v->backCursor);
  v->backMono = v->backLeft = v->backRight = v->backCursor = nullptr;
  // The cursor's buffer is made again at this size when the cursor is next drawn double-buffered.
  v->backW = v->backH = 0;
  try {
    v->backMono = vdCreateBitmap32(w, h, 0);
    v->backLeft = vdCreateBitmap32(w, h, 0);
    v->backRight = vdCreateBitmap32(w, h, 0);
  } catch (const std::bad_alloc&) {
  }
  if (!v->backMono || !v->backLeft || !v->backRight) {
    DeleteObject(v->backMono);
    DeleteObject(v->backLeft);
    DeleteObject(v->backRight);
    v->backMono = v->backLeft = v->backRight = nullptr;
    return false;
  }
  v->backW = w;
  v->backH = h;
  return true;
}

}  // namespace

// A layer without a known drawing (null) is synced by the next paint of any drawing.
void vdSetLayerVisibilityPending(const CDrawing* owner) {
  std::vector<const CDrawing*>& pending = vdEngine().layers_pending;
  if (std::find(pending.begin(), pending.end(), owner) == pending.end()) pending.push_back(owner);
}

namespace {

void SyncPendingLayers(CDwgEdit* d) {
  // Only this drawing's own change: another drawing's waits for its own paint.
  std::vector<const CDrawing*>& pending = vdEngine().layers_pending;
  const size_t before = pending.size();
  std::erase_if(pending, [d](const CDrawing* o) { return !o || o == d; });
  if (pending.size() != before) vdSyncLayerDisplay(d);
}

// A paint that throws (out of memory in the display lists, a host callback)
// still gives back the context it took and ends the paint, so the editor
// paints again next time.
struct PaintUnwind {
  vdEditView* v;
  HWND wnd;
  HDC taken = nullptr;
  ~PaintUnwind() {
    if (taken) ReleaseDC(wnd, taken);
    vdEngine().paint_wnd = nullptr;
    vdEngine().paint_dwg = nullptr;
    v->painting = 0;
  }
};

}  // namespace

int vdPaintView(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect) {
  vdEditView* v = vdViewOf(d);
  if (v->painting) return 0;
  PaintUnwind unwind{v, wnd};
  vdEnsureDisplayLists(d);
  v->painting = 1;
  CDisplay* disp = v->disp;
  bool began = false;
  HDC pdc = dc;
  if (!pdc && IsWindow(wnd)) {
    pdc = GetDC(wnd);
    unwind.taken = pdc;
    began = true;
  }
  RECT client{0, 0, 0, 0};
  if (rect) client = *rect;
  else if (!GetClientRect(wnd, &client) && pdc) vdTargetPixels(pdc, reinterpret_cast<int*>(&client.right),
                                                               reinterpret_cast<int*>(&client.bottom));
  const int W = client.right - client.left, H = client.bottom - client.top;
  const bool eye = target == 1 || target == 2;
  HBITMAP buf = nullptr;
  if (W > 0 && H > 0) {
    if (v->paintMark && pdc) {
      SetTextAlign(pdc, TA_LEFT | TA_TOP);
      TextOutA(pdc, 2, 2, "P", 1);
    }
    v->client = client;
    v->lastPaintW = W;
    v->lastPaintH = H;
    if (EnsureBackBuffers(v, W, H)) buf = target == 1 ? v->backLeft : target == 2 ? v->backRight : v->backMono;
  }
  if (buf) {
    HDC mem = vdCreateBitmapDC(buf);
    v->pageId = d->GetCurPage() ? int(d->GetCurPage()->GetID()) : 1;
    disp->SetCurrentPage(v->pageId);
    RECT all{0, 0, W, H};
    FillRect(mem, &all, vdColors().GetBrush(vdIsPaperPage(d) || v->printPreview ? 257 : 0));
    disp->SetLineweightDisplay(d->lw_display, int(d->lw_scale));
    disp->SetPickLayer(d->only_cur_layer && d->GetCurLayer() ? int(d->GetCurLayer()->GetID()) : 0);
    std::optional<vdHostFillScope> fills(std::in_place, d);
    vdEngine().paint_wnd = wnd;
    vdEngine().paint_dwg = d;
    const RECT local{0, 0, W, H};
    // A long paint asks every so many primitives whether input waits for the window.
    const int checkStep = vdGlobalSettings().draw_check_step;
    const bool gridOver = d->grid_shown && !vdDrawingState(d)->grid_level;
    if (v->printPreview) {
      vdPaintPreview(d, mem, W, H);
    } else if (eye) {
      float oldWidth = disp->glLineWidth;
      disp->SetGLLineWidth(1);
      if (!v->panning)
        disp->DrawPage(pdc, &local, v->view, v->pageId, checkStep, &CheckPending, &BeforeDraw, 1, 0, 1,
                       v->drawEntityVerts ? &MarkVertices : nullptr);
      disp->SetGLLineWidth(oldWidth);
      if (gridOver) vdDrawGrids(d, pdc, local);
      // The overlay draws the running tool's rubber band; without a cursor shown
      // (after a zoom) the tool still shows its temporary geometry in this eye.
      if (!vdDrawStereoCursor(d) && d->cur_tool && !v->printPreview) d->cur_tool->ForwardRedraw();
    } else {
      disp->DrawPage(mem, &local, v->view, v->pageId, checkStep, &CheckPending, &BeforeDraw, 1, 0, 1, nullptr);
    }
    fills.reset();
    if (!v->printPreview) {
      HDC savedDC = disp->GetDC();
      disp->SetDC(mem);
      FirePaint(d, disp, mem, 1, W, H, *v);
      disp->SetDC(savedDC);
      if (v->stereoType == -1 && gridOver) vdDrawGrids(d, mem, local);
      vdDrawGrips(d, eye ? pdc : mem);
      vdDrawMarkPoint(d, eye ? pdc : mem);
    }
    vdEngine().paint_wnd = nullptr;
    vdEngine().paint_dwg = nullptr;
    // The view rectangle follows what the window shows: the mono picture, or the
    // eyes where the main window shows only them (not the stereo window's or
    // the host's eye windows beside a mono plan).
    const bool eyesBeside = v->stereoType == 2 || v->stereoType == 3 || v->stereoType == 4;
    if (!v->printPreview && (!eyesBeside || target == 0) && !vdGlobalSettings().suppress_paint_cursor)
      disp->GetViewRect(v->view);
    vdDrawAutoPanFrame(d, eye ? pdc : mem, target, W, H);
    if (!eye && pdc) BitBlt(pdc, client.left, client.top, W, H, mem, 0, 0, SRCCOPY);
    // The tool's rubber bands and growing outlines go over the picture shown,
    // never into the back buffer: each cursor draw puts them again over a copy
    // of it, and XOR drawn twice would erase them.
    if (!eye && !v->printPreview) {
      if (pdc) {
        POINT origin{0, 0};
        SetViewportOrgEx(pdc, client.left, client.top, &origin);
        vdDrawToolGraphics(d, pdc);
        SetViewportOrgEx(pdc, origin.x, origin.y, nullptr);
      } else {
        vdDrawToolGraphics(d, mem);
      }
    }
    DeleteDC(mem);
    // A mouse move already waiting draws the cursor where it goes.
    if (!eye && pdc && !v->panning && !vdGlobalSettings().suppress_paint_cursor &&
        vdGetPending(wnd, kPendingMouseMove) <= 0) {
      const bool stereoWindows = IsWindowVisible(v->stereoWnd) ||
                                 (IsWindowVisible(v->leftProWnd) && IsWindowVisible(v->rightProWnd));
      if (v->stereoType == -1 || target == 3 || (target == 0 && stereoWindows)) vdDrawCursorInto(d, pdc);
    }
  }
  if (began) {
    ReleaseDC(wnd, pdc);
    unwind.taken = nullptr;
    if (IsWindow(wnd)) {
      wnd->invalid = false;
      wnd->erase = false;
    }
    if (vdEngine().focus_editor == d) vdCmdOf(d)->line.Paint();
  }
  v->painting = 0;
  return vdFireEndPaint(d);
}

int vdPaintEyeQuiet(CDwgEdit* d, HWND wnd, int target, HDC dc, const RECT* rect) {
  // The editor's target, rectangle, stereo type and cursor switch come back
  // after the eye, also when its paint throws, and the window gets back the
  // cursor shape it had (a host callback during the eye may have changed it).
  struct Restore {
    vdEditView* v;
    HWND wnd;
    int target = v->disp->GetDrawTarget();
    RECT client = v->client;
    int stereo = v->stereoType, cursor = v->cursorVisible;
    HCURSOR shape = IsWindow(wnd) ? wnd->cursor : HCURSOR{};
    ~Restore() {
      v->disp->SetDrawTarget(target);
      v->client = client;
      v->stereoType = stereo;
      v->cursorVisible = cursor;
      if (IsWindow(wnd)) SetCursor(wnd, shape);
    }
  };
  vdEditView* v = vdViewOf(d);
  const Restore restore{v, wnd};
  v->stereoType = 3;
  v->cursorVisible = 0;
  v->disp->SetDrawTarget(target);
  return vdPaintView(d, wnd, target, dc, rect);
}

namespace {

gls::Context* GlOf(HWND w) { return IsWindow(w) ? static_cast<gls::Context*>(w->gl) : nullptr; }

// Makes a window's context current; a context of the host's GL is first made
// current on the host's side through the provider.
void Use(HWND w, gls::Context* ctx) {
  if (gls::IsHost(ctx)) vdHostGlMakeCurrent(w, 1);
  gls::MakeCurrent(ctx);
}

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
  Use(wnd, ctx);
  ClearTo0();
  gls::DrawBuffer(v->pseudoscopic ? gls::kBackRight : gls::kBackLeft);
  EyePass(d, wnd, 1, true);
  gls::DrawBuffer(v->pseudoscopic ? gls::kBackLeft : gls::kBackRight);
  EyePass(d, wnd, 2, true);
  gls::DrawBuffer(gls::kBackLeft);
  gls::SwapBuffers(ctx);
}

// Two windows: the left eye in the main window, the right eye in the slave window.
void TwoWindowPasses(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (!GlOf(wnd) || !GlOf(v->slaveWnd)) return;
  Use(wnd, GlOf(wnd));
  ClearTo0();
  EyePass(d, wnd, 1, true);
  Use(v->slaveWnd, GlOf(v->slaveWnd));
  ClearTo0();
  EyePass(d, v->slaveWnd, 2, true);
}

// Anaglyph: red from one eye, green and blue from the other, through the
// accumulation buffer; as a plain blend both eyes at half weight.
void AnaglyphPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx, bool blend = false) {
  vdEditView* v = vdViewOf(d);
  Use(wnd, ctx);
  ClearTo0();
  gls::DrawBuffer(gls::kBack);
  gls::Clear(gls::kColorBuffer | gls::kDepthBuffer | gls::kAccumBuffer);
  for (int pass = 0; pass < 2; ++pass) {
    int eye = (pass == 0) != (v->pseudoscopic != 0) ? 1 : 2;
    if (!blend) {
      if (pass == 0) gls::ColorMask(true, false, false, true);
      else gls::ColorMask(false, true, true, true);
    }
    EyePass(d, wnd, eye, blend);
    gls::Finish();
    gls::ColorMask(true, true, true, true);
    // The anaglyph's buffer holds both eyes' channels after the second pass, so
    // each pass loads it; the blend adds the two eyes at half weight.
    gls::Accum(blend ? gls::kAccum : gls::kLoad, blend ? 0.5f : 1);
  }
  gls::Accum(gls::kReturn, 1);
  gls::SwapBuffers(ctx);
}

// The cursor's model point in the current coordinate system, as the interleaved
// output writes it under each eye.
std::string CursorCoordinates(CDwgEdit* d) {
  MPOINT p = vdViewOf(d)->cursorModel;
  if (const CCADUCS* u = d->GetCurUCS(); u && !u->IsWCS()) p = u->WCSToUCS(p);
  char text[128];
  std::snprintf(text, sizeof text, "%.3lf : %.3lf : %.3lf", p.x, p.y, p.z);
  return text;
}

// The coordinates in colour 256 at (10, height - 10) of the eye's picture.
void DrawCoordinates(const std::string& text, int height) {
  static const COutlineFont font(nullptr, "Arial", 14, 700);
  double was[3];
  gls::GetColor(was);
  const COLORREF c = vdGetColorRGB(256);
  gls::Color3d(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  font.DrawText(10, height - 10, 0, text.c_str());
  gls::Color3d(was[0], was[1], was[2]);
}

// Interleaved output: the two eyes squeezed into the halves of one picture
// (viewports in GL order, y from the bottom); leftBelow puts the left eye in the
// lower half. The window's own paint writes the cursor's coordinates under each eye.
void InterleavedPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx, bool overUnder, bool leftBelow = false,
                       bool coordinates = false) {
  Use(wnd, ctx);
  ClearTo0();
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right, H = rc.bottom;
  const std::string text = coordinates ? CursorCoordinates(d) : std::string();
  gls::Clear(gls::kColorBuffer);
  RECT upper{0, H / 2, W, H / 2}, lower{0, 0, W, H / 2};
  RECT left = overUnder ? (leftBelow ? lower : upper) : RECT{0, 0, W / 2, H};
  RECT right = overUnder ? (leftBelow ? upper : lower) : RECT{W / 2, 0, W / 2, H};
  EyePass(d, wnd, 1, false, &left);
  if (coordinates) DrawCoordinates(text, H);
  EyePass(d, wnd, 2, false, &right);
  if (coordinates) DrawCoordinates(text, H);
  gls::Viewport(0, 0, W, H);
  gls::SwapBuffers(ctx);
}

// Fills a pixel rectangle (x0, y0 inclusive, x1, y1 exclusive) with the clear colour.
void FillClear(int x0, int y0, int x1, int y1) {
  if (x1 <= x0 || y1 <= y0) return;
  double c[3];
  gls::GetColor(c);
  COLORREF bg = vdGetColorRGB(0);
  gls::Color3d(GetRValue(bg) / 255.0, GetGValue(bg) / 255.0, GetBValue(bg) / 255.0);
  gls::Begin(gls::kQuads);
  gls::Vertex2i(x0, y0);
  gls::Vertex2i(x1, y0);
  gls::Vertex2i(x1, y1);
  gls::Vertex2i(x0, y1);
  gls::End();
  gls::Color3d(c[0], c[1], c[2]);
}

// Mono blend: the left eye at 75 % outside a square around the cursor, both eyes at half inside it.
void BlendPasses(CDwgEdit* d, HWND wnd, gls::Context* ctx) {
  vdEditView* v = vdViewOf(d);
  Use(wnd, ctx);
  ClearTo0();
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  const int W = rc.right, H = rc.bottom, cx = v->cursorPix.x, cy = v->cursorPix.y;
  const int h = int(v->monoBlend * std::min(W + 1, H + 1) / 100.0 * 0.5 + 0.5);
  gls::Clear(gls::kColorBuffer | gls::kAccumBuffer);
  EyePass(d, wnd, 1, true);
  FillClear(cx - h, cy - h, cx + h, cy + h);
  gls::Finish();
  gls::Accum(gls::kLoad, 0.75f);
  for (int eye = 1; eye <= 2; ++eye) {
    EyePass(d, wnd, eye, true);
    FillClear(0, 0, cx - h, H);
    FillClear(cx + h, 0, W, H);
    FillClear(cx - h, 0, cx + h, cy - h);
    FillClear(cx - h, cy + h, cx + h, H);
    gls::Finish();
    gls::Accum(gls::kAccum, 0.5f);
  }
  gls::Accum(gls::kReturn, 1);
  gls::SwapBuffers(ctx);
}

}  // namespace

extern "C" {

CAD_API int CadWinPaint(CadDwg h, CadHwnd hw) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  HWND wnd = vdWnd(hw);
  if (wnd) vdUseWindowView(d, wnd);
  CDisplay* disp = vdDisplayOf(d);
  vdEditView* v = vdViewOf(d);
  SyncPendingLayers(d);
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
    case 1: TwoWindowPasses(d, wnd); break;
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
      if (GlOf(v->interleavedWnd))
        InterleavedPasses(d, v->interleavedWnd, GlOf(v->interleavedWnd), v->stereoType == 6, false, true);
      break;
    case 8:
      if (GlOf(wnd)) BlendPasses(d, wnd, GlOf(wnd));
      break;
    default:
      break;
  }
  gls::MakeCurrent(saved);
  if (gls::IsHost(eyeCtx)) vdHostGlMakeCurrent(wnd, 0);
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
  if (!d) return 0;
  if (hw) vdUseWindowView(d, vdWnd(hw));
  vdEditView* v = vdViewOf(d);
  HWND wnd = vdWnd(hw);
  SyncPendingLayers(d);
  if (v->stereoType == -1) {
    RECT r{x0, y0, x1, y1};
    vdDisplayOf(d)->SetTargetWindow();
    return vdPaintView(d, wnd, 0, vdDc(dc), &r);
  }
  // Stereo: only the main window, through its rendering context.
  gls::Context* ctx = GlOf(wnd);
  if (wnd != v->wnd || !ctx) return 0;
  gls::Context* saved = gls::Current();
  switch (v->stereoType) {
    case 0: QuadPasses(d, wnd, ctx); break;
    case 1: TwoWindowPasses(d, wnd); break;
    case 5: AnaglyphPasses(d, wnd, ctx); break;
    case 8: AnaglyphPasses(d, wnd, ctx, true); break;
    case 6:
    case 7: InterleavedPasses(d, wnd, ctx, true, true); break;
    default: break;
  }
  gls::MakeCurrent(saved);
  if (gls::IsHost(ctx)) vdHostGlMakeCurrent(wnd, 0);
  vdDisplayOf(d)->SetTargetWindow();
  return 1;
}

// The cursor drawn into a host context; with a tool or a grip drag running the
// back buffer first erases the previous cursor and rubber bands.
CAD_API void CadWinDrawCursor(CadDwg h, CadHwnd hw, CadHdc dc) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return;
  HWND wnd = vdWnd(hw);
  // Without a context of the host's, the window's own.
  HDC hdc = vdDc(dc), taken = nullptr;
  if (!hdc && IsWindow(wnd)) hdc = taken = GetDC(wnd);
  if (!hdc) return;
  struct Release {
    HWND wnd;
    HDC dc;
    ~Release() {
      if (dc) ReleaseDC(wnd, dc);
    }
  } release{wnd, taken};
  if (wnd) vdUseWindowView(d, wnd);
  vdSetPending(wnd, kPendingMouseMove, 0);
  vdEditView* v = vdViewOf(d);
  v->cursorDisp = v->disp->CoordModelToDisp(v->cursorModel);
  v->cursorPix = v->disp->CoordDispToWin(v->cursorDisp);  // the host may have moved the cursor by its model point
  if (vdOverlayBusy(d)) return;  // asked again from the cursor's own event: that overlay stands
  if ((d->cur_tool || v->gripDrag) && v->backMono) {
    HDC mem = vdCreateBitmapDC(v->backMono);
    if (mem) BitBlt(hdc, 0, 0, v->backW, v->backH, mem, 0, 0, SRCCOPY);
    DeleteDC(mem);
    vdDrawToolGraphics(d, hdc);
  }
  vdDrawCursorInto(d, hdc);
}

CAD_API int CadWinDrawEye(CadDwg h, CadHwnd hw, CadHdc dc, int x0, int y0, int x1, int y1, int eye) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  RECT r{x0, y0, x1, y1};
  CDisplay* disp = vdDisplayOf(d);
  HWND wnd = vdWnd(hw);
  SyncPendingLayers(d);
  if ((eye == 0 || eye == 1) && CDisplay::HasHostEyeProjection(disp))
    return vdPaintEyeQuiet(d, wnd, eye + 1, vdDc(dc), &r);
  int target = eye == 0 ? 1 : eye == 1 ? 2 : 0;
  disp->SetDrawTarget(target);
  return vdPaintView(d, wnd, target, vdDc(dc), &r);
}

}  // extern "C"
