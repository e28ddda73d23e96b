// Tables written into DWG records: typed values byte by byte, a hand-made table
// written in each body form and read back by the table readers, and the example
// drawings' tables written to DWG of every version and read again.
#include "io/dwg/table_content_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/table_content_readers.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"
#include "io/dwg/record_streams_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// The two streams of a record, written through the table writers and read back.
struct RecordStreams : testing::SplitStreams {
  explicit RecordStreams(DwgVersion v) : SplitStreams(v) {}
  std::vector<Handle> held = {0x30, 0x41, 0x42, 0x50};  // records the file holds
  TableRecordStreams out() {
    return TableRecordStreams{
        data, handles,
        [this](std::optional<Handle> h) {
          return h && std::find(held.begin(), held.end(), *h) != held.end() ? *h : kNoHandle;
        },
        [this](std::optional<Handle> h, const std::string& name) -> Handle {
          if (h && std::find(held.begin(), held.end(), *h) != held.end()) return *h;
          return name == "Notes" ? Handle{0x42} : kNoHandle;
        }};
  }
  std::optional<ObjectBody> body;
  ObjectBody& read() {
    data.write_raw_long(0x7777);  // a marker: the reader must stop right before it
    handles.write_raw_long(0);
    SplitStreams::read();
    body.emplace(ObjectBody{*d, *h, version, Handle{0x100}, 0, nullptr});
    return *body;
  }
};

std::vector<std::uint8_t> value_bytes(DwgVersion v, const CellValue& value, bool keep_general) {
  RecordStreams s(v);
  TableRecordStreams out = s.out();
  write_cell_value(out, value, keep_general);
  return s.data.take();
}

std::vector<std::uint8_t> bits_of_table_content_writers(DwgVersion v, const std::function<void(BitWriter&)>& fill) {
  BitWriter w(v);
  fill(w);
  return w.take();
}

TEST(DwgTableWriter, CellValuesTakeTheirLayout) {
  CellValue text;
  text.value_type = CellValueType::String;
  text.text = "abc";
  // Before AC1021: BL 4, the bytes and a zero; from AC1021 UTF-16 with a zero unit.
  EXPECT_EQ(value_bytes(DwgVersion::AC1018, text, false), bits_of_table_content_writers(DwgVersion::AC1018, [](BitWriter& w) {
              w.write_bit_long(4);
              w.write_bit_long(4);
              for (std::uint8_t b : {0x61, 0x62, 0x63, 0x00}) w.write_byte(b);
            }));
  EXPECT_EQ(value_bytes(DwgVersion::AC1024, text, true), bits_of_table_content_writers(DwgVersion::AC1024, [](BitWriter& w) {
              w.write_bit_long(0);
              w.write_bit_long(4);
              w.write_bit_long(8);
              for (std::uint8_t b : {0x61, 0, 0x62, 0, 0x63, 0, 0, 0}) w.write_byte(b);
              w.write_bit_long(0);  // the two texts go to the string stream
            }));
  struct Long {
    double value;
    std::int32_t written;
  };
  for (const Long& c : {Long{3.9, 3}, Long{-1e12, std::numeric_limits<std::int32_t>::min()},
                        Long{std::nan(""), 0}, Long{-2.5, -2}}) {
    CellValue v;
    v.value_type = CellValueType::Long;
    v.numeric_value = c.value;
    EXPECT_EQ(value_bytes(DwgVersion::AC1015, v, false), bits_of_table_content_writers(DwgVersion::AC1015, [&](BitWriter& w) {
                w.write_bit_long(1);
                w.write_bit_long(c.written);
              }))
        << c.value;
  }
  // A general value loses its type before AC1021 and is written as a long.
  CellValue general = text;
  general.value_type = CellValueType::General;
  general.numeric_value = 7;
  EXPECT_EQ(value_bytes(DwgVersion::AC1018, general, false), bits_of_table_content_writers(DwgVersion::AC1018, [](BitWriter& w) {
              w.write_bit_long(0);
              w.write_bit_long(7);
            }));
  // A value of no type keeps a raw code that is no single type; flags bit 0: no data.
  CellValue odd;
  odd.raw_type_code = 3;
  odd.flags = 1;
  odd.text = "unused";
  odd.format = "%lu2";
  EXPECT_EQ(value_bytes(DwgVersion::AC1032, odd, true), bits_of_table_content_writers(DwgVersion::AC1032, [](BitWriter& w) {
              w.write_bit_long(1);
              w.write_bit_long(3);
              w.write_bit_long(0);
            }));
  // A 2D point without a size says 16.
  CellValue point;
  point.value_type = CellValueType::Point2D;
  point.point_value = {1.5, -2.0, 9.0};
  EXPECT_EQ(value_bytes(DwgVersion::AC1015, point, false), bits_of_table_content_writers(DwgVersion::AC1015, [](BitWriter& w) {
              w.write_bit_long(16);
              w.write_bit_long(16);
              w.write_raw_double(1.5);
              w.write_raw_double(-2.0);
            }));
}

