/*
 * Writes the body of a table entity in one of two layouts, which write_table_body picks by
 * version: from AC1024 a nested record of columns, rows, cells and styles, before that a flat grid
 * of cells followed by table-wide overrides. Plain values go to the data writer and references to
 * the handle writer, so the order of calls on each writer is part of the format, and one write too
 * few or too many shifts what is read after it. Optional parts are announced by a flag or count
 * written ahead of them. write_cell_value serves both layouts and adapts to the version itself.
 */
#include "io/dwg/table_content_writers.h"

#include <string_view>

#include "base/text.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dwg/table_content_readers.h"
#include "io/dxf/code_page.h"

namespace dwgforge::io::dwg {
namespace {

// Table styles, cell styles and content formats carry their colours in the AC1018
// form in every version.
void write_true_color(BitWriter& d, const Color& c) {
  // The short is zero for every colour, indexed ones included; what the colour is lies wholly in
  // the long that color_value returns.
  d.write_bit_short(0);
  d.write_bit_long(static_cast<std::int32_t>(color_value(c)));
  d.write_byte(0);
}

// The string data of a string or general value, raw on the main stream: the code
// page's bytes and a zero before AC1021, UTF-16 units and a zero unit from AC1021.
void write_cell_text(BitWriter& d, std::string_view text) {
  // The length counts bytes, not characters, and includes the terminator: "AB" gives 2 * 2 + 2 = 6
  // here and 2 + 1 = 3 in the code page branch. Empty text still writes a length, 2 or 1, and its
  // zero. Each unit goes out low byte first, and a character outside the basic plane counts as two
  // units.
  if (d.version() >= DwgVersion::AC1021) {
    const std::u16string units = lumetra::base::Utf8ToUtf16(std::string(text));
    d.write_bit_long(static_cast<std::int32_t>(2 * units.size() + 2));
    for (char16_t u : units) {
      d.write_byte(static_cast<std::uint8_t>(u & 0xFF));
      d.write_byte(static_cast<std::uint8_t>(u >> 8));
    }
    d.write_byte(0);
    d.write_byte(0);
    return;
  }
  const std::string bytes = io::dxf::code_page::encode_text(text, d.code_page());
  // The size is that of the encoded bytes, which can differ from the UTF-8 length of text.
  d.write_bit_long(static_cast<std::int32_t>(bytes.size() + 1));
  d.write_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  d.write_byte(0);
}

// Columns, rows and cells share this list form. The count comes first, so an empty list is a
// single zero, and the values keep their general type bit.
void write_custom_items(TableRecordStreams& out, const std::vector<TableCustomData>& items) {
  out.data.write_bit_long(static_cast<std::int32_t>(items.size()));
  for (const TableCustomData& item : items) {
    out.data.write_text(item.name);
    write_cell_value(out, item.value, true);
  }
}

// Carries no presence flag of its own: write_cell has already written how many geometries follow.
void write_geometry(BitWriter& d, const CellContentGeometry& g) {
  d.write_3bit_double(g.distance_to_top_left);
  d.write_3bit_double(g.distance_to_center);
  d.write_bit_double(g.width);
  d.write_bit_double(g.height);
  d.write_bit_double(g.outer_width);
  d.write_bit_double(g.outer_height);
  d.write_bit_long(g.flags);
}

// The eleven fields of a content format block, in the order the readers take them.
void write_content_format(TableRecordStreams& out, const ContentFormat& f) {
  // The fields are written in an order that differs from the one the callers fill the struct in:
  // text height comes before alignment there but last here. An absent text style still writes
  // kNoHandle, so the handle stream holds one entry per format block whatever the style.
  BitWriter& d = out.data;
  d.write_bit_long(f.override_flags);
  d.write_bit_long(f.property_flags);
  d.write_bit_long(f.value_data_type);
  d.write_bit_long(f.value_unit_type);
  d.write_text(f.value_format);
  d.write_bit_double(f.rotation);
  d.write_bit_double(f.scale);
  d.write_bit_long(f.alignment);
  write_true_color(d, f.color);
  out.handles.write_handle(5, f.text_style.value_or(kNoHandle));
  d.write_bit_double(f.text_height);
}

void write_content(TableRecordStreams& out, const CellContent& c) {
  BitWriter& d = out.data;
  // The type decides what comes next: a value goes into the data stream, a field or block is one
  // entry in the handle stream, and an unknown type adds nothing. The attribute count and the
  // format flag follow in all four cases.
  d.write_bit_long(static_cast<std::int32_t>(c.content_type));
  switch (c.content_type) {
    case CellContentType::Value: write_cell_value(out, c.value, true); break;
    case CellContentType::Field: out.handles.write_handle(5, out.reference(c.field_handle)); break;
    case CellContentType::Block: out.handles.write_handle(5, out.reference(c.block_handle)); break;
    case CellContentType::Unknown: break;
  }
  d.write_bit_long(static_cast<std::int32_t>(c.attributes.size()));
  for (const TableAttribute& a : c.attributes) {
    out.handles.write_handle(5, out.reference(a.definition_handle));
    d.write_text(a.value);
    d.write_bit_long(a.index);
  }
  const bool format = has_content_format(c);
  d.write_bit_short(format ? 1 : 0);
  if (!format) return;
  // The braces fill ContentFormat by position, so reordering its members would silently mix up
  // fields of the same type.
  write_content_format(out, ContentFormat{c.format_override_flags, c.format_property_flags, c.format_value_data_type,
                                          c.format_value_unit_type, c.value_format, c.rotation, c.scale,
                                          c.text_height, c.alignment, c.color,
                                          out.text_style(c.text_style_handle, c.text_style_name)});
}

// A cell whose style carries the older per-cell override bits is written as the
// content form states the same overrides.
TableCell normalized_cell(const TableCell& cell) {
  // The style must be present, as write_cell checks before calling. Working on a copy leaves the
  // caller's table as it was.
  TableCell copy = cell;
  CellStyle& s = *copy.style;
  for (CellContent& c : copy.contents) {
    // A content that already states a data type is left alone. Otherwise text or a field gives
    // type 4 with the two lowest override bits set, and anything else gives type 512 with no bits
    // added.
    if (c.format_value_data_type != 0) continue;
    if (!c.value.text.empty() || c.field_handle) {
      c.format_value_data_type = 4;
      c.format_override_flags |= 3;
    } else {
      c.format_value_data_type = 512;
    }
  }
  // The two flag words are kept apart. With legacy bits set, own describes only the border loop
  // below, and f is built from the property flags alone; otherwise f joins both. Both are read
  // here because the style's flags are overwritten at the end.
  const std::int32_t own = s.override_flags;
  const std::int32_t f = (s.legacy_override_bits ? 0 : own) | static_cast<std::int32_t>(s.property_flags.bits);
  // In the content form these three properties are stated by the content's own format block, so
  // each one that is flagged is copied to every content together with its override bit.
  for (CellContent& c : copy.contents) {
    if (f & cell_style_property::kTextHeight) {
      c.format_override_flags |= cell_style_property::kTextHeight;
      c.text_height = s.text_height;
    }
    if (f & cell_style_property::kTextStyle) {
      c.format_override_flags |= cell_style_property::kTextStyle;
      c.text_style_handle = s.text_style_handle;
      c.text_style_name = s.text_style_name;
    }
    if (f & cell_style_property::kContentColor) {
      c.format_override_flags |= cell_style_property::kContentColor;
      c.color = s.content_color;
    }
  }
  // A flagged background on a cell without fill is stated as the by-block colour, since the
  // content form written here has no separate fill switch.
  if ((f & cell_style_property::kBackgroundColor) && !s.fill_enabled) s.background_color = Color::by_block();
  CellBorder* borders[] = {&s.top_border, &s.right_border, &s.bottom_border, &s.left_border};
  // The legacy word has one colour bit and one weight bit per edge, in the order top, right,
  // bottom, left: for the right edge, i = 1, they are 0x80 and 0x800. The weight bit stands for
  // visibility too, because write_cell_override writes both under it. Marking the edge as applied
  // is what makes write_model_cell_style list the border at all.
  for (int i = 0; i < 4; ++i) {
    const bool color = (own & (0x40 << i)) != 0;
    const bool weight = (own & (0x400 << i)) != 0;
    if (color) borders[i]->override_flags.bits |= border_property::kColor;
    if (weight) borders[i]->override_flags.bits |= border_property::kLineWeight | border_property::kInvisibility;
    if (color || weight) s.applied_border_edges.bits |= cell_edge::kOwnBorders[i];
  }
  // The mask clears bits 5 to 7 and everything from bit 19 up, so 0x61 becomes 0x01. Clearing the
  // property flags and the legacy mark as well leaves the copy in the content form, with each
  // override stated in one place.
  s.override_flags = f & 0x7FF1F;
  s.property_flags.bits = 0;
  s.legacy_override_bits = false;
  return copy;
}

void write_cell(TableRecordStreams& out, const TableCell& stored) {
  // Both choices for cell are named objects, so the reference binds without another copy, and
  // normalized has to live as long as cell is used. A cell with no style, or with one free of
  // legacy bits, is written as stored.
  const bool normalize = stored.style && stored.style->legacy_override_bits;
  const TableCell normalized = normalize ? normalized_cell(stored) : TableCell{};
  const TableCell& cell = normalize ? normalized : stored;
  BitWriter& d = out.data;
  d.write_bit_long(static_cast<std::int32_t>(cell.state.bits));
  d.write_text(cell.tooltip);
  d.write_bit_long(cell.custom_data);
  write_custom_items(out, cell.custom_data_items);
  // The link handle and its three numbers exist only after a 1. Nothing is added to the handle
  // stream for an unlinked cell.
  d.write_bit_long(cell.has_linked_data ? 1 : 0);
  if (cell.has_linked_data) {
    out.handles.write_handle(5, out.reference(cell.data_link_handle));
    d.write_bit_long(cell.data_link_rows);
    d.write_bit_long(cell.data_link_columns);
    d.write_bit_long(cell.data_link_unknown);
  }
  d.write_bit_long(static_cast<std::int32_t>(cell.contents.size()));
  for (const CellContent& c : cell.contents) write_content(out, c);
  write_model_cell_style(out, cell.style);
  d.write_bit_long(cell.style_id);
  // The geometry list: the cell's own list, else the first content's geometry, else
  // the cell's geometry; a cell may say it has geometry with an empty list.
  std::vector<CellContentGeometry> geometries = cell.geometries;
  bool has = !geometries.empty();
  if (!has) {
    // Only the first content that has a geometry supplies one; those of later contents are not
    // added.
    for (const CellContent& c : cell.contents) {
      if (c.geometry) {
        geometries.push_back(*c.geometry);
        break;
      }
    }
    if (geometries.empty() && cell.geometry) geometries.push_back(*cell.geometry);
    // Any of these being set keeps the block even when no geometry was found. A cell with just a
    // gap width of 2.5, for example, writes a 1, its scalars and handle, then a count of 0.
    has = !geometries.empty() || cell.geometry_handle || cell.geometry_data_flag != 0 ||
          cell.geometry_width_with_gap != 0.0 || cell.geometry_height_with_gap != 0.0 || cell.geometry_flags != 0 ||
          cell.flag != 0;
  }
  d.write_bit_long(has ? 1 : 0);
  if (!has) return;
  d.write_bit_long(cell.geometry_data_flag);
  d.write_bit_double(cell.geometry_width_with_gap);
  d.write_bit_double(cell.geometry_height_with_gap);
  out.handles.write_handle(5, out.reference(cell.geometry_handle));
  d.write_bit_long(static_cast<std::int32_t>(geometries.size()));
  for (const CellContentGeometry& g : geometries) write_geometry(d, g);
}

// ---- the older table body ----------------------------------------------------------

void write_line_weight(BitWriter& d, const LineWeight& w) { d.write_bit_short(w.to_code()); }

// The first content of a kind, else none.
const CellContent* first_content(const TableCell& cell, CellContentType type) {
  for (const CellContent& c : cell.contents) {
    if (c.content_type == type) return &c;
  }
  return nullptr;
}

void write_cell_override(TableRecordStreams& out, const TableCell& cell) {
  BitWriter& d = out.data;
  // The flag word goes out first and tells a reader which of the following fields exist, so it has
  // to come from the same style s that the fields are taken from. The caller makes sure that the
  // cell has a style.
  const CellStyle s = legacy_cell_style(cell);
  const std::int32_t f = s.override_flags;
  d.write_bit_long(f);
  d.write_byte(static_cast<std::uint8_t>(cell.virtual_edge));
  if (f & 0x01) d.write_bit_short(static_cast<std::int16_t>(s.alignment));
  // The bit says "no fill", the reverse of fill_enabled.
  if (f & 0x02) d.write_bit(!s.fill_enabled);
  if (f & 0x04) d.write_color(s.background_color);
  if (f & 0x08) d.write_color(s.content_color);
  if (f & 0x10) out.handles.write_handle(5, out.text_style(s.text_style_handle, s.text_style_name));
  if (f & 0x20) d.write_bit_double(s.text_height);
  const CellBorder* borders[] = {&s.top_border, &s.right_border, &s.bottom_border, &s.left_border};
  // Colour and weight are tested separately but written edge by edge: for the bottom edge, i = 2,
  // bit 0x100 brings the colour and 0x1000 the weight and visibility. Visible is 1 here, whereas
  // write_model_cell_style writes 1 for invisible.
  for (int i = 0; i < 4; ++i) {
    if (f & (0x40 << i)) d.write_color(borders[i]->color);
    if (f & (0x400 << i)) {
      write_line_weight(d, borders[i]->line_weight);
      d.write_bit_short(borders[i]->invisible ? 0 : 1);
    }
  }
}

void write_legacy_cell(TableRecordStreams& out, const TableCell& cell) {
  BitWriter& d = out.data;
  const DwgVersion v = out.version();
  // A value handle the file cannot hold is no value handle: the text is written.
  const Handle value = out.reference(cell.value_handle);
  const bool block = cell.cell_type == TableCellType::Block;
  // Text means a value handle or at least one content; a cell with neither is type 0. Block wins
  // over both.
  const bool text = !block && (value != kNoHandle || !cell.contents.empty());
  d.write_bit_short(block ? 2 : text ? 1 : 0);
  d.write_byte(cell.edge_flags);
  d.write_bit(cell.merged != 0);
  d.write_bit(cell.auto_fit);
  d.write_bit_long(cell.merge_width);
  d.write_bit_long(cell.merge_height);
  d.write_bit_double(cell.rotation);
  // One handle is written for every cell. The value handle goes first, then the block of the first
  // content, then kNoHandle.
  Handle reference = value;
  if (reference == kNoHandle && !cell.contents.empty()) reference = out.reference(cell.contents.front().block_handle);
  out.handles.write_handle(5, reference);
  // Inline text stands in for a missing handle, and only before AC1021; the AC1021 form carries
  // its text in the cell value at the end. The front content exists here: with no reference there
  // is no value handle either, so text can be true only because contents is not empty.
  if (text && reference == kNoHandle && v < DwgVersion::AC1021) {
    const CellValue& first = cell.contents.front().value;
    d.write_text(!first.formatted_value.empty() ? first.formatted_value : first.text);
  }
  if (block) {
    d.write_bit_double(cell.block_scale);
    // The attributes come from the first block content, which need not be the first content. A
    // block cell without one, or with no attributes, writes a zero bit and no count. Unlike in
    // write_content, the handle code is 4 and the index is a short.
    const CellContent* content = first_content(cell, CellContentType::Block);
    const bool attributes = content != nullptr && !content->attributes.empty();
    d.write_bit(attributes);
    if (attributes) {
      d.write_bit_short(static_cast<std::int16_t>(content->attributes.size()));
      for (const TableAttribute& a : content->attributes) {
        out.handles.write_handle(4, out.reference(a.definition_handle));
        d.write_bit_short(static_cast<std::int16_t>(a.index));
        d.write_text(a.value);
      }
    }
  }
  d.write_bit(cell.style.has_value());
  if (cell.style) write_cell_override(out, cell);
  // The value is written for every AC1021 cell, block and empty ones included. It comes from the
  // first value content, else from the first content of any type, else from a default value, so
  // the field is there even when nothing was stored.
  if (v == DwgVersion::AC1021) {
    d.write_bit_long(cell.flag);
    const CellContent* content = first_content(cell, CellContentType::Value);
    if (content == nullptr && !cell.contents.empty()) content = &cell.contents.front();
    write_cell_value(out, content != nullptr ? content->value : CellValue{}, true);
  }
}

void write_table_overrides(TableRecordStreams& out, const LegacyTableStyleOverride& o) {
  BitWriter& d = out.data;
  const std::int32_t g = o.flags;
  // As with a cell override, the flags say which fields follow. A set bit whose value is missing
  // writes a default, never nothing, since a reader counts on the bit.
  d.write_bit_long(g);
  if (g & 0x01) d.write_bit(o.title_suppressed.value_or(false));
  if (g & 0x02) d.write_bit(o.header_suppressed.value_or(false));
  if (g & 0x04) d.write_bit_short(o.flow_direction.value_or(0));
  if (g & 0x08) d.write_bit_double(o.horizontal_cell_margin.value_or(0.0));
  if (g & 0x10) d.write_bit_double(o.vertical_cell_margin.value_or(0.0));
  // Each triple of bits reads its list by position: the first set bit entry 0.
  auto triple = [&](int first_bit, auto&& write) {
    std::size_t at = 0;
    // With bits 5 and 7 set and 6 clear, bit 5 takes entry 0 and bit 7 takes entry 1, not entry 2.
    // A list shorter than the number of set bits is why each callback checks its index and falls
    // back to a default.
    for (int b = first_bit; b < first_bit + 3; ++b) {
      if ((g >> b & 1) != 0) write(at++);
    }
  };
  triple(5, [&](std::size_t i) { d.write_color(i < o.row_colors.size() ? o.row_colors[i] : Color::by_block()); });
  triple(8, [&](std::size_t i) { d.write_bit(i < o.row_fill_none.size() && o.row_fill_none[i]); });
  triple(11, [&](std::size_t i) {
    d.write_color(i < o.row_fill_colors.size() ? o.row_fill_colors[i] : Color::by_block());
  });
  triple(14, [&](std::size_t i) { d.write_bit_short(i < o.row_alignments.size() ? o.row_alignments[i] : 0); });
  triple(17, [&](std::size_t i) {
    std::optional<Handle> h;
    // A stored kNoHandle is passed on as no handle at all, which leaves text_style with the name
    // alone.
    if (i < o.text_style_handles.size() && o.text_style_handles[i] != kNoHandle) h = o.text_style_handles[i];
    out.handles.write_handle(5, out.text_style(h, i < o.text_style_names.size() ? o.text_style_names[i] : ""));
  });
  triple(20, [&](std::size_t i) { d.write_bit_double(i < o.row_heights.size() ? o.row_heights[i] : 0.0); });
}

// The three border blocks have the same shape, a presence bit, flags and one entry per set bit;
// the section picks the source list and the encoding of an entry.
enum class WrittenBorderSection { Colors, Weights, Visibility };

void write_border_overrides(BitWriter& d, const std::optional<LegacyBorderOverrides>& o, WrittenBorderSection kind) {
  d.write_bit(o.has_value());
  if (!o) return;
  d.write_bit_long(o->flags);
  std::size_t at = 0;
  // Entries are matched to set bits by position, as in the triples above: with bits 0, 3 and 5 set
  // they take entries 0, 1 and 2. The position moves on past the end of a short list too, where
  // the by-block colour, a weight of -1 or a visibility of 0 fills the gap.
  for (int bit = 0; bit < 18; ++bit) {
    if ((o->flags >> bit & 1) == 0) continue;
    const std::size_t listed = kind == WrittenBorderSection::Colors ? o->colors.size() : o->values.size();
    const bool have = at < listed;
    const std::int32_t value = have && kind != WrittenBorderSection::Colors ? o->values[at] : 0;
    switch (kind) {
      case WrittenBorderSection::Colors: d.write_color(have ? o->colors[at] : Color::by_block()); break;
      case WrittenBorderSection::Weights: d.write_bit_short(have ? static_cast<std::int16_t>(value) : -1); break;
      case WrittenBorderSection::Visibility: d.write_bit_short(static_cast<std::int16_t>(value & 0xFF)); break;
    }
    ++at;
  }
}

void write_legacy_table(TableRecordStreams& out, const Table& t) {
  BitWriter& d = out.data;
  d.write_bit_short(static_cast<std::int16_t>(t.value_flags & 0xFFFF));
  d.write_3bit_double(t.horizontal_direction);
  // Both counts come before any widths or heights, because the sizes and the cell grid after them
  // have no counts of their own.
  d.write_bit_long(static_cast<std::int32_t>(t.columns.size()));
  d.write_bit_long(static_cast<std::int32_t>(t.rows.size()));
  for (const TableColumn& c : t.columns) d.write_bit_double(c.width);
  for (const TableRow& r : t.rows) d.write_bit_double(r.height);
  out.handles.write_handle(5, out.reference(t.table_style_handle));
  // The record holds columns x rows cells: a row with fewer cells is filled with
  // empty ones and one with more is cut, so that a reader stays in step.
  TableCell empty;
  // A filler cell spans one column and one row, at a block scale of 1.
  empty.merge_width = empty.merge_height = 1;
  empty.block_scale = 1.0;
  for (const TableRow& row : t.rows) {
    for (std::size_t c = 0; c < t.columns.size(); ++c) write_legacy_cell(out, c < row.cells.size() ? row.cells[c] : empty);
  }
  d.write_bit(t.legacy_style_override.has_value());
  if (t.legacy_style_override) write_table_overrides(out, *t.legacy_style_override);
  // The sections are not labelled in the stream, so their order alone tells colours, weights and
  // visibility apart. An absent one still writes its zero bit.
  write_border_overrides(d, t.legacy_border_colors, WrittenBorderSection::Colors);
  write_border_overrides(d, t.legacy_border_line_weights, WrittenBorderSection::Weights);
  write_border_overrides(d, t.legacy_border_visibility, WrittenBorderSection::Visibility);
}

void write_content_table(TableRecordStreams& out, const Table& t) {
  BitWriter& d = out.data;
  d.write_byte(t.dwg_unknown_byte);
  out.handles.write_handle(4, out.reference(t.dwg_unknown_handle));
  d.write_bit_long(t.dwg_unknown_long1);
  // AC1024 has a single bit in the place where later versions have a long.
  if (out.version() == DwgVersion::AC1024) {
    d.write_bit(t.dwg_r2010_unknown_bit.value_or(false));
  } else {
    d.write_bit_long(t.dwg_unknown_long2);
  }
  write_table_content(out, t);
  d.write_bit_short(static_cast<std::int16_t>(t.dwg_unknown_short));
  d.write_3bit_double(t.horizontal_direction);
  // Any one of the three is enough to write the whole block; with none of them a zero long stands
  // in for it.
  const bool breaks = t.break_options.bits != 0 || !t.break_data.empty() || t.break_spacing != 0.0;
  d.write_bit_long(breaks ? 1 : 0);
  if (breaks) {
    d.write_bit_long(static_cast<std::int32_t>(t.break_options.bits));
    d.write_bit_long(static_cast<std::int32_t>(t.break_flow_direction));
    d.write_bit_double(t.break_spacing);
    // These two zeros hold fixed places between the spacing and the break count.
    d.write_bit_long(0);
    d.write_bit_long(0);
    d.write_bit_long(static_cast<std::int32_t>(t.break_data.size()));
    for (const TableBreakData& b : t.break_data) {
      d.write_3bit_double(b.position);
      d.write_bit_double(b.height);
      d.write_bit_long(b.flags);
    }
  }
  // The ranges stand outside the break block, so their count is written even when the flag above
  // was 0.
  d.write_bit_long(static_cast<std::int32_t>(t.break_ranges.size()));
  for (const TableBreakRange& b : t.break_ranges) {
    d.write_3bit_double(b.position);
    d.write_bit_long(b.start_row);
    d.write_bit_long(b.end_row);
  }
}

}  // namespace

void write_cell_value(TableRecordStreams& out, const CellValue& value, bool keep_general) {
  BitWriter& d = out.data;
  const bool wide = out.version() >= DwgVersion::AC1021;
  // The stored raw code is kept as long as it agrees with value_type, so that a code the enum has
  // no value for can be written back; it counts as 0 when compared. If value_type was changed
  // since, it wins: raw 4 with a value_type of 2 writes 2.
  const std::int32_t raw = value.raw_type_code;
  const std::int32_t expected = single_bit_code(raw, 512) ? raw : 0;
  std::int32_t type = static_cast<std::int32_t>(value.value_type) == expected ? raw
                                                                             : static_cast<std::int32_t>(value.value_type);
  // With keep_general false, a plain 512 becomes 0, and a long is then written in place of the
  // text. The callers above all pass true.
  if (!keep_general) type &= ~512;
  if (wide) d.write_bit_long(value.flags);
  d.write_bit_long(type);
  // Bit 0 of the flags means that no data follows. Before AC1021 the flags are not in the record,
  // so a reader could not know of it, and the data is written regardless. A type outside the cases
  // below writes its code and no data.
  if (!wide || (value.flags & 1) == 0) {
    switch (type) {
      // Saturated, so a number beyond the 32-bit range is held at its limit instead of overflowing
      // in the cast.
      case 0: case 1: d.write_bit_long(saturate_int32(value.numeric_value)); break;
      case 2: d.write_bit_double(value.numeric_value); break;
      case 4: case 512: write_cell_text(d, value.text); break;
      case 8: {
        const std::vector<std::uint8_t>& bytes = value.binary_value;
        d.write_bit_long(static_cast<std::int32_t>(bytes.size()));
        if (!bytes.empty()) d.write_bytes(bytes.data(), bytes.size());
        break;
      }
      case 16: case 32:
        // A missing size is filled in from the type: two doubles are 16 bytes, three are 24.
        d.write_bit_long(value.data_size != 0 ? value.data_size : type == 16 ? 16 : 24);
        d.write_raw_double(value.point_value.x);
        d.write_raw_double(value.point_value.y);
        if (type == 32) d.write_raw_double(value.point_value.z);
        break;
      case 64: out.handles.write_handle(4, out.reference(value.handle_value)); break;
      default: break;
    }
  }
  if (!wide) return;
  // The unit type follows the same rule as the value type: the raw code if it still agrees with
  // unit_type, else unit_type.
  const std::int32_t raw_unit = value.raw_unit_type_code;
  const std::int32_t expected_unit = single_bit_code(raw_unit, 32) ? raw_unit : 0;
  const std::int32_t unit =
      static_cast<std::int32_t>(value.unit_type) == expected_unit ? raw_unit : static_cast<std::int32_t>(value.unit_type);
  d.write_bit_long(unit);
  d.write_text(value.format);
  // For unit 12 the value ends with the format string.
  if (unit != 12) d.write_text(value.formatted_value);
}

void write_model_cell_style(TableRecordStreams& out, const std::optional<CellStyle>& style) {
  BitWriter& d = out.data;
  // Columns, rows, cells and the table's base style all come through here. Without a style, a zero
  // type and a zero flag are the whole block, and the handle stream gets nothing.
  if (!style) {
    d.write_bit_long(0);
    d.write_bit_short(0);
    return;
  }
  const CellStyle& s = *style;
  d.write_bit_long(static_cast<std::int32_t>(s.style_type));
  d.write_bit_short(1);
  d.write_bit_long(s.override_flags);
  d.write_bit_long(static_cast<std::int32_t>(s.property_flags.bits));
  write_true_color(d, s.background_color);
  d.write_bit_long(static_cast<std::int32_t>(s.layout_flags.bits));
  write_content_format(out, ContentFormat{s.content_format_override_flags, s.content_property_flags,
                                          s.value_data_type, s.value_unit_type, s.value_format, s.rotation, s.scale,
                                          s.text_height, s.alignment, s.content_color,
                                          out.text_style(s.text_style_handle, s.text_style_name)});
  // Any set bit brings all six distances, not just the flagged ones.
  d.write_bit_short(s.margin_override_flags);
  if (s.margin_override_flags != 0) {
    for (double m : {s.margin_top, s.margin_left, s.margin_bottom, s.margin_right, s.horizontal_spacing,
                     s.vertical_spacing})
      d.write_bit_double(m);
  }
  // Borders are gathered before writing because their count goes first. The pointers refer into
  // the style, which outlives them; the loop over additional borders has to bind by reference for
  // that to hold.
  std::vector<std::pair<std::uint32_t, const CellBorder*>> borders;
  const CellBorder* edges[] = {&s.top_border, &s.right_border, &s.bottom_border, &s.left_border};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t edge = cell_edge::kOwnBorders[i];
    if ((s.applied_border_edges.bits & edge) != 0) borders.emplace_back(edge, edges[i]);
  }
  for (const auto& [edge, border] : s.additional_borders) borders.emplace_back(edge, &border);
  d.write_bit_long(static_cast<std::int32_t>(borders.size()));
  for (const auto& [edge, b] : borders) {
    // Only a border of one of the six edges carries its properties: a border of
    // several edges, or of none, is its edge flags alone, as the readers take it.
    d.write_bit_long(static_cast<std::int32_t>(edge));
    // A border cut short here was still counted above, so its edge flags must be written before
    // this test.
    if (!single_bit_code(static_cast<std::int32_t>(edge), 32)) continue;
    d.write_bit_long(static_cast<std::int32_t>(b->override_flags.bits));
    d.write_bit_long(static_cast<std::int32_t>(b->border_type));
    write_true_color(d, b->color);
    d.write_bit_long(b->line_weight.to_code());
    out.handles.write_handle(5, out.reference(b->line_type_handle));
    d.write_bit_long(b->invisible ? 1 : 0);
    d.write_bit_double(b->double_spacing);
  }
}

