// Dynamic-block objects in the OBJECTS section. An object read from DXF is written
// back from the pairs it was read as, so that a read and a write lose nothing.
#pragma once

#include "io/dxf/writer/pair_writer.h"
#include "objects/dynamic_block.h"

namespace dwgforge::io::dxf {

// Whether the object has a DXF form here: one read from DXF (it keeps its pairs).
bool has_dynamic_block_form(const DynamicBlockObject& node);

// The record, from its name to its last pair; false, with nothing written, for an
// object without a DXF form.
bool write_dynamic_block_object(PairWriter& out, const DynamicBlockObject& node);

}  // namespace dwgforge::io::dxf
