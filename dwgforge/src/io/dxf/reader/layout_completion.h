// Block records point at their layouts, and the model space has a layout "Model"
// filed in the layout dictionary: complete_layouts repairs the links from the LAYOUT
// objects and makes the Model layout (and the layout dictionary) when missing.
#pragma once

#include <optional>

#include "model/handle.h"

namespace dwgforge {
class CadDocument;
class CadObject;
}

namespace dwgforge::io::dxf {

void complete_layouts(CadDocument& document);

// The block record a layout object names: a Layout record's, or the AcDbLayout 330
// of a LAYOUT kept whole; none for any other object.
std::optional<Handle> layout_block_record(const CadObject& object);

}  // namespace dwgforge::io::dxf
