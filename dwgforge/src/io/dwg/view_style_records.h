// Detail and section view styles kept by a DWG read as the pairs of their DXF form,
// turned into the typed record a DXF read of those pairs makes, so that the DWG
// writer writes them from the same record either way.
#pragma once
#include <optional>
#include <string_view>

#include "objects/stub_records.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {

// Whether `dxf_name` (any letter case) names a detail or section view style record.
bool is_view_style_name(std::string_view dxf_name);

// The view style the kept pairs describe, with the kept object's handle, owner,
// reactors and extension dictionary; none for another object, for an object without
// pairs and for pairs the DXF record reader refuses.
std::optional<StubObject> view_style_of_pairs(const UnknownObject& u);

}  // namespace dwgforge::io::dwg
