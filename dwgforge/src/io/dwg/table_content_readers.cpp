/*
 * Turns the table part of a DWG record into a Table or a TableContentData. read_table_body chooses
 * by version: the older form is read cell by cell straight into the Table, while the form from
 * AC1024 goes through read_table_content and is then moved in. Both paths end in
 * normalize_merged_cells, which needs the rows to be present already. Values are pulled from
 * in.data in the order they are stored, so the order of the reads is the format itself, and a
 * field skipped or swapped shifts what follows. Damage is reported through the stream's failed
 * state and not through return values; the counted loops stop on it and hand back what was built
 * so far.
 */
#include "io/dwg/table_content_readers.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dwg {
namespace {



// Folds kNoHandle into an empty optional, so callers test for presence, as read_legacy_cell does
// to decide whether a cell's text is stored inline.
std::optional<Handle> optional_ref(ObjectBody& in) {
  const Handle h = read_reference(in);
  return h != kNoHandle ? std::optional<Handle>(h) : std::nullopt;
}

// A cell takes some 20 bits of a record but close to a kilobyte in memory: a table of
// more cells than this is refused rather than let a damaged count claim gigabytes.
constexpr std::int64_t kMostTableCells = 500000;


// A count of the small lists inside a cell (contents, attributes, custom data,
// geometries): one the record cannot hold is an empty list, and the read goes on
// (with a note where the caller keeps notes); one beyond any table's is refused.
std::int64_t cell_list_count(ObjectBody& in, std::uint64_t bits) {
  // This cap works on top of the record-size check: at 4 bits an item, a record with a little over
  // 2 KB left could still claim more than 4096 items. Callers reserve the returned count directly,
  // so it bounds that allocation too.
  constexpr std::int64_t kMost = 4096;
  BitReader& r = in.data;
  const std::int64_t n = count_or_note(in, r, r.read_bitlong(), bits);
  // The failed() test keeps the message of an earlier failure from being replaced by this one.
  if (n > kMost && !r.failed()) r.fail("cell list of " + std::to_string(n) + " items");
  return n > kMost ? 0 : n;
}

// `n` bytes of the stream; more than it holds are none, and the stream fails.
std::string read_byte_run(BitReader& r, std::int64_t n) {
  if (n <= 0) return {};
  // remaining() is in bits, so it is divided by 8 and n is left alone; multiplying a huge n could
  // overflow. With 20 bits left, 2 bytes pass and 3 fail. The check comes before the string is
  // allocated, so a damaged length can't claim more memory than the record's own size.
  if (static_cast<std::uint64_t>(n) > r.remaining() / 8) {
    if (!r.failed()) r.fail("DWG byte length overflows stream bounds");
    return {};
  }
  std::string bytes(static_cast<std::size_t>(n), '\0');
  r.read_bytes(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

// A text value: its byte length is an array count of the record, then the bytes.
std::string read_value_text(ObjectBody& in, bool wide) {
  BitReader& r = in.data;
  const std::int64_t length = checked_count(r, r.read_bitlong(), 1);
  std::string bytes = read_byte_run(r, length);
  if (r.failed()) return {};
  if (!wide) {
    // Just one trailing zero byte is dropped, and text stored without one is kept whole.
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return r.decode_text_bytes(bytes);
  }
  // UTF-16 with a two-byte terminator.
  std::size_t usable = length >= 2 ? static_cast<std::size_t>(length - 2) : 0;
  // Rounds down to whole two-byte units. A length of 6 leaves 4 bytes, or two units; an odd length
  // of 7 leaves 5, which becomes 4. Lengths 0 and 1 give an empty text.
  usable &= ~std::size_t{1};
  bytes.resize(usable);
  return lumetra::base::Utf16BytesToUtf8(bytes, false);
}

// Shared by cells, columns and rows, which store these items in the same form: a name, then a
// typed value in the layout of the record's version.
std::vector<TableCustomData> read_custom_items(ObjectBody& in) {
  const std::int64_t n = cell_list_count(in, 4);
  std::vector<TableCustomData> items;
  items.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n && !in.data.failed(); ++i) {
    TableCustomData d;
    d.name = in.data.read_text();
    d.value = read_cell_value(in, in.version >= DwgVersion::AC1021, true);
    items.push_back(std::move(d));
  }
  return items;
}

// Two points, four doubles and a flag word take at least 22 bits, since each bit-coded number
// needs at least 2. The 18 the caller passes for each entry is therefore a lower bound that
// refuses no list which fits.
CellContentGeometry read_geometry(BitReader& r) {
  CellContentGeometry g;
  g.distance_to_top_left = r.read_3bd();
  g.distance_to_center = r.read_3bd();
  g.width = r.read_bitdouble();
  g.height = r.read_bitdouble();
  g.outer_width = r.read_bitdouble();
  g.outer_height = r.read_bitdouble();
  g.flags = r.read_bitlong();
  return g;
}

// Starts from default_cell so that fields the record leaves out keep usable values, then reads
// identity, link, contents, style and geometry in stored order.
TableCell read_table_cell(ObjectBody& in) {
  BitReader& r = in.data;
  TableCell cell = default_cell();
  cell.state.bits = static_cast<std::uint32_t>(r.read_bitlong());
  cell.tooltip = r.read_text();
  cell.custom_data = r.read_bitlong();
  cell.custom_data_items = read_custom_items(in);
  // Exactly 1 announces the link fields. With any other number none of the four reads below takes
  // place.
  cell.has_linked_data = r.read_bitlong() == 1;
  if (cell.has_linked_data) {
    cell.data_link_handle = optional_ref(in);
    cell.data_link_rows = r.read_bitlong();
    cell.data_link_columns = r.read_bitlong();
    cell.data_link_unknown = r.read_bitlong();
  }
  // A content takes at least 6 bits: 2 each for its type word, attribute count and format word.
  const std::int64_t contents = cell_list_count(in, 6);
  cell.contents.reserve(static_cast<std::size_t>(contents));
  for (std::int64_t i = 0; i < contents && !r.failed(); ++i) {
    CellContent c = default_content();
    switch (r.read_bitlong()) {
      case 1:
        c.content_type = CellContentType::Value;
        // A table content of an older file holds its values in that file's form.
        c.value = read_cell_value(in, in.version >= DwgVersion::AC1021, true);
        break;
      case 2:
        c.content_type = CellContentType::Field;
        c.field_handle = optional_ref(in);
        break;
      case 4:
        c.content_type = CellContentType::Block;
        c.block_handle = optional_ref(in);
        break;
      // An unknown type code reads no value, but the content still goes through the attribute and
      // format reads below, because those are stored whatever the type is.
      default: break;
    }
    const std::int64_t attributes = cell_list_count(in, 4);
    for (std::int64_t a = 0; a < attributes && !r.failed(); ++a) {
      TableAttribute t;
      t.definition_handle = read_reference(in);
      t.value = r.read_text();
      t.index = r.read_bitlong();
      c.attributes.push_back(std::move(t));
    }
    // Zero means no format block follows, and the content then keeps the scale 1 and text height
    // 0.18 from default_content.
    const auto fmt = r.read_bitshort();
    if (fmt != 0) {
      ContentFormat f = read_content_format(in);
      c.format_override_flags = f.override_flags;
      c.format_property_flags = f.property_flags;
      c.format_value_data_type = f.value_data_type;
      c.format_value_unit_type = f.value_unit_type;
      c.value_format = std::move(f.value_format);
      c.rotation = f.rotation;
      c.scale = f.scale;
      c.alignment = f.alignment;
      c.color = f.color;
      c.text_style_handle = f.text_style;
      c.text_height = f.text_height;
    }
    cell.contents.push_back(std::move(c));
  }
  // A cell holding a block is written as a block cell.
  if (!cell.contents.empty() && cell.contents.front().content_type == CellContentType::Block)
    cell.cell_type = TableCellType::Block;
  // May come back empty, when the style block's data flags are 0. The style id after it is read in
  // either case.
  cell.style = read_cell_style(in);
  cell.style_id = r.read_bitlong();
  // The first word says whether the geometry of the contents follows; the cell's
  // geometry flag word comes next, and the number of entries is kept as its flags.
  if (r.read_bitlong() != 0) {
    cell.geometry_data_flag = r.read_bitlong();
    cell.geometry_width_with_gap = r.read_bitdouble();
    cell.geometry_height_with_gap = r.read_bitdouble();
    cell.geometry_handle = optional_ref(in);
    const std::int64_t geometries = cell_list_count(in, 18);
    // cell_list_count returns at most 4096, so the clamp to INT32_MAX never alters the number.
    cell.geometry_flags = static_cast<std::int32_t>(std::min<std::int64_t>(geometries, INT32_MAX));
    cell.geometries.reserve(static_cast<std::size_t>(geometries));
    for (std::int64_t i = 0; i < geometries && !r.failed(); ++i) cell.geometries.push_back(read_geometry(r));
  }
  // The first entry is repeated in the cell's single geometry field, so that field and the list
  // must be changed together.
  if (!cell.geometries.empty()) cell.geometry = cell.geometries.front();
  return cell;
}

// ---- the older table body ----------------------------------------------------------

// A cell's override style: the flags pick the fields that follow.
CellStyle read_cell_override(ObjectBody& in, std::int32_t f) {
  BitReader& r = in.data;
  CellStyle s = default_cell_style();
  // default_cell_style is filled, but an older cell is filled only if its overrides say so, hence
  // the reset before the flags are looked at.
  s.fill_enabled = false;
  s.override_flags = f;
  std::uint32_t property = 0;
  // Translates the record's flag bits into the property bits of the newer cell styles. The two
  // fill bits 0x02 and 0x04 both map to the background colour property.
  if (f & 0x01) property |= cell_style_property::kAlignment;
  if (f & 0x08) property |= cell_style_property::kContentColor;
  if (f & 0x10) property |= cell_style_property::kTextStyle;
  if (f & 0x20) property |= cell_style_property::kTextHeight;
  if (f & 0x06) property |= cell_style_property::kBackgroundColor;
  s.property_flags.bits = property;
  s.legacy_override_bits = true;
  // From here the fields are read in rising order of their flag bits. With f = 0x21 the stream
  // holds a short for the alignment and then a double for the text height, and nothing between
  // them.
  if (f & 0x01) s.alignment = r.read_bitshort();
  // The stored bit means "no fill", so it is inverted.
  if (f & 0x02) s.fill_enabled = !r.read_bit();
  if (f & 0x04) s.background_color = read_cmc(in);
  if (f & 0x08) s.content_color = read_cmc(in);
  if (f & 0x10) s.text_style_handle = optional_ref(in);
  if (f & 0x20) s.text_height = r.read_bitdouble();
  // The order of this array ties each edge to its flag bit. The colour bits run from 0x40 for top
  // through 0x80 for right and 0x100 for bottom to 0x200 for left.
  CellBorder* borders[] = {&s.top_border, &s.right_border, &s.bottom_border, &s.left_border};
  for (int i = 0; i < 4; ++i) {
    if (f & (0x40 << i)) borders[i]->color = read_cmc(in);
    if (f & (0x400 << i)) {
      borders[i]->line_weight = LineWeight::from_code(r.read_bitshort());
      borders[i]->invisible = r.read_bitshort() == 0;
    }
  }
  return s;
}

// Reads one cell of the older body. Where its content lies depends on the type, the reference and
// the version: inline text, a referenced block with attributes, or a typed value at the end of the
// cell.
TableCell read_legacy_cell(ObjectBody& in) {
  BitReader& r = in.data;
  TableCell cell = default_cell();
  const std::int16_t type = r.read_bitshort();
  // Type 2 is a block cell, and every other number counts as text. The raw type is still needed
  // below, where only 1 allows inline text.
  cell.cell_type = type == 2 ? TableCellType::Block : TableCellType::Text;
  cell.edge_flags = r.read_byte();
  cell.merged = r.read_bit() ? 1 : 0;
  cell.auto_fit = r.read_bit();
  cell.merge_width = r.read_bitlong();
  cell.merge_height = r.read_bitlong();
  cell.rotation = r.read_bitdouble();
  cell.value_handle = optional_ref(in);
  // Text is stored inline only before AC1021 and only when the cell has no reference. Reading it
  // in any other case would consume bits that belong to the next field.
  if (type == 1 && !cell.value_handle && in.version < DwgVersion::AC1021) {
    CellContent c = default_content();
    c.content_type = CellContentType::Value;
    c.value.value_type = CellValueType::String;
    // 4 is the code under which read_cell_value reads a text, so inline text looks the same to
    // later code as a typed string value.
    c.value.raw_type_code = 4;
    c.value.text = r.read_text();
    c.value.formatted_value = c.value.text;
    cell.contents.push_back(std::move(c));
  } else if (type == 2) {
    cell.block_scale = r.read_bitdouble();
    CellContent c = default_content();
    c.content_type = CellContentType::Block;
    // For a block cell the reference read above is the block, so it is kept both as the cell's
    // value handle and as the content's block handle.
    c.block_handle = cell.value_handle;
    if (r.read_bit()) {
      // A count the record cannot hold reads as none, with a note; the cell reads on.
      const std::int64_t n = count_or_note(in, r, r.read_bitshort(), 4);
      for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
        TableAttribute a;
        a.definition_handle = read_reference(in);
        // The index comes before the text here and is a short, whereas read_table_cell reads the
        // text first and then a long.
        a.index = r.read_bitshort();
        a.value = r.read_text();
        c.attributes.push_back(std::move(a));
      }
    }
    cell.contents.push_back(std::move(c));
  }
  if (r.read_bit()) {
    const std::int32_t f = r.read_bitlong();
    cell.virtual_edge = r.read_byte();
    cell.style = read_cell_override(in, f);
  }
  // In AC1021 the typed value follows every cell, whatever its type. A block cell therefore ends
  // with two contents, the block first and the value second.
  if (in.version == DwgVersion::AC1021) {
    cell.flag = r.read_bitlong();
    CellContent c = default_content();
    c.content_type = CellContentType::Value;
    c.value = read_cell_value(in, true, true);
    cell.contents.push_back(std::move(c));
  }
  return cell;
}

// Reads only the fields whose bits are set in g, from the lowest bit up. The lists are packed:
// with g = 0x2100, bits 8 and 13, row_fill_none and row_fill_colors each hold one entry. Which of
// the three rows an entry belongs to can be told only from o.flags, so flags and lists must stay
// together.
LegacyTableStyleOverride read_table_overrides(ObjectBody& in, std::int32_t g) {
  BitReader& r = in.data;
  LegacyTableStyleOverride o;
  o.flags = g;
  if (g & 0x01) o.title_suppressed = r.read_bit();
  if (g & 0x02) o.header_suppressed = r.read_bit();
  if (g & 0x04) o.flow_direction = r.read_bitshort();
  if (g & 0x08) o.horizontal_cell_margin = r.read_bitdouble();
  if (g & 0x10) o.vertical_cell_margin = r.read_bitdouble();
  // Each group of three bits covers one property for three kinds of row, and a whole group is read
  // before the next begins.
  for (int b = 5; b < 8; ++b)
    if (g >> b & 1) o.row_colors.push_back(read_cmc(in));
  for (int b = 8; b < 11; ++b)
    if (g >> b & 1) o.row_fill_none.push_back(r.read_bit());
  for (int b = 11; b < 14; ++b)
    if (g >> b & 1) o.row_fill_colors.push_back(read_cmc(in));
  for (int b = 14; b < 17; ++b)
    if (g >> b & 1) o.row_alignments.push_back(r.read_bitshort());
  for (int b = 17; b < 20; ++b)
    if (g >> b & 1) o.text_style_handles.push_back(read_reference(in));
  for (int b = 20; b < 23; ++b)
    if (g >> b & 1) o.row_heights.push_back(r.read_bitdouble());
  return o;
}

// One of the three border override sections: colours, line weights or visibility,
// one value for each of the 18 borders its flags name.
enum class BorderSection { Colors, Weights, Visibility };
std::optional<LegacyBorderOverrides> read_border_overrides(ObjectBody& in, BorderSection kind) {
  BitReader& r = in.data;
  // A missing section gives an empty optional, which differs from a section that is present with
  // flags of 0: read_legacy_table sets its override booleans from that presence.
  if (!r.read_bit()) return std::nullopt;
  LegacyBorderOverrides o;
  o.flags = r.read_bitlong();
  for (int bit = 0; bit < 18 && !r.failed(); ++bit) {
    // Values are stored only for set bits, so flags of 5 (bits 0 and 2) yield two values, the
    // second belonging to border 2 and not to border 1.
    if ((o.flags >> bit & 1) == 0) continue;
    switch (kind) {
      case BorderSection::Colors: o.colors.push_back(read_cmc(in)); break;
      case BorderSection::Weights: o.values.push_back(r.read_bitshort()); break;
      // Any nonzero word becomes 1, so the stored values are just 0 and 1.
      case BorderSection::Visibility: o.values.push_back(r.read_bitshort() != 0 ? 1 : 0); break;
    }
  }
  return o;
}

// Reads the body used before AC1024: counts, column widths, row heights, style, then the cells row
// by row, and last the overrides. Widths and heights come before the first cell, so the grid is
// sized up front.
void read_legacy_table(ObjectBody& in, Table& t) {
  BitReader& r = in.data;
  t.value_flags = static_cast<std::uint16_t>(r.read_bitshort());
  t.horizontal_direction = r.read_3bd();
  // A width or height is at least 2 bits, a cell at least 20.
  std::int64_t columns = count_or_note(in, r, r.read_bitlong(), 2);
  std::int64_t rows = count_or_note(in, r, r.read_bitlong(), 2);
  // Multiplied in 64 bits, where two 32-bit counts can't overflow. A table of 1000 rows and 600
  // columns makes 600000 cells, above the limit, and becomes a grid of 0 by 0.
  const std::int64_t cells = rows * columns;
  if (cells > kMostTableCells || count_or_note(in, r, cells, 20) != cells) rows = columns = 0;
  // The grid read replaces whatever the table held.
  t.columns.assign(static_cast<std::size_t>(columns), TableColumn{});
  for (TableColumn& c : t.columns) c.width = r.read_bitdouble();
  t.rows.assign(static_cast<std::size_t>(rows), TableRow{});
  for (TableRow& row : t.rows) row.height = r.read_bitdouble();
  t.table_style_handle = optional_ref(in);
  for (TableRow& row : t.rows) {
    row.cells.reserve(static_cast<std::size_t>(columns));
    for (std::int64_t c = 0; c < columns && !r.failed(); ++c) row.cells.push_back(read_legacy_cell(in));
  }
  // The flag word is in the record only after a set bit, so it is read inside the condition.
  if (r.read_bit()) t.legacy_style_override = read_table_overrides(in, r.read_bitlong());
  // The three sections are stored in this order, and each begins with its own presence bit.
  t.legacy_border_colors = read_border_overrides(in, BorderSection::Colors);
  t.legacy_border_line_weights = read_border_overrides(in, BorderSection::Weights);
  t.legacy_border_visibility = read_border_overrides(in, BorderSection::Visibility);
  // These four booleans repeat whether the optionals above are filled, so they have to be set
  // after all the override reads.
  t.override_flag = t.legacy_style_override.has_value();
  t.override_border_color = t.legacy_border_colors.has_value();
  t.override_border_line_weight = t.legacy_border_line_weights.has_value();
  t.override_border_visibility = t.legacy_border_visibility.has_value();
}

// Reads the body used from AC1024: a short lead-in, the shared table content, then the direction
// and the breaks, which the content itself doesn't hold.
void read_content_table(ObjectBody& in, Table& t) {
  BitReader& r = in.data;
  t.dwg_unknown_byte = r.read_byte();
  t.dwg_unknown_handle = optional_ref(in);
  t.dwg_unknown_long1 = r.read_bitlong();
  // AC1024 stores a single bit here and later versions a long. Taking the wrong branch would
  // misalign the whole content that follows.
  if (in.version == DwgVersion::AC1024) {
    t.dwg_r2010_unknown_bit = r.read_bit();
  } else {
    t.dwg_unknown_long2 = r.read_bitlong();
  }
  // The content names the table's style; the DXF form needs it.
  take_table_content(t, read_table_content(in));
  t.dwg_unknown_short = static_cast<std::uint16_t>(r.read_bitshort());
  t.horizontal_direction = r.read_3bd();
  // Only 1 announces the break options. The break ranges further down have their own count and are
  // read either way.
  if (r.read_bitlong() == 1) {
    t.break_options.bits = static_cast<std::uint32_t>(r.read_bitlong());
    const std::int32_t flow = r.read_bitlong();
    // 4 is left and 2 is vertical; every other number, 1 among them, is taken as right.
    t.break_flow_direction = flow == 4   ? BreakFlowDirection::Left
                             : flow == 2 ? BreakFlowDirection::Vertical
                                         : BreakFlowDirection::Right;
    t.break_spacing = r.read_bitdouble();
    // Two words are read and dropped to bring the stream to the count of manual breaks.
    r.read_bitlong();
    r.read_bitlong();
    const std::int64_t n = count_or_note(in, r, r.read_bitlong(), 12);
    for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
      TableBreakData d;
      d.position = r.read_3bd();
      d.height = r.read_bitdouble();
      d.flags = r.read_bitlong();
      t.break_data.push_back(d);
    }
  }
  // A range is at least 10 bits: 6 for the point and 2 for each row number.
  const std::int64_t ranges = count_or_note(in, r, r.read_bitlong(), 10);
  for (std::int64_t i = 0; i < ranges && !r.failed(); ++i) {
    TableBreakRange b;
    b.position = r.read_3bd();
    b.start_row = r.read_bitlong();
    b.end_row = r.read_bitlong();
    t.break_ranges.push_back(b);
  }
}

}  // namespace

