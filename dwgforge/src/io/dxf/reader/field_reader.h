// FIELD objects. Their group codes are positional (90, 91, 92, 300 mean one thing in
// the field part and another in its values), so the object's pairs are gathered
// first and then walked with a cursor that searches for each expected group in turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/dwg_version.h"
#include "objects/field_list.h"

namespace dwgforge::io::dxf {

using GatheredPairs = std::vector<std::pair<std::int32_t, std::string>>;

// One typed value at the cursor, in the layout of table cell values (flags, units and
// format texts from AC1021 on); the cursor is left after the pairs it used. Never
// fails: missing pairs leave defaults, bad numbers read as 0.
CellValue read_cell_value_from_pairs(const GatheredPairs& pairs, std::size_t& cursor, DwgVersion version);

// The field from its gathered pairs (the head's handle, owner, reactor and extension
// dictionary groups left out; numbers trimmed). Counts are capped at 20000.
Field field_of_pairs(const GatheredPairs& pairs, DwgVersion version);

}  // namespace dwgforge::io::dxf
