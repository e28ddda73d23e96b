// Hatch boundary edges and the hatch geometry of hatch context objects. The edge
// writer serves the boundary paths of HATCH and MPOLYGON entities as well.
#pragma once

#include "entities/hatch_entity.h"
#include "io/dxf/writer/pair_writer.h"
#include "model/dwg_version.h"
#include "objects/context_data.h"

namespace dwgforge::io::dxf {

// One edge from its 72 type on; a polyline edge with its bulge flag (set when any
// vertex has a bulge beyond 1e-10), closed flag and vertices. Spline fit data from
// AC1024 on.
void write_hatch_edge(PairWriter& out, DwgVersion version, const BoundaryEdge& edge);

// The pattern's 78 line count, then each line: 53 angle in degrees, 43/44 base
// point, 45/46 offset, 79 dash count and its 49 dashes.
void write_hatch_pattern_lines(PairWriter& out, const std::vector<HatchPatternLine>& lines);

// From the "AcDbHatchObjectContextData" marker to the last loop.
void write_hatch_context_data(PairWriter& out, DwgVersion version, const HatchContext& hatch);

}  // namespace dwgforge::io::dxf
