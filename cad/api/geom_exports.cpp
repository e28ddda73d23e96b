// Plane geometry helpers (plane 0 XY, 1 XZ, 2 YZ; angles 0 .. 2 pi counter-clockwise).
#include <cmath>

#include "api/api_common.h"

namespace {

constexpr double kPi = 3.141592653589793;

void Axes(int plane, int* u, int* v) {
  *u = plane == 2 ? 1 : 0;
  *v = plane == 0 ? 1 : 2;
}

}  // namespace

extern "C" {

CAD_API double vuGetAngle(const double* a, const double* b, int plane) {
  if (!a || !b) return 0;
  int u, v;
  Axes(plane, &u, &v);
  double d1 = b[u] - a[u], d2 = b[v] - a[v];
  if (d1 == 0) return d2 >= 0 ? kPi / 2 : 3 * kPi / 2;
  double r = std::atan(d2 / d1);
  if (d1 < 0) r += d2 >= 0 ? kPi : -kPi;
  if (r < 0) r += 2 * kPi;
  return r;
}

CAD_API double vuGetDist(const double* a, const double* b, int plane) {
  if (!a || !b) return 0;
  int u, v;
  Axes(plane, &u, &v);
  return std::sqrt((b[u] - a[u]) * (b[u] - a[u]) + (b[v] - a[v]) * (b[v] - a[v]));
}

CAD_API void vuPolarPoint(double* p, double angle, double distance, int plane) {
  if (!p) return;
  int u, v;
  Axes(plane, &u, &v);
  p[u] += std::cos(angle) * distance;
  p[v] += std::sin(angle) * distance;
}

CAD_API void vuRotatePoint(double* p, const double* c, double angle, int plane) {
  if (!p) return;
  int u, v;
  Axes(plane, &u, &v);
  double cu = c ? c[u] : 0, cv = c ? c[v] : 0, co = std::cos(angle), si = std::sin(angle);
  double pu = p[u], pv = p[v];
  p[u] = cu + co * (pu - cu) - si * (pv - cv);
  p[v] = cv + co * (pv - cv) + si * (pu - cu);
}

CAD_API void vuMirrorPoint(double* p, double a, double b, int plane) {
  if (!p) return;
  int u, v;
  Axes(plane, &u, &v);
  if (std::isinf(a)) {
    p[u] = 2 * b - p[u];
    return;
  }
  double pu = p[u], pv = p[v];
  double d = (pu + (pv - b) * a) / (1 + a * a);
  p[u] = 2 * d - pu;
  p[v] = 2 * d * a - pv + 2 * b;
}

}  // extern "C"