CellBorder default_border() {
  CellBorder b;
  b.color = Color::by_block();
  b.line_weight = LineWeight::by_layer();
  return b;
}

// The edge bits add up over repeated calls, so applied_border_edges ends as the union of all masks
// placed, while a second border for the same single side overwrites the first.
void place_cell_border(CellStyle& s, std::uint32_t edge, const CellBorder& b) {
  s.applied_border_edges.bits |= edge;
  switch (edge) {
    case cell_edge::kTop: s.top_border = b; break;
    case cell_edge::kRight: s.right_border = b; break;
    case cell_edge::kBottom: s.bottom_border = b; break;
    case cell_edge::kLeft: s.left_border = b; break;
    default: s.additional_borders.emplace_back(edge, b); break;
  }
}

CellStyle default_cell_style() {
  CellStyle s;
  s.background_color = Color::by_block();
  s.content_color = Color::by_block();
  s.text_height = 0.18;
  s.scale = 1.0;
  // Both style readers set this again: read_cell_override starts from unfilled, and
  // read_cell_style derives it from the background colour.
  s.fill_enabled = true;
  s.layout_flags.bits = content_layout::kFlow;
  s.margin_left = s.margin_top = s.margin_right = s.margin_bottom = 0.06;
  s.top_border = s.right_border = s.bottom_border = s.left_border = default_border();
  return s;
}

