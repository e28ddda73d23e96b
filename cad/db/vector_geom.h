// Vector geometry helpers of the interface and the generators, beside the
// plane and object-coordinate helpers of db/geom.h: three-point angles, plane
// mirroring, line equations and parameters, segment classification and
// intersection, and arc and bulge flattening. Angles in radians, 0 .. 2 pi
// counter-clockwise; plane 0 XY, 1 XZ, 2 YZ.
#pragma once

#include "db/vd_base.h"

// An arc or ellipse: centre, first radius (along the rotated first axis),
// second radius, start angle, signed sweep (0 a full turn), rotation, pie flag.
struct vdArcRecord {
  MPOINT centre{};
  double r1 = 0, r2 = 0, start = 0, sweep = 0, rotation = 0;
  int pie = 0;
};

double vdAngleCCW3P(const MPOINT& a, const MPOINT& v, const MPOINT& b, int plane);
double vdAngleCW3P(const MPOINT& a, const MPOINT& v, const MPOINT& b, int plane);
void vdPlanePolarMove(MPOINT* p, double angle, double distance, int plane);
void vdPlaneRotatePointTo(const MPOINT& src, MPOINT* dst, const MPOINT* centre, double angle, int plane);
void vdMirrorPointPlane(MPOINT* p, double slope, double intercept, int plane);
void vdLineEquation(const MPOINT seg[2], const MPOINT& normal, double* slope, double* intercept);
void vdExtendSegment(MPOINT* a, MPOINT* b, double distance);
// 0 left of a-b, 1 right; collinear: 3 behind, 2 beyond, 5 at a, 6 at b, 4 between.
int vdClassifyPoint(const MPOINT& a, const MPOINT& b, const MPOINT& p);
// 2 crossing (t along P), 1 parallel, 0 collinear.
int vdLineParam(const MPOINT P[2], const MPOINT Q[2], double* t);
// 0 collinear, 1 parallel, 3 crossing on both segments, 4 crossing outside one.
int vdIntersectLines3D(const MPOINT A[2], const MPOINT B[2], MPOINT* out);
// Flattens an arc record into world points (room for maximum + 3); 0 when cut short or degenerate.
int vdGenArcPoints(const vdArcRecord& arc, int q, MPOINT* pts, int* count, int maximum, const MPOINT& normal);
// Vertex and bulge pairs: pairs[2i] the vertex, pairs[2i + 1].x the bulge of the segment leaving it.
void vdGenBulgePolylinePoints(const MPOINT* pairs, int count, int closed, int q, MPOINT* pts, int* outCount,
                              int maximum);
int vdArcFromBulge(const MPOINT& a, const MPOINT& b, double bulge, MPOINT* centre, double* radius, double* start,
                   double* sweep);
