// Drawing of the display primitives: lines, polylines with linetype patterns,
// wide polylines, polygons and fills, point markers, hatch lines, labels,
// images, polyline marks and the small direct drawings.
//
// Sections, in order:
//   - brushes, eye sets and run emission
//   - lines: display, model, XOR and rubber-band; dots, grip boxes and page sheets
//   - display lines and polylines with line types and widths
//   - filled quads, polylines, regions, polygons and poly-polygons
//   - points, hatches, null entities, images and polyline marks
//   - the draw-target sets, vertex polylines and polygons, and the 3D cross
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "db/geom.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"
#include "render/render_context.h"

int vdGetImageBorder();
double vdGetMiterLimit();

namespace {


HBRUSH CheckerBrush() {
  // Made once and kept for later calls. The bitmap can go at once because the pattern brush holds
  // its own copy. It is monochrome, so FillRegion sets the text and background colours that it is
  // painted with.
  static HBRUSH brush = [] {
    const BYTE bits[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH b = CreatePatternBrush(bm);
    DeleteObject(bm);
    if (b) b->stock = true;
    return b;
  }();
  return brush;
}

}  // namespace

HBRUSH CDisplay::GetFillBrush(int index) {
  // Monochrome wins over the two fill switches. The cast to unsigned turns a negative index into a
  // huge one, so it falls back to brush 7 like any other index outside the table.
  if (monochrome) index = 7;
  else if (fillSwitch1 && fillSwitch2) index = 0;
  return vdColors().GetBrush(unsigned(index) < kVdColorCount ? unsigned(index) : 7);
}

HBRUSH CDisplay::FillOverride() const {
  // Null means no override, and callers then go on to the primitive's own colour. A negative
  // fillOverrideColor switches the override off.
  return fillOverrideColor >= 0 ? vdColors().GetBrush(unsigned(fillOverrideColor)) : nullptr;
}

// The eye point set of the current target, re-projected for dynamic-Z primitives.
const MPOINT& CDisplay::EyeSet(const vdPointSets& s, int i, MPOINT* tmp, std::uint8_t dynZ) const {
  const MPOINT& p = view.drawTarget == 1 ? s.Left()[i] : s.Right()[i];
  // With dynZ the stored x and y are model coordinates that still need projecting at
  // view.currentZ. The result then refers to tmp, so tmp must live as long as the reference is
  // used.
  if (!dynZ) return p;
  *tmp = EyePoint(MPOINT{p.x, p.y, view.currentZ});
  return *tmp;
}

// Pixel runs of a point list: consecutive points on one pixel collapse (the
// last point of an unclipped list, or with keep_last of any list, is always
// kept), a vertex flag 1 starts a new run at that vertex, which counts as drawn
// only on another pixel than the run before ended, and a clip break mark ends
// the run after its point. A run left with one pixel is dropped, or with
// keep_single drawn as that pixel.
template <class Sink>
void CDisplay::EmitRuns(const MPOINT* src, int count, const std::uint8_t* flags, const std::uint8_t* brk, Sink&& sink,
                        bool keep_single, bool keep_last) {
  std::vector<POINT> run;
  auto out = [&]() {
    // GDI leaves off the last pixel of a line, so a line that ends where it starts would show
    // nothing. Ending it one pixel further right and down makes the single pixel appear.
    if (run.size() == 1 && keep_single) run.push_back(POINT{run[0].x + 1, run[0].y + 1});
    if (run.size() >= 2) sink(run.data(), int(run.size()));
    run.clear();
  };
  int i = 0;
  // A vertex followed by a run start would be a run of one point, so the start moves on to the
  // last of such vertices.
  if (flags)
    while (i + 1 < count && flags[i + 1] == 1) ++i;
  if (count < 1) return;
  run.push_back(Pix(src[i]));
  ++primitivesDrawn;
  for (++i; i < count; ++i) {
    if (flags && flags[i] == 1) {
      const bool ended = !run.empty();
      // out() empties the run, so its last pixel has to be copied before the call for the
      // comparison below.
      const POINT last = ended ? run.back() : POINT{};
      out();
      while (i + 1 < count && flags[i + 1] == 1) ++i;
      const POINT px = Pix(src[i]);
      run.push_back(px);
      if (!ended || px.x != last.x || px.y != last.y) ++primitivesDrawn;
      continue;
    }
    POINT px = Pix(src[i]);
    bool mark = brk && brk[i];
    // For points on pixels 5, 5, 6, 6 of one row an unclipped list gives 5, 6, 6, while a clipped
    // list without keep_last gives 5, 6.
    const bool lastKept = (keep_last || !brk) && i == count - 1;
    if (mark || lastKept || run.empty() || px.x != run.back().x || px.y != run.back().y) {
      run.push_back(px);
      ++primitivesDrawn;
    }
    if (mark) {
      out();
      // The point after a break mark is where the path comes back into the window. It starts a new
      // run, so no line is drawn across the gap between the two.
      if (i + 1 < count) {
        ++i;
        run.push_back(Pix(src[i]));
        ++primitivesDrawn;
      }
    }
  }
  out();
}

// ---- segments, dots, grips ----

void CDisplay::DrawDisplayLine(const MPOINT& a, const MPOINT& b) {
  // Eye images take the line unclipped through the gls calls. For a GDI target it is clipped to
  // the guard window first, and lines with no part inside are dropped without being counted.
  if (!IsGdiTarget()) {
    POINT pa = Pix(a), pb = Pix(b);
    gls::Begin(gls::kLines);
    gls::Vertex2i(pa.x, pa.y);
    gls::Vertex2i(pb.x, pb.y);
    gls::End();
    return;
  }
  // ClipSegment fills in x and y only, so the results start as copies of the ends and keep their
  // z.
  MPOINT ca = a, cb = b;
  if (clip && ClipSegment(a, b, &ca, &cb) == 0) return;
  POINT p[2] = {Pix(ca), Pix(cb)};
  if (p[0].x == p[1].x && p[0].y == p[1].y) {
    p[1].x += 1;
    p[1].y += 1;
  }
  // The line joins the polyline batch. Methods that draw on the DC directly call vdFlushPolylines
  // first, which keeps the drawing in the order of the calls.
  vdBatchPolyline(dc, p, 2);
  ++primitivesDrawn;
}

// The eye targets go through EyePoint and so may use the host's projection; the others use the
// view's current eye.
void CDisplay::DrawModelLine(const MPOINT& a, const MPOINT& b) {
  const int t = view.drawTarget;
  if (t == 1 || t == 2) DrawDisplayLine(EyePoint(a), EyePoint(b));
  else DrawDisplayLine(view.ModelToCurrentEye(a), view.ModelToCurrentEye(b));
}

// Borrows the window's DC for one line and gives it back. The overload for a DC does the drawing,
// so a caller with several lines can get the DC once.
void CDisplay::XorDisplayLine(HWND wnd, const MPOINT& a, const MPOINT& b, int style, COLORREF colour) const {
  if (!wnd) return;
  HDC wdc = ::GetDC(wnd);
  if (!wdc) return;
  XorDisplayLine(wdc, a, b, style, colour);
  ReleaseDC(wnd, wdc);
}

void CDisplay::XorDisplayLine(HDC wdc, const MPOINT& a, const MPOINT& b, int style, COLORREF colour) const {
  if (!wdc) return;
  // XOR drawing undoes itself: the same line drawn a second time restores the pixels. That works
  // only if the points, style, colour and view are unchanged between the two calls.
  int old = SetROP2(wdc, R2_XORPEN);
  const int oldBk = SetBkMode(wdc, TRANSPARENT);  // the gaps of a dotted pen stay untouched
  HPEN pen = CreatePen(style, 1, colour);
  HGDIOBJ oldPen = SelectObject(wdc, pen);
  POINT pa = CoordDispToWin(a), pb = CoordDispToWin(b);
  MoveToEx(wdc, pa.x, pa.y, nullptr);
  LineTo(wdc, pb.x, pb.y);
  // The old pen goes back before the new one is deleted, because GDI cannot properly delete a pen
  // that is still selected.
  SelectObject(wdc, oldPen);
  DeleteObject(pen);
  SetBkMode(wdc, oldBk);
  SetROP2(wdc, old);
}

void CDisplay::XorRubberLine(HWND wnd, const MPOINT& a, const MPOINT& b) const {
  XorDisplayLine(wnd, CoordModelToDisp(a), CoordModelToDisp(b));
}

// The points are projected anew at each call, so the view must be the same when the polyline is
// drawn again to remove it.
void CDisplay::XorRubberPolyline(HWND wnd, const MPOINT* model, int n, bool closed, COLORREF colour) const {
  if (!wnd || !model || n < 2) return;
  HDC wdc = ::GetDC(wnd);
  if (!wdc) return;
  XorRubberPolyline(wdc, model, n, closed, colour);
  ReleaseDC(wnd, wdc);
}

void CDisplay::XorRubberPolyline(HDC wdc, const MPOINT* model, int n, bool closed, COLORREF colour) const {
  if (!wdc || !model || n < 2) return;
  int old = SetROP2(wdc, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(wdc, pen);
  // One pen path: a joint's pixel is drawn once, so XOR leaves no holes there.
  POINT first = CoordDispToWin(CoordModelToDisp(model[0]));
  MoveToEx(wdc, first.x, first.y, nullptr);
  for (int i = 1; i < n; ++i) {
    POINT q = CoordDispToWin(CoordModelToDisp(model[i]));
    LineTo(wdc, q.x, q.y);
  }
  // LineTo leaves out its end pixel, so the first pixel is not inverted a second time when the
  // path closes.
  if (closed) LineTo(wdc, first.x, first.y);
  SelectObject(wdc, oldPen);
  DeleteObject(pen);
  SetROP2(wdc, old);
}

void CDisplay::DrawDot(const MPOINT& p) {
  // Unlike ClipSegment, this leaves out a dot that lies exactly on the guard border.
  if (clip && !(p.x > guard[0] && p.x < guard[2] && p.y < guard[1] && p.y > guard[3])) return;
  POINT px = Pix(p);
  if (!IsGdiTarget()) {
    // The point size is state shared with other drawing, so the old value is put back after the
    // dot.
    float old = gls::GetPointSize();
    gls::PointSize(4);
    gls::Begin(gls::kPoints);
    gls::Vertex2i(px.x, px.y);
    gls::End();
    gls::PointSize(old);
  } else if (dc) {
    vdFlushPolylines();
    POINT q[2] = {px, {px.x + 1, px.y + 1}};
    Polyline(dc, q, 2);
  }
  ++primitivesDrawn;
}

void CDisplay::DrawGripBox(const MPOINT& p) {
  if (view.drawTarget == 3) return;
  // The box is built in pixels around the projected point, so it keeps its size at any zoom. A
  // grip size of 5 reaches from 5 pixels before the centre to 5 after it.
  POINT c = Pix(p);
  int g = vdGetGripSize();
  POINT q[5] = {{c.x - g, c.y - g}, {c.x + g, c.y - g}, {c.x + g, c.y + g}, {c.x - g, c.y + g}, {c.x - g, c.y - g}};
  if (!IsGdiTarget()) {
    gls::Begin(gls::kLineLoop);
    // A line loop closes itself, so it takes four points; Polyline does not and needs the repeated
    // fifth.
    for (int i = 0; i < 4; ++i) gls::Vertex2i(q[i].x, q[i].y);
    gls::End();
  } else if (dc) {
    vdFlushPolylines();
    Polyline(dc, q, 5);
  }
}

void CDisplay::DrawPageSheet(double w, double h) {
  const vdWindow5& v = win1;
  // Skips a sheet, which runs from (0,0) to (w,h), when it lies wholly outside the view.
  if (!(v.right > 0) || !(w > v.left) || !(v.top > 0) || !(h > v.bottom)) return;
  double W = v.right - v.left, H = v.top - v.bottom;
  double l = 0, r = w, b = 0, t = h;
  // Edges far outside are pulled in to one view width or height beyond the view, which keeps the
  // pixel values small at high zoom. With a view from 500 to 600 and w = 10000 the sheet is drawn
  // from 400 to 700, and its ends stay out of sight.
  if (v.left - W > l) l = v.left - W;
  if (r > v.right + W) r = v.right + W;
  if (v.bottom - H > b) b = v.bottom - H;
  if (t > v.top + H) t = v.top + H;
  POINT a = Pix(MPOINT{l, t, 0}), c = Pix(MPOINT{r, b, 0});
  if (!dc || !IsGdiTarget()) return;
  DrawPaperSheet(RECT{a.x, a.y, c.x, c.y});
}

void CDisplay::DrawPaperSheet(const RECT& sheet) {
  if (!dc) return;
  vdFlushPolylines();
  // The order gives the look: the sheet covers all of the shadow but a strip 7 pixels wide at the
  // right and bottom, and the frame goes on top.
  const RECT shadow{sheet.left + 7, sheet.top + 7, sheet.right + 7, sheet.bottom + 7};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(dc, &shadow, grey);
  DeleteObject(grey);
  // This brush belongs to the colour table and must not be deleted here, unlike the two made in
  // this method.
  FillRect(dc, &sheet, vdColors().GetBrush(258));
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FrameRect(dc, &sheet, black);
  DeleteObject(black);
}

// ---- lines and polylines ----

void CDisplay::DrawDispLine(const CDispLine* p) {
  MPOINT ta, tb;
  MPOINT a = p->p[0], b = p->p[1];
  if (!IsGdiTarget()) {
    // The six points are three pairs: display at 0, left eye at 2 and right eye at 4. With dynZ
    // the eye pairs hold model x and y and are projected at view.currentZ.
    const int o = view.drawTarget == 1 ? 2 : 4;
    a = p->p[o];
    b = p->p[o + 1];
    if (p->dynZ) {
      ta = EyePoint(MPOINT{a.x, a.y, view.currentZ});
      tb = EyePoint(MPOINT{b.x, b.y, view.currentZ});
      a = ta;
      b = tb;
    }
  }
  // A pattern no longer than three times minEnt is not drawn out; the line is then solid.
  if (p->ltype && p->ltype->patternLength > 3 * minEnt) {
    MPOINT two[2] = {a, b};
    DrawLinetype(p->ltype, two, 2, 0, p->color, 1, 1.0);
  } else {
    DrawDisplayLine(a, b);
  }
}

void CDisplay::DrawDispPolyline(const CDispPolyline* p) {
  const int n = p->pts.Count();
  if (n < 2) return;
  // h is half the width, or 0 for a line of at most 1.59 pixels, which is then drawn thin. At
  // scale 2 a width of 3 is 1.5 pixels and thin, while a width of 4 is 2 pixels and gives h = 2.
  double h = (win1.scale > 0 && p->width / win1.scale > 1.59) ? p->width / 2 : 0;
  bool breaks = false;
  // A flag of 1 starts a new run at that vertex. On the first vertex it counts only when mode is
  // set.
  for (int i = 1; i < n; ++i) breaks = breaks || p->Flag(i) == 1;
  if (p->mode && p->Flag(0) == 1) breaks = true;
  const bool gdi = IsGdiTarget();
  std::vector<MPOINT> eye;
  // Gives the points for the current target. Eye points are collected in the vector declared
  // outside the lambda, so the pointer stays valid after it returns.
  auto targetPoints = [&]() -> const MPOINT* {
    if (gdi) return p->pts.disp.data();
    eye.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      MPOINT t;
      eye[size_t(i)] = EyeSet(p->pts, i, &t, p->dynZ);
    }
    return eye.data();
  };
  // The line type is tested before the width, since DrawLinetype draws wide dashes itself from h.
  if (p->ltype && p->ltype->patternLength > 3 * minEnt) {
    DrawLinetype(p->ltype, targetPoints(), n, h, p->color, 1, 1.0);
    return;
  }
  if (h > 0) {
    DrawWidePolyline(p, h);
    return;
  }
  if (!gdi) {
    const MPOINT* e = targetPoints();
    gls::Begin(gls::kLineStrip);
    for (int i = 0; i < n; ++i) {
      if (breaks && i > 0 && p->Flag(i) == 1) {
        gls::End();
        gls::Begin(gls::kLineStrip);
      }
      POINT px = Pix(e[i]);
      gls::Vertex2i(px.x, px.y);
    }
    gls::End();
    return;
  }
  if (!dc) return;
  const MPOINT* src = p->pts.disp.data();
  const std::uint8_t* flags = p->Flags();
  const std::uint8_t* brk = nullptr;
  int count = n;
  // A list with run starts goes to EmitRuns unclipped, with its flags. One without is clipped and
  // uses the break marks instead; its flags are dropped because they are numbered by the original
  // points.
  if (clip && !breaks) {
    src = ClipPolygon(src, flags, n, &count, false);
    if (clipEmpty || count == 0) return;
    brk = vdClipBreaks();
    flags = nullptr;
  }
  EmitRuns(src, count, flags, brk, [&](const POINT* run, int m) { vdBatchPolyline(dc, run, m); });
}

// Walks along the polyline while t holds what is left of the current pattern element. An element
// of positive length is a dash, one of zero length a dot and one of negative length a gap. With
// continuous set, the pattern runs on across the vertices.
void CDisplay::DrawLinetype(const CDispLtype* lt, const MPOINT* P, int n, double h, int color, int continuous,
                            double s) {
  if (!lt || n < 2 || lt->elements.empty()) return;
  // Shapes in the pattern are drawn with clipping off, so the caller's setting is saved here and
  // put back at the end.
  const int savedClip = clip;
  const auto& E = lt->elements;
  const int k = int(E.size());
  int u = 0;
  double t = std::fabs(s * E[0].length);
  bool down = s * E[0].length >= 0;
  auto restart = [&]() {
    u = 0;
    t = std::fabs(s * E[0].length);
    down = s * E[0].length >= 0;
  };
  // Draws one dash or dot. Without width these are a line and a dot; with width a dash is a quad
  // reaching off to each side of the line, and a dot is a tick across the full width.
  auto piece = [&](const MPOINT& a, const MPOINT& b, const MPOINT& off, bool dotAtStart) {
    if (h <= 0) {
      if (dotAtStart) DrawDot(a);
      else DrawDisplayLine(a, b);
    } else if (dotAtStart) {
      DrawDisplayLine(MPOINT{a.x - off.x, a.y - off.y, a.z}, MPOINT{a.x + off.x, a.y + off.y, a.z});
    } else {
      MPOINT q[5] = {{a.x + off.x, a.y + off.y, 0}, {b.x + off.x, b.y + off.y, 0}, {b.x - off.x, b.y - off.y, 0},
                     {a.x - off.x, a.y - off.y, 0}, {a.x + off.x, a.y + off.y, 0}};
      DrawFilledQuad(q, color);
    }
  };
  for (int j = 1; j < n; ++j) {
    const MPOINT &A = P[j - 1], &B = P[j];
    double len = std::hypot(B.x - A.x, B.y - A.y);
    // A segment this short gives no usable direction, and the division by len below would fail at
    // zero.
    if (len < 1e-6) {
      if (j == n - 1) break;
      continue;
    }
    double a = vdGetAngle(A.x, A.y, B.x, B.y);
    double ux = (B.x - A.x) / len, uy = (B.y - A.y) / len;
    MPOINT off{h * std::cos(a + kVdPi / 2), h * std::sin(a + kVdPi / 2), 0};
    MPOINT S = A;
    // The limit ends the loop for a pattern that makes no headway, such as one whose elements all
    // have length zero.
    for (int guardSteps = 0; guardSteps < 1000000; ++guardSteps) {
      bool crossed = false;
      MPOINT Ept = S;
      if (t > 0) {
        Ept = MPOINT{S.x + t * ux, S.y + t * uy, S.z};
        bool beyondX = (ux > 0 && Ept.x > B.x) || (ux < 0 && Ept.x < B.x);
        bool beyondY = (uy > 0 && Ept.y > B.y) || (uy < 0 && Ept.y < B.y);
        if (beyondX || beyondY) {
          crossed = true;
          // The rest of the element carries over into the next segment. With a dash of 4 and a gap
          // of 2 on a segment of 9, the second dash starts at 6 and would end at 10, so t becomes
          // 1 and the next segment opens with one more unit of dash.
          t = std::hypot(Ept.x - B.x, Ept.y - B.y);
          Ept = B;
        }
      }
      if (down) {
        bool zero = !crossed && t == 0;
        piece(S, Ept, off, zero || (S.x == Ept.x && S.y == Ept.y && t == 0));
      } else if (crossed) {
        // A gap that reaches past an inner vertex of a continuous pattern simply goes on. On the
        // last segment it is drawn solid instead, so the polyline visibly reaches its end point.
        if (!continuous || j == n - 1) {
          if (!continuous) restart();
          // The stretch up to the vertex is drawn solid.
          if (E[0].length == 0) piece(Ept, Ept, off, true);  // a dot (thin) or a tick (wide) at the vertex
          else piece(S, Ept, off, false);
          break;
        }
      }
      S = Ept;
      if (crossed) break;
      const auto& el = E[size_t(u)];
      // The element is complete here, and its shape, if it has one, is placed at its end point and
      // turned to the direction of the segment.
      if (!el.runs.empty() && !el.shape.empty()) {
        clip = 0;
        std::vector<MPOINT> shp(el.shape.size());
        for (size_t i = 0; i < el.shape.size(); ++i) {
          double x = el.shape[i].x, y = el.shape[i].y;
          shp[i] = a != 0 ? MPOINT{Ept.x + x * std::cos(a) - y * std::sin(a), Ept.y + x * std::sin(a) + y * std::cos(a), 0}
                          : MPOINT{Ept.x + x, Ept.y + y, 0};
        }
        vdPointSets ps(std::move(shp));
        if (el.filled) {
          CDispPolyPolygon tmp(std::move(ps), el.runs);
          tmp.color = short(color);
          DrawDispPolyPolygon(&tmp, nullptr, GetFillBrush(color));
        } else {
          CDispPolyPolyline tmp(std::move(ps), el.runs);
          DrawDispPolyPolyline(&tmp);
        }
      }
      u = (u + 1) % k;
      t = std::fabs(s * E[size_t(u)].length);
      down = s * E[size_t(u)].length >= 0;
    }
  }
  clip = savedClip;
}

void vdWideSegmentOutline(const MPOINT* p0, const MPOINT& p1, const MPOINT& p2, const MPOINT* p3, double hw,
                          double ml, MPOINT out[5]) {
  // Builds the quad of one wide segment. Points 0 and 1 lie on one side, 3 and 2 on the other, and
  // 4 repeats 0. An end without a neighbour is cut square at half the width.
  const double e = vdGetAngle(p1.x, p1.y, p2.x, p2.y);
  // The offset along a corner's bisector: hw / cos of the deviation from square,
  // the mitre length where that is longer or the corner turns back on itself.
  auto offset = [hw, ml](double g) {
    const double dev = std::fabs(g - kVdPi / 2);
    return dev < kVdPi / 2 - 0.001 ? std::min(ml, hw / std::cos(dev)) : ml;
  };
  double f = hw, start = e + kVdPi / 2;
  if (p0) {
    // g is half the angle between the segment and its neighbour. Straight on it is 90 degrees and
    // the offset is hw; at a right-angled corner it is 45 degrees and the offset is hw / cos 45,
    // about 1.41 hw.
    double g = vdGetAngle(p1.x, p1.y, p0->x, p0->y) - e;
    if (g < 0) g += kVdTwoPi;
    g /= 2;
    f = offset(g);
    start = e + g;
  }
  double d = hw, end = e + kVdPi / 2;
  if (p3) {
    const double l = vdGetAngle(p2.x, p2.y, p3->x, p3->y);
    // The same half angle, seen from the segment's far end. The next segment gets the same
    // direction and offset for its start, so the two quads share an edge and leave no gap.
    double k = e + kVdPi;
    if (k >= kVdTwoPi) k -= kVdTwoPi;
    k -= l;
    if (k < 0) k += kVdTwoPi;
    const double g = k / 2;
    d = offset(g);
    end = g + l;
  }
  out[0] = MPOINT{p1.x + f * std::cos(start), p1.y + f * std::sin(start), 0};
  out[3] = MPOINT{p1.x - f * std::cos(start), p1.y - f * std::sin(start), 0};
  out[1] = MPOINT{p2.x + d * std::cos(end), p2.y + d * std::sin(end), 0};
  out[2] = MPOINT{p2.x - d * std::cos(end), p2.y - d * std::sin(end), 0};
  out[4] = out[0];
}

void CDisplay::DrawWidePolyline(const CDispPolyline* p, double h) {
  const int n = p->pts.Count();
  std::vector<MPOINT> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    MPOINT t;
    pts[size_t(i)] = IsGdiTarget() ? p->pts.disp[size_t(i)] : EyeSet(p->pts, i, &t, p->dynZ);
  }
  // The longest offset allowed at a corner, so that a sharp turn does not grow a long spike.
  const double limit = h * vdGetMiterLimit();
  // A closed polyline joins its ends: the vertex before the last and the
  // second vertex are the neighbours there.
  const bool closed = p->mode && n > 2;
  for (int i = 1; i < n; ++i) {
    const MPOINT &a = pts[size_t(i - 1)], &b = pts[size_t(i)];
    // Repeated vertices have no direction and add no area, so the segment is left out.
    if (std::hypot(b.x - a.x, b.y - a.y) < 1e-12) continue;
    const MPOINT* prev = i > 1 ? &pts[size_t(i - 2)] : closed ? &pts[size_t(n - 2)] : nullptr;
    const MPOINT* next = i < n - 1 ? &pts[size_t(i + 1)] : closed ? &pts[1] : nullptr;
    // A neighbour on the vertex itself gives no direction: that end is square.
    if (prev && std::hypot(a.x - prev->x, a.y - prev->y) < 1e-12) prev = nullptr;
    if (next && std::hypot(next->x - b.x, next->y - b.y) < 1e-12) next = nullptr;
    MPOINT q[5];
    vdWideSegmentOutline(prev, a, b, next, h, limit, q);
    DrawFilledQuad(q, p->color);
  }
}

