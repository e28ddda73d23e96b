// The table entity: placement, styles, the grid of rows and columns, merged ranges
// and break data.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "entities/table_cells.h"
#include "model/color.h"
#include "model/out_of_line_record.h"

namespace dwgforge {

// One of an older table's three border override lists: the flags name the borders
// (bits 0 to 17), and each named border has one entry, in bit order: a colour in
// `colors` for the colour list, a line weight or a visibility (0 hidden) in `values`
// for the other two.
struct LegacyBorderOverrides {
  std::int32_t flags = 0;
  std::vector<std::int32_t> values;
  std::vector<Color> colors;
  bool operator==(const LegacyBorderOverrides&) const = default;
};

struct CellRange {
  std::uint64_t top_row = 0, left_col = 0, bottom_row = 0, right_col = 0;
  bool operator==(const CellRange&) const = default;
};

struct TableBreakData {
  Vector3 position;
  double height = 0.0;
  std::int32_t flags = 0;
  bool operator==(const TableBreakData&) const = default;
};

struct TableBreakRange {
  Vector3 position;
  std::int32_t start_row = 0;
  std::int32_t end_row = 0;
  bool operator==(const TableBreakRange&) const = default;
};

using BreakOptionFlags = FlagSet<struct BreakOptionFlagsTag, std::uint32_t>;
enum class BreakFlowDirection : std::uint8_t { Right = 1, Vertical = 2, Left = 4 };

struct Table {
  EntityCommon common;
  Vector3 insertion_point;
  Vector3 horizontal_direction{1.0, 0.0, 0.0};
  Vector3 normal = kZAxis;
  std::optional<Handle> table_style_handle;
  std::optional<Handle> block_record_handle;
  std::string block_name;
  std::uint16_t data_version = 0;
  std::int32_t value_flags = 0;
  bool override_flag = false;
  bool override_border_color = false;
  bool override_border_line_weight = false;
  bool override_border_visibility = false;
  std::optional<LegacyTableStyleOverride> legacy_style_override;
  std::optional<LegacyBorderOverrides> legacy_border_colors;
  std::optional<LegacyBorderOverrides> legacy_border_line_weights;
  std::optional<LegacyBorderOverrides> legacy_border_visibility;
  std::vector<TableRow> rows;
  std::vector<TableColumn> columns;
  BreakOptionFlags break_options;
  BreakFlowDirection break_flow_direction = BreakFlowDirection::Right;
  double break_spacing = 0.0;
  std::string name;
  std::string description;
  std::vector<Handle> field_handles;
  std::optional<CellStyle> base_style;
  std::vector<CellRange> merged_ranges;
  std::vector<TableBreakData> break_data;
  std::vector<TableBreakRange> break_ranges;
  std::uint8_t dwg_unknown_byte = 0;
  std::optional<Handle> dwg_unknown_handle;
  std::int32_t dwg_unknown_long1 = 0;
  std::optional<bool> dwg_r2010_unknown_bit;
  std::int32_t dwg_unknown_long2 = 0;
  std::uint16_t dwg_unknown_short = 0;

  // Copies, moves, destruction and comparison are defined once, in table_entity.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(Table);
  bool operator==(const Table&) const;
};

// The merged ranges of the stored list (kept inside the grid, clamped to it) followed
// by those the cells' spans imply; single cells and exact duplicates left out.
std::vector<CellRange> collect_merged_ranges(const Table& t);

// The cell's style with the per-cell override bits of the older table body (those of
// the DXF entity too). A style held in the table content's form (a table read from
// AC1024 on, or from a DXF file of those versions) states its overrides in its own
// property bits, in the format of its contents and in each border's flags: they
// become the older bits, with the values they name. The cell has a style.
CellStyle legacy_cell_style(const TableCell& cell);

}  // namespace dwgforge
