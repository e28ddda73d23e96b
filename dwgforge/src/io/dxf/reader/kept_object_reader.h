// The typed record a DXF read makes of an object that another reader kept as the DXF
// pairs it stands for (a DWG read keeps several kinds that way).
#pragma once
#include <optional>

#include "document/cad_document.h"

namespace dwgforge::io::dxf {

// The GROUP that a DXF read makes of the kept pairs (the handle, owner, reactors and
// extension dictionary from the kept object; the pairs from the first 1001 on are
// extended data and stay out). None for another kind or without pairs.
std::optional<Group> group_of_kept_pairs(const UnknownObject& kept);

}  // namespace dwgforge::io::dxf
