// Surfaces: an ACIS body with the data of how the surface was made.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "entities/embedded_entity.h"
#include "entities/modeler_entities.h"
#include "model/out_of_line_record.h"

namespace dwgforge {

using Matrix16 = std::array<double, 16>;  // a 4x4 matrix, row by row

// The number is also the index of the kind's data in SurfaceData: Lofted is 3, and so is
// LoftedSurfaceData. A new kind needs an alternative at the same place there and a case in
// surface_class_name.
enum class SurfaceKind : std::uint8_t { Generic = 0, Plane = 1, Extruded = 2, Lofted = 3, Revolved = 4, Swept = 5, Nurb = 6 };

// Shared by the extruded and the swept data. The defaults are plain zeros, not a neutral sweep:
// scale_factor starts at 0, not 1, so code that builds the options itself has to set it.
struct SurfaceSweepOptions {
  double draft_angle = 0.0;
  double draft_start_distance = 0.0;
  double draft_end_distance = 0.0;
  double twist_angle = 0.0;
  double scale_factor = 0.0;
  double align_angle = 0.0;
  // The empty braces fill all sixteen values with 0, which is the zero matrix and not the
  // identity.
  Matrix16 sweep_entity_transform{};
  Matrix16 path_entity_transform{};
  bool is_solid = false;
  std::int16_t sweep_alignment_flags = 0;
  std::int16_t path_flags = 0;
  bool align_start = false;
  bool bank = false;
  bool base_point_set = false;
  bool sweep_entity_transform_computed = false;
  bool path_entity_transform_computed = false;
  Vector3 reference_vector;
  bool operator==(const SurfaceSweepOptions&) const = default;
};

// Empty, but needed as the first alternative: a default SurfaceData then holds it, in agreement
// with the default kind, Generic.
struct GenericSurfaceData {
  bool operator==(const GenericSurfaceData&) const = default;
};
struct PlaneSurfaceData {
  std::int32_t class_version = 0;
  bool operator==(const PlaneSurfaceData&) const = default;
};
struct ExtrudedSurfaceData {
  std::optional<EmbeddedEntity> sweep_entity;
  SurfaceSweepOptions options;
  Vector3 sweep_vector;
  Matrix16 sweep_transform{};
  bool operator==(const ExtrudedSurfaceData&) const = default;
};
struct LoftedSurfaceData {
  // Stored column by column, unlike the order given for Matrix16: carry_loft takes value 4c + r as
  // row r of column c, so a translation sits at indices 12 to 14. It is the one matrix in the
  // surface data that moving a surface rewrites.
  Matrix16 loft_transform{};
  std::vector<EmbeddedEntity> cross_section_entities;
  std::vector<EmbeddedEntity> guide_entities;
  std::optional<EmbeddedEntity> path_entity;
  std::int32_t plane_normal_lofting_type = 0;
  double start_draft_angle = 0.0;
  double end_draft_angle = 0.0;
  double start_draft_magnitude = 0.0;
  double end_draft_magnitude = 0.0;
  bool arc_length_parameterization = false;
  bool no_twist = false;
  bool align_direction = false;
  bool simple_surfaces = false;
  bool closed_surfaces = false;
  bool solid = false;
  bool ruled_surface = false;
  bool virtual_guide = false;
  // Handles, held beside the embedded entities above; nothing in this type keeps the two lists at
  // the same length.
  std::vector<Handle> cross_sections;
  std::vector<Handle> guide_curves;
  std::optional<Handle> path_curve;
  bool operator==(const LoftedSurfaceData&) const = default;
};
struct RevolvedSurfaceData {
  std::optional<EmbeddedEntity> revolve_entity;
  std::int32_t class_version = 0;
  std::int32_t entity_id = 0;
  Vector3 axis_point;
  Vector3 axis_vector;
  double revolve_angle = 0.0;
  double start_angle = 0.0;
  Matrix16 entity_transform{};
  double draft_angle = 0.0;
  double draft_start_distance = 0.0;
  double draft_end_distance = 0.0;
  double twist_angle = 0.0;
  bool solid = false;
  bool close_to_axis = false;
  bool operator==(const RevolvedSurfaceData&) const = default;
};
struct SweptSurfaceData {
  std::int32_t class_version = 0;
  std::optional<EmbeddedEntity> sweep_entity;
  std::optional<EmbeddedEntity> path_entity;
  Matrix16 sweep_transform{};
  Matrix16 path_transform{};
  SurfaceSweepOptions options;
  bool operator==(const SweptSurfaceData&) const = default;
};
struct NurbSurfaceData {
  std::int16_t short_170 = 0;
  bool cv_hull_display = false;
  Vector3 u_vector1, v_vector1, u_vector2, v_vector2;
  bool operator==(const NurbSurfaceData&) const = default;
};

// Variant order follows SurfaceKind.
using SurfaceData = std::variant<GenericSurfaceData, PlaneSurfaceData, ExtrudedSurfaceData, LoftedSurfaceData,
                                 RevolvedSurfaceData, SweptSurfaceData, NurbSurfaceData>;

// The kind and the variant are set separately and nothing here ties them, so a change of one needs
// the other. The class name is chosen by the kind, while moving the loft matrix looks only at
// which alternative the variant holds.
struct Surface {
  EntityCommon common;
  SurfaceKind kind = SurfaceKind::Generic;
  AcisData acis_data;
  std::int16_t modeler_format_version = 0;
  std::int16_t u_isolines = 0;
  std::int16_t v_isolines = 0;
  SurfaceData surface_data;
  Vector3 point_of_reference;
  std::optional<Handle> history_handle;
  std::vector<Wire> wires;
  std::vector<Silhouette> silhouettes;

  // Copies, moves, destruction and comparison are defined once, in surface_entities.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(Surface);
  bool operator==(const Surface&) const;
};

// The class name a surface is written under, by its kind ("LOFTEDSURFACE"...).
std::string_view surface_class_name(SurfaceKind kind);

}  // namespace dwgforge
