// The modeler data of a body as DXF text lines.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "entities/modeler_entities.h"
#include "io/dxf/writer/pair_writer.h"

namespace dwgforge::io::dxf {

// Enciphered: the lines of the modeler-geometry records, which a format flag of 1
// goes before. Plain: the lines of an associative body parameter, which has no flag.
enum class AcisLines { Enciphered, Plain };

// ACIS text as lines: 1 starts a line, 3 carries one of more than 2049 bytes on.
// Binary data (from a DWG) goes out as its text form; lines of 256 bytes or more are
// wrapped at spaces; the text always ends with the end-marker line, whatever marker
// (or none) the source had. A body without data, or whose binary data does not
// parse, gets one empty line.
void write_acis_text_lines(PairWriter& out, const AcisData& data, AcisLines form = AcisLines::Enciphered);
// Those lines as (code, text) pairs, in the order they go out.
std::vector<std::pair<std::int32_t, std::string>> acis_text_line_pairs(const AcisData& data,
                                                                      AcisLines form = AcisLines::Enciphered);

}  // namespace dwgforge::io::dxf
