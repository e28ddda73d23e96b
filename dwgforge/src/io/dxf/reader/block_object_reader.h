// The dynamic-block objects of the OBJECTS section (grips, parameters, constraint
// parameters, actions, grip location components, proxy nodes, the evaluation graph,
// parameter dependency bodies, block representation data and purge preventers): the
// records the model holds for them, read from an object's pairs filed by subclass. The shared
// layers (evaluation expression, element, grip, parameter, action) are read by
// marker, so the order of the subclasses in the file does not matter. Nothing here
// fails but the polar stretch action that carries extension data.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/dxf/reader/subclass_pairs.h"
#include "model/cad_error.h"
#include "objects/dynamic_block.h"

namespace dwgforge::io::dxf {

BlockEvalExpression read_block_eval_expression(const DxfSubclassPairs& map);
BlockElement read_block_element(const DxfSubclassPairs& map);
BlockGrip read_block_grip(const DxfSubclassPairs& map);
// A block representation record or purge preventer: 70 and 340 of the given subclass.
BlockRepresentationData read_block_representation(const DxfSubclassPairs& map, std::string_view subclass);
BlockParameterDependencyBody read_block_parameter_dependency_body(const DxfSubclassPairs& map);

BlockParameterProperty read_parameter_property(const DxfSubclassPairs& map, std::string_view subclass,
                                               std::int32_t code, std::int32_t name_code);
BlockParameterValueSet read_value_set(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t flags_code,
                                      std::int32_t real_code, std::int32_t description_code);
BlockOnePointParameter read_block_one_point_parameter(const DxfSubclassPairs& map);
BlockTwoPointParameter read_block_two_point_parameter(const DxfSubclassPairs& map);
BlockConstraintParameter read_block_constraint_parameter(const DxfSubclassPairs& map);
BlockLinearConstraintParameter read_block_linear_constraint_parameter(const DxfSubclassPairs& map);

BlockAction read_block_action(const DxfSubclassPairs& map);
// Exactly count connections: connection i from the last (code + i) and (name + i).
std::vector<BlockConnection> read_connections(const DxfSubclassPairs& map, std::string_view subclass,
                                              std::int32_t code, std::int32_t name_code, std::size_t count);
std::array<BlockConnection, 4> connections_to_array4(const std::vector<BlockConnection>& list);
std::array<BlockConnection, 6> connections_to_array6(const std::vector<BlockConnection>& list);

// Index pool runs: all or nothing; the cursor moves by the count either way
// (saturating).
std::vector<std::int32_t> take_from_index_pool(const std::vector<std::int32_t>& pool, std::uint64_t& cursor,
                                               std::string_view count);
std::vector<BlockStretchHandle> read_stretch_handles(const std::vector<std::string_view>& handles,
                                                     const std::vector<std::uint64_t>& counts,
                                                     const std::vector<std::int32_t>& pool, std::uint64_t& cursor);
std::vector<BlockStretchCode> read_stretch_codes(const std::vector<std::string_view>& codes,
                                                 const std::vector<std::uint64_t>& counts,
                                                 const std::vector<std::int32_t>& pool, std::uint64_t& cursor);
std::vector<BlockStretchHandle> read_polar_stretch_bindings(const std::vector<std::string_view>& handles,
                                                            const std::vector<std::string_view>& counts,
                                                            const std::vector<std::int32_t>& pool,
                                                            std::uint64_t& cursor);
std::vector<BlockStretchCode> read_polar_stretch_codes(const std::vector<std::string_view>& codes,
                                                       const std::vector<std::string_view>& counts,
                                                       const std::vector<std::int32_t>& pool, std::uint64_t& cursor);
// Columns from the value lists of 94, 95, 96, 305, 304, 282 and 281, in that order.
std::vector<BlockLookupColumn> read_lookup_columns(const std::array<std::vector<std::string_view>, 7>& lists,
                                                   std::size_t column_count);
// Runs cut short at the end of a handle list; the cursors move by the full counts.
std::vector<BlockVisibilityState> read_visibility_states(const std::vector<std::string_view>& names,
                                                         const std::vector<std::string_view>& block_counts,
                                                         const std::vector<std::string_view>& param_counts,
                                                         const std::vector<std::string_view>& block_handles,
                                                         const std::vector<std::string_view>& param_handles);

// The kind and class marker of a dynamic-block object name (exact); none for names
// this reader does not model.
struct DynamicBlockObjectName {
  DynamicBlockKind kind;
  std::string_view class_name;
};
std::optional<DynamicBlockObjectName> dynamic_block_object_name(std::string_view name);

// The node of a modelled name from its gathered pairs; an error for a polar stretch
// action whose 77 is not 0.
std::variant<DynamicBlockData, CadError> read_dynamic_block_data(std::string_view name, const DxfSubclassPairs& map);

// The whole object from its pairs (as read after its code-0 pair); the pairs are kept
// so that the object is written back as it was read.
std::variant<DynamicBlockObject, CadError> read_dynamic_block_object(std::string_view name,
                                                                     std::vector<SubclassPair> pairs);

}  // namespace dwgforge::io::dxf
