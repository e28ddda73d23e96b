/*
 * Geometry helpers for drawing entities: conversion between world and object coordinates (WCS and
 * OCS), angles, arcs through points, distances, intersections and the points that approximate
 * curves. Angles are in radians, and most of them come from vdGetAngle, which gives 0 up to a full
 * turn counterclockwise from +x. The conversions rest on the axes of vdOcsAxes and the arcs
 * through three points on vdCircleCentre3P. The vdGen functions append to a caller's array through
 * count and stop at capacity. The sole state kept between calls is the per-thread sine and cosine
 * in vdCosSin.
 */
#include "db/geom.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Scales v to length 1 and returns its former length. A vector no longer than tol becomes zero and
// gives 0, as does one with a NaN component, because s >= 0 then fails; so even with tol 0 there
// is no division by zero.
double vdNormalize(MPOINT* v, double tol) {
  double s = v->x * v->x + v->y * v->y + v->z * v->z;
  double l = (s >= 0) ? std::sqrt(s) : 0;
  if (tol < l) {
    v->x /= l;
    v->y /= l;
    v->z /= l;
    return l;
  }
  *v = {0, 0, 0};
  return 0;
}

// Derives a full set of axes from the normal alone, so a drawing needs to store just that. Both
// conversion directions must use these same axes or points would not come back to where they were.
// Normal (0,0,1) gives the world axes, and (0,0,-1) gives x = (-1,0,0), y = (0,1,0).
void vdOcsAxes(const MPOINT& normal, MPOINT* ax, MPOINT* ay, MPOINT* az) {
  MPOINT n = normal;
  vdNormalize(&n, 0);
  MPOINT a;
  // The x axis is the cross product of world y with the normal when the normal is close to world
  // z, else of world z with the normal. World z alone would not do: its product with a nearly
  // parallel normal is close to zero and has no reliable direction.
  if (std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64) a = {n.z, 0, -n.x};
  else a = {-n.y, n.x, 0};
  vdNormalize(&a, 0);
  *ax = a;
  *ay = {n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
  *az = n;
}

void vdOcsToWcs(MPOINT* pts, int count, const MPOINT& normal) {
  MPOINT ax, ay, az;
  vdOcsAxes(normal, &ax, &ay, &az);
  for (int i = 0; i < count; ++i) {
    // Copied first, because each new coordinate needs all three old ones.
    MPOINT p = pts[i];
    pts[i] = {p.x * ax.x + p.y * ay.x + p.z * az.x, p.x * ax.y + p.y * ay.y + p.z * az.y,
              p.x * ax.z + p.y * ay.z + p.z * az.z};
  }
}

void vdWcsToOcs(MPOINT* pts, int count, const MPOINT& normal) {
  MPOINT ax, ay, az;
  vdOcsAxes(normal, &ax, &ay, &az);
  // M has the axes as columns; multiply by its inverse (adjugate / determinant).
  vdMat3 m;
  m.m[0] = ax.x; m.m[1] = ay.x; m.m[2] = az.x;
  m.m[3] = ax.y; m.m[4] = ay.y; m.m[5] = az.y;
  m.m[6] = ax.z; m.m[7] = ay.z; m.m[8] = az.z;
  const double* a = m.m;
  double det = a[0] * (a[4] * a[8] - a[5] * a[7]) + a[1] * (a[5] * a[6] - a[3] * a[8]) +
               a[2] * (a[3] * a[7] - a[4] * a[6]);
  // A zero normal gives zero axes and a zero determinant. The factor 0 then sends the points to
  // the origin instead of filling them with infinities or NaN.
  double k = det != 0 ? 1.0 / det : 0;
  double r[9] = {(a[4] * a[8] - a[5] * a[7]) * k, (a[2] * a[7] - a[1] * a[8]) * k, (a[1] * a[5] - a[2] * a[4]) * k,
                 (a[5] * a[6] - a[3] * a[8]) * k, (a[0] * a[8] - a[2] * a[6]) * k, (a[2] * a[3] - a[0] * a[5]) * k,
                 (a[3] * a[7] - a[4] * a[6]) * k, (a[1] * a[6] - a[0] * a[7]) * k, (a[0] * a[4] - a[1] * a[3]) * k};
  for (int i = 0; i < count; ++i) {
    MPOINT p = pts[i];
    pts[i] = {r[0] * p.x + r[1] * p.y + r[2] * p.z, r[3] * p.x + r[4] * p.y + r[5] * p.z,
              r[6] * p.x + r[7] * p.y + r[8] * p.z};
  }
}

// For such a normal the object axes practically equal the world axes, so the two functions below
// leave the points untouched, which saves the work and avoids rounding. They also accept a null
// array or a count of 0.
static bool NearPlusZ(const MPOINT& n) {
  return std::fabs(n.x) < 1e-5 && std::fabs(n.y) < 1e-5 && std::fabs(n.z - 1) < 1e-5;
}
void vdWcsToOcsPoints(MPOINT* pts, int count, const MPOINT& normal) {
  if (pts && count > 0 && !NearPlusZ(normal)) vdWcsToOcs(pts, count, normal);
}
void vdOcsToWcsPoints(MPOINT* pts, int count, const MPOINT& normal) {
  if (pts && count > 0 && !NearPlusZ(normal)) vdOcsToWcs(pts, count, normal);
}

// Gives the unit normal of the plane through three points, turned to the side of ucs_z. Returns 0
// and leaves out unwritten when the points define no plane or when the plane is tilted by 20
// degrees or less from the one ucs_z stands on.
int vdPlaneNormal3P(const MPOINT& p1, const MPOINT& p2, const MPOINT& p3, const MPOINT* ucs_z, MPOINT* out) {
  if (!ucs_z || !out) return 0;
  MPOINT u{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, v{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
  MPOINT n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  double lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  double ln = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // ln equals lu * lv times the sine of the angle between the two edges, so this rejects
  // coinciding points and nearly straight triples whatever their scale.
  if (lu <= 0 || lv <= 0 || ln <= lu * 1e-6 * lv) return 0;
  vdNormalize(&n, 0);
  MPOINT z = *ucs_z;
  vdNormalize(&z, 0);
  double a = z.x * n.x + z.y * n.y + z.z * n.z;
  if (a < 0) {
    n = {-n.x, -n.y, -n.z};
    a = -a;
  }
  // a is now the cosine of the tilt, so a large a means a small tilt.
  if (a >= std::cos(0.34906585039886595)) return 0;
  // An upright plane faces +y; one that runs along y (a y component within
  // 1e-6 of 0) faces +x.
  if (a < 0.001 && (std::fabs(n.y) > 1e-6 ? n.y : n.x) < 0) n = {-n.x, -n.y, -n.z};
  *out = n;
  return 1;
}

// Direction from the first point to the second. atan covers just the right half plane, so dx < 0
// shifts by half a turn: (0,0) to (-1,-1) gives pi/4 - pi, then + 2 pi = 5 pi/4. Two equal points
// give pi/2, not an error.
double vdGetAngle(double x1, double y1, double x2, double y2) {
  double dx = x2 - x1, dy = y2 - y1;
  if (dx == 0) return dy >= 0 ? kVdPi / 2 : 4.71238898038469;
  double a = std::atan(dy / dx);
  if (dx < 0) a = dy >= 0 ? a + kVdPi : a - kVdPi;
  if (a < 0) a += kVdTwoPi;
  return a;
}

// Moves a by whole periods into the range that starts at from. With from 0 and a full turn as
// period, -pi/2 leaves the remainder -pi/2 and becomes 3 pi/2. Input that is not finite, or a
// period that is not positive, gives from.
double vdWrapAngle(double a, double from, double period) {
  if (!std::isfinite(a) || !std::isfinite(from) || !(period > 0)) return from;
  double r = std::fmod(a - from, period);
  if (r < 0) r += period;
  // A remainder just below 0 can round up to the period itself.
  if (r >= period) r = 0;
  return from + r;
}

double vdNormalizeAngle(double a) {
  a = vdWrapAngle(a, 0, kVdTwoPi);
  // Angles within 1e-6 of a full turn, from either side, become exactly 0, so rounding cannot make
  // the same direction appear once as 0 and once as almost 2 pi.
  if (a < 1e-6 || a > 6.283184307179586) a = 0;
  return a;
}

// For two angles within one turn. From 3 pi/2 to pi/2 the sweep is pi, and equal angles give a
// full turn, not 0.
double vdSweepCCW(double a, double b) { return (a < b ? b : b + kVdTwoPi) - a; }

// The angle at P2, measured counterclockwise from the ray to P3 to the ray to P1, so swapping P1
// and P3 gives the rest of the turn.
double vdAngle3P(double x1, double y1, double x2, double y2, double x3, double y3) {
  double g = vdGetAngle(x2, y2, x1, y1) - vdGetAngle(x2, y2, x3, y3);
  if (g < 0) g += kVdTwoPi;
  return g;
}

// The change of heading at P2, positive to the left. For (0,0), (1,0), (1,1) the angle at P2 is
// pi/2 and so is the turn; with (1,-1) as last point it is 3 pi/2 and the turn -pi/2.
double vdTurnAngle(double x1, double y1, double x2, double y2, double x3, double y3) {
  double g = vdAngle3P(x1, y1, x2, y2, x3, y3);
  return g < kVdPi ? kVdPi - g : -(g - kVdPi);
}

// Plane 1 is x-z, 2 is y-z, and any other code means x-y. SetPlaneXY uses the same codes and
// leaves the coordinate outside the plane as it was.
static void PlaneXY(const MPOINT& p, int plane, double* a, double* b) {
  if (plane == 1) { *a = p.x; *b = p.z; }
  else if (plane == 2) { *a = p.y; *b = p.z; }
  else { *a = p.x; *b = p.y; }
}
static void SetPlaneXY(MPOINT* p, int plane, double a, double b) {
  if (plane == 1) { p->x = a; p->z = b; }
  else if (plane == 2) { p->y = a; p->z = b; }
  else { p->x = a; p->y = b; }
}

void vdCosSin(double angle, double* c, double* s) {
  // One per thread: regeneration may run the helpers on workers.
  thread_local double last = std::numeric_limits<double>::quiet_NaN(), cos_last = 1, sin_last = 0;
  // Consecutive points are often turned by the same angle, so the last result is reused. The NaN
  // start value equals nothing, which forces the first computation, and a NaN angle is computed
  // afresh at each call.
  if (!(angle == last)) {
    last = angle;
    cos_last = std::cos(angle);
    sin_last = std::sin(angle);
  }
  *c = cos_last;
  *s = sin_last;
}

double vdGetPlaneAngle(const MPOINT& a, const MPOINT& b, int plane) {
  double ax, ay, bx, by;
  PlaneXY(a, plane, &ax, &ay);
  PlaneXY(b, plane, &bx, &by);
  return vdGetAngle(ax, ay, bx, by);
}

double vdGetPlaneDist(const MPOINT& a, const MPOINT& b, int plane) {
  double ax, ay, bx, by;
  PlaneXY(a, plane, &ax, &ay);
  PlaneXY(b, plane, &bx, &by);
  return std::hypot(bx - ax, by - ay);
}

MPOINT* vdPlanePolarPointTo(const MPOINT& src, MPOINT* dst, double angle, double dist, int plane) {
  // No plane of that code: the point stays where it is.
  if (plane < 0 || plane > 2) {
    *dst = src;
    return dst;
  }
  double a, b, c, sn;
  PlaneXY(src, plane, &a, &b);
  vdCosSin(angle, &c, &sn);
  // Starts from a copy of src, which keeps the coordinate outside the plane and lets dst be the
  // same point as src.
  MPOINT r = src;
  SetPlaneXY(&r, plane, a + dist * c, b + dist * sn);
  *dst = r;
  return dst;
}

// Rotates counterclockwise in the plane's own two axes about centre, or about the origin when
// centre is null. A quarter turn takes (1,0) to (0,1).
void vdPlaneRotatePoint(MPOINT* p, const MPOINT* centre, double angle, int plane) {
  double a, b, ca = 0, cb = 0;
  PlaneXY(*p, plane, &a, &b);
  if (centre) PlaneXY(*centre, plane, &ca, &cb);
  double c, s;
  vdCosSin(angle, &c, &s);
  double da = a - ca, db = b - cb;
  SetPlaneXY(p, plane, ca + da * c - db * s, cb + da * s + db * c);
}

void vdRotatePointOcs(MPOINT* p, const MPOINT* centre, double angle, const MPOINT& axis) {
  MPOINT c = centre ? *centre : MPOINT{};
  MPOINT q{p->x - c.x, p->y - c.y, p->z - c.z};
  // In the object system of axis the rotation axis is z, so a plain x-y rotation does the job. The
  // centre was subtracted first, because the conversions turn about the origin.
  vdWcsToOcs(&q, 1, axis);
  vdPlaneRotatePoint(&q, nullptr, angle, 0);
  vdOcsToWcs(&q, 1, axis);
  *p = {q.x + c.x, q.y + c.y, q.z + c.z};
}

// Turns a rotation, given by its three axis vectors, into a unit axis and an angle from 0 to pi.
// Returns false with axis unwritten when there is practically no rotation, since any axis would
// fit. x, y and z must be orthonormal and right-handed.
bool vdRotationAxisAngle(const MPOINT& x, const MPOINT& y, const MPOINT& z, MPOINT* axis, double* angle) {
  const double r[3][3] = {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
  // The trace of a rotation is 1 + 2 cos(angle). Rounding can push the quotient just past 1 or -1,
  // where acos would give NaN.
  const double c = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1) / 2, -1.0, 1.0);
  *angle = std::acos(c);
  if (*angle < 1e-12) return false;
  // These differences are the axis times 2 sin(angle). They vanish at a half turn as well, which
  // is why that case is handled on its own.
  MPOINT a{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
  if (std::hypot(a.x, a.y, a.z) < 1e-9) {
    // A half turn: the axis from the diagonal, its signs from the largest component.
    a = MPOINT{std::sqrt(std::max(0.0, (r[0][0] + 1) / 2)), std::sqrt(std::max(0.0, (r[1][1] + 1) / 2)),
               std::sqrt(std::max(0.0, (r[2][2] + 1) / 2))};
    // At a half turn the entries off the diagonal are twice the products of two axis components.
    // The largest component is taken as positive and gives the others their signs; a component
    // near 0 would give signs made of rounding noise.
    if (a.x >= a.y && a.x >= a.z) {
      a.y = std::copysign(a.y, r[0][1]);
      a.z = std::copysign(a.z, r[0][2]);
    } else if (a.y >= a.z) {
      a.x = std::copysign(a.x, r[0][1]);
      a.z = std::copysign(a.z, r[1][2]);
    } else {
      a.x = std::copysign(a.x, r[0][2]);
      a.y = std::copysign(a.y, r[1][2]);
    }
  }
  const double len = std::hypot(a.x, a.y, a.z);
  *axis = MPOINT{a.x / len, a.y / len, a.z / len};
  return true;
}

// Mirrors a point about the line y = m x + c drawn in the object system of normal, keeping its
// height there. An infinite m stands for the upright line x = c.
void vdMirrorPointOcs(MPOINT* p, double m, double c, const MPOINT& normal) {
  MPOINT q = *p;
  vdWcsToOcs(&q, 1, normal);
  if (std::isinf(m)) {
    q.x = 2 * c - q.x;
  } else {
    double k = std::sqrt(1 + m * m);
    // f is the distance along the line to the foot of the perpendicular, and the image lies as far
    // beyond the foot. With m = 1 and c = 0, (2,0) has its foot at (1,1) and lands on (0,2).
    double f = ((q.y - c) * m + q.x) / k;
    double x = 2 * f / k - q.x;
    double y = 2 * f * m / k - (q.y - c) + c;
    q.x = x;
    q.y = y;
  }
  vdOcsToWcs(&q, 1, normal);
  *p = q;
}

int vdCircleCentre3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy) {
  // Intersection of the perpendicular bisectors of P1P2 and P2P3.
  double ax = x2 - x1, ay = y2 - y1, bx = x3 - x2, by = y3 - y2;
  // Zero when the points are collinear or two neighbours coincide. The test is exact, so nearly
  // straight points still pass and give a very distant centre; the arc functions screen those out
  // beforehand with ArcRefused.
  double den = ax * by - ay * bx;
  if (den == 0) return 0;
  double m1x = (x1 + x2) / 2, m1y = (y1 + y2) / 2, m2x = (x2 + x3) / 2, m2y = (y2 + y3) / 2;
  // Points c with (c - m1).a = 0 and (c - m2).b = 0.
  double r1 = m1x * ax + m1y * ay, r2 = m2x * bx + m2y * by;
  *cx = (r1 * by - ay * r2) / den;
  *cy = (ax * r2 - r1 * bx) / den;
  return 1;
}

// Returns 0 with the outputs unwritten when there is no centre.
int vdCircle3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy,
               double* r) {
  if (!vdCircleCentre3P(x1, y1, x2, y2, x3, y3, cx, cy)) return 0;
  *r = std::hypot(x2 - *cx, y2 - *cy);
  return 1;
}

// Refuses a middle point whose angle is within a degree of straight, where the radius would be
// huge, and angles outside low to high, where P1 and P3 lie in almost the same direction from P2.
static bool ArcRefused(double g, double low, double high) {
  return (g > 3.12413936106985 && g < 3.159045946109736) || g < low || g > high;
}

int vdArc3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy, double* r,
            double* start, double* end) {
  double g = vdAngle3P(x1, y1, x2, y2, x3, y3);
  if (ArcRefused(g, 0.001, 6.282185307179586)) return 0;
  if (!vdCircleCentre3P(x1, y1, x2, y2, x3, y3, cx, cy)) return 0;
  double s = vdGetAngle(*cx, *cy, x1, y1), e = vdGetAngle(*cx, *cy, x3, y3);
  // The sum is twice the signed area of the triangle, negative for clockwise points. Swapping then
  // makes the counterclockwise arc from start to end pass through P2, at the price that start may
  // belong to P3.
  if (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2) < 0) std::swap(s, e);
  *start = s;
  *end = e;
  *r = std::hypot(x2 - *cx, y2 - *cy);
  return 1;
}

