#include "entities/table_entity.h"

#include <algorithm>

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Table)
bool Table::operator==(const Table&) const = default;

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(TableCell)
bool TableCell::operator==(const TableCell&) const = default;

std::vector<CellRange> collect_merged_ranges(const Table& t) {
  std::vector<CellRange> ranges;
  const std::uint64_t rows = t.rows.size(), cols = t.columns.size();
  if (rows == 0 || cols == 0) return ranges;
  auto add = [&](CellRange r) {
    r.bottom_row = std::min(r.bottom_row, rows - 1);
    r.right_col = std::min(r.right_col, cols - 1);
    if (r.bottom_row == r.top_row && r.right_col == r.left_col) return;
    if (std::find(ranges.begin(), ranges.end(), r) == ranges.end()) ranges.push_back(r);
  };
  for (const CellRange& r : t.merged_ranges) {
    if (r.top_row < rows && r.left_col < cols && r.bottom_row >= r.top_row && r.right_col >= r.left_col) add(r);
  }
  for (std::uint64_t r = 0; r < rows; ++r) {
    const auto& cells = t.rows[r].cells;
    for (std::uint64_t c = 0; c < std::min<std::uint64_t>(cells.size(), cols); ++c) {
      const TableCell& cell = cells[c];
      if (cell.merge_width < 2 && cell.merge_height < 2) continue;
      const auto h = static_cast<std::uint64_t>(std::max(cell.merge_height, 1));
      const auto w = static_cast<std::uint64_t>(std::max(cell.merge_width, 1));
      add(CellRange{r, c, r + h - 1, c + w - 1});
    }
  }
  return ranges;
}

}  // namespace dwgforge
