/*
 * Works on points in a plane chosen by a code (three-point angles, moves, rotation, mirroring),
 * tests lines and segments in x and y, and flattens arcs, ellipses and bulge segments into runs of
 * points. Nothing is kept between calls: results go out through pointers and counts, and return
 * codes tell the cases apart. Arc points are computed in object coordinates and turned into world
 * coordinates in place as the last step, while bulge polylines are chained segment by segment into
 * one array.
 */
#include "db/vector_geom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/geom.h"

namespace {

// Plane 0 reads (x, y), plane 1 (x, z), plane 2 (y, z). SetUV writes the same pair back and leaves
// the third coordinate alone.
void UV(const MPOINT& p, int plane, double* u, double* v) {
  *u = plane == 2 ? p.y : p.x;
  *v = plane == 0 ? p.y : p.z;
}

void SetUV(MPOINT* p, int plane, double u, double v) {
  (plane == 2 ? p->y : p->x) = u;
  (plane == 0 ? p->y : p->z) = v;
}

// One added turn is enough because the callers pass the difference of two angles within 0 .. 2 pi,
// which stays above -2 pi.
double Wrap(double a) { return a < 0 ? a + kVdTwoPi : a; }

// Middle point of a bulge arc: the chord midpoint moved by bulge x chord / 2,
// to the right of a-b for a positive bulge.
MPOINT BulgeMiddle(const MPOINT& a, const MPOINT& b, double bulge) {
  bulge = std::clamp(bulge, -500.0, 500.0);
  // The chord is a divisor below, so equal end points would give NaN; vdArcFromBulge turns them
  // away first.
  double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
  double s = bulge * chord / 2;
  // From (0, 0) to (2, 0) with bulge 1: s = 1, so the middle is (1, -1), below the chord.
  return MPOINT{(a.x + b.x) / 2 + dy / chord * s, (a.y + b.y) / 2 - dx / chord * s, a.z};
}

}  // namespace

double vdAngleCCW3P(const MPOINT& a, const MPOINT& v, const MPOINT& b, int plane) {
  return Wrap(vdGetPlaneAngle(v, b, plane) - vdGetPlaneAngle(v, a, plane));
}

// The operands are swapped against the counter-clockwise form: a quarter turn there is -pi/2 here,
// wrapped to 3 pi/2.
double vdAngleCW3P(const MPOINT& a, const MPOINT& v, const MPOINT& b, int plane) {
  return Wrap(vdGetPlaneAngle(v, a, plane) - vdGetPlaneAngle(v, b, plane));
}

void vdPlanePolarMove(MPOINT* p, double angle, double distance, int plane) {
  vdPlanePolarPointTo(*p, p, angle, distance, plane);
}

void vdPlaneRotatePointTo(const MPOINT& src, MPOINT* dst, const MPOINT* centre, double angle, int plane) {
  *dst = src;
  if (plane >= 0 && plane <= 2) vdPlaneRotatePoint(dst, centre, angle, plane);
}

// The line is v = a u + b. Lowering v by b puts it through the origin, f is then the distance
// along it to the foot of the point, and the image is twice the foot less the point. Slope 0,
// intercept 1 and (1, 3) give f = 1 and the image (1, -1).
void vdMirrorPointPlane(MPOINT* p, double a, double b, int plane) {
  double u, v;
  UV(*p, plane, &u, &v);
  // For an infinite slope b is the line's u position, as vdLineEquation reports it; the general
  // formula would divide infinity by infinity.
  if (std::isinf(a)) {
    SetUV(p, plane, 2 * b - u, v);
    return;
  }
  double c = std::sqrt(1 + a * a), f = ((v - b) * a + u) / c;
  SetUV(p, plane, 2 * f / c - u, 2 * f * a / c - (v - b) + b);
}

