// The nine dimension kinds; each begins with the shared base record.
#pragma once
#include <variant>

#include "entities/dimension_base.h"

namespace dwgforge {

struct DimensionAligned {
  DimensionBase base;
  Vector3 first_point, second_point, definition_point;
  double ext_line_rotation = 0.0;
  bool operator==(const DimensionAligned&) const = default;
};

struct DimensionLinear {
  DimensionBase base;
  Vector3 first_point, second_point, definition_point;
  double rotation = 0.0;
  double ext_line_rotation = 0.0;
  bool operator==(const DimensionLinear&) const = default;
};

struct DimensionRadius {
  DimensionBase base;
  Vector3 definition_point, angle_vertex;
  double leader_length = 0.0;
  bool operator==(const DimensionRadius&) const = default;
};

struct DimensionDiameter {
  DimensionBase base;
  Vector3 definition_point, angle_vertex;
  double leader_length = 0.0;
  bool operator==(const DimensionDiameter&) const = default;
};

struct DimensionAngular2Ln {
  DimensionBase base;
  Vector3 dimension_arc, first_point, second_point, angle_vertex, definition_point;
  bool operator==(const DimensionAngular2Ln&) const = default;
};

struct DimensionAngular3Pt {
  DimensionBase base;
  Vector3 definition_point, first_point, second_point, angle_vertex;
  bool operator==(const DimensionAngular3Pt&) const = default;
};

struct DimensionOrdinate {
  DimensionBase base;
  Vector3 definition_point, feature_location, leader_endpoint;
  bool is_ordinate_type_x = false;
  // The ordinate value: the offset from definition_point to feature_location along
  // the measuring axis, the OCS X axis (or Y axis) turned by -horizontal_direction.
  // The readers store it as actual_measurement and the writers write it.
  double measurement() const;
  bool operator==(const DimensionOrdinate&) const = default;
};

struct DimensionArc {
  DimensionBase base;
  Vector3 definition_point, first_extension_point, second_extension_point, center_point;
  bool is_partial = false;
  double arc_start_parameter = 0.0;
  double arc_end_parameter = 0.0;
  bool has_leader = false;
  Vector3 first_leader_point, second_leader_point;
  bool operator==(const DimensionArc&) const = default;
};

struct DimensionLargeRadial {
  DimensionBase base;
  Vector3 definition_point, chord_point;
  double jog_angle = 0.0;
  Vector3 override_center, jog_point;
  bool operator==(const DimensionLargeRadial&) const = default;
};

// Tagged in this order: Aligned, Linear, Radius, Diameter, Angular2Ln, Angular3Pt,
// Ordinate, Arc, LargeRadial.
struct Dimension {
  std::variant<DimensionAligned, DimensionLinear, DimensionRadius, DimensionDiameter, DimensionAngular2Ln,
               DimensionAngular3Pt, DimensionOrdinate, DimensionArc, DimensionLargeRadial>
      kind;

  const DimensionBase& base() const {
    return std::visit([](const auto& d) -> const DimensionBase& { return d.base; }, kind);
  }
  DimensionBase& base() {
    return std::visit([](auto& d) -> DimensionBase& { return d.base; }, kind);
  }
  // The common data lives in the base record.
  const EntityCommon& entity_common() const { return base().common; }
  EntityCommon& entity_common() { return base().common; }
  // The measured value of the active kind: lengths in drawing units, angles in
  // degrees.
  double measurement() const;
  bool operator==(const Dimension&) const = default;
};

}  // namespace dwgforge
