// The named cell styles of a cell style map in their DXF form: per style 300
// "CELLSTYLE", a format block (1 "TABLEFORMAT_BEGIN" ... 309 "TABLEFORMAT_END", with
// its content format, margins and borders in nested blocks) and the style's id, class
// and name (1 "CELLSTYLE_BEGIN" ... 309 "CELLSTYLE_END"). Both directions live here:
// the DXF reader and writer and the DWG reader and writer share them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/object_records.h"

namespace dwgforge::io::dxf {

// Reads cell styles pair by pair. A style is begun by 300 "CELLSTYLE" while no format
// block is open; every other pair applies to the last style (none: dropped), by the
// block it stands in. Values that are not numbers of their field give 0 (colours
// ByLayer); pairs of no block row are dropped.
class CellStyleReader {
 public:
  void take(std::int32_t code, std::string_view text);
  std::vector<TableStyleCellStyle>& styles() { return styles_; }

 private:
  std::vector<TableStyleCellStyle> styles_;
  std::string marker_;  // the format block open (the text of the last code-1 pair)
  std::int32_t pending_edge_ = 0;
  bool border_opened_ = false;  // a GRIDFORMAT_BEGIN since the last GRIDFORMAT_END
  int margin_ = 0;
};

// The styles of a record's pairs (extended data, from the first 1001, aside).
std::vector<TableStyleCellStyle> cell_styles_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs);

// A colour as a style record writes it: the index under 62, a true colour also under 420.
template <typename Sink>
void write_style_color(Sink& p, const Color& c) {
  p.integer(62, c.to_aci());
  if (c.kind == ColorKind::Rgb) p.integer(420, c.true_color_value());
}

// One named cell style as the pairs above. `Sink` takes text(code, text),
// integer(code, value), real(code, value) and handle(code, handle); integers take the
// width their code calls for.
// The content format, margins and borders are written when the style's flags say it
// has them (data flags, margin override flags), as the readers expect. `as_output`
// gives the form of a written file: six grids at most, a grid of no edge as its end
// marker alone; without it every border is kept with all its values.
template <typename Sink>
void write_cell_style_pairs(const TableStyleCellStyle& s, Sink& p, bool as_output = false) {
  p.text(300, "CELLSTYLE");
  p.text(1, "TABLEFORMAT_BEGIN");
  p.integer(90, s.style_type);
  p.integer(170, s.data_flags);
  if (s.data_flags != 0) {
    p.integer(91, s.property_override_flags);
    p.integer(92, s.merge_flags);
    write_style_color(p, s.background_color);
    p.integer(93, s.content_layout_flags);
    const TableStyleContentFormat& f = s.content_format;
    p.text(300, "CONTENTFORMAT");
    p.text(1, "CONTENTFORMAT_BEGIN");
    p.integer(90, f.property_override_flags);
    p.integer(91, f.property_flags);
    p.integer(92, f.value_data_type);
    p.integer(93, f.value_unit_type);
    p.text(300, f.value_format);
    p.real(40, f.rotation);
    p.real(140, f.block_scale);
    p.integer(94, f.alignment);
    write_style_color(p, f.content_color);
    p.handle(340, f.text_style_handle);
    p.real(144, f.text_height);
    p.text(309, "CONTENTFORMAT_END");
    p.integer(171, s.margin_override_flags);
    if (s.margin_override_flags != 0) {
      p.text(301, "MARGIN");
      p.text(1, "CELLMARGIN_BEGIN");
      for (double m : {s.vertical_margin, s.horizontal_margin, s.bottom_margin, s.right_margin,
                       s.margin_horizontal_spacing, s.margin_vertical_spacing})
        p.real(40, m);
      p.text(309, "CELLMARGIN_END");
    }
    const std::size_t grids = as_output ? std::min<std::size_t>(s.borders.size(), 6) : s.borders.size();
    p.integer(94, static_cast<std::int64_t>(grids));
    for (std::size_t i = 0; i < grids; ++i) {
      const TableStyleBorder& b = s.borders[i];
      if (as_output && b.edge_flags == 0) {
        p.text(309, "GRIDFORMAT_END");
        continue;
      }
      p.integer(95, b.edge_flags);
      p.text(302, "GRIDFORMAT");
      p.text(1, "GRIDFORMAT_BEGIN");
      p.integer(90, b.property_override_flags);
      p.integer(91, b.border_type);
      write_style_color(p, b.color);
      p.integer(92, b.line_weight.to_code());
      p.handle(340, b.linetype_handle);
      p.integer(93, b.invisible ? 1 : 0);
      p.real(40, b.double_line_spacing);
      p.text(309, "GRIDFORMAT_END");
    }
  }
  p.text(309, "TABLEFORMAT_END");
  p.text(1, "CELLSTYLE_BEGIN");
  p.integer(90, s.style_id);
  p.integer(91, s.style_class);
  p.text(300, s.name);
  p.text(309, "CELLSTYLE_END");
}

}  // namespace dwgforge::io::dxf
