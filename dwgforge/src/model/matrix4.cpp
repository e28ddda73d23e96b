/*
 * Builds, combines and applies affine transformations of column vectors. The builders start from
 * the identity that a default Matrix4 holds and overwrite the cells they need. In a product the
 * right-hand matrix acts first, so multiply(translation, rotation) turns a point and then moves
 * it.
 */
#include "model/matrix4.h"

#include <cmath>

namespace dwgforge {

Matrix4 Matrix4::multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 c;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      c.m[4 * i + j] = sum;
    }
  }
  return c;
}

Vector3 Matrix4::apply_linear(const Vector3& v) const {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// Negative when the transformation mirrors: scaling(-1, 1, 1) gives -1. Zero means that it
// flattens space.
double Matrix4::linear_determinant() const {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

Matrix4 Matrix4::translation(const Vector3& t) {
  Matrix4 r;
  r.m[3] = t.x;
  r.m[7] = t.y;
  r.m[11] = t.z;
  return r;
}

Matrix4 Matrix4::scaling(double sx, double sy, double sz) {
  Matrix4 r;
  r.m[0] = sx;
  r.m[5] = sy;
  r.m[10] = sz;
  return r;
}

Matrix4 Matrix4::rotation(const Vector3& axis, double angle) {
  const Vector3 k = lumetra::base::Normalized(axis);
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  Matrix4 r;
  // Rodrigues' rotation formula. A quarter turn about z has c = 0, s = 1 and t = 1, which takes
  // (1, 0, 0) to (0, 1, 0).
  r.m = {c + t * k.x * k.x,       t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y, 0.0,
         t * k.x * k.y + s * k.z, c + t * k.y * k.y,       t * k.y * k.z - s * k.x, 0.0,
         t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, c + t * k.z * k.z,       0.0,
         0.0,                     0.0,                     0.0,                     1.0};
  return r;
}

Matrix4 Matrix4::mirror_plane(const Vector3& p, const Vector3& n) {
  const Vector3 u = lumetra::base::Normalized(n);
  // Twice the plane's distance from the origin along u. For the plane x = 3 this is 6, so x
  // becomes 6 - x and 5 lands on 1.
  const double d = 2.0 * (u.x * p.x + u.y * p.y + u.z * p.z);
  Matrix4 r;
  r.m = {1.0 - 2.0 * u.x * u.x, -2.0 * u.x * u.y,      -2.0 * u.x * u.z,      d * u.x,
         -2.0 * u.y * u.x,      1.0 - 2.0 * u.y * u.y, -2.0 * u.y * u.z,      d * u.y,
         -2.0 * u.z * u.x,      -2.0 * u.z * u.y,      1.0 - 2.0 * u.z * u.z, d * u.z,
         0.0,                   0.0,                   0.0,                   1.0};
  return r;
}

}  // namespace dwgforge
