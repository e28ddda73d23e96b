// Parts of entities: table cells and styles, multileaders, proxies, raster and
// viewport bodies, and modeler data.
#include "io/dxf/writer/record_writer.h"

#include "acis/own_sab.h"
#include "io/dxf/writer/line_style_writer.h"
#include "io/dxf/writer/registered_class_object_writer.h"

namespace dwgforge::io::dxf::dxf_out {

// Writes `rest` as one or more groups of at most 250 bytes: full pieces go under `piece` and the
// remainder under `last`. 600 ASCII bytes give 250 and 250 under `piece`, then 100 under `last`.
// The loop needs more than 250 bytes, so exactly 250 make a single `last` group, and an empty text
// still writes one empty group.
void Writer::chunked_text(std::string_view rest, std::int32_t piece, std::int32_t last) {
  while (rest.size() > 250) {
    // The cut moves back while the byte after it is a UTF-8 continuation byte (10xxxxxx), so no
    // character is split between two groups. Reading `rest[cut]` is in range because more than 250
    // bytes remain.
    std::size_t cut = 250;
    while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    // With nothing but continuation bytes the cut would reach 0, the piece would be empty and the
    // loop would never end, so such input is cut at 250 regardless.
    if (cut == 0) cut = 250;
    out.text(piece, rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  out.text(last, rest);
}

// Writes type, value, unit, format and formatted text in that order. Before R2007 only the type
// and the value go out; flags, unit and formats are left out.
void Writer::cell_value(const CellValue& v, bool point_sizes) {
  // True for a single bit from 1 to 512, that is, for the codes the switch below has a case for.
  auto known = [](std::int32_t code) { return code > 0 && code <= 512 && (code & (code - 1)) == 0; };
  std::int32_t type = static_cast<std::int32_t>(v.value_type);
  // The raw code stands in only when the enumeration says 0 and the raw code is no single known
  // bit. A raw 3 goes out as 3, while a raw 4 beside a type of 0 leaves the type at 0.
  if (type == 0 && v.raw_type_code != 0 && !known(v.raw_type_code)) type = v.raw_type_code;
  const bool r2007 = at_least(version, DwgVersion::AC1021);
  // Before R2007 a general value goes out as an unknown one, without a value.
  const bool general_as_unknown = !r2007 && type == 512;
  // Clearing the bit turns 512 into 0, which is why `general_as_unknown` is worked out first:
  // without it the switch would take case 0 and write a 91.
  if (!r2007) type &= ~512;
  if (r2007) out.integer(93, v.flags);
  out.integer(90, type);
  // Bit 1 of the flags holds back the value, but only from R2007 on, where the flags themselves
  // are written as 93.
  if (!general_as_unknown && (!r2007 || (v.flags & 1) == 0)) {
    switch (type) {
      case 0: case 1: {
        const double n = v.numeric_value;
        std::int64_t i = 0;
        // NaN fails `n == n` and stays 0. Other values are clamped to the 32-bit range before the
        // cast, since converting a double the integer can't hold is undefined. 3e9 becomes
        // 2147483647, and 2.9 is cut to 2.
        if (n == n) i = n >= 2147483647.0 ? 2147483647 : n <= -2147483648.0 ? -2147483648LL : static_cast<std::int64_t>(n);
        out.integer(91, i);
        break;
      }
      case 2: out.real(140, v.numeric_value); break;
      case 4: case 512: out.text(1, v.text); break;
      case 8:
        out.integer(92, static_cast<std::int64_t>(v.binary_value.size()));
        // The total size goes first, then pieces of at most 127 bytes: 300 bytes make 127, 127 and
        // 46. An empty value writes a size of 0 and no 310.
        for (std::size_t at = 0; at < v.binary_value.size(); at += 127) {
          const std::size_t n = std::min<std::size_t>(127, v.binary_value.size() - at);
          out.bytes(310, std::vector<std::uint8_t>(v.binary_value.begin() + static_cast<std::ptrdiff_t>(at),
                                                   v.binary_value.begin() + static_cast<std::ptrdiff_t>(at + n)));
        }
        break;
      case 16:
        // Without a stored size the size of the coordinates is used: two doubles, 16 bytes, here,
        // and three doubles, 24 bytes, for the 3D point below.
        if (point_sizes) out.integer(92, v.data_size != 0 ? v.data_size : 16);
        out.real(11, v.point_value.x);
        out.real(21, v.point_value.y);
        break;
      case 32:
        if (point_sizes) out.integer(92, v.data_size != 0 ? v.data_size : 24);
        out.point(11, v.point_value);
        break;
      case 64: out.handle(330, v.handle_value.value_or(kNoHandle)); break;
      // A raw code without a case goes out as its 90 alone, with no value group after it.
      default: break;
    }
  }
  if (!r2007) return;
  std::int32_t unit = static_cast<std::int32_t>(v.unit_type);
  // Same rule as for the value type, but here only single bits up to 32 count as known, so a raw
  // 64 is passed on as it is, and so is a combined code such as 12.
  if (unit == 0 && v.raw_unit_type_code != 0 && !(known(v.raw_unit_type_code) && v.raw_unit_type_code <= 32)) {
    unit = v.raw_unit_type_code;
  }
  out.integer(94, unit);
  out.text(300, v.format);
  // Unit 12 goes out without its formatted text; the format in 300 is written for every unit.
  if (unit != 12) out.text(302, v.formatted_value);
}

// `override_flags` decides which properties go out. Zero means no selection, and everything is
// written; otherwise only the properties whose bit is set. With 34 (2 + 32), just the fill switch
// 283 and the text height 140 appear.
void Writer::table_cell_style(const CellStyle& s) {
  const std::int32_t f = s.override_flags;
  auto all = [&](std::int32_t bit) { return f == 0 || (f & bit) != 0; };
  // Colour has a bit of its own, but line weight and visibility share one: the visibility group is
  // the weight's code plus 10, so 279 is followed by 289. It holds visible, the opposite of the
  // stored `invisible`.
  auto border = [&](const CellBorder& b, std::int32_t color_code, std::int32_t color_bit, std::int32_t lw_code,
                    std::int32_t lw_bit) {
    if (all(color_bit)) out.integer(color_code, b.color.to_aci());
    if (all(lw_bit)) {
      out.integer(lw_code, line_weight_value(b.line_weight));
      flag(lw_code + 10, !b.invisible);
    }
  };
  // The style by its name, else by the name of the record its handle names.
  const std::string* by_handle = s.text_style_handle ? name_of(doc.text_styles, *s.text_style_handle) : nullptr;
  // A name set on the style wins over the handle's. If neither gives one the text is empty, and
  // both branches below then leave out group 7.
  const std::string& text_style = !s.text_style_name.empty() || by_handle == nullptr ? s.text_style_name : *by_handle;
  if (f == 0) {
    if (!text_style.empty()) out.text(7, text_style);
    out.real(140, s.text_height);
    out.integer(170, s.alignment);
    out.integer(64, s.content_color.to_aci());
    out.integer(63, s.background_color.to_aci());
    // The group says that the fill is off, so the stored flag is inverted.
    flag(283, !s.fill_enabled);
  } else {
    if (f & 1) out.integer(170, s.alignment);
    if (f & 2) flag(283, !s.fill_enabled);
    if (f & 4) out.integer(63, s.background_color.to_aci());
    if (f & 8) out.integer(64, s.content_color.to_aci());
    if ((f & 16) && !text_style.empty()) out.text(7, text_style);
    if (f & 32) out.real(140, s.text_height);
  }
  border(s.top_border, 69, 64, 279, 1024);
  border(s.right_border, 65, 128, 275, 2048);
  border(s.bottom_border, 66, 256, 276, 4096);
  border(s.left_border, 68, 512, 278, 8192);
}

// `anchor` is the merged range when this cell is its top left one, else null; `inside` is true for
// every cell of a range, the anchor included. `acad_table` works out both.
void Writer::table_cell(const TableCell& cell, const CellRange* anchor, bool inside) {
  const bool r2007 = at_least(version, DwgVersion::AC1021);
  const bool block = cell.cell_type == TableCellType::Block;
  out.integer(171, static_cast<std::int64_t>(cell.cell_type));
  out.integer(172, cell.edge_flags);
  // In a merged range the computed state replaces the stored one: 0 for the anchor, 1 for the
  // cells it covers. A cell outside any range keeps its own `merged` value.
  out.integer(173, anchor != nullptr ? 0 : inside ? 1 : cell.merged);
  out.integer(174, cell.auto_fit ? 1 : 0);
  // Both bounds of a range are inclusive, hence the + 1: columns 2 to 4 give a width of 3.
  out.integer(175, anchor != nullptr ? static_cast<std::int64_t>(anchor->right_col - anchor->left_col + 1) : cell.merge_width);
  out.integer(176, anchor != nullptr ? static_cast<std::int64_t>(anchor->bottom_row - anchor->top_row + 1) : cell.merge_height);
  // The cell flag changes its group with the version, 91 from R2007 on and 177 before; the state
  // bits are written only in the newer form.
  if (r2007) {
    out.integer(91, cell.flag);
    out.integer(92, static_cast<std::int64_t>(cell.state.bits));
  } else {
    out.integer(177, cell.flag);
  }
  out.integer(178, cell.virtual_edge);
  out.real(145, cell.rotation);
  if (block) out.real(144, cell.block_scale);
  // A cell without content still carries its style, so that is written before leaving.
  if (cell.contents.empty()) {
    if (cell.style) table_cell_style(legacy_cell_style(cell));
    return;
  }
  // Only the first content of a cell is written; the legacy form of the record has one per cell.
  const CellContent& c = cell.contents.front();
  // The CELL_VALUE block needs R2007 and a content of kind Value. A block or field reference is
  // written with or without it; plain content that doesn't qualify goes out as text.
  const bool value_block = c.content_type == CellContentType::Value && r2007;
  auto write_value = [&] {
    out.text(301, "CELL_VALUE");
    cell_value(c.value);
    out.text(304, "ACVALUE_END");
  };
  if (block) {
    if (c.block_handle) out.handle(340, *c.block_handle);
    if (value_block) write_value();
  } else if (c.field_handle) {
    out.handle(344, *c.field_handle);
    if (value_block) write_value();
  } else if (value_block) {
    write_value();
  } else {
    // The formatted text stands in when the raw text is empty. Longer text is split, with its full
    // pieces under 2.
    chunked_text(c.value.text.empty() ? c.value.formatted_value : c.value.text, 2);
  }
  if (!c.attributes.empty()) {
    // The count comes before the pairs of definition handle and value that it announces.
    out.integer(179, static_cast<std::int64_t>(c.attributes.size()));
    for (const TableAttribute& a : c.attributes) {
      out.handle(331, a.definition_handle);
      out.text(300, a.value);
    }
  }
  if (cell.style) table_cell_style(legacy_cell_style(cell));
}

// Writes the block reference part, then the table: counts, override masks with their values, all
// row heights, all column widths, and last the cells row by row. Cells carry no row or column
// number, so this order alone places them.
void Writer::acad_table(const Table& e) {
  out.text(100, "AcDbBlockReference");
  // The table's own block name comes first, then the name of the block record its handle points
  // to. If neither is found, group 2 is left out.
  if (!e.block_name.empty()) {
    out.text(2, e.block_name);
  } else if (e.block_record_handle) {
    if (const std::string* name = name_of(doc.block_records, *e.block_record_handle)) out.text(2, *name);
  }
  out.point(10, e.insertion_point);
  out.point(210, e.normal);
  out.text(100, "AcDbTable");
  if (e.table_style_handle) out.handle(342, *e.table_style_handle);
  if (e.block_record_handle) out.handle(343, *e.block_record_handle);
  out.u8(280, e.data_version & 0xFF);
  out.point(11, e.horizontal_direction);
  out.integer(90, e.value_flags);
  out.integer(91, static_cast<std::int64_t>(e.rows.size()));
  out.integer(92, static_cast<std::int64_t>(e.columns.size()));
  // A legacy override set, when present, supplies its own mask in place of the table's plain
  // field. The same four masks are written here and passed to `table_legacy_overrides`, so the
  // groups that follow match the bits announced.
  const std::int32_t flags = e.legacy_style_override ? e.legacy_style_override->flags : e.override_flag;
  const std::int32_t colors = e.legacy_border_colors ? e.legacy_border_colors->flags : e.override_border_color;
  const std::int32_t weights = e.legacy_border_line_weights ? e.legacy_border_line_weights->flags : e.override_border_line_weight;
  const std::int32_t visible = e.legacy_border_visibility ? e.legacy_border_visibility->flags : e.override_border_visibility;
  out.integer(93, flags);
  out.integer(94, colors);
  out.integer(95, weights);
  out.integer(96, visible);
  table_legacy_overrides(e, flags, colors, weights, visible);
  for (const TableRow& r : e.rows) out.real(141, r.height);
  for (const TableColumn& c : e.columns) out.real(142, c.width);
  const std::vector<CellRange> ranges = collect_merged_ranges(e);
  for (std::uint64_t r = 0; r < e.rows.size(); ++r) {
    for (std::uint64_t c = 0; c < e.rows[r].cells.size(); ++c) {
      const CellRange* found = nullptr;
      // The first range containing the cell is taken.
      for (const CellRange& m : ranges) {
        if (m.top_row <= r && r <= m.bottom_row && m.left_col <= c && c <= m.right_col) {
          found = &m;
          break;
        }
      }
      // For a range over rows 0 to 1 and columns 0 to 2, cell (0, 0) gets the range as its anchor;
      // the other five get null with `inside` true.
      const bool top_left = found != nullptr && found->top_row == r && found->left_col == c;
      table_cell(e.rows[r].cells[c], top_left ? found : nullptr, found != nullptr);
    }
  }
}

// Writes one group for each handled bit set in the masks, in bit order. A bit without a stored
// value still gets its group, with a default, so that the mask and the groups stay in step.
void Writer::table_legacy_overrides(const Table& e, std::int32_t flags, std::int32_t colors, std::int32_t weights,
                            std::int32_t visible) {
  const LegacyTableStyleOverride* o = e.legacy_style_override ? &*e.legacy_style_override : nullptr;
  auto bit = [&](int b) { return (flags >> b & 1) != 0; };
  if (bit(0)) flag(280, o && o->title_suppressed.value_or(false));
  if (bit(1)) flag(281, o && o->header_suppressed.value_or(false));
  if (bit(2)) out.integer(70, o ? o->flow_direction.value_or(0) : 0);
  if (bit(3)) out.real(40, o ? o->horizontal_cell_margin.value_or(0.0) : 0.0);
  if (bit(4)) out.real(41, o ? o->vertical_cell_margin.value_or(0.0) : 0.0);
  // The lists are dense: `at` moves only on a set bit, so an entry belongs to the nth set bit and
  // not to a fixed row kind. With bits 5 and 7 set, bit 5 takes the first colour and bit 7 the
  // second. The index starts again for each property.
  std::size_t at = 0;
  for (int b = 5; b < 8; ++b) {
    if (bit(b)) out.integer(64, o && at < o->row_colors.size() ? o->row_colors[at++].to_aci() : 0);
  }
  at = 0;
  for (int b = 8; b < 11; ++b) {
    if (bit(b)) flag(283, o && at < o->row_fill_none.size() ? static_cast<bool>(o->row_fill_none[at++]) : false);
  }
  at = 0;
  for (int b = 11; b < 14; ++b) {
    if (bit(b)) out.integer(63, o && at < o->row_fill_colors.size() ? o->row_fill_colors[at++].to_aci() : 0);
  }
  at = 0;
  for (int b = 14; b < 17; ++b) {
    if (bit(b)) out.integer(170, o && at < o->row_alignments.size() ? o->row_alignments[at++] : 0);
  }
  at = 0;
  // Handles have their own index, which starts once the names have run out. One name and two
  // handles for three set bits give the name, then handle 0, then handle 1. A handle without a
  // record gives "Standard".
  std::size_t by_handle = 0;
  for (int b = 17; b < 20; ++b) {
    if (!bit(b)) continue;
    if (o && at < o->text_style_names.size()) {
      out.text(7, o->text_style_names[at++]);
      continue;
    }
    const std::string* name = nullptr;
    if (o && by_handle < o->text_style_handles.size()) name = name_of(doc.text_styles, o->text_style_handles[by_handle++]);
    out.text(7, name != nullptr ? *name : std::string("Standard"));
  }
  at = 0;
  for (int b = 20; b < 23; ++b) {
    if (bit(b)) out.real(140, o && at < o->row_heights.size() ? o->row_heights[at++] : 0.0);
  }
  // Empty lists for absent overrides. They are named objects so that the references below can bind
  // to them without a copy and stay valid to the end of the function.
  const std::vector<std::int32_t> none;
  const std::vector<Color> no_colors;
  const auto& cv = e.legacy_border_colors ? e.legacy_border_colors->colors : no_colors;
  const auto& wv = e.legacy_border_line_weights ? e.legacy_border_line_weights->values : none;
  const auto& vv = e.legacy_border_visibility ? e.legacy_border_visibility->values : none;
  // Each mask has 18 bits, three rounds of six borders, and `h % 6` picks the group. Bit 7 gives
  // index 1: colour 65, weight 275, visibility 285. The colour codes don't run in sequence, so
  // they need a table.
  static constexpr std::int32_t kColorCodes[6] = {64, 65, 66, 63, 68, 69};
  std::size_t ci = 0, wi = 0, vi = 0;
  // All colours go first, then all weights, then all visibilities, each with its own index into
  // its list. The defaults are 0, -1 and visible.
  for (int h = 0; h < 18; ++h) {
    if (colors >> h & 1) out.integer(kColorCodes[h % 6], ci < cv.size() ? cv[ci++].to_aci() : 0);
  }
  for (int h = 0; h < 18; ++h) {
    if (weights >> h & 1) out.integer(274 + h % 6, wi < wv.size() ? wv[wi++] : -1);
  }
  for (int h = 0; h < 18; ++h) {
    if (visible >> h & 1) flag(284 + h % 6, vi < vv.size() ? vv[vi++] != 0 : true);
  }
}

// The context block goes out before the leader's own properties. Several codes mean something else
// inside other parts of the record, so the order of the groups matters.
void Writer::multileader(const MultiLeader& e) {
  const bool r2010 = at_least(version, DwgVersion::AC1024);
  // Turns an enumeration or a number into a plain integer. The width is set by the call that
  // writes it: the right attachment goes out as 32 bits in 95, the left one as 16 bits in 173.
  auto code16 = [](auto v) { return static_cast<std::int64_t>(v); };
  out.text(100, "AcDbMLeader");
  if (r2010) out.i16(270, e.dwg_version);
  write_mleader_context_block(out, version, e.context, true);
  if (e.style_handle) out.handle(340, *e.style_handle);
  out.i32(90, e.property_override_flags.bits);
  out.i16(170, code16(e.path_type));
  out.i32(91, color_word(e.line_color));
  // Its own line type unless that is ByBlock, else the drawing's ByLayer one.
  if (const Handle linetype = leader_line_type(e.line_type_handle, true); linetype != kNoHandle)
    out.handle(341, linetype);
  out.i16(171, line_weight_value(e.line_weight));
  out.boolean(290, e.enable_landing);
  out.boolean(291, e.enable_dogleg);
  out.real(41, e.dogleg_length);
  if (e.arrowhead_handle && *e.arrowhead_handle != kNoHandle) out.handle(342, *e.arrowhead_handle);
  out.real(42, e.arrowhead_size);
  out.i16(172, code16(e.content_type));
  if (e.text_style_handle) out.handle(343, *e.text_style_handle);
  out.i16(173, code16(e.text_left_attachment));
  out.i32(95, code16(e.text_right_attachment));
  out.i16(174, code16(e.text_angle_type));
  out.i16(175, code16(e.text_alignment));
  out.i32(92, color_word(e.text_color));
  // The entity's own text height has no group of its own: a 44 here is a block
  // attribute's width.
  out.boolean(292, e.text_frame);
  if (e.block_content_handle) out.handle(344, *e.block_content_handle);
  out.i32(93, color_word(e.block_content_color));
  out.point(10, e.block_scale);
  out.real(43, e.block_rotation);
  out.real(45, e.scale_factor);
  out.i16(176, code16(e.block_connection_type));
  out.boolean(293, e.enable_annotation_scale);
  // Index and handle form a pair for each override; a missing arrowhead is written as the null
  // handle to keep the pair whole.
  for (const MultiLeaderArrowheadOverride& a : e.arrowhead_overrides) {
    out.i32(94, a.index);
    out.handle(345, a.arrowhead_handle.value_or(kNoHandle));
  }
  // Each attribute repeats the same four groups starting with 330, so that handle is written even
  // when it is null.
  for (const BlockAttribute& a : e.block_attributes) {
    out.handle(330, a.attribute_definition_handle.value_or(kNoHandle));
    out.i16(177, a.index);
    out.real(44, a.width);
    out.text(302, a.text);
  }
  out.boolean(294, e.text_direction_negative);
  out.i16(178, e.text_align_in_ipe);
  out.i16(179, code16(e.text_attachment_point));
  if (r2010) {
    out.i16(271, code16(e.text_attachment_direction));
    out.i16(272, code16(e.text_bottom_attachment));
    out.i16(273, code16(e.text_top_attachment));
  }
  if (at_least(version, DwgVersion::AC1027)) out.boolean(295, e.extend_leader_to_text);
}

// Expects `x.data` to hold either proxy data or registered class data. A class entity with a name
// and no payload bits gets a record of its own; everything else goes out as a proxy.
void Writer::proxy_entity(const ExtendedEntity& x, const EntityCommon& c, Handle h, Handle owner) {
  const auto* r = std::get_if<RegisteredClassEntityData>(&x.data);
  if (r != nullptr && r->payload.bit_count == 0 && !r->dxf_name.empty()) {
    // A class's entity without data of its own: its own record, with its pairs
    // under their markers after the common part, then its references.
    entity_head(r->dxf_name, c, h, owner);
    write_semantic_properties(out, r->properties, "AcDbEntity");
    write_handle_references(out, r->object_ids);
    return;
  }
  // A proxy without a drawing of its own, and a class entity written as a proxy,
  // carry the entity's drawing in the data block instead of the common part; a
  // proxy with both keeps both, as read.
  ProxyEntityData d;
  ProxyDataBlock b;
  b.proxy_class = 498;
  if (const auto* p = std::get_if<ProxyEntityData>(&x.data)) {
    d = *p;
    b = proxy_data_block(498, d);
    b.graphics = proxy_payload_bytes(d.graphics);
  } else {
    // A class entity is turned into proxy data: names, properties and payload are packed into one
    // payload, and the object references are carried over. The drawing starts out empty but
    // present, because the test below dereferences it.
    b.application_class = 499;
    d.payload = registered_class::encode_payload(r->dxf_name, r->cpp_class_name, r->properties, r->payload);
    d.object_ids = r->object_ids;
    b.graphics.emplace();
  }
  // Nothing has to move when the proxy has a drawing of its own or the common part has none.
  if (!b.graphics->empty() || !c.extras().graphic_data) {
    proxy_record(d, b, c, h, owner);
    return;
  }
  b.graphics = *c.extras().graphic_data;
  // The drawing now sits in the data block, so it is taken out of a copy of the common part;
  // otherwise `entity_head` would be handed it as well.
  EntityCommon bare = c;
  bare.edit_extras().graphic_data.reset();
  proxy_record(d, b, bare, h, owner);
}

// `proxy_form` must be set, as it is dereferenced at once. The drawing always comes from the
// common part here, and is empty if there is none; the copy loses it, as in `proxy_entity`.
void Writer::unknown_as_proxy(const UnknownEntity& e, const EntityCommon& c, Handle h, Handle owner) {
  const ProxyEntityData& d = *e.proxy_form;
  ProxyDataBlock b = proxy_data_block(498, d);
  b.graphics = c.extras().graphic_data.value_or(std::vector<std::uint8_t>{});
  EntityCommon bare = c;
  bare.edit_extras().graphic_data.reset();
  proxy_record(d, b, bare, h, owner);
}

// Fills `b` with pointers into `d` rather than copies, so `d` has to live until `write_proxy_data`
// returns. The head must come first, since it opens the record.
void Writer::proxy_record(const ProxyEntityData& d, ProxyDataBlock& b, const EntityCommon& c, Handle h, Handle owner) {
  b.data = &d.payload;
  b.text = &d.text_payload;
  b.references = &d.object_ids;
  entity_head("ACAD_PROXY_ENTITY", c, h, owner);
  out.text(100, "AcDbProxyEntity");
  write_proxy_data(out, version, b);
}

// Groups are added by version, with an early return before each newer set. A new group therefore
// has to go after the return that matches the release it needs.
void Writer::viewport_body(const Viewport& e) {
  out.text(100, "AcDbViewport");
  out.point(10, e.center);
  out.real(40, e.width);
  out.real(41, e.height);
  // -1 for a viewport off the screen; else a stacking order as read from DXF, or an
  // active viewport's number, 0 for one that is off (a DWG read keeps status 0).
  // A paper-space viewport without a number takes the first one its layout leaves free.
  const auto numbered = viewport_ids.find(e.common.handle);
  // The assigned number is used only when the viewport's own is 0. The result serves both 69 and,
  // for an active viewport, 68.
  const std::uint16_t id = e.id == 0 && numbered != viewport_ids.end() ? numbered->second : e.id;
  // The first match wins: off screen gives -1 whatever else is set, a positive status read from
  // DXF goes out unchanged, and a status of 0 falls through to `is_on`.
  out.i16(68, e.off_screen                       ? -1
              : e.dxf_status && *e.dxf_status > 0 ? *e.dxf_status
              : e.status.is_on                    ? id
                                                  : 0);
  out.i16(69, id);
  // Before R2000 the view lives in the viewport's ACAD extended data.
  if (!at_least(version, DwgVersion::AC1015)) return;
  out.point2(12, Vector2{e.view_center.x, e.view_center.y});
  out.point2(13, Vector2{e.snap_base.x, e.snap_base.y});
  out.point2(14, Vector2{e.snap_spacing.x, e.snap_spacing.y});
  out.point2(15, Vector2{e.grid_spacing.x, e.grid_spacing.y});
  out.point(16, e.view_direction);
  out.point(17, e.view_target);
  out.real(42, e.lens_length);
  out.real(43, e.front_clip_z);
  out.real(44, e.back_clip_z);
  out.real(45, e.view_height);
  // Angles are held in radians and written in degrees.
  out.real(50, e.snap_angle * kToDegrees);
  out.real(51, e.twist_angle * kToDegrees);
  out.i16(72, e.circle_sides);
  for (Handle layer : e.frozen_layers)
    if (layer != kNoHandle) out.handle(331, layer);
  const ViewportStatusFlags& f = e.status;
  std::uint32_t bits = 32768;
  // The position in this array is the bit number, so the order must not change. The 15 entries
  // fill bits 0 to 14, just below 32768, which is always set. Grid on (bit 9) and locked (bit 14)
  // give 512 + 16384 + 32768 = 49664.
  const bool flags[] = {f.perspective, f.front_clipping, f.back_clipping, f.ucs_follow, f.front_clip_not_at_eye,
                        f.ucs_icon_visible || e.ucs_icon_visible, f.ucs_icon_at_origin, f.fast_zoom, f.snap_on,
                        f.grid_on, f.isometric_snap, f.hide_plot, f.iso_pair_top, f.iso_pair_right, f.locked};
  for (std::size_t i = 0; i < std::size(flags); ++i) {
    if (flags[i]) bits |= 1u << i;
  }
  if (f.non_rectangular_clipping) bits |= 65536;
  if (f.off) bits |= 131072;
  if (e.grid_flags.beyond_limits) bits |= 262144;
  if (e.grid_flags.adaptive) bits |= 524288;
  if (e.grid_flags.subdivision) bits |= 1048576;
  if (e.grid_flags.follow_dynamic) bits |= 2097152;
  out.i32(90, static_cast<std::int32_t>(bits));
  if (e.clip_boundary_handle != kNoHandle) out.handle(340, e.clip_boundary_handle);
  out.text(1, e.style_sheet);
  out.i16(281, static_cast<int>(e.render_mode));
  // Group 71 appears only when the viewport has its own UCS, while 74 is written either way.
  if (e.ucs_per_viewport) out.i16(71, 1);
  out.i16(74, e.ucs_at_origin ? 1 : 0);
  // A UCS vector that is exactly zero is left out; the reader's default stands for it.
  const Vector3 zero{0, 0, 0};
  if (e.ucs_origin != zero) out.point(110, e.ucs_origin);
  if (e.ucs_x_axis != zero) out.point(111, e.ucs_x_axis);
  if (e.ucs_y_axis != zero) out.point(112, e.ucs_y_axis);
  if (e.ucs_handle != kNoHandle) out.handle(345, e.ucs_handle);
  if (e.base_ucs_handle != kNoHandle) out.handle(346, e.base_ucs_handle);
  out.i16(79, e.ucs_ortho_type);
  if (e.elevation != 0.0) out.real(146, e.elevation);
  if (!at_least(version, DwgVersion::AC1018)) return;
  out.i16(170, e.shade_plot_mode);
  if (e.grid_major != 0) out.i16(61, e.grid_major);
  if (e.background_handle != kNoHandle) out.handle(332, e.background_handle);
  if (e.shade_plot_handle != kNoHandle) out.handle(333, e.shade_plot_handle);
  if (!at_least(version, DwgVersion::AC1021)) return;
  if (e.visual_style_handle != kNoHandle) out.handle(348, e.visual_style_handle);
  out.boolean(292, e.default_lighting);
  out.i16(282, e.default_lighting_type);
  out.real(141, e.brightness);
  out.real(142, e.contrast);
  // Always written: a viewport read without 63 has the ambient colour ByBlock, so a
  // ByLayer one goes out as 256 to come back the same.
  if (e.ambient_color.kind == ColorKind::ByLayer) out.i16(63, 256);
  else color(e.ambient_color, 63);
  if (e.sun_handle != kNoHandle) out.handle(361, e.sun_handle);
}

// From R2013 on the entity holds only a flag and an identifier, and its geometry is collected
// under its handle as a separate record; earlier versions carry it as text lines in the entity
// itself.
void Writer::modeler_body(const ModelerBody& e, Handle h) {
  out.text(100, "AcDbModelerGeometry");
  if (at_least(version, DwgVersion::AC1027)) {
    out.boolean(290, e.acis_data.revision.has_guid);
    out.text(2, e.uid.empty() ? std::string_view("{00000000-0000-0000-0000-000000000000}") : std::string_view(e.uid));
    collect_modeler_data(e.acis_data, h);
    return;
  }
  out.i16(70, 1);  // the text lines below are encoded, as format 1 has them
  sat_lines(e.acis_data);
}

// Adds at most one binary record for the handle. Binary data is preferred; text is used when there
// is none. Empty data or text that doesn't parse adds no record.
void Writer::collect_modeler_data(const AcisData& data, Handle h) {
  if (data.is_binary && !data.sab_data.empty()) {
    acds_records.emplace_back(h, acis::sab::normalize_own_sab(data.sab_data));
    return;
  }
  if (data.sat_data.empty()) return;
  auto parsed = acis::parser::parse_sat(data.sat_data);
  if (auto* d = std::get_if<acis::AcisDocument>(&parsed)) {
    d->retain_geometry_records();  // the data storage holds topology and geometry only
    // The records are trimmed before this step because `write_sab` works on the document as it
    // then stands.
    acds_records.emplace_back(h, acis::sab::write_sab(*d));
  }
}

// The two point cloud kinds can be registered with or without their prefix. The short name is used
// only if the drawing's class table has it, so that the entity is written under a name the table
// knows; other kinds keep their name.
std::string_view Writer::extended_name(const ExtendedEntity& x) const {
  const std::string_view name = x.dxf_name();
  if (x.kind() != ExtendedKind::PointCloud && x.kind() != ExtendedKind::PointCloudEx) return name;
  // The name of these kinds must have at least four characters, as `substr` throws when the start
  // lies past the end.
  const std::string_view short_name = name.substr(4);  // without "ACDB"
  return doc.classes.contains(short_name) ? short_name : name;
}

}  // namespace dwgforge::io::dxf::dxf_out
