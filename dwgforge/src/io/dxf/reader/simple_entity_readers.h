// Readers of the simplest entities: POINT, LINE (and 3DLINE), CIRCLE, ARC and ELLIPSE.
// Each starts after the entity's code-0 pair and pushes back the code-0 pair that
// ends it; codes of their own set fields, every other code goes to the common ones.
#pragma once
#include <variant>

#include "entities/curve_entities.h"
#include "entities/simple_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

std::variant<Point, CadError> read_point(DxfStreamReader& reader);
std::variant<Line, CadError> read_line(DxfStreamReader& reader);
std::variant<Circle, CadError> read_circle(DxfStreamReader& reader);
std::variant<Arc, CadError> read_arc(DxfStreamReader& reader);
std::variant<Ellipse, CadError> read_ellipse(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
