// Shapes by name and by number: a DWG holds a shape's number in its shape
// font, a DXF its name; the shape fonts (".shx") the drawing's shape-file text
// styles name tell one from the other.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "document/cad_document.h"

namespace dwgsmith {

// The shape numbers and names of a compiled shape font ("AutoCAD-86 shapes");
// nothing for another kind of file, or one cut short or damaged.
std::optional<std::map<int, std::string>> read_shape_font_names(std::string_view bytes);

// Names the shapes that have none from their fonts, and numbers the shapes
// that have a name but no number (that DWG would lose), also naming their
// shape file. A font is looked for as the style names it, then by its file
// name beside the drawing. The number of shapes left without a name or a
// number, since no font that holds them was found.
int resolve_shapes_from_fonts(dwgforge::CadDocument& doc, const std::filesystem::path& drawing);

}  // namespace dwgsmith
