/*
 * Rebuilds table cell styles from a flat run of DXF code and text pairs. The same code means
 * different things in different blocks, so the reader remembers the text of the last code 1 pair
 * and uses it to choose the field a value goes to. Pairs must arrive in file order, because
 * margins are told apart by position alone and a border's edge comes before its block opens. Each
 * new style and border starts from preset values, which stay wherever the input has no pair for
 * them.
 */
#include "io/dxf/cell_style_pairs.h"

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

std::int64_t integer_of(std::string_view t, int bits) { return parse_decimal(str_trim(t), bits).value_or(0); }

// 62: a colour number (a value that is no 16-bit integer gives ByLayer); 420: the
// red, green and blue of bits 16-23, 8-15 and 0-7 (all 0 when it is no 32-bit integer).
void take_color(Color& c, std::int32_t code, std::string_view t) {
  if (code == 62) {
    const auto v = parse_decimal(str_trim(t), 16);
    c = v ? color_from_number(static_cast<std::int16_t>(*v)) : Color::by_layer();
  } else if (code == 420) {
    const auto v = parse_decimal(str_trim(t), 32);
    // Unsigned bits make the shifts plain, and each cast keeps the low byte: 16744448 is 0xFF8000,
    // giving red 255, green 128, blue 0.
    const auto bits = v ? static_cast<std::uint32_t>(*v) : 0u;
    c = Color::rgb(static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                   static_cast<std::uint8_t>(bits));
  }
}

// These values survive when a style is written with data flags of 0, since its content format
// pairs are then left out.
TableStyleCellStyle new_cell_style() {
  TableStyleCellStyle s;
  s.background_color = Color::by_layer();
  s.content_format.value_data_type = 512;
  s.content_format.alignment = 5;
  s.content_format.content_color = Color::by_block();
  s.content_format.block_scale = 1.0;
  s.content_format.text_height = 0.18;
  return s;
}

// A border as a grid block begins it: hidden until the block's 93 of 0 shows it.
TableStyleBorder new_border(std::int32_t edge) {
  TableStyleBorder b;
  b.edge_flags = edge;
  b.line_weight = LineWeight::by_block();
  b.color = Color::by_block();
  b.border_type = 1;
  b.invisible = true;
  return b;
}

}  // namespace

void CellStyleReader::take(std::int32_t code, std::string_view t) {
  // The empty marker matters: inside an open block a 300 of "CELLSTYLE" is an ordinary value, such
  // as a style of that name, and must not begin another style.
  if (code == 300 && t == "CELLSTYLE" && marker_.empty()) {
    styles_.push_back(new_cell_style());
    return;
  }
  if (styles_.empty()) return;
  TableStyleCellStyle& s = styles_.back();
  auto i32 = [&] { return static_cast<std::int32_t>(integer_of(t, 32)); };
  auto i16 = [&] { return static_cast<std::int16_t>(integer_of(t, 16)); };
  TableStyleBorder* border = marker_ == "GRIDFORMAT_BEGIN" && !s.borders.empty() ? &s.borders.back() : nullptr;
  TableStyleContentFormat& f = s.content_format;
  const bool style = marker_ == "CELLSTYLE_BEGIN", table = marker_ == "TABLEFORMAT_BEGIN",
             content = marker_ == "CONTENTFORMAT_BEGIN", margins = marker_ == "CELLMARGIN_BEGIN";
  switch (code) {
    case 1:
      marker_ = std::string(t);
      if (marker_ == "GRIDFORMAT_BEGIN") {
        s.borders.push_back(new_border(pending_edge_));
        border_opened_ = true;
      }
      // Each margin block counts its 40s from the first slot again.
      if (marker_ == "CELLMARGIN_BEGIN") margin_ = 0;
      return;
    case 309:
      // A lone end marker is how the writer's output form stores a border of no edge. Edges 1, 0,
      // 4 therefore read back as three borders, with the middle one in its place.
      if (t == "GRIDFORMAT_END") {
        // A grid block whose begin went unseen still stands for a border.
        if (!border_opened_) s.borders.push_back(new_border(0));
        border_opened_ = false;
        // Without this reset, a later grid lacking its own 95 would take over this edge.
        pending_edge_ = 0;
        // Nested blocks sit directly in the table format, so closing one returns there and no
        // stack is needed.
        marker_ = "TABLEFORMAT_BEGIN";
      } else if (t == "CELLMARGIN_END" || t == "CONTENTFORMAT_END") {
        marker_ = "TABLEFORMAT_BEGIN";
      } else {
        marker_.clear();
      }
      return;
    case 300:
      // The 300 "CONTENTFORMAT" title arrives while the table block is open, matches neither test
      // and is dropped.
      if (style) s.name = std::string(t);
      if (content) f.value_format = std::string(t);
      return;
    case 90:
      if (style) s.style_id = i32();
      if (table) s.style_type = i32();
      if (content) f.property_override_flags = i32();
      if (border != nullptr) border->property_override_flags = i32();
      return;
    case 91:
      if (style) s.style_class = i32();
      if (table) s.property_override_flags = i32();
      if (content) f.property_flags = i32();
      if (border != nullptr) border->border_type = i32() == 2 ? 2 : 1;
      return;
    case 92:
      if (table) s.merge_flags = i32();
      if (content) f.value_data_type = i32();
      // A value that is no 16-bit integer is 0, as for every number of the blocks.
      if (border != nullptr) border->line_weight = LineWeight::from_code(i16());
      return;
    case 93:
      if (table) s.content_layout_flags = i32();
      if (content) f.value_unit_type = i32();
      if (border != nullptr) border->invisible = i32() != 0;
      return;
    case 94:
      // In the table block 94 is the grid count, which is ignored: the grid blocks themselves
      // determine the borders.
      if (content) f.alignment = i32();
      return;
    // The edge precedes its GRIDFORMAT_BEGIN, so it is held until that pair creates the border.
    case 95: pending_edge_ = i32(); return;
    case 40:
      if (margins) {
        double* slots[] = {&s.vertical_margin, &s.horizontal_margin, &s.bottom_margin, &s.right_margin,
                           &s.margin_horizontal_spacing, &s.margin_vertical_spacing};
        *slots[margin_ < 6 ? margin_ : 5] = real_text_or_zero(t);
        // The index stops at 6, so a seventh or later 40 overwrites the last slot instead of
        // running past the array.
        if (margin_ < 6) ++margin_;
      }
      if (border != nullptr) border->double_line_spacing = real_text_or_zero(t);
      if (content) f.rotation = real_text_or_zero(t);
      return;
    case 62:
    case 420:
      if (content) take_color(f.content_color, code, t);
      if (table) take_color(s.background_color, code, t);
      if (border != nullptr) take_color(border->color, code, t);
      return;
    case 340:
      if (content) f.text_style_handle = handle_text_or_none(t);
      if (border != nullptr) border->linetype_handle = handle_text_or_none(t);
      return;
    // This code and the three after it are written in one block only, so they are taken without
    // checking the marker.
    case 140: f.block_scale = real_text_or_zero(t); return;
    case 144: f.text_height = real_text_or_zero(t); return;
    case 170: s.data_flags = i16(); return;
    case 171: s.margin_override_flags = i16(); return;
    default: return;
  }
}

std::vector<TableStyleCellStyle> cell_styles_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  CellStyleReader reader;
  for (const auto& [code, text] : pairs) {
    if (code == 1001) break;
    reader.take(code, text);
  }
  // styles() returns a reference, so without the move the whole vector would be copied out of the
  // local reader.
  return std::move(reader.styles());
}

}  // namespace dwgforge::io::dxf
