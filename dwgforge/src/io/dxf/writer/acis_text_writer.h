// The modeler data of a body as DXF text lines.
#pragma once
#include "entities/modeler_entities.h"
#include "io/dxf/writer/pair_writer.h"

namespace dwgforge::io::dxf {

// ACIS text as ciphered lines: 1 starts a line, 3 carries a long one on. Binary data
// (from a DWG) goes out as its text form; the text always ends with the end-marker
// line, whatever marker (or none) the source had. Nothing for a body without data.
void write_acis_text_lines(PairWriter& out, const AcisData& data);

}  // namespace dwgforge::io::dxf
