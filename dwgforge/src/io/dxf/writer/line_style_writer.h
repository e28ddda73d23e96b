// Line styles built from parts in the OBJECTS section: the body of a definition or a
// component after its head (name, handle, groups, owner), then the pairs it keeps.
#pragma once
#include <string_view>
#include <vector>

#include "io/dxf/writer/pair_writer.h"
#include "objects/line_style.h"

namespace dwgforge::io::dxf {

// Kept pairs with their subclass markers: a 100 pair wherever the marker changes to a
// non-empty one; the current marker starts as `open`, the one written before them.
void write_semantic_properties(PairWriter& out, const std::vector<SemanticProperty>& properties,
                               std::string_view open = {});

void write_ls_object_body(PairWriter& out, const LsObject& object);

}  // namespace dwgforge::io::dxf