// Reads through a second ObjectBody that differs in its version. std::max lifts an AC1015 record
// to AC1018 and leaves a newer version as it is, so only older records are affected.
Color read_true_color(ObjectBody& in) {
  ObjectBody as_ac1018{in.data, in.handles, std::max(in.version, DwgVersion::AC1018), in.self, in.data_end, nullptr};
  return read_cmc(as_ac1018);
}

// Reads flags (wide only), type code, data, and then the unit and texts (wide only). The raw codes
// are always kept, while the enum fields are set only for codes that single_bit_code accepts.
CellValue read_cell_value(ObjectBody& in, bool wide, bool keep_general) {
  BitReader& r = in.data;
  CellValue v;
  if (wide) v.flags = r.read_bitlong();
  v.raw_type_code = r.read_bitlong();
  // Take a raw code of 516, which is 512 + 4. With keep_general false it becomes 4 and a text is
  // read; with it true, 516 matches no case below, so no data are read and value_type keeps its
  // default.
  const std::int32_t type = keep_general ? v.raw_type_code : (v.raw_type_code & ~512);
  if (single_bit_code(type, 512)) v.value_type = static_cast<CellValueType>(type);
  // In the wide layout, bit 1 of the flags means that no data follow. The unit type and the texts
  // after the data are still read.
  if (!wide || (v.flags & 1) == 0) {
    switch (type) {
      case 0: case 1: v.numeric_value = r.read_bitlong(); break;
      case 2: v.numeric_value = r.read_bitdouble(); break;
      case 4: case 512: v.text = read_value_text(in, wide); break;
      case 8: {
        v.data_size = r.read_bitlong();
        // Zero or a negative size means no bytes follow, and the size is kept as read.
        if (v.data_size >= 1) {
          const std::string bytes = read_byte_run(r, v.data_size);
          v.binary_value.assign(bytes.begin(), bytes.end());
        }
        break;
      }
      case 16: case 32:
        v.data_size = r.read_bitlong();
        // The size only tells whether a point is present. The type decides how much is read: two
        // raw doubles for 16, three for 32.
        if (v.data_size >= 1) {
          v.point_value.x = r.read_raw_double();
          v.point_value.y = r.read_raw_double();
          if (type == 32) v.point_value.z = r.read_raw_double();
        }
        break;
      case 64: v.handle_value = read_reference(in); break;
      default: break;
    }
  }
  if (!wide) return v;
  v.raw_unit_type_code = r.read_bitlong();
  if (single_bit_code(v.raw_unit_type_code, 32)) v.unit_type = static_cast<CellUnitType>(v.raw_unit_type_code);
  v.format = r.read_text();
  // Unit code 12 has no formatted text in the stream, so reading one would take the next field's
  // data. 12 is two bits, 8 + 4, so unit_type also stays at its default and the raw code alone
  // records it.
  if (v.raw_unit_type_code != 12) v.formatted_value = r.read_text();
  return v;
}