TEST(DwgTableWriter, CellValuesReadBackAsWritten) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1021, DwgVersion::AC1032}) {
    const bool wide = v >= DwgVersion::AC1021;
    std::vector<CellValue> values(5);
    values[0].value_type = CellValueType::Double;
    values[0].numeric_value = 2.25;
    values[1].value_type = CellValueType::String;
    values[1].text = "Zürich";
    values[2].value_type = CellValueType::Point3D;
    values[2].point_value = {1, 2, 3};
    values[3].value_type = CellValueType::Handle;
    values[3].handle_value = Handle{0x41};
    values[4].value_type = CellValueType::Date;
    values[4].binary_value = {1, 2, 3, 4, 5, 6, 7, 8};
    RecordStreams s(v);
    TableRecordStreams out = s.out();
    for (CellValue& value : values) {
      value.raw_type_code = static_cast<std::int32_t>(value.value_type);
      if (wide) value.formatted_value = "shown";
      write_cell_value(out, value, wide);
    }
    ObjectBody& in = s.read();
    for (const CellValue& value : values) {
      const CellValue back = read_cell_value(in, wide, wide);
      EXPECT_EQ(back.value_type, value.value_type);
      EXPECT_EQ(back.numeric_value, value.numeric_value);
      EXPECT_EQ(back.text, value.text);
      EXPECT_EQ(back.point_value, value.point_value);
      EXPECT_EQ(back.handle_value, value.handle_value);
      EXPECT_EQ(back.binary_value, value.binary_value);
      EXPECT_EQ(back.formatted_value, value.formatted_value);
    }
    EXPECT_FALSE(in.data.failed());
    EXPECT_EQ(in.data.read_raw_long(), 0x7777u) << dwg_version_code(v);
  }
}

// A border that names more than one edge (a DXF table may hold one), like one
// naming no edge, is its edge flags alone, as the readers take it: what follows the
// list stays in step.
TEST(DwgTableWriter, BordersOfSeveralEdgesAreTheirEdgeFlagsAlone) {
  CellStyle s;
  s.applied_border_edges.bits = 1;
  CellBorder both;
  both.override_flags.bits = 5;
  both.border_type = CellBorderType::Double;
  both.color = Color::from_aci(3);
  both.line_weight = LineWeight::width(35);
  both.invisible = true;
  both.double_spacing = 0.25;
  RecordStreams top_only(DwgVersion::AC1018);
  TableRecordStreams first = top_only.out();
  write_model_cell_style(first, s);
  const std::uint64_t entry = top_only.data.position_in_bits();
  s.additional_borders.emplace_back(0, both);
  s.additional_borders.emplace_back(3, both);
  RecordStreams s2(DwgVersion::AC1018);
  TableRecordStreams second = s2.out();
  write_model_cell_style(second, s);
  ObjectBody& in = s2.read();
  in.data.seek_bit(entry);
  EXPECT_EQ(in.data.read_bitlong(), 0);
  EXPECT_EQ(in.data.read_bitlong(), 3);
  EXPECT_EQ(in.data.read_raw_long(), 0x7777u);
  EXPECT_FALSE(in.data.failed());
}

CellContent text_content(const std::string& text) {
  CellContent c = default_content();
  c.content_type = CellContentType::Value;
  c.value.value_type = CellValueType::String;
  c.value.raw_type_code = 4;
  c.value.text = text;
  c.value.formatted_value = text;
  return c;
}

