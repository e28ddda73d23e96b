// The modeler data of a body as DXF text lines.
#pragma once
#include "entities/modeler_entities.h"
#include "io/dxf/writer/pair_writer.h"

namespace dwgforge::io::dxf {

// ACIS text as ciphered lines: 1 starts a line, 3 carries one of more than 2049 bytes
// on. Binary data (from a DWG) goes out as its text form; lines of 256 bytes or more
// are wrapped at spaces; the text always ends with the end-marker line, whatever
// marker (or none) the source had. Nothing for a body without data, or whose binary
// data does not parse.
void write_acis_text_lines(PairWriter& out, const AcisData& data);

}  // namespace dwgforge::io::dxf
