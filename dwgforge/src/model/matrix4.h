// 4x4 transformation matrices: 16 doubles row by row (element 4r + c is row r,
// column c), acting on column vectors; elements 3, 7 and 11 are the translation.
#pragma once
#include <array>

#include "model/vector.h"

namespace dwgforge {

struct Matrix4 {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 identity() { return {}; }
  // a * b: row i of the product is sum over k of a[i][k] * (row k of b), k in order.
  static Matrix4 multiply(const Matrix4& a, const Matrix4& b);
  // The upper-left 3x3 block times v (no translation).
  Vector3 apply_linear(const Vector3& v) const;
  bool operator==(const Matrix4&) const = default;
};

}  // namespace dwgforge