// Two rows of two columns: a title cell spanning the first row with its top border
// overridden, a text cell, and a block cell with one attribute; table-wide overrides
// of row colours and text styles and of border colours.
Table sample_table() {
  Table t;
  t.table_style_handle = Handle{0x30};
  t.horizontal_direction = {1, 0, 0};
  t.columns.resize(2);
  t.columns[0].width = 10.0;
  t.columns[1].width = 20.5;
  t.rows.resize(2);
  t.rows[0].height = 3.0;
  t.rows[1].height = 4.25;
  TableCell title;
  title.merge_width = 2;
  title.merge_height = 1;
  title.contents.push_back(text_content("Title"));
  CellStyle s;
  s.override_flags = 0x40 | 0x400 | 0x10;
  s.legacy_override_bits = true;
  s.top_border.color = Color::from_aci(3);
  s.top_border.line_weight = LineWeight::width(35);
  s.top_border.invisible = true;
  s.text_style_name = "Notes";
  title.style = s;
  TableCell covered;
  covered.merged = 1;
  covered.merge_width = covered.merge_height = 1;
  t.rows[0].cells = {title, covered};
  TableCell text;
  text.merge_width = text.merge_height = 1;
  text.contents.push_back(text_content("A2"));
  TableCell block;
  block.cell_type = TableCellType::Block;
  block.merge_width = block.merge_height = 1;
  block.block_scale = 2.0;
  CellContent b;
  b.content_type = CellContentType::Block;
  b.block_handle = Handle{0x50};
  b.scale = 1.0;
  b.text_height = 0.18;
  b.color = Color::by_block();
  b.attributes.push_back(TableAttribute{Handle{0x41}, "tag value", 1});
  block.contents.push_back(b);
  t.rows[1].cells = {text, block};
  LegacyTableStyleOverride o;
  o.flags = 0x80 | 0x40000;
  o.row_colors = {Color::from_aci(5)};
  o.text_style_names = {"Notes"};
  o.text_style_handles = {kNoHandle};
  t.legacy_style_override = o;
  t.legacy_border_colors = LegacyBorderOverrides{1 | (1 << 17), {}, {Color::rgb(10, 120, 230)}};
  t.merged_ranges = {CellRange{0, 0, 0, 1}};
  t.break_spacing = 2.5;
  t.break_ranges = {TableBreakRange{{1, 2, 0}, 0, 1}};
  return t;
}

std::string cell_text_table_content_writers(const TableCell& c) {
  for (const CellContent& content : c.contents) {
    if (!content.value.text.empty()) return content.value.text;
  }
  return {};
}

TEST(DwgTableWriter, TableBodiesReadBackInEveryVersion) {
  for (DwgVersion v : testing::kWrittenVersions) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const Table t = sample_table();
    RecordStreams s(v);
    TableRecordStreams out = s.out();
    write_table_body(out, t);
    ObjectBody& in = s.read();
    Table back;
    read_table_body(in, back);
    ASSERT_FALSE(in.data.failed());
    ASSERT_FALSE(in.handles.failed());
    EXPECT_EQ(in.data.read_raw_long(), 0x7777u);  // every field read, none left over
    EXPECT_EQ(back.table_style_handle, Handle{0x30});
    ASSERT_EQ(back.columns.size(), 2u);
    EXPECT_EQ(back.columns[1].width, 20.5);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[1].height, 4.25);
    ASSERT_EQ(back.rows[1].cells.size(), 2u);
    EXPECT_EQ(cell_text_table_content_writers(back.rows[0].cells[0]), "Title");
    EXPECT_EQ(cell_text_table_content_writers(back.rows[1].cells[0]), "A2");
    const TableCell& block = back.rows[1].cells[1];
    EXPECT_EQ(block.cell_type, TableCellType::Block);
    ASSERT_FALSE(block.contents.empty());
    EXPECT_EQ(block.contents.front().block_handle, Handle{0x50});
    ASSERT_EQ(block.contents.front().attributes.size(), 1u);
    EXPECT_EQ(block.contents.front().attributes[0].value, "tag value");
    EXPECT_EQ(block.contents.front().attributes[0].definition_handle, Handle{0x41});
    EXPECT_EQ(back.merged_ranges, t.merged_ranges);
    EXPECT_EQ(back.rows[0].cells[0].merge_width, 2);
    EXPECT_EQ(back.rows[0].cells[1].merged, 1);
    if (v < DwgVersion::AC1024) {
      const TableCell& title = back.rows[0].cells[0];
      ASSERT_TRUE(title.style.has_value());
      EXPECT_EQ(title.style->top_border.line_weight, LineWeight::width(35));
      EXPECT_TRUE(title.style->top_border.invisible);
      EXPECT_EQ(title.style->top_border.color.to_aci(), 3);
      EXPECT_EQ(title.style->text_style_handle, Handle{0x42});  // found by its name
      ASSERT_TRUE(back.legacy_style_override.has_value());
      ASSERT_EQ(back.legacy_style_override->row_colors.size(), 1u);
      EXPECT_EQ(back.legacy_style_override->row_colors[0].to_aci(), 5);
      EXPECT_EQ(back.legacy_style_override->text_style_handles, std::vector<Handle>{0x42});
      ASSERT_TRUE(back.legacy_border_colors.has_value());
      // A true colour stands from AC1018; before, the colour number nearest to it. The
      // second set bit has no value: ByBlock.
      const Color first = v >= DwgVersion::AC1018 ? Color::rgb(10, 120, 230) : Color::from_aci(Color::rgb(10, 120, 230).to_aci());
      EXPECT_EQ(back.legacy_border_colors->colors, (std::vector<Color>{first, Color::by_block()}));
      EXPECT_FALSE(back.legacy_border_line_weights.has_value());
    } else {
      EXPECT_EQ(back.break_spacing, 2.5);
      EXPECT_TRUE(back.break_data.empty());
      EXPECT_EQ(back.break_ranges, t.break_ranges);
      // Rows without ids of their own: the title row and the header row.
      EXPECT_EQ(back.rows[0].style_id, 1);
      EXPECT_EQ(back.rows[1].style_id, 2);
    }
  }
}