void CDisplay::DrawFilledQuad(const MPOINT q[5], int color) {
  // Eye images get the outline of the quad, not a filled area.
  if (!IsGdiTarget()) {
    gls::Begin(gls::kLineLoop);
    for (int i = 0; i < 4; ++i) {
      POINT px = Pix(q[i]);
      gls::Vertex2i(px.x, px.y);
    }
    gls::End();
    primitivesDrawn += 5;
    return;
  }
  const MPOINT* src = q;
  int n = 5;
  if (clip) {
    // A quad strictly inside the guard window needs no clipping. The fifth point repeats the
    // first, so four are tested.
    bool allIn = true;
    for (int i = 0; i < 4; ++i)
      allIn = allIn && q[i].x > guard[0] && q[i].x < guard[2] && q[i].y < guard[1] && q[i].y > guard[3];
    if (!allIn) src = ClipPolygon(q, nullptr, 5, &n, true);
  }
  std::vector<POINT> px;
  for (int i = 0; i < n; ++i) px.push_back(Pix(src[i]));
  primitivesDrawn += n;
  // A quad that was clipped away leaves no points and ends here.
  if (px.size() < 3) return;
  // A selected quad gets its outline drawn as well, and the selection brush only if selected fills
  // are switched on; otherwise it keeps its own colour.
  bool hl = selBrush != nullptr;
  HBRUSH b = hl && vdGetHatchSelectedFills() ? selBrush : GetFillBrush(color);
  FillRegion(px, {int(px.size())}, color, b, hl, false);
}

