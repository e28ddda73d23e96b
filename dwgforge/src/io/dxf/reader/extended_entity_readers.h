// Readers of the entities the document keeps as extended entities, each with its
// own data beside the common entity data: cameras, remote text, the R12 control
// records (REPEAT, ENDREP, LOAD, JUMP), format and layout print records, section
// planes, arc-aligned text, proxy entities, coordination models, position markers,
// point clouds of both kinds and the angular constraint parameter of dynamic blocks. Each starts
// after the entity's code-0 pair and pushes back the code-0 pair that ends it.
#pragma once
#include <optional>
#include <string_view>
#include <variant>

#include "entities/extended_entity.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// True when `read_extended_entity` serves the name (compared in upper case).
bool is_extended_entity_name(std::string_view name);

// One extended entity of the named kind; none, with nothing read, for a name that is
// not served. A value of the wrong kind gives the field's fallback (0, 0.0, false).
std::variant<std::optional<ExtendedEntity>, CadError> read_extended_entity(DxfStreamReader& reader,
                                                                           std::string_view name);

}  // namespace dwgforge::io::dxf
