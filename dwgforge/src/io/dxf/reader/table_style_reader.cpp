#include "io/dxf/reader/table_style_reader.h"

#include <algorithm>

#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

// Where the border of DXF number k (the code less its family's base: top, inside
// horizontal, bottom, left, inside vertical, right, as AutoCAD's grid lines run) sits
// in the model's top, right, bottom, left, inside vertical, inside horizontal order,
// the order the DWG records' edge bits give, so that a border keeps its edge from one
// format to the other.
constexpr int kBorderPosition[6] = {0, 5, 2, 3, 4, 1};

// The text and fill colour numbers of a row: 257 and above wrap to the palette,
// negatives (a layer switched off) count by magnitude.
Color row_color(std::int16_t v) {
  // 257 is the colour "none", as drawings write a fill that is off.
  if (v == 257) return Color::none();
  if (v >= 257) v = static_cast<std::int16_t>(v % 256);
  if (v == 0) return Color::by_block();
  if (v == 256) return Color::by_layer();
  if (v < 0) return Color::from_index(static_cast<std::uint8_t>(std::min(-static_cast<int>(v), 255)));
  return Color::from_index(static_cast<std::uint8_t>(v));
}

class TableStyleBuilder {
 public:
  TableStyleBuilder() : style_("Standard") {}

  void take(const DxfPair& p) {
    raw_.emplace_back(p.code, p.text);
    const std::int32_t c = p.code;
    // Extended data: only the annotative application's last 1070 means something here.
    if (c >= 1000) {
      if (c == 1001) annotative_app_ = p.text == "AcadAnnotative";
      if (c == 1070 && annotative_app_) {
        if (auto v = p.as_i16()) style_.annotative = *v != 0;
      }
      return;
    }
    if (c == 102) {
      const std::string_view t = str_trim(p.text);
      group_ = t == "{ACAD_REACTORS" ? 1 : t == "{ACAD_XDICTIONARY" ? 2 : (!t.empty() && t[0] == '{') ? 3 : 0;
      return;
    }
    if (group_ == 1 && c == 330) {
      if (auto h = parse_handle_text(p.text)) style_.reactors.push_back(*h);
      return;
    }
    if (group_ == 2 && c == 360) {
      if (auto h = parse_handle_text(p.text)) style_.xdictionary_handle = *h;
      return;
    }
    if (group_ != 0) return;
    TableRowStyle* row = rows_.empty() ? nullptr : &rows_.back();
    const auto s = p.as_i16();
    switch (c) {
      case 1: if (row) row->format_string = p.text; break;
      case 3:
        style_.description = p.text;
        description_seen_ = true;
        break;
      case 5:
        if (auto h = parse_handle_text(p.text)) style_.handle = *h;
        break;
      case 7:
        if (rows_.size() < 3) {
          TableRowStyle r = TableRowStyle::data();
          r.text_style_name = p.text;
          rows_.push_back(std::move(r));
        }
        break;
      case 40: if (auto v = p.as_real()) style_.horizontal_cell_margin = *v; break;
      case 41: if (auto v = p.as_real()) style_.vertical_cell_margin = *v; break;
      case 62: if (row && s) row->text_color = row_color(*s); break;
      case 63: if (row && s) row->fill_color = row_color(*s); break;
      case 64: case 65: case 66: case 67: case 68: case 69:
        if (row && s) row->borders[kBorderPosition[c - 64]].color = Color::from_aci(*s);
        break;
      case 70: if (s) style_.flow_direction = *s == 1 ? 1 : 0; break;
      case 71: if (s) style_.flags = *s; break;
      case 90: if (auto v = p.as_i32(); row && v) row->data_type = *v; break;
      case 91: if (auto v = p.as_i32(); row && v) row->unit_type = *v; break;
      case 140: if (auto v = p.as_real(); row && v) row->text_height = *v; break;
      case 170: if (row && s) row->alignment = *s >= 1 && *s <= 9 ? *s : 5; break;
      case 274: case 275: case 276: case 277: case 278: case 279:
        if (row && s) row->borders[kBorderPosition[c - 274]].line_weight = LineWeight::from_code(*s);
        break;
      case 280:
        if (s) {
          if (description_seen_) style_.title_suppressed = *s != 0;
          else style_.version = *s;
        }
        break;
      case 281: if (s) style_.header_suppressed = *s != 0; break;
      case 283: if (row && s) row->fill_enabled = *s != 0; break;
      case 284: case 285: case 286: case 287: case 288: case 289:
        if (row && s) row->borders[kBorderPosition[c - 284]].invisible = *s == 0;
        break;
      case 330:
        // The owner; reactors stand in their own group above.
        if (auto h = parse_handle_text(p.text)) style_.owner_handle = *h;
        break;
      case 420: if (auto v = true_color_of(p); row && v) row->text_color = *v; break;
      case 421: if (auto v = true_color_of(p); row && v) row->fill_color = *v; break;
      case 422: case 423: case 424: case 425: case 426: case 427:
        if (auto v = true_color_of(p); row && v) row->borders[kBorderPosition[c - 422]].color = *v;
        break;
      default: break;
    }
  }

  TableStyle finish() && {
    // The rows stand in the order data, title, header, as AutoCAD writes them.
    TableRowStyle* slots[3] = {&style_.data_row, &style_.title_row, &style_.header_row};
    for (std::size_t i = 0; i < rows_.size(); ++i) *slots[i] = std::move(rows_[i]);
    if (style_.title_suppressed) style_.flags = static_cast<std::int16_t>(style_.flags | 1);
    if (style_.header_suppressed) style_.flags = static_cast<std::int16_t>(style_.flags | 2);
    style_.title_suppressed = (style_.flags & 1) != 0;
    style_.header_suppressed = (style_.flags & 2) != 0;
    style_.raw_dxf_codes = std::move(raw_);
    return std::move(style_);
  }

 private:
  TableStyle style_;
  std::vector<TableRowStyle> rows_;
  std::vector<std::pair<std::int32_t, std::string>> raw_;
  bool description_seen_ = false;
  bool annotative_app_ = false;
  int group_ = 0;  // 0 outside, 1 reactors, 2 extension dictionary, 3 other application group
};

}  // namespace

std::variant<TableStyle, CadError> read_table_style(DxfStreamReader& reader) {
  TableStyleBuilder builder;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    builder.take(*r.pair);
  }
  return std::move(builder).finish();
}

TableStyle table_style_from_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  TableStyleBuilder builder;
  for (const auto& [code, text] : pairs) builder.take(parse_group_value(code, text));
  return std::move(builder).finish();
}

}  // namespace dwgforge::io::dxf