void CDisplay::DrawDisplayPolyline(const MPOINT* pts, int n) {
  if (n < 2) return;
  // A temporary primitive lets these points take the same path for clipping and pixel runs as
  // stored polylines.
  CDispPolyline tmp(vdPointSets(std::vector<MPOINT>(pts, pts + n)), {});
  tmp.color = short(drawColor);
  DrawDispPolyline(&tmp);
}

void CDisplay::DrawModelPolyline(const MPOINT* pts, int n) {
  if (n < 2) return;
  std::vector<MPOINT> d, l, r;
  for (int i = 0; i < n; ++i) {
    // All three point sets are filled, so DrawDispPolyline finds the right one whatever the
    // current target is.
    d.push_back(view.ModelToCurrentEye(pts[i]));
    l.push_back(view.ModelToLeftEye(pts[i]));
    r.push_back(view.ModelToRightEye(pts[i]));
  }
  CDispPolyline tmp(vdPointSets(std::move(d), l, r), {});
  tmp.color = short(drawColor);
  DrawDispPolyline(&tmp);
}

void CDisplay::DrawDispPolyPolyline(const CDispPolyPolyline* p) {
  const bool gdi = IsGdiTarget();
  // Content whose box size does not exceed minChar is drawn as its box. Box 0 is for the display,
  // 1 for the left eye and 2 for the right.
  if (p->hasBox && minChar >= p->boxSize) {
    if (gdi) {
      if (!dc) return;
      POINT q[5];
      for (int i = 0; i < 4; ++i) q[i] = Pix(p->Box(0)[i]);
      q[4] = q[0];
      vdFlushPolylines();
      Polyline(dc, q, 5);
    } else {
      const int set = view.drawTarget == 1 ? 1 : 2;
      gls::Begin(gls::kLineLoop);
      for (int i = 0; i < 4; ++i) {
        MPOINT e = p->Box(set)[i];
        if (p->dynZ) e = EyePoint(MPOINT{e.x, e.y, view.currentZ});
        POINT px = Pix(e);
        gls::Vertex2i(px.x, px.y);
      }
      gls::End();
    }
    return;
  }
  int start = 0;
  // start moves on in the loop header, so a run that is skipped with continue still has its points
  // passed over.
  for (size_t k = 0; k < p->counts.size(); start += p->counts[k], ++k) {
    const int cnt = p->counts[k];
    if (cnt < 2) continue;
    if (!gdi) {
      gls::Begin(gls::kLineStrip);
      // A start value no real pixel has, so the first point of each run is sent. The last one is
      // sent even if it repeats the pixel before it.
      POINT last{INT32_MIN, INT32_MIN};
      for (int i = 0; i < cnt; ++i) {
        MPOINT t;
        POINT px = Pix(EyeSet(p->pts, start + i, &t, p->dynZ));
        if (i == cnt - 1 || px.x != last.x || px.y != last.y) {
          gls::Vertex2i(px.x, px.y);
          last = px;
          ++primitivesDrawn;
        }
      }
      gls::End();
      continue;
    }
    if (!dc) return;
    const MPOINT* src = p->pts.disp.data() + start;
    int n = cnt;
    const std::uint8_t* brk = nullptr;
    if (clip) {
      src = ClipPolygon(src, nullptr, cnt, &n, false);
      // Only this run is outside; later ones may still be visible, so the loop goes on.
      if (clipEmpty || n == 0) continue;
      brk = vdClipBreaks();
    }
    EmitRuns(
        src, n, nullptr, brk,
        [&](const POINT* run, int m) {
          // These runs are drawn at once, not batched, so what is waiting in the batch has to go
          // out first. The last argument of the call keeps the final point of a clipped run too.
          vdFlushPolylines();
          Polyline(dc, run, m);
        },
        false, true);
  }
}