// Unlike vdArc3P this keeps the direction of travel: start belongs to P1 and sweep is negative for
// a clockwise arc. (-1,0), (0,1), (1,0) gives start pi and sweep -pi.
int vdArc3PSweep(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy,
                 double* r, double* start, double* sweep) {
  double g = vdAngle3P(x1, y1, x2, y2, x3, y3);
  if (ArcRefused(g, 0.0174532925199433, 6.265732014659643)) return 0;
  if (!vdCircleCentre3P(x1, y1, x2, y2, x3, y3, cx, cy)) return 0;
  *start = vdGetAngle(*cx, *cy, x1, y1);
  double m = vdGetAngle(*cx, *cy, x3, y3) - *start;
  if (m < 0) m += kVdTwoPi;
  // m is the counterclockwise way from P1 to P3; for clockwise points the arc takes the rest of
  // the turn, with a minus sign.
  bool ccw = x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2) >= 0;
  *sweep = ccw ? m : -(kVdTwoPi - m);
  *r = std::hypot(x2 - *cx, y2 - *cy);
  return 1;
}

// Returns -1 or 1 when p projects before a or beyond b, with that end as nearest, and 0 in
// between. In that last case just x and y of nearest are written, so its z stays as the caller set
// it. A segment without length counts as u = 0.
int vdProjectOnSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p, MPOINT* nearest, double* dist) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double l2 = dx * dx + dy * dy;
  double u = l2 > 0 ? (dx * (p.x - a.x) + dy * (p.y - a.y)) / l2 : 0;
  int r;
  if (u < 0) { *nearest = a; r = -1; }
  else if (u > 1) { *nearest = b; r = 1; }
  else { nearest->x = a.x + u * dx; nearest->y = a.y + u * dy; r = 0; }
  if (dist) *dist = std::hypot(p.x - nearest->x, p.y - nearest->y);
  return r;
}