// A row with fewer cells than columns is filled, so the older body stays readable.
TEST(DwgTableWriter, ShortRowsAreFilledInTheOlderBody) {
  Table t = sample_table();
  t.rows[1].cells.pop_back();
  t.legacy_style_override.reset();
  RecordStreams s(DwgVersion::AC1018);
  TableRecordStreams out = s.out();
  write_table_body(out, t);
  ObjectBody& in = s.read();
  Table back;
  read_table_body(in, back);
  ASSERT_FALSE(in.data.failed());
  EXPECT_EQ(in.data.read_raw_long(), 0x7777u);
  ASSERT_EQ(back.rows.size(), 2u);
  ASSERT_EQ(back.rows[1].cells.size(), 2u);
  EXPECT_TRUE(back.rows[1].cells[1].contents.empty());
}

// The table's body as written against the streams that `fill` writes by hand.
void expect_body_bits(DwgVersion v, const Table& t, const std::function<void(RecordStreams&)>& fill) {
  RecordStreams written(v);
  TableRecordStreams out = written.out();
  write_table_body(out, t);
  RecordStreams expected(v);
  fill(expected);
  EXPECT_EQ(written.data.take(), expected.data.take());
  EXPECT_EQ(written.handles.take(), expected.handles.take());
  EXPECT_EQ(written.text.take(), expected.text.take());
}

