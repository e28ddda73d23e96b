// Curve samplers: arcs, elliptic arcs, NURBS and bulged polylines into points.
// Angles and parameters in radians; no coordinate frame is applied.
#pragma once

#include <vector>

#include "tools/cartex/dxf_model.h"

namespace lumetra::cartex {

// A sweep raised by whole turns while it is 0 or less: in (0, turn] for any
// finite sweep however far below 0, a sweep above 0 unchanged.
double RaisedAboveZero(double sweep, double turn);
// ceil(|sweep| / 5 deg) segments, at least 2; z runs from z0 to z1.
void SampleArc(std::vector<DxfXyz>& points, double cx, double cy, double radius, double start, double sweep,
               double z0, double z1, bool includeStart);
void SampleEllipse(std::vector<DxfXyz>& points, const DxfXyz& centre, const DxfXyz& major, double ratio,
                   DxfXyz normal, double t0, double t1, bool includeStart);
// Splines of a higher degree are not evaluated: each point costs the square of the
// degree, and drawings use degrees far below this.
inline constexpr int kMaxNurbsDegree = 32;
// Empty when the data is inconsistent or the degree is above kMaxNurbsDegree.
std::vector<DxfXyz> SampleNurbs(int degree, const std::vector<DxfXyz>& control, std::vector<double> weights,
                                const std::vector<double>& knots);
DxfXyz NurbsPoint(int degree, const std::vector<DxfXyz>& control, const std::vector<double>& weights,
                  const std::vector<double>& knots, int span, double u);
// Bulged vertex chain to a chain of straight segments; never repeats P0 at the end.
std::vector<DxfXyz> ExpandBulges(const std::vector<DxfXyz>& points, const std::vector<double>& bulges, bool closed);

}  // namespace lumetra::cartex
