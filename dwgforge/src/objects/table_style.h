// A table style: how the data, header and title rows of a table look (the legacy
// form every version carries), with the table cell style and the named cell styles
// that files from AC1024 on hold in its place.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/color.h"
#include "model/handle.h"
#include "model/out_of_line_record.h"
#include "objects/object_records.h"

namespace dwgforge {

// One grid line of a row style. Positions in TableRowStyle::borders: 0 top, 1 right,
// 2 bottom, 3 left, 4 inside vertical, 5 inside horizontal.
struct TableBorderStyle {
  LineWeight line_weight = LineWeight::by_block();
  Color color = Color::by_block();
  bool invisible = false;
  double double_spacing = 0.0;
  std::uint32_t override_flags = 0;
  std::uint16_t border_type = 1;  // 1 single, 2 double
  bool operator==(const TableBorderStyle&) const = default;
};

struct TableRowStyle {
  std::string text_style_name = "Standard";
  std::optional<Handle> text_style_handle;  // DWG side: the style the record names
  std::string format_string;
  double text_height = 0.18;
  std::int16_t alignment = 5;  // 1..9, top left to bottom right
  Color text_color = Color::by_block();
  Color fill_color = Color::from_index(7);
  bool fill_enabled = false;
  std::int32_t data_type = 512;
  std::int32_t unit_type = 0;
  std::array<TableBorderStyle, 6> borders{};
  bool operator==(const TableRowStyle&) const = default;

  // A data row's defaults; header and title rows differ in height and alignment.
  static TableRowStyle data() { return {}; }
  static TableRowStyle header_or_title() {
    TableRowStyle r;
    r.text_height = 0.25;
    r.alignment = 2;
    return r;
  }
};

struct TableStyleEntry {
  std::uint32_t id = 0;
  TableStyleCellStyle style;
  bool operator==(const TableStyleEntry&) const = default;
};

struct TableStyle {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string description = "Standard";
  std::int16_t version = 0;
  std::int16_t flow_direction = 0;  // 0 down, 1 up
  std::int16_t flags = 0;           // bit 0 title suppressed, bit 1 header suppressed
  double horizontal_cell_margin = 0.06;
  double vertical_cell_margin = 0.06;
  bool title_suppressed = false;
  bool header_suppressed = false;
  bool annotative = false;
  TableRowStyle data_row = TableRowStyle::data();
  TableRowStyle header_row = TableRowStyle::header_or_title();
  TableRowStyle title_row = TableRowStyle::header_or_title();
  // The AC1024 form (its version byte is `version`): the further long, the template table,
  // the style of the table as a whole and the named cell styles.
  std::uint32_t stored_long = 101;
  Handle template_handle = kNoHandle;
  std::optional<TableStyleCellStyle> table_cell_style;
  std::vector<TableStyleEntry> cell_styles;
  // The pairs of a DXF record as read, written back in their place (code 0 aside).
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  // Copies, moves, destruction and comparison are defined once, in table_style.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(TableStyle);
  explicit TableStyle(std::string name) : description(std::move(name)) {}
  bool operator==(const TableStyle&) const;
};

}  // namespace dwgforge