// The older body bit for bit where it says least: a text cell holding nothing
// (type 0, no text), a text cell whose first content has no formatted text (its
// plain text), a lineweight override followed by its visibility, a bit that no
// override reads, a row colour asked for with none listed (ByBlock, a colour
// number 0 before AC1018) and border lineweights past their values (-1).
TEST(DwgTableWriter, OlderBodyBitForBit) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    Table t = default_table(Vector3{}, 1, 2);
    t.value_flags = 0x12345;
    t.horizontal_direction = {1, 0, 0};
    TableCell& empty = t.rows[0].cells[0];
    CellStyle weight;
    weight.legacy_override_bits = true;
    weight.override_flags = 0x400;
    weight.top_border.line_weight = LineWeight::width(35);
    empty.style = weight;
    empty.virtual_edge = 0x105;
    TableCell& plain = t.rows[0].cells[1];
    plain.contents = {text_content("A2")};
    plain.contents[0].value.formatted_value.clear();
    CellStyle unread;
    unread.legacy_override_bits = true;
    unread.override_flags = 0x4000;
    plain.style = unread;
    LegacyTableStyleOverride o;
    o.flags = 0x80;
    t.legacy_style_override = o;
    t.legacy_border_line_weights = LegacyBorderOverrides{0x5, {}, {}};
    expect_body_bits(v, t, [&](RecordStreams& expected) {
      BitWriter& d = expected.data;
      d.write_bit_short(0x2345);
      d.write_3bit_double({1, 0, 0});
      d.write_bit_long(2);
      d.write_bit_long(1);
      d.write_bit_double(2.5);
      d.write_bit_double(2.5);
      d.write_bit_double(0.25);
      expected.handles.write_handle(5, 0);
      const auto cell_head = [&](std::int16_t type) {
        d.write_bit_short(type);
        d.write_byte(0);
        d.write_bit(false);
        d.write_bit(false);
        d.write_bit_long(1);
        d.write_bit_long(1);
        d.write_bit_double(0.0);
        expected.handles.write_handle(5, 0);
      };
      cell_head(0);
      d.write_bit(true);
      d.write_bit_long(0x400);
      d.write_byte(0x05);
      d.write_bit_short(35);
      d.write_bit_short(1);  // visible
      cell_head(1);
      d.write_text("A2");
      d.write_bit(true);
      d.write_bit_long(0x4000);
      d.write_byte(0);
      d.write_bit(true);  // table style overrides
      d.write_bit_long(0x80);
      if (v < DwgVersion::AC1018) {
        d.write_bit_short(0);
      } else {
        d.write_color(Color::by_block());
      }
      d.write_bit(false);  // border colours
      d.write_bit(true);
      d.write_bit_long(0x5);
      d.write_bit_short(-1);
      d.write_bit_short(-1);
      d.write_bit(false);  // border visibility
    });
  }
}

// From AC1024 the fixed values around the table content: the AC1024 bit or the
// later long, and break data only when it says something (a spacing alone does).
TEST(DwgTableWriter, NewerBodyFixedValuesAndBreakData) {
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027, DwgVersion::AC1032}) {
    for (double spacing : {0.0, 2.5}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " spacing " + std::to_string(spacing));
      Table t = default_table(Vector3{}, 1, 1);
      t.horizontal_direction = {0, 1, 0};
      t.dwg_unknown_byte = 9;
      t.dwg_unknown_long1 = 11;
      t.dwg_r2010_unknown_bit = true;
      t.dwg_unknown_long2 = 7;
      t.break_flow_direction = BreakFlowDirection::Vertical;
      t.break_spacing = spacing;
      expect_body_bits(v, t, [&](RecordStreams& expected) {
        BitWriter& d = expected.data;
        d.write_byte(9);
        expected.handles.write_handle(4, 0);
        d.write_bit_long(11);
        if (v == DwgVersion::AC1024) {
          d.write_bit(true);
        } else {
          d.write_bit_long(7);
        }
        TableRecordStreams content = expected.out();
        write_table_content(content, t);
        d.write_bit_short(38);
        d.write_3bit_double({0, 1, 0});
        d.write_bit_long(spacing != 0.0 ? 1 : 0);
        if (spacing != 0.0) {
          d.write_bit_long(0);  // options
          d.write_bit_long(2);  // flow direction
          d.write_bit_double(2.5);
          d.write_bit_long(0);
          d.write_bit_long(0);
          d.write_bit_long(0);  // break data entries
        }
        d.write_bit_long(0);  // break ranges
      });
    }
  }
}