// Used for both a cell content and a cell style, which store the same block. The caller copies the
// fields into its own type, so a field added here must be carried over in read_table_cell and
// read_cell_style as well.
ContentFormat read_content_format(ObjectBody& in) {
  BitReader& r = in.data;
  ContentFormat f;
  f.override_flags = r.read_bitlong();
  f.property_flags = r.read_bitlong();
  f.value_data_type = r.read_bitlong();
  f.value_unit_type = r.read_bitlong();
  f.value_format = r.read_text();
  f.rotation = r.read_bitdouble();
  f.scale = r.read_bitdouble();
  f.alignment = r.read_bitlong();
  f.color = read_true_color(in);
  f.text_style = optional_ref(in);
  f.text_height = r.read_bitdouble();
  return f;
}

CellBorderEntry read_cell_border_entry(ObjectBody& in, bool any_edge) {
  BitReader& r = in.data;
  CellBorderEntry b;
  b.edge_flags = r.read_bitlong();
  // An entry that doesn't qualify consists of its edge flags alone. By default flags of 3 name two
  // edges, so the read stops here and has_properties stays false; with any_edge the same 3 goes on
  // to the properties.
  if (any_edge ? b.edge_flags == 0 : !single_bit_code(b.edge_flags, 32)) return b;
  b.has_properties = true;
  b.override_flags = r.read_bitlong();
  // Only the low 16 bits are compared, so anything in the upper half of the word doesn't affect
  // the result.
  b.double_line = (r.read_bitlong() & 0xFFFF) == 2;
  b.color = read_true_color(in);
  // The weight is stored in a long but its code is a signed 16-bit number: a word of 65534 becomes
  // -2.
  b.line_weight = LineWeight::from_code(static_cast<std::int16_t>(r.read_bitlong()));
  b.line_type = optional_ref(in);
  b.invisible = r.read_bitlong() != 0;
  b.double_spacing = r.read_bitdouble();
  return b;
}

