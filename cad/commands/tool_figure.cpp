/*
 * Turns model or display points into window pixels and draws them in one of two ways: with GDI
 * into a device context for the plain view, or with GL into the eye being drawn. FigurePen and
 * EyePen set up the drawing state and undo it when they go out of scope, so each figure leaves the
 * context ready for the next one. Model runs of the plain view pass through display points before
 * they become pixels. Previews are first captured as runs of model points and painted afterwards.
 * vdCornerBand keeps a selection window's state between mouse moves and picks the GDI or the GL
 * way at each redraw.
 */
#include "commands/tool_figure.h"

#include <algorithm>
#include <cmath>

#include "editor/cmd_tool.h"
#include "editor/edit_view.h"
#include "editor/display_generators_a.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/outline_font.h"
#include "render/paint_batch.h"

namespace {

CDisplay* FigureDisplay(CCmdTool* t) { return vdViewOf(t->dwg)->disp; }

// The pen selected into a context for the life of the object, with its raster
// operation and background.
class FigurePen {
 public:
  // Polylines still waiting in the batch are flushed before the context's state changes. The
  // previous value of each setting is kept for the destructor.
  FigurePen(HDC dc, const vdBandPen& p) : m_dc(dc) {
    vdFlushPolylines();
    m_pen = CreatePen(p.style, std::max(1, p.width), p.color);
    m_old = SelectObject(dc, m_pen);
    m_rop = SetROP2(dc, p.xor_mode ? R2_XORPEN : R2_COPYPEN);
    m_mode = SetBkMode(dc, p.opaque ? OPAQUE : TRANSPARENT);
    m_back = SetBkColor(dc, p.back);
  }
  // The old pen goes back before DeleteObject, because GDI does not delete a pen that is still
  // selected into a context.
  ~FigurePen() {
    SetBkColor(m_dc, m_back);
    SetBkMode(m_dc, m_mode);
    SetROP2(m_dc, m_rop);
    SelectObject(m_dc, m_old);
    DeleteObject(m_pen);
  }
  // A copy would restore the context and delete the same pen a second time.
  FigurePen(const FigurePen&) = delete;
  FigurePen& operator=(const FigurePen&) = delete;

 private:
  HDC m_dc;
  HPEN m_pen;
  HGDIOBJ m_old;
  int m_rop, m_mode;
  COLORREF m_back;
};

void GlColour(COLORREF rgb) { gls::Color3ub(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)); }

// Stippled GL drawing for the life of the object; white again at its end, as the views draw.
class EyePen {
 public:
  // A stipple of 0 means a solid line. With factor 1 each pattern bit covers one pixel, lowest bit
  // first: 0x0F0F gives four pixels on, four off.
  EyePen(COLORREF rgb, unsigned short stipple) : m_stipple(stipple != 0) {
    GlColour(rgb);
    if (m_stipple) {
      gls::Enable(gls::kLineStipple);
      gls::LineStipple(1, stipple);
    }
  }
  // The colour becomes white, not what it was before, so an EyePen nested in another would leave
  // the outer one drawing in white.
  ~EyePen() {
    if (m_stipple) gls::Disable(gls::kLineStipple);
    gls::Color3ub(255, 255, 255);
  }
  EyePen(const EyePen&) = delete;
  EyePen& operator=(const EyePen&) = delete;

 private:
  bool m_stipple;
};

// The line loop closes itself, so the first corner is not repeated as it must be for Polyline.
void EyeLoop(const POINT* q, int n) {
  gls::Begin(gls::kLineLoop);
  for (int i = 0; i < n; ++i) gls::Vertex2i(q[i].x, q[i].y);
  gls::End();
}

}  // namespace

vdBandPen vdDottedBandPen(bool phase) {
  vdBandPen p;
  p.style = PS_DOT;
  p.opaque = true;
  p.color = phase ? RGB(255, 255, 255) : RGB(0, 0, 0);
  p.back = phase ? RGB(0, 0, 0) : RGB(255, 255, 255);
  return p;
}

vdBandPen vdPalettePen(unsigned index) {
  vdBandPen p;
  p.color = vdGetColorRGB(index);
  return p;
}

