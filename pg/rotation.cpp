/*
 * Builds 3 x 3 rotations acting on column vectors, takes them apart into angles and converts
 * between camera conventions. AnglesFromRotation undoes RotationFromAngles for order 0 only. No
 * function keeps state, but the axis rotations rely on a new Mat3 being the identity.
 */
#include "pg/rotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra::pg {

Mat3 Mat3::Multiply(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// Adjugate over determinant. c00, c01 and c02 are unsigned minors of the first row; their signs
// enter in det and again where they fill the first column of the result.
std::optional<Mat3> Mat3::Inverse(const Mat3& a) {
  const auto& m = a.m;
  const double c00 = m[1][1] * m[2][2] - m[2][1] * m[1][2];
  const double c01 = m[1][0] * m[2][2] - m[2][0] * m[1][2];
  const double c02 = m[1][0] * m[2][1] - m[2][0] * m[1][1];
  const double det = m[0][0] * c00 - m[0][1] * c01 + m[0][2] * c02;
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(std::abs(det) > 1e-300)) return std::nullopt;
  const double inv = 1.0 / det;
  Mat3 r;
  r.m[0][0] = c00 * inv;
  r.m[0][1] = -(m[0][1] * m[2][2] - m[2][1] * m[0][2]) * inv;
  r.m[0][2] = (m[0][1] * m[1][2] - m[1][1] * m[0][2]) * inv;
  r.m[1][0] = -c01 * inv;
  r.m[1][1] = (m[0][0] * m[2][2] - m[2][0] * m[0][2]) * inv;
  r.m[1][2] = -(m[0][0] * m[1][2] - m[1][0] * m[0][2]) * inv;
  r.m[2][0] = c02 * inv;
  r.m[2][1] = -(m[0][0] * m[2][1] - m[2][0] * m[0][1]) * inv;
  r.m[2][2] = (m[0][0] * m[1][1] - m[1][0] * m[0][1]) * inv;
  return r;
}

Mat3 Mat3::Transpose(const Mat3& a) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

Mat3 Mat3::FromColumns(Vec3 c0, Vec3 c1, Vec3 c2) {
  Mat3 r;
  r.m[0][0] = c0.x; r.m[0][1] = c1.x; r.m[0][2] = c2.x;
  r.m[1][0] = c0.y; r.m[1][1] = c1.y; r.m[1][2] = c2.y;
  r.m[2][0] = c0.z; r.m[2][1] = c1.z; r.m[2][2] = c2.z;
  return r;
}

Mat3 RotationX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.m[1][1] = c; r.m[1][2] = -s;
  r.m[2][1] = s; r.m[2][2] = c;
  return r;
}

// The sine signs are mirrored against X and Z because a positive angle turns z towards x.
Mat3 RotationY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.m[0][0] = c; r.m[0][2] = s;
  r.m[2][0] = -s; r.m[2][2] = c;
  return r;
}

Mat3 RotationZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.m[0][0] = c; r.m[0][1] = -s;
  r.m[1][0] = s; r.m[1][1] = c;
  return r;
}

// Each angle stays with its axis; the order changes only the product, whose rightmost factor acts
// first on a vector.
Mat3 RotationFromAngles(double ax, double ay, double az, int order) {
  const Mat3 x = RotationX(ax), y = RotationY(ay), z = RotationZ(az);
  const auto mul = [](const Mat3& a, const Mat3& b, const Mat3& c) {
    return Mat3::Multiply(Mat3::Multiply(a, b), c);
  };
  switch (order) {
    case 1: return mul(x, z, y);
    case 2: return mul(y, x, z);
    case 3: return mul(y, z, x);
    case 4: return mul(z, x, y);
    case 5: return mul(z, y, x);
    default: return mul(x, y, z);
  }
}

OpkAngles AnglesFromRotation(const Mat3& r) {
  const auto& m = r.m;
  OpkAngles a;
  // Rounding can push the entry just past 1, where asin would return NaN.
  a.phi = std::asin(std::clamp(m[0][2], -1.0, 1.0));
  if (std::abs(m[0][2]) < 0.999999999999) {
    // Both arguments carry the factor cos(phi), which is positive here and cancels in atan2.
    a.omega = std::atan2(-m[1][2], m[2][2]);
    a.kappa = std::atan2(-m[0][1], m[0][0]);
  } else {
    // With cos(phi) near 0 those arguments are mostly rounding noise. Omega is fixed at 0, and row
    // 1 of Ry Rz is (sin kappa, cos kappa, 0).
    a.omega = 0;
    a.kappa = std::atan2(m[1][0], m[1][1]);
  }
  return a;
}

Mat3 RotationFromCvConvention(const Mat3& rcv) {
  // (F Rcv)^T = Rcv^T F with F = diag(1, -1, -1).
  Mat3 r = Mat3::Transpose(rcv);
  // Multiplying by F from the right negates columns 1 and 2; flipping just one would leave a
  // reflection.
  for (int i = 0; i < 3; ++i) {
    r.m[i][1] = -r.m[i][1];
    r.m[i][2] = -r.m[i][2];
  }
  return r;
}

double AngleToRadians(double value, AngleUnit unit) {
  if (unit == 1) return value * std::numbers::pi / 180.0;
  if (unit == 2) return value * std::numbers::pi / 200.0;
  return value;
}

}  // namespace lumetra::pg