// The distance is measured in x-y, while z of the nearest point is interpolated along the segment.
// nearest may be null.
double vdDistToSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p, MPOINT* nearest) {
  double th = vdGetAngle(a.x, a.y, b.x, b.y);
  double dx = std::cos(th), dy = std::sin(th);
  double t = (p.x - a.x) * dx + (p.y - a.y) * dy;
  double l = (b.x - a.x) * dx + (b.y - a.y) * dy;
  MPOINT n;
  double r;
  if (t < 0) { n = a; r = std::hypot(p.x - a.x, p.y - a.y); }
  else if (t <= l) {
    n.x = a.x + t * dx;
    n.y = a.y + t * dy;
    double lab = std::hypot(b.x - a.x, b.y - a.y);
    n.z = lab > 0 ? a.z + (b.z - a.z) * std::hypot(n.x - a.x, n.y - a.y) / lab : a.z;
    r = std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx);
  } else { n = b; r = std::hypot(p.x - b.x, p.y - b.y); }
  if (nearest) *nearest = n;
  return r;
}

int vdPointInPolygon(const MPOINT* v, int n, const MPOINT& p) {
  if (n < 3) return 0;
  int inside = 0;
  // Starting from the last vertex adds the closing edge, so the first point need not be repeated
  // at the end.
  const MPOINT* prev = &v[n - 1];
  for (int i = 0; i < n; ++i) {
    const MPOINT* cur = &v[i];
    bool between = (prev->y < p.y && p.y < cur->y) || (cur->y < p.y && p.y < prev->y);
    if (between && (p.x <= prev->x || p.x <= cur->x)) {
      double cx = prev->x;
      if (cur->x != prev->x) cx = prev->x + (p.y - prev->y) * (cur->x - prev->x) / (cur->y - prev->y);
      if (p.x == cx) return 2;
      if (p.x < cx) inside = !inside;
    }
    prev = cur;
  }
  return inside;
}

