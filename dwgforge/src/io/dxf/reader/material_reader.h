// MATERIAL objects. The codes of the diffuse map also carry the normal map, and
// 270 to 273 also carry the advanced modes: once an advanced value (290, 293, 460
// to 464) has been read, those codes go to the normal map and the modes.
#pragma once
#include <optional>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "objects/material.h"

namespace dwgforge::io::dxf {

// The material from its pairs after the head (the reactor and extension-dictionary
// groups left out; the owner's 330 included). A procedural map's texture is read
// right after its source; a map whose texture does not follow there takes the next
// texture (277) of the body.
Material material_of_pairs(const std::vector<const DxfPair*>& body);

}  // namespace dwgforge::io::dxf
