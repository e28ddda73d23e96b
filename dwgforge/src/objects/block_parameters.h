// Dynamic-block actions and parameters. Parameters: the head, one- and two-point parameters with their fixed
// property slots, value sets, and the nine concrete parameter kinds.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/handle.h"
#include "model/out_of_line_record.h"
#include "model/vector.h"
#include "objects/block_elements.h"

namespace dwgforge {

// A default-made connection has code 0 and an empty name. That is also what an unfilled slot of
// the fixed connection arrays below holds.
struct BlockConnection {
  std::int32_t code = 0;
  std::string name;
  bool operator==(const BlockConnection&) const = default;
};

// --- actions -----------------------------------------------------------------

struct BlockAction {
  // The shared head of the action records below. They contain it as a member, so a function taking
  // a BlockAction is passed that member and not the whole record.
  BlockElement element;
  Vector3 display_location;
  std::vector<Handle> dependencies;
  std::vector<std::int32_t> action_ids;
  bool operator==(const BlockAction&) const = default;
};

// Both doubles start at 0.0, so a default-made record holds a distance multiplier of 0, not a
// neutral 1.
struct BlockActionOffsets {
  double distance_multiplier = 0.0;
  double angle_offset = 0.0;
  std::uint8_t flags = 0;
  bool operator==(const BlockActionOffsets&) const = default;
};

// Pairs one object handle with its own index list. The handle is a reference by value: copying the
// record copies the handle, not the object it names.
struct BlockStretchHandle {
  Handle handle = kNoHandle;
  std::vector<std::int32_t> indexes;
  bool operator==(const BlockStretchHandle&) const = default;
};

// The same shape as BlockStretchHandle, but keyed by an integer code instead of a handle.
struct BlockStretchCode {
  std::int32_t code = 0;
  std::vector<std::int32_t> indexes;
  bool operator==(const BlockStretchCode&) const = default;
};

struct BlockLookupColumn {
  std::int32_t node_id = 0;
  std::int32_t value_type = 0;
  std::int32_t property_type = 0;
  bool lookup_property = false;
  std::string unmatched_name;
  bool writable = false;
  std::string connection_name;
  bool operator==(const BlockLookupColumn&) const = default;
};

// The number of connections is part of the type, here two. The array cannot grow or shrink, so an
// unused slot stays in place and still takes part in equality.
struct BlockMoveAction {
  BlockAction action;
  std::array<BlockConnection, 2> connections;
  BlockActionOffsets offsets;
  bool operator==(const BlockMoveAction&) const = default;
};

struct BlockFlipAction {
  BlockAction action;
  std::array<BlockConnection, 4> connections;
  bool operator==(const BlockFlipAction&) const = default;
};

struct BlockArrayAction {
  BlockAction action;
  std::array<BlockConnection, 4> connections;
  double column_offset = 0.0;
  double row_offset = 0.0;
  bool operator==(const BlockArrayAction&) const = default;
};

// handles and codes are independent lists, each entry with its own indexes, and their lengths need
// not match. Equality also depends on order: the same entries in another sequence make a different
// action.
struct BlockStretchAction {
  BlockAction action;
  std::array<BlockConnection, 2> connections;
  std::vector<Vector2> points;
  std::vector<BlockStretchHandle> handles;
  std::vector<BlockStretchCode> codes;
  BlockActionOffsets offsets;
  bool operator==(const BlockStretchAction&) const = default;
};

// The names differ from BlockStretchAction: handles is a plain list of handles here, and the
// entries with index lists are in bindings. The multiplier and the angle offset are held directly
// instead of through BlockActionOffsets, so this record has no flags byte for them.
struct BlockPolarStretchAction {
  BlockAction action;
  std::array<BlockConnection, 6> connections;
  std::vector<Vector2> points;
  std::vector<Handle> handles;
  std::vector<BlockStretchHandle> bindings;
  std::vector<BlockStretchCode> codes;
  double distance_multiplier = 0.0;
  double angle_offset = 0.0;
  std::vector<std::int32_t> extra;
  bool operator==(const BlockPolarStretchAction&) const = default;
};

// row_count and column_count are stored numbers, not sizes taken from the vectors. Adding to
// columns or expressions leaves them unchanged, so code that edits the table has to update them
// itself.
struct BlockLookupAction {
  BlockAction action;
  std::int32_t row_count = 0;
  std::int32_t column_count = 0;
  std::vector<std::string> expressions;
  std::vector<BlockLookupColumn> columns;
  bool flag_280 = false;
  bool operator==(const BlockLookupAction&) const = default;
};

// connections is a vector here, unlike the fixed arrays of the move, flip, array and stretch
// actions, so its length must be read before indexing and may be 0.
struct BlockActionWithBasePoint {
  BlockAction action;
  Vector3 offset;
  std::vector<BlockConnection> connections;
  bool dependent = false;
  Vector3 base_point;
  bool operator==(const BlockActionWithBasePoint&) const = default;
};

// Rotate and scale actions: two connection lists, the inner one and its own.
struct BlockBasePointAction {
  // For a record r, r.connections is its own list and r.action.connections the inner one. The
  // common action head lies one level deeper, at r.action.action.
  BlockActionWithBasePoint action;
  std::vector<BlockConnection> connections;
  bool operator==(const BlockBasePointAction&) const = default;
};

// --- parameters --------------------------------------------------------------

struct BlockParameter {
  // The shared head of the parameters below, reached through the one-point or two-point record
  // that each of them contains.
  BlockElement element;
  bool show_properties = false;
  bool chain_actions = false;
  bool operator==(const BlockParameter&) const = default;
};

// One property slot. An empty list is a valid state and is how a slot starts.
struct BlockParameterProperty {
  std::vector<BlockConnection> connections;
  bool operator==(const BlockParameterProperty&) const = default;
};

// property_count is separate from the array's size: with a count of 1, properties still has two
// elements, and equality compares both. Use properties.size() as the bound when indexing.
struct BlockOnePointParameter {
  BlockParameter parameter;
  Vector3 definition_point;
  std::array<BlockParameterProperty, 2> properties;  // always two slots
  std::int32_t property_count = 0;
  bool operator==(const BlockOnePointParameter&) const = default;
};

// The larger counterpart of BlockOnePointParameter. It has no property count: each of the four
// slots has an entry at the same position in property_states instead.
struct BlockTwoPointParameter {
  BlockParameter parameter;
  Vector3 definition_base_point;
  Vector3 definition_end_point;
  std::array<BlockParameterProperty, 4> properties;  // always four slots
  // The braces zero the four integers; without them a default-made record would hold indeterminate
  // values. The properties array needs none, because its vectors construct themselves empty.
  std::array<std::int32_t, 4> property_states{};
  std::int16_t parameter_base_location = 0;
  // Each of these four points can be absent on its own. Absent is not the same as a point at the
  // origin: an empty optional compares unequal to one that holds a point, so test for presence
  // before reading.
  std::optional<Vector3> updated_base_point;
  std::optional<Vector3> base_point;
  std::optional<Vector3> updated_end_point;
  std::optional<Vector3> end_point;
  bool operator==(const BlockTwoPointParameter&) const = default;
};

// Only holds the limits and the list; nothing here clamps or rounds a value to them. Minimum,
// maximum and increment all start at 0.0, so these three alone cannot tell an unset range from one
// stored as zeros.
struct BlockParameterValueSet {
  std::string description;
  std::int32_t flags = 0;
  double minimum = 0.0;
  double maximum = 0.0;
  double increment = 0.0;
  std::vector<double> values;
  bool operator==(const BlockParameterValueSet&) const = default;
};

struct BlockAlignmentParameter {
  BlockTwoPointParameter parameter;
  bool align_perpendicular = false;
  bool operator==(const BlockAlignmentParameter&) const = default;
};

// Adds two points to the definition_point already held in parameter, so three separate points
// exist and changing one does not move the others.
struct BlockBasePointParameter {
  BlockOnePointParameter parameter;
  Vector3 point;
  Vector3 base_point;
  bool operator==(const BlockBasePointParameter&) const = default;
};

struct BlockFlipParameter {
  BlockTwoPointParameter parameter;
  std::string flip_label;
  std::string flip_label_description;
  std::string base_state_label;
  std::string flipped_state_label;
  Vector3 definition_label_point;
  std::int32_t flags_96 = 0;
  std::string tooltip;
  bool operator==(const BlockFlipParameter&) const = default;
};

// distance and value_set are stored side by side without a check, so a distance outside the set's
// minimum and maximum can be held.
struct BlockLinearParameter {
  BlockTwoPointParameter parameter;
  std::string distance_name;
  std::string distance_description;
  double distance = 0.0;
  BlockParameterValueSet value_set;
  bool operator==(const BlockLinearParameter&) const = default;
};

struct BlockLookupParameter {
  BlockOnePointParameter parameter;
  std::int32_t index = 0;
  std::string lookup_name;
  std::string lookup_description;
  bool operator==(const BlockLookupParameter&) const = default;
};

struct BlockPointParameter {
  BlockOnePointParameter parameter;
  std::string position_name;
  std::string position_description;
  Vector3 definition_label_point;
  bool operator==(const BlockPointParameter&) const = default;
};

// The two value sets have the same type, so the compiler will not catch a mix-up of angle and
// distance. offset is the record's only plain number of its own.
struct BlockPolarParameter {
  BlockTwoPointParameter parameter;
  std::string angle_name;
  std::string angle_description;
  std::string distance_name;
  std::string distance_description;
  double offset = 0.0;
  BlockParameterValueSet angle_value_set;
  BlockParameterValueSet distance_value_set;
  bool operator==(const BlockPolarParameter&) const = default;
};

struct BlockRotationParameter {
  BlockTwoPointParameter parameter;
  Vector3 definition_base_angle_point;
  std::string angle_name;
  std::string angle_description;
  double angle = 0.0;
  BlockParameterValueSet value_set;
  bool operator==(const BlockRotationParameter&) const = default;
};

// Holds a second code and value pair: value_code and value here are distinct from those in
// parameter.parameter.element.eval. Writing one pair does not update the other, and value starts
// as BlockEvalNone.
struct BlockUserParameter {
  BlockOnePointParameter parameter;
  std::int16_t flags = 0;
  Handle associated_variable = kNoHandle;
  std::string expression;
  std::int16_t value_code = 0;
  BlockEvalValue value;
  std::int16_t value_type = 0;
  bool operator==(const BlockUserParameter&) const = default;
};

// The X and Y halves are independent: each has its label, description, number and value set, and
// nothing derives one from the other.
struct BlockXYParameter {
  BlockTwoPointParameter parameter;
  std::string x_label;
  std::string x_label_description;
  std::string y_label;
  std::string y_label_description;
  double x_value = 0.0;
  double y_value = 0.0;
  BlockParameterValueSet x_value_set;
  BlockParameterValueSet y_value_set;
  bool operator==(const BlockXYParameter&) const = default;
};

// --- constraint parameters ---------------------------------------------------

struct BlockConstraintParameter {
  // Extends the two-point parameter with one handle, which is kNoHandle until set. The constraint
  // records below contain this one, so the two-point data is at constraint.parameter.
  BlockTwoPointParameter parameter;
  Handle dependency = kNoHandle;
  bool operator==(const BlockConstraintParameter&) const = default;
};

// Aligned, linear, horizontal and vertical constraints.
struct BlockLinearConstraintParameter {
  // No field of its own says which of the four kinds the record is, so code that needs the kind
  // has to keep it alongside.
  BlockConstraintParameter constraint;
  std::string expression_name;
  std::string expression_description;
  double value = 0.0;
  BlockParameterValueSet value_set;
  bool operator==(const BlockLinearConstraintParameter&) const = default;
};

// Radial and diametric constraints.
struct BlockDistanceConstraintParameter {
  // Laid out like BlockLinearConstraintParameter but a distinct type, with the number named
  // distance instead of value. The two cannot be assigned or compared to each other.
  BlockConstraintParameter constraint;
  std::string expression_name;
  std::string expression_description;
  double distance = 0.0;
  BlockParameterValueSet value_set;
  bool operator==(const BlockDistanceConstraintParameter&) const = default;
};

struct BlockAngularConstraintParameter {
  BlockConstraintParameter constraint;
  Vector3 center_point;
  Vector3 end_point;
  std::string expression_name;
  std::string expression_description;
  double angle = 0.0;
  bool orientation_on_both_grips = false;
  BlockParameterValueSet value_set;
  bool operator==(const BlockAngularConstraintParameter&) const = default;
};

// Matches BlockAngularConstraintParameter field by field except for the second point, which is
// label_point here and end_point there. Code that converts between them has to treat that point
// separately.
struct BlockAngularConstraintParameterEntity {
  BlockConstraintParameter constraint;
  Vector3 center_point;
  Vector3 label_point;
  std::string expression_name;
  std::string expression_description;
  double angle = 0.0;
  bool orientation_on_both_grips = false;
  BlockParameterValueSet value_set;
  bool operator==(const BlockAngularConstraintParameterEntity&) const = default;
};

// --- evaluation graph --------------------------------------------------------

struct BlockEvaluationNode {
  // A node refers to its expression by handle and does not contain it, so copying a node leaves
  // both copies naming the same object.
  std::int32_t id = 0;
  std::int32_t edge_flags = 0;
  std::int32_t next_id = 0;
  Handle expression = kNoHandle;
  std::array<std::int32_t, 4> node_data{};
  // Three states: absent, false and true. Testing the optional itself tells only whether a value
  // is present; an optional holding false still tests as true.
  std::optional<bool> active_cycles;
  bool operator==(const BlockEvaluationNode&) const = default;
};

// Links are integers, not pointers, so copying the graph or growing its vectors does not
// invalidate them. They start at 0, so an unset link looks the same as one that holds 0.
struct BlockEvaluationEdge {
  std::int32_t id = 0;
  std::int32_t next_id = 0;
  std::int32_t incoming_edge = 0;
  std::int32_t source_node = 0;
  std::int32_t destination_node = 0;
  std::array<std::int32_t, 5> outgoing_edges{};
  bool operator==(const BlockEvaluationEdge&) const = default;
};

// The two first-node fields are stored separately and nothing here keeps them equal. Graphs that
// differ only in first_node_id_copy compare unequal, as do graphs with the same nodes in another
// order.
struct BlockEvaluationGraph {
  std::int32_t first_node_id = 0;
  std::int32_t first_node_id_copy = 0;
  std::vector<BlockEvaluationNode> nodes;
  std::vector<BlockEvaluationEdge> edges;
  bool operator==(const BlockEvaluationGraph&) const = default;
};

// --- visibility parameter ----------------------------------------------------

struct BlockVisibilityState {
  // The lists hold handles in order: A, B and B, A name the same objects but make unequal states.
  std::string name;
  std::vector<Handle> visible_blocks;
  std::vector<Handle> visible_params;
  bool operator==(const BlockVisibilityState&) const = default;
};

using BlockParameterConnection = BlockConnection;

// The same shape as BlockParameterProperty yet a separate type. Since BlockParameterConnection is
// only an alias of BlockConnection, the connections list can be assigned between the two, but the
// structs cannot.
struct BlockParameterPropertyInfo {
  std::vector<BlockParameterConnection> connections;
  bool operator==(const BlockParameterPropertyInfo&) const = default;
};

// Holds its evaluation-expression and element data flat, with its own handle and
// owner: the document keeps it also in its map of visibility parameters.
struct BlockVisibilityParameter {
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  // The six eval_ fields mirror those of BlockEvalExpression, and the four element_ fields the
  // rest of BlockElement. A field added to either of those structs does not appear here by itself.
  std::int32_t eval_parent_id = 0;
  std::int32_t eval_major = 0;
  std::int32_t eval_minor = 0;
  std::int16_t eval_value_code = 0;
  BlockEvalValue eval_value;
  std::int32_t eval_node_id = 0;
  std::string element_name;
  std::int32_t element_major = 0;
  std::int32_t element_minor = 0;
  std::int32_t element_eed_1071 = 0;
  bool show_properties = false;
  bool chain_actions = false;
  std::string name;
  std::string description;
  Vector3 def_point;
  std::array<BlockParameterPropertyInfo, 2> property_info;
  // Separate from the array, which keeps two elements whatever the count says.
  std::int32_t property_info_count = 0;
  bool is_initialized = false;
  bool unknown_bool = false;
  // Nothing here ties this list to the visible_blocks of the states: adding a handle to one does
  // not add it to the other.
  std::vector<Handle> all_blocks;
  std::vector<BlockVisibilityState> states;

  // Copies, moves, destruction and comparison are defined once, in block_parameters.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(BlockVisibilityParameter);
  // Defaulted in the source file, so a field added to the struct joins the comparison without
  // further edits.
  bool operator==(const BlockVisibilityParameter&) const;
};

}  // namespace dwgforge
