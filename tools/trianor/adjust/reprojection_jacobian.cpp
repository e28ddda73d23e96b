#include "tools/trianor/adjust/reprojection_jacobian.h"

#include <cmath>

#include <ceres/rotation.h>

namespace lumetra::at {

namespace {

// J_r(w) of the rotation vector: R(w + e) = R(w) Exp(J_r(w) e) to first order.
void RightJacobian(const double* w, double* j) {
  const double t2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  double a = 0.5, b = 1.0 / 6.0;
  if (t2 > 0) {
    const double t = std::sqrt(t2);
    const double h = std::sin(0.5 * t);
    a = 2 * h * h / t2;  // (1 - cos t) / t^2 without the cancellation
    b = t2 < 1e-4 ? 1.0 / 6.0 - t2 / 120.0 + t2 * t2 / 5040.0 : (t - std::sin(t)) / (t2 * t);
  }
  // I - a [w]x + b [w]x^2, with [w]x^2 = w w^T - t2 I.
  const double s[9] = {0, -w[2], w[1], w[2], 0, -w[0], -w[1], w[0], 0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      j[3 * r + c] = (r == c ? 1.0 - b * t2 : 0.0) - a * s[3 * r + c] + b * w[r] * w[c];
}

}  // namespace

bool ReprojectionJacobian::Evaluate(double const* const* parameters, const std::vector<int>* const* columns,
                                    double* residuals, double* kept) const {
  const double* rotation = parameters[0];
  const double* centre = parameters[0] + 3;
  const double* camera = parameters[1];
  const double* point = parameters[2];
  if (!cost_(rotation, centre, camera, point, residuals)) return false;

  // The ray to the point and its derivative through the refraction correction.
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = point[i] - centre[i];
  double bend[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double refraction = cost_.refraction;
  if (refraction != 0 || std::isnan(refraction)) {
    const double h = d[0] * d[0] + d[1] * d[1];
    const double inv = 1 / (d[2] * d[2]);
    const double s = 1.0 + refraction * (1.0 + h * inv);
    const double g[3] = {2 * refraction * d[0] * inv, 2 * refraction * d[1] * inv, -2 * refraction * h * inv / d[2]};
    for (int c = 0; c < 3; ++c) {
      bend[c] = d[0] * g[c];
      bend[3 + c] = d[1] * g[c];
    }
    bend[0] += s;
    bend[4] += s;
    d[0] *= s;
    d[1] *= s;
  }
  double rm[9];
  ceres::AngleAxisToRotationMatrix(rotation, ceres::RowMajorAdapter3x3(rm));
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = rm[3 * i] * d[0] + rm[3 * i + 1] * d[1] + rm[3 * i + 2] * d[2];
  const double iz = 1 / p[2];
  const double x = p[0] * iz, y = p[1] * iz;
  const double r2 = x * x + y * y;

  const double f = camera[0], k1 = camera[3], k2 = camera[4], k3 = camera[5], p1 = camera[6], p2 = camera[7],
               b1 = camera[8];
  // The radial table: its term, its slope in r2 and its weight on the (up to
  // four, possibly repeated) nodes it blends.
  double table = 0, tableSlope = 0;
  int nodeOf[4] = {0, 0, 0, 0};
  double nodeWeight[4] = {0, 0, 0, 0};
  const double step = camera[costs::kRadialStepIndex];
  if (step > 0 && !(r2 < 1e-16)) {
    const double r = std::sqrt(r2);
    const double c = std::floor(r / step);
    if (c >= 0 && c <= 12) {
      const int ci = static_cast<int>(c);
      const double* nodes = camera + costs::kFirstNodeIndex;
      double value[4];
      for (int m = 0; m < 4; ++m) {
        int k = ci - 1 + m;
        if (k < 0) k = -k;
        nodeOf[m] = k == 0 || k > 12 ? 0 : k;
        value[m] = nodeOf[m] ? nodes[nodeOf[m] - 1] : 0.0;
      }
      const double q = r / step - c;
      const double c1 = value[2] - value[0];
      const double c2 = 2.0 * value[0] - 5.0 * value[1] + 4.0 * value[2] - value[3];
      const double c3 = 3.0 * value[1] - value[0] - 3.0 * value[2] + value[3];
      table = 0.5 * (2.0 * value[1] + c1 * q + c2 * q * q + c3 * q * q * q);
      tableSlope = 0.5 * (c1 + 2.0 * c2 * q + 3.0 * c3 * q * q) / (2.0 * r * step);
      const double q2 = q * q, q3 = q2 * q;
      nodeWeight[0] = 0.5 * (-q + 2.0 * q2 - q3);
      nodeWeight[1] = 0.5 * (2.0 - 5.0 * q2 + 3.0 * q3);
      nodeWeight[2] = 0.5 * (q + 4.0 * q2 - 3.0 * q3);
      nodeWeight[3] = 0.5 * (-q2 + q3);
    }
  }
  const double t = ((k3 * r2 + k2) * r2 + k1) * r2 + 1.0 + table;
  const double dt = (3.0 * k3 * r2 + 2.0 * k2) * r2 + k1 + tableSlope;
  const double xd = x * t + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  const double yd = y * t + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
  const double w = cost_.weight;
  const double fu = f * w, fv = f * (1.0 + b1) * w;

  // Residuals by the image-plane point, then by the point in camera axes.
  const double cross = 2.0 * x * y * dt + 2.0 * p1 * x + 2.0 * p2 * y;
  const double a00 = fu * (t + 2.0 * x * x * dt + 2.0 * p1 * y + 6.0 * p2 * x), a01 = fu * cross;
  const double a10 = fv * cross, a11 = fv * (t + 2.0 * y * y * dt + 6.0 * p1 * y + 2.0 * p2 * x);
  const double g[6] = {a00 * iz, a01 * iz, -(a00 * x + a01 * y) * iz,
                       a10 * iz, a11 * iz, -(a10 * x + a11 * y) * iz};
  double gr[6];  // by the ray after the refraction correction
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      gr[3 * r + c] = g[3 * r] * rm[c] + g[3 * r + 1] * rm[3 + c] + g[3 * r + 2] * rm[6 + c];
  double byPoint[6];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      byPoint[3 * r + c] = gr[3 * r] * bend[c] + gr[3 * r + 1] * bend[3 + c] + gr[3 * r + 2] * bend[6 + c];
  // d(R d)/dw = -R [d]x J_r(w).
  double jr[9];
  RightJacobian(rotation, jr);
  const double dx[9] = {0, -d[2], d[1], d[2], 0, -d[0], -d[1], d[0], 0};
  double byRotation[6];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k)
        sum += gr[3 * r + k] * (dx[3 * k] * jr[c] + dx[3 * k + 1] * jr[3 + c] + dx[3 * k + 2] * jr[6 + c]);
      byRotation[3 * r + c] = -sum;
    }