void vdLineEquation(const MPOINT seg[2], const MPOINT& normal, double* slope, double* intercept) {
  // The transform works in place, so a copy keeps the caller's segment unchanged.
  MPOINT p[2] = {seg[0], seg[1]};
  vdWcsToOcsPoints(p, 2, normal);
  double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
  // Coincident points, or a coordinate that is no number, make no line.
  if (!(dx != 0 || dy != 0) || std::isnan(dx) || std::isnan(dy)) {
    *slope = *intercept = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double m = dy / dx;
  // Slopes steeper than 1e6 count as vertical too. The intercept then holds an x position: the
  // mean of both ends for a merely steep line.
  if (!std::isfinite(m) || std::fabs(m) > 1e6) {
    *intercept = std::isfinite(m) ? (p[0].x + p[1].x) / 2 : p[0].x;
    *slope = std::numeric_limits<double>::infinity();
    return;
  }
  *slope = m;
  *intercept = p[0].y - m * p[0].x;
}

void vdExtendSegment(MPOINT* a, MPOINT* b, double distance) {
  double ang = vdGetAngle(a->x, a->y, b->x, b->y), c = std::cos(ang) * distance, s = std::sin(ang) * distance;
  a->x -= c;
  a->y -= s;
  b->x += c;
  b->y += s;
}

int vdClassifyPoint(const MPOINT& a, const MPOINT& b, const MPOINT& p) {
  double ax = b.x - a.x, ay = b.y - a.y, bx = p.x - a.x, by = p.y - a.y;
  double cross = ax * by - bx * ay;
  if (cross > 0) return 0;
  if (cross < 0) return 1;
  // Must come before the length test: for a segment of length 10 a point 12 behind a is also
  // farther from a than b is, and would be taken for beyond.
  if (ax * bx < 0 || ay * by < 0) return 3;
  if (ax * ax + ay * ay < bx * bx + by * by) return 2;
  if (p.x == a.x && p.y == a.y) return 5;
  if (p.x == b.x && p.y == b.y) return 6;
  return 4;
}

int vdLineParam(const MPOINT P[2], const MPOINT Q[2], double* t) {
  double dx = P[1].x - P[0].x, dy = P[1].y - P[0].y, ex = Q[1].x - Q[0].x, ey = Q[1].y - Q[0].y;
  // The cross product of the directions is compared with exactly zero, so nearly parallel lines
  // still count as crossing, with a large t. *t is written for result 2 alone.
  double den = dx * ey - dy * ex;
  if (den != 0) {
    double wx = P[0].x - Q[0].x, wy = P[0].y - Q[0].y;
    *t = -(wx * ey - wy * ex) / den;
    return 2;
  }
  int side = vdClassifyPoint(Q[0], Q[1], P[0]);
  return (side == 0 || side == 1) ? 1 : 0;
}

int vdIntersectLines3D(const MPOINT A[2], const MPOINT B[2], MPOINT* out) {
  double t = 0, u = 0;
  int r = vdLineParam(A, B, &t);
  if (r != 2) {
    if (out && r == 1) *out = MPOINT{0, 0, 0};
    return r;
  }
  vdLineParam(B, A, &u);
  // The point is taken on B, z included. A's z plays no part, so lines that pass above one another
  // still count as crossing.
  if (out) *out = MPOINT{B[0].x + u * (B[1].x - B[0].x), B[0].y + u * (B[1].y - B[0].y), B[0].z + u * (B[1].z - B[0].z)};
  // The tolerance is a share of the segment's length: 1e-7 for a segment 10 long.
  auto on = [](double s) { return s >= -1e-8 && s <= 1 + 1e-8; };
  return on(t) && on(u) ? 3 : 4;
}

int vdGenArcPoints(const vdArcRecord& arc, int q, MPOINT* pts, int* count, int maximum, const MPOINT& normal) {
  *count = 0;
  const double r1 = arc.r1, r2 = arc.r2;
  // Written as a negation so that a NaN radius is refused as well.
  if (!(r1 > 0) || !(r2 > 0)) return 0;
  const bool ellipse = r1 != r2;
  auto g = [&](double t) {
    if (!ellipse) return r1;
    double c = std::cos(t);
    // Distance from the centre at polar angle t: r1 at 0, r2 at a quarter turn. Start and sweep
    // are therefore true angles, not ellipse parameters.
    return std::sqrt(r2 * r2 / (1 - c * c * (1 - r2 * r2 / (r1 * r1))));
  };
  const MPOINT& c = arc.centre;
  auto at = [&](double t) { double r = g(t); return MPOINT{c.x + r * std::cos(t + arc.rotation), c.y + r * std::sin(t + arc.rotation), c.z}; };
  double mag = std::fabs(arc.sweep);
  int result = 1;
  if (mag > 0 && mag < 2e-4) {
    pts[(*count)++] = at(arc.start);
    pts[(*count)++] = at(arc.start + arc.sweep);
  } else {
    bool full = mag == 0 || mag > kVdTwoPi - 1e-5;
    if (full) mag = kVdTwoPi;
    q = std::max(q, 1);
    // q is the number of steps in a quarter turn; arcs up to 45 degrees get 2q steps of their own.
    // With q = 4 a full circle takes 16 steps of 22.5 degrees.
    double step = mag <= kVdPi / 4 ? mag / (2 * q) : mag <= kVdPi / 2 ? mag / q : kVdPi / (2 * q);
    double dir = arc.sweep < 0 ? -1 : 1;
    double small = std::min(r1, r2), ratio = std::max(r1, r2) / small;
    auto atFull = [&](double t) {
      if (full && !ellipse) return MPOINT{c.x + r1 * std::cos(t), c.y + r1 * std::sin(t), c.z};
      return at(t);
    };
    // Stopping 1e-5 early keeps rounding in s from placing a point almost on the end point added
    // after the loop.
    for (double s = 0; s < mag - 1e-5;) {
      if (*count >= maximum) {
        result = 0;
        break;
      }
      double t = arc.start + dir * s;
      pts[(*count)++] = atFull(t);
      if (ellipse) {
        double r = g(t);
        // Steps shrink where the radius is long and the curve bends most: with radii 4 and 1 the
        // factor is 2 at the short axis and 1/8 at the long one.
        s += step * std::sqrt(ratio) * (small / r) * (small / r);
      } else {
        s += step;
      }
    }
    if (result) pts[(*count)++] = full ? pts[0] : at(arc.start + arc.sweep);
  }
  // Centre and first point are added even after a cut, which together with the end point accounts
  // for the three places beyond maximum.
  if (arc.pie && *count > 0) {
    MPOINT first = pts[0];
    pts[(*count)++] = c;
    pts[(*count)++] = first;
  }
  vdOcsToWcsPoints(pts, *count, normal);
  return result;
}

void vdGenBulgePolylinePoints(const MPOINT* pairs, int count, int closed, int q, MPOINT* pts, int* outCount,
                              int maximum) {
  *outCount = 0;
  if (!pairs || count < 1) return;
  int segs = closed ? count : count - 1;
  for (int i = 0; i < segs && *outCount < maximum; ++i) {
    const MPOINT& a = pairs[2 * i];
    // The modulo leads the closing segment back to the first vertex.
    const MPOINT& b = pairs[2 * ((i + 1) % count)];
    double bulge = pairs[2 * i + 1].x;
    // An arc writes its start and inner points (nothing for a zero chord: the
    // next vertex is the same point); a straight segment its vertex.
    if (bulge != 0) vdGenBulgeArcPoints(a, b, bulge, q, pts, outCount, maximum);
    else pts[(*outCount)++] = a;
  }
  // With the array already full the closing point is left out.
  if (*outCount < maximum) {
    if (!closed) pts[(*outCount)++] = pairs[2 * (count - 1)];
    else if (*outCount > 0) pts[(*outCount)++] = pts[0];
  }
}

int vdArcFromBulge(const MPOINT& a, const MPOINT& b, double bulge, MPOINT* centre, double* radius, double* start,
                   double* sweep) {
  // Below 0.01 the arc rises less than 1/200 of its chord and counts as straight; the outputs stay
  // unwritten.
  if (std::hypot(b.x - a.x, b.y - a.y) == 0 || std::fabs(bulge) < 0.01) return 0;
  MPOINT m = BulgeMiddle(a, b, bulge);
  double cx, cy;
  if (!vdArc3PSweep(a.x, a.y, m.x, m.y, b.x, b.y, &cx, &cy, radius, start, sweep)) return 0;
  *centre = MPOINT{cx, cy, a.z};
  return 1;
}