// The type word and the data flags are always consumed. When the flags are 0 the block ends there,
// and callers go straight on to the style id.
std::optional<CellStyle> read_cell_style(ObjectBody& in) {
  BitReader& r = in.data;
  const std::int32_t type = r.read_bitlong() & 0xFF;
  if (r.read_bitshort() == 0) return std::nullopt;
  CellStyle s = default_cell_style();
  // Types 2 to 5 are kept, and any other low byte is read as a cell's style.
  s.style_type = type >= 2 && type <= 5 ? static_cast<CellStyleType>(type) : CellStyleType::Cell;
  s.override_flags = r.read_bitlong();
  s.property_flags.bits = static_cast<std::uint32_t>(r.read_bitlong());
  s.background_color = read_true_color(in);
  // There is no separate fill flag in this form: a background other than by-block means the cell
  // is filled.
  s.fill_enabled = s.background_color.kind != ColorKind::ByBlock;
  s.layout_flags.bits = static_cast<std::uint32_t>(r.read_bitlong());
  ContentFormat f = read_content_format(in);
  s.content_format_override_flags = f.override_flags;
  s.content_property_flags = f.property_flags;
  s.value_data_type = f.value_data_type;
  s.value_unit_type = f.value_unit_type;
  s.value_format = std::move(f.value_format);
  s.content_color = f.color;
  s.text_style_handle = f.text_style;
  s.text_height = f.text_height;
  s.rotation = f.rotation;
  s.scale = f.scale;
  s.alignment = f.alignment;
  s.margin_override_flags = r.read_bitshort();
  // Without bit 1 no margins are stored, and the 0.06 of default_cell_style stays. The stored
  // order is top, left, bottom, right.
  if (s.margin_override_flags & 1) {
    s.margin_top = r.read_bitdouble();
    s.margin_left = r.read_bitdouble();
    s.margin_bottom = r.read_bitdouble();
    s.margin_right = r.read_bitdouble();
    s.horizontal_spacing = r.read_bitdouble();
    s.vertical_spacing = r.read_bitdouble();
  }
  // An entry may be just its edge flags, 2 bits at the least, so that is the size the count is
  // checked against.
  const std::int64_t borders = checked_count(r, r.read_bitlong(), 2);
  for (std::int64_t i = 0; i < borders && !r.failed(); ++i) {
    const CellBorderEntry e = read_cell_border_entry(in);
    // An entry without properties is passed over, so the default border stays and its edge isn't
    // marked as applied.
    if (!e.has_properties) continue;
    CellBorder b;
    b.border_type = e.double_line ? CellBorderType::Double : CellBorderType::Single;
    b.override_flags.bits = static_cast<std::uint32_t>(e.override_flags);
    b.color = e.color;
    b.line_weight = e.line_weight;
    b.line_type_handle = e.line_type;
    b.invisible = e.invisible;
    b.double_spacing = e.double_spacing;
    place_cell_border(s, static_cast<std::uint32_t>(e.edge_flags), b);
  }
  return s;
}

