// The content of tables: rows, columns, cells, cell contents and typed cell values,
// with the cell styles and borders that rows, columns and cells may override, and the
// per-row overrides of the older table format.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/color.h"
#include "model/flag_set.h"
#include "model/handle.h"
#include "model/out_of_line_record.h"
#include "model/vector.h"

namespace dwgforge {

enum class CellStyleType : std::uint8_t { Cell = 1, Row = 2, Column = 3, FormattedTableData = 4, Table = 5 };
enum class CellBorderType : std::uint16_t { Single = 1, Double = 2 };

using CellStylePropertyFlags = FlagSet<struct CellStylePropertyFlagsTag, std::uint32_t>;
using ContentLayoutFlags = FlagSet<struct ContentLayoutFlagsTag, std::uint32_t>;
using CellEdgeFlags = FlagSet<struct CellEdgeFlagsTag, std::uint32_t>;
using BorderPropertyFlags = FlagSet<struct BorderPropertyFlagsTag, std::uint32_t>;
using CellStateFlags = FlagSet<struct CellStateFlagsTag, std::uint32_t>;

// The named bits of the flag sets above; the sets keep any other bits as read.
namespace cell_style_property {
// One bit for each property a style or a content can override, so 0xa0 is content colour with text
// height. legacy_cell_style tests these bits both in a style's flags and in the format flags of a
// cell's contents.
inline constexpr std::uint32_t kNone = 0x0, kDataType = 0x1, kDataFormat = 0x2, kRotation = 0x4, kBlockScale = 0x8,
                               kAlignment = 0x10, kContentColor = 0x20, kTextStyle = 0x40, kTextHeight = 0x80,
                               kAutoScale = 0x100, kBackgroundColor = 0x200, kMarginLeft = 0x400,
                               kMarginTop = 0x800, kMarginRight = 0x1000, kMarginBottom = 0x2000,
                               kContentLayout = 0x4000, kMergeAll = 0x8000, kFlowDirectionBottomToTop = 0x10000,
                               kMarginHorizontalSpacing = 0x20000, kMarginVerticalSpacing = 0x40000;
}  // namespace cell_style_property
namespace content_layout {
inline constexpr std::uint32_t kNone = 0x0, kFlow = 0x1, kStackedHorizontal = 0x2, kStackedVertical = 0x4;
}  // namespace content_layout
namespace cell_edge {
// The two inside edges have no border field in CellStyle; only the first four bits do. kAll is the
// sum of all six, 0x3f.
inline constexpr std::uint32_t kNone = 0x0, kTop = 0x1, kRight = 0x2, kBottom = 0x4, kLeft = 0x8,
                               kInsideVertical = 0x10, kInsideHorizontal = 0x20, kAll = 0x3f;
// The four edges a style holds a border of its own for, in the order of its fields.
inline constexpr std::uint32_t kOwnBorders[4] = {kTop, kRight, kBottom, kLeft};
}  // namespace cell_edge
namespace border_property {
// Tells which properties of one border are overridden. Of these, legacy_cell_style carries over
// colour, line weight and invisibility; the other three set no older bit.
inline constexpr std::uint32_t kNone = 0x0, kBorderType = 0x1, kLineWeight = 0x2, kLineType = 0x4, kColor = 0x8,
                               kInvisibility = 0x10, kDoubleLineSpacing = 0x20, kAll = 0x3f;
}  // namespace border_property
namespace cell_state {
inline constexpr std::uint32_t kNone = 0x0, kContentLocked = 0x1, kContentReadOnly = 0x2, kLinked = 0x4,
                               kContentModifiedAfterUpdate = 0x8, kFormatLocked = 0x10, kFormatReadOnly = 0x20,
                               kFormatModifiedAfterUpdate = 0x40;
}  // namespace cell_state

struct CellBorder {
  CellBorderType border_type = CellBorderType::Single;
  Color color;
  LineWeight line_weight;
  std::optional<Handle> line_type_handle;
  bool invisible = false;
  double double_spacing = 0.0;
  // Bits from border_property. legacy_cell_style looks at them only when the style's
  // applied_border_edges has the bit of this border's edge.
  BorderPropertyFlags override_flags;
  bool operator==(const CellBorder&) const = default;
};

// A style with its overrides stated in one of two bit layouts; legacy_override_bits tells which.
// legacy_cell_style turns the newer layout into the older one on a copy.
struct CellStyle {
  CellStyleType style_type = CellStyleType::Cell;
  CellStylePropertyFlags property_flags;
  // Read this only together with legacy_override_bits, since the same number means different
  // things: 0x10 is alignment in the cell_style_property layout, but text style in the older one.
  std::int32_t override_flags = 0;
  bool legacy_override_bits = false;
  // Uses the cell_style_property bits too. For content colour, text style and text height a bit
  // set either here or in override_flags counts as an override.
  std::int32_t content_format_override_flags = 0;
  std::int32_t content_property_flags = 0;
  std::int32_t value_data_type = 0;
  std::int32_t value_unit_type = 0;
  std::string value_format;
  Color background_color;
  Color content_color;
  // The handle and the name go together: legacy_cell_style replaces both from the same content,
  // and changing one alone would leave the style naming two text styles.
  std::optional<Handle> text_style_handle;
  std::string text_style_name;
  double text_height = 0.0;
  double rotation = 0.0;
  double scale = 0.0;
  std::int32_t alignment = 0;
  bool fill_enabled = false;
  ContentLayoutFlags layout_flags;
  std::int16_t margin_override_flags = 0;
  double margin_left = 0.0, margin_top = 0.0, margin_right = 0.0, margin_bottom = 0.0;
  double horizontal_spacing = 0.0, vertical_spacing = 0.0;
  CellBorder top_border, right_border, bottom_border, left_border;
  // Decides which of the four borders above count: without its edge bit, a border's own override
  // flags are passed over by legacy_cell_style.
  CellEdgeFlags applied_border_edges;
  std::vector<std::pair<std::uint32_t, CellBorder>> additional_borders;
  bool operator==(const CellStyle&) const = default;
};

// An empty optional states no override, which differs from an override to false or 0:
// title_suppressed holding false is a stated value. The row lists are separate vectors with
// nothing to keep their lengths equal, so check each one's size before indexing.
struct LegacyTableStyleOverride {
  std::int32_t flags = 0;
  std::optional<bool> title_suppressed;
  std::optional<bool> header_suppressed;
  std::optional<std::int16_t> flow_direction;
  std::optional<double> horizontal_cell_margin;
  std::optional<double> vertical_cell_margin;
  std::vector<Color> row_colors;
  // A vector of bool packs its elements and gives out proxies, so a bool reference or pointer to
  // an element cannot be taken.
  std::vector<bool> row_fill_none;
  std::vector<Color> row_fill_colors;
  std::vector<std::int16_t> row_alignments;
  std::vector<std::string> text_style_names;
  std::vector<Handle> text_style_handles;
  std::vector<double> row_heights;
  bool operator==(const LegacyTableStyleOverride&) const = default;
};

// Value kinds keep the file's codes; General has no code of its own in the formats.
enum class CellValueType : std::int32_t {
  // The codes are powers of two, but a value has one kind at a time. The fixed underlying type
  // lets the enum hold a code that has no name here.
  Unknown = 0, Long = 1, Double = 2, String = 4, Date = 8, Point2D = 16, Point3D = 32, Handle = 64, Buffer = 128,
  ResultBuffer = 256, General = 512,
};
enum class CellUnitType : std::int32_t {
  NoUnits = 0, Distance = 1, Angle = 2, Area = 4, Volume = 8, Currency = 16, Percentage = 32,
};

// Every representation is held at once; value_type says which is meant and the raw
// codes keep the numbers as read.
struct CellValue {
  CellValueType value_type = CellValueType::Unknown;
  // Not derived from value_type: changing the kind alone leaves the old code here, and comparison
  // then still sees the difference.
  std::int32_t raw_type_code = 0;
  CellUnitType unit_type = CellUnitType::NoUnits;
  std::int32_t raw_unit_type_code = 0;
  std::int32_t flags = 0;
  std::int32_t data_size = 0;
  std::string text;
  std::string format;
  std::string formatted_value;
  double numeric_value = 0.0;
  std::optional<Handle> handle_value;
  Vector3 point_value;
  std::vector<std::uint8_t> binary_value;
  bool operator==(const CellValue&) const = default;
};

struct CellContentGeometry {
  Vector3 distance_to_top_left;
  Vector3 distance_to_center;
  double width = 0.0, height = 0.0, outer_width = 0.0, outer_height = 0.0;
  std::int32_t flags = 0;
  bool operator==(const CellContentGeometry&) const = default;
};

struct TableAttribute {
  Handle definition_handle = kNoHandle;
  std::string value;
  std::int32_t index = 0;
  bool operator==(const TableAttribute&) const = default;
};

struct TableCustomData {
  std::string name;
  CellValue value;
  bool operator==(const TableCustomData&) const = default;
};

enum class CellContentType : std::uint8_t { Unknown = 0, Value = 1, Field = 2, Block = 4 };

// A content may carry its own format, which wins over the cell's style. When several contents
// override the same property, legacy_cell_style takes the value of the first one in the list.
struct CellContent {
  CellContentType content_type = CellContentType::Unknown;
  CellValue value;
  std::optional<Handle> block_handle;
  std::optional<Handle> text_style_handle;
  std::string text_style_name;
  Color color;
  double rotation = 0.0;
  double scale = 0.0;
  double text_height = 0.0;
  std::optional<Handle> field_handle;
  std::vector<TableAttribute> attributes;
  // Bits from cell_style_property that say which of the format fields count as overrides: with
  // 0x80 set, text_height replaces the style's height in legacy_cell_style; without it, the field
  // is ignored there.
  std::int32_t format_override_flags = 0;
  std::int32_t format_property_flags = 0;
  std::int32_t format_value_data_type = 0;
  std::int32_t format_value_unit_type = 0;
  std::string value_format;
  std::int32_t alignment = 0;
  std::optional<CellContentGeometry> geometry;
  bool operator==(const CellContent&) const = default;
};

enum class TableCellType : std::uint8_t { Text = 1, Block = 2 };

struct TableCell {
  TableCellType cell_type = TableCellType::Text;
  CellStateFlags state;
  std::vector<CellContent> contents;
  // Empty when the cell has no style of its own. Test it before calling legacy_cell_style, which
  // dereferences it unchecked.
  std::optional<CellStyle> style;
  std::string tooltip;
  double rotation = 0.0;
  double geometry_scale = 0.0;
  bool auto_fit = false;
  // Columns spanned, counting this cell; merge_height does the same for rows. Values below 2 mean
  // no span, and 3 on a cell in column 2 covers columns 2 to 4. collect_merged_ranges cuts a span
  // at the edge of the grid.
  std::int32_t merge_width = 0;
  std::int32_t merge_height = 0;
  std::int32_t flag = 0;
  std::int32_t merged = 0;
  std::int16_t virtual_edge = 0;
  bool has_linked_data = false;
  std::int32_t custom_data = 0;
  std::uint8_t edge_flags = 0;
  std::optional<Handle> value_handle;
  double block_scale = 0.0;
  std::vector<TableCustomData> custom_data_items;
  std::optional<Handle> data_link_handle;
  std::int32_t data_link_rows = 0;
  std::int32_t data_link_columns = 0;
  std::int32_t data_link_unknown = 0;
  std::int32_t style_id = 0;
  std::int32_t geometry_data_flag = 0;
  double geometry_width_with_gap = 0.0;
  double geometry_height_with_gap = 0.0;
  std::int32_t geometry_flags = 0;
  std::optional<Handle> geometry_handle;
  std::optional<CellContentGeometry> geometry;
  std::vector<CellContentGeometry> geometries;

  // Copies, moves, destruction and comparison are defined once, in table_entity.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(TableCell);
  bool operator==(const TableCell&) const;
};

// The number of cells need not match the table's number of columns: collect_merged_ranges visits
// only as many as both have, so cells beyond the last column add no range.
struct TableRow {
  double height = 0.0;
  std::vector<TableCell> cells;
  std::optional<CellStyle> style;
  std::int32_t custom_data = 0;
  std::vector<TableCustomData> custom_data_items;
  std::int32_t style_id = 0;
  bool operator==(const TableRow&) const = default;
};

// Holds no cells, since those belong to the rows. The number of columns still sets the width of
// the grid to which merged ranges are clamped, and the widths add up to the table's box.
struct TableColumn {
  std::string name;
  double width = 0.0;
  std::optional<CellStyle> style;
  std::int32_t custom_data = 0;
  std::vector<TableCustomData> custom_data_items;
  std::int32_t style_id = 0;
  bool operator==(const TableColumn&) const = default;
};

}  // namespace dwgforge