// A table read in the table content's form (from AC1024 on) and written in the older
// body keeps its cells' overrides: alignment, fill, content colour, text style, text
// height and border colour, lineweight and visibility read back as the older body
// first held them.
TEST(DwgTableWriter, NewerCellOverridesReachTheOlderBody) {
  Table t = sample_table();
  CellStyle s;
  s.override_flags = 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x2000;
  s.legacy_override_bits = true;
  s.alignment = 5;
  s.fill_enabled = true;
  s.background_color = Color::from_aci(6);
  s.content_color = Color::from_aci(4);
  s.text_height = 0.7;
  s.left_border.line_weight = LineWeight::width(50);
  t.rows[1].cells[0].style = s;
  auto written_and_read = [](const Table& table, DwgVersion v) {
    RecordStreams streams(v);
    TableRecordStreams out = streams.out();
    write_table_body(out, table);
    ObjectBody& in = streams.read();
    Table back;
    read_table_body(in, back);
    EXPECT_FALSE(in.data.failed());
    EXPECT_EQ(in.data.read_raw_long(), 0x7777u);
    return back;
  };
  for (DwgVersion older : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021}) {
    const Table first = written_and_read(t, older);
    for (DwgVersion newer : {DwgVersion::AC1024, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(dwg_version_code(newer)) + " to " + std::string(dwg_version_code(older)));
      const Table back = written_and_read(written_and_read(first, newer), older);
      ASSERT_EQ(back.rows.size(), 2u);
      for (std::size_t r = 0; r < 2; ++r) {
        const std::optional<CellStyle>& want = first.rows[r].cells[0].style;
        const std::optional<CellStyle>& got = back.rows[r].cells[0].style;
        ASSERT_TRUE(want && got) << r;
        EXPECT_EQ(got->override_flags, want->override_flags) << r;
        EXPECT_EQ(got->alignment, want->alignment) << r;
        EXPECT_EQ(got->fill_enabled, want->fill_enabled) << r;
        EXPECT_EQ(got->background_color, want->background_color) << r;
        EXPECT_EQ(got->content_color, want->content_color) << r;
        EXPECT_EQ(got->text_style_handle, want->text_style_handle) << r;
        EXPECT_EQ(got->text_height, want->text_height) << r;
        EXPECT_EQ(got->top_border, want->top_border) << r;
        EXPECT_EQ(got->left_border.line_weight, want->left_border.line_weight) << r;
        EXPECT_EQ(got->left_border.invisible, want->left_border.invisible) << r;
      }
    }
  }
}

// The table's content written and read again, every field read and none left over.
TableContentData table_content_read_back(DwgVersion v, const Table& t) {
  RecordStreams s(v);
  TableRecordStreams out = s.out();
  write_table_content(out, t);
  ObjectBody& in = s.read();
  TableContentData back = read_table_content(in);
  EXPECT_FALSE(in.data.failed());
  EXPECT_EQ(in.data.read_raw_long(), 0x7777u);
  return back;
}

// The table content read back as written: the rows' style ids, derived from the title
// and header rows when no row has its own, else each row's own.
TEST(DwgTableWriter, RowStyleIdsFollowTheTitleAndHeaderRows) {
  struct Case {
    const char* what;
    std::optional<bool> title_suppressed, header_suppressed;
    std::int32_t second_row_id;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {
      {"no override", std::nullopt, std::nullopt, 0, {1, 2, 3, 3}},
      {"title suppressed", true, false, 0, {2, 3, 3, 3}},
      {"header suppressed", false, true, 0, {1, 3, 3, 3}},
      {"both suppressed", true, true, 0, {3, 3, 3, 3}},
      {"one row's own id", std::nullopt, std::nullopt, 5, {0, 5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t = default_table(Vector3{}, 4, 1);
    if (c.title_suppressed) {
      LegacyTableStyleOverride o;
      o.title_suppressed = c.title_suppressed;
      o.header_suppressed = c.header_suppressed;
      t.legacy_style_override = o;
    }
    t.rows[1].style_id = c.second_row_id;
    const TableContentData back = table_content_read_back(DwgVersion::AC1024, t);
    std::vector<std::int32_t> ids;
    for (const TableRow& r : back.rows) ids.push_back(r.style_id);
    EXPECT_EQ(ids, c.ids);
  }
}

// A cell without a style writes its contents' data types as stored, 0 included; a
// cell whose style carries the older override bits writes a text content of type 0
// as a string (4, overrides 3) and an empty one as general (512). A content whose
// format is all defaults writes none; a value format alone brings the whole block.
TEST(DwgTableWriter, ContentDataTypesAndFormatsOfNormalizedCells) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    Table t = default_table(Vector3{}, 1, 2);
    CellContent formatted = text_content("12.5");
    formatted.value_format = "%lu2%pr2";
    CellContent plain = text_content("x");
    t.rows[0].cells[0].contents = {formatted, plain};
    CellStyle legacy = default_cell_style();
    legacy.legacy_override_bits = true;
    t.rows[0].cells[1].style = legacy;
    t.rows[0].cells[1].contents = {text_content("y"), default_content()};
    const TableContentData back = table_content_read_back(v, t);
    ASSERT_EQ(back.rows.size(), 1u);
    ASSERT_EQ(back.rows[0].cells.size(), 2u);
    const std::vector<CellContent>& stored = back.rows[0].cells[0].contents;
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].value_format, "%lu2%pr2");
    EXPECT_EQ(stored[0].format_value_data_type, 0);
    EXPECT_EQ(stored[0].format_override_flags, 0);
    EXPECT_EQ(stored[1].value_format, "");
    EXPECT_EQ(stored[1].text_height, 0.18);
    const std::vector<CellContent>& normalized = back.rows[0].cells[1].contents;
    ASSERT_EQ(normalized.size(), 2u);
    EXPECT_EQ(normalized[0].format_value_data_type, 4);
    EXPECT_EQ(normalized[0].format_override_flags, 3);
    EXPECT_EQ(normalized[1].format_value_data_type, 512);
    EXPECT_EQ(normalized[1].format_override_flags, 0);
    // The model keeps what it held.
    EXPECT_EQ(t.rows[0].cells[1].contents[0].format_value_data_type, 0);
  }
}