// Every field is replaced, also by an empty one: content without a style clears the table's style
// handle. Table fields outside the content, such as the insertion point, are left alone.
void take_table_content(Table& t, TableContentData content) {
  t.name = std::move(content.name);
  t.description = std::move(content.description);
  t.columns = std::move(content.columns);
  t.rows = std::move(content.rows);
  t.field_handles = std::move(content.field_handles);
  t.base_style = std::move(content.base_style);
  t.merged_ranges = std::move(content.merged_ranges);
  t.table_style_handle = content.table_style;
}

// Reads columns, rows with their cells, field references, base style, merged ranges and the table
// style, in that order. The merged ranges are returned as stored; fitting them to the grid is left
// to the callers.
TableContentData read_table_content(ObjectBody& in) {
  BitReader& r = in.data;
  TableContentData t;
  t.name = r.read_text();
  t.description = r.read_text();
  // A column takes at least 12 bits beside its name: 2 each for custom data, item count, style id
  // and width, and 4 for an empty style.
  const std::int64_t columns = count_or_note(in, r, r.read_bitlong(), 12);
  if (columns > kMostTableCells) r.fail("table of more than " + std::to_string(kMostTableCells) + " columns");
  // The reserve stops at 1024, so a large count costs memory only as columns are really read. Rows
  // and cells below are handled the same way.
  t.columns.reserve(static_cast<std::size_t>(std::min<std::int64_t>(columns, 1024)));
  for (std::int64_t i = 0; i < columns && !r.failed(); ++i) {
    TableColumn c;
    c.name = r.read_text();
    c.custom_data = r.read_bitlong();
    c.custom_data_items = read_custom_items(in);
    c.style = read_cell_style(in);
    c.style_id = r.read_bitlong();
    c.width = r.read_bitdouble();
    t.columns.push_back(std::move(c));
  }
  const std::int64_t rows = count_or_note(in, r, r.read_bitlong(), 12);
  if (rows > kMostTableCells) r.fail("table of more than " + std::to_string(kMostTableCells) + " rows");
  t.rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(rows, 1024)));
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < rows && !r.failed(); ++i) {
    TableRow row;
    // A cell is at least its 18 bits of counts, flags and ids.
    const std::int64_t cells = count_or_note(in, r, r.read_bitlong(), 18);
    // The limit applies to the whole table, as rows may differ in length. With 600 cells a row,
    // 833 rows reach 499800 and pass, and row 834 brings 500400 and fails before its cells are
    // read.
    total += cells;
    if (total > kMostTableCells) {
      r.fail("table of more than " + std::to_string(kMostTableCells) + " cells");
      break;
    }
    row.cells.reserve(static_cast<std::size_t>(std::min<std::int64_t>(cells, 1024)));
    for (std::int64_t c = 0; c < cells && !r.failed(); ++c) row.cells.push_back(read_table_cell(in));
    row.custom_data = r.read_bitlong();
    row.custom_data_items = read_custom_items(in);
    row.style = read_cell_style(in);
    row.style_id = r.read_bitlong();
    row.height = r.read_bitdouble();
    t.rows.push_back(std::move(row));
  }
  // Each field is a reference of the handle stream, at least a byte of it.
  const std::int64_t fields = count_or_note(in, in.handles, r.read_bitlong(), 8);
  // The loop watches the handle stream and not in.data, because that is where these references are
  // read from.
  for (std::int64_t i = 0; i < fields && !in.handles.failed(); ++i) t.field_handles.push_back(read_reference(in));
  t.base_style = read_cell_style(in);
  const std::int64_t merged = count_or_note(in, r, r.read_bitlong(), 8);
  for (std::int64_t i = 0; i < merged && !r.failed(); ++i) {
    // A negative bound becomes 0 before the cast; cast directly, -1 would turn into a huge
    // unsigned row or column.
    auto bound = [&] { return static_cast<std::uint64_t>(std::max<std::int32_t>(r.read_bitlong(), 0)); };
    CellRange m;
    m.top_row = bound();
    m.left_col = bound();
    m.bottom_row = bound();
    m.right_col = bound();
    t.merged_ranges.push_back(m);
  }
  t.table_style = optional_ref(in);
  return t;
}