// ---- areas ----

bool CDisplay::OffersPolyFill(CEntity* owner, const std::vector<POINT>& px, const std::vector<int>& counts,
                              int color, bool isGlyph) {
  const vdRenderSettings& s = vdRender().settings;
  const auto polyFill = reinterpret_cast<vdPolyFillFn>(s.drawCallback);
  // True tells the caller that the callback has filled the area and nothing more is to be drawn.
  // Glyph areas are offered only when drawCallbackMode is set.
  if (!polyFill || (isGlyph && !s.drawCallbackMode)) return false;
  return polyFill(owner, dc, px.data(), counts.data(), int(counts.size()), vdGetColorRGB(unsigned(color)),
                  selBrush != nullptr) != 0;
}

void CDisplay::FillRegion(const std::vector<POINT>& px, const std::vector<int>& counts, int color, HBRUSH brush,
                          bool outline, bool checker) {
  if (!dc) return;
  vdFlushPolylines();
  // ALTERNATE fills by the even-odd rule, so a ring inside another ring becomes a hole whatever
  // its direction.
  HRGN rgn = CreatePolyPolygonRgn(px.data(), counts.data(), int(counts.size()), ALTERNATE);
  if (!rgn) return;
  if (checker && CheckerBrush()) {
    // A monochrome pattern brush takes its two colours from the DC: here the primitive's colour
    // and colour 0. Both are restored afterwards.
    COLORREF oldText = SetTextColor(dc, vdGetColorRGB(unsigned(color)));
    COLORREF oldBk = SetBkColor(dc, vdGetColorRGB(0));
    FillRgn(dc, rgn, CheckerBrush());
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
  } else {
    FillRgn(dc, rgn, brush);
  }
  DeleteObject(rgn);
  if (outline) {
    // Polyline does not join the last point to the first, so a ring must repeat its first point
    // for a closed outline.
    size_t off = 0;
    for (int c : counts) {
      if (c >= 2) Polyline(dc, px.data() + off, c);
      off += size_t(c);
    }
  }
}

