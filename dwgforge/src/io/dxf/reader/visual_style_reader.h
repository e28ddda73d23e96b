// VISUALSTYLE objects in the three layouts DXF files carry: the legacy one (one
// fixed group code per setting), the one with a 176 flags pair after each setting,
// and the counted one (a second 70 announces the count, each setting a typed value
// followed by 176).
#pragma once
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "objects/visual_style.h"

namespace dwgforge::io::dxf {

// The style's fields and properties from its body pairs (those outside the 102
// groups, without the owner's 330); the handle, owner, reactors and extension
// dictionary are the caller's.
VisualStyle visual_style_of_pairs(const std::vector<const DxfPair*>& body);

}  // namespace dwgforge::io::dxf
