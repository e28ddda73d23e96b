/*
 * Decodes a table style from the bit streams of an ObjectBody into one TableStyle, whichever of
 * two layouts the version uses. Before AC1024 three fixed row records are read straight into the
 * rows. From AC1024 a table cell style and a list of named ones are read, kept, and then projected
 * onto the same three rows, so callers can use the rows in either case. The reads share the stream
 * position in the body, so each field must be consumed in file order even when its value is not
 * used.
 */
#include "io/dwg/table_style_readers.h"

#include <algorithm>

#include "io/dwg/table_content_readers.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dwg {
namespace {



// Values outside 1 to 9 become 5: 0 and 12 both give 5, while 9 stays 9.
std::int16_t checked_alignment(std::int32_t v) { return v >= 1 && v <= 9 ? static_cast<std::int16_t>(v) : 5; }

// One legacy row style; the data type, unit type and format only in AC1021 files.
TableRowStyle read_table_row_style(ObjectBody& in) {
  BitReader& r = in.data;
  // Starting from the data row defaults gives the fields that only AC1021 stores a value in the
  // other versions.
  TableRowStyle row = TableRowStyle::data();
  const Handle style = read_reference(in);
  // A null reference leaves the default text style in place instead of overwriting it with no
  // handle.
  if (style != kNoHandle) row.text_style_handle = style;
  row.text_height = r.read_bitdouble();
  row.alignment = checked_alignment(r.read_bitshort());
  row.text_color = read_true_color(in);
  row.fill_color = read_true_color(in);
  row.fill_enabled = r.read_bit();
  for (TableBorderStyle& b : row.borders) {
    b.line_weight = LineWeight::from_code(r.read_bitshort());
    // The stored bit means visible, so it is inverted: 1 gives invisible = false.
    b.invisible = !r.read_bit();
    b.color = read_true_color(in);
  }
  // Reading these in another version would consume bits of the next row and shift everything after
  // it.
  if (in.version == DwgVersion::AC1021) {
    row.data_type = r.read_bitlong();
    row.unit_type = r.read_bitlong();
    row.format_string = r.read_text();
  }
  return row;
}

}  // namespace

TableStyleCellStyle read_named_cell_style(ObjectBody& in) {
  BitReader& r = in.data;
  TableStyleCellStyle s;
  // These values stand when the data flags are 0 and the property block is absent; otherwise the
  // block overwrites them.
  s.background_color = Color::by_layer();
  s.content_format.value_data_type = 512;
  s.content_format.alignment = 5;
  s.content_format.text_height = 0.18;
  s.content_format.block_scale = 1.0;
  s.content_format.content_color = Color::by_block();
  s.style_type = r.read_bitlong();
  s.data_flags = r.read_bitshort();
  if (s.data_flags != 0) {
    s.property_override_flags = r.read_bitlong();
    s.merge_flags = r.read_bitlong();
    s.background_color = read_true_color(in);
    s.content_layout_flags = r.read_bitlong();
    const ContentFormat format = read_content_format(in);
    TableStyleContentFormat& f = s.content_format;
    f.property_override_flags = format.override_flags;
    f.property_flags = format.property_flags;
    f.value_data_type = format.value_data_type;
    f.value_unit_type = format.value_unit_type;
    f.value_format = format.value_format;
    f.rotation = format.rotation;
    f.block_scale = format.scale;
    f.alignment = format.alignment;
    f.content_color = format.color;
    f.text_style_handle = format.text_style.value_or(kNoHandle);
    f.text_height = format.text_height;
    s.margin_override_flags = r.read_bitshort();
    // The six margins are stored only when the flags are nonzero. Callers must test the flags
    // before using the margins, as read_table_style does.
    if (s.margin_override_flags != 0) {
      s.vertical_margin = r.read_bitdouble();  // top
      s.horizontal_margin = r.read_bitdouble();  // left
      s.bottom_margin = r.read_bitdouble();
      s.right_margin = r.read_bitdouble();
      s.margin_horizontal_spacing = r.read_bitdouble();
      s.margin_vertical_spacing = r.read_bitdouble();
    }
    // An absent border (edge flags 0) is its edge flags alone: at least 2 bits. Any
    // other carries its properties, whatever edges it names; every entry is read, so
    // what follows the list stays in step.
    const std::int64_t count = checked_count(r, r.read_bitlong(), 2);
    for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
      const CellBorderEntry e = read_cell_border_entry(in, true);
      TableStyleBorder b;
      b.edge_flags = e.edge_flags;
      b.border_type = 1;
      // Without properties the border is kept as an invisible ByBlock entry, so the list still has
      // one element for each entry read.
      if (!e.has_properties) {
        b.color = Color::by_block();
        b.line_weight = LineWeight::by_block();
        b.invisible = true;
      } else {
        b.property_override_flags = e.override_flags;
        b.border_type = e.double_line ? 2 : 1;
        b.color = e.color;
        b.line_weight = e.line_weight;
        b.linetype_handle = e.line_type.value_or(kNoHandle);
        b.invisible = e.invisible;
        b.double_line_spacing = e.double_spacing;
      }
      s.borders.push_back(b);
    }
  }
  s.style_id = r.read_bitlong();
  s.style_class = r.read_bitlong();
  s.name = r.read_text();
  return s;
}