// One cell of one row and one column, bit for bit: a content whose format is all
// defaults is its type, its attribute count and BS 0; every absent style (column,
// cell, row, base) is BL 0 and BS 0; a cell without geometry says so only while its
// flag is 0, and with flag 1 writes zero widths, no geometry handle and an empty
// list. The structure is the same before and from AC1024.
TEST(DwgTableWriter, TableContentFieldsBitForBit) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024}) {
    for (std::int32_t flag : {0, 1}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " flag " + std::to_string(flag));
      Table t = default_table(Vector3{}, 1, 1);
      t.rows[0].cells[0].contents = {default_content()};
      t.rows[0].cells[0].flag = flag;
      RecordStreams written(v);
      TableRecordStreams out = written.out();
      write_table_content(out, t);

      RecordStreams expected(v);
      BitWriter& d = expected.data;
      const auto no_style = [&] {
        d.write_bit_long(0);
        d.write_bit_short(0);
      };
      d.write_text("");
      d.write_text("");
      d.write_bit_long(1);  // columns
      d.write_text("");
      d.write_bit_long(0);
      d.write_bit_long(0);
      no_style();
      d.write_bit_long(0);
      d.write_bit_double(2.5);
      d.write_bit_long(1);  // rows
      d.write_bit_long(1);  // cells
      d.write_bit_long(0);  // state
      d.write_text("");
      d.write_bit_long(0);
      d.write_bit_long(0);
      d.write_bit_long(0);  // no linked data
      d.write_bit_long(1);  // contents
      d.write_bit_long(0);  // content type
      d.write_bit_long(0);  // attributes
      d.write_bit_short(0);  // no format
      no_style();
      d.write_bit_long(0);  // cell style id
      d.write_bit_long(flag);
      if (flag != 0) {
        d.write_bit_long(0);
        d.write_bit_double(0.0);
        d.write_bit_double(0.0);
        expected.handles.write_handle(5, 0);
        d.write_bit_long(0);  // geometries
      }
      d.write_bit_long(0);
      d.write_bit_long(0);
      no_style();
      d.write_bit_long(1);  // the title row
      d.write_bit_double(0.25);
      d.write_bit_long(0);  // field references
      no_style();           // base style
      d.write_bit_long(0);  // merged ranges
      expected.handles.write_handle(5, 0);

      EXPECT_EQ(written.data.take(), expected.data.take());
      EXPECT_EQ(written.handles.take(), expected.handles.take());
      EXPECT_EQ(written.text.take(), expected.text.take());
    }
  }
}

// A TABLECONTENT object keeps the merged ranges a table can hold: a range starting
// outside the grid, a single cell and a repeated range go, bounds past the grid are
// held to its last row and column.
TEST(DwgTableWriter, TableContentObjectKeepsTheRangesItsGridHolds) {
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    Table t = default_table(Vector3{}, 3, 3);
    t.merged_ranges = {CellRange{0, 0, 1, 1}, CellRange{5, 0, 6, 1}, CellRange{2, 2, 2, 2},
                       CellRange{0, 0, 1, 1}, CellRange{0, 2, 9, 9}};
    RecordStreams s(v);
    TableRecordStreams out = s.out();
    write_table_content(out, t);
    ObjectBody& in = s.read();
    DxfPairs pairs;
    read_object_body("TABLECONTENT", in, pairs);
    ASSERT_FALSE(in.data.failed());
    std::vector<std::int64_t> bounds;
    std::int64_t listed = -1;
    bool formatted = false;
    for (const auto& [code, text] : pairs) {
      if (code == 100) formatted = text == "AcDbFormattedTableData";
      if (!formatted) continue;
      if (code == 90) listed = std::stoll(text);
      if (code >= 91 && code <= 94) bounds.push_back(std::stoll(text));
    }
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(bounds, (std::vector<std::int64_t>{0, 0, 1, 1, 0, 2, 2, 2}));
  }
}

