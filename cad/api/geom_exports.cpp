// Plane geometry exports (plane 0 XY, 1 XZ, 2 YZ; angles 0 .. 2 pi counter-clockwise).
#include "api/api_common.h"
#include "db/geom.h"
#include "db/vector_geom.h"

namespace {

// The point behind three coordinate pointers, moved by op and written back;
// its new z, or 0 when a pointer is missing.
template <class Op>
double Moved(double* x, double* y, double* z, Op op) {
  if (!x || !y || !z) return 0;
  MPOINT m{*x, *y, *z};
  op(&m);
  *x = m.x, *y = m.y, *z = m.z;
  return m.z;
}

}  // namespace

extern "C" {

CAD_API double vuGetAngle(double x1, double y1, double z1, double x2, double y2, double z2, int plane) {
  return vdGetPlaneAngle(MPOINT{x1, y1, z1}, MPOINT{x2, y2, z2}, plane);
}

CAD_API double vuGetDist(double x1, double y1, double z1, double x2, double y2, double z2, int plane) {
  return vdGetPlaneDist(MPOINT{x1, y1, z1}, MPOINT{x2, y2, z2}, plane);
}

CAD_API double vuPolarPoint(double* x, double* y, double* z, double angle, double distance, int plane) {
  return Moved(x, y, z, [&](MPOINT* m) { vdPlanePolarMove(m, angle, distance, plane); });
}

CAD_API double vuRotatePoint(double* x, double* y, double* z, double cx, double cy, double cz, double angle,
                             int plane) {
  const MPOINT centre{cx, cy, cz};
  return Moved(x, y, z, [&](MPOINT* m) { vdPlaneRotatePoint(m, &centre, angle, plane); });
}

CAD_API double vuMirrorPoint(double* x, double* y, double* z, double slope, double intercept, int plane) {
  return Moved(x, y, z, [&](MPOINT* m) { vdMirrorPointPlane(m, slope, intercept, plane); });
}

}  // extern "C"