void CDisplay::DrawDispPolygon(const CDispPolygon* p, CEntity* owner) {
  const int n = p->pts.Count();
  if (n < 3) return;
  std::vector<POINT> px;
  // Drops a point on the same pixel as the one before, so a polygon that shrinks to fewer than
  // three pixels is not drawn.
  auto push = [&](POINT q) {
    if (px.empty() || q.x != px.back().x || q.y != px.back().y) {
      px.push_back(q);
      ++primitivesDrawn;
    }
  };
  if (!IsGdiTarget()) {
    for (int i = 0; i < n; ++i) {
      MPOINT t;
      push(Pix(EyeSet(p->pts, i, &t, p->dynZ)));
    }
    if (px.size() < 3) return;
    // A selected polygon is not offered to the callback here, unlike in DrawDispPolyPolygon, which
    // offers it and passes the selection along.
    if (!selBrush && OffersPolyFill(owner, px, {int(px.size())}, p->color, false)) return;
    gls::Begin(gls::kLineLoop);
    for (POINT q : px) gls::Vertex2i(q.x, q.y);
    gls::End();
    return;
  }
  const MPOINT* src = p->pts.disp.data();
  int cnt = n;
  // clipEmpty is not tested, because it is also set when the polygon surrounds the whole window
  // and the result is the window's rectangle.
  if (clip) src = ClipPolygon(src, nullptr, n, &cnt, true);
  for (int i = 0; i < cnt; ++i) push(Pix(src[i]));
  if (px.size() < 3) return;
  const bool hl = selBrush != nullptr;
  if (!hl && OffersPolyFill(owner, px, {int(px.size())}, p->color, false)) return;
  // Selection comes first and adds the outline. After it, a set override or pattern 0 gives a
  // plain fill, and any other pattern gives the checker brush in the polygon's colour.
  if (hl) {
    FillRegion(px, {int(px.size())}, p->color, vdGetHatchSelectedFills() ? selBrush : GetFillBrush(p->color), true,
               false);
  } else if (HBRUSH fill = FillOverride(); p->pattern == 0 || fill) {
    FillRegion(px, {int(px.size())}, p->color, fill ? fill : GetFillBrush(p->color), false, false);
  } else {
    FillRegion(px, {int(px.size())}, p->color, GetFillBrush(p->color), false, true);
  }
}

void CDisplay::DrawDispPolyPolygon(const CDispPolyPolyline* p, CEntity* owner, HBRUSH brush) {
  const bool gdi = IsGdiTarget();
  // Marks content that has a box of nonzero size. It is reported to the callback as glyphs and may
  // be drawn as outlines further down.
  const bool boxed = p->hasBox && p->boxSize != 0;
  if (p->hasBox && minChar >= p->boxSize) {
    if (!gdi) {
      // The same box test succeeds in DrawDispPolyPolyline, so it draws just the box there.
      DrawDispPolyPolyline(p);
      return;
    }
    std::vector<POINT> q;
    for (int i = 0; i < 4; ++i) q.push_back(Pix(p->Box(0)[i]));
    q.push_back(q[0]);
    const bool hl = selBrush != nullptr;
    HBRUSH fill = FillOverride();
    HBRUSH b = hl ? (vdGetHatchSelectedFills() ? selBrush : GetFillBrush(p->color))
                  : (fill ? fill : GetFillBrush(p->color));
    FillRegion(q, {5}, p->color, b, hl, false);
    return;
  }
  std::vector<POINT> px;
  std::vector<int> counts;
  int start = 0;
  for (size_t k = 0; k < p->counts.size(); start += p->counts[k], ++k) {
    const int cnt = p->counts[k];
    if (!gdi) {
      // Eye rings are not clipped. Rings of two points or fewer enclose nothing and are left out
      // of px and counts alike, which keeps the two in step.
      if (cnt <= 2) continue;
      int before = int(px.size());
      for (int i = 0; i < cnt; ++i) {
        MPOINT t;
        px.push_back(Pix(EyeSet(p->pts, start + i, &t, p->dynZ)));
      }
      counts.push_back(int(px.size()) - before);
      continue;
    }
    const MPOINT* src = p->pts.disp.data() + start;
    int n = cnt;
    // Each ring is clipped alone and copied into px before the next one overwrites the clip
    // buffer.
    if (clip) src = ClipPolygon(src, nullptr, cnt, &n, true);
    if (n <= 2) continue;
    for (int i = 0; i < n; ++i) px.push_back(Pix(src[i]));
    primitivesDrawn += n;
    counts.push_back(n);
  }
  if (counts.empty() || px.size() < 3) return;
  if (!gdi) {
    if (OffersPolyFill(owner, px, counts, p->color, boxed)) return;
    size_t off = 0;
    for (int c : counts) {
      gls::Begin(gls::kLineLoop);
      for (int i = 0; i < c; ++i) gls::Vertex2i(px[off + size_t(i)].x, px[off + size_t(i)].y);
      gls::End();
      off += size_t(c);
    }
    return;
  }
  // The middle size range: too large for the box, but small enough for outlines in place of filled
  // glyphs.
  if (boxed && minCharFill >= p->boxSize) {
    if (!dc) return;
    vdFlushPolylines();
    std::vector<DWORD> dw(counts.begin(), counts.end());
    PolyPolyline(dc, px.data(), dw.data(), DWORD(dw.size()));
    return;
  }
  if (OffersPolyFill(owner, px, counts, p->color, boxed)) return;
  // A brush given by the caller beats selection, and both add outlines. Without either, the fill
  // override beats the primitive's own colour.
  if (brush) {
    FillRegion(px, counts, p->color, brush, true, false);
  } else if (selBrush) {
    FillRegion(px, counts, p->color, vdGetHatchSelectedFills() ? selBrush : GetFillBrush(p->color), true, false);
  } else {
    HBRUSH fill = FillOverride();
    FillRegion(px, counts, p->color, fill ? fill : GetFillBrush(p->color), false, false);
  }
}