// The example drawings (data/dwg/SOURCES.md, item 3: LibreDWG's example_2000 and
// example_2018) hold one table of 20 rows and 9 columns. Written to DWG of each
// version and read again, its grid, texts, merges and placement are those of the DXF.
TEST(DwgTableWriter, ExampleTablesTravelThroughEveryVersion) {
  for (const char* name : {"example_2000", "example_2018"}) {
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/") + name + ".dxf");
    if (dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const auto doc = io::dxf::testing::read_corpus_dxf(dxf);
    ASSERT_TRUE(doc);
    const Table* theirs = nullptr;
    for (std::size_t i = 0; i < doc->entity_count() && theirs == nullptr; ++i) theirs = doc->entity_at(i).get_if<Table>();
    ASSERT_NE(theirs, nullptr);
    for (DwgVersion v : testing::kWrittenVersions) {
      SCOPED_TRACE(std::string(name) + " as " + std::string(dwg_version_code(v)));
      const auto back = testing::dwg_written_and_read(*doc, v);
      ASSERT_TRUE(back);
      const Entity* e = back->entity(theirs->common.handle);
      ASSERT_NE(e, nullptr);
      const Table* ours = e->get_if<Table>();
      ASSERT_NE(ours, nullptr);
      EXPECT_EQ(ours->common.layer, theirs->common.layer);
      EXPECT_EQ(ours->insertion_point, theirs->insertion_point);
      EXPECT_EQ(ours->block_record_handle, theirs->block_record_handle);
      if (v < DwgVersion::AC1018) {
        // R2000 has no table styles: they leave the drawing, and the table names none.
        EXPECT_EQ(ours->table_style_handle.value_or(kNoHandle), kNoHandle);
      } else {
        EXPECT_EQ(ours->table_style_handle, theirs->table_style_handle);
      }
      ASSERT_EQ(ours->rows.size(), theirs->rows.size());
      ASSERT_EQ(ours->columns.size(), theirs->columns.size());
      for (std::size_t c = 0; c < ours->columns.size(); ++c) EXPECT_EQ(ours->columns[c].width, theirs->columns[c].width);
      for (std::size_t r = 0; r < ours->rows.size(); ++r) {
        EXPECT_EQ(ours->rows[r].height, theirs->rows[r].height) << r;
        ASSERT_EQ(ours->rows[r].cells.size(), theirs->rows[r].cells.size()) << r;
        for (std::size_t c = 0; c < ours->rows[r].cells.size(); ++c) {
          EXPECT_EQ(cell_text_table_content_writers(ours->rows[r].cells[c]), cell_text_table_content_writers(theirs->rows[r].cells[c])) << r << "," << c;
        }
      }
      EXPECT_EQ(ours->merged_ranges, theirs->merged_ranges);
    }
  }
}

// The table geometry record of LibreDWG's example_2018.dxf (data/dxf/SOURCES.md):
// written to DWG and read again, the pairs of its body come back value for value
// (cell references to records the file holds included).
TEST(DwgTableWriter, ExampleTableGeometryTravelsThroughEveryVersion) {
  const auto dxf = lumetra::testing::SharedFile("data/dxf/libredwg/example_2018.dxf");
  if (dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
  const auto doc = io::dxf::testing::read_corpus_dxf(dxf);
  ASSERT_TRUE(doc);
  const auto theirs = testing::table_geometry_body(*doc);
  ASSERT_GT(theirs.size(), 900u);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024,
                       DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const auto back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back);
    const auto ours = testing::table_geometry_body(*back);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].first, theirs[i].first) << i;
      if (ours[i].first == 100 || ours[i].first == 330) continue;
      EXPECT_NEAR(std::stod(ours[i].second), std::stod(theirs[i].second), 1e-9) << i << " code " << ours[i].first;
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