double vdPolygonArea(const MPOINT* v, int n) {
  if (n < 3) return 0;
  double s = 0;
  // Each x is multiplied by the difference of its neighbours' y, with indices wrapping around. A
  // unit square sums to -2 when counterclockwise; the absolute value makes the area 1 for either
  // direction.
  for (int i = 0; i < n; ++i) s += v[i].x * (v[(i + n - 1) % n].y - v[(i + 1) % n].y);
  return std::fabs(s) / 2;
}

// Appends a and the points inside the arc, but not b, which a following segment would write as its
// own start. Returns 1 when the whole arc was written and 0 otherwise, so 0 also covers a straight
// segment whose start was added. A segment without length adds nothing.
int vdGenBulgeArcPoints(const MPOINT& a, const MPOINT& b, double bulge, int q, MPOINT* pts, int* count, int capacity) {
  double chord = std::hypot(b.x - a.x, b.y - a.y);
  if (chord == 0) return 0;
  if (*count < capacity) pts[(*count)++] = a;
  // A NaN bulge (a damaged file) draws as the straight segment it cannot be told from.
  if (std::isnan(bulge) || std::fabs(bulge) < 0.01) return 0;
  if (bulge > 500) bulge = 500;
  if (bulge < -500) bulge = -500;
  // The arc's middle point lies |AB|/2 * bulge off the chord midpoint, right of A->B
  // for a positive bulge.
  double e = vdGetAngle(a.x, a.y, b.x, b.y) - kVdPi / 2;
  // From (0,0) to (2,0) with bulge 1, h is 1 and the middle point (1,-1). The centre is then (1,0)
  // and the sweep from pi is +pi, a half circle.
  double h = chord / 2 * bulge;
  double mx = (a.x + b.x) / 2 + h * std::cos(e), my = (a.y + b.y) / 2 + h * std::sin(e);
  double cx, cy, r, s, sweep;
  if (!vdCircleCentre3P(a.x, a.y, mx, my, b.x, b.y, &cx, &cy)) return 0;
  r = std::hypot(a.x - cx, a.y - cy);
  s = vdGetAngle(cx, cy, a.x, a.y);
  double m = vdGetAngle(cx, cy, b.x, b.y) - s;
  if (m < 0) m += kVdTwoPi;
  sweep = bulge > 0 ? m : -(kVdTwoPi - m);
  if (bulge < 0 && m == 0) sweep = -kVdTwoPi;
  if (!std::isfinite(sweep) || !std::isfinite(r)) return 0;
  // The step count grows with the bulge: bulge 1 and q 8 give 18 steps, so 17 points between the
  // ends.
  int steps = static_cast<int>(2 * std::fabs(bulge) * q + 2);
  const double kMinStep = 0.0349065850398866;
  double step = sweep / steps;
  if (std::fabs(step) < kMinStep) {
    // Steps finer than about 2 degrees are replaced by that fixed step. Rounding the count down
    // and stopping one step early keeps the last point short of b.
    steps = static_cast<int>(std::floor(std::fabs(sweep) / kMinStep));
    step = sweep > 0 ? kMinStep : -kMinStep;
  }
  for (int i = 1; i < steps; ++i) {
    if (*count >= capacity) return 0;  // the array is full: the arc is cut short
    double t = s + step * i;
    pts[(*count)++] = {cx + r * std::cos(t), cy + r * std::sin(t), a.z};
  }
  return 1;
}