void CDisplay::DrawDispQuad(const CDispQuad* p) {
  if (!IsGdiTarget()) {
    const int set = view.drawTarget == 1 ? 1 : 2;
    gls::Begin(gls::kLineLoop);
    for (int i = 0; i < 4; ++i) {
      MPOINT e = p->c[set][i];
      if (p->dynZ) e = EyePoint(MPOINT{e.x, e.y, view.currentZ});
      POINT px = Pix(e);
      gls::Vertex2i(px.x, px.y);
    }
    gls::End();
    primitivesDrawn += 5;
    return;
  }
  // A quad narrower than one pixel is drawn as its centre line. At a scale of 0.5 per pixel that
  // happens for any width below 0.5.
  if (win1.scale > p->width) {
    DrawDisplayLine(p->mid[0][0], p->mid[0][1]);
    return;
  }
  const MPOINT* src = p->c[0];
  int n = 5;
  if (clip) src = ClipPolygon(p->c[0], nullptr, 5, &n, true);
  std::vector<POINT> px;
  for (int i = 0; i < n; ++i) px.push_back(Pix(src[i]));
  primitivesDrawn += n;
  if (px.size() < 3) return;
  const bool hl = selBrush != nullptr;
  FillRegion(px, {int(px.size())}, p->color,
             hl && vdGetHatchSelectedFills() ? selBrush : GetFillBrush(p->color), hl, false);
}

// ---- points ----

void CDisplay::DrawDispPoint(const CDispPoint* p) {
  double G;
  // G is the length of one figure unit. A positive msize is used as it is; a negative one is
  // relative to the screen height, and 0 counts as -5. With 1000 pixels and scale 0.2, that gives
  // 5 * 0.005 * 1000 * 0.2 = 5.
  if (p->msize > 0) {
    G = p->msize;
  } else {
    double size = p->msize == 0 ? -5 : p->msize;
    G = view.drawTarget == 3 ? -size * 0.005 * screenHeight2 * win2.scale : -size * 0.005 * screenHeight1 * win1.scale;
  }
  const bool gdi = IsGdiTarget();
  MPOINT eyePos = p->pos[0];
  // A point drawn at the view's height keeps its eye position and figure in
  // model units; both are projected here, the figure as its offset from the point.
  MPOINT eyeModel{};
  if (!gdi) {
    eyePos = eyeModel = view.drawTarget == 1 ? p->pos[1] : p->pos[2];
    if (p->dynZ) eyePos = EyePoint(MPOINT{eyeModel.x, eyeModel.y, view.currentZ});
  }
  // With the low four flag bits clear the point is a plain dot. Figure runs, if there are any, are
  // still drawn after it.
  if ((p->flags & 0xF) == 0) {
    // The dot's size in pixels (a drawing's point size, so outside data) is held to
    // ten thousand before it is converted; NaN draws the smallest dot.
    const double markPixels = std::isnan(p->msize) ? 0 : std::clamp(double(p->msize), -1e4, 1e4);
    if (!gdi) {
      float old = gls::GetPointSize();
      // A size of 3 either way gives a dot 7 pixels across: the centre and 3 pixels on each side.
      int nn = int(std::fabs(markPixels) + 0.5);
      gls::PointSize(float(2 * nn + 1));
      POINT px = Pix(eyePos);
      gls::Begin(gls::kPoints);
      gls::Vertex2i(px.x, px.y);
      gls::End();
      gls::PointSize(old);
    } else if (dc) {
      double sz = markPixels;
      int r = int(sz < 0 ? -std::floor(-sz + 0.5) : std::floor(sz + 0.5));
      POINT c = Pix(p->pos[0]);
      vdFlushPolylines();
      // Only sizes that round to -2 or below give a disc; others are a single pixel. Ellipse
      // leaves out its right and bottom edge, so the 1 added there keeps the disc centred.
      if (r < -1) {
        int a = -r;
        Ellipse(dc, c.x - a, c.y - a, c.x + a + 1, c.y + a + 1);
      } else {
        POINT q[2] = {c, {c.x + 1, c.y + 1}};
        Polyline(dc, q, 2);
      }
    }
    ++primitivesDrawn;
  }
  int start = 0;
  for (size_t k = 0; k < p->counts.size(); start += p->counts[k], ++k) {
    const int cnt = p->counts[k];
    if (gdi) {
      if (!dc || cnt < 2) continue;
      std::vector<POINT> q;
      for (int i = 0; i < cnt; ++i) {
        const MPOINT& f = p->figure.disp[size_t(start + i)];
        // The figure holds offsets from the point, so it is scaled by G without moving the point
        // itself.
        q.push_back(Pix(MPOINT{p->pos[0].x + G * f.x, p->pos[0].y + G * f.y, p->pos[0].z}));
      }
      vdFlushPolylines();
      Polyline(dc, q.data(), int(q.size()));
    } else {
      gls::Begin(gls::kLines);
      for (int i = 0; i < cnt; ++i) {
        MPOINT f = view.drawTarget == 1 ? p->figure.Left()[start + i] : p->figure.Right()[start + i];
        if (p->dynZ) {
          // With dynZ the offset is still in model units. Point plus offset is projected and the
          // projected point taken off again, which gives the offset in the eye image before G
          // scales it.
          const MPOINT e = EyePoint(MPOINT{eyeModel.x + f.x, eyeModel.y + f.y, view.currentZ});
          f = MPOINT{e.x - eyePos.x, e.y - eyePos.y, 0};
        }
        POINT px = Pix(MPOINT{eyePos.x + G * f.x, eyePos.y + G * f.y, eyePos.z});
        gls::Vertex2i(px.x, px.y);
      }
      gls::End();
    }
  }
}

void CDisplay::DrawModelPoint(const MPOINT& m, int flags, double size, const MPOINT* figure, const int* runs,
                              int nruns) {
  // Projects the point for the display and both eyes, in the order CDispPoint keeps them.
  MPOINT pos[3] = {view.ModelToCurrentEye(m), view.ModelToLeftEye(m), view.ModelToRightEye(m)};
  vdPointSets fig;
  std::vector<int> counts;
  int total = 0;
  for (int i = 0; figure && runs && i < nruns; ++i) total += std::max(0, runs[i]);
  if (figure && runs && total > 1) {
    std::vector<MPOINT> fd, fl, fr;
    for (int i = 0; i < total; ++i) {
      // An offset cannot be projected alone, so each figure point is placed at the model point,
      // projected, and made relative to the projected point of the same view.
      MPOINT q{m.x + figure[i].x, m.y + figure[i].y, m.z + figure[i].z};
      MPOINT d = view.ModelToCurrentEye(q), l = view.ModelToLeftEye(q), r = view.ModelToRightEye(q);
      fd.push_back(MPOINT{d.x - pos[0].x, d.y - pos[0].y, 0});
      fl.push_back(MPOINT{l.x - pos[1].x, l.y - pos[1].y, 0});
      fr.push_back(MPOINT{r.x - pos[2].x, r.y - pos[2].y, 0});
    }
    fig = vdPointSets(std::move(fd), fl, fr);
    counts.assign(runs, runs + nruns);
  }
  CDispPoint tmp(pos, flags, float(size), std::move(fig), std::move(counts));
  DrawDispPoint(&tmp);
}

// ---- hatch, labels, images, marks ----

