#pragma once
// The suite's 3-vector: three doubles, nothing else, so arrays of it match the
// x, y, z triples of the files and of the engine's interface.
#include <cmath>

namespace lumetra::base {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
  // Exact comparison (a NaN equals nothing, 0.0 equals -0.0).
  bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return s * a; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

// The unit vector of v; v unchanged when its squared length is not above 0.
inline Vec3 Normalized(Vec3 v) {
  const double n2 = Dot(v, v);
  if (!(n2 > 0)) return v;
  const double n = std::sqrt(n2);
  return {v.x / n, v.y / n, v.z / n};
}

static_assert(sizeof(Vec3) == 3 * sizeof(double), "Vec3 is three packed doubles");

}  // namespace lumetra::base
