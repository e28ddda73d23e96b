// The references inside object records that follow moved objects: one remap_handles
// per record kind (plain handles looked up, optional ones only when present, tagged
// values only when they hold a handle, lists element by element where they stand),
// and the kept DXF pairs of the records that are written back from them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/handle_remap.h"
#include "objects/cad_object.h"

namespace dwgforge {

struct ExtendedEntity;

// Group codes whose values are handles: 320-369 (arbitrary, soft and hard pointers and
// owners), 390-399 and 480-481. Own handles (5, 105) and extended data (1005) are not
// among them.
bool is_reference_group_code(std::int32_t code);

// Every kept pair of a reference code whose value names a key of the map takes the
// new handle (upper-case hexadecimal). True when one changed.
bool remap_kept_pairs(std::vector<std::pair<std::int32_t, std::string>>& pairs, const HandleRemap& map);
bool remap_kept_pairs(std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs,
                      const HandleRemap& map);

// Dynamic-block and solid-history elements.
void remap_handles(BlockEvalValue& value, const HandleRemap& map);
void remap_handles(BlockVisibilityParameter& parameter, const HandleRemap& map);
void remap_handles(BlockAngularConstraintParameterEntity& parameter, const HandleRemap& map);
void remap_handles(BlockAction& action, const HandleRemap& map);
void remap_handles(SolidHistoryNode& node, const HandleRemap& map);
void remap_handles(DynamicBlockData& data, const HandleRemap& map);

// Associative records.
void remap_handles(AssocValue& value, const HandleRemap& map);
void remap_handles(AssocValueParam& param, const HandleRemap& map);
void remap_handles(AssocDependency& dependency, const HandleRemap& map);
void remap_handles(AssocAction& action, const HandleRemap& map);
void remap_handles(AssocParamBasedActionBody& body, const HandleRemap& map);
void remap_handles(AssocCompoundActionParam& param, const HandleRemap& map);
void remap_array_item_handles(std::vector<AssocArrayItem>& items, const HandleRemap& map);
void remap_handles(AssocObjectData& data, const HandleRemap& map);

// Table cell styles (of table content, cell style maps and table styles).
void remap_handles(TableStyleCellStyle& style, const HandleRemap& map);

// The records of an object kind whose every reference follows, the object's own
// handle aside; kept pairs included.
void remap_handles(StubObject& object, const HandleRemap& map);
void remap_handles(AssocObject& object, const HandleRemap& map);
void remap_handles(DynamicBlockObject& object, const HandleRemap& map);
void remap_handles(ProxyObject& object, const HandleRemap& map);
void remap_handles(RegisteredClassObject& object, const HandleRemap& map);
void remap_handles(GeoData& object, const HandleRemap& map);
void remap_handles(Field& object, const HandleRemap& map);
void remap_handles(FieldList& object, const HandleRemap& map);
void remap_handles(ContextData& object, const HandleRemap& map);
void remap_handles(Auxiliary& object, const HandleRemap& map);
void remap_handles(LsObject& object, const HandleRemap& map);

// The handle lists of an extended entity's payload: the references of a proxy entity
// and, for a registered-class entity, its values of the handle kind and its references.
// True when one changed.
bool remap_extended_entity_handles(ExtendedEntity& entity, const HandleRemap& map);
// Whether one of those references is a key of the map, read in place.
bool extended_entity_names_moved(const ExtendedEntity& entity, const HandleRemap& map);

}  // namespace dwgforge