void CDisplay::DrawDispHatch(const CDispHatch* p) {
  if (!dc) return;
  // The points are pairs, one for each hatch line; an odd point at the end is ignored.
  for (size_t i = 0; i + 1 < p->pts.disp.size(); i += 2) {
    MPOINT a = p->pts.disp[i], b = p->pts.disp[i + 1];
    if (clip && ClipSegment(p->pts.disp[i], p->pts.disp[i + 1], &a, &b) == 0) continue;
    POINT q[2] = {Pix(a), Pix(b)};
    // A line within one pixel is made one pixel longer in both directions, since GDI would
    // otherwise draw nothing.
    if (q[0].x == q[1].x && q[0].y == q[1].y) {
      q[1].x += 1;
      q[1].y += 1;
    }
    vdFlushPolylines();
    Polyline(dc, q, 2);
    ++primitivesDrawn;
  }
}

void CDisplay::DrawDispNull(const CDispNull* p) {
  if (!dc || !IsGdiTarget()) return;
  vdFlushPolylines();
  // The opaque mode paints the label's background, which sets it off from the drawing beneath. All
  // three DC settings are put back at the end.
  int oldMode = SetBkMode(dc, OPAQUE);
  const bool hl = selPen != nullptr;
  COLORREF oldBk = SetBkColor(dc, hl ? 0xFF9BFF : 0x00FFFF);
  COLORREF oldText = SetTextColor(dc, hl ? vdGetColorRGB(261) : 0);
  char label[40];
  // snprintf cuts a long text so that it fits in the 40 bytes with its closing zero.
  std::snprintf(label, sizeof label, " %s ", p->text);
  POINT px = Pix(p->pos);
  TextOutA(dc, px.x, px.y, label, -1);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
}

void CDisplay::DrawDispImage(const CDispImage* p, CEntity* owner) {
  if (!p->fn || view.drawTarget == 3 || p->outline.empty()) return;
  const double* vz = &view.M[6];
  // The image's normal must match the view's z axis, sign included, so an image seen from behind
  // does not count as parallel. Only a parallel image goes to the callback; others get a frame and
  // name.
  bool parallel = std::fabs(p->normal.x - vz[0]) < 1e-5 && std::fabs(p->normal.y - vz[1]) < 1e-5 &&
                  std::fabs(p->normal.z - vz[2]) < 1e-5;
  std::vector<POINT> frame;
  bool pointRect = false;
  // The frame is the clip outline if there is one, else the image's outline. Without either it is
  // a rectangle of fixed pixel size around the first outline point.
  if (p->clip.size() >= 3) {
    for (const MPOINT& m : p->clip) frame.push_back(Pix(m));
  } else if (p->framed) {
    for (int i = 0; i < 5 && i < int(p->outline.size()); ++i) frame.push_back(Pix(p->outline[size_t(i)]));
  } else {
    POINT c = Pix(p->outline[0]);
    frame = {{c.x - p->halfW, c.y - p->halfH}, {c.x + p->halfW, c.y - p->halfH}, {c.x + p->halfW, c.y + p->halfH},
             {c.x - p->halfW, c.y + p->halfH}, {c.x - p->halfW, c.y - p->halfH}};
    pointRect = true;
  }
  int answer = 1;
  if (parallel) {
    bool withClip = p->clip.size() >= 3;
    POINT place[4];
    if (pointRect) {
      // Reordered to lower left, upper left, upper right, lower right, the order in which the
      // outline gives its corners.
      const POINT box[4] = {frame[3], frame[0], frame[1], frame[2]};
      std::copy(box, box + 4, place);
      vdRender().image_angle = 0;
    } else {
      for (int i = 0; i < 4; ++i) place[i] = Pix(p->outline[size_t(i)]);
      const MPOINT &ul = p->outline[1], &ur = p->outline[2];
      vdRender().image_angle = std::atan2(ur.y - ul.y, ur.x - ul.x);
    }
    // The callback can read the placement through the render context. It points to a local array,
    // so it must be set back to null before this method returns.
    vdRender().image_place = place;
    // The callback draws the image entity itself: a block member's, not its reference's.
    answer = p->fn(p->owner ? p->owner : owner, dc, paintClip, nullptr, withClip ? frame.data() : nullptr,
                   withClip ? int(frame.size()) : 0, p->param);
    vdRender().image_place = nullptr;
  }
  if (!dc || !IsGdiTarget()) return;
  const bool hl = selPen != nullptr;
  // An answer of 0 leaves out the frame and the name, unless the image is selected or, for the
  // frame, borders are switched on. answer starts as 1, so an image that was not offered gets
  // both.
  if (hl || ((answer != 0 || vdGetImageBorder()) && !pointRect)) {
    vdFlushPolylines();
    Polyline(dc, frame.data(), int(frame.size()));
  }
  if (!(parallel && answer == 0) && !p->name.empty()) {
    long sx = 0, sy = 0, n = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      // The name goes to the mean of the frame points; a point that repeats the pixel before it is
      // not counted twice in a row.
      if (i > 0 && frame[i].x == frame[i - 1].x && frame[i].y == frame[i - 1].y) continue;
      sx += frame[i].x;
      sy += frame[i].y;
      ++n;
    }
    if (n == 0) return;
    HGDIOBJ oldFont = vdSelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    UINT old = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
    TextOutA(dc, int(sx / n), int(sy / n), p->name.c_str(), -1);
    SetTextAlign(dc, old);
    if (oldFont) vdSelectObject(dc, oldFont);
  }
}

void CDisplay::DrawDispPlineMark(const CDispPlineMark* p) {
  if (!dc || !IsGdiTarget()) return;
  const MPOINT* src = p->pts.disp.data();
  int n = p->pts.Count();
  const std::uint8_t* brk = nullptr;
  if (clip) {
    // n is passed by value as the count and by address for the result, so it changes only once
    // clipping is done.
    src = ClipPolygon(src, nullptr, n, &n, false);
    if (clipEmpty || n == 0) return;
    brk = vdClipBreaks();
  }
  HPEN pen = CreatePen(PS_SOLID, p->markWidth, COLORREF(p->markColor));
  HGDIOBJ old = vdSelectObject(dc, pen);
  // A run on one pixel is that pixel.
  EmitRuns(
      src, n, nullptr, brk,
      [&](const POINT* run, int m) {
        vdFlushPolylines();
        // EmitRuns turns a run of one point into two different pixels, but an unclipped list may
        // also end with its pixel repeated. Such a run is spread to two pixels here so that it
        // shows.
        if (m == 2 && run[0].x == run[1].x && run[0].y == run[1].y) {
          POINT q[2] = {run[0], {run[0].x + 1, run[0].y + 1}};
          Polyline(dc, q, 2);
        } else {
          Polyline(dc, run, m);
        }
      },
      true);
  vdFlushPolylines();
  if (old) vdSelectObject(dc, old);
  DeleteObject(pen);
}

// ---- direct draws ----

// Model points transformed for the current target, copied into all three sets.
vdPointSets CDisplay::TargetSets(const MPOINT* model, int n) const {
  std::vector<MPOINT> d;
  d.reserve(size_t(std::max(n, 0)));
  const int t = view.drawTarget;
  // The target is settled here, so points for an eye are already projected for that eye.
  for (int i = 0; i < n; ++i) d.push_back((t == 1 || t == 2) ? EyePoint(model[i]) : view.ModelToCurrentEye(model[i]));
  return vdPointSets(std::move(d));
}

namespace {

// The points the runs of a direct draw count (negative runs count none).
int RunTotal(const int* runs, int nruns) {
  int total = 0;
  for (int i = 0; i < nruns; ++i) total += std::max(0, runs[i]);
  return total;
}

}  // namespace

void CDisplay::DrawDisplayPolyPolyline(const MPOINT* pts, const int* runs, int nruns) {
  if (!pts || !runs || nruns <= 0) return;
  // pts must hold at least this many points, as they are copied without a further check.
  const int total = RunTotal(runs, nruns);
  CDispPolyPolyline tmp(vdPointSets(std::vector<MPOINT>(pts, pts + total)), std::vector<int>(runs, runs + nruns));
  DrawDispPolyPolyline(&tmp);
}

