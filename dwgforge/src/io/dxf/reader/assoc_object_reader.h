// Objects of the associative framework (networks, actions, action bodies,
// dependencies, action parameters, variables, array parameters, persistent
// sub-entity managers and dimension associations). Every pair of the object is first
// gathered by subclass marker; the family reader the name selects then takes its
// fields from those pairs. The pairs themselves are kept too, so that the object is
// written back exactly as it was read.
#pragma once
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "model/dwg_version.h"
#include "objects/assoc_object.h"

namespace dwgforge::io::dxf {

// One object's pairs after its code-0 name, up to the next code 0 (pushed back) or
// the end of the data. The last code 5 is the handle; a 330 before any marker and
// outside any group the owner; 330s in "{ACAD_REACTORS" the reactors; a 360 in
// "{ACAD_XDICTIONARY" the extension dictionary. Every other pair (102 groups and
// markers aside) is filed under its marker.
struct GatheredSubclassObject {
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
  DxfSubclassPairs pairs;
  // Every pair but the first code 5, in file order: what the writers write back.
  SubclassPairList raw;
};

std::variant<GatheredSubclassObject, CadError> gather_subclass_pairs(DxfStreamReader& reader);
// The same from pairs already read (every pair but the first code 5, whose handle is
// given), as an object keeps them.
GatheredSubclassObject gather_subclass_object(const SubclassPairList& pairs, Handle handle);

// Whether the name (any letter case, the "ACDB" prefix of the file names allowed) is
// one of the associative objects read here.
bool is_assoc_object_name(std::string_view name);

// The object after its code-0 pair. A stream error is the only failure; missing or
// malformed values take their defaults.
std::variant<AssocObject, CadError> read_assoc_object(DxfStreamReader& reader, std::string_view name,
                                                      DwgVersion version);

// The typed content of an associative object of that name from its gathered pairs.
AssocObject assoc_object_of(std::string_view name, const GatheredSubclassObject& gathered, DwgVersion version);

// Shared blocks of the families, exposed for their tests.
AssocAction read_assoc_action(const DxfSubclassPairs& pairs);
AssocValueParam read_value_param(PairCursor& cursor);
AssocValue read_eval_value(PairCursor& cursor, bool value_param_mode, std::size_t extra_handles);
AssocDependency read_assoc_dependency(const DxfSubclassPairs& pairs);
AssocActionParam read_action_param(const DxfSubclassPairs& pairs);
AssocCompoundActionParam read_compound_param(const DxfSubclassPairs& pairs);
std::vector<EdgeGeometryValue> read_edge_geometry(const DxfSubclassPairs& pairs);
AssocParamBasedActionBody read_param_based_body(const DxfSubclassPairs& pairs);
AssocArrayItem read_array_item(PairCursor& cursor);
OsnapPointRef read_dimassoc_point_ref(PairCursor& cursor);

// The 2D constraint group and its nodes; the version decides where a node's flag
// stands (after its connections from AC1027 on). Pairs that count no node give none,
// unless `lone_root` (a DWG record held its root alone) and a root follows the count.
void skip_assoc_action(PairCursor& cursor);
AssocConstraintGroup read_constraint_group(const DxfSubclassPairs& pairs, DwgVersion version,
                                           bool lone_root = false);
// The version whose node layout a group's pairs follow (a node's 70 before its
// connections up to AC1024, after them from AC1027), told from the first named
// node's record: pairs kept from one drawing may be written into a drawing of
// another version. `stated` when the pairs have no named node.
DwgVersion constraint_group_pairs_layout(const SubclassPairList& pairs, DwgVersion stated);
AssocConstraintNode read_constraint_node_first(PairCursor& cursor);
AssocConstraintNode read_constraint_node(PairCursor& cursor, DwgVersion version);
// The class part of a node of that class name (any letter case); nothing is read
// for a name that is not a constraint or constrained-geometry class.
AssocConstraintNodeData read_constraint_node_data(PairCursor& cursor, std::string_view class_name,
                                                  ConstraintNodeKind* kind = nullptr);

// The families of action parameters, action bodies and arrays.
AssocObjectData assoc_param_data(AssocKind kind, std::string_view normalized_name, const DxfSubclassPairs& pairs);
AssocObjectData assoc_body_data(AssocKind kind, std::int32_t sub_kind, const DxfSubclassPairs& pairs);

}  // namespace dwgforge::io::dxf
