// Readers of ATTRIB (an attribute value of a block reference) and ATTDEF (an
// attribute definition in a block). Codes 11/21/31, 71 and 72 change meaning once the
// attribute's subclass marker has been read; a 101 pair starts an embedded multiline
// text whose text becomes the value. Each stops at the next code 0, given back.
#pragma once
#include <variant>

#include "entities/block_entities.h"
#include "entities/text_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

std::variant<AttributeEntity, CadError> read_attrib(DxfStreamReader& reader);
std::variant<AttributeDefinition, CadError> read_attdef(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
