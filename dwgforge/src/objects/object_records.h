// Pieces of non-graphical objects that the DWG object writer encodes field by field:
// plot layout flags, field values, table-style cell styles, layer-index entries,
// table-geometry cells and line-style component data.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "entities/table_cells.h"
#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

struct PlotLayoutFlags {
  std::int32_t raw_value = 0;  // bits 256 and 32768 of the flags word as read
  bool plot_viewport_borders = false;
  bool show_plot_styles = false;
  bool plot_centered = false;
  bool plot_hidden = false;
  bool use_standard_scale = false;
  bool plot_plot_styles = false;
  bool scale_lineweights = false;
  bool print_lineweights = false;
  bool draw_viewports_first = false;
  bool model_type = false;
  bool update_paper = false;
  bool zoom_to_paper_on_update = false;
  bool initializing = false;
  bool prev_plot_init = false;

  // The word to write: bits 256 and 32768 from raw_value, every other bit from its flag.
  std::int32_t compose() const;
  // The flags of a word read from a file: a flag per named bit, bits 256 and 32768
  // in raw_value, and every other bit dropped.
  static PlotLayoutFlags from_raw(std::int32_t raw);
  bool operator==(const PlotLayoutFlags&) const = default;
};

// A page setup's standard scale type from the raw value of its record: 0 (scaled to
// fit) and 16..31 stand; every value 1..15 and every value above 31, the 16 bits
// taken unsigned, becomes 1.
std::int16_t standard_scale_type_of(std::int16_t raw);

struct FieldValue {
  std::optional<Handle> handle_value;
  std::string string_value;
  std::string format_string;
  std::string value_string;
  std::vector<std::uint8_t> binary_value;
  double number_value = 0.0;
  std::array<double, 3> point_value{};
  std::int32_t unit_type = 0;
  std::int32_t data_type = 0;
  std::int32_t raw_data_type = 0;
  std::int32_t raw_unit_type = 0;
  std::int32_t flags = 0;
  std::int32_t binary_size = 0;
  bool operator==(const FieldValue&) const = default;
};

struct FieldChildValue {
  FieldValue value;
  std::string key;
  bool operator==(const FieldChildValue&) const = default;
};

struct TableStyleContentFormat {
  std::int32_t property_override_flags = 0;
  std::int32_t property_flags = 0;
  std::int32_t value_data_type = 0;
  std::int32_t value_unit_type = 0;
  std::string value_format;
  double rotation = 0.0;
  double block_scale = 0.0;
  std::int32_t alignment = 0;
  Color content_color;
  Handle text_style_handle = kNoHandle;
  double text_height = 0.0;
  bool operator==(const TableStyleContentFormat&) const = default;
};

struct TableStyleBorder {
  std::int32_t edge_flags = 0;
  std::int32_t property_override_flags = 0;
  std::int16_t border_type = 0;
  Color color;
  LineWeight line_weight;
  Handle linetype_handle = kNoHandle;
  bool invisible = false;
  double double_line_spacing = 0.0;
  bool operator==(const TableStyleBorder&) const = default;
};

struct TableStyleCellStyle {
  std::int32_t style_type = 0;
  std::int16_t data_flags = 0;
  std::int32_t property_override_flags = 0;
  std::int32_t merge_flags = 0;
  Color background_color;
  std::int32_t content_layout_flags = 0;
  TableStyleContentFormat content_format;
  std::int16_t margin_override_flags = 0;
  double vertical_margin = 0.0, horizontal_margin = 0.0, bottom_margin = 0.0, right_margin = 0.0,
         margin_horizontal_spacing = 0.0, margin_vertical_spacing = 0.0;
  std::vector<TableStyleBorder> borders;  // the writer writes at most six
  std::int32_t style_id = 0;
  std::int32_t style_class = 0;
  std::string name;
  bool operator==(const TableStyleCellStyle&) const = default;
};

struct LayerIndexEntry {
  std::string layer_name;
  Handle id_buffer_handle = kNoHandle;
  std::int32_t index = 0;
  bool operator==(const LayerIndexEntry&) const = default;
};

struct TableGeometryCell {
  std::vector<CellContentGeometry> contents;
  double width = 0.0;
  double height = 0.0;
  Handle geometry_handle = kNoHandle;
  std::int32_t flags = 0;
  bool operator==(const TableGeometryCell&) const = default;
};

// The numbers of line-style components, by payload shape; what each number means is
// the line-style readers' and writers' business.
struct LineStyleStroke {
  std::array<double, 3> reals{};
  std::array<std::int32_t, 2> ints{};
  std::array<std::uint8_t, 5> bytes{};
  bool operator==(const LineStyleStroke&) const = default;
};
struct LineStyleShape0 {
  std::array<double, 2> reals{};
  std::uint64_t value = 0;
  std::array<std::uint8_t, 2> bytes{};
  bool operator==(const LineStyleShape0&) const = default;
};
struct LineStyleShape1 {
  std::vector<std::pair<std::uint64_t, double>> items;
  bool operator==(const LineStyleShape1&) const = default;
};
struct LineStyleShape2 {
  std::array<double, 2> reals{};
  std::int32_t value = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::vector<LineStyleStroke> strokes;
  bool operator==(const LineStyleShape2&) const = default;
};
struct LineStyleShape3Item {
  std::uint64_t value = 0;
  std::array<double, 3> reals{};
  std::array<std::int32_t, 4> ints{};
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const LineStyleShape3Item&) const = default;
};
struct LineStyleShape3 {
  std::uint64_t value = 0;
  std::vector<LineStyleShape3Item> items;
  bool operator==(const LineStyleShape3&) const = default;
};
struct LineStyleShape4 {
  std::array<double, 2> reals{};
  std::array<std::int32_t, 4> ints{};
  std::array<std::uint8_t, 4> bytes{};
  std::vector<LineStyleStroke> strokes;
  bool operator==(const LineStyleShape4&) const = default;
};
using LineStyleComponentData =
    std::variant<LineStyleShape0, LineStyleShape1, LineStyleShape2, LineStyleShape3, LineStyleShape4>;

}  // namespace dwgforge
