// Records that keep, in a file of an older version, what that version's own records
// cannot hold: for AC1018 and AC1021, the later properties of visual styles in their
// round-trip extended record.
#pragma once
#include "document/cad_document.h"

namespace dwgforge::io::dwg {

// Whether the pass below would change anything for the target version.
bool needs_visual_style_roundtrip(const CadDocument& document, DwgVersion target);

// For AC1018 and AC1021 targets: properties 28 to 57 of every visual style with 58 or
// more, and the operation codes of its first 63 slots, as entries of the style's
// "ACAD_XREC_ROUNDTRIP" record, each value after a 102 key beginning with "RTVS". The
// keys and values of an earlier run are replaced. Other targets: nothing.
void add_visual_style_roundtrip(CadDocument& document, DwgVersion target);

}  // namespace dwgforge::io::dwg