  const auto byCamera = [&](int r, int k) -> double {
    switch (k) {
      case 0: return r == 0 ? w * xd : w * (1.0 + b1) * yd;
      case 1: return r == 0 ? w : 0.0;
      case 2: return r == 0 ? 0.0 : w;
      case 3: return r == 0 ? fu * x * r2 : fv * y * r2;
      case 4: return r == 0 ? fu * x * r2 * r2 : fv * y * r2 * r2;
      case 5: return r == 0 ? fu * x * r2 * r2 * r2 : fv * y * r2 * r2 * r2;
      case 6: return r == 0 ? fu * 2.0 * x * y : fv * (r2 + 2.0 * y * y);
      case 7: return r == 0 ? fu * (r2 + 2.0 * x * x) : fv * 2.0 * x * y;
      case 8: return r == 0 ? 0.0 : f * w * yd;
      case costs::kRadialStepIndex: return 0.0;
      default: {
        const int node = k - costs::kFirstNodeIndex + 1;
        double weight = 0;
        for (int m = 0; m < 4; ++m)
          if (nodeOf[m] == node) weight += nodeWeight[m];
        return r == 0 ? fu * x * weight : fv * y * weight;
      }
    }
  };
  const auto put = [&](int block, const auto& value) {
    const std::vector<int>& list = *columns[block];
    const std::size_t n = list.size();
    for (int r = 0; r < 2; ++r)
      for (std::size_t c = 0; c < n; ++c) kept[r * n + c] = value(r, list[c]);
    kept += 2 * n;
  };
  put(0, [&](int r, int k) { return k < 3 ? byRotation[3 * r + k] : -byPoint[3 * r + k - 3]; });
  put(1, byCamera);
  put(2, [&](int r, int k) { return byPoint[3 * r + k]; });
  return true;
}

}  // namespace lumetra::at
