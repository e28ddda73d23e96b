#include "entities/simple_entities.h"

#include <cmath>

namespace dwgforge {
namespace {

// A direction already of unit length (to rounding) is kept as given: dividing it by
// its length again moves its last digits, so every read and write would change it.
Vector3 unit_or_zero(Vector3 v) {
  const double sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (!(sq > 0.0) || std::abs(sq - 1.0) <= 1e-12) return v;
  const double len = std::sqrt(sq);
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

Ray Ray::make(Vector3 base_point, Vector3 direction) {
  Ray r;
  r.base_point = base_point;
  r.direction = unit_or_zero(direction);
  return r;
}

XLine XLine::make(Vector3 base_point, Vector3 direction) {
  XLine x;
  x.base_point = base_point;
  x.direction = unit_or_zero(direction);
  return x;
}

Solid Solid::make(Vector3 first, Vector3 second, Vector3 third, Vector3 fourth) {
  Solid s;
  s.first_corner = first;
  s.second_corner = second;
  s.third_corner = third;
  s.fourth_corner = fourth;
  return s;
}

}  // namespace dwgforge