// The colour stays the default white, which inverts every colour bit beneath it: black turns
// white, and a second drawing restores black. Callers may set another colour afterwards.
vdBandPen vdXorPen(bool dotted) {
  vdBandPen p;
  p.style = dotted ? PS_DOT : PS_SOLID;
  p.xor_mode = true;
  return p;
}

MPOINT vdToolCursor(CCmdTool* t) { return vdViewOf(t->dwg)->cursorModel; }

// The answer depends on the draw target at the time of the call: targets 1 and 2 go through the
// eye's projection, the others through the plain mapping.
POINT vdToolPixel(CCmdTool* t, const MPOINT& model) {
  CDisplay* disp = FigureDisplay(t);
  const int target = disp->GetDrawTarget();
  return target == 1 || target == 2 ? disp->CoordDispToWin(disp->EyePoint(model)) : disp->CoordModelToWin(model);
}

void vdPaintDispRun(CCmdTool* t, HDC dc, const std::vector<MPOINT>& disp, const vdBandPen& pen) {
  if (!dc || disp.size() < 2) return;
  CDisplay* d = FigureDisplay(t);
  std::vector<POINT> q;
  q.reserve(disp.size());
  for (const MPOINT& p : disp) q.push_back(d->CoordDispToWin(p));
  FigurePen use(dc, pen);
  Polyline(dc, q.data(), int(q.size()));
}

void vdPaintModelRun(CCmdTool* t, HDC dc, const std::vector<MPOINT>& model, const vdBandPen& pen) {
  std::vector<MPOINT> disp;
  disp.reserve(model.size());
  for (const MPOINT& p : model) disp.push_back(FigureDisplay(t)->CoordModelToDisp(p));
  vdPaintDispRun(t, dc, disp, pen);
}

// For side 5 at pixel x 100, h is 2 and the square runs from 98 to 102. An even side of 4 gives 98
// to 101, so the centre pixel lies right of the middle.
void vdPaintSquare(CCmdTool* t, HDC dc, const MPOINT& model, int side, const vdBandPen& pen, const COLORREF* fill) {
  if (!dc) return;
  const POINT c = FigureDisplay(t)->CoordModelToWin(model);
  const int h = side / 2, l = c.x - h, top = c.y - h, r = c.x - h + side - 1, b = c.y - h + side - 1;
  if (fill) {
    // FillRect leaves out the right and bottom edges, hence the added 1.
    RECT rc{l, top, r + 1, b + 1};
    HBRUSH brush = CreateSolidBrush(*fill);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  }
  // The last pixel of a one-pixel polyline is not drawn: the loop ends where it began.
  const POINT q[5] = {{l, top}, {r, top}, {r, b}, {l, b}, {l, top}};
  FigurePen use(dc, pen);
  Polyline(dc, q, 5);
}

void vdPaintDispRect(CCmdTool* t, HDC dc, const MPOINT& a, const MPOINT& b, bool dotted) {
  const std::vector<MPOINT> r = {a, {a.x, b.y, 0}, b, {b.x, a.y, 0}, a};
  vdBandPen pen = vdXorPen(dotted);
  pen.color = vdSelectionColor(t->dwg);
  vdPaintDispRun(t, dc, r, pen);
}