// Everything but the borders is replaced outright; a border slot changes only if the style names
// its edge. Applying two styles in turn therefore layers their borders.
void apply_cell_style_to_row(TableRowStyle& row, const TableStyleCellStyle& style) {
  const TableStyleContentFormat& f = style.content_format;
  row.format_string = f.value_format;
  row.data_type = f.value_data_type;
  row.unit_type = f.value_unit_type;
  row.alignment = checked_alignment(f.alignment);
  row.text_color = f.content_color;
  // Unlike the legacy reader, a null handle here clears the text style the row had.
  row.text_style_handle = f.text_style_handle != kNoHandle ? std::optional<Handle>(f.text_style_handle) : std::nullopt;
  row.text_height = f.text_height;
  // A cell style fills only with a colour of its own: ByBlock, as None, leaves the
  // row unfilled (as the cell style readers take it).
  if (style.background_color.kind == ColorKind::None || style.background_color.kind == ColorKind::ByBlock) {
    row.fill_enabled = false;
    // The colour is stored even though the row is unfilled, so None and ByBlock remain
    // distinguishable.
    row.fill_color = style.background_color;
  } else {
    row.fill_color = style.background_color;
    row.fill_enabled = true;
  }
  for (const TableStyleBorder& b : style.borders) {
    const auto edges = static_cast<std::uint32_t>(b.edge_flags);
    // Only a single edge bit selects a slot: 4 gives slot 2, 6 is skipped because 6 & 5 is
    // nonzero, and 64 is skipped because the last slot used is 5 (bit 32).
    if (edges == 0 || (edges & (edges - 1)) != 0 || edges > 32) continue;
    TableBorderStyle& slot = row.borders[static_cast<std::size_t>(__builtin_ctz(edges))];
    slot.double_spacing = b.double_line_spacing;
    slot.line_weight = b.line_weight;
    slot.color = b.color;
    slot.override_flags = static_cast<std::uint32_t>(b.property_override_flags);
    slot.border_type = static_cast<std::uint16_t>(b.border_type);
    slot.invisible = b.invisible;
  }
}

TableStyle read_table_style(ObjectBody& in) {
  BitReader& r = in.data;
  TableStyle t{std::string()};
  if (in.version < DwgVersion::AC1024) {
    t.description = r.read_text();
    // Any stored value other than 1 becomes 0.
    t.flow_direction = r.read_bitshort() == 1 ? 1 : 0;
    t.flags = r.read_bitshort();
    t.horizontal_cell_margin = r.read_bitdouble();
    t.vertical_cell_margin = r.read_bitdouble();
    t.title_suppressed = r.read_bit();
    t.header_suppressed = r.read_bit();
    t.data_row = read_table_row_style(in);
    // The title precedes the header in the record; swapping these two reads would exchange their
    // formatting.
    t.title_row = read_table_row_style(in);
    t.header_row = read_table_row_style(in);
  } else {
    t.version = r.read_byte();
    t.description = r.read_text();
    t.flags = static_cast<std::int16_t>(r.read_bitlong());
    t.stored_long = static_cast<std::uint32_t>(r.read_bitlong());
    t.template_handle = read_reference(in);
    TableStyleCellStyle table = read_named_cell_style(in);
    // A table cell style that carries no margins leaves the style's own (0.06, as
    // AutoCAD shows such a style), not margins of 0.
    if (table.margin_override_flags != 0) {
      t.horizontal_cell_margin = table.horizontal_margin;
      t.vertical_cell_margin = table.vertical_margin;
    }
    // The table's style goes onto the data row first, so a "_DATA" entry below can override it
    // while edges it doesn't name keep the table's borders.
    apply_cell_style_to_row(t.data_row, table);
    t.table_cell_style = std::move(table);
    // A cell style with no data is its type, data flags, id, class and name: 11 bits.
    const std::int64_t count = std::min<std::int64_t>(checked_count(r, r.read_bitlong(), 11), 64);
    // At most 64 entries are read; this list is the last thing taken from the streams here, so no
    // later read depends on where it stops.
    for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
      TableStyleEntry e;
      e.id = static_cast<std::uint32_t>(r.read_bitlong());
      e.style = read_named_cell_style(in);
      t.cell_styles.push_back(std::move(e));
    }
    // Names must match exactly, and a repeated name is applied again over the earlier one. Without
    // a "_TITLE" or "_HEADER" entry, that row keeps its defaults.
    for (const TableStyleEntry& e : t.cell_styles) {
      if (e.style.name == "_DATA") apply_cell_style_to_row(t.data_row, e.style);
      if (e.style.name == "_TITLE") apply_cell_style_to_row(t.title_row, e.style);
      if (e.style.name == "_HEADER") apply_cell_style_to_row(t.header_row, e.style);
    }
  }
  // Suppression can come from the separate bits or from flags, so both are merged before the
  // booleans are set from the result. With flags 2 and the title bit set, flags becomes 3 and both
  // rows are suppressed.
  if (t.title_suppressed) t.flags = static_cast<std::int16_t>(t.flags | 1);
  if (t.header_suppressed) t.flags = static_cast<std::int16_t>(t.flags | 2);
  t.title_suppressed = (t.flags & 1) != 0;
  t.header_suppressed = (t.flags & 2) != 0;
  return t;
}

}  // namespace dwgforge::io::dwg