void read_table_body(ObjectBody& in, Table& t) {
  if (in.version >= DwgVersion::AC1024) {
    read_content_table(in, t);
  } else {
    read_legacy_table(in, t);
  }
  normalize_merged_cells(t);
}

CellContent default_content() {
  CellContent c;
  c.scale = 1.0;
  c.text_height = 0.18;
  c.color = Color::by_block();
  return c;
}

TableCell default_cell() {
  TableCell c;
  c.merge_width = c.merge_height = 1;
  c.geometry_scale = 1.0;
  c.block_scale = 1.0;
  return c;
}

// Builds one cell, one column and one row as patterns and copies them, so every row starts with
// exactly `columns` cells.
Table default_table(const Vector3& at, std::size_t rows, std::size_t columns) {
  Table t;
  t.insertion_point = at;
  t.dwg_unknown_short = 38;
  const TableCell cell = default_cell();
  TableColumn column;
  column.width = 2.5;
  TableRow row;
  row.height = 0.25;
  row.cells.assign(columns, cell);
  t.columns.assign(columns, column);
  t.rows.assign(rows, row);
  return t;
}

// The merge code works on a Table, so the grid and ranges are lent to a temporary one. All three
// vectors are moved out and must all be moved back, or the content would lose them; the other
// fields stay in place throughout.
void normalize_content_merges(TableContentData& content) {
  Table t = default_table(Vector3{}, 0, 0);
  t.columns = std::move(content.columns);
  t.rows = std::move(content.rows);
  t.merged_ranges = std::move(content.merged_ranges);
  normalize_merged_cells(t);
  content.columns = std::move(t.columns);
  content.rows = std::move(t.rows);
  content.merged_ranges = std::move(t.merged_ranges);
}

