// Associative action parameters (plain, single-dependency and compound heads and the
// variants built on them) and dimension associations.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "entities/modeler_entities.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

// The innermost head. Parameter records hold it as a member, directly or through one of the two
// heads below, and do not inherit from it, so a field added here joins the equality of them all.
struct AssocActionParam {
  std::uint16_t class_version = 0;
  std::int32_t param_flags = 0;  // written from AC1027 on
  std::string name;
  bool operator==(const AssocActionParam&) const = default;
};

// Head of the parameters that rest on one dependency. In a record built on it the name is reached
// as head.param.name.
struct AssocSingleDependencyParam {
  AssocActionParam param;
  std::int32_t dependency_version = 0;
  Handle dependency_handle = kNoHandle;
  std::int32_t variant_version = 0;
  bool operator==(const AssocSingleDependencyParam&) const = default;
};

// Equality covers the unwritten fields too: two references with a count of 0 but different
// handle_2 values are unequal, though the same fields are written for both.
struct AssocParamReference {
  std::uint16_t reference_version = 0;
  std::int32_t reference_count = 0;
  Handle handle_1 = kNoHandle;
  Handle handle_2 = kNoHandle;  // the last three are written only when reference_count is not 0
  std::int32_t reference_value = 0;
  Handle handle_3 = kNoHandle;
  bool operator==(const AssocParamReference&) const = default;
};

// Holds the handles of its parameters, not the parameters themselves. A reference that is present
// but has default fields is not equal to an absent one.
struct AssocCompoundActionParam {
  AssocActionParam param;
  std::uint16_t compound_version = 0;
  std::uint16_t compound_flags = 0;
  std::vector<Handle> owned_params;
  std::optional<AssocParamReference> reference;
  bool operator==(const AssocCompoundActionParam&) const = default;
};

// Tagged: Flag (byte), Integer, Real, Point.
using EdgeGeometryValue = std::variant<std::uint8_t, std::int32_t, double, Vector3>;

// Each geometry entry carries its own type, and the type counts in comparison: a byte 1 and an
// integer 1 are different entries.
struct AssocEdgeActionParam {
  AssocSingleDependencyParam head;
  Handle edge_handle = kNoHandle;
  bool edge_flag = false;
  std::int32_t edge_value = 0;
  std::vector<EdgeGeometryValue> geometry;
  std::uint8_t edge_extra_flag = 0;
  bool operator==(const AssocEdgeActionParam&) const = default;
};

// Built on the compound head, so its name lies one level down, at head.param.name, and its
// parameters at head.owned_params.
struct AssocOsnapPointRefActionParam {
  AssocCompoundActionParam head;
  std::uint16_t osnap_version = 0;
  std::uint8_t osnap_mode = 0;
  double near_param = 0.0;
  bool operator==(const AssocOsnapPointRefActionParam&) const = default;
};

// Adds no field but must stay a type of its own, because AssocObjectVariant tells its alternatives
// apart by type.
struct AssocObjectActionParam {
  AssocSingleDependencyParam head;
  bool operator==(const AssocObjectActionParam&) const = default;
};

// Unlike the face and vertex parameters, this one uses the compound head and so has a list of
// owned parameters and no dependency handle of its own.
struct AssocPathActionParam {
  AssocCompoundActionParam head;
  std::int32_t path_version = 0;
  bool operator==(const AssocPathActionParam&) const = default;
};

struct AssocFaceActionParam {
  AssocSingleDependencyParam head;
  std::int32_t face_value = 0;
  bool operator==(const AssocFaceActionParam&) const = default;
};

struct AssocVertexActionParam {
  AssocSingleDependencyParam head;
  Vector3 point;
  bool operator==(const AssocVertexActionParam&) const = default;
};

// The wires and silhouettes are held by value, so copying or comparing this record costs more as
// the body grows; pass it by reference where possible.
struct AssocAsmBodyActionParam {
  AssocSingleDependencyParam head;
  AcisData acis_data;
  Vector3 point_of_reference;
  std::vector<Wire> wires;
  std::vector<Silhouette> silhouettes;
  std::uint64_t extra_value = 0;
  bool operator==(const AssocAsmBodyActionParam&) const = default;
};

// The kind uses the same numbers as AssocSelection::sub_kind, so the value found for a name can be
// stored here directly.
struct AssocViewActionParam {
  AssocSingleDependencyParam head;
  std::uint16_t view_version = 0;
  std::uint8_t view_param_kind = 0;  // 0 border, 1 view rep, 2 symbol, 3 style

  // The subclass marker the kind is written under.
  std::string_view subclass_marker() const;
  bool operator==(const AssocViewActionParam&) const = default;
};

struct AssocViewRepHatchActionParam {
  AssocSingleDependencyParam head;
  std::uint16_t hatch_version = 0;
  Vector3 direction;
  std::int32_t hatch_value_1 = 0, hatch_value_2 = 0;
  bool operator==(const AssocViewRepHatchActionParam&) const = default;
};

struct AssocViewLabelActionParam {
  AssocSingleDependencyParam head;
  std::uint16_t label_version = 0;
  std::uint16_t label_flags = 0;
  double offset_x = 0.0, offset_y = 0.0;
  std::uint8_t label_kind = 0;
  bool operator==(const AssocViewLabelActionParam&) const = default;
};

struct HatchManagerEntry {
  std::uint64_t id_1 = 0, id_2 = 0;
  Handle hatch_handle = kNoHandle;
  std::int32_t entry_value = 0;
  bool operator==(const HatchManagerEntry&) const = default;
};

// The entries are compared in order, so the same hatches listed differently make unequal managers.
struct AssocViewRepHatchManager {
  AssocCompoundActionParam head;
  std::uint16_t manager_version = 0;
  std::vector<HatchManagerEntry> hatches;
  bool operator==(const AssocViewRepHatchManager&) const = default;
};

// A snap point with the objects it was taken from. Equality looks at the intersection fields
// whatever the snap type.
struct OsnapPointRef {
  std::string class_name;
  std::uint8_t osnap_type = 0;
  std::vector<Handle> object_handles;
  std::int32_t subent_type = 0;
  std::int32_t gs_marker = 0;
  std::vector<std::string> xref_names;
  double near_param = 0.0;
  Vector3 point;
  // Written only for the intersection snap modes 6 and 11, kept in any case.
  std::vector<Handle> intersect_handles;
  // Together with intersect_handles, these repeat subent_type, gs_marker and xref_names for the
  // other side of the intersection.
  std::int32_t intersect_subent_type = 0;
  std::int32_t intersect_gs_marker = 0;
  std::vector<std::string> intersect_xref_names;
  std::uint8_t extra_flag = 0;

  // Looks at the snap type alone, not at the lists: type 5 with two handles gives false, type 11
  // with no handles gives true.
  bool writes_intersection() const { return osnap_type == 6 || osnap_type == 11; }
  bool operator==(const OsnapPointRef&) const = default;
};

// Nothing here keeps the bits and the lists in step, so code that fills point_refs[3] must also
// set bit 3 itself. An associativity of 9, which is 8 + 1, marks points 0 and 3.
struct DimAssociation {
  Handle dimension_handle = kNoHandle;
  std::uint32_t associativity = 0;  // bit i: association point i present
  std::uint8_t trans_space = 0;
  std::uint8_t rotated_dim_type = 0;
  std::array<std::vector<OsnapPointRef>, 4> point_refs;
  bool operator==(const DimAssociation&) const = default;
};

}  // namespace dwgforge
