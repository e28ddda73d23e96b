// Points, lines, circles, arcs, rays, construction lines, solids, 3D faces and the
// two markers that carry only common data.
#pragma once
#include <cstdint>

#include "entities/entity_common.h"
#include "model/flag_set.h"
#include "model/vector.h"

namespace dwgforge {

inline constexpr Vector3 kZAxis{0.0, 0.0, 1.0};

struct Point {
  EntityCommon common;
  Vector3 location;
  double thickness = 0.0;
  Vector3 normal = kZAxis;
  double x_axis_angle = 0.0;
  bool operator==(const Point&) const = default;
};

struct Line {
  EntityCommon common;
  Vector3 start;
  Vector3 end;
  double thickness = 0.0;
  Vector3 normal = kZAxis;
  bool operator==(const Line&) const = default;
};

struct Circle {
  EntityCommon common;
  Vector3 center;
  double radius = 1.0;
  double thickness = 0.0;
  Vector3 normal = kZAxis;
  bool operator==(const Circle&) const = default;
};

struct Arc {
  EntityCommon common;
  Vector3 center;
  double radius = 1.0;
  double start_angle = 0.0;
  double end_angle = 1.5707963267948966;  // pi / 2
  double thickness = 0.0;
  Vector3 normal = kZAxis;
  bool operator==(const Arc&) const = default;
};

struct Ray {
  EntityCommon common;
  Vector3 base_point;
  Vector3 direction;
  // The direction is stored normalised; a zero vector stays zero.
  static Ray make(Vector3 base_point, Vector3 direction);
  bool operator==(const Ray&) const = default;
};

struct XLine {
  EntityCommon common;
  Vector3 base_point;
  Vector3 direction;
  static XLine make(Vector3 base_point, Vector3 direction);
  bool operator==(const XLine&) const = default;
};

struct Seqend {
  EntityCommon common;
  bool operator==(const Seqend&) const = default;
};

struct BlockEnd {
  EntityCommon common;
  bool operator==(const BlockEnd&) const = default;
};

struct Solid {
  EntityCommon common;
  Vector3 first_corner, second_corner, third_corner, fourth_corner;
  Vector3 normal = kZAxis;
  double thickness = 0.0;
  bool is_trace = false;
  static Solid make(Vector3 first, Vector3 second, Vector3 third, Vector3 fourth);
  bool operator==(const Solid&) const = default;
};

// Bits of the hidden edges of a 3D face: 1 first, 2 second, 4 third, 8 fourth.
using InvisibleEdgeFlags = FlagSet<struct InvisibleEdgeFlagsTag>;

struct Face3D {
  EntityCommon common;
  Vector3 first_corner, second_corner, third_corner, fourth_corner;
  InvisibleEdgeFlags invisible_edges;
  bool operator==(const Face3D&) const = default;
};

}  // namespace dwgforge
