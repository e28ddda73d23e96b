// Fitting of the pipe mouth and its standard sizes.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <sstream>

#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "base/eigen3.h"

namespace lumetra::cadtools {
namespace {

using V3 = std::array<double, 3>;

V3 ToV(const Point3& p) { return {p.x, p.y, p.z}; }
Point3 ToP(const V3& v) { return {v[0], v[1], v[2]}; }
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 FitCross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// A vector of length zero or NaN comes back as zeros instead of being divided by its length.
V3 Normalise(const V3& v) {
  const double len = std::sqrt(Dot(v, v));
  if (!(len > 0)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

// Only error is set; the other fields keep their defaults.
PipeFit Failed(const char* key) {
  PipeFit f;
  f.error = key;
  return f;
}

}  // namespace

// A vertical pipe has no invert. Otherwise it lies half the drawn diameter, not the measured one,
// below the centre: centre z 10 and diameter 0.6 give 9.7.
std::optional<Point3> PipeFit::InvertPoint() const {
  if (vertical) return std::nullopt;
  return Point3{centre.x, centre.y, centre.z - drawnDiameter / 2};
}

namespace geom {

std::array<double, 3> SmallestEigenvector(const std::array<double, 9>& matrix) {
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = matrix[size_t(r * 3 + c)];
  }
  const lumetra::base::SymmetricEigen3 e = lumetra::base::JacobiEigen3(a, 50);
  const int m = e.Smallest();
  // Eigenvectors are the columns of e.vectors, so the column index stays fixed at m.
  return Normalise({e.vectors[0][m], e.vectors[1][m], e.vectors[2][m]});
}

// Least squares on x² + y² = 2ax + 2by + c, which is linear in a, b and c; the centre is (a, b)
// and the radius sqrt(a² + b² + c). For (1,0), (0,1), (-1,0) this gives a = b = 0, c = 1, radius
// 1. The outputs are written only on success.
bool FitCircleAlgebraic(const std::vector<std::array<double, 2>>& points, double& cx, double& cy, double& radius) {
  double sXX = 0, sXY = 0, sX = 0, sYY = 0, sY = 0, sXs = 0, sYs = 0, ss = 0;
  const double n = double(points.size());
  for (const auto& p : points) {
    const double X = 2 * p[0], Y = 2 * p[1], s = p[0] * p[0] + p[1] * p[1];
    sXX += X * X, sXY += X * Y, sX += X, sYY += Y * Y, sY += Y;
    sXs += X * s, sYs += Y * s, ss += s;
  }
  auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
                 double m22) {
    return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
  };
  const double D = det3(sXX, sXY, sX, sXY, sYY, sY, sX, sY, n);
  // The determinant vanishes for collinear points, which fix no circle.
  if (std::abs(D) < 1e-18) return false;
  const double a = det3(sXs, sXY, sX, sYs, sYY, sY, ss, sY, n) / D;
  const double b = det3(sXX, sXs, sX, sXY, sYs, sY, sX, ss, n) / D;
  const double c = det3(sXX, sXY, sXs, sXY, sYY, sYs, sX, sY, ss) / D;
  const double r2 = a * a + b * b + c;
  if (!(r2 > 0)) return false;
  cx = a, cy = b, radius = std::sqrt(r2);
  return true;
}

}  // namespace geom

// Fits a plane to the points, picks the pipe axis from its tilt, then fits a circle to the points
// as seen along that axis. T > 0 fixes the diameter and only the centre is fitted; otherwise the
// diameter is fitted too.
PipeFit FitPipeMouth(const std::vector<Point3>& points, double T) {
  if (points.size() < 3) return Failed("lmtr.pipe.err_few_points");
  V3 C{0, 0, 0};
  for (const Point3& p : points) C = {C[0] + p.x, C[1] + p.y, C[2] + p.z};
  const double n = double(points.size());
  C = {C[0] / n, C[1] / n, C[2] / n};
  std::array<double, 9> scatter{};
  double rmax = 0;
  for (const Point3& p : points) {
    const V3 d = Sub(ToV(p), C);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) scatter[size_t(r * 3 + c)] += d[size_t(r)] * d[size_t(c)];
    }
    rmax = std::max(rmax, std::sqrt(Dot(d, d)));
  }
  if (rmax < 0.005) return Failed("lmtr.pipe.err_points_together");
  // The points spread least across their plane, so this direction is its normal.
  V3 nrm = geom::SmallestEigenvector(scatter);
  {
    // The helper axis must not be nearly parallel to nrm, or the cross product would be close to
    // zero.
    const V3 h = std::abs(nrm[2]) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    const V3 e1 = Normalise(FitCross(nrm, h));
    const V3 e2 = FitCross(nrm, e1);
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (const Point3& p : points) {
      const V3 d = Sub(ToV(p), C);
      const double u = Dot(e1, d), v = Dot(e2, d);
      u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    // With rmax 0.5, both in-plane extents must reach 0.025.
    if (0.05 * rmax > std::min(u1 - u0, v1 - v0)) return Failed("lmtr.pipe.err_points_in_line");
  }
  // An eigenvector's sign is arbitrary; turning it upwards keeps the slope within 0 to 90 degrees.
  if (nrm[2] < 0) nrm = {-nrm[0], -nrm[1], -nrm[2]};
  PipeFit f;
  f.slope = std::atan2(std::hypot(nrm[0], nrm[1]), nrm[2]) * 180.0 / std::numbers::pi;
  V3 axis, across;
  // From 20 degrees on, the axis is the plan direction of the normal and across is horizontal,
  // lying in the mouth plane.
  if (f.slope >= 20) {
    axis = Normalise({nrm[0], nrm[1], 0});
    across = Normalise(FitCross({0, 0, 1}, axis));
    f.vertical = false;
  } else {
    axis = {0, 0, 1};
    const V3 h = std::abs(nrm[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    // This double product is h without its part along nrm, so across lies in the mouth plane.
    across = Normalise(FitCross(FitCross(nrm, h), nrm));
    f.vertical = true;
  }
  const V3 down = Normalise(FitCross(nrm, across));
  // A round pipe cut at a slant has an elliptical mouth, longer by 1/k along down. Multiplying
  // that coordinate by k makes it a circle again: at slope 30, k is 0.5 and a radius of 0.5 shows
  // as a half-length of 1.
  const double k = std::abs(Dot(axis, nrm));
  if (k < 0.001) return Failed("lmtr.pipe.err_degenerate");
  std::vector<std::array<double, 2>> flat;
  for (const Point3& p : points) {
    const V3 d = Sub(ToV(p), C);
    flat.push_back({Dot(across, d), k * Dot(down, d)});
  }
  double cx = 0, cy = 0, r = 0;
  if (!geom::FitCircleAlgebraic(flat, cx, cy, r)) return Failed("lmtr.pipe.err_points_in_line");
  // Stays the freely fitted diameter even when T sets the drawn one.
  f.measuredDiameter = 2 * r;
  double R = r;
  if (T > 0) {
    R = T / 2;
    // Gauss-Newton steps from the free fit's centre, minimising the squared differences between
    // each point's distance to the centre and the fixed R.
    for (int it = 0; it < 50; ++it) {
      double A00 = 0, A01 = 0, A11 = 0, g0 = 0, g1 = 0;
      for (const auto& q : flat) {
        const double dx = cx - q[0], dy = cy - q[1], rho = std::hypot(dx, dy);
        // A point on the centre gives no direction to move in.
        if (rho < 1e-12) continue;
        const double ux = dx / rho, uy = dy / rho, res = rho - R;
        A00 += ux * ux, A01 += ux * uy, A11 += uy * uy;
        g0 += ux * res, g1 += uy * res;
      }
      const double det = A00 * A11 - A01 * A01;
      if (std::abs(det) < 1e-24) break;
      const double sx = -(A11 * g0 - A01 * g1) / det;
      const double sy = -(-A01 * g0 + A00 * g1) / det;
      cx += sx, cy += sy;
      if (std::hypot(sx, sy) < 1e-9) break;
    }
    f.drawnDiameter = T;
  } else {
    f.drawnDiameter = 2 * r;
  }
  // Dividing cy by k undoes the flattening before returning to drawing coordinates.
  const V3 centre{C[0] + cx * across[0] + cy / k * down[0], C[1] + cx * across[1] + cy / k * down[1],
                  C[2] + cx * across[2] + cy / k * down[2]};
  double sum2 = 0, worst = 0;
  for (const Point3& p : points) {
    const V3 d = Sub(ToV(p), centre);
    // Each point is compared with the ellipse point at the same angle in the flattened circle, not
    // with the nearest one. The residual also includes its distance off the plane.
    const double theta = std::atan2(k * Dot(down, d), Dot(across, d));
    const double ca = R * std::cos(theta), sb = R / k * std::sin(theta);
    const V3 edge{centre[0] + ca * across[0] + sb * down[0], centre[1] + ca * across[1] + sb * down[1],
                  centre[2] + ca * across[2] + sb * down[2]};
    const V3 e = Sub(ToV(p), edge);
    const double res = std::sqrt(Dot(e, e));
    sum2 += res * res;
    worst = std::max(worst, res);
  }
  f.ok = true;
  f.normal = ToP(nrm);
  f.axis = ToP(axis);
  f.across = ToP(across);
  f.downSlope = ToP(down);
  f.k = k;
  f.centre = ToP(centre);
  f.rms = std::sqrt(sum2 / n);
  f.worst = worst;
  return f;
}

// Sizes are in metres.
const std::vector<double>& DefaultPipeSizes() {
  static const std::vector<double> sizes = {0.1, 0.125, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.7,
                                            0.8, 0.9,   1.0,  1.2, 1.4,  1.5, 1.6, 1.8, 2.0};
  return sizes;
}

std::string DefaultPipeSizesText() {
  std::string out;
  for (double s : DefaultPipeSizes()) {
    char buf[32];
    // Rounding to whole millimetres hides floating-point noise; the list has the form
    // ParsePipeSizes reads.
    std::snprintf(buf, sizeof buf, "%.0f", s * 1000);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Millimetres in, metres out: "300, 400;-5" gives 0.3 and 0.4. Reading stops at the first word
// that is not a number, keeping the sizes before it; with none left the defaults apply.
std::vector<double> ParsePipeSizes(const std::string& standardMm) {
  if (standardMm.empty()) return DefaultPipeSizes();
  std::string text = standardMm;
  for (char& c : text) {
    if (c == ',' || c == ';') c = ' ';
  }
  std::istringstream in(text);
  std::vector<double> sizes;
  double v = 0;
  while (in >> v) {
    if (v > 0) sizes.push_back(v / 1000);
  }
  return sizes.empty() ? DefaultPipeSizes() : sizes;
}

// Returns 0 when no size is positive. On a tie the earlier size wins: 1.5 between 1 and 2, in that
// order, gives 1.
double NearestPipeSize(double diameter, const std::vector<double>& sizes) {
  double best = 0, bestDiff = 0;
  for (double s : sizes) {
    if (!(s > 0)) continue;
    const double diff = std::abs(s - diameter);
    if (best == 0 || diff < bestDiff) best = s, bestDiff = diff;
  }
  return best;
}

// Needs a completed fit, since it reads measuredDiameter. Choice 0 draws as measured, 2 takes the
// typed millimetres, and other values snap to the nearest standard size.
double PipeDiameterToDraw(const PipeFit& fit) {
  const PipeSettings& s = PipeToolSettings();
  if (s.PipeDiameterChoice == 0) return fit.measuredDiameter;
  if (s.PipeDiameterChoice == 2) return s.PipeTypedMm / 1000;
  const double nearest = NearestPipeSize(fit.measuredDiameter, ParsePipeSizes(s.PipeStandardMm));
  return nearest == 0 ? fit.measuredDiameter : nearest;
}

}  // namespace lumetra::cadtools
