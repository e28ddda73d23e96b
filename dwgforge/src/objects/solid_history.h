// Nodes of the modelling history of solids and surfaces: primitives, booleans,
// fillets, chamfers, sweeps, extrusions, lofts, revolutions and boundary
// representations.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "entities/embedded_entity.h"
#include "entities/modeler_entities.h"
#include "model/color.h"
#include "model/handle.h"
#include "model/out_of_line_variant.h"
#include "objects/block_elements.h"

namespace dwgforge {

class CadDocument;

struct SolidHistoryNodeBase {
  BlockEvalExpression eval;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::array<double, 16> transform{};
  Color color;
  std::int32_t step_id = 0;
  Handle material = kNoHandle;
  bool operator==(const SolidHistoryNodeBase&) const = default;
};

struct SolidHistoryOperation {
  SolidHistoryNodeBase base;
  std::int32_t operation_major = 0;
  std::int32_t operation_minor = 0;
  bool operator==(const SolidHistoryOperation&) const = default;
};

struct SolidHistoryBox {
  SolidHistoryOperation head;
  double length = 0.0, width = 0.0, height = 0.0;
  bool operator==(const SolidHistoryBox&) const = default;
};
struct SolidHistorySphere {
  SolidHistoryOperation head;
  double radius = 0.0;
  bool operator==(const SolidHistorySphere&) const = default;
};
struct SolidHistoryCylinder {
  SolidHistoryOperation head;
  double height = 0.0, major_radius = 0.0, minor_radius = 0.0, x_radius = 0.0;
  bool operator==(const SolidHistoryCylinder&) const = default;
};
struct SolidHistoryCone {
  SolidHistoryOperation head;
  double height = 0.0, base_x_radius = 0.0, base_y_radius = 0.0, top_radius = 0.0;
  bool operator==(const SolidHistoryCone&) const = default;
};
struct SolidHistoryPyramid {
  SolidHistoryOperation head;
  double height = 0.0;
  std::int32_t sides = 0;
  double radius = 0.0, top_radius = 0.0;
  bool operator==(const SolidHistoryPyramid&) const = default;
};
struct SolidHistoryTorus {
  SolidHistoryOperation head;
  double major_radius = 0.0, minor_radius = 0.0;
  bool operator==(const SolidHistoryTorus&) const = default;
};
struct SolidHistoryBoolean {
  SolidHistoryOperation head;
  std::uint8_t operation = 0;
  std::int32_t first_operand = 0, second_operand = 0;
  bool operator==(const SolidHistoryBoolean&) const = default;
};
struct SolidHistoryBrep {
  SolidHistoryOperation head;
  AcisData acis_data;
  bool operator==(const SolidHistoryBrep&) const = default;
};
struct SolidHistoryFillet {
  SolidHistoryOperation head;
  std::int32_t method = 0;
  std::vector<std::int32_t> edges;
  std::vector<double> radii, start_setbacks, end_setbacks;
  bool operator==(const SolidHistoryFillet&) const = default;
};
struct SolidHistoryChamfer {
  SolidHistoryOperation head;
  std::int32_t method = 0;
  double base_distance = 0.0, other_distance = 0.0;
  std::vector<std::int32_t> edges;
  std::int32_t base_face = 0;
  bool operator==(const SolidHistoryChamfer&) const = default;
};
// Sweeps and extrusions.
struct SolidHistorySweep {
  SolidHistoryOperation head;
  Vector3 direction;
  std::optional<EmbeddedEntity> sweep_entity;
  std::optional<EmbeddedEntity> path_entity;
  double draft_angle = 0.0, start_draft_distance = 0.0, end_draft_distance = 0.0, scale_factor = 0.0,
         twist_angle = 0.0, align_angle = 0.0;
  std::array<double, 16> sweep_entity_transform{};
  std::array<double, 16> path_entity_transform{};
  std::uint8_t align_option = 0, miter_option = 0;
  bool has_align_start = false, align_start = false, bank = false;
  std::array<bool, 3> flags_294_296{};
  Vector3 reference_point;
  Vector3 dwg_vector;
  bool operator==(const SolidHistorySweep&) const = default;
};
struct SolidHistoryLoftOptions {
  std::int32_t surface_option = 0;
  double start_draft_angle = 0.0, end_draft_angle = 0.0, start_magnitude = 0.0, end_magnitude = 0.0;
  std::array<bool, 8> flags{};
  bool operator==(const SolidHistoryLoftOptions&) const = default;
};
struct SolidHistoryLoftParameters {
  std::optional<EmbeddedEntity> path_entity;
  std::int32_t normals = 0;
  double start_draft_angle = 0.0, end_draft_angle = 0.0, start_magnitude = 0.0, end_magnitude = 0.0;
  std::int32_t start_continuity = 0, end_continuity = 0;
  double start_bulge = 0.0, end_bulge = 0.0;
  bool closed = false, periodic = false, surface = false, align_direction = false;
  std::vector<std::uint64_t> section_counts;
  bool operator==(const SolidHistoryLoftParameters&) const = default;
};
struct SolidHistoryLoft {
  SolidHistoryOperation head;
  std::vector<EmbeddedEntity> cross_sections;
  std::vector<EmbeddedEntity> guides;
  std::optional<SolidHistoryLoftParameters> parameters;
  std::optional<EmbeddedEntity> path_entity;
  SolidHistoryLoftOptions options;
  bool operator==(const SolidHistoryLoft&) const = default;
};
struct SolidHistoryRevolve {
  SolidHistoryOperation head;
  Vector3 axis_point;
  Vector3 direction;
  double revolve_angle = 0.0, start_angle = 0.0, draft_angle = 0.0, field_44 = 0.0, field_45 = 0.0,
         twist_angle = 0.0;
  bool flag_290 = false, close_to_axis = false;
  std::optional<EmbeddedEntity> sweep_entity;
  bool operator==(const SolidHistoryRevolve&) const = default;
};

enum class SolidHistoryKind : std::uint8_t {
  Unknown, Box, Wedge, Sphere, Cylinder, Cone, Pyramid, Torus, Boolean, Brep, Fillet, Chamfer, Sweep, Extrusion,
  Loft, Revolve,
};

struct SolidHistoryUnknown {
  bool operator==(const SolidHistoryUnknown&) const = default;
};

using SolidHistoryVariant =
    std::variant<SolidHistoryUnknown, SolidHistoryBox, SolidHistorySphere, SolidHistoryCylinder, SolidHistoryCone,
                 SolidHistoryPyramid, SolidHistoryTorus, SolidHistoryBoolean, SolidHistoryBrep, SolidHistoryFillet,
                 SolidHistoryChamfer, SolidHistorySweep, SolidHistoryLoft, SolidHistoryRevolve>;
DWGFORGE_OUT_OF_LINE_VARIANT(SolidHistoryNodeData, SolidHistoryVariant);

// `kind` tells apart the variants that share a record (box and wedge, sweep and
// extrusion).
struct SolidHistoryNode {
  SolidHistoryKind kind = SolidHistoryKind::Unknown;
  SolidHistoryNodeData record;
  bool operator==(const SolidHistoryNode&) const = default;
};

// Copies of the solid-history nodes the handles name, in order; nothing at all when
// any handle names no such node.
std::optional<std::vector<SolidHistoryNode>> solid_history_nodes(const CadDocument& document,
                                                                 const std::vector<Handle>& handles);

}  // namespace dwgforge
