// Points, directions and normals of the records: plain 64-bit coordinates.
// Equality is exact (a NaN equals nothing, 0.0 equals -0.0).
#pragma once

#include "base/vec3.h"

namespace dwgforge {

struct Vector2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vector2&) const = default;
};

using Vector3 = lumetra::base::Vec3;

}  // namespace dwgforge