TableContentData read_table_content_object(ObjectBody& in) {
  TableContentData content = read_table_content(in);
  normalize_content_merges(content);
  return content;
}

// Clears the old merge state before applying the new ranges, so no span survives from a range that
// is gone. For rows 1 to 2 and columns 0 to 2, six cells are marked merged, then cell (1, 0) is
// unmarked and given width 3 and height 2.
void apply_merged_ranges(Table& t, std::vector<CellRange> ranges) {
  for (TableRow& row : t.rows) {
    for (TableCell& cell : row.cells) {
      cell.merge_width = cell.merge_height = 1;
      cell.merged = 0;
    }
  }
  t.merged_ranges = std::move(ranges);
  const std::uint64_t rows = t.rows.size();
  for (const CellRange& m : t.merged_ranges) {
    for (std::uint64_t r = m.top_row; r <= m.bottom_row && r < rows; ++r) {
      auto& cells = t.rows[r].cells;
      // The column limit is taken from each row's own length, since rows read from a content may
      // hold different numbers of cells.
      for (std::uint64_t c = m.left_col; c <= m.right_col && c < cells.size(); ++c) cells[c].merged = 1;
    }
    if (m.top_row < rows && m.left_col < t.rows[m.top_row].cells.size()) {
      TableCell& anchor = t.rows[m.top_row].cells[m.left_col];
      // This has to follow the loop above, which marks the top-left cell along with the rest of
      // its range.
      anchor.merged = 0;
      // Both bounds are inclusive, hence the 1 added: columns 2 to 4 span 3.
      anchor.merge_width = static_cast<std::int32_t>(m.right_col - m.left_col + 1);
      anchor.merge_height = static_cast<std::int32_t>(m.bottom_row - m.top_row + 1);
    }
  }
}

// The ranges are collected while the argument is evaluated, before apply_merged_ranges resets the
// cell spans they are partly drawn from. They are passed by value, so replacing the table's stored
// list can't disturb them.
void normalize_merged_cells(Table& t) { apply_merged_ranges(t, collect_merged_ranges(t)); }

}  // namespace dwgforge::io::dwg