// Each polygon is a separate Polygon call, so one lying inside another is filled over it and cuts
// no hole. The pen's background mode and raster operation act on the brush too: with an opaque pen
// the gaps of a hatch take the pen's back colour.
void vdPaintFilledPolygons(CCmdTool* t, HDC dc, const std::vector<std::vector<MPOINT>>& disp, const vdBandPen& pen,
                           int hatch, COLORREF colour) {
  if (!dc) return;
  CDisplay* d = FigureDisplay(t);
  HBRUSH brush = hatch < 0 ? CreateSolidBrush(colour) : CreateHatchBrush(hatch, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  {
    // The inner block restores the pen and modes before the brush is taken out and deleted.
    FigurePen use(dc, pen);
    for (const auto& poly : disp) {
      if (poly.size() < 3) continue;
      std::vector<POINT> q;
      for (const MPOINT& p : poly) q.push_back(d->CoordDispToWin(p));
      Polygon(dc, q.data(), int(q.size()));
    }
  }
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

std::vector<std::vector<MPOINT>> vdToolPreviewRuns(const std::function<void()>& preview) {
  std::vector<std::vector<MPOINT>> runs;
  vdCaptureScope capture(&runs);
  preview();
  return runs;
}

void vdPaintToolPreview(CCmdTool* t, HDC dc, const std::function<void()>& preview) {
  std::vector<std::vector<MPOINT>> runs;
  std::vector<int> colours;
  {
    // The capture ends with this block, so both lists are complete before painting reads them.
    vdCaptureScope capture(&runs, &colours);
    preview();
  }
  vdBandPen pen = vdXorPen(false);
  for (size_t i = 0; i < runs.size(); ++i) {
    // A run without a captured colour falls back to palette colour 7.
    pen.color = vdGetColorRGB(unsigned(i < colours.size() ? colours[i] : 7));
    vdPaintModelRun(t, dc, runs[i], pen);
  }
}

void vdEyeRun(CCmdTool* t, const std::vector<MPOINT>& model, COLORREF rgb, unsigned short stipple) {
  // Returns before the pen is made, so a run too short to draw leaves the GL colour untouched.
  if (model.size() < 2) return;
  EyePen pen(rgb, stipple);
  FigureDisplay(t)->DrawModelPolyline(model.data(), int(model.size()));
}

void vdEyeRuns(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs, COLORREF rgb, unsigned short stipple) {
  for (const auto& run : runs) vdEyeRun(t, run, rgb, stipple);
}

void vdEyeMarker(CCmdTool* t, const MPOINT& model, int half_w, int half_h, COLORREF rgb) {
  // The centre is projected and the half sizes are added in pixels, so the marker keeps its size
  // at any zoom.
  const POINT c = vdToolPixel(t, model);
  const POINT q[4] = {{c.x - half_w, c.y - half_h}, {c.x + half_w, c.y - half_h}, {c.x + half_w, c.y + half_h},
                      {c.x - half_w, c.y + half_h}};
  EyePen pen(rgb, 0);
  EyeLoop(q, 4);
}

void vdEyeRect(CCmdTool* t, const MPOINT& a, const MPOINT& b, COLORREF rgb, unsigned short stipple) {
  // The height of b is ignored: from (0,0,5) to (10,10,9) the far corner is drawn at (10,10,5).
  vdEyeRun(t, {a, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}, a}, rgb, stipple);
}

void vdEyeWinRect(CCmdTool* t, const MPOINT& a, const MPOINT& b, COLORREF rgb, unsigned short stipple) {
  const POINT p = vdToolPixel(t, a), q = vdToolPixel(t, b);
  const POINT r[4] = {p, {q.x, p.y}, q, {p.x, q.y}};
  EyePen pen(rgb, stipple);
  EyeLoop(r, 4);
}

void vdEyeText(CCmdTool* t, const MPOINT& model, const std::string& text, COLORREF rgb, int dx, int dy) {
  // Built at the first call and shared by all later ones.
  static const COutlineFont font(nullptr, "DejaVu Sans", 13, 400);
  const POINT c = vdToolPixel(t, model);
  EyePen pen(rgb, 0);
  font.DrawText(c.x + dx, c.y + dy, 0, text.c_str());
}

void vdCornerBand::Draw(CCmdTool* t) const {
  if (!m_on) return;
  if (HDC dc = t->PaintingDc()) {
    // The plain view needs a Move since Begin, as m_cursor holds nothing current before it. Equal
    // x counts as crossing: from a corner at 50, a cursor at 50 or 10 gives dots, one at 90 a
    // solid line.
    if (m_moved) vdPaintDispRect(t, dc, m_disp, m_cursor, m_cursor.x <= m_disp.x);
    return;
  }
  const int target = FigureDisplay(t)->GetDrawTarget();
  // With stereoType -1 and no eye as target there is nothing to draw outside a paint. Otherwise
  // the band runs to the editor's own cursor, so it needs no Move.
  if (vdViewOf(t->dwg)->stereoType == -1 && target != 1 && target != 2) return;
  t->GlRectToCursor(m_model, vdToolCursor(t).x <= m_model.x);
}
