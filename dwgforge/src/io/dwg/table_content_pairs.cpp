#include "io/dwg/table_content_pairs.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/section_reader.h"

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
  // The closing marker of a typed value, in every version's layout.
  void value_end() { text(304, "ACVALUE_END"); }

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

void write_content_format(Out& p, const FormatFields& f) {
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

void write_grid_format(Out& p, std::uint32_t edge, const CellBorder& b) {
  // The edge is a 32-bit group: a mask with its high bit set goes out negative.
  p.integer(95, static_cast<std::int32_t>(edge));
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
void write_table_format(Out& p, const std::optional<CellStyle>& style, std::int32_t kind) {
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
  write_content_format(p, {s.content_format_override_flags, s.content_property_flags, s.value_data_type, s.value_unit_type,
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
      {cell_edge::kTop, &s.top_border}, {cell_edge::kRight, &s.right_border}, {cell_edge::kBottom, &s.bottom_border},
      {cell_edge::kLeft, &s.left_border}};
  for (const auto& g : own) {
    if ((s.applied_border_edges.bits & g.first) != 0) grids.push_back(g);
  }
  for (const auto& [edge, border] : s.additional_borders) grids.emplace_back(edge, &border);
  p.integer(94, static_cast<std::int64_t>(grids.size()));
  for (const auto& [edge, border] : grids) write_grid_format(p, edge, *border);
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
    write_content_format(p, {c.format_override_flags, c.format_property_flags, c.format_value_data_type,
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
  write_table_format(p, cell.style, 1);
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
    p.integer(91, cell.geometry_data_flag);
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
  write_table_format(p, line.style, kind);
  p.text(309, "FORMATTEDTABLEDATA" + what + "_END");
  p.text(1, "TABLE" + what + "_BEGIN");
  p.integer(90, line.style_id);
  p.real(40, size);
  p.text(309, "TABLE" + what + "_END");
}

// Reading the pairs back, in the order the writer above puts them.
class In {
 public:
  In(const DxfPairs& pairs, DwgVersion version) : p_(pairs), version_(version) {}
  bool done() const { return i_ >= p_.size(); }
  std::size_t position() const { return i_; }
  std::size_t left() const { return p_.size() - i_; }
  bool at(std::int32_t code) const { return !done() && p_[i_].first == code; }
  std::int32_t code() const { return done() ? -1 : p_[i_].first; }
  // A marker is its text exactly: one of another length or text is a pair like any other.
  bool at(std::int32_t code, std::string_view t) const { return at(code) && p_[i_].second == t; }
  std::string text(std::int32_t code) { return at(code) ? p_[i_++].second : std::string(); }
  std::int64_t integer(std::int32_t code, std::int64_t fallback = 0) {
    if (!at(code)) return fallback;
    return io::dxf::parse_decimal(io::dxf::str_trim(p_[i_++].second), 64).value_or(fallback);
  }
  // An integer that does not fit in 32 bits gives 0, as one that is no integer does.
  std::int32_t int32(std::int32_t code, std::int32_t fallback = 0) {
    const std::int64_t v = integer(code, fallback);
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<std::int32_t>(v) : 0;
  }
  double real(std::int32_t code, double fallback = 0.0) {
    if (!at(code)) return fallback;
    return io::dxf::parse_real(io::dxf::str_trim(p_[i_++].second)).value_or(fallback);
  }
  std::optional<Handle> handle(std::int32_t code) {
    if (!at(code)) return std::nullopt;
    const auto h = io::dxf::parse_handle_text(io::dxf::str_trim(p_[i_++].second));
    return h && *h != kNoHandle ? h : std::nullopt;
  }
  // The same within 16 bits.
  std::int16_t int16(std::int32_t code) {
    const std::int64_t v = integer(code);
    return v >= INT16_MIN && v <= INT16_MAX ? static_cast<std::int16_t>(v) : 0;
  }
  void skip() { ++i_; }
  bool open(std::int32_t code, std::string_view t) {
    if (!at(code, t)) return false;
    ++i_;
    return true;
  }
  // Passes everything up to and including the end marker of a block.
  void close(std::string_view end) {
    while (!done() && !at(309, end)) ++i_;
    if (!done()) ++i_;
  }
  // A count no larger than the pairs left could hold.
  std::size_t count(std::int32_t code) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(integer(code), 0, static_cast<std::int64_t>(left())));
  }
  DwgVersion version() const { return version_; }

 private:
  const DxfPairs& p_;
  DwgVersion version_;
  std::size_t i_ = 0;
};

void set_value_type(CellValue& v, std::int32_t type) {
  v.raw_type_code = type;
  v.value_type = static_cast<CellValueType>(single_bit_code(type, 512) ? type : 0);
}

// From AC1021 a typed value is a run of pairs closed by its 304, in any order.
CellValue read_wide_value(In& in) {
  CellValue v;
  while (!in.done()) {
    switch (in.code()) {
      case 1:
      case 2: v.text += in.text(in.code()); break;
      case 11: v.point_value.x = in.real(11); break;
      case 21: v.point_value.y = in.real(21); break;
      case 31: v.point_value.z = in.real(31); break;
      case 90: set_value_type(v, in.int32(90)); break;
      // A whole number that does not fit in 32 bits is no value of a cell: 0.
      case 91: v.numeric_value = static_cast<double>(in.int32(91)); break;
      case 92: v.data_size = in.int32(92); break;
      case 93: v.flags = in.int32(93); break;
      case 94: {
        const std::int32_t unit = in.int32(94);
        v.raw_unit_type_code = unit;
        v.unit_type = static_cast<CellUnitType>(single_bit_code(unit, 32) ? unit : 0);
        break;
      }
      case 140: v.numeric_value = in.real(140); break;
      case 300: v.format = in.text(300); break;
      case 302:
        if (v.raw_unit_type_code == 12) {
          in.skip();
        } else {
          v.formatted_value = in.text(302);
        }
        break;
      case 330: v.handle_value = in.handle(330); break;
      case 304: in.skip(); return v;
      default:
        if (in.code() >= 310 && in.code() <= 319) {
          io::dxf::append_hex_bytes(in.text(in.code()), v.binary_value);
        } else {
          in.skip();
        }
        break;
    }
  }
  return v;
}

// Up to AC1018 the type and the value alone, in that order.
CellValue read_value(In& in) {
  if (in.version() >= DwgVersion::AC1021) return read_wide_value(in);
  CellValue v;
  const std::int32_t type = in.int32(90);
  set_value_type(v, type);
  switch (type) {
    case 0:
    case 1: v.numeric_value = static_cast<double>(in.integer(91)); break;
    case 2: v.numeric_value = in.real(140); break;
    case 4:
    case 512: v.text = in.text(1); break;
    case 8:
      in.integer(92);
      while (in.at(310)) io::dxf::append_hex_bytes(in.text(310), v.binary_value);
      break;
    case 16:
    case 32:
      v.data_size = in.int32(92);
      v.point_value.x = in.real(11);
      v.point_value.y = in.real(21);
      v.point_value.z = in.real(31);
      break;
    case 64: v.handle_value = in.handle(330); break;
    default: break;
  }
  return v;
}

// A colour number of 62 (a value that is no 16-bit integer: by block); a true
// colour of a 420 right after it replaces it.
Color read_color(In& in) {
  Color c = Color::from_aci(in.int16(62));
  if (in.at(420)) {
    const auto v = static_cast<std::uint32_t>(in.integer(420));
    c = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
  return c;
}

// A content format block, after its 300 "CONTENTFORMAT", up to its end marker: the
// format fields of a new content, each pair in any order, a later one of a code
// replacing an earlier one. A value of the wrong kind gives the field's fallback.
CellContent read_content_format(In& in) {
  CellContent c = default_content();
  while (!in.done() && !in.open(309, "CONTENTFORMAT_END")) {
    switch (in.code()) {
      case 7: c.text_style_name = in.text(7); break;
      case 40: c.rotation = in.real(40); break;
      case 62: c.color = read_color(in); break;
      case 90: c.format_override_flags = in.int32(90); break;
      case 91: c.format_property_flags = in.int32(91); break;
      case 92: c.format_value_data_type = in.int32(92); break;
      case 93: c.format_value_unit_type = in.int32(93); break;
      case 94: c.alignment = in.int32(94); break;
      case 140: c.scale = in.real(140, 1.0); break;
      case 144: c.text_height = in.real(144, 0.18); break;
      case 300: c.value_format = in.text(300); break;
      case 340: c.text_style_handle = in.handle(340); break;
      default: in.skip(); break;
    }
  }
  return c;
}

// A grid format block, after its 302 "GRIDFORMAT", up to its end marker: one border.
CellBorder read_grid_format(In& in) {
  CellBorder b = default_border();
  while (!in.done() && !in.open(309, "GRIDFORMAT_END")) {
    switch (in.code()) {
      case 40: b.double_spacing = in.real(40); break;
      case 62: b.color = read_color(in); break;
      case 90: b.override_flags.bits = static_cast<std::uint32_t>(in.int32(90)); break;
      case 91: b.border_type = in.int32(91) == 2 ? CellBorderType::Double : CellBorderType::Single; break;
      case 92: {
        // A weight that is no 32-bit integer is by layer.
        const std::int64_t weight = in.integer(92, -1);
        b.line_weight = LineWeight::from_code(
            static_cast<std::int16_t>(weight >= INT32_MIN && weight <= INT32_MAX ? weight : -1));
        break;
      }
      case 93: b.invisible = in.int32(93) != 0; break;
      case 340: b.line_type_handle = in.handle(340); break;
      default: in.skip(); break;
    }
  }
  return b;
}

// A margin block, after its 301 "MARGIN": its 40s are the top, left, bottom and right
// margins and the horizontal and vertical spacing in turn; a field past the last
// value keeps what it had, values past the sixth are dropped.
void read_margins(In& in, CellStyle& s) {
  double* fields[] = {&s.margin_top,    &s.margin_left,        &s.margin_bottom,
                      &s.margin_right,  &s.horizontal_spacing, &s.vertical_spacing};
  std::size_t n = 0;
  while (!in.done() && !in.open(309, "CELLMARGIN_END")) {
    if (!in.at(40)) {
      in.skip();
      continue;
    }
    const double v = in.real(40);
    if (n < std::size(fields)) *fields[n++] = v;
  }
}

// A table, column, row or cell format block, from its 1 "TABLEFORMAT_BEGIN" up to
// its end marker, pair by pair. The style counts only when the block says it has data
// (a 170 not 0); an edge mask (95) holds for the grid blocks after it.
std::optional<CellStyle> read_table_format(In& in) {
  if (!in.open(1, "TABLEFORMAT_BEGIN")) return std::nullopt;
  CellStyle s = default_cell_style();
  s.fill_enabled = false;
  bool has_data = false;
  std::uint32_t edge = 0;
  while (!in.done() && !in.open(309, "TABLEFORMAT_END")) {
    if (in.open(300, "CONTENTFORMAT")) {
      CellContent f = read_content_format(in);
      s.text_style_handle = f.text_style_handle;
      s.text_style_name = std::move(f.text_style_name);
      s.value_format = std::move(f.value_format);
      s.rotation = f.rotation;
      s.scale = f.scale;
      s.text_height = f.text_height;
      s.content_color = f.color;
      s.content_format_override_flags = f.format_override_flags;
      s.content_property_flags = f.format_property_flags;
      s.value_data_type = f.format_value_data_type;
      s.value_unit_type = f.format_value_unit_type;
      s.alignment = f.alignment;
      continue;
    }
    if (in.open(301, "MARGIN")) {
      read_margins(in, s);
      continue;
    }
    if (in.open(302, "GRIDFORMAT")) {
      place_cell_border(s, edge, read_grid_format(in));
      continue;
    }
    switch (in.code()) {
      case 62:
        s.background_color = read_color(in);
        s.fill_enabled = s.background_color.kind != ColorKind::ByBlock && s.background_color.kind != ColorKind::None;
        break;
      case 90: {
        // The low byte names the kind; anything outside the five kinds is a cell style.
        const auto low = static_cast<std::uint8_t>(in.int32(90) & 0xFF);
        s.style_type = low >= 2 && low <= 5 ? static_cast<CellStyleType>(low) : CellStyleType::Cell;
        break;
      }
      case 91: s.override_flags = in.int32(91); break;
      case 92: s.property_flags.bits = static_cast<std::uint32_t>(in.int32(92)); break;
      case 93: s.layout_flags.bits = static_cast<std::uint32_t>(in.int32(93)); break;
      case 95: edge = static_cast<std::uint32_t>(in.int32(95)); break;
      case 170: has_data = in.int16(170) != 0; break;
      case 171: s.margin_override_flags = in.int16(171); break;
      default: in.skip(); break;
    }
  }
  if (!has_data) return std::nullopt;
  return s;
}

std::vector<TableCustomData> read_custom_data(In& in) {
  std::vector<TableCustomData> items;
  in.open(301, "CUSTOMDATA");
  // Each value is stored under the latest name before it (empty when there is none).
  std::string name;
  while (!in.done() && !in.open(309, "DATAMAP_END")) {
    if (in.at(300)) {
      name = in.text(300);
    } else if (in.open(301, "DATAMAP_VALUE")) {
      TableCustomData item;
      item.name = std::exchange(name, std::string());
      item.value = read_value(in);
      items.push_back(std::move(item));
    } else {
      in.skip();
    }
  }
  return items;
}

// The blocks below are read pair by pair up to their closing marker: a marker is
// known wherever it stands in its block, and a value counts only inside the section
// that holds it (the linked data section first, then the table section).
CellContent read_cell_content(In& in) {
  CellContent c = default_content();
  bool content = false;
  bool formatted = false;
  TableAttribute* pending = nullptr;
  while (!in.done()) {
    if (in.open(1, "CELLCONTENT_BEGIN")) {
      content = true;
    } else if (in.open(309, "CELLCONTENT_END")) {
      content = false;
    } else if (in.open(1, "FORMATTEDCELLCONTENT_BEGIN")) {
      formatted = true;
    } else if (in.open(309, "FORMATTEDCELLCONTENT_END")) {
      break;
    } else if (content && in.at(90)) {
      const auto type = static_cast<std::uint8_t>(in.int32(90));
      c.content_type = type == 1 || type == 2 || type == 4 ? static_cast<CellContentType>(type)
                                                            : CellContentType::Unknown;
    } else if (content && in.open(300, "VALUE")) {
      c.value = read_value(in);
    } else if (content && in.at(330)) {
      TableAttribute a;
      a.definition_handle = in.handle(330).value_or(kNoHandle);
      a.index = static_cast<std::int32_t>(c.attributes.size());
      c.attributes.push_back(std::move(a));
      pending = &c.attributes.back();
    } else if (content && in.at(301)) {
      if (pending != nullptr) {
        pending->value = in.text(301);
      } else {
        in.skip();
      }
    } else if (content && in.at(92)) {
      // An index that is no 32-bit integer leaves the attribute's position.
      const std::int64_t index = in.integer(92, pending != nullptr ? pending->index : 0);
      if (pending != nullptr && index >= INT32_MIN && index <= INT32_MAX)
        pending->index = static_cast<std::int32_t>(index);
      pending = nullptr;
    } else if (content && in.at(340)) {
      const std::optional<Handle> h = in.handle(340);
      if (c.content_type == CellContentType::Field) c.field_handle = h;
      if (c.content_type == CellContentType::Block) c.block_handle = h;
    } else if (!content && formatted && in.open(300, "CONTENTFORMAT")) {
      CellContent f = read_content_format(in);
      c.text_style_name = std::move(f.text_style_name);
      c.rotation = f.rotation;
      c.scale = f.scale;
      c.text_height = f.text_height;
      c.color = f.color;
      c.format_override_flags = f.format_override_flags;
      c.format_property_flags = f.format_property_flags;
      c.format_value_data_type = f.format_value_data_type;
      c.format_value_unit_type = f.format_value_unit_type;
      c.alignment = f.alignment;
      c.value_format = std::move(f.value_format);
      c.text_style_handle = f.text_style_handle;
    } else {
      in.skip();
    }
  }
  return c;
}

// The linked data of a cell counts only while it says the cell is linked.
void read_cell_link(In& in, TableCell& cell) {
  if (in.at(90)) {
    cell.state.bits = static_cast<std::uint32_t>(in.int32(90));
  } else if (in.at(91)) {
    cell.custom_data = in.int32(91);
  } else if (in.at(92)) {
    cell.has_linked_data = in.int32(92) != 0;
  } else if (cell.has_linked_data && in.at(93)) {
    cell.data_link_rows = in.int32(93);
  } else if (cell.has_linked_data && in.at(94)) {
    cell.data_link_columns = in.int32(94);
  } else if (cell.has_linked_data && in.at(96)) {
    cell.data_link_unknown = in.int32(96);
  } else if (cell.has_linked_data && in.at(340)) {
    cell.data_link_handle = in.handle(340);
  } else if (in.at(300)) {
    cell.tooltip = in.text(300);
  } else if (in.at(301, "CUSTOMDATA")) {
    cell.custom_data_items = read_custom_data(in);
  } else if (in.open(302, "CONTENT")) {
    cell.contents.push_back(read_cell_content(in));
  } else {
    in.skip();
  }
}

// The geometry of a cell's contents: a code 10 starts an entry, the codes after it
// fill the latest one.
void read_cell_geometry(In& in, TableCell& cell, bool& seen_data_flag) {
  CellContentGeometry* last = cell.geometries.empty() ? nullptr : &cell.geometries.back();
  auto real = [&](double& field) { field = in.real(in.code()); };
  const std::int32_t code = in.code();
  switch (code) {
    case 10: {
      CellContentGeometry g;
      g.distance_to_top_left.x = in.real(10);
      cell.geometries.push_back(g);
      return;
    }
    case 20: if (last) return real(last->distance_to_top_left.y); break;
    case 30: if (last) return real(last->distance_to_top_left.z); break;
    case 11: if (last) return real(last->distance_to_center.x); break;
    case 21: if (last) return real(last->distance_to_center.y); break;
    case 31: if (last) return real(last->distance_to_center.z); break;
    case 43: if (last) return real(last->width); break;
    case 44: if (last) return real(last->height); break;
    case 45: if (last) return real(last->outer_width); break;
    case 46: if (last) return real(last->outer_height); break;
    case 95: if (last) { last->flags = in.int32(95); return; } break;
    case 40: return real(cell.geometry_width_with_gap);
    case 41: return real(cell.geometry_height_with_gap);
    case 90: cell.style_id = in.int32(90); return;
    case 91:
      // The first 91 says whether the geometry follows; the flag word is the next one.
      if (!seen_data_flag) {
        seen_data_flag = true;
        in.skip();
      } else {
        cell.geometry_data_flag = in.int32(91);
      }
      return;
    case 92: {
      const std::int64_t n = in.integer(92);
      cell.geometry_flags = n > 0 && n <= INT32_MAX ? static_cast<std::int32_t>(n) : 0;
      // Room for no more entries than the pairs left could hold.
      cell.geometries.reserve(std::min<std::size_t>(static_cast<std::size_t>(cell.geometry_flags), in.left()));
      return;
    }
    case 330: cell.geometry_handle = in.handle(330); return;
    default: break;
  }
  in.skip();
}

// The markers of a cell, column or row block.
struct SectionMarkers {
  std::string_view table_begin, table_end, linked_begin, linked_end;
};
constexpr SectionMarkers kCellMarkers{"TABLECELL_BEGIN", "TABLECELL_END", "LINKEDTABLEDATACELL_BEGIN",
                                      "LINKEDTABLEDATACELL_END"};
constexpr SectionMarkers kColumnMarkers{"TABLECOLUMN_BEGIN", "TABLECOLUMN_END", "LINKEDTABLEDATACOLUMN_BEGIN",
                                        "LINKEDTABLEDATACOLUMN_END"};
constexpr SectionMarkers kRowMarkers{"TABLEROW_BEGIN", "TABLEROW_END", "LINKEDTABLEDATAROW_BEGIN",
                                     "LINKEDTABLEDATAROW_END"};

// Reads a cell, column or row block up to its end marker: a format block anywhere
// gives the style; `linked_pair` and `table_pair` take (and pass) one pair of the
// linked data section and of the table section, the linked one while both are open.
template <typename LinkedPair, typename TablePair>
void read_sections(In& in, const SectionMarkers& m, std::optional<CellStyle>& style, LinkedPair linked_pair,
                   TablePair table_pair) {
  bool table = false;
  bool linked = false;
  while (!in.done()) {
    if (in.at(1, "TABLEFORMAT_BEGIN")) {
      style = read_table_format(in);
    } else if (in.open(1, m.table_begin)) {
      table = true;
    } else if (in.open(1, m.linked_begin)) {
      linked = true;
    } else if (in.open(309, m.linked_end)) {
      linked = false;
    } else if (in.open(309, m.table_end)) {
      break;
    } else if (linked) {
      linked_pair();
    } else if (table) {
      table_pair();
    } else {
      in.skip();
    }
  }
}

TableCell read_table_cell(In& in) {
  TableCell cell = default_cell();
  bool seen_data_flag = false;
  read_sections(in, kCellMarkers, cell.style, [&] { read_cell_link(in, cell); },
                [&] { read_cell_geometry(in, cell, seen_data_flag); });
  if (cell.geometry_flags == 0) cell.geometry_flags = static_cast<std::int32_t>(cell.geometries.size());
  if (!cell.geometries.empty()) cell.geometry = cell.geometries.front();
  const bool block = std::any_of(cell.contents.begin(), cell.contents.end(),
                                 [](const CellContent& c) { return c.content_type == CellContentType::Block; });
  cell.cell_type = block ? TableCellType::Block : TableCellType::Text;
  return cell;
}

// A column or a row: `linked_value` takes the pair of the linked data section it
// knows besides the custom data; `size` is the width or the height, kept when the
// table section's 40 holds no number.
template <typename Line, typename LinkedValue>
void read_line(In& in, const SectionMarkers& m, Line& line, double& size, LinkedValue linked_value) {
  read_sections(
      in, m, line.style,
      [&] {
        if (in.at(91)) {
          line.custom_data = in.int32(91);
        } else if (in.at(301, "CUSTOMDATA")) {
          line.custom_data_items = read_custom_data(in);
        } else if (!linked_value()) {
          in.skip();
        }
      },
      [&] {
        if (in.at(40)) {
          size = in.real(40, size);
        } else if (in.at(90)) {
          line.style_id = in.int32(90);
        } else {
          in.skip();
        }
      });
}

TableColumn read_column(In& in) {
  TableColumn c;
  c.width = 2.5;
  read_line(in, kColumnMarkers, c, c.width, [&] {
    if (!in.at(300)) return false;
    c.name = in.text(300);
    return true;
  });
  return c;
}

TableRow read_row(In& in) {
  TableRow r;
  r.height = 0.25;
  read_line(in, kRowMarkers, r, r.height, [&] {
    if (!in.open(300, "CELL")) return false;
    r.cells.push_back(read_table_cell(in));
    return true;
  });
  return r;
}

}  // namespace

TableContentData table_content_of_pairs(const DxfPairs& body, DwgVersion version) {
  In in(body, version);
  TableContentData t;
  // A count of the content: a positive 32-bit number; anything else counts nothing.
  auto count = [&](std::int32_t code) -> std::uint32_t {
    const std::int64_t v = in.integer(code);
    return v > 0 && v <= INT32_MAX ? static_cast<std::uint32_t>(v) : 0;
  };
  // The subclass the pairs stand under, and what its counts have said so far: the row
  // count counts once the columns it follows are all read, the field count once the
  // rows are; a merged range opens at its 91 and closes at its 94.
  std::string subclass;
  std::optional<std::uint32_t> declared_columns, declared_rows;
  std::uint32_t fields_left = 0, ranges_left = 0;
  std::optional<CellRange> range;
  while (!in.done()) {
    const std::int32_t code = in.code();
    if (code == 100) {
      subclass = in.text(100);
    } else if (subclass == "AcDbLinkedData" && (code == 1 || code == 300)) {
      (code == 1 ? t.name : t.description) = in.text(code);
    } else if (subclass == "AcDbTableContent" && code == 340) {
      t.table_style = in.handle(340);
    } else if (subclass == "AcDbLinkedTableData") {
      if (code == 90 && !declared_columns) {
        declared_columns = count(90);
      } else if (in.open(300, "COLUMN")) {
        t.columns.push_back(read_column(in));
      } else if (code == 91 && !declared_rows && declared_columns && t.columns.size() == *declared_columns) {
        declared_rows = count(91);
      } else if (in.open(301, "ROW")) {
        t.rows.push_back(read_row(in));
      } else if (code == 92 && declared_rows && t.rows.size() == *declared_rows) {
        fields_left = count(92);
      } else if ((code == 330 || code == 340 || code == 360) && fields_left > 0) {
        // A null or unreadable handle still uses up its place in the count.
        if (auto h = in.handle(code)) t.field_handles.push_back(*h);
        --fields_left;
      } else {
        in.skip();
      }
    } else if (subclass == "AcDbFormattedTableData") {
      if (code == 90) {
        ranges_left = count(90);
      } else if (code == 91 && (range || ranges_left > 0)) {
        if (!range) range = CellRange{};
        range->top_row = count(91);
      } else if (range && (code == 92 || code == 93)) {
        (code == 92 ? range->left_col : range->bottom_row) = count(code);
      } else if (range && code == 94) {
        range->right_col = count(94);
        t.merged_ranges.push_back(*range);
        range.reset();
        if (ranges_left > 0) --ranges_left;
      } else if (in.at(1, "TABLEFORMAT_BEGIN")) {
        t.base_style = read_table_format(in);
      } else {
        in.skip();
      }
    } else {
      in.skip();
    }
  }
  normalize_content_merges(t);
  return t;
}

std::optional<DwgVersion> table_content_pairs_layout(const DxfPairs& body) {
  bool value_opened = false;
  for (const auto& [code, text] : body) {
    if (value_opened) return code == 93 ? DwgVersion::AC1021 : DwgVersion::AC1018;
    // A value opens at its marker, its text exactly as the reader takes it.
    value_opened = (code == 300 && text == "VALUE") || (code == 301 && text == "DATAMAP_VALUE");
  }
  return std::nullopt;
}

bool has_content_format(const CellContent& c) {
  return c.format_override_flags != 0 || c.format_property_flags != 0 || c.format_value_data_type != 0 ||
         c.format_value_unit_type != 0 || !c.value_format.empty() || c.rotation != 0.0 || c.scale != 1.0 ||
         c.alignment != 0 || c.color != Color::by_block() || c.text_style_handle || !c.text_style_name.empty() ||
         c.text_height != 0.18;
}

void append_cell_value_pairs(const CellValue& v, DwgVersion version, bool with_size, DxfPairs& out) {
  Out p(out, version);
  std::int32_t type = static_cast<std::int32_t>(v.value_type);
  if (type == 0 && v.raw_type_code != 0 && !single_bit_code(v.raw_type_code, 512)) type = v.raw_type_code;
  const bool wide = version >= DwgVersion::AC1021;
  // Before R2007 a general value goes out as an unknown one, without a value.
  const bool general_as_unknown = !wide && type == 512;
  if (!wide) type &= ~512;
  if (wide) p.integer(93, v.flags);
  p.integer(90, type);
  if (!general_as_unknown && (!wide || (v.flags & 1) == 0)) {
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
  if (unit == 0 && v.raw_unit_type_code != 0 && !single_bit_code(v.raw_unit_type_code, 32))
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
  write_table_format(p, t.base_style, 4);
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
