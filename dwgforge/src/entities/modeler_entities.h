// Bodies held as ACIS modeler data: 3D solids, regions, bodies, with the wireframe
// curves and silhouettes kept beside them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "model/boxed.h"
#include "model/vector.h"

namespace dwgforge {

struct AcisRevision {
  bool has_guid = false;
  std::uint32_t major = 0;
  std::int16_t minor1 = 0;
  std::int16_t minor2 = 0;
  std::array<std::uint8_t, 8> bytes{};
  std::uint32_t end_marker = 0;
  bool operator==(const AcisRevision&) const = default;
};

struct AcisMaterial {
  std::int32_t array_index = 0;
  std::int32_t absolute_reference = 0;
  std::optional<Handle> material_handle;
  bool operator==(const AcisMaterial&) const = default;
};

// The modeler-data version of the drawing record, by its number there.
enum class AcisDataVersion : std::uint8_t { Version1 = 1, Version2 = 2 };

struct AcisData {
  AcisDataVersion version = AcisDataVersion::Version1;
  std::string sat_data;
  std::vector<std::uint8_t> sab_data;
  bool is_binary = false;  // the body is sab_data rather than sat_data
  AcisRevision revision;
  std::vector<AcisMaterial> materials;
  bool wireframe_data_present = false;
  bool wireframe_point_present = false;
  bool wireframe_isoline_present = false;
  bool acis_empty_bit = false;
  Boxed<AcisData> extra_acis_data;  // the next block of a chain
  std::int32_t wireframe_isolines = 0;
  bool operator==(const AcisData&) const = default;
};

enum class WireType : std::uint8_t { Unknown = 0, Silhouette = 1, VisibleEdge = 2, HiddenEdge = 3, Isoline = 4 };

struct Wire {
  std::int32_t acis_index = 0;
  WireType wire_type = WireType::Unknown;
  std::int32_t selection_marker = 0;
  Color color;
  std::vector<Vector3> points;
  bool has_transform = false;
  bool has_rotation = false;
  bool has_shear = false;
  bool has_reflection = false;
  Vector3 scale;
  Vector3 translation;
  Vector3 x_axis, y_axis, z_axis;
  bool operator==(const Wire&) const = default;
};

struct Silhouette {
  std::int64_t viewport_id = 0;
  Vector3 view_direction;
  Vector3 up_vector;
  Vector3 target;
  bool is_perspective = false;
  bool has_wires = false;
  std::vector<Wire> wires;
  bool operator==(const Silhouette&) const = default;
};

// The layout of 3D solids, regions and bodies.
struct ModelerBody {
  EntityCommon common;
  std::string uid;
  Vector3 point_of_reference;
  AcisData acis_data;
  std::vector<Wire> wires;
  std::vector<Silhouette> silhouettes;
  std::optional<Handle> history_handle;
  bool operator==(const ModelerBody&) const = default;
};

// Distinct kinds of one layout.
struct Solid3D : ModelerBody {
  bool operator==(const Solid3D&) const = default;
};
struct Region : ModelerBody {
  bool operator==(const Region&) const = default;
};
struct Body : ModelerBody {
  bool operator==(const Body&) const = default;
};

}  // namespace dwgforge