void CDisplay::DrawDisplayPolyPolygon(const MPOINT* pts, const int* rings, int nrings, CEntity* owner, HBRUSH brush) {
  if (!pts || !rings || nrings <= 0) return;
  const int total = RunTotal(rings, nrings);
  CDispPolyPolygon tmp(vdPointSets(std::vector<MPOINT>(pts, pts + total)), std::vector<int>(rings, rings + nrings));
  tmp.color = short(drawColor);
  DrawDispPolyPolygon(&tmp, owner, brush);
}

void CDisplay::DrawModelPolyPolyline(const MPOINT* pts, const int* runs, int nruns) {
  if (!pts || !runs || nruns <= 0) return;
  const int total = RunTotal(runs, nruns);
  std::vector<MPOINT> d, l, r;
  for (int i = 0; i < total; ++i) {
    // Projects for the display and both eyes, so the drawing method can pick the set its target
    // needs.
    d.push_back(view.ModelToCurrentEye(pts[i]));
    l.push_back(view.ModelToLeftEye(pts[i]));
    r.push_back(view.ModelToRightEye(pts[i]));
  }
  CDispPolyPolyline tmp(vdPointSets(std::move(d), l, r), std::vector<int>(runs, runs + nruns));
  DrawDispPolyPolyline(&tmp);
}

void CDisplay::DrawVertexPolyline() {
  // Works on a copy of the collected vertices. They are cleared at the end even if there were too
  // few to draw, so the next primitive starts empty.
  std::vector<MPOINT> v = VertexPoints();
  if (v.size() >= 2) {
    CDispPolyline tmp(TargetSets(v.data(), int(v.size())), {});
    tmp.color = short(drawColor);
    DrawDispPolyline(&tmp);
  }
  ClearVertices();
}

void CDisplay::TakeVertexRuns(const int* runs, int nruns, std::vector<std::vector<MPOINT>>* out) {
  // Splits the collected vertices into runs; without a run list they form one. With 5 vertices and
  // runs of 3, 1 and 4, the first run is kept, the second is too short but still uses up its
  // vertex, and the third gets the one left and is dropped.
  const std::vector<MPOINT>& v = VertexPoints();
  size_t at = 0;
  for (int i = 0; i < (runs ? nruns : 1) && at < v.size(); ++i) {
    const size_t n = runs ? std::min(size_t(std::max(runs[i], 0)), v.size() - at) : v.size();
    if (n >= 2) out->emplace_back(v.begin() + long(at), v.begin() + long(at + n));
    at += n;
  }
  ClearVertices();
}

void CDisplay::DrawVertexPolyPolyline(const int* runs, int nruns) {
  std::vector<MPOINT> v = VertexPoints();
  // The run lengths are not checked against the number of vertices here, so their sum must not
  // exceed it.
  if (v.size() >= 2 && runs && nruns > 0) {
    CDispPolyPolyline tmp(TargetSets(v.data(), int(v.size())), std::vector<int>(runs, runs + nruns));
    DrawDispPolyPolyline(&tmp);
  }
  ClearVertices();
}

void CDisplay::DrawModelPolyPolygon(const MPOINT* model, const int* rings, int nrings, CEntity* owner,
                                    HBRUSH brush) {
  if (!model || !rings || nrings <= 0) return;
  const int total = RunTotal(rings, nrings);
  // The points are projected for the current target alone, so the temporary primitive is good for
  // this one draw.
  CDispPolyPolygon tmp(TargetSets(model, total), std::vector<int>(rings, rings + nrings));
  tmp.color = short(drawColor);
  DrawDispPolyPolygon(&tmp, owner, brush);
}

// The host's polygons drawn at once (CadDrawPolygon, CadDrawPolyPolygon) fill
// with the brush of colour 7 unless the fill brush override is set; the draw
// colour is that of the primitives being built.
void CDisplay::DrawVertexPolyPolygon(const int* rings, int nrings, HBRUSH brush) {
  std::vector<MPOINT> v = VertexPoints();
  if (v.size() >= 3 && rings && nrings > 0) {
    CDispPolyPolygon tmp(TargetSets(v.data(), int(v.size())), std::vector<int>(rings, rings + nrings));
    tmp.color = 7;
    DrawDispPolyPolygon(&tmp, nullptr, brush);
  }
  ClearVertices();
}

void CDisplay::DrawVertexPolygon(CEntity* owner) {
  std::vector<MPOINT> v = VertexPoints();
  if (v.size() >= 2) {
    CDispPolygon tmp(TargetSets(v.data(), int(v.size())));
    tmp.color = 7;
    // The pattern set on the display decides between a plain and a checkered fill in
    // DrawDispPolygon.
    tmp.pattern = polygonPattern;
    DrawDispPolygon(&tmp, owner);
  }
  ClearVertices();
}

void CDisplay::Draw3DCross(const MPOINT& m) {
  if (!dc) return;
  vdFlushPolylines();
  const int sw = GetSystemMetrics(SM_CXSCREEN), cs = vdGetCrossSize();
  // The cross size is a percentage of the screen width for both arms together. Size 5 on a screen
  // 1920 wide gives arms of 48 pixels; 100 gives twice the screen width, so the arms run off the
  // screen.
  const int s = cs == 100 ? 2 * sw : int(cs * 0.005 * sw);
  POINT c = CoordDispToWin(view.ModelToCurrentEye(m));
  // Turns the arm length from pixels into model units by taking two pixels that far apart back
  // into the model.
  MPOINT a = CoordWinToModel(c, 1), b = CoordWinToModel(POINT{c.x + s, c.y}, 1);
  const double f = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  const MPOINT u = view.WorldToUcs(m);
  // UCS axes against the view axes: flat when they agree within 1e-5.
  bool flat = true;
  for (int i = 0; i < 3 && flat; ++i)
    for (int j = 0; j < 3 && flat; ++j) {
      double dot = view.ucs[0 * 3 + j] * view.R[0 * 3 + i] + view.ucs[3 + j] * view.R[3 + i] +
                   view.ucs[6 + j] * view.R[6 + i];
      // Each UCS axis must lie along the view axis of the same number, in either direction, and
      // square to the other two. The first pair that fails ends both loops.
      flat = i == j ? std::fabs(std::fabs(dot) - 1) < 1e-5 : std::fabs(dot) < 1e-5;
    }
  // In a tilted view the positive arm is half as long again as the negative one, so the two ends
  // can be told apart.
  const double plus = flat ? f : 1.5 * f;
  auto pix = [&](double dx, double dy, double dz) {
    // Steps are made along the UCS axes and then projected, so the arms follow the UCS and not the
    // screen.
    MPOINT w = view.UcsToWorld(MPOINT{u.x + dx, u.y + dy, u.z + dz});
    return CoordDispToWin(view.ModelToCurrentEye(w));
  };
  const COLORREF colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  // In a flat view the third axis points at the viewer and is left out, and the pen already in the
  // DC is used. Otherwise x, y and z are drawn in red, green and blue.
  for (int axis = 0; axis < (flat ? 2 : 3); ++axis) {
    double d0[3] = {0, 0, 0}, d1[3] = {0, 0, 0};
    d0[axis] = -f;
    d1[axis] = plus;
    POINT p0 = pix(d0[0], d0[1], d0[2]), p1 = pix(d1[0], d1[1], d1[2]);
    HPEN pen = flat ? nullptr : CreatePen(PS_SOLID, 1, colors[axis]);
    HGDIOBJ old = pen ? SelectObject(dc, pen) : nullptr;
    MoveToEx(dc, p0.x, p0.y, nullptr);
    LineTo(dc, p1.x, p1.y);
    if (pen) {
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
}
