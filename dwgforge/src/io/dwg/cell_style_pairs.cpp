/*
 * Turns a flat run of DXF code and text pairs into cell styles in one pass. A 300 "CELLSTYLE" pair
 * opens a style, and marks under codes 1 and 309 move a state that names the current block. That
 * block decides what a code means: 90 is the style type in the format block but the id in the
 * style block. Values go to the newest style, so a format block and the style block after it fill
 * the same record.
 */
#include "io/dwg/cell_style_pairs.h"

#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dwg {
namespace {

// Text that gives no number counts as 0, and the pass goes on with the next pair.
std::int64_t integer(const std::string& t) {
  return io::dxf::parse_decimal(io::dxf::str_trim(t), 64).value_or(0);
}
double real(const std::string& t) { return io::dxf::parse_real(io::dxf::str_trim(t)).value_or(0.0); }
Handle handle(const std::string& t) { return io::dxf::parse_handle_text(io::dxf::str_trim(t)).value_or(kNoHandle); }

LineWeight line_weight(std::int64_t code) {
  // -2 and -3 must be tested before the general negative case, which takes the rest, -1 included,
  // as by layer.
  if (code == -2) return LineWeight::by_block();
  if (code == -3) return LineWeight::default_weight();
  if (code < 0) return LineWeight::by_layer();
  return LineWeight::width(static_cast<std::int16_t>(code));
}

// A colour pair: the index under 62, the true colour under 420 after it.
void take_color(Color& c, std::int32_t code, const std::string& t) {
  if (code == 62) c = Color::from_aci(static_cast<std::int16_t>(integer(t)));
  if (code == 420) {
    const auto v = static_cast<std::uint32_t>(integer(t));
    // Each cast keeps the low eight bits: 16744448 is 0xFF8000, so red 255, green 128, blue 0.
    c = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
}

}  // namespace

std::vector<TableStyleCellStyle> cell_styles_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  enum class Block { None, Format, Content, Margin, Grid, Style };
  std::vector<TableStyleCellStyle> out;
  Block block = Block::None;
  int margin = 0;
  for (const auto& [code, raw] : pairs) {
    const std::string t(io::dxf::str_trim(raw));
    // 300 is also a value code in the content and style blocks, so inside a block the text
    // "CELLSTYLE" is a value and opens nothing.
    if (code == 300 && t == "CELLSTYLE" && block == Block::None) {
      out.emplace_back();
      block = Block::None;
      continue;
    }
    // Before the first style there is no back() to fill.
    if (out.empty()) continue;
    TableStyleCellStyle& s = out.back();
    if (code == 1) {
      if (t == "TABLEFORMAT_BEGIN") block = Block::Format;
      if (t == "CONTENTFORMAT_BEGIN") block = Block::Content;
      // The comma keeps the reset under the same if, so each margin block counts its values from
      // the first margin again.
      if (t == "CELLMARGIN_BEGIN") block = Block::Margin, margin = 0;
      if (t == "GRIDFORMAT_BEGIN") block = Block::Grid;
      if (t == "CELLSTYLE_BEGIN") block = Block::Style;
      continue;
    }
    if (code == 309) {
      // The end of a block inside the format block goes back to it.
      block = t == "CONTENTFORMAT_END" || t == "CELLMARGIN_END" || t == "GRIDFORMAT_END" ? Block::Format : Block::None;
      continue;
    }
    const std::int64_t n = code == 300 || code == 301 || code == 302 ? 0 : integer(t);
    switch (block) {
      case Block::Format:
        if (code == 90) s.style_type = static_cast<std::int32_t>(n);
        if (code == 170) s.data_flags = static_cast<std::int16_t>(n);
        if (code == 91) s.property_override_flags = static_cast<std::int32_t>(n);
        if (code == 92) s.merge_flags = static_cast<std::int32_t>(n);
        take_color(s.background_color, code, t);
        if (code == 93) s.content_layout_flags = static_cast<std::int32_t>(n);
        if (code == 171) s.margin_override_flags = static_cast<std::int16_t>(n);
        // Each 95 opens a border, which the grid block after it completes through back().
        if (code == 95) s.borders.emplace_back().edge_flags = static_cast<std::int32_t>(n);
        break;
      case Block::Content: {
        TableStyleContentFormat& f = s.content_format;
        if (code == 90) f.property_override_flags = static_cast<std::int32_t>(n);
        if (code == 91) f.property_flags = static_cast<std::int32_t>(n);
        if (code == 92) f.value_data_type = static_cast<std::int32_t>(n);
        if (code == 93) f.value_unit_type = static_cast<std::int32_t>(n);
        // Kept untrimmed, so blanks at the ends of the format stay.
        if (code == 300) f.value_format = raw;
        if (code == 40) f.rotation = real(t);
        if (code == 140) f.block_scale = real(t);
        if (code == 94) f.alignment = static_cast<std::int32_t>(n);
        take_color(f.content_color, code, t);
        if (code == 340) f.text_style_handle = handle(t);
        if (code == 144) f.text_height = real(t);
        break;
      }
      case Block::Margin:
        if (code == 40) {
          // All six values share code 40, so only their order tells them apart; a seventh is
          // passed over.
          double* margins[] = {&s.vertical_margin, &s.horizontal_margin, &s.bottom_margin, &s.right_margin,
                               &s.margin_horizontal_spacing, &s.margin_vertical_spacing};
          if (margin < 6) *margins[margin++] = real(t);
        }
        break;
      case Block::Grid: {
        // A grid block with no 95 before it still needs a border to fill.
        if (s.borders.empty()) s.borders.emplace_back();
        TableStyleBorder& b = s.borders.back();
        if (code == 90) b.property_override_flags = static_cast<std::int32_t>(n);
        if (code == 91) b.border_type = static_cast<std::int16_t>(n);
        take_color(b.color, code, t);
        if (code == 92) b.line_weight = line_weight(n);
        if (code == 340) b.linetype_handle = handle(t);
        if (code == 93) b.invisible = n != 0;
        if (code == 40) b.double_line_spacing = real(t);
        break;
      }
      case Block::Style:
        if (code == 90) s.style_id = static_cast<std::int32_t>(n);
        if (code == 91) s.style_class = static_cast<std::int32_t>(n);
        if (code == 300) s.name = raw;
        break;
      case Block::None: break;
    }
  }
  return out;
}

}  // namespace dwgforge::io::dwg
