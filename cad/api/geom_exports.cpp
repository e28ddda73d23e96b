// Plane geometry exports (plane 0 XY, 1 XZ, 2 YZ; angles 0 .. 2 pi counter-clockwise).
#include "api/api_common.h"
#include "db/geom.h"
#include "db/vector_geom.h"

namespace {

MPOINT P(const double* p) { return p ? MPOINT{p[0], p[1], p[2]} : MPOINT{}; }
void Put(double* p, const MPOINT& m) {
  p[0] = m.x;
  p[1] = m.y;
  p[2] = m.z;
}

}  // namespace

extern "C" {

CAD_API double vuGetAngle(const double* a, const double* b, int plane) {
  return a && b ? vdGetPlaneAngle(P(a), P(b), plane) : 0;
}

CAD_API double vuGetDist(const double* a, const double* b, int plane) {
  return a && b ? vdGetPlaneDist(P(a), P(b), plane) : 0;
}

CAD_API void vuPolarPoint(double* p, double angle, double distance, int plane) {
  if (!p) return;
  MPOINT m = P(p);
  vdPlanePolarMove(&m, angle, distance, plane);
  Put(p, m);
}

CAD_API void vuRotatePoint(double* p, const double* c, double angle, int plane) {
  if (!p) return;
  MPOINT m = P(p), centre = P(c);
  vdPlaneRotatePoint(&m, c ? &centre : nullptr, angle, plane);
  Put(p, m);
}

CAD_API void vuMirrorPoint(double* p, double a, double b, int plane) {
  if (!p) return;
  MPOINT m = P(p);
  vdMirrorPointPlane(&m, a, b, plane);
  Put(p, m);
}

}  // extern "C"
