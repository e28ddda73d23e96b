// Readers of the model-documentation symbols: the section line of a section view
// (SECTIONLINE) and the border of a drawing view on a layout (DRAWINGVIEW). Each
// starts after the entity's code-0 pair and pushes back the code-0 pair that ends it.
#pragma once
#include <variant>

#include "entities/placed_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// The symbol's own groups come under its two subclass markers (codes they do not
// know are dropped there); the cut points start at each 10. The third 90 sizes the
// point list only up to a million entries.
std::variant<SectionSymbol, CadError> read_sectionline(DxfStreamReader& reader);

// Under "AcDbViewBorder": 10/20 pairs give the corners in order, the 40s the scale,
// the rotation (as stored) and the centre.
std::variant<ViewBorder, CadError> read_drawingview(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