void write_table_content(TableRecordStreams& out, const Table& t) {
  BitWriter& d = out.data;
  d.write_text(t.name);
  d.write_text(t.description);
  d.write_bit_long(static_cast<std::int32_t>(t.columns.size()));
  for (const TableColumn& c : t.columns) {
    d.write_text(c.name);
    d.write_bit_long(c.custom_data);
    write_custom_items(out, c.custom_data_items);
    write_model_cell_style(out, c.style);
    d.write_bit_long(c.style_id);
    d.write_bit_double(c.width);
  }
  // Rows without ids of their own take the standard title, header and data styles.
  bool own_ids = false;
  // A single row with an id turns the defaults off for the whole table; rows with id 0 then write
  // 0.
  for (const TableRow& r : t.rows) own_ids = own_ids || r.style_id != 0;
  const bool title = !(t.legacy_style_override && t.legacy_style_override->title_suppressed.value_or(false));
  const bool header = !(t.legacy_style_override && t.legacy_style_override->header_suppressed.value_or(false));
  d.write_bit_long(static_cast<std::int32_t>(t.rows.size()));
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const TableRow& r = t.rows[i];
    // Each row states its own cell count, so rows are written at their stored length, without the
    // filling and cutting that write_legacy_table needs.
    d.write_bit_long(static_cast<std::int32_t>(r.cells.size()));
    for (const TableCell& cell : r.cells) write_cell(out, cell);
    d.write_bit_long(r.custom_data);
    write_custom_items(out, r.custom_data_items);
    write_model_cell_style(out, r.style);
    std::int32_t id = r.style_id;
    if (!own_ids) {
      // With title and header the ids run 1, 2, 3, 3. With the title suppressed the header moves
      // up to row 0, giving 2, 3, 3; with only the header suppressed they are 1, 3, 3.
      const std::size_t header_row = title ? 1 : 0;
      id = title && i == 0 ? 1 : header && i == header_row ? 2 : 3;
    }
    d.write_bit_long(id);
    d.write_bit_double(r.height);
  }
  d.write_bit_long(static_cast<std::int32_t>(t.field_handles.size()));
  for (Handle h : t.field_handles) out.handles.write_handle(5, out.reference(h));
  write_model_cell_style(out, t.base_style);
  d.write_bit_long(static_cast<std::int32_t>(t.merged_ranges.size()));
  for (const CellRange& m : t.merged_ranges) {
    // The bounds go out as top, left, bottom, right, each narrowed from 64 to 32 bits.
    for (std::uint64_t bound : {m.top_row, m.left_col, m.bottom_row, m.right_col})
      d.write_bit_long(static_cast<std::int32_t>(bound));
  }
  out.handles.write_handle(5, out.reference(t.table_style_handle));
}

void write_table_body(TableRecordStreams& out, const Table& t) {
  // This test also means that write_legacy_cell sees only versions below AC1024 and
  // write_content_table only AC1024 and later, which their own version checks rely on.
  if (out.version() >= DwgVersion::AC1024) {
    write_content_table(out, t);
  } else {
    write_legacy_table(out, t);
  }
}

}  // namespace dwgforge::io::dwg
