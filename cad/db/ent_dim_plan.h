// Plan (XY) distances, angles and polar points of the dimension code.
#pragma once
#include "db/geom.h"

namespace vddim {
inline double PDist(const MPOINT& a, const MPOINT& b) { return vdGetPlaneDist(a, b, 0); }
inline double PAngle(const MPOINT& a, const MPOINT& b) { return vdGetPlaneAngle(a, b, 0); }
inline MPOINT Polar(const MPOINT& p, double a, double d) {
  MPOINT r;
  vdPlanePolarPointTo(p, &r, a, d, 0);
  return r;
}
}  // namespace vddim