// Rounds the corner at c between u and w with radius r: tangent point, q - 2 points on the arc,
// second tangent point. Writes nothing unless at least three places are free.
void vdGenFilletPoints(const MPOINT& u, const MPOINT& c, const MPOINT& w, double r, int q, MPOINT* pts, int* count,
                       int capacity) {
  if (*count >= capacity - 2) return;
  double a1 = vdGetAngle(u.x, u.y, c.x, c.y), a2 = vdGetAngle(c.x, c.y, w.x, w.y);
  // Wrapped so that a left turn is positive and a right turn negative, also where the two
  // directions straddle the 0 angle.
  const double t = vdWrapAngle(a2 - a1, -kVdPi, kVdTwoPi);
  // For (0,0), (2,0), (2,2) and r = 1 the turn is pi/2 and d = 1, so the arc runs from (1,0) to
  // (2,1) about (1,1).
  double d = r * std::tan(std::fabs(t) / 2);
  MPOINT t1{c.x - d * std::cos(a1), c.y - d * std::sin(a1), c.z};
  MPOINT t2{c.x + d * std::cos(a2), c.y + d * std::sin(a2), c.z};
  double side = t >= 0 ? kVdPi / 2 : -kVdPi / 2;
  double cx = t1.x + r * std::cos(a1 + side), cy = t1.y + r * std::sin(a1 + side);
  pts[(*count)++] = t1;
  double start = vdGetAngle(cx, cy, t1.x, t1.y);
  double step = (t >= 0 ? 1 : -1) * std::fabs(t) / (q - 1);
  // Stops one place before the end of the array, which keeps room for the second tangent point.
  for (int j = 1; j <= q - 2 && *count < capacity - 1; ++j) {
    double an = start + step * j;
    pts[(*count)++] = {cx + r * std::cos(an), cy + r * std::sin(an), c.z};
  }
  if (*count < capacity) pts[(*count)++] = t2;
}

