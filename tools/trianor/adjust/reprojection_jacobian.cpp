#include "tools/trianor/adjust/reprojection_jacobian.h"

#include <algorithm>
#include <cmath>

#include <ceres/rotation.h>

namespace lumetra::at {

namespace {

// The helpers below run for every observation at every iteration, several in
// one Jacobian: they are inlined into it, as one body.

// J_r(w) of the rotation vector: R(w + e) = R(w) Exp(J_r(w) e) to first order.
[[gnu::always_inline]] inline void RightJacobian(const double* w, double* j) {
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

// The lens model's part of a projection: the distorted image-plane point at
// (x, y) and what the camera values and the image-plane point move in it.
struct LensTerms {
  double x = 0, y = 0, r2 = 0, t = 0, dt = 0, xd = 0, yd = 0;
  // The radial table's (up to four, possibly repeated) nodes and their weights.
  int nodeOf[4] = {0, 0, 0, 0};
  double nodeWeight[4] = {0, 0, 0, 0};

  [[gnu::always_inline]] LensTerms(const double* camera, double xIn, double yIn)
      : x(xIn), y(yIn), r2(xIn * xIn + yIn * yIn) {
    const double k1 = camera[3], k2 = camera[4], k3 = camera[5], p1 = camera[6], p2 = camera[7];
    // The radial table: its term, its slope in r2 and its weight on the nodes it blends.
    double table = 0, tableSlope = 0;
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
    t = ((k3 * r2 + k2) * r2 + k1) * r2 + 1.0 + table;
    dt = (3.0 * k3 * r2 + 2.0 * k2) * r2 + k1 + tableSlope;
    xd = x * t + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
    yd = y * t + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
  }

  // Residuals (pixels times w; fu = f w, fv = f (1 + b1) w) by the point in
  // camera axes, whose depth is 1 / iz: row-major 2 x 3.
  [[gnu::always_inline]] void ByCameraPoint(const double* camera, double fu, double fv, double iz, double* g) const {
    const double p1 = camera[6], p2 = camera[7];
    const double cross = 2.0 * x * y * dt + 2.0 * p1 * x + 2.0 * p2 * y;
    const double a00 = fu * (t + 2.0 * x * x * dt + 2.0 * p1 * y + 6.0 * p2 * x), a01 = fu * cross;
    const double a10 = fv * cross, a11 = fv * (t + 2.0 * y * y * dt + 6.0 * p1 * y + 2.0 * p2 * x);
    g[0] = a00 * iz;
    g[1] = a01 * iz;
    g[2] = -(a00 * x + a01 * y) * iz;
    g[3] = a10 * iz;
    g[4] = a11 * iz;
    g[5] = -(a10 * x + a11 * y) * iz;
  }

  // Residual r by camera value k.
  [[gnu::always_inline]] double ByCamera(const double* camera, double w, double fu, double fv, int r, int k) const {
    const double f = camera[0], b1 = camera[8];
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
  }
};

// The ray d to the point with the refraction correction applied in place, and
// bend = d(corrected d) / d(d), row-major 3 x 3.
[[gnu::always_inline]] inline void Refract(double refraction, double* d, double* bend) {
  static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy_n(kIdentity, 9, bend);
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
}

// A rotation vector's matrix and right Jacobian, row-major.
struct Turn {
  double r[9];
  double jr[9];

  [[gnu::always_inline]] explicit Turn(const double* w) {
    ceres::AngleAxisToRotationMatrix(w, ceres::RowMajorAdapter3x3(r));
    RightJacobian(w, jr);
  }
};

// gv (2 x 3, by R(w) v) times d(R(w) v)/dw = -R(w) [v]x J_r(w), where gv already
// holds the product by R(w): out = -gv [v]x J_r(w), 2 x 3.
[[gnu::always_inline]] inline void ByRotationVector(const double* gv, const double* v, const Turn& turn, double* out) {
  const double* jr = turn.jr;
  const double vx[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k)
        sum += gv[3 * r + k] * (vx[3 * k] * jr[c] + vx[3 * k + 1] * jr[3 + c] + vx[3 * k + 2] * jr[6 + c]);
      out[3 * r + c] = -sum;
    }
}

// 2 x 3 times 3 x 3, row-major.
[[gnu::always_inline]] inline void Times(const double* a, const double* b, double* out) {
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// Two residuals' kept columns `list` of value(row, column), row-major at
// `kept`, which then moves past them.
template <typename Value>
[[gnu::always_inline]] inline void PutKept(const std::vector<int>& list, const Value& value, double*& kept) {
  const std::size_t n = list.size();
  for (int r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < n; ++c) kept[r * n + c] = value(r, list[c]);
  kept += 2 * n;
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
  double bend[9];
  Refract(cost_.refraction, d, bend);
  const Turn turn(rotation);
  const double* rm = turn.r;
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = rm[3 * i] * d[0] + rm[3 * i + 1] * d[1] + rm[3 * i + 2] * d[2];
  const double iz = 1 / p[2];
  const LensTerms lens(camera, p[0] * iz, p[1] * iz);
  const double w = cost_.weight;
  const double fu = camera[0] * w, fv = camera[0] * (1.0 + camera[8]) * w;

  // Residuals by the image-plane point, then by the point in camera axes.
  double g[6];
  lens.ByCameraPoint(camera, fu, fv, iz, g);
  double gr[6];  // by the ray after the refraction correction
  Times(g, rm, gr);
  double byPoint[6];
  Times(gr, bend, byPoint);
  double byRotation[6];
  ByRotationVector(gr, d, turn, byRotation);

  const auto put = [&](int block, const auto& value) { PutKept(*columns[block], value, kept); };
  put(0, [&](int r, int k) { return k < 3 ? byRotation[3 * r + k] : -byPoint[3 * r + k - 3]; });
  put(1, [&](int r, int k) { return lens.ByCamera(camera, w, fu, fv, r, k); });
  put(2, [&](int r, int k) { return byPoint[3 * r + k]; });
  return true;
}

namespace {

double* TurnAt(const double* motion, double tau, double* w) {
  for (int i = 0; i < 3; ++i) w[i] = tau * motion[3 + i];
  return w;
}

// The point in camera axes at one row, formed as costs::ProjectToImage forms
// it; the image's attitude is the same at every row.
struct RowRay {
  double d[3];     // to the point, the refraction correction applied
  double bend[9];  // d(corrected d) / d(d)
  double p[3];     // R(omega) d
  double w[3];     // the turn over the readout at the row
  Turn readout;    // of w
  double iz = 0;   // 1 / depth of R(w) p
  double x = 0, y = 0;

  RowRay(const Turn& attitude, const double* pose, const double* point, const double* motion, double tau,
         double refraction)
      : readout(TurnAt(motion, tau, w)) {
    for (int i = 0; i < 3; ++i) d[i] = point[i] - pose[3 + i] - tau * motion[i];
    Refract(refraction, d, bend);
    const double* rm = attitude.r;
    for (int i = 0; i < 3; ++i) p[i] = rm[3 * i] * d[0] + rm[3 * i + 1] * d[1] + rm[3 * i + 2] * d[2];
    const double* rw = readout.r;
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = rw[3 * i] * p[0] + rw[3 * i + 1] * p[1] + rw[3 * i + 2] * p[2];
    iz = 1 / q[2];
    x = q[0] * iz;
    y = q[1] * iz;
  }
};

// One projection of costs::ProjectToImage at row time tau, in pixels (no
// weight), with its derivatives.
struct MovingProjection {
  RowRay ray;
  LensTerms lens;
  double fu = 0, fv = 0;
  double byPose[12];    // 2 x 6: rotation, centre
  double byPoint[6];    // 2 x 3
  double byMotion[12];  // 2 x 6: translation, rotation

  MovingProjection(const Turn& attitude, const double* pose, const double* camera, const double* point,
                   const double* motion, double tau, double refraction)
      : ray(attitude, pose, point, motion, tau, refraction), lens(camera, ray.x, ray.y), fu(camera[0]),
        fv(camera[0] * (1.0 + camera[8])) {
    double g[6];  // by the point in camera axes at the row
    lens.ByCameraPoint(camera, fu, fv, ray.iz, g);
    double gp[6];  // by p, before the turn over the readout
    Times(g, ray.readout.r, gp);
    double gd[6];  // by the ray after the refraction correction
    Times(gp, attitude.r, gd);
    Times(gd, ray.bend, byPoint);
    double byRotation[6], byTurn[6];
    ByRotationVector(gd, ray.d, attitude, byRotation);
    ByRotationVector(gp, ray.p, ray.readout, byTurn);
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 3; ++k) {
        byPose[6 * r + k] = byRotation[3 * r + k];
        byPose[6 * r + 3 + k] = -byPoint[3 * r + k];
        byMotion[6 * r + k] = -tau * byPoint[3 * r + k];
        byMotion[6 * r + 3 + k] = tau * byTurn[3 * r + k];
      }
    }
  }
};

}  // namespace

bool RollingShutterJacobian::Evaluate(double const* const* parameters, const std::vector<int>* const* columns,
                                      double* residuals, double* kept) const {
  const double* pose = parameters[0];
  const double* camera = parameters[1];
  const double* point = parameters[2];
  const double* motion = parameters[3];
  if (!cost_(pose, pose + 3, camera, point, motion, residuals)) return false;

  // The projection at the observation's fixed row time.
  const Turn attitude(pose);
  const MovingProjection at(attitude, pose, camera, point, motion, cost_.rowTime, cost_.refraction);
  const double w = cost_.weight;
  const auto put = [&](int block, const auto& value) { PutKept(*columns[block], value, kept); };
  put(0, [&](int r, int k) { return at.byPose[6 * r + k] * w; });
  put(1, [&](int r, int k) { return at.lens.ByCamera(camera, 1.0, at.fu, at.fv, r, k) * w; });
  put(2, [&](int r, int k) { return at.byPoint[3 * r + k] * w; });
  put(3, [&](int r, int k) { return at.byMotion[6 * r + k] * w; });
  return true;
}

}  // namespace lumetra::at
