// Plane geometry of the drawing database: object coordinate systems (arbitrary-axis
// rule), angles, arcs through points, distances and the curve span generators that
// entity outlines are made of. Pure functions; angles in radians, CCW from +X.
#pragma once
#include <cmath>

#include "db/vd_base.h"

constexpr double kVdPi = 3.141592653589793;
constexpr double kVdTwoPi = 6.283185307179586;
constexpr double kVdToDeg = 57.29577951308232;
constexpr double kVdToRad = 0.0174532925199433;

// Point arithmetic of the entity files.
inline MPOINT vdAdd(const MPOINT& a, const MPOINT& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline MPOINT vdSub(const MPOINT& a, const MPOINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline MPOINT vdMid(const MPOINT& a, const MPOINT& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }
// The point at distance r and angle a from c in the plane of c (z kept).
inline MPOINT vdPolar(const MPOINT& c, double a, double r) {
  return {c.x + r * std::cos(a), c.y + r * std::sin(a), c.z};
}
// Distance in plan.
inline double vdDist2D(const MPOINT& a, const MPOINT& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// std::fmin and std::fmax as the C library gives them (a value that is not a number
// gives way to the other; of two equal values the second), inline for loops over
// many points. (Written so that the compiler gives one min or max instruction
// behind a test that is never taken for numbers.)
inline double vdFMin(double a, double b) { return std::isnan(b) ? a : (a < b ? a : b); }
inline double vdFMax(double a, double b) { return std::isnan(b) ? a : (a > b ? a : b); }

// Lowers mn and raises mx to take in the box lo..hi.
inline void vdGrowExtents(MPOINT* mn, MPOINT* mx, const MPOINT& lo, const MPOINT& hi) {
  mn->x = vdFMin(mn->x, lo.x);
  mn->y = vdFMin(mn->y, lo.y);
  mn->z = vdFMin(mn->z, lo.z);
  mx->x = vdFMax(mx->x, hi.x);
  mx->y = vdFMax(mx->y, hi.y);
  mx->z = vdFMax(mx->z, hi.z);
}

double vdNormalize(MPOINT* v, double tol);
// The OCS axes of a normal: Ax, Ay and the unit normal.
void vdOcsAxes(const MPOINT& normal, MPOINT* ax, MPOINT* ay, MPOINT* az);
void vdOcsToWcs(MPOINT* pts, int count, const MPOINT& normal);
void vdWcsToOcs(MPOINT* pts, int count, const MPOINT& normal);
// As above, but nothing for a normal within 1e-5 of +Z (the entity generators).
void vdWcsToOcsPoints(MPOINT* pts, int count, const MPOINT& normal);
void vdOcsToWcsPoints(MPOINT* pts, int count, const MPOINT& normal);
// A world point in the object coordinates of a normal and back.
MPOINT vdToOcs(const MPOINT& p, const MPOINT& normal);
MPOINT vdFromOcs(const MPOINT& p, const MPOINT& normal);
int vdPlaneNormal3P(const MPOINT& p1, const MPOINT& p2, const MPOINT& p3, const MPOINT* ucs_z, MPOINT* out);

double vdGetAngle(double x1, double y1, double x2, double y2);
// a brought by whole periods into [from, from + period), with one division
// whatever its size (a read file may hold any finite angle); `from` for a
// value that is not finite.
double vdWrapAngle(double a, double from, double period);
// a in [0, 2 pi), with values within 1e-6 of either end taken as 0.
double vdNormalizeAngle(double a);
double vdSweepCCW(double a, double b);
double vdAngle3P(double x1, double y1, double x2, double y2, double x3, double y3);
double vdTurnAngle(double x1, double y1, double x2, double y2, double x3, double y3);
// The cosine and sine of an angle, kept for the last angle asked: the plane
// helpers are called per vertex with runs of the same angle. A NaN is asked anew.
void vdCosSin(double angle, double* c, double* s);
// Plane helpers: plane 0 XY, 1 XZ, 2 YZ.
double vdGetPlaneAngle(const MPOINT& a, const MPOINT& b, int plane);
double vdGetPlaneDist(const MPOINT& a, const MPOINT& b, int plane);
MPOINT* vdPlanePolarPointTo(const MPOINT& src, MPOINT* dst, double angle, double dist, int plane);
void vdPlaneRotatePoint(MPOINT* p, const MPOINT* centre, double angle, int plane);

// Rotates p about centre (origin when null) by angle in the plane of axis (its OCS).
void vdRotatePointOcs(MPOINT* p, const MPOINT* centre, double angle, const MPOINT& axis);
// The axis and angle of the rotation whose matrix has the columns x, y and z (an
// orthonormal right-handed frame: it carries the world axes onto them); false for
// no rotation. Points turned by that angle about that axis through the origin go
// from the frame's coordinates to world coordinates, by minus the angle back.
bool vdRotationAxisAngle(const MPOINT& x, const MPOINT& y, const MPOINT& z, MPOINT* axis, double* angle);
// Mirrors p about y = m x + c in the OCS of normal (an infinite m mirrors about x = c).
void vdMirrorPointOcs(MPOINT* p, double m, double c, const MPOINT& normal);

int vdCircleCentre3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy);
int vdCircle3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy,
               double* r);
int vdArc3P(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy, double* r,
            double* start, double* end);
int vdArc3PSweep(double x1, double y1, double x2, double y2, double x3, double y3, double* cx, double* cy,
                 double* r, double* start, double* sweep);

int vdArcTanPt(double x1, double y1, double tangent, double x2, double y2, double* cx, double* cy, double* r,
               double* start, double* sweep);
void vdArcPoints(double cx, double cy, double r, double start, double sweep, double* sx, double* sy, double* mx,
                 double* my, double* ex, double* ey);
double vdBulgeEndAngle(double x1, double y1, double bulge, double x2, double y2);

// 2 and the parameter t along AB of the meeting point with line CD; 1 parallel apart; 0 collinear
// (A exactly on the line CD).
int vdLineParam2D(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, double* t);
// 3 meeting within both segments, 4 outside one, 1 parallel, 0 collinear without a shared end.
int vdIntersectSegments2D(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d, MPOINT* out);
double vdDistToPolyline(const MPOINT* pts, int count, const MPOINT& p, MPOINT* nearest, double* position);

int vdProjectOnSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p, MPOINT* nearest, double* dist);
double vdDistToSegment(const MPOINT& a, const MPOINT& b, const MPOINT& p, MPOINT* nearest);
int vdPointInPolygon(const MPOINT* pts, int count, const MPOINT& p);
double vdPolygonArea(const MPOINT* pts, int count);

// The most points one entity outline may take.
constexpr int kVdGenCapacity = 500000;

// Span generators: append points to pts[count..capacity). The Bezier and
// B-spline spans write their q points, or only their start point when fewer than
// q + 1 places are left, and then return 0: the outline stops adding spans.
int vdGenBulgeArcPoints(const MPOINT& a, const MPOINT& b, double bulge, int q, MPOINT* pts, int* count, int capacity);
void vdGenFilletPoints(const MPOINT& u, const MPOINT& c, const MPOINT& w, double r, int q, MPOINT* pts, int* count,
                       int capacity);
int vdGenQuadBezierPoints(const MPOINT& s, const MPOINT& c, const MPOINT& e, int q, MPOINT* pts, int* count,
                          int capacity);
int vdGenCubicBezierPoints(const MPOINT& p0, const MPOINT& p1, const MPOINT& p2, const MPOINT& p3, int q, MPOINT* pts,
                           int* count, int capacity);
int vdGenBSplineSpan(const MPOINT& pm, const MPOINT& p0, const MPOINT& p1, const MPOINT& p2, int q, MPOINT* pts,
                     int* count, int capacity);
