// Readers of SPLINE, HELIX and DIMENSION (also ARC_DIMENSION and
// LARGE_RADIAL_DIMENSION). Each starts after the entity's code-0 pair and pushes back
// the code-0 pair that ends it; codes of their own set fields, every other code goes
// to the common ones.
#pragma once
#include <string_view>
#include <variant>

#include "entities/curve_entities.h"
#include "entities/dimension_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// Control and fit points are gathered in file order (a point counts when its x and
// y arrived); the counts 72, 73, 74 are not compared with the lists.
std::variant<Spline, CadError> read_spline(DxfStreamReader& reader);
// A spline part and, after the "AcDbHelix" marker, the helix parameters, which reuse
// the spline's codes.
std::variant<Helix, CadError> read_helix(DxfStreamReader& reader);

// The kind comes from code 70 (low four bits), not from the subclass markers.
std::variant<Dimension, CadError> read_dimension(DxfStreamReader& reader);
// ARC_DIMENSION and LARGE_RADIAL_DIMENSION, by name.
std::variant<Dimension, CadError> read_named_dimension(DxfStreamReader& reader, std::string_view name);

}  // namespace dwgforge::io::dxf
