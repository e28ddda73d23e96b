// Hatches: pattern, boundary paths with their five edge kinds, gradient fill; also
// the MPOLYGON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/flag_set.h"
#include "model/out_of_line_record.h"
#include "model/vector.h"

namespace dwgforge {

struct HatchPatternLine {
  double angle = 0.0;
  Vector2 base_point;
  Vector2 offset;
  std::vector<double> dash_lengths;
  bool operator==(const HatchPatternLine&) const = default;
};

struct HatchPattern {
  std::string name;
  std::string description;
  std::vector<HatchPatternLine> lines;
  bool operator==(const HatchPattern&) const = default;
};

struct LineEdge {
  Vector2 start;
  Vector2 end;
  bool operator==(const LineEdge&) const = default;
};

struct CircularArcEdge {
  Vector2 center;
  double radius = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
  bool counter_clockwise = false;
  bool operator==(const CircularArcEdge&) const = default;
};

struct EllipticArcEdge {
  Vector2 center;
  Vector2 major_axis_endpoint;
  double minor_axis_ratio = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
  bool counter_clockwise = false;
  bool operator==(const EllipticArcEdge&) const = default;
};

struct SplineEdge {
  std::int32_t degree = 0;
  bool rational = false;
  bool periodic = false;
  std::vector<double> knots;
  std::vector<Vector3> control_points;  // z as read
  std::vector<Vector2> fit_points;
  Vector2 start_tangent;
  Vector2 end_tangent;
  bool operator==(const SplineEdge&) const = default;
};

struct PolylineEdge {
  std::vector<Vector3> vertices;  // z as read
  bool is_closed = false;
  bool operator==(const PolylineEdge&) const = default;
};

// Variant order: Line, CircularArc, EllipticArc, Spline, Polyline.
using BoundaryEdge = std::variant<LineEdge, CircularArcEdge, EllipticArcEdge, SplineEdge, PolylineEdge>;

using BoundaryPathFlags = FlagSet<struct BoundaryPathFlagsTag, std::uint32_t>;

struct BoundaryPath {
  BoundaryPathFlags flags;
  std::vector<BoundaryEdge> edges;
  std::vector<Handle> boundary_handles;
  bool operator==(const BoundaryPath&) const = default;
};

struct GradientColorEntry {
  double value = 0.0;
  Color color;
  std::optional<std::string> color_name;
  std::optional<std::string> book_name;
  bool operator==(const GradientColorEntry&) const = default;
};

struct HatchGradientPattern {
  bool enabled = false;
  std::int32_t reserved = 0;
  double angle = 0.0;
  double shift = 0.0;
  bool is_single_color = false;
  double color_tint = 0.0;
  std::vector<GradientColorEntry> colors;
  std::string name;
  // The drawing held the gradient's groups (a solid fill keeps them, disabled):
  // how the record was stored, not part of what it is.
  bool present = false;
  bool operator==(const HatchGradientPattern& o) const {
    return enabled == o.enabled && reserved == o.reserved && angle == o.angle && shift == o.shift &&
           is_single_color == o.is_single_color && color_tint == o.color_tint && colors == o.colors && name == o.name;
  }
};

enum class HatchPatternType : std::uint8_t { UserDefined = 0, Predefined = 1, Custom = 2 };
enum class HatchStyle : std::uint8_t { Normal = 0, Outer = 1, Ignore = 2 };

struct Hatch {
  EntityCommon common;
  bool is_mpolygon = false;
  double elevation = 0.0;
  Vector3 normal = kZAxis;
  HatchPattern pattern;
  bool is_solid = false;
  bool is_associative = false;
  HatchPatternType pattern_type = HatchPatternType::UserDefined;
  double pattern_angle = 0.0;
  double pattern_scale = 1.0;
  bool is_double = false;
  HatchStyle style = HatchStyle::Normal;
  std::vector<BoundaryPath> paths;
  std::vector<Vector2> seed_points;
  double pixel_size = 0.0;
  HatchGradientPattern gradient_color;
  Color mpolygon_hatch_color;
  Vector2 mpolygon_x_direction;
  std::vector<BoundaryPath> mpolygon_invalid_loops;

  // Copies, moves, destruction and comparison are defined once, in hatch_entity.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(Hatch);
  bool operator==(const Hatch&) const;
};

// A hatch as the readers start one: the solid fill of the predefined pattern "SOLID".
Hatch new_hatch();

}  // namespace dwgforge
