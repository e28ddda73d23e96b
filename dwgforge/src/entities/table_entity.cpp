/*
 * Works out which cell ranges of a table are merged and restates a cell's style overrides in the
 * bits of the older table body. Both functions leave their input unchanged and return new values.
 * The shared members of the Table and TableCell records are also defined here, once.
 */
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
    // Clamping comes before the single-cell test, so a span cut down to its own cell is dropped:
    // width 3 in the last of 4 columns becomes 3 to 3. The early return for an empty grid keeps
    // rows - 1 from wrapping.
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
      // Raises 0 or a negative span to 1 before the cast, which would turn -1 into a huge unsigned
      // number.
      const auto h = static_cast<std::uint64_t>(std::max(cell.merge_height, 1));
      const auto w = static_cast<std::uint64_t>(std::max(cell.merge_width, 1));
      add(CellRange{r, c, r + h - 1, c + w - 1});
    }
  }
  return ranges;
}

CellStyle legacy_cell_style(const TableCell& cell) {
  CellStyle s = *cell.style;
  // Bits already in the older layout would be misread by the tests below, so converting twice
  // changes nothing.
  if (s.legacy_override_bits) return s;
  const std::int32_t own = s.override_flags;
  std::int32_t f = 0;
  if (own & cell_style_property::kAlignment) f |= 0x01;
  if (own & cell_style_property::kBackgroundColor) f |= 0x02 | 0x04;
  // A content's own format comes before the style's content format.
  auto take = [&](std::uint32_t bit, std::int32_t legacy, auto&& value) {
    for (const CellContent& c : cell.contents) {
      if ((c.format_override_flags & bit) == 0) continue;
      value(c);
      f |= legacy;
      return;
    }
    // No content overrides the property, so the style keeps its own value and only the bit is set.
    if ((own | s.content_format_override_flags) & bit) f |= legacy;
  };
  take(cell_style_property::kContentColor, 0x08, [&](const CellContent& c) { s.content_color = c.color; });
  take(cell_style_property::kTextStyle, 0x10, [&](const CellContent& c) {
    s.text_style_handle = c.text_style_handle;
    s.text_style_name = c.text_style_name;
  });
  take(cell_style_property::kTextHeight, 0x20, [&](const CellContent& c) { s.text_height = c.text_height; });
  const CellBorder* borders[] = {&s.top_border, &s.right_border, &s.bottom_border, &s.left_border};
  for (int i = 0; i < 4; ++i) {
    if ((s.applied_border_edges.bits & cell_edge::kOwnBorders[i]) == 0) continue;
    const std::uint32_t b = borders[i]->override_flags.bits;
    // The shift follows the order of the borders array: colour bits are 0x40 top, 0x80 right,
    // 0x100 bottom and 0x200 left; the next line gives 0x400 to 0x2000 likewise.
    if (b & border_property::kColor) f |= 0x40 << i;
    if (b & (border_property::kLineWeight | border_property::kInvisibility)) f |= 0x400 << i;
  }
  s.override_flags = f;
  s.legacy_override_bits = true;
  return s;
}


}  // namespace dwgforge
