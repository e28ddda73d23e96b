/*
 * Carries out GDI calls in software, on 32-bit pixel arrays that belong to bitmaps or window
 * surfaces. A drawing call maps its points to device pixels, turns them into a pixel walk or into
 * a SpanSet of horizontal runs, writes the pixels under the clip mask, and then reports the
 * changed rectangle to the window, if there is one. The context holds the state that calls share:
 * selected objects, raster operation, origin, transform, clip mask and dash phase. Objects count
 * the contexts that hold them, so a context has to be released before the objects selected into it
 * can be deleted.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/font_raster.h"
#include "platform/window_surface.h"

namespace {

// A context's pixels as one drawing call sees them. The pointers lead into the bitmap's and the
// clip mask's own storage, so a Target must not be kept across a change of bitmap or clip.
struct Target {
  std::uint32_t* px = nullptr;
  int w = 0, h = 0;
  const BYTE* mask = nullptr;  // clip mask or null
  HDC dc = nullptr;
  bool Inside(int x, int y) const {
    // The casts turn a negative coordinate into a huge one, so one comparison checks both ends: -1
    // becomes 4294967295 and fails against the width. The mask is read last, when its index is
    // known to be in range.
    return unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h) && (!mask || mask[size_t(y) * w + x]);
  }
};

Target TargetOf(HDC dc) {
  Target t;
  t.dc = dc;
  // Without a 32-bit bitmap the result has null pixels and zero size; callers test px before they
  // draw.
  if (!dc || !dc->bitmap || dc->bitmap->bitsPerPixel != 32) return t;
  t.px = dc->bitmap->pixels.data();
  t.w = dc->bitmap->width;
  t.h = dc->bitmap->height;
  // A mask is used only when it has one byte for each pixel of the present bitmap, which keeps the
  // index in Inside within it.
  if (dc->hasClip && dc->clipMask.size() == size_t(t.w) * size_t(t.h)) t.mask = dc->clipMask.data();
  if (t.w <= 0 || t.h <= 0) t.px = nullptr;
  return t;
}

// Combines pen p with destination d by a binary raster operation; an unlisted code copies the pen.
inline std::uint32_t Rop(int rop, std::uint32_t p, std::uint32_t d) {
  std::uint32_t v;
  switch (rop) {
    case R2_BLACK: v = 0; break;
    case R2_NOTMERGEPEN: v = ~(p | d); break;
    case R2_MASKNOTPEN: v = ~p & d; break;
    case R2_NOTCOPYPEN: v = ~p; break;
    case R2_MASKPENNOT: v = p & ~d; break;
    case R2_NOT: v = ~d; break;
    case R2_XORPEN: v = p ^ d; break;
    case R2_NOTMASKPEN: v = ~(p & d); break;
    case R2_MASKPEN: v = p & d; break;
    case R2_NOTXORPEN: v = ~(p ^ d); break;
    case R2_NOP: v = d; break;
    case R2_MERGENOTPEN: v = ~p | d; break;
    case R2_MERGEPEN: v = p | d; break;
    case R2_MERGEPENNOT: v = p | ~d; break;
    case R2_WHITE: v = 0xFFFFFF; break;
    default: v = p; break;
  }
  // The complements also flip the high byte, so it is cut off and set to opaque again: R2_NOT on
  // 0xFF00FF00 gives 0x00FF00FF and is stored as 0xFFFF00FF.
  return 0xFF000000u | (v & 0xFFFFFFu);
}

inline void Put(const Target& t, int x, int y, std::uint32_t src, int rop) {
  if (!t.Inside(x, y)) return;
  std::uint32_t& d = t.px[size_t(y) * t.w + x];
  // Plain copying skips the switch and stores src whole, high byte included.
  d = rop == R2_COPYPEN ? src : Rop(rop, src, d);
}

// Takes two corners in either order, both counted as drawn, and adds one to the far ones to get
// exclusive edges. A context without a window has nobody to tell.
void Touch(HDC dc, int x0, int y0, int x1, int y1) {
  if (dc && dc->window) vdWindowTouched(dc->window, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1,
                                        std::max(y0, y1) + 1);
}

// Applies the world transform first, then rounds, then adds the viewport origin in whole pixels.
// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The context must not be null.
POINT ToDevice(HDC dc, double x, double y) {
  if (!dc->identity) {
    const XFORM& f = dc->xform;
    double nx = x * f.eM11 + y * f.eM21 + f.eDx;
    double ny = x * f.eM12 + y * f.eM22 + f.eDy;
    x = nx;
    y = ny;
  }
  return POINT{LONG(std::lround(x)) + dc->viewportOrg.x, LONG(std::lround(y)) + dc->viewportOrg.y};
}

// Cosmetic pen styles, in pixels, starting with a dash.
const int* StylePattern(int style, int* n) {
  // Entries at even places are drawn and those at odd places are gaps, so a table needs an even
  // number of entries for the cycle to begin again on a dash.
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: *n = 2; return dash;
    case PS_DOT: *n = 2; return dot;
    case PS_DASHDOT: *n = 4; return dashdot;
    case PS_DASHDOTDOT: *n = 6; return dashdotdot;
    default: *n = 0; return nullptr;
  }
}

// True when the pattern step is on a dash.
bool StyleOn(int style, int step) {
  int n = 0;
  const int* pat = StylePattern(style, &n);
  if (!pat) return true;
  int total = 0;
  for (int i = 0; i < n; ++i) total += pat[i];
  // For PS_DASHDOT the cycle is 24 pixels: step 40 leaves 16, taking off 9 and 6 leaves 1, which
  // lies in the third entry, a dot, so the pixel is on.
  int s = step % total;
  for (int i = 0; i < n; ++i) {
    if (s < pat[i]) return (i % 2) == 0;
    s -= pat[i];
  }
  return true;
}

// One-pixel line from a to b without its last pixel.
void CosmeticLine(HDC dc, const Target& t, POINT a, POINT b) {
  HPEN pen = dc->pen;
  if (!pen || pen->style == PS_NULL || !t.px) return;
  long long ax = a.x, ay = a.y, bx = b.x, by = b.y;
  // Far outside: nothing to draw.
  if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) || (ax >= t.w && bx >= t.w) || (ay >= t.h && by >= t.h)) {
    // A styled line that lies wholly off one side still moves the dash phase on by its length in
    // steps, so that the next segment continues the pattern where it would have been.
    if (pen->style != PS_SOLID) dc->styleStep += int(std::max(std::llabs(bx - ax), std::llabs(by - ay)) % 1000000);
    return;
  }
  // Very long lines are cut to a margin around the target first so the walk stays short.
  const long long lim = 1LL << 20;
  if (std::llabs(ax) > lim || std::llabs(ay) > lim || std::llabs(bx) > lim || std::llabs(by) > lim) {
    double x0 = double(ax), y0 = double(ay), x1 = double(bx), y1 = double(by);
    // Parametric clipping: t0 and t1 bound the part of the line inside the box, p tells which way
    // the line crosses each side and q how far inside that side it starts. With a width of 100, a
    // level line from x = -2000000 to 2000000 is cut to -2 through 102.
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    const double lo[2] = {-2.0, -2.0}, hi[2] = {double(t.w) + 2, double(t.h) + 2};
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x0 - lo[0], hi[0] - x0, y0 - lo[1], hi[1] - y0};
    for (int i = 0; i < 4; ++i) {
      // The line runs parallel to this side, so it is either outside it for its whole length or
      // not limited by it; dividing by p would fail here.
      if (p[i] == 0) {
        if (q[i] < 0) return;
        continue;
      }
      double r = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
    // The line leaves the box before it enters it, so it misses the box altogether.
    if (t0 > t1) return;
    ax = std::llround(x0 + t0 * dx);
    ay = std::llround(y0 + t0 * dy);
    bx = std::llround(x0 + t1 * dx);
    by = std::llround(y0 + t1 * dy);
  }
  const std::uint32_t col = vdPixelFromColor(pen->color);
  const std::uint32_t bk = vdPixelFromColor(dc->bkColor);
  const bool styled = pen->style != PS_SOLID;
  const bool opaqueGaps = styled && dc->bkMode == OPAQUE;
  const int rop = dc->rop2;
  long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
  int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
  // Bresenham's walk with dy held negative, so one loop serves all slopes. From (0,0) to (3,1) err
  // starts at 2 and the pixels are (0,0), (1,0) and (2,1); the end (3,1) is left out.
  long long err = dx + dy;
  long long x = ax, y = ay;
  // The walk stays inside the box of its two ends, so with both ends on the target, and no mask,
  // dashes or raster operation to apply, pixels can be stored without a check.
  const bool fast = !styled && !t.mask && rop == R2_COPYPEN && ax >= 0 && ay >= 0 && bx >= 0 && by >= 0 &&
                    ax < t.w && bx < t.w && ay < t.h && by < t.h;
  if (fast) {
    while (x != bx || y != by) {
      t.px[size_t(y) * t.w + size_t(x)] = col;
      long long e2 = 2 * err;
      if (e2 >= dy) { err += dy; x += sx; }
      if (e2 <= dx) { err += dx; y += sy; }
    }
    return;
  }
  // Stopping short of the end lets the next segment draw the shared vertex. Drawn by both, it
  // would cancel itself under R2_XORPEN. A line of no length draws nothing.
  while (x != bx || y != by) {
    if (!styled) {
      Put(t, int(x), int(y), col, rop);
    } else {
      if (StyleOn(pen->style, dc->styleStep)) Put(t, int(x), int(y), col, rop);
      else if (opaqueGaps) Put(t, int(x), int(y), bk, rop);
      // The phase is kept in the context and moves on for clipped pixels too, so dashes run on
      // across the segments of a polyline and across successive LineTo calls.
      ++dc->styleStep;
    }
    long long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}

// Adds the pixels whose centres lie in the disc, as runs that exclude their right end. With centre
// (0.5, 0.5) and r = 1.5, rows -1, 0 and 1 each get the run from -1 to 2, a block of three by
// three.
void AddDisc(SpanSet& s, double cx, double cy, double r) {
  int y0 = int(std::floor(cy - r)), y1 = int(std::ceil(cy + r));
  for (int y = y0; y <= y1; ++y) {
    double yc = y + 0.5 - cy;
    double d = r * r - yc * yc;
    if (d < 0) continue;
    double hw = std::sqrt(d);
    int xa = int(std::ceil(cx - hw - 0.5)), xb = int(std::ceil(cx + hw - 0.5));
    s.Add(y, xa, xb);
  }
}

// Spans must not overlap, since a raster operation such as R2_XORPEN would then be applied twice
// to the same pixel. Runs are cut to the target here, and Put applies the clip mask.
void FillSpansWith(HDC dc, const Target& t, const SpanSet& s, std::uint32_t col, int rop) {
  for (const auto& sp : s.spans) {
    if (unsigned(sp.y) >= unsigned(t.h)) continue;
    int x0 = std::max(sp.x0, 0), x1 = std::min(sp.x1, t.w);
    for (int x = x0; x < x1; ++x) Put(t, x, sp.y, col, rop);
  }
  RECT b = s.Bounds();
  Touch(dc, b.left, b.top, b.right, b.bottom);
}

// Round-capped wide stroke of a polyline (pixel centres inside the stroke, each once).
void WideStroke(HDC dc, const Target& t, const POINT* p, int n) {
  HPEN pen = dc->pen;
  double r = pen->width / 2.0;
  SpanSet s;
  for (int i = 0; i + 1 < n; ++i) {
    // The half moves each point from its pixel's corner to its centre, so the stroke lies evenly
    // around the pixel a thin line would use.
    double ax = p[i].x + 0.5, ay = p[i].y + 0.5, bx = p[i + 1].x + 0.5, by = p[i + 1].y + 0.5;
    double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
    AddDisc(s, ax, ay, r);
    AddDisc(s, bx, by, r);
    // Two equal points leave just the disc; the division by len below needs a real length.
    if (len <= 0) continue;
    // The offset is at right angles to the segment and r long; added and subtracted at both ends
    // it gives the four corners of the stroke's body.
    double ox = -dy / len * r, oy = dx / len * r;
    // Quad corners in doubles scaled by 256 into POINTs would lose precision; scan directly.
    double qx[4] = {ax + ox, bx + ox, bx - ox, ax - ox}, qy[4] = {ay + oy, by + oy, by - oy, ay - oy};
    double ymin = *std::min_element(qy, qy + 4), ymax = *std::max_element(qy, qy + 4);
    for (int y = int(std::floor(ymin)); y <= int(std::ceil(ymax)); ++y) {
      double yc = y + 0.5, xs[4];
      int k = 0;
      for (int e = 0; e < 4; ++e) {
        double y0 = qy[e], y1 = qy[(e + 1) % 4], x0 = qx[e], x1 = qx[(e + 1) % 4];
        // Each edge includes its upper end and excludes its lower one, so a corner between two
        // edges is not counted twice, and a level edge never matches and never divides by zero.
        if ((y0 <= yc && yc < y1) || (y1 <= yc && yc < y0)) xs[k++] = x0 + (yc - y0) * (x1 - x0) / (y1 - y0);
      }
      if (k >= 2) {
        // The body is convex, so the leftmost and rightmost crossings bound everything inside it
        // on this row.
        double lo = xs[0], hi = xs[0];
        for (int i = 1; i < k; ++i) {
          lo = std::min(lo, xs[i]);
          hi = std::max(hi, xs[i]);
        }
        s.Add(y, int(std::ceil(lo - 0.5)), int(std::ceil(hi - 0.5)));
      }
    }
  }
  // Discs and bodies overlap at every joint. Merging them first makes each pixel pass through the
  // raster operation once.
  s.Normalize();
  FillSpansWith(dc, t, s, vdPixelFromColor(pen->color), dc->rop2);
}

// Expects device coordinates. Pens wider than one pixel are stroked solid whatever their dash
// style, while thin ones go segment by segment through CosmeticLine.
void StrokePolyline(HDC dc, const POINT* dev, int n) {
  if (!dc->pen || dc->pen->style == PS_NULL || n < 2) return;
  Target t = TargetOf(dc);
  if (!t.px) return;
  if (dc->pen->width > 1) {
    WideStroke(dc, t, dev, n);
    return;
  }
  // The box of all points is gathered along the way, so the window is told once for the whole
  // polyline.
  int x0 = dev[0].x, y0 = dev[0].y, x1 = x0, y1 = y0;
  for (int i = 0; i + 1 < n; ++i) {
    CosmeticLine(dc, t, dev[i], dev[i + 1]);
    x0 = std::min<int>(x0, dev[i + 1].x);
    x1 = std::max<int>(x1, dev[i + 1].x);
    y0 = std::min<int>(y0, dev[i + 1].y);
    y1 = std::max<int>(y1, dev[i + 1].y);
  }
  Touch(dc, x0, y0, x1, y1);
}

// The pattern is an 8 by 8 tile fixed to the device origin, so neighbouring fills join without a
// seam. The masking also brings negative coordinates into 0 to 7.
bool HatchBit(int hatch, int x, int y) {
  x &= 7;
  y &= 7;
  switch (hatch) {
    case HS_HORIZONTAL: return y == 0;
    case HS_VERTICAL: return x == 0;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 0 || y == 0;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

// The brush's colour at a device pixel; false when the brush leaves it alone.
inline bool BrushAt(HDC dc, HBRUSH b, int x, int y, std::uint32_t* out) {
  switch (b->style) {
    case BS_SOLID: *out = vdPixelFromColor(b->color); return true;
    case BS_HATCHED:
      if (HatchBit(b->hatch, x, y)) { *out = vdPixelFromColor(b->color); return true; }
      if (dc->bkMode == OPAQUE) { *out = vdPixelFromColor(dc->bkColor); return true; }
      return false;
    case BS_PATTERN: {
      bool set = (b->pattern[y & 7] >> (7 - (x & 7))) & 1;
      // A clear pattern bit takes the text colour and a set bit the background colour; in
      // TRANSPARENT mode set bits leave the pixel as it is.
      if (!set) { *out = vdPixelFromColor(dc->textColor); return true; }
      if (dc->bkMode == OPAQUE) { *out = vdPixelFromColor(dc->bkColor); return true; }
      return false;
    }
    default: return false;
  }
}

// Expects spans in device pixels, without overlaps. The brush is asked for a colour at each pixel,
// because hatches and patterns depend on the position and may skip it.
void FillSpansBrush(HDC dc, const SpanSet& s, HBRUSH b, int rop) {
  Target t = TargetOf(dc);
  if (!t.px || !b || b->style == BS_NULL) return;
  for (const auto& sp : s.spans) {
    if (unsigned(sp.y) >= unsigned(t.h)) continue;
    int x0 = std::max(sp.x0, 0), x1 = std::min(sp.x1, t.w);
    std::uint32_t c;
    for (int x = x0; x < x1; ++x)
      if (BrushAt(dc, b, x, sp.y, &c)) Put(t, x, sp.y, c, rop);
  }
  RECT bb = s.Bounds();
  Touch(dc, bb.left, bb.top, bb.right, bb.bottom);
}

template <class T>
T* Stock(int which) {
  // The cast is unchecked: the index must name a stock object of type T.
  return static_cast<T*>(GetStockObject(which));
}

}  // namespace

// Sorts runs by row and left end, then joins those that overlap or touch: 2 to 5 and 5 to 9 on one
// row become 2 to 9. Afterwards no pixel is covered twice.
void SpanSet::Normalize() {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  std::vector<Span> out;
  out.reserve(spans.size());
  for (const Span& s : spans) {
    // The larger end is kept, because a run may lie wholly inside the one before it.
    if (!out.empty() && out.back().y == s.y && s.x0 <= out.back().x1) out.back().x1 = std::max(out.back().x1, s.x1);
    else out.push_back(s);
  }
  spans.swap(out);
}

// Right and bottom are exclusive, like the runs themselves; an empty set gives an all-zero
// rectangle.
RECT SpanSet::Bounds() const {
  if (spans.empty()) return RECT{0, 0, 0, 0};
  RECT r{spans[0].x0, spans[0].y, spans[0].x1, spans[0].y + 1};
  for (const Span& s : spans) {
    r.left = std::min<LONG>(r.left, s.x0);
    r.right = std::max<LONG>(r.right, s.x1);
    r.top = std::min<LONG>(r.top, s.y);
    r.bottom = std::max<LONG>(r.bottom, s.y + 1);
  }
  return r;
}

// Fills closed rings by scanning row centres against their edges. A pixel belongs when its centre
// is inside, so the square from (0,0) to (4,4) gives rows 0 to 3 with the run 0 to 4, and polygons
// that share an edge do not overlap along it.
void vdScanPolygons(const POINT* pts, const int* counts, int rings, int fillMode, SpanSet& out) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double ymin = 1e300, ymax = -1e300;
  int off = 0;
  for (int r = 0; r < rings; ++r) {
    int n = counts[r];
    // A negative count gives up before anything has been added to out.
    if (n < 0) return;
    for (int i = 0; i < n; ++i) {
      const POINT& a = pts[off + i];
      // The remainder joins the last point to the first, so rings need not repeat their starting
      // point.
      const POINT& b = pts[off + (i + 1) % n];
      ymin = std::min(ymin, double(a.y));
      ymax = std::max(ymax, double(a.y));
      // A level edge crosses no row centre and would divide by zero below. Its height has already
      // been counted in ymin and ymax.
      if (a.y == b.y) continue;
      edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y), b.y > a.y ? 1 : -1});
    }
    off += n;
  }
  if (edges.empty()) return;
  // Rows and runs are kept within kVdScanLimit pixels of the origin, beyond any
  // surface: a polygon seen from close by (or with huge coordinates) reaches a
  // billion pixels, and scanning all of its rows would take minutes and gigabytes.
  const auto pixel = [](double x) { return int(std::clamp(x, -double(kVdScanLimit), double(kVdScanLimit))); };
  // The limits are applied while the values are still doubles, before the casts to int in the
  // loop.
  ymin = std::max(ymin, -double(kVdScanLimit));
  ymax = std::min(ymax, double(kVdScanLimit));
  std::vector<std::pair<double, int>> xs;
  for (int y = int(std::floor(ymin)); y <= int(std::ceil(ymax)); ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (const Edge& e : edges) {
      // As in WideStroke, an edge includes its upper end and excludes its lower one, so the
      // crossings of closed rings come in pairs.
      if ((e.y0 <= yc && yc < e.y1) || (e.y1 <= yc && yc < e.y0))
        xs.push_back({e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
    }
    if (xs.size() < 2) continue;
    std::sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Suppose a row crosses two nested rings of the same direction at 0, 2, 6 and 8. The winding
    // sums are 1, 2, 1 and 0, so everything from 0 to 8 is filled; the alternate rule below takes
    // pairs and fills 0 to 2 and 6 to 8.
    if (fillMode == WINDING) {
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        if (wind != 0) out.Add(y, pixel(std::ceil(xs[i].first - 0.5)), pixel(std::ceil(xs[i + 1].first - 0.5)));
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        out.Add(y, pixel(std::ceil(xs[i].first - 0.5)), pixel(std::ceil(xs[i + 1].first - 0.5)));
    }
  }
  // Winding runs can touch each other, and out may already hold spans from the caller; both are
  // merged here.
  out.Normalize();
}

// ---- contexts ----

HDC GetDC(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  // Each call makes a new context with default state, which the caller gives back through
  // ReleaseDC. The surface bitmap is not counted as selected.
  HDC dc = new DeviceContext;
  dc->window = hwnd;
  dc->bitmap = vdWindowSurface(hwnd);
  dc->pen = Stock<GdiPen>(BLACK_PEN);
  dc->brush = Stock<GdiBrush>(WHITE_BRUSH);
  dc->font = Stock<GdiFont>(DEFAULT_GUI_FONT);
  return dc;
}

// A context going away lets go of what it held selected, so that those objects may be deleted.
static void ReleaseSelections(HDC dc) {
  // The surface of a window context was never counted, so it is passed over. Stock objects stay at
  // zero, which is why the count is tested before it is lowered.
  for (HGDIOBJ obj : {static_cast<HGDIOBJ>(dc->pen), static_cast<HGDIOBJ>(dc->brush), static_cast<HGDIOBJ>(dc->font),
                      dc->window ? nullptr : static_cast<HGDIOBJ>(dc->bitmap)})
    if (obj && obj->selections > 0) --obj->selections;
}

// The window argument is not used; the context knows its own.
int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  ReleaseSelections(dc);
  delete dc;
  return 1;
}

HDC vdCreateBitmapDC(HBITMAP bitmap) {
  HDC dc = new DeviceContext;
  // A private 1 by 1 bitmap is made even when the caller passes one. It gives the context
  // something to draw on until a real bitmap is selected.
  dc->ownBitmap = vdCreateBitmap32(1, 1, 0);
  dc->bitmap = bitmap ? bitmap : dc->ownBitmap;
  // The count makes DeleteObject refuse the bitmap while this context uses it.
  if (bitmap && !bitmap->stock) ++bitmap->selections;
  dc->pen = Stock<GdiPen>(BLACK_PEN);
  dc->brush = Stock<GdiBrush>(WHITE_BRUSH);
  dc->font = Stock<GdiFont>(DEFAULT_GUI_FONT);
  return dc;
}

HDC CreateCompatibleDC(HDC) { return vdCreateBitmapDC(nullptr); }

BOOL DeleteDC(HDC dc) {
  if (!dc) return 0;
  // Selections go first, because dc->bitmap may be the private bitmap deleted on the next line.
  ReleaseSelections(dc);
  delete dc->ownBitmap;
  delete dc;
  return 1;
}

// Gives direct access to the pixels, row after row. Writes through the pointer skip the clip mask
// and are not reported to the window, and the pointer is good only as long as the bitmap's
// storage.
std::uint32_t* vdTargetPixels(HDC dc, int* width, int* height) {
  Target t = TargetOf(dc);
  if (width) *width = t.w;
  if (height) *height = t.h;
  return t.px;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!dc) return 0;
  Target t = TargetOf(dc);
  // A page size set by vdCreatePageIC takes the place of the bitmap's size, which for such a
  // context is just 1 by 1.
  if (dc->pageW > 0 && dc->pageH > 0) t.w = dc->pageW, t.h = dc->pageH;
  const int dpi = dc->dpi > 0 ? dc->dpi : 96;
  switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: return t.w;
    case VERTRES:
    case PHYSICALHEIGHT: return t.h;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    // Pixels to millimetres, rounded: 960 pixels at 96 dpi give 254.
    case HORZSIZE: return int(t.w * 25.4 / dpi + 0.5);
    case VERTSIZE: return int(t.h * 25.4 / dpi + 0.5);
    default: return 0;  // the physical offsets among them
  }
}

void vdSetDeviceDpi(HDC dc, int dpi) {
  if (dc && dpi > 0) dc->dpi = dpi;
}

// The page size and dpi serve GetDeviceCaps alone; no bitmap of that size is made. DeleteDC frees
// the context.
HDC vdCreatePageIC(int width, int height, int dpi) {
  HDC dc = vdCreateBitmapDC(nullptr);
  dc->pageW = width;
  dc->pageH = height;
  vdSetDeviceDpi(dc, dpi);
  return dc;
}

// ---- objects ----

HPEN CreatePen(int style, int width, COLORREF color) {
  HPEN p = new GdiPen;
  // A style outside the known range becomes a solid pen, and a width of zero or less becomes one
  // pixel.
  p->style = (style >= PS_SOLID && style <= PS_NULL) ? style : PS_SOLID;
  p->width = std::max(1, width);
  p->color = color & 0xFFFFFF;
  return p;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  HBRUSH b = new GdiBrush;
  b->color = color & 0xFFFFFF;
  return b;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  HBRUSH b = new GdiBrush;
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color & 0xFFFFFF;
  return b;
}

// Reads the top left 8 by 8 pixels into the brush's own bytes, so the brush does not need the
// bitmap afterwards.
HBRUSH CreatePatternBrush(HBITMAP bm) {
  if (!bm) return nullptr;
  HBRUSH b = new GdiBrush;
  b->style = BS_PATTERN;
  for (int y = 0; y < 8; ++y) {
    BYTE row = 0;
    for (int x = 0; x < 8; ++x) {
      bool bit;
      if (bm->bitsPerPixel == 1) {
        // Rows of a 1-bit bitmap are padded to 16 bits: a width of 8 takes 2 bytes and a width of
        // 17 takes 4.
        int stride = ((bm->width + 15) / 16) * 2;
        // The remainders repeat a bitmap smaller than 8 pixels across the tile.
        int yy = y % std::max(1, bm->height), xx = x % std::max(1, bm->width);
        size_t i = size_t(yy) * stride + xx / 8;
        bit = i < bm->mono.size() && ((bm->mono[i] >> (7 - xx % 8)) & 1);
      } else {
        int yy = y % std::max(1, bm->height), xx = x % std::max(1, bm->width);
        std::uint32_t p = bm->pixels.empty() ? 0 : bm->pixels[size_t(yy) * bm->width + xx];
        // In a colour bitmap any pixel that is not black counts as a set bit.
        bit = (p & 0xFFFFFF) != 0;
      }
      // The leftmost pixel goes into the highest bit, the order in which BrushAt reads it.
      row = BYTE(row | (bit ? 1 : 0) << (7 - x));
    }
    b->pattern[y] = row;
  }
  return b;
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
  HBITMAP b = new GdiBitmap;
  b->width = width;
  b->height = height;
  if (bitsPerPixel == 1) {
    b->bitsPerPixel = 1;
    size_t stride = size_t((width + 15) / 16) * 2;
    b->mono.assign(stride * height, 0);
    // The source must hold the whole padded size: an 8 by 8 monochrome bitmap reads 16 bytes.
    if (bits) std::memcpy(b->mono.data(), bits, b->mono.size());
  } else {
    // Pixels start as opaque black. Initial bits are taken only at 32 bits per pixel; at other
    // colour depths they are ignored.
    b->pixels.assign(size_t(width) * height, 0xFF000000u);
    if (bits && bitsPerPixel == 32) std::memcpy(b->pixels.data(), bits, b->pixels.size() * 4);
  }
  return b;
}

// Sizes below one are raised to one; a size over CreateBitmap's limit still gives null.
HBITMAP vdCreateBitmap32(int width, int height, COLORREF fill) {
  HBITMAP b = CreateBitmap(std::max(1, width), std::max(1, height), 1, 32, nullptr);
  if (b) std::fill(b->pixels.begin(), b->pixels.end(), vdPixelFromColor(fill));
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return vdCreateBitmap32(width, height, 0); }

HRGN CreatePolyPolygonRgn(const POINT* pts, const int* counts, int rings, int fillMode) {
  if (!pts || !counts || rings <= 0) return nullptr;
  HRGN r = new GdiRegion;
  vdScanPolygons(pts, counts, rings, fillMode, r->shape);
  return r;
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
  if (count < 1) return nullptr;
  return CreatePolyPolygonRgn(pts, &count, 1, fillMode);
}

// Edges may come in either order. A rectangle of no height gives a region without spans, which as
// a clip hides everything.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  HRGN r = new GdiRegion;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  for (int y = top; y < bottom; ++y) r->shape.Add(y, left, right);
  return r;
}

// Objects are made on first request and then shared by all callers. The stock flag keeps them out
// of selection counting and stops DeleteObject from freeing them; an index without an object gives
// null.
HGDIOBJ GetStockObject(int which) {
  static GdiObject* table[18] = {};
  if (which < 0 || which > 17) return nullptr;
  if (!table[which]) {
    GdiObject* o = nullptr;
    switch (which) {
      case WHITE_BRUSH: o = CreateSolidBrush(RGB(255, 255, 255)); break;
      case LTGRAY_BRUSH: o = CreateSolidBrush(RGB(192, 192, 192)); break;
      case GRAY_BRUSH: o = CreateSolidBrush(RGB(128, 128, 128)); break;
      case DKGRAY_BRUSH: o = CreateSolidBrush(RGB(64, 64, 64)); break;
      case BLACK_BRUSH: o = CreateSolidBrush(0); break;
      case NULL_BRUSH: {
        HBRUSH b = CreateSolidBrush(0);
        b->style = BS_NULL;
        o = b;
        break;
      }
      case WHITE_PEN: o = CreatePen(PS_SOLID, 1, RGB(255, 255, 255)); break;
      case BLACK_PEN: o = CreatePen(PS_SOLID, 1, 0); break;
      case NULL_PEN: o = CreatePen(PS_NULL, 1, 0); break;
      case DEFAULT_GUI_FONT: o = new GdiFont; break;
      default: return nullptr;
    }
    o->stock = true;
    table[which] = o;
  }
  return table[which];
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  if (!dc || !obj) return nullptr;
  HGDIOBJ old = nullptr;
  switch (obj->kind) {
    // A newly selected pen starts its dash pattern from the beginning.
    case GdiObject::kPen: old = dc->pen; dc->pen = static_cast<HPEN>(obj); dc->styleStep = 0; break;
    case GdiObject::kBrush: old = dc->brush; dc->brush = static_cast<HBRUSH>(obj); break;
    case GdiObject::kFont: old = dc->font; dc->font = static_cast<HFONT>(obj); break;
    case GdiObject::kBitmap:
      // A window context stays tied to its window's surface.
      if (dc->window) return nullptr;
      old = dc->bitmap;
      dc->bitmap = static_cast<HBITMAP>(obj);
      // The mask was built for the size of the old bitmap, so the clip goes with it.
      dc->hasClip = false;
      dc->clipMask.clear();
      break;
    // A region is copied into the clip mask and not held, so there is no old object to return and
    // no count to change.
    case GdiObject::kRegion: SelectClipRgn(dc, static_cast<HRGN>(obj)); return nullptr;
  }
  // The context holds the new object and lets go of the old one (stock objects are never deleted: not counted).
  if (!obj->stock) ++obj->selections;
  // The new object was counted before the old one is let go, so selecting a counted object again
  // leaves its count unchanged.
  if (old && old->selections > 0) --old->selections;
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
  if (!dc) return nullptr;
  switch (kind) {
    case GdiObject::kPen: return dc->pen;
    case GdiObject::kBrush: return dc->brush;
    case GdiObject::kFont: return dc->font;
    case GdiObject::kBitmap: return dc->bitmap;
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ obj) {
  // Deleting a stock object reports success and does nothing; null reports failure.
  if (!obj || obj->stock) return obj != nullptr;
  if (obj->selections > 0) return 0;  // still selected into a context: deleting it would leave that context dangling
  delete obj;
  return 1;
}

// ---- state ----

int SetROP2(HDC dc, int rop) {
  if (!dc) return 0;
  int old = dc->rop2;
  // A value out of range leaves the operation as it was; the old one is returned either way.
  if (rop >= R2_BLACK && rop <= R2_WHITE) dc->rop2 = rop;
  return old;
}
int GetROP2(HDC dc) { return dc ? dc->rop2 : 0; }
int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
  return old;
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
  if (!dc) return 0;
  COLORREF old = dc->bkColor;
  dc->bkColor = c & 0xFFFFFF;
  return old;
}
COLORREF SetTextColor(HDC dc, COLORREF c) {
  if (!dc) return 0;
  COLORREF old = dc->textColor;
  dc->textColor = c & 0xFFFFFF;
  return old;
}
UINT SetTextAlign(HDC dc, UINT align) {
  if (!dc) return 0;
  UINT old = dc->textAlign;
  dc->textAlign = align;
  return old;
}
int SetPolyFillMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->polyFillMode;
  dc->polyFillMode = mode == WINDING ? WINDING : ALTERNATE;
  return old;
}

// Replaces the former clip, without intersecting the two. Null removes the clip.
int SelectClipRgn(HDC dc, HRGN rgn) {
  if (!dc) return 0;
  if (!rgn) {
    dc->hasClip = false;
    dc->clipMask.clear();
    return 1;
  }
  Target t = TargetOf(dc);
  // The region becomes one byte per pixel of the present bitmap. Its spans are taken as device
  // pixels: neither the viewport origin nor the transform moves them, and later changes to the
  // region have no effect.
  dc->clipMask.assign(size_t(t.w) * size_t(t.h), 0);
  for (const auto& s : rgn->shape.spans) {
    if (unsigned(s.y) >= unsigned(t.h)) continue;
    for (int x = std::max(s.x0, 0); x < std::min(s.x1, t.w); ++x) dc->clipMask[size_t(s.y) * t.w + x] = 1;
  }
  dc->hasClip = true;
  return 1;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  if (!dc) return 0;
  if (old) *old = dc->viewportOrg;
  dc->viewportOrg = POINT{x, y};
  return 1;
}

int SetGraphicsMode(HDC dc, int mode) {
  if (!dc) return 0;
  int old = dc->graphicsMode;
  // Going back to GM_COMPATIBLE leaves a transform already set in force; vdResetTransform clears
  // it in either mode.
  dc->graphicsMode = mode == GM_ADVANCED ? GM_ADVANCED : GM_COMPATIBLE;
  return old;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xf) {
  if (!dc || !xf || dc->graphicsMode != GM_ADVANCED) return 0;
  dc->xform = *xf;
  // The flag lets ToDevice skip the arithmetic, so it has to be updated whenever xform is.
  dc->identity = xf->eM11 == 1 && xf->eM12 == 0 && xf->eM21 == 0 && xf->eM22 == 1 && xf->eDx == 0 && xf->eDy == 0;
  return 1;
}

BOOL vdResetTransform(HDC dc) {
  if (!dc) return 0;
  dc->xform = XFORM{1, 0, 0, 1, 0, 0};
  dc->identity = true;
  return 1;
}

// ---- drawing ----

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  if (!dc) return 0;
  if (old) *old = dc->current;
  dc->current = POINT{x, y};
  return 1;
}

BOOL LineTo(HDC dc, int x, int y) {
  if (!dc) return 0;
  // The current point is kept in logical coordinates and mapped only now, so a transform or origin
  // changed since MoveToEx moves the start of the line as well.
  POINT d[2] = {ToDevice(dc, dc->current.x, dc->current.y), ToDevice(dc, x, y)};
  StrokePolyline(dc, d, 2);
  dc->current = POINT{x, y};
  return 1;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
  if (!dc || !pts || count < 2) return 0;
  // Each polyline begins its dashes anew, unlike a chain of LineTo calls.
  dc->styleStep = 0;
  // With nothing to map, the caller's points are already device points and need no copy.
  if (dc->identity && dc->viewportOrg.x == 0 && dc->viewportOrg.y == 0) {
    StrokePolyline(dc, pts, count);
    return 1;
  }
  std::vector<POINT> d(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) d[i] = ToDevice(dc, pts[i].x, pts[i].y);
  StrokePolyline(dc, d.data(), count);
  return 1;
}

BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD rings) {
  if (!dc || !pts || !counts) return 0;
  size_t off = 0;
  for (DWORD r = 0; r < rings; ++r) {
    if (counts[r] >= 2) Polyline(dc, pts + off, int(counts[r]));
    // A ring with fewer than two points is not drawn, but its points are still stepped over so
    // that the next ring starts at the right place.
    off += counts[r];
  }
  return 1;
}

BOOL Polygon(HDC dc, const POINT* pts, int count) {
  if (!dc || !pts || count < 2) return 0;
  // The extra place holds the first point again, to close the outline after the fill.
  std::vector<POINT> d(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) d[i] = ToDevice(dc, pts[i].x, pts[i].y);
  SpanSet s;
  vdScanPolygons(d.data(), &count, 1, dc->polyFillMode, s);
  // The inside is filled before the outline, which therefore lies on top.
  FillSpansBrush(dc, s, dc->brush, dc->rop2);
  d[count] = d[0];
  dc->styleStep = 0;
  StrokePolyline(dc, d.data(), count + 1);
  return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c) {
  Target t = TargetOf(dc);
  if (!t.px) return COLORREF(-1);
  POINT p = ToDevice(dc, x, y);
  if (!t.Inside(p.x, p.y)) return COLORREF(-1);
  // The colour is stored directly, so the raster operation has no say; the clip mask was respected
  // by Inside.
  t.px[size_t(p.y) * t.w + p.x] = vdPixelFromColor(c);
  Touch(dc, p.x, p.y, p.x, p.y);
  return c & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Target t = TargetOf(dc);
  if (!t.px) return COLORREF(-1);
  POINT p = ToDevice(dc, x, y);
  // Reading checks the bitmap's bounds but not the clip mask, so hidden pixels can still be read.
  if (unsigned(p.x) >= unsigned(t.w) || unsigned(p.y) >= unsigned(t.h)) return COLORREF(-1);
  return vdColorFromPixel(t.px[size_t(p.y) * t.w + p.x]);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  Target t = TargetOf(dc);
  if (!t.px) return 0;
  // Just the two corners are mapped, so the ellipse keeps its axes level and upright.
  POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
  if (a.x > b.x) std::swap(a.x, b.x);
  if (a.y > b.y) std::swap(a.y, b.y);
  double cx = (a.x + b.x) / 2.0, cy = (a.y + b.y) / 2.0, rx = (b.x - a.x) / 2.0, ry = (b.y - a.y) / 2.0;
  if (rx <= 0 || ry <= 0) return 0;
  auto inside = [&](int x, int y) {
    // Pixel centres are scaled to a unit circle. In a 4 by 4 box, pixel (0,0) gives 0.5625 +
    // 0.5625 and is outside, while (1,0) gives 0.0625 + 0.5625 and is inside.
    double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
    return u * u + v * v <= 1.0;
  };
  bool outline = dc->pen && dc->pen->style != PS_NULL;
  std::uint32_t pc = dc->pen ? vdPixelFromColor(dc->pen->color) : 0;
  int pw = dc->pen ? dc->pen->width : 1;
  for (int y = a.y; y < b.y; ++y)
    for (int x = a.x; x < b.x; ++x) {
      if (!inside(x, y)) continue;
      bool edge = false;
      // A pixel belongs to the outline when a step of up to the pen's width along a row or column
      // leaves the ellipse, so the outline grows inwards and never passes the box.
      for (int k = 1; k <= pw && !edge; ++k)
        edge = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
      std::uint32_t c;
      if (edge && outline) Put(t, x, y, pc, dc->rop2);
      else if (dc->brush && BrushAt(dc, dc->brush, x, y, &c)) Put(t, x, y, c, dc->rop2);
    }
  Touch(dc, a.x, a.y, b.x, b.y);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  // Right and bottom are exclusive, so the outline runs along the last row and column inside them.
  POINT p[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  if (!dc) return 0;
  SpanSet s;
  for (int y = top; y < bottom; ++y) s.Add(y + dc->viewportOrg.y, left + dc->viewportOrg.x, right + dc->viewportOrg.x);
  FillSpansBrush(dc, s, dc->brush, dc->rop2);
  // The first point is repeated to close the frame; its pixel, left out by the last segment, was
  // drawn by the first.
  POINT c[5] = {p[0], p[1], p[2], p[3], p[0]};
  return Polyline(dc, c, 5);
}

int FillRect(HDC dc, const RECT* rc, HBRUSH brush) {
  if (!dc || !rc || !brush) return 0;
  SpanSet s;
  for (int y = rc->top; y < rc->bottom; ++y)
    s.Add(y + dc->viewportOrg.y, rc->left + dc->viewportOrg.x, rc->right + dc->viewportOrg.x);
  // Always a plain copy, whatever SetROP2 has chosen.
  FillSpansBrush(dc, s, brush, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC dc, const RECT* rc, HBRUSH brush) {
  if (!dc || !rc || !brush) return 0;
  SpanSet s;
  int ox = dc->viewportOrg.x, oy = dc->viewportOrg.y;
  for (int y = rc->top; y < rc->bottom; ++y) {
    if (y == rc->top || y == rc->bottom - 1) s.Add(y + oy, rc->left + ox, rc->right + ox);
    else {
      s.Add(y + oy, rc->left + ox, rc->left + ox + 1);
      s.Add(y + oy, rc->right + ox - 1, rc->right + ox);
    }
  }
  // In a rectangle one pixel wide the left and right columns are the same pixels; merging removes
  // the duplicates.
  s.Normalize();
  FillSpansBrush(dc, s, brush, R2_COPYPEN);
  return 1;
}

BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush) {
  if (!dc || !rgn || !brush) return 0;
  if (dc->viewportOrg.x == 0 && dc->viewportOrg.y == 0) {
    FillSpansBrush(dc, rgn->shape, brush, dc->rop2);
  } else {
    // The shift is made on a copy, because the region belongs to the caller and may be used again.
    SpanSet s = rgn->shape;
    for (auto& sp : s.spans) {
      sp.y += dc->viewportOrg.y;
      sp.x0 += dc->viewportOrg.x;
      sp.x1 += dc->viewportOrg.x;
    }
    FillSpansBrush(dc, s, brush, dc->rop2);
  }
  return 1;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  Target t = TargetOf(dc);
  if (!t.px) return 0;
  // A negative size extends the other way: x = 10 with w = -3 covers pixels 7 to 9.
  if (w < 0) { x += w; w = -w; }
  if (h < 0) { y += h; h = -h; }
  x += dc->viewportOrg.x;
  y += dc->viewportOrg.y;
  for (int yy = std::max(y, 0); yy < std::min(y + h, t.h); ++yy)
    for (int xx = std::max(x, 0); xx < std::min(x + w, t.w); ++xx) {
      if (t.mask && !t.mask[size_t(yy) * t.w + xx]) continue;
      std::uint32_t& d = t.px[size_t(yy) * t.w + xx];
      std::uint32_t c;
      switch (rop) {
        case BLACKNESS: d = 0xFF000000u; break;
        case WHITENESS: d = 0xFFFFFFFFu; break;
        case DSTINVERT: d = 0xFF000000u | (~d & 0xFFFFFF); break;
        // Every other code paints the brush as it is, and pixels the brush skips keep their
        // colour.
        default:
          if (dc->brush && BrushAt(dc, dc->brush, xx, yy, &c)) d = c;
          break;
      }
    }
  Touch(dc, x, y, x + w, y + h);
  return 1;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  Target t = TargetOf(dst), s = TargetOf(src);
  if (!t.px || !s.px) return 0;
  x += dst->viewportOrg.x;
  y += dst->viewportOrg.y;
  sx += src->viewportOrg.x;
  sy += src->viewportOrg.y;
  for (int j = 0; j < h; ++j) {
    int ty = y + j, syy = sy + j;
    if (unsigned(ty) >= unsigned(t.h) || unsigned(syy) >= unsigned(s.h)) continue;
    for (int i = 0; i < w; ++i) {
      int tx = x + i, sxx = sx + i;
      // Pixels that fall outside the source leave the destination as it was.
      if (unsigned(tx) >= unsigned(t.w) || unsigned(sxx) >= unsigned(s.w)) continue;
      if (t.mask && !t.mask[size_t(ty) * t.w + tx]) continue;
      std::uint32_t v = s.px[size_t(syy) * s.w + sxx];
      std::uint32_t& d = t.px[size_t(ty) * t.w + tx];
      // SRCINVERT combines the colours by exclusive or and sets the high byte again, which would
      // otherwise cancel to zero; any other code copies.
      d = rop == SRCINVERT ? (0xFF000000u | ((d ^ v) & 0xFFFFFF)) : v;
    }
  }
  Touch(dst, x, y, x + w, y + h);
  return 1;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int len, SIZE* size) {
  if (!dc || !text || !size) return 0;
  int h = dc->font ? dc->font->pixelHeight : 13;
  vdTextMetrics m = vdMeasureText(text, len < 0 ? int(std::strlen(text)) : len, h);
  size->cx = m.width;
  // The height is that of the face, ascent plus descent, and may differ from the font's requested
  // pixel height.
  size->cy = m.ascent + m.descent;
  return 1;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int len) {
  Target t = TargetOf(dc);
  if (!t.px || !text) return 0;
  if (len < 0) len = int(std::strlen(text));
  int h = dc->font ? dc->font->pixelHeight : 13;
  vdTextMetrics m = vdMeasureText(text, len, h);
  // Only the anchor point is mapped; the glyphs themselves are neither scaled nor turned by the
  // transform.
  POINT p = ToDevice(dc, x, y);
  int left = p.x;
  // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask for the whole horizontal
  // field and the result must be compared, not just tested for nonzero. TA_BASELINE does the same
  // for the vertical field.
  UINT ha = dc->textAlign & TA_CENTER;
  if (ha == TA_CENTER) left -= m.width / 2;
  else if (ha == TA_RIGHT) left -= m.width;
  int baseline = p.y;
  UINT va = dc->textAlign & TA_BASELINE;
  // With y = 20, ascent 10 and descent 3, the baseline is 30 for TA_TOP, 17 for TA_BOTTOM and 20
  // for TA_BASELINE.
  if (va == TA_TOP) baseline += m.ascent;
  else if (va == TA_BOTTOM) baseline -= m.descent;
  // The background box has to be painted before the glyphs, or it would cover them.
  if (dc->bkMode == OPAQUE) {
    std::uint32_t bk = vdPixelFromColor(dc->bkColor);
    for (int yy = baseline - m.ascent; yy < baseline + m.descent; ++yy)
      for (int xx = left; xx < left + m.width; ++xx) Put(t, xx, yy, bk, R2_COPYPEN);
  }
  std::uint32_t fg = vdPixelFromColor(dc->textColor);
  // Glyph pixels go through Put, so the clip mask holds for text, while R2_COPYPEN keeps the
  // context's raster operation out of it.
  vdRenderText(text, len, h, left, baseline, [&](int px, int py) { Put(t, px, py, fg, R2_COPYPEN); });
  Touch(dc, left, baseline - m.ascent, left + m.width, baseline + m.descent);
  return 1;
}