namespace {
// A span of q points fits when a place is left after it; otherwise only its start
// point is written.
bool SpanFits(const MPOINT& start, int q, MPOINT* pts, int* count, int capacity) {
  if (*count + q < capacity) return true;
  if (*count < capacity) pts[(*count)++] = start;
  return false;
}
}  // namespace

// Writes q points from s on and leaves e out, so spans can be chained without doubled points; the
// caller adds the final end. With q = 4, t runs 0, 0.25, 0.5, 0.75.
int vdGenQuadBezierPoints(const MPOINT& s, const MPOINT& c, const MPOINT& e, int q, MPOINT* pts, int* count,
                          int capacity) {
  if (!SpanFits(s, q, pts, count, capacity)) return 0;
  pts[(*count)++] = s;
  for (int j = 1; j < q; ++j) {
    double t = static_cast<double>(j) / q, u = 1 - t;
    pts[(*count)++] = {u * u * s.x + 2 * t * u * c.x + t * t * e.x, u * u * s.y + 2 * t * u * c.y + t * t * e.y,
                       u * u * s.z + 2 * t * u * c.z + t * t * e.z};
  }
  return 1;
}

int vdGenCubicBezierPoints(const MPOINT& p0, const MPOINT& p1, const MPOINT& p2, const MPOINT& p3, int q, MPOINT* pts,
                           int* count, int capacity) {
  if (!SpanFits(p0, q, pts, count, capacity)) return 0;
  for (int j = 0; j < q; ++j) {
    double t = static_cast<double>(j) / q, u = 1 - t;
    // The four weights add up to 1. Halfway they are 1/8, 3/8, 3/8, 1/8.
    double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
    pts[(*count)++] = {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                       b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
  }
  return 1;
}

// One span of a uniform cubic B-spline, which does not in general pass through its control points:
// it starts at (pm + 4 p0 + p1) / 6 and heads for (p0 + 4 p1 + p2) / 6. Moving on by one control
// point makes the next span start exactly there.
int vdGenBSplineSpan(const MPOINT& pm, const MPOINT& p0, const MPOINT& p1, const MPOINT& p2, int q, MPOINT* pts,
                     int* count, int capacity) {
  if (!SpanFits(p0, q, pts, count, capacity)) return 0;
  for (int j = 0; j < q; ++j) {
    double t = static_cast<double>(j) / q, t2 = t * t, t3 = t2 * t;
    double b0 = (1 - 3 * t + 3 * t2 - t3) / 6, b1 = (4 - 6 * t2 + 3 * t3) / 6, b2 = (1 + 3 * t + 3 * t2 - 3 * t3) / 6,
           b3 = t3 / 6;
    pts[(*count)++] = {b0 * pm.x + b1 * p0.x + b2 * p1.x + b3 * p2.x, b0 * pm.y + b1 * p0.y + b2 * p1.y + b3 * p2.y,
                       b0 * pm.z + b1 * p0.z + b2 * p1.z + b3 * p2.z};
  }
  return 1;
}

// Finds the arc that leaves P1 in direction t and ends at P2. The angle h between tangent and
// chord is half the sweep, and its sign tells the side. From (0,0) with t = 0 to (1,1), h is pi/4,
// the radius 1, the centre (0,1) and the sweep pi/2.
int vdArcTanPt(double x1, double y1, double t, double x2, double y2, double* cx, double* cy, double* r,
               double* start, double* sweep) {
  double f = std::hypot(x2 - x1, y2 - y1);
  double h = vdGetAngle(x1, y1, x2, y2);
  if (h > kVdPi) h -= kVdTwoPi;
  h -= t;
  // A single correction is enough as long as t lies within one full turn of 0.
  if (h > kVdPi) h -= kVdTwoPi;
  else if (h < -kVdPi) h += kVdTwoPi;
  bool left = h > 0.001 && h < kVdPi - 0.001;
  bool right = h < -0.001 && h > -(kVdPi - 0.001);
  // A chord within 0.001 of the tangent or of its reverse is refused, since the sine of h below
  // would be close to 0 and the radius without bound.
  if (!left && !right) return 0;
  double rr = f / 2 / std::sin(std::fabs(h));
  double dir = t + (h > 0 ? kVdPi / 2 : -kVdPi / 2);
  *cx = x1 + rr * std::cos(dir);
  *cy = y1 + rr * std::sin(dir);
  *r = rr;
  *start = vdGetAngle(*cx, *cy, x1, y1);
  *sweep = 2 * h;
  return 1;
}

// Gives start, middle and end of an arc. The middle is taken at half the signed sweep, so the
// three points keep the direction and can be passed to vdArc3PSweep.
void vdArcPoints(double cx, double cy, double r, double a, double sweep, double* sx, double* sy, double* mx,
                 double* my, double* ex, double* ey) {
  *sx = cx + r * std::cos(a);
  *sy = cy + r * std::sin(a);
  *mx = cx + r * std::cos(a + sweep / 2);
  *my = cy + r * std::sin(a + sweep / 2);
  *ex = cx + r * std::cos(a + sweep);
  *ey = cy + r * std::sin(a + sweep);
}

// The heading on arrival at the second point, above -pi and up to pi. It is the radius direction
// there turned a quarter, left for a positive bulge and right for a negative one: (0,0) to (2,0)
// with bulge 1 arrives at pi/2. Without a bulge, or when no centre exists, it is the direction of
// the chord.
double vdBulgeEndAngle(double x1, double y1, double bulge, double x2, double y2) {
  double e = vdGetAngle(x1, y1, x2, y2);
  if (bulge != 0) {
    double c = std::hypot(x2 - x1, y2 - y1);
    double n = e - kVdPi / 2;
    double mx = (x1 + x2) / 2 + c / 2 * bulge * std::cos(n), my = (y1 + y2) / 2 + c / 2 * bulge * std::sin(n);
    double cx, cy;
    if (vdCircleCentre3P(x1, y1, mx, my, x2, y2, &cx, &cy))
      e = vdNormalizeAngle(vdGetAngle(cx, cy, x2, y2) + (bulge < 0 ? -kVdPi / 2 : kVdPi / 2));
  }
  return e > kVdPi ? e - kVdTwoPi : e;
}

// Returns 2 when the lines cross, with t the position on A-B (0 at A, 1 at B), 1 when they are
// parallel and 0 when they coincide; t is written just for 2. A (0,0), B (2,0), C (1,-1), D (1,1)
// gives den 4, num -2 and t 0.5.
int vdLineParam2D(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, double* t) {
  auto cross = [](double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; };
  double den = cross(b.x - a.x, b.y - a.y, d.x - c.x, d.y - c.y);
  double num = cross(a.x - c.x, a.y - c.y, d.x - c.x, d.y - c.y);
  if (std::fabs(den) >= 1e-10) {
    *t = -num / den;
    return 2;
  }
  return num != 0 ? 1 : 0;  // collinear only when A lies exactly on C-D
}

// Returns 3 with the point when the segments meet, 4 with the point when just their extended lines
// do, 1 when they are parallel and 0 when they lie on one line without the shared ends tested
// below. out may be null.
int vdIntersectSegments2D(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, MPOINT* out) {
  MPOINT scratch;
  if (!out) out = &scratch;
  double ta = 0;
  // Asked for C-D first, so the point and its z are taken from C-D, not from A-B.
  int k = vdLineParam2D(c, d, a, b, &ta);
  if (k == 1) {
    *out = {};
    return 1;
  }
  if (k == 2) {
    *out = {c.x + ta * (d.x - c.x), c.y + ta * (d.y - c.y), c.z + ta * (d.z - c.z)};
    if (ta < -1e-8 || ta > 1 + 1e-8) return 4;
    double tb = 0;
    // The determinant has the same size as in the first call, with the opposite sign, so this call
    // finds a crossing too and sets tb.
    vdLineParam2D(a, b, c, d, &tb);
    return (tb >= -1e-8 && tb <= 1 + 1e-8) ? 3 : 4;
  }
  auto same = [](const MPOINT& p, const MPOINT& q) { return p.x == q.x && p.y == q.y; };
  if (same(a, c)) {
    if (same(b, d)) return 0;
    *out = a;
    return 3;
  }
  if (same(a, d)) {
    *out = a;
    return 3;
  }
  if (same(b, c) || same(b, d)) {
    *out = b;
    return 3;
  }
  *out = {};
  return 0;
}

// Measures an open line: no edge joins the last point to the first. position is the length walked
// in x-y from the start. For (0,0), (3,0), (3,4) and p (4,2) the nearest point is (3,2), the
// distance 1 and the position 5. Fewer than two points give 0 and the origin.
double vdDistToPolyline(const MPOINT* v, int n, const MPOINT& p, MPOINT* nearest, double* position) {
  double best = 0, along = 0, best_pos = 0;
  MPOINT best_pt{};
  for (int i = 1; i < n; ++i) {
    MPOINT q;
    double dd = vdDistToSegment(v[i - 1], v[i], p, &q);
    // best starts at 0, so the first segment has to be taken unconditionally. On a tie the earlier
    // segment stays.
    if (i == 1 || dd < best) {
      best = dd;
      best_pt = q;
      best_pos = along + std::hypot(q.x - v[i - 1].x, q.y - v[i - 1].y);
    }
    along += std::hypot(v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
  }
  if (nearest) *nearest = best_pt;
  if (position) *position = best_pos;
  return best;
}

// Works on a copy and converts even for a normal close to +z, where vdWcsToOcsPoints would return
// the point unchanged.
MPOINT vdToOcs(const MPOINT& p, const MPOINT& n) {
  MPOINT q = p;
  vdWcsToOcs(&q, 1, n);
  return q;
}

// The inverse of vdToOcs for the same normal, up to rounding.
MPOINT vdFromOcs(const MPOINT& p, const MPOINT& n) {
  MPOINT q = p;
  vdOcsToWcs(&q, 1, n);
  return q;
}
