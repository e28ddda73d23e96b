// The geometric rules every entity kind shares: boxes, how points, directions and
// normals follow a matrix, and the object coordinate system (OCS) of planar records.
// None of them fails: degenerate input is absorbed (a zero vector stays as it is, a
// tiny w is taken as 1) and NaN passes through, except that boxes pass over it.
#pragma once
#include <array>
#include <limits>

#include "model/matrix4.h"
#include "model/vector.h"

namespace dwgforge {

// A world box. Built from points, each coordinate of min is the minimum and of max
// the maximum over the points, a NaN operand passed over.
struct BoundingBox {
  Vector3 min;
  Vector3 max;
  bool operator==(const BoundingBox&) const = default;
};

namespace entities {

// min / max that take the other operand when one is NaN.
double min_over_nan(double a, double b);
double max_over_nan(double a, double b);

// Gathers points into a box; the first point sets both corners. An empty builder
// gives the zero box.
class BoxBuilder {
 public:
  void add(const Vector3& p);
  bool empty() const { return empty_; }
  BoundingBox box() const { return empty_ ? BoundingBox{} : box_; }

 private:
  bool empty_ = true;
  BoundingBox box_;
};

// The point through m, divided by w unless |w| < 1e-10 (then w is 1).
Vector3 transform_point(const Matrix4& m, const Vector3& p);
// The upper-left block times v, normalised when it has a length.
Vector3 transform_direction(const Matrix4& m, const Vector3& v);
// n through the inverse transpose of the upper-left block, normalised; n unchanged
// when the block is singular (|det| < 1e-10) or the result is shorter than 1e-10.
// A NaN in the block passes through to the result, as in every other rule here.
Vector3 transform_normal(const Matrix4& m, const Vector3& n);
// The length the matrix gives to the world X unit vector: the factor of lengths
// that follow a transform.
double length_factor(const Matrix4& m);

// The matrix of a scale by factors about base: base + factors * (p - base).
Matrix4 scale_about_matrix(const Vector3& factors, const Vector3& base);
// The reflection in the vertical plane through a and b (a reflection about the line
// seen in plan, z kept); the identity when the line is a point or vertical.
Matrix4 mirror_about_line_matrix(const Vector3& a, const Vector3& b);

// The axes of the OCS of normal n (arbitrary-axis rule); n = (0, 0, 1) gives the
// world axes.
struct OcsAxes {
  Vector3 x, y, n;
  Vector3 to_world(const Vector3& p) const { return p.x * x + p.y * y + p.z * n; }
  Vector3 from_world(const Vector3& p) const;
};
OcsAxes arbitrary_axis(const Vector3& normal);
// A world offset in the OCS of normal: what a planar record adds to its points.
inline Vector3 ocs_offset(const Vector3& normal, const Vector3& d) { return arbitrary_axis(normal).from_world(d); }

// Carries a point stored in the OCS of old_normal through m into the OCS of
// new_normal (which the caller computed with transform_direction).
struct OcsTransition {
  OcsAxes from_old;
  OcsAxes to_new;
  Vector3 carry(const Matrix4& m, const Vector3& p) const { return to_new.from_world(transform_point(m, from_old.to_world(p))); }
};
OcsTransition ocs_transition(const Vector3& old_normal, const Vector3& new_normal);

// The world box of a box given in the OCS of n: unchanged when n is exactly
// (0, 0, 1), else the box over its eight corners carried to the world.
BoundingBox ocs_box_to_world(const BoundingBox& box, const Vector3& n);

}  // namespace entities
}  // namespace dwgforge
