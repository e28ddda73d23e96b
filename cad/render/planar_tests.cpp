/*
 * Classifies x-y points and segments against lines, outlines and rectangles, keeping no state
 * between calls. The list tests are stacked: the segment-in-polygon test wraps the polyline one,
 * which checks points by ray casting and then looks for crossings edge by edge. Those crossings
 * rest on the line parameter routine, while the rectangle tests stand alone.
 */
#include "render/planar_tests.h"

#include <algorithm>
#include <cmath>

#include "db/geom.h"

namespace {

// Slightly wider than 0..1, so that a crossing at an end point survives rounding.
constexpr double kLow = -1e-8, kHigh = 1.00000001;

bool Same(const MPOINT& a, const MPOINT& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

int vdNearestOnSegment(const MPOINT& a, const MPOINT& b0, const MPOINT& p, MPOINT* q, double* dist) {
  MPOINT b = b0;
  double l = std::hypot(b.x - a.x, b.y - a.y);
  // Avoids dividing by zero below: with both ends at (2, 2) and P at (5, 2), t is about 3e6 and
  // the result 1.
  if (l == 0) {
    l = 1e-6;
    b.x += 1e-6;
  }
  const double t = ((b.y - a.y) * (p.y - a.y) + (p.x - a.x) * (b.x - a.x)) / (l * l);
  int result = 0;
  if (t < 0) {
    *q = a;
    result = -1;
  } else if (t > 1) {
    *q = b;
    result = 1;
  } else {
    q->x = a.x + t * (b.x - a.x);
    q->y = a.y + t * (b.y - a.y);
  }
  if (dist) *dist = std::hypot(q->x - p.x, q->y - p.y);
  return result;
}

double vdSweepAngle(const MPOINT& a, const MPOINT& c, const MPOINT& e) {
  double s = vdGetAngle(c.x, c.y, e.x, e.y) - vdGetAngle(c.x, c.y, a.x, a.y);
  // With a at 90 degrees and e at 0 the difference is -pi/2, which becomes 3 pi/2.
  if (s < 0) s += kVdTwoPi;
  return s;
}

int vdSegmentLineParam(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, double* t) {
  return vdLineParam2D(a, b, c, d, t);
}

int vdPointSideOfLine(const MPOINT& p, const MPOINT& a, const MPOINT& b) {
  const double s = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
  if (s > 0) return 0;
  if (s < 0) return 1;
  // P is on the line from here on. Points before A must go first, since the length comparison
  // below cannot tell the two directions apart.
  if ((p.x - a.x) * (b.x - a.x) < 0 || (p.y - a.y) * (b.y - a.y) < 0) return 3;
  if (std::hypot(b.x - a.x, b.y - a.y) < std::hypot(p.x - a.x, p.y - a.y)) return 2;
  if (Same(p, a)) return 5;
  if (Same(p, b)) return 6;
  return 4;
}

int vdPointInOutline(const MPOINT* pts, int n, double x, double y) {
  if (!pts || n < 3) return 0;
  bool inside = false;
  const MPOINT* v = &pts[n - 1];
  // v trails w by one vertex and starts at the last, so the closing edge is tested first.
  for (int i = 0; i < n; v = &pts[i], ++i) {
    const MPOINT& w = pts[i];
    if (!(x <= v->x || x <= w.x)) continue;
    // Half-open in y: where the outline passes through a vertex at this height, one of its two
    // edges counts, not both.
    const bool spans = (y >= v->y && y < w.y) || (y >= w.y && y < v->y);
    if (!spans || v->y == w.y) continue;
    // A vertical edge gives its x unchanged, so the exact comparison below is not lost to
    // rounding.
    const double cx = v->x == w.x ? v->x : v->x + (y - v->y) / (w.y - v->y) * (w.x - v->x);
    if (x == cx) return 2;
    if (x < cx) inside = !inside;
  }
  return inside ? 1 : 0;
}

int vdPolygonCrossesSegment(const MPOINT* list, int n, const MPOINT& a, const MPOINT& b) {
  if (!list || n < 2) return 0;
  const double sx0 = std::min(a.x, b.x), sx1 = std::max(a.x, b.x);
  const double sy0 = std::min(a.y, b.y), sy1 = std::max(a.y, b.y);
  for (int i = 1; i < n; ++i) {
    const MPOINT &e0 = list[i - 1], &e1 = list[i];
    if (std::max(e0.x, e1.x) < sx0 || std::min(e0.x, e1.x) > sx1 || std::max(e0.y, e1.y) < sy0 ||
        std::min(e0.y, e1.y) > sy1)
      continue;
    double t = 0;
    const int k = vdSegmentLineParam(a, b, e0, e1, &t);
    if (k == 1) continue;
    if (k == 2) {
      double u = 0;
      // t runs along A-B, and the swapped call gives u along the edge. Lines that meet outside
      // either segment are no hit.
      if (t >= kLow && t <= kHigh && vdSegmentLineParam(e0, e1, a, b, &u) == 2 && u >= kLow && u <= kHigh) return 1;
      continue;
    }
    // Collinear from here on. An edge equal to A->B is skipped, while the reversed edge falls
    // through and counts.
    if (Same(e0, a) && Same(e1, b)) continue;
    if (Same(e0, a) || Same(e0, b) || Same(e1, a) || Same(e1, b)) return 1;
  }
  return 0;
}

int vdPolylinesCross(const MPOINT* list1, int n1, const MPOINT* list2, int n2) {
  if (!list1 || !list2 || (n1 <= 1 && n2 <= 1)) return 0;
  for (int j = 1; j < n2; ++j)
    if (vdPolygonCrossesSegment(list1, n1, list2[j - 1], list2[j])) return 1;
  return 0;
}

int vdPolylineInsidePolygon(const MPOINT* poly, int n, const MPOINT* list, int m) {
  // The crossing test does not join the last point to the first, so the polygon has to repeat its
  // first point; four points are then a triangle.
  if (!poly || !list || n < 4 || m < 2) return 0;
  for (int i = 0; i + 1 < m; ++i)
    if (vdPointInOutline(poly, n, list[i].x, list[i].y) == 0) return 0;
  return vdPolylinesCross(poly, n, list, m) ? 0 : 1;
}

int vdSegmentInsidePolygon(const MPOINT* poly, int n, const MPOINT& a, const MPOINT& b) {
  const MPOINT seg[2] = {a, b};
  return vdPolylineInsidePolygon(poly, n, seg, 2);
}

int vdRectClassifyPoint(const double r[4], const MPOINT& p) {
  const double l = r[0], t = r[1], rt = r[2], b = r[3];
  if (l < p.x && p.x < rt && b < p.y && p.y < t) return 1;
  if (p.x == l || p.x == rt || p.y == b || p.y == t) return 2;
  return 0;
}

int vdSegmentCrossesRect(const double r[4], const MPOINT& a, const MPOINT& c) {
  const double l = r[0], t = r[1], rt = r[2], b = r[3];
  const double dx = c.x - a.x, dy = c.y - a.y;
  if (dx == 0 && dy == 0) return 0;
  if (dy == 0) return b < a.y && a.y < t && std::max(a.x, c.x) > l && std::min(a.x, c.x) < rt ? 1 : 0;
  if (dx == 0) return l < a.x && a.x < rt && std::max(a.y, c.y) > b && std::min(a.y, c.y) < t ? 1 : 0;
  // A slanted segment counts when it runs through the open rectangle from an
  // end that lies strictly outside. That is the segment crossing a border line
  // at a point strictly between the other two, and also the one that enters and
  // leaves through two corners (a diagonal through the centre of a square pick
  // box), which no such crossing finds.
  const bool aOut = a.x < l || a.x > rt || a.y < b || a.y > t;
  const bool cOut = c.x < l || c.x > rt || c.y < b || c.y > t;
  if (!aOut && !cOut) return 0;
  double t0 = 0, t1 = 1;
  auto cut = [&](double p, double q) {  // keeps the part where p * s <= q
    if (p == 0) return q >= 0;
    const double s = q / p;
    // A negative p means the segment enters across this border, a positive one that it leaves.
    if (p < 0) t0 = std::max(t0, s);
    else t1 = std::min(t1, s);
    return t0 <= t1;
  };
  // Touching only a corner leaves t0 equal to t1: (-5, 5) to (5, 15) against 0..10 gives 0.5 for
  // both, hence 0.
  if (!cut(-dx, a.x - l) || !cut(dx, rt - a.x) || !cut(-dy, a.y - b) || !cut(dy, t - a.y) || !(t1 > t0)) return 0;
  const double m = (t0 + t1) / 2, mx = a.x + m * dx, my = a.y + m * dy;
  return l < mx && mx < rt && b < my && my < t ? 1 : 0;
}
