// Nodes of dynamic-block evaluation graphs and of solid histories: one tagged value
// per node, with the shared element records (evaluation expression, named element,
// grips).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "model/out_of_line_variant.h"
#include "model/vector.h"
#include "objects/block_elements.h"
#include "objects/block_parameters.h"
#include "objects/solid_history.h"

namespace dwgforge {

// The 58 node kinds, numbered as in the formats' union.
enum class DynamicBlockKind : std::uint8_t {
  Unknown, Representation, ProxyNode, GripLocationComponent, AlignmentGrip, FlipGrip, LinearGrip, LookupGrip,
  PolarGrip, RotationGrip, VisibilityGrip, XYGrip, PropertiesTableGrip, AlignmentParameter, BasePointParameter,
  FlipParameter, LinearParameter, LookupParameter, PointParameter, PolarParameter, RotationParameter, UserParameter,
  VisibilityParameter, XYParameter, AngularConstraintParameter, DiametricConstraintParameter,
  RadialConstraintParameter, AlignedConstraintParameter, LinearConstraintParameter, HorizontalConstraintParameter,
  VerticalConstraintParameter, ParameterDependencyBody, MoveAction, FlipAction, RotateAction, ScaleAction,
  ArrayAction, LookupAction, StretchAction, PolarStretchAction, AlignmentParameterEntity, BasePointParameterEntity,
  FlipParameterEntity, LinearParameterEntity, PointParameterEntity, RotationParameterEntity,
  VisibilityParameterEntity, XYParameterEntity, AngularConstraintParameterEntity, FlipGripEntity, LinearGripEntity,
  PolarGripEntity, RotationGripEntity, VisibilityGripEntity, XYGripEntity, EvaluationGraph, SolidHistory,
  SolidHistoryNode,
};

struct DynamicBlockNoData {
  // A parameter or grip entity read from DXF: its own pairs (from its first subclass
  // marker after AcDbEntity on), written back in their place.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const DynamicBlockNoData&) const = default;
};

using DynamicBlockVariant =
    std::variant<DynamicBlockNoData, BlockRepresentationData, BlockEvalExpression, BlockGripExpression, BlockGrip,
                 BlockOrientedGrip, BlockFlipGrip, BlockParameterDependencyBody, SolidHistory, BlockAlignmentParameter,
                 BlockBasePointParameter, BlockFlipParameter, BlockLinearParameter, BlockLookupParameter,
                 BlockPointParameter, BlockPolarParameter, BlockRotationParameter, BlockUserParameter, BlockMoveAction,
                 BlockFlipAction, BlockBasePointAction, BlockArrayAction, BlockLookupAction, BlockStretchAction,
                 BlockPolarStretchAction, BlockXYParameter, BlockVisibilityParameter, BlockLinearConstraintParameter,
                 BlockDistanceConstraintParameter, BlockAngularConstraintParameter,
                 BlockAngularConstraintParameterEntity, BlockEvaluationGraph, SolidHistoryNode>;
DWGFORGE_OUT_OF_LINE_VARIANT(DynamicBlockPayload, DynamicBlockVariant);

// One node. `kind` names the variant; kinds sharing a payload record (the grips, the
// markers without data) are told apart by it.
struct DynamicBlockData {
  DynamicBlockKind kind = DynamicBlockKind::Unknown;
  DynamicBlockPayload payload;

  // The entity DXF class name of the kinds held by extended entities
  // ("ALIGNMENTPARAMETERENTITY", ..., else "DYNAMICBLOCKENTITY").
  std::string_view entity_dxf_name() const;
  // The subclass marker of the entity kinds ("AcDbBlockAlignmentParameterEntity", ...;
  // empty for the other kinds).
  std::string_view entity_subclass() const;
  bool operator==(const DynamicBlockData&) const = default;
};

// The entity kind of a parameter or grip entity's record name, letter case aside;
// none for other names.
std::optional<DynamicBlockKind> dynamic_block_entity_kind(std::string_view name);
// The entity kind whose class has that runtime name ("AcDbBlockXYGripEntity"),
// compared byte for byte; none for other names.
std::optional<DynamicBlockKind> dynamic_block_entity_kind_of_class(std::string_view runtime_name);

// A dynamic-block or solid-history node kept as a document object.
struct DynamicBlockObject {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  std::string dxf_name;  // as stored; the object reports this name
  std::string class_name;
  DynamicBlockData data;
  // A node read from DXF keeps every pair but its name and first handle, in file
  // order, and is written back from them; the data above is what the pairs say.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  bool operator==(const DynamicBlockObject&) const = default;
};

}  // namespace dwgforge
