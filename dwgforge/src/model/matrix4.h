// 4x4 transformation matrices: 16 doubles row by row (element 4r + c is row r,
// column c), acting on column vectors; elements 3, 7 and 11 are the translation.
#pragma once
#include <array>

#include "model/vector.h"

namespace dwgforge {

struct Matrix4 {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 identity() { return {}; }
  // The identity with t in the last column.
  static Matrix4 translation(const Vector3& t);
  // The diagonal (sx, sy, sz, 1).
  static Matrix4 scaling(double sx, double sy, double sz);
  // Rotation by angle (radians, counterclockwise seen from the axis tip) about the
  // axis through the origin; the axis is normalised when it has a length, else used
  // as it is.
  static Matrix4 rotation(const Vector3& axis, double angle);
  // Reflection in the plane through p with normal n (normalised when it has a
  // length); a zero normal gives the identity.
  static Matrix4 mirror_plane(const Vector3& p, const Vector3& n);
  // a * b: row i of the product is sum over k of a[i][k] * (row k of b), k in order.
  static Matrix4 multiply(const Matrix4& a, const Matrix4& b);
  // The upper-left 3x3 block times v (no translation).
  Vector3 apply_linear(const Vector3& v) const;
  // The determinant of the upper-left 3x3 block.
  double linear_determinant() const;
  bool operator==(const Matrix4&) const = default;
};

}  // namespace dwgforge
