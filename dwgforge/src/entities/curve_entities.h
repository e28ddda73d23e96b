// Ellipses, splines and helices.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/matrix4.h"
#include "model/vector.h"

namespace dwgforge {

struct Ellipse {
  EntityCommon common;
  Vector3 center;
  Vector3 major_axis{1.0, 0.0, 0.0};  // centre to the end of the major axis
  double minor_axis_ratio = 0.5;
  double start_parameter = 0.0;
  double end_parameter = 6.283185307179586;  // 2 pi: a full ellipse
  Vector3 normal = kZAxis;

  // The direct transform: centre as a point (divided by its weight unless that is
  // below 1e-10 in magnitude), major axis and normal by the linear part; the normal
  // is normalised when it has a length. Ratio and parameters stay.
  void transform_fallback(const Matrix4& m);
  bool operator==(const Ellipse&) const = default;
};

struct SplineFlags {
  bool closed = false;
  bool periodic = false;
  bool rational = false;
  bool planar = false;
  bool linear = false;
  bool operator==(const SplineFlags&) const = default;
};

struct Spline {
  EntityCommon common;
  std::int32_t degree = 0;
  SplineFlags flags;
  std::vector<double> knots;
  std::vector<Vector3> control_points;
  std::vector<double> weights;
  std::vector<Vector3> fit_points;
  Vector3 normal;
  double knot_tolerance = 0.0;
  double control_tolerance = 0.0;
  double fit_tolerance = 0.0;
  Vector3 begin_tangent;
  Vector3 end_tangent;
  std::int32_t knot_parameterization = 0;
  bool cv_frame_visible = false;
  std::int32_t dwg_flags1 = 0;
  std::optional<std::int32_t> dwg_scenario;
  std::int16_t dxf_flags = 0;
  bool operator==(const Spline&) const = default;
};

// The knots that writers generate for a spline with control points but no knots:
// (effective degree, clamped uniform knots). Fewer than two points give the degree
// unchanged and no knots.
std::pair<std::int32_t, std::vector<double>> clamped_uniform_knots(std::int32_t degree, std::uint64_t point_count);

// A cubic spline that passes through its fit points (fit tolerance 0, open)
// gets the control points and knots of that curve: chord-length knots, clamped
// at both ends, and at each end the unit tangent where one is given, else no
// bending. False (the spline left alone) for other splines, for fewer than two
// fit points, repeated ones, or more than 1000.
bool derive_control_points_from_fit_points(Spline& spline);

// The shape flags a DXF gives a spline that a DWG record does not hold: planar
// when its points (control points, else fit points) lie in one plane, linear
// (planar too) when on one line, both at a billionth of their extent.
void set_spline_shape_flags(Spline& spline);

// True when two lists of points agree to a billionth of their extent.
bool same_points_within(const std::vector<Vector3>& a, const std::vector<Vector3>& b);

enum class HelixConstraint : std::uint8_t { TurnHeight = 0, Turns = 1, Height = 2 };

struct Helix {
  EntityCommon common;
  Spline spline;  // the curve of the helix, with its own common data
  std::int32_t major_version = 0;
  std::int32_t maintenance_version = 0;
  Vector3 axis_base_point;
  Vector3 start_point;
  Vector3 axis_vector;
  double radius = 0.0;
  double turns = 0.0;
  double turn_height = 0.0;
  bool handedness = false;
  HelixConstraint constraint = HelixConstraint::TurnHeight;
  bool operator==(const Helix&) const = default;
};

}  // namespace dwgforge
