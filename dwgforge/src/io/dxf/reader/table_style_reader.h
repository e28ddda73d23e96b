// The TABLESTYLE object of the OBJECTS section as a TableStyle. Bad values never fail
// the reader: each is passed over and only kept among the record's pairs.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/dxf/reader/dxf_stream.h"
#include "objects/table_style.h"

namespace dwgforge::io::dxf {

// One TABLESTYLE record, entered right after its code-0 pair; the next code-0 pair is
// pushed back. Every pair read is kept in raw_dxf_codes, in file order. A stream
// error is returned as it came and the partly read style dropped.
std::variant<TableStyle, CadError> read_table_style(DxfStreamReader& reader);

// The same for a record whose pairs are already at hand (code 0 left out); the pairs
// become raw_dxf_codes.
TableStyle table_style_from_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs);

}  // namespace dwgforge::io::dxf
