// The context block of a multileader ("CONTEXT_DATA{" to its closing "}"), written
// alike for the MULTILEADER entity and the multileader annotation-scale context
// object, and the colour word both use.
#pragma once
#include <cstdint>

#include "entities/multileader_entity.h"
#include "io/dxf/writer/pair_writer.h"
#include "model/color.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dxf {

// The kind in the high byte: C0 ByLayer, C1 ByBlock, C2 true colour, C3 index, C8 none.
std::int64_t multileader_color_word(const Color& color);

// The entity writes 0 for a leader line's absent line type and arrowhead; the context
// object leaves those groups out.
void write_mleader_context_block(PairWriter& out, DwgVersion version, const MultiLeaderAnnotContext& context,
                                 bool zero_absent_line_handles = false);

}  // namespace dwgforge::io::dxf
