/*
 * Maps the entity kinds of dynamic blocks to their DXF names and subclass markers, and back. All
 * four lookups scan one constant table, so both directions agree as long as each kind, name and
 * subclass appears there once. Kinds without a row get a fallback name or an empty marker, and
 * unknown names give no kind.
 */
#include "objects/dynamic_block.h"

#include <string>

#include "tables/name_key.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(DynamicBlockPayload, DynamicBlockVariant)

namespace {

struct EntityName {
  DynamicBlockKind kind;
  std::string_view name;
  std::string_view subclass;
};

// Names must be stored in upper case, since lookups compare them with an upper-cased input. The
// strings can't be derived from each other: "BASEPOINT..." pairs with "Basepoint", and only the
// angular constraint's name starts with "BLOCK". The views refer to string literals, so callers
// may keep what the accessors return.
constexpr EntityName kEntityNames[] = {
    {DynamicBlockKind::AlignmentParameterEntity, "ALIGNMENTPARAMETERENTITY", "AcDbBlockAlignmentParameterEntity"},
    {DynamicBlockKind::BasePointParameterEntity, "BASEPOINTPARAMETERENTITY", "AcDbBlockBasepointParameterEntity"},
    {DynamicBlockKind::FlipParameterEntity, "FLIPPARAMETERENTITY", "AcDbBlockFlipParameterEntity"},
    {DynamicBlockKind::LinearParameterEntity, "LINEARPARAMETERENTITY", "AcDbBlockLinearParameterEntity"},
    {DynamicBlockKind::PointParameterEntity, "POINTPARAMETERENTITY", "AcDbBlockPointParameterEntity"},
    {DynamicBlockKind::RotationParameterEntity, "ROTATIONPARAMETERENTITY", "AcDbBlockRotationParameterEntity"},
    {DynamicBlockKind::VisibilityParameterEntity, "VISIBILITYPARAMETERENTITY", "AcDbBlockVisibilityParameterEntity"},
    {DynamicBlockKind::XYParameterEntity, "XYPARAMETERENTITY", "AcDbBlockXYParameterEntity"},
    {DynamicBlockKind::AngularConstraintParameterEntity, "BLOCKANGULARCONSTRAINTPARAMETERENTITY",
     "AcDbBlockAngularConstraintParameterEntity"},
    {DynamicBlockKind::FlipGripEntity, "FLIPGRIPENTITY", "AcDbBlockFlipGripEntity"},
    {DynamicBlockKind::LinearGripEntity, "LINEARGRIPENTITY", "AcDbBlockLinearGripEntity"},
    {DynamicBlockKind::PolarGripEntity, "POLARGRIPENTITY", "AcDbBlockPolarGripEntity"},
    {DynamicBlockKind::RotationGripEntity, "ROTATIONGRIPENTITY", "AcDbBlockRotationGripEntity"},
    {DynamicBlockKind::VisibilityGripEntity, "VISIBILITYGRIPENTITY", "AcDbBlockVisibilityGripEntity"},
    {DynamicBlockKind::XYGripEntity, "XYGRIPENTITY", "AcDbBlockXYGripEntity"},
};

// Null means the kind has no row, which both accessors below must test before reading.
const EntityName* entity_name_of(DynamicBlockKind kind) {
  for (const EntityName& e : kEntityNames)
    if (e.kind == kind) return &e;
  return nullptr;
}

}  // namespace

std::string_view DynamicBlockData::entity_dxf_name() const {
  const EntityName* e = entity_name_of(kind);
  return e != nullptr ? e->name : "DYNAMICBLOCKENTITY";
}

std::string_view DynamicBlockData::entity_subclass() const {
  const EntityName* e = entity_name_of(kind);
  return e != nullptr ? e->subclass : std::string_view();
}

std::optional<DynamicBlockKind> dynamic_block_entity_kind(std::string_view name) {
  // Upper-casing once before the loop lets each row be compared exactly.
  const std::string upper = ascii_upper(name);
  for (const EntityName& e : kEntityNames)
    if (e.name == upper) return e.kind;
  return std::nullopt;
}

std::optional<DynamicBlockKind> dynamic_block_entity_kind_of_class(std::string_view runtime_name) {
  // No case folding here, unlike the lookup by name: "acdbblockxygripentity" finds nothing.
  for (const EntityName& e : kEntityNames)
    if (e.subclass == runtime_name) return e.kind;
  return std::nullopt;
}

}  // namespace dwgforge
