#include "io/dwg/table_content_pairs.h"

#include <string>
#include <utility>
#include <vector>

namespace dwgforge::io::dwg {
namespace {

class Out {
 public:
  Out(DxfPairs& out, DwgVersion version) : out_(out), version_(version) {}
  void text(std::int32_t code, std::string s) { out_.emplace_back(code, std::move(s)); }
  void integer(std::int32_t code, std::int64_t v) { out_.emplace_back(code, std::to_string(v)); }
  void real(std::int32_t code, double v) { out_.emplace_back(code, dxf_real_text(v)); }
  void handle(std::int32_t code, const std::optional<Handle>& h) { out_.emplace_back(code, handle_hex(h.value_or(kNoHandle))); }
  void point(std::int32_t code, const Vector3& p) {
    real(code, p.x);
    real(code + 10, p.y);
    real(code + 20, p.z);
  }
  void color(const Color& c) { integer(62, c.to_aci()); }
  void value(const CellValue& v) { append_cell_value_pairs(v, version_, true, out_); }
  // The closing marker of a typed value; the older layout has none.
  void value_end() {
    if (version_ >= DwgVersion::AC1021) text(304, "ACVALUE_END");
  }

 private:
  DxfPairs& out_;
  DwgVersion version_;
};

// The fields a content format block takes, from a cell style or a cell content.
struct FormatFields {
  std::int32_t override_flags, property_flags, value_data_type, value_unit_type;
  const std::string& value_format;
  double rotation, scale;
  std::int32_t alignment;
  const Color& color;
  const std::optional<Handle>& text_style_handle;
  const std::string& text_style_name;
  double text_height;
};

void content_format(Out& p, const FormatFields& f) {
  p.text(300, "CONTENTFORMAT");
  p.text(1, "CONTENTFORMAT_BEGIN");
  p.integer(90, f.override_flags);
  p.integer(91, f.property_flags);
  p.integer(92, f.value_data_type);
  p.integer(93, f.value_unit_type);
  p.text(300, f.value_format);
  p.real(40, f.rotation);
  p.real(140, f.scale);
  p.integer(94, f.alignment);
  p.color(f.color);
  if (f.text_style_handle) {
    p.handle(340, f.text_style_handle);
  } else if (!f.text_style_name.empty()) {
    p.text(7, f.text_style_name);
  } else {
    p.handle(340, std::nullopt);
  }
  p.real(144, f.text_height);
  p.text(309, "CONTENTFORMAT_END");
}

void grid_format(Out& p, std::uint32_t edge, const CellBorder& b) {
  p.integer(95, edge);
  p.text(302, "GRIDFORMAT");
  p.text(1, "GRIDFORMAT_BEGIN");
  p.integer(90, static_cast<std::int32_t>(b.override_flags.bits));
  p.integer(91, static_cast<std::int32_t>(b.border_type));
  p.color(b.color);
  p.integer(92, b.line_weight.to_code());
  p.handle(340, b.line_type_handle);
  p.integer(93, b.invisible ? 1 : 0);
  p.real(40, b.double_spacing);
  p.text(309, "GRIDFORMAT_END");
}

// A table, column, row or cell format; `kind` names the level when there is no style.
void table_format(Out& p, const std::optional<CellStyle>& style, std::int32_t kind) {
  p.text(1, "TABLEFORMAT_BEGIN");
  if (!style) {
    p.integer(90, kind);
    p.integer(170, 0);
    p.text(309, "TABLEFORMAT_END");
    return;
  }
  const CellStyle& s = *style;
  p.integer(90, static_cast<std::int32_t>(s.style_type));
  p.integer(170, 1);
  p.integer(91, s.override_flags);
  p.integer(92, static_cast<std::int32_t>(s.property_flags.bits));
  p.color(s.background_color);
  p.integer(93, static_cast<std::int32_t>(s.layout_flags.bits));
  content_format(p, {s.content_format_override_flags, s.content_property_flags, s.value_data_type, s.value_unit_type,
                     s.value_format, s.rotation, s.scale, s.alignment, s.content_color, s.text_style_handle,
                     s.text_style_name, s.text_height});
  p.integer(171, s.margin_override_flags);
  if (s.margin_override_flags != 0) {
    p.text(301, "MARGIN");
    p.text(1, "CELLMARGIN_BEGIN");
    for (double m : {s.margin_top, s.margin_left, s.margin_bottom, s.margin_right, s.horizontal_spacing,
                     s.vertical_spacing})
      p.real(40, m);
    p.text(309, "CELLMARGIN_END");
  }
  std::vector<std::pair<std::uint32_t, const CellBorder*>> grids;
  const std::pair<std::uint32_t, const CellBorder*> own[] = {
      {1, &s.top_border}, {2, &s.right_border}, {4, &s.bottom_border}, {8, &s.left_border}};
  for (const auto& g : own) {
    if ((s.applied_border_edges.bits & g.first) != 0) grids.push_back(g);
  }
  for (const auto& [edge, border] : s.additional_borders) grids.emplace_back(edge, &border);
  p.integer(94, static_cast<std::int64_t>(grids.size()));
  for (const auto& [edge, border] : grids) grid_format(p, edge, *border);
  p.text(309, "TABLEFORMAT_END");
}

void custom_data(Out& p, const std::vector<TableCustomData>& items) {
  p.text(301, "CUSTOMDATA");
  p.text(1, "DATAMAP_BEGIN");
  p.integer(90, static_cast<std::int64_t>(items.size()));
  for (const TableCustomData& item : items) {
    p.text(300, item.name);
    p.text(301, "DATAMAP_VALUE");
    p.value(item.value);
    p.value_end();
  }
  p.text(309, "DATAMAP_END");
}

void cell_content(Out& p, const CellContent& c) {
  p.text(302, "CONTENT");
  p.text(1, "CELLCONTENT_BEGIN");
  p.integer(90, static_cast<std::int32_t>(c.content_type));
  switch (c.content_type) {
    case CellContentType::Value:
      p.text(300, "VALUE");
      p.value(c.value);
      p.value_end();
      break;
    case CellContentType::Field: p.handle(340, c.field_handle); break;
    case CellContentType::Block: p.handle(340, c.block_handle); break;
    case CellContentType::Unknown: break;
  }
  p.integer(91, static_cast<std::int64_t>(c.attributes.size()));
  for (const TableAttribute& a : c.attributes) {
    p.handle(330, a.definition_handle);
    p.text(301, a.value);
    p.integer(92, a.index);
  }
  p.text(309, "CELLCONTENT_END");
  p.text(1, "FORMATTEDCELLCONTENT_BEGIN");
  const bool formatted = has_content_format(c);
  p.integer(170, formatted ? 1 : 0);
  if (formatted) {
    content_format(p, {c.format_override_flags, c.format_property_flags, c.format_value_data_type,
                       c.format_value_unit_type, c.value_format, c.rotation, c.scale, c.alignment, c.color,
                       c.text_style_handle, c.text_style_name, c.text_height});
  }
  p.text(309, "FORMATTEDCELLCONTENT_END");
}

void table_cell(Out& p, const TableCell& cell) {
  p.text(300, "CELL");
  p.text(1, "LINKEDTABLEDATACELL_BEGIN");
  p.integer(90, static_cast<std::int32_t>(cell.state.bits));
  p.text(300, cell.tooltip);
  p.integer(91, cell.custom_data);
  custom_data(p, cell.custom_data_items);
  p.integer(92, cell.has_linked_data ? 1 : 0);
  if (cell.has_linked_data) {
    p.handle(340, cell.data_link_handle);
    p.integer(93, cell.data_link_rows);
    p.integer(94, cell.data_link_columns);
    p.integer(96, cell.data_link_unknown);
  }
  p.integer(95, static_cast<std::int64_t>(cell.contents.size()));
  for (const CellContent& c : cell.contents) cell_content(p, c);
  p.text(309, "LINKEDTABLEDATACELL_END");
  p.text(1, "FORMATTEDTABLEDATACELL_BEGIN");
  p.text(300, "CELLTABLEFORMAT");
  table_format(p, cell.style, 1);
  p.text(309, "FORMATTEDTABLEDATACELL_END");
  p.text(1, "TABLECELL_BEGIN");
  p.integer(90, cell.style_id);
  std::vector<const CellContentGeometry*> geometry;
  if (!cell.geometries.empty()) {
    for (const CellContentGeometry& g : cell.geometries) geometry.push_back(&g);
  } else if (cell.geometry) {
    geometry.push_back(&*cell.geometry);
  } else {
    for (const CellContent& c : cell.contents) {
      if (c.geometry) geometry.push_back(&*c.geometry);
    }
  }
  // The record's geometry flag says whether the rest follows; the flags word stored
  // after it is the second 91.
  const bool has_geometry = !geometry.empty() || cell.geometry_handle || cell.geometry_data_flag != 0 ||
                            cell.geometry_width_with_gap != 0.0 || cell.geometry_height_with_gap != 0.0;
  p.integer(91, has_geometry ? 1 : 0);
  if (has_geometry) {
    p.integer(91, cell.geometry_flags);
    p.real(40, cell.geometry_width_with_gap);
    p.real(41, cell.geometry_height_with_gap);
    p.handle(330, cell.geometry_handle);
    p.integer(92, static_cast<std::int64_t>(geometry.size()));
    for (const CellContentGeometry* g : geometry) {
      p.point(10, g->distance_to_top_left);
      p.point(11, g->distance_to_center);
      p.real(43, g->width);
      p.real(44, g->height);
      p.real(45, g->outer_width);
      p.real(46, g->outer_height);
      p.integer(95, g->flags);
    }
  }
  p.text(309, "TABLECELL_END");
}

// What closes a column or a row: its custom data, its format and its style id and size.
template <typename Line>
void line_end(Out& p, const std::string& what, const Line& line, std::int32_t kind, double size) {
  p.integer(91, line.custom_data);
  custom_data(p, line.custom_data_items);
  p.text(309, "LINKEDTABLEDATA" + what + "_END");
  p.text(1, "FORMATTEDTABLEDATA" + what + "_BEGIN");
  p.text(300, what + "TABLEFORMAT");
  table_format(p, line.style, kind);
  p.text(309, "FORMATTEDTABLEDATA" + what + "_END");
  p.text(1, "TABLE" + what + "_BEGIN");
  p.integer(90, line.style_id);
  p.real(40, size);
  p.text(309, "TABLE" + what + "_END");
}

}  // namespace

bool has_content_format(const CellContent& c) {
  return c.format_override_flags != 0 || c.format_property_flags != 0 || c.format_value_data_type != 0 ||
         c.format_value_unit_type != 0 || !c.value_format.empty() || c.rotation != 0.0 || c.scale != 1.0 ||
         c.alignment != 0 || c.color != Color::by_block() || c.text_style_handle || !c.text_style_name.empty() ||
         c.text_height != 0.18;
}

void append_cell_value_pairs(const CellValue& v, DwgVersion version, bool with_size, DxfPairs& out) {
  Out p(out, version);
  auto known = [](std::int32_t code) { return code > 0 && code <= 512 && (code & (code - 1)) == 0; };
  std::int32_t type = static_cast<std::int32_t>(v.value_type);
  if (type == 0 && v.raw_type_code != 0 && !known(v.raw_type_code)) type = v.raw_type_code;
  const bool wide = version >= DwgVersion::AC1021;
  if (!wide) type &= ~512;
  if (wide) p.integer(93, v.flags);
  p.integer(90, type);
  if (!wide || (v.flags & 1) == 0) {
    switch (type) {
      case 0:
      case 1: {
        const double n = v.numeric_value;
        std::int64_t i = 0;
        if (n == n) i = n >= 2147483647.0 ? 2147483647 : n <= -2147483648.0 ? -2147483648LL : static_cast<std::int64_t>(n);
        p.integer(91, i);
        break;
      }
      case 2: p.real(140, v.numeric_value); break;
      case 4:
      case 512: p.text(1, v.text); break;
      case 8:
        p.integer(92, static_cast<std::int64_t>(v.binary_value.size()));
        append_binary_pairs(out, 310, v.binary_value);
        break;
      case 16:
        if (with_size) p.integer(92, v.data_size != 0 ? v.data_size : 16);
        p.real(11, v.point_value.x);
        p.real(21, v.point_value.y);
        break;
      case 32:
        if (with_size) p.integer(92, v.data_size != 0 ? v.data_size : 24);
        p.point(11, v.point_value);
        break;
      case 64: p.handle(330, v.handle_value); break;
      default: break;
    }
  }
  if (!wide) return;
  std::int32_t unit = static_cast<std::int32_t>(v.unit_type);
  if (unit == 0 && v.raw_unit_type_code != 0 && !(known(v.raw_unit_type_code) && v.raw_unit_type_code <= 32))
    unit = v.raw_unit_type_code;
  p.integer(94, unit);
  p.text(300, v.format);
  if (unit != 12) p.text(302, v.formatted_value);
}

void append_table_content_pairs(const TableContentData& t, DwgVersion version, DxfPairs& out) {
  Out p(out, version);
  p.text(100, "AcDbLinkedData");
  p.text(1, t.name);
  p.text(300, t.description);
  p.text(100, "AcDbLinkedTableData");
  p.integer(90, static_cast<std::int64_t>(t.columns.size()));
  for (const TableColumn& c : t.columns) {
    p.text(300, "COLUMN");
    p.text(1, "LINKEDTABLEDATACOLUMN_BEGIN");
    p.text(300, c.name);
    line_end(p, "COLUMN", c, 3, c.width);
  }
  p.integer(91, static_cast<std::int64_t>(t.rows.size()));
  for (const TableRow& r : t.rows) {
    p.text(301, "ROW");
    p.text(1, "LINKEDTABLEDATAROW_BEGIN");
    p.integer(90, static_cast<std::int64_t>(r.cells.size()));
    for (const TableCell& cell : r.cells) table_cell(p, cell);
    line_end(p, "ROW", r, 2, r.height);
  }
  p.integer(92, static_cast<std::int64_t>(t.field_handles.size()));
  for (Handle h : t.field_handles) p.handle(360, h);
  p.text(100, "AcDbFormattedTableData");
  p.text(300, "TABLEFORMAT");
  table_format(p, t.base_style, 4);
  p.integer(90, static_cast<std::int64_t>(t.merged_ranges.size()));
  for (const CellRange& m : t.merged_ranges) {
    p.integer(91, static_cast<std::int64_t>(m.top_row));
    p.integer(92, static_cast<std::int64_t>(m.left_col));
    p.integer(93, static_cast<std::int64_t>(m.bottom_row));
    p.integer(94, static_cast<std::int64_t>(m.right_col));
  }
  p.text(100, "AcDbTableContent");
  p.handle(340, t.table_style);
}

}  // namespace dwgforge::io::dwg
