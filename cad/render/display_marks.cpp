// What the drawing context draws straight onto the current output besides its
// display lists: rubber bands and points from model points (clipped to the
// guard window for the call), rectangles and square marks, and the
// construction lines, whose drawn extent is the window's.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/glshim.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/render_context.h"

MPOINT* vdClipBuffer();

int CDisplay::SetClipFlag(int flag) {
  const int old = clip;
  clip = flag ? 1 : 0;
  return old;
}

int CDisplay::DrawRubberLine(const MPOINT& a, const MPOINT& b) {
  const int old = SetClipFlag(1);
  DrawModelLine(a, b);
  clip = old;
  return old;
}

int CDisplay::DrawPoint(const MPOINT& p, int mode, double size, const MPOINT* shape, const int* counts, int shapes) {
  const int old = SetClipFlag(1);
  DrawModelPoint(p, mode, size, shape, counts, shapes);
  clip = old;
  return old;
}

int CDisplay::DrawRubberPolyline(const MPOINT* model, int n) {
  const int old = SetClipFlag(1);
  if (model) DrawModelPolyline(model, n);
  clip = old;
  return old;
}

int CDisplay::DrawRubberPolyPolyline(const MPOINT* model, const int* rings, int nrings) {
  const int old = SetClipFlag(1);
  DrawModelPolyPolyline(model, rings, nrings);
  clip = old;
  return old;
}

namespace {

// Five pixel points (a closed outline) drawn as one polyline with the selected pen.
int FivePointOutline(HDC dc, const POINT q[5]) {
  vdAllocDisplayBuffers();
  POINT* px = vdRender().buffers.pixels.data();
  std::copy(q, q + 5, px);
  vdFlushPolylines();
  return Polyline(dc, px, 5);
}

}  // namespace

int CDisplay::DrawDispRect(const MPOINT& a, const MPOINT& b) {
  if (!dc) return 0;
  const POINT pa = CoordDispToWin(a), pb = CoordDispToWin(b);
  const LONG x0 = std::min(pa.x, pb.x), x1 = std::max(pa.x, pb.x);
  const LONG y0 = std::min(pa.y, pb.y), y1 = std::max(pa.y, pb.y);
  const POINT q[5] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  return FivePointOutline(dc, q);
}

void CDisplay::DrawPointMark(const MPOINT& p, unsigned w, unsigned h) {
  if (!dc) return;
  const POINT c = CoordDispToWin(view.ModelToCurrentEye(p));
  const LONG hw = LONG(w / 2), hh = LONG(h / 2);
  const POINT q[5] = {{c.x - hw, c.y + hh}, {c.x + hw, c.y + hh}, {c.x + hw, c.y - hh}, {c.x - hw, c.y - hh},
                      {c.x - hw, c.y + hh}};
  FivePointOutline(dc, q);
}

void CDisplay::DrawDispXLine(const CDispXLine* p) {
  MPOINT far0, far1;
  p->GetPoint(0, &far0);
  p->GetPoint(1, &far1);
  // The far points stand for an infinite line: what is drawn is the stretch of
  // it inside the guard window of the plan view.
  MPOINT* clipped = vdClipBuffer();
  if (ClipSegment(far0, far1, &clipped[0], &clipped[1]) == 0) return;
  clipped[0].z = far0.z;
  clipped[1].z = far1.z;
  if (IsGdiTarget()) {
    if (!dc) return;
    const COLORREF colour = vdGetColorRGB(selPen ? 261u : unsigned(p->color));
    HPEN dotted = CreatePen(PS_DOT, 1, colour);
    HGDIOBJ old = vdSelectObject(dc, dotted);
    const POINT q[2] = {CoordDispToWin(clipped[0]), CoordDispToWin(clipped[1])};
    vdFlushPolylines();
    Polyline(dc, q, 2);
    ++primitivesDrawn;
    vdSelectObject(dc, old);
    vdFlushPolylines();
    DeleteObject(dotted);
    return;
  }
  // The eyes: the clipped stretch back in model space, then through the eye's projection.
  const int target = view.drawTarget;
  view.drawTarget = 0;
  const MPOINT m0 = CoordDispToModel(clipped[0].x, clipped[0].y, 0);
  const MPOINT m1 = CoordDispToModel(clipped[1].x, clipped[1].y, 0);
  view.drawTarget = target;
  const MPOINT e0 = target == 1 ? view.ModelToLeftEye(m0) : view.ModelToRightEye(m0);
  const MPOINT e1 = target == 1 ? view.ModelToLeftEye(m1) : view.ModelToRightEye(m1);
  const POINT q0 = CoordDispToWin(e0), q1 = CoordDispToWin(e1);
  gls::Begin(gls::kLineLoop);
  gls::Vertex2i(q0.x, q0.y);
  gls::Vertex2i(q1.x, q1.y);
  gls::End();
}
