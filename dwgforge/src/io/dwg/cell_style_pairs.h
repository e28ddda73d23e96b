// The named cell styles of a cell style map in their DXF form: per style a format
// block (TABLEFORMAT_BEGIN ... TABLEFORMAT_END, with its content format, margins and
// borders) and the style's id, class and name (CELLSTYLE_BEGIN ... CELLSTYLE_END).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objects/object_records.h"

namespace dwgforge::io::dwg {

// The styles of the pairs, each begun by 300 "CELLSTYLE"; values a style lacks keep
// their defaults, and pairs outside the blocks are passed over.
std::vector<TableStyleCellStyle> cell_styles_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs);

}  // namespace dwgforge::io::dwg
