// Tables in DWG records: the example drawings' tables against their DXF twins, and
// hand-made streams for the typed values, cell styles and the older table body.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "objects/cad_object.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/table_content_readers.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

const Table* first_table(const CadDocument& d) {
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    if (const auto* t = d.entity_at(i).get_if<Table>()) return t;
  }
  return nullptr;
}

// The text a cell shows: its first content with a text, else empty.
std::string cell_text(const TableCell& c) {
  for (const CellContent& content : c.contents) {
    if (!content.value.text.empty()) return content.value.text;
    if (!content.value.formatted_value.empty()) return content.value.formatted_value;
  }
  return {};
}

// The example drawings (data/dwg/SOURCES.md, item 3) hold one table of 20 rows and 9
// columns: the older body up to 2007, the table content from 2010. Each DWG table has
// its twin's grid, sizes, texts, merges, style and placement.
TEST(DwgTable, ExampleDrawingsMatchTheirDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc && twin) << version;
    const Table* ours = first_table(*doc);
    const Table* theirs = first_table(*twin);
    ASSERT_NE(ours, nullptr) << version;
    ASSERT_NE(theirs, nullptr) << version;
    EXPECT_EQ(ours->common.handle, theirs->common.handle) << version;
    EXPECT_NEAR(ours->insertion_point.x, theirs->insertion_point.x, 1e-9) << version;
    EXPECT_NEAR(ours->insertion_point.y, theirs->insertion_point.y, 1e-9) << version;
    EXPECT_EQ(ours->horizontal_direction, theirs->horizontal_direction) << version;
    EXPECT_EQ(ours->table_style_handle, theirs->table_style_handle) << version;
    EXPECT_EQ(ours->block_record_handle, theirs->block_record_handle) << version;
    ASSERT_EQ(ours->rows.size(), 20u) << version;
    ASSERT_EQ(ours->rows.size(), theirs->rows.size()) << version;
    ASSERT_EQ(ours->columns.size(), theirs->columns.size()) << version;
    for (std::size_t c = 0; c < ours->columns.size(); ++c)
      EXPECT_DOUBLE_EQ(ours->columns[c].width, theirs->columns[c].width) << version << " column " << c;
    int texts = 0;
    for (std::size_t r = 0; r < ours->rows.size(); ++r) {
      EXPECT_DOUBLE_EQ(ours->rows[r].height, theirs->rows[r].height) << version << " row " << r;
      ASSERT_EQ(ours->rows[r].cells.size(), theirs->rows[r].cells.size()) << version << " row " << r;
      for (std::size_t c = 0; c < ours->rows[r].cells.size(); ++c) {
        const TableCell& a = ours->rows[r].cells[c];
        const TableCell& b = theirs->rows[r].cells[c];
        const std::string at = std::string(version) + " cell " + std::to_string(r) + "," + std::to_string(c);
        EXPECT_EQ(cell_text(a), cell_text(b)) << at;
        EXPECT_EQ(a.merge_width, b.merge_width) << at;
        EXPECT_EQ(a.merge_height, b.merge_height) << at;
        texts += !cell_text(a).empty();
      }
    }
    EXPECT_GE(texts, 3) << version;
    // The title row spans the nine columns.
    EXPECT_EQ(ours->rows[0].cells[0].merge_width, 9) << version;
  }
}

// DXF does not carry the table record's own fields: the example drawing's table read
// from its DXF twin and written into a 2010 drawing holds there the values of a new
// table, with its grid and merges as the twin gives them.
TEST(DwgTable, DxfTableWrittenAsDwgHoldsTheNewTableFields) {
  const auto [doc, twin, found] = testing::example_twins("2010");
  if (!found) GTEST_SKIP() << "shared example drawings not found";
  ASSERT_TRUE(twin);
  const std::optional<CadDocument> back = testing::dwg_written_and_read(*twin, DwgVersion::AC1024);
  ASSERT_TRUE(back);
  const Table* t = first_table(*back);
  ASSERT_NE(t, nullptr);
  const Table fresh = default_table(Vector3{}, 0, 0);
  EXPECT_EQ(t->dwg_unknown_short, fresh.dwg_unknown_short);
  EXPECT_EQ(t->dwg_unknown_short, 38);
  EXPECT_EQ(t->dwg_unknown_byte, fresh.dwg_unknown_byte);
  EXPECT_EQ(t->dwg_unknown_long1, fresh.dwg_unknown_long1);
  ASSERT_EQ(t->rows.size(), 20u);
  EXPECT_EQ(t->rows[0].cells.size(), 9u);
  EXPECT_EQ(t->rows[0].cells[0].merge_width, 9);
}

// The table geometry record (one in each example drawing): the size of every cell
// and the placement of its contents, pair for pair as the twin holds them.
TEST(DwgTable, GeometryRecordsMatchTheirDxfTwins) {
  for (const char* version : {"2000", "2010", "2018"}) {
    SCOPED_TRACE(version);
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc && twin);
    const auto ours = testing::table_geometry_body(*doc), theirs = testing::table_geometry_body(*twin);
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_GT(ours.size(), 900u);
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].first, theirs[i].first) << i;
      if (ours[i].first == 100) continue;
      EXPECT_NEAR(std::stod(ours[i].second), std::stod(theirs[i].second), 1e-9) << i << " code " << ours[i].first;
    }
  }
}

// A record's main and handle streams written by hand, read back through ObjectBody.
// Texts stay in the main stream, as before AC1021; the wide layouts are chosen by the
// readers' own switches.
struct Streams {
  explicit Streams(DwgVersion v) : version(v), data(v), handles(v) {}
  DwgVersion version;
  BitWriter data, handles;
  std::vector<std::uint8_t> data_bytes, handle_bytes;
  std::optional<BitReader> d, h;
  std::optional<ObjectBody> body;
  ObjectBody& read() {
    data.write_raw_long(0);  // room so a last field never touches the end
    handles.write_raw_long(0);
    data_bytes = data.take();
    handle_bytes = handles.take();
    d.emplace(data_bytes.data(), data_bytes.size(), version);
    h.emplace(handle_bytes.data(), handle_bytes.size(), version);
    body.emplace(ObjectBody{*d, *h, version, Handle{0x100}, 0, nullptr});
    return *body;
  }
};

void write_cmc_ac1018(BitWriter& w, std::int16_t index) {
  w.write_bit_short(0);
  w.write_bit_long(static_cast<std::int32_t>(0xC3000000u | static_cast<std::uint32_t>(index)));
  w.write_byte(0);
}

// Typed values: which fields each layout and type reads, and what lands where.
TEST(DwgTable, CellValuesReadTheirLayout) {
  {  // Flags with bit 0: no data, but the unit type and both texts follow.
    Streams s(DwgVersion::AC1018);
    s.data.write_bit_long(1);
    s.data.write_bit_long(2);
    s.data.write_bit_long(4);  // unit: area
    s.data.write_text("%lu2");
    s.data.write_text("");
    s.data.write_bit_long(77);
    ObjectBody& in = s.read();
    const CellValue v = read_cell_value(in, true, true);
    EXPECT_EQ(v.value_type, CellValueType::Double);
    EXPECT_EQ(v.numeric_value, 0.0);
    EXPECT_EQ(v.unit_type, CellUnitType::Area);
    EXPECT_EQ(v.format, "%lu2");
    EXPECT_EQ(in.data.read_bitlong(), 77);
  }
  {  // 512 kept is text; cleared, it is read as a long. Unit 12 has no formatted text.
    for (const bool keep : {true, false}) {
      Streams s(DwgVersion::AC1018);
      s.data.write_bit_long(0);
      s.data.write_bit_long(512);
      s.data.write_bit_long(keep ? 0 : 41);  // an empty text, or the long
      s.data.write_bit_long(12);
      s.data.write_text("f");
      s.data.write_bit_long(77);
      ObjectBody& in = s.read();
      const CellValue v = read_cell_value(in, true, keep);
      EXPECT_EQ(v.raw_type_code, 512);
      EXPECT_EQ(v.value_type, keep ? CellValueType::General : CellValueType::Unknown);
      EXPECT_EQ(v.numeric_value, keep ? 0.0 : 41.0);
      EXPECT_EQ(v.unit_type, CellUnitType::NoUnits);
      EXPECT_EQ(v.raw_unit_type_code, 12);
      EXPECT_TRUE(v.formatted_value.empty());
      EXPECT_EQ(in.data.read_bitlong(), 77) << keep;
    }
  }
  {  // A string as UTF-16 with its terminator; a 2D point with its size word.
    Streams s(DwgVersion::AC1018);
    const std::uint8_t text[] = {'A', 0, 0xE9, 0, 0, 0};
    s.data.write_bit_long(0);
    s.data.write_bit_long(4);
    s.data.write_bit_long(6);
    s.data.write_bytes(text, sizeof text);
    s.data.write_bit_long(0);
    s.data.write_text("");
    s.data.write_text("shown");
    s.data.write_bit_long(0);
    s.data.write_bit_long(16);
    s.data.write_bit_long(16);
    s.data.write_raw_double(1.5);
    s.data.write_raw_double(-2.0);
    s.data.write_bit_long(0);
    s.data.write_text("");
    s.data.write_text("");
    ObjectBody& in = s.read();
    const CellValue a = read_cell_value(in, true, true);
    EXPECT_EQ(a.text, "A\xC3\xA9");
    EXPECT_EQ(a.formatted_value, "shown");
    const CellValue p = read_cell_value(in, true, true);
    EXPECT_EQ(p.value_type, CellValueType::Point2D);
    EXPECT_EQ(p.point_value, (Vector3{1.5, -2.0, 0.0}));
  }
  // A text length the record's bits allow but its bytes do not, and a date longer
  // than the stream: no bytes, and the stream says why.
  for (const std::int32_t type : {4, 8}) {
    Streams s(DwgVersion::AC1018);
    s.data.write_bit_long(0);
    s.data.write_bit_long(type);
    s.data.write_bit_long(20);
    ObjectBody& in = s.read();
    const CellValue v = read_cell_value(in, true, true);
    EXPECT_TRUE(v.text.empty()) << type;
    EXPECT_TRUE(v.binary_value.empty()) << type;
    EXPECT_EQ(in.data.first_error(), std::optional<std::string>("DWG byte length overflows stream bounds")) << type;
  }
}

// Typed values by data type and layout: the bit 512 cleared without the keep-general
// switch, types that are not a single bit reading no data, the older layout ending
// after the data, its code-page text ending in one 0 byte, the newer layout's UTF-16
// text cut at its terminator, an odd byte and an unpaired surrogate, sizes below 1
// reading no data, and a handle value that is present though 0. The long 77 after
// each value shows where its fields end.
TEST(DwgTable, CellValueDataByType) {
  struct Case {
    const char* name;
    bool wide, keep;
    std::int32_t type;
    std::function<void(BitWriter&)> data;
    std::function<void(const CellValue&)> check;
  };
  auto utf16 = [](std::initializer_list<std::uint8_t> bytes) {
    return [v = std::vector<std::uint8_t>(bytes)](BitWriter& w) {
      w.write_bit_long(static_cast<std::int32_t>(v.size()));
      w.write_bytes(v.data(), v.size());
    };
  };
  const Case cases[] = {
      {"older text", false, false, 4, utf16({'A', 'B', 0}),
       [](const CellValue& v) {
         EXPECT_EQ(v.text, "AB");
         EXPECT_EQ(v.value_type, CellValueType::String);
       }},
      {"older long", false, false, 1, [](BitWriter& w) { w.write_bit_long(-41); },
       [](const CellValue& v) { EXPECT_EQ(v.numeric_value, -41.0); }},
      {"general cleared", false, false, 512, [](BitWriter& w) { w.write_bit_long(41); },
       [](const CellValue& v) {
         EXPECT_EQ(v.value_type, CellValueType::Unknown);
         EXPECT_EQ(v.raw_type_code, 512);
         EXPECT_EQ(v.numeric_value, 41.0);
       }},
      {"516 cleared is a text", false, false, 516, utf16({'A', 0}),
       [](const CellValue& v) {
         EXPECT_EQ(v.value_type, CellValueType::String);
         EXPECT_EQ(v.text, "A");
       }},
      {"516 kept reads nothing", false, true, 516, [](BitWriter&) {},
       [](const CellValue& v) {
         EXPECT_EQ(v.value_type, CellValueType::Unknown);
         EXPECT_EQ(v.raw_type_code, 516);
         EXPECT_TRUE(v.text.empty());
       }},
      {"type 3 reads nothing", false, true, 3, [](BitWriter&) {},
       [](const CellValue& v) {
         EXPECT_EQ(v.value_type, CellValueType::Unknown);
         EXPECT_EQ(v.numeric_value, 0.0);
       }},
      {"newer text", true, true, 4, utf16({'A', 0, 'B', 0, 0, 0}),
       [](const CellValue& v) { EXPECT_EQ(v.text, "AB"); }},
      {"newer odd byte", true, true, 4, utf16({'A', 0, 'B', 0, 0}),
       [](const CellValue& v) { EXPECT_EQ(v.text, "A"); }},
      {"unpaired surrogate", true, true, 4, utf16({0x00, 0xD8, 'A', 0, 0, 0}),
       [](const CellValue& v) { EXPECT_EQ(v.text, "\xEF\xBF\xBD" "A"); }},
      {"point of size 1", false, true, 32,
       [](BitWriter& w) {
         w.write_bit_long(1);
         for (double d : {1.5, -2.0, 3.25}) w.write_raw_double(d);
       },
       [](const CellValue& v) {
         EXPECT_EQ(v.data_size, 1);
         EXPECT_EQ(v.point_value, (Vector3{1.5, -2.0, 3.25}));
       }},
      {"point of size 0", false, true, 16, [](BitWriter& w) { w.write_bit_long(0); },
       [](const CellValue& v) {
         EXPECT_EQ(v.data_size, 0);
         EXPECT_EQ(v.point_value, (Vector3{0, 0, 0}));
       }},
      {"date of size -1", false, true, 8, [](BitWriter& w) { w.write_bit_long(-1); },
       [](const CellValue& v) {
         EXPECT_EQ(v.data_size, -1);
         EXPECT_TRUE(v.binary_value.empty());
       }},
      {"handle 0", false, true, 64, [](BitWriter&) {},
       [](const CellValue& v) { EXPECT_EQ(v.handle_value, std::optional<Handle>(kNoHandle)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Streams s(DwgVersion::AC1018);
    if (c.wide) s.data.write_bit_long(0);
    s.data.write_bit_long(c.type);
    c.data(s.data);
    if (c.wide) {
      s.data.write_bit_long(0);
      s.data.write_text("");
      s.data.write_text("");
    }
    s.data.write_bit_long(77);
    s.handles.write_handle(5, 0);
    ObjectBody& in = s.read();
    const CellValue v = read_cell_value(in, c.wide, c.keep);
    EXPECT_EQ(v.raw_type_code, c.type);
    c.check(v);
    EXPECT_EQ(in.data.read_bitlong(), 77);
    EXPECT_FALSE(in.data.failed());
  }
}

// The head of a table content named "T", without description or columns, up to its
// row count.
void write_content_head(BitWriter& w, std::int32_t rows) {
  w.write_text("T");
  w.write_text("");
  w.write_bit_long(0);  // columns
  w.write_bit_long(rows);
}

// A content of one row of one cell, up to the cell's custom items (none).
void write_one_cell_head(BitWriter& w, std::int32_t state, const char* tooltip, std::int32_t custom_data) {
  write_content_head(w, 1);
  w.write_bit_long(1);  // cells
  w.write_bit_long(state);
  w.write_text(tooltip);
  w.write_bit_long(custom_data);
  w.write_bit_long(0);  // custom items
}

// What follows that cell: its row without custom data or style, then no fields, no
// base style and no merged ranges.
void write_row_and_content_end(BitWriter& w, std::int32_t row_style_id, double row_height) {
  w.write_bit_long(0);  // row: custom data and items
  w.write_bit_long(0);
  w.write_bit_long(0), w.write_bit_short(0);
  w.write_bit_long(row_style_id);
  w.write_bit_double(row_height);
  w.write_bit_long(0);                         // fields
  w.write_bit_long(0), w.write_bit_short(0);  // no base style
  w.write_bit_long(0);                         // merged ranges
}

// A cell style: data flags 0 stand for none; a border of two edges reads nothing
// more; the four sides replace their border, the two inner edges are added.
// A cell list count the record cannot hold is an empty list with a note: the cell
// reads on from the bits after it, and its row and the table keep their fields.
TEST(DwgTable, CellListCountTheRecordCannotHoldReadsOn) {
  Streams s(DwgVersion::AC1018);
  BitWriter& w = s.data;
  write_one_cell_head(w, 0, "tip", 0);
  w.write_bit_long(0);  // no linked data
  w.write_bit_long(1);  // one content, of type 3: no value
  w.write_bit_long(3);
  w.write_bit_long(1000000);  // attributes
  w.write_bit_short(0);
  w.write_bit_long(0), w.write_bit_short(0);  // no cell style
  w.write_bit_long(5);                         // style id
  w.write_bit_long(0);                         // no geometry
  write_row_and_content_end(w, 6, 2.5);
  std::vector<std::string> notes;
  ObjectBody& in = s.read();
  in.notes = &notes;
  const TableContentData t = read_table_content(in);
  EXPECT_FALSE(in.data.failed()) << in.data.first_error().value_or("");
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 1u);
  const TableCell& cell = t.rows[0].cells[0];
  EXPECT_EQ(cell.tooltip, "tip");
  ASSERT_EQ(cell.contents.size(), 1u);
  EXPECT_EQ(cell.contents[0].content_type, CellContentType::Unknown);
  EXPECT_TRUE(cell.contents[0].attributes.empty());
  EXPECT_EQ(cell.style_id, 5);
  EXPECT_EQ(t.rows[0].style_id, 6);
  EXPECT_DOUBLE_EQ(t.rows[0].height, 2.5);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
}

// One cell of a table content, field by field: a linked-data value other than 1 reads
// no data link; a field and a block content whose handle is 0 keep their type without
// a handle; a format-override word of 256 (a bit short of code 3) is followed by the
// content's format, one of 0 leaves the format's defaults; the geometry count is kept
// as the geometry flags and the first entry is the cell's geometry. The row's fields
// after the cell show where the cell ends.
TEST(DwgTable, CellFieldsInStreamOrder) {
  Streams s(DwgVersion::AC1018);
  BitWriter& w = s.data;
  write_one_cell_head(w, 4, "tip", 9);
  w.write_bit_long(2);  // linked data: not 1, so no data link follows
  w.write_bit_long(3);  // contents
  w.write_bit_long(2);  // a field
  s.handles.write_handle(5, 0);
  w.write_bit_long(0);    // attributes
  w.write_bit_short(0);   // no format
  w.write_bit_long(4);    // a block with one attribute, and its format
  s.handles.write_handle(5, 0x2D);
  w.write_bit_long(1);
  s.handles.write_handle(5, 0);
  w.write_text("A1");
  w.write_bit_long(7);
  w.write_bit_short(256);
  for (std::int32_t v : {1, 2, 3, 4}) w.write_bit_long(v);
  w.write_text("%lu2");
  w.write_bit_double(0.5);  // rotation
  w.write_bit_double(2.0);  // scale
  w.write_bit_long(5);      // alignment
  write_cmc_ac1018(w, 3);
  s.handles.write_handle(5, 0x2E);
  w.write_bit_double(0.25);  // text height
  w.write_bit_long(4);       // a block whose handle is 0
  s.handles.write_handle(5, 0);
  w.write_bit_long(0);
  w.write_bit_short(0);
  w.write_bit_long(0), w.write_bit_short(0);  // no cell style
  w.write_bit_long(6);                        // style id
  w.write_bit_long(1);                        // the geometry follows
  w.write_bit_long(8);                        // geometry data flag
  w.write_bit_double(1.5);
  w.write_bit_double(2.5);
  s.handles.write_handle(5, 0x2F);
  w.write_bit_long(3);
  for (int g = 1; g <= 3; ++g) {
    w.write_3bit_double({double(g), 0, 0});
    w.write_3bit_double({0, double(g), 0});
    for (int k = 0; k < 4; ++k) w.write_bit_double(g * 10 + k);
    w.write_bit_long(g);
  }
  write_row_and_content_end(w, 11, 0.75);
  ObjectBody& in = s.read();
  const TableContentData t = read_table_content(in);
  EXPECT_FALSE(in.data.failed()) << in.data.first_error().value_or("");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].style_id, 11);
  EXPECT_EQ(t.rows[0].height, 0.75);
  ASSERT_EQ(t.rows[0].cells.size(), 1u);
  const TableCell& cell = t.rows[0].cells[0];
  EXPECT_EQ(cell.state.bits, 4u);
  EXPECT_EQ(cell.tooltip, "tip");
  EXPECT_EQ(cell.custom_data, 9);
  EXPECT_FALSE(cell.has_linked_data);
  EXPECT_FALSE(cell.data_link_handle.has_value());
  ASSERT_EQ(cell.contents.size(), 3u);
  const CellContent& field = cell.contents[0];
  EXPECT_EQ(field.content_type, CellContentType::Field);
  EXPECT_FALSE(field.field_handle.has_value());
  EXPECT_EQ(field.text_height, 0.18);
  EXPECT_EQ(field.scale, 1.0);
  EXPECT_EQ(field.color, Color::by_block());
  const CellContent& block = cell.contents[1];
  EXPECT_EQ(block.content_type, CellContentType::Block);
  EXPECT_EQ(block.block_handle, std::optional<Handle>(0x2D));
  ASSERT_EQ(block.attributes.size(), 1u);
  EXPECT_EQ(block.attributes[0].definition_handle, 0u);
  EXPECT_EQ(block.attributes[0].value, "A1");
  EXPECT_EQ(block.attributes[0].index, 7);
  EXPECT_EQ(block.format_override_flags, 1);
  EXPECT_EQ(block.format_value_unit_type, 4);
  EXPECT_EQ(block.value_format, "%lu2");
  EXPECT_EQ(block.rotation, 0.5);
  EXPECT_EQ(block.scale, 2.0);
  EXPECT_EQ(block.alignment, 5);
  EXPECT_EQ(block.color, Color::from_index(3));
  EXPECT_EQ(block.text_style_handle, std::optional<Handle>(0x2E));
  EXPECT_EQ(block.text_height, 0.25);
  EXPECT_EQ(cell.contents[2].content_type, CellContentType::Block);
  EXPECT_FALSE(cell.contents[2].block_handle.has_value());
  EXPECT_EQ(cell.cell_type, TableCellType::Text);  // the first content is a field
  EXPECT_EQ(cell.merge_width, 1);
  EXPECT_EQ(cell.merge_height, 1);
  EXPECT_FALSE(cell.style.has_value());
  EXPECT_EQ(cell.style_id, 6);
  EXPECT_EQ(cell.geometry_data_flag, 8);
  EXPECT_EQ(cell.geometry_width_with_gap, 1.5);
  EXPECT_EQ(cell.geometry_height_with_gap, 2.5);
  EXPECT_EQ(cell.geometry_handle, std::optional<Handle>(0x2F));
  EXPECT_EQ(cell.geometry_flags, 3);
  ASSERT_EQ(cell.geometries.size(), 3u);
  EXPECT_EQ(cell.geometries[2].outer_height, 33.0);
  EXPECT_EQ(cell.geometries[2].flags, 3);
  ASSERT_TRUE(cell.geometry.has_value());
  EXPECT_EQ(*cell.geometry, cell.geometries[0]);
}

// A field-reference count the record cannot hold is noted as the other counts are:
// no field, and the content reads on to its merged ranges (a bound below 1 is 0) and
// its table style.
TEST(DwgTable, FieldCountTheRecordCannotHoldReadsOn) {
  Streams s(DwgVersion::AC1018);
  BitWriter& w = s.data;
  write_content_head(w, 0);
  w.write_bit_long(1000000);  // field references
  w.write_bit_long(0), w.write_bit_short(0);  // no base style
  w.write_bit_long(1);                         // one merged range
  for (std::int32_t b : {-1, 2, 0, 5}) w.write_bit_long(b);
  s.handles.write_handle(5, 0x2C);
  std::vector<std::string> notes;
  ObjectBody& in = s.read();
  in.notes = &notes;
  const TableContentData t = read_table_content(in);
  EXPECT_FALSE(in.data.failed() || in.handles.failed()) << in.handles.first_error().value_or("");
  EXPECT_TRUE(t.field_handles.empty());
  ASSERT_EQ(t.merged_ranges.size(), 1u);
  EXPECT_EQ(t.merged_ranges[0], (CellRange{0, 2, 0, 5}));
  EXPECT_EQ(t.table_style, std::optional<Handle>(0x2C));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Invalid DWG array count 1000000: ")) << notes[0];
}

TEST(DwgTable, CellStyleBordersGoByTheirEdge) {
  Streams s(DwgVersion::AC1018);
  s.data.write_bit_long(2);
  s.data.write_bit_short(0);  // no style
  s.data.write_bit_long(258);  // low byte 2: a row style
  s.data.write_bit_short(1);
  s.data.write_bit_long(0);
  s.data.write_bit_long(0);
  write_cmc_ac1018(s.data, 0);  // ByBlock background: no fill
  s.data.write_bit_long(1);
  for (int i = 0; i < 4; ++i) s.data.write_bit_long(0);  // content format
  s.data.write_text("");
  s.data.write_bit_double(0.0);
  s.data.write_bit_double(1.0);
  s.data.write_bit_long(5);
  write_cmc_ac1018(s.data, 3);
  s.handles.write_handle(5, 0x11);
  s.data.write_bit_double(2.5);
  s.data.write_bit_short(2);  // bit 0 clear: no margins
  s.data.write_bit_long(3);
  s.data.write_bit_long(3);  // two edges: the entry ends here
  for (const std::int32_t edge : {1, 16}) {
    s.data.write_bit_long(edge);
    s.data.write_bit_long(0);
    s.data.write_bit_long(2);  // double
    write_cmc_ac1018(s.data, edge == 1 ? 1 : 2);
    s.data.write_bit_long(-2);
    s.handles.write_handle(5, 0);
    s.data.write_bit_long(1);
    s.data.write_bit_double(0.5);
  }
  s.data.write_bit_long(77);
  ObjectBody& in = s.read();
  EXPECT_FALSE(read_cell_style(in).has_value());
  const std::optional<CellStyle> st = read_cell_style(in);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->style_type, CellStyleType::Row);
  EXPECT_FALSE(st->fill_enabled);
  EXPECT_EQ(st->content_color, Color::from_index(3));
  EXPECT_EQ(st->text_style_handle, Handle{0x11});
  EXPECT_EQ(st->text_height, 2.5);
  EXPECT_EQ(st->alignment, 5);
  EXPECT_EQ(st->margin_left, 0.06);
  EXPECT_EQ(st->top_border.color, Color::from_index(1));
  EXPECT_EQ(st->top_border.border_type, CellBorderType::Double);
  EXPECT_EQ(st->top_border.line_weight, LineWeight::by_block());
  EXPECT_TRUE(st->top_border.invisible);
  EXPECT_EQ(st->bottom_border.color, Color::by_block());
  ASSERT_EQ(st->additional_borders.size(), 1u);
  EXPECT_EQ(st->additional_borders[0].first, 16u);
  EXPECT_EQ(st->applied_border_edges.bits, 17u);
  EXPECT_EQ(in.data.read_bitlong(), 77);
}

// The older body (AC1018): a text cell with its text, a block cell with an
// attribute, a cell override of the top border, table overrides and border colours;
// a grid the record cannot hold reads as empty.
// The head of an older body's cell: its type, an auto-fit 1 x 1 cell without rotation,
// and its value handle.
void write_legacy_cell_head(Streams& s, std::int16_t type, std::uint64_t value) {
  s.data.write_bit_short(type);
  s.data.write_byte(0);
  s.data.write_bit(false);
  s.data.write_bit(true);
  s.data.write_bit_long(1);
  s.data.write_bit_long(1);
  s.data.write_bit_double(0.0);
  s.handles.write_handle(5, value);
}

// The older body's grid: its value flags and direction, the column widths and row
// heights, and the table style 0x30; the cells follow, row by row.
void write_legacy_grid(Streams& s, std::int16_t value_flags, const Vector3& direction,
                       std::initializer_list<double> widths, std::initializer_list<double> heights) {
  s.data.write_bit_short(value_flags);
  s.data.write_3bit_double(direction);
  s.data.write_bit_long(static_cast<std::int32_t>(widths.size()));   // columns
  s.data.write_bit_long(static_cast<std::int32_t>(heights.size()));  // rows
  for (double w : widths) s.data.write_bit_double(w);
  for (double h : heights) s.data.write_bit_double(h);
  s.handles.write_handle(5, 0x30);  // table style
}

TEST(DwgTable, OlderBodyReadsCellsAndOverrides) {
  Streams s(DwgVersion::AC1018);
  write_legacy_grid(s, 3, {0.0, 1.0, 0.0}, {10.0, 20.0}, {4.0});
  write_legacy_cell_head(s, 1, 0);
  s.data.write_text("Title");
  s.data.write_bit(true);
  s.data.write_bit_long(0x400);  // top border line weight and visibility
  s.data.write_byte(0);
  s.data.write_bit_short(25);
  s.data.write_bit_short(0);
  write_legacy_cell_head(s, 2, 0x40);
  s.data.write_bit_double(2.0);
  s.data.write_bit(true);
  s.data.write_bit_short(1);
  s.handles.write_handle(5, 0x41);
  s.data.write_bit_short(3);
  s.data.write_text("A1");
  s.data.write_bit(false);
  s.data.write_bit(true);  // table overrides
  s.data.write_bit_long(0x40 | 0x400);
  write_cmc_ac1018(s.data, 5);
  s.data.write_bit(true);
  s.data.write_bit(true);  // border colours: bits 0 and 17
  s.data.write_bit_long(1 | (1 << 17));
  write_cmc_ac1018(s.data, 1);
  s.data.write_bit_short(0);  // a true colour: RGB 10, 120, 230
  s.data.write_bit_long(static_cast<std::int32_t>(0xC20A78E6u));
  s.data.write_byte(0);
  s.data.write_bit(false);
  s.data.write_bit(false);
  s.data.write_bit_long(77);
  ObjectBody& in = s.read();
  Table t;
  read_table_body(in, t);
  ASSERT_FALSE(in.data.failed());
  EXPECT_EQ(in.data.read_bitlong(), 77);
  EXPECT_EQ(t.value_flags, 3);
  EXPECT_EQ(t.table_style_handle, Handle{0x30});
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[1].width, 20.0);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  const TableCell& text = t.rows[0].cells[0];
  EXPECT_EQ(cell_text(text), "Title");
  ASSERT_TRUE(text.style.has_value());
  EXPECT_EQ(text.style->top_border.line_weight, LineWeight::width(25));
  EXPECT_TRUE(text.style->top_border.invisible);
  const TableCell& block = t.rows[0].cells[1];
  EXPECT_EQ(block.cell_type, TableCellType::Block);
  ASSERT_EQ(block.contents.size(), 1u);
  EXPECT_EQ(block.contents[0].block_handle, Handle{0x40});
  ASSERT_EQ(block.contents[0].attributes.size(), 1u);
  EXPECT_EQ(block.contents[0].attributes[0].definition_handle, Handle{0x41});
  EXPECT_EQ(block.contents[0].attributes[0].index, 3);
  EXPECT_EQ(block.contents[0].attributes[0].value, "A1");
  ASSERT_TRUE(t.legacy_style_override.has_value());
  EXPECT_EQ(t.legacy_style_override->row_colors.size(), 1u);
  EXPECT_EQ(t.legacy_style_override->row_fill_none.size(), 1u);
  EXPECT_TRUE(t.legacy_style_override->row_fill_colors.empty());
  ASSERT_TRUE(t.legacy_border_colors.has_value());
  EXPECT_EQ(t.legacy_border_colors->colors, (std::vector<Color>{Color::from_index(1), Color::rgb(10, 120, 230)}));
  EXPECT_FALSE(t.legacy_border_line_weights.has_value());
  EXPECT_TRUE(t.override_flag && t.override_border_color);

  Streams big(DwgVersion::AC1018);
  big.data.write_bit_short(1);
  big.data.write_3bit_double({1.0, 0.0, 0.0});
  big.data.write_bit_long(4000);
  big.data.write_bit_long(4000);
  Table empty;
  std::vector<std::string> notes;
  ObjectBody& cut = big.read();
  cut.notes = &notes;
  read_table_body(cut, empty);
  EXPECT_TRUE(empty.rows.empty() && empty.columns.empty());
  EXPECT_EQ(empty.value_flags, 1);
  EXPECT_EQ(empty.horizontal_direction, (Vector3{1.0, 0.0, 0.0}));
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count 4000:", 0), 0u) << notes[0];
}

// A block cell of the older body whose attribute count the record cannot hold keeps
// its block with no attributes and a note; the cell and the table read on.
TEST(DwgTable, OlderBlockCellAttributeCountPastTheRecordIsNoted) {
  Streams s(DwgVersion::AC1018);
  write_legacy_grid(s, 0, {1.0, 0.0, 0.0}, {10.0}, {4.0});
  write_legacy_cell_head(s, 2, 0x40);
  s.data.write_bit_double(2.0);
  s.data.write_bit(true);
  s.data.write_bit_short(30000);  // attributes
  s.data.write_bit(false);        // no cell override
  s.data.write_bit(false);        // no table overrides
  for (int i = 0; i < 3; ++i) s.data.write_bit(false);
  s.data.write_bit_long(77);
  std::vector<std::string> notes;
  ObjectBody& in = s.read();
  in.notes = &notes;
  Table t;
  read_table_body(in, t);
  ASSERT_FALSE(in.data.failed()) << in.data.first_error().value_or("");
  EXPECT_EQ(in.data.read_bitlong(), 77);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 1u);
  const TableCell& block = t.rows[0].cells[0];
  EXPECT_EQ(block.block_scale, 2.0);
  ASSERT_EQ(block.contents.size(), 1u);
  EXPECT_EQ(block.contents[0].block_handle, Handle{0x40});
  EXPECT_TRUE(block.contents[0].attributes.empty());
  EXPECT_FALSE(block.style.has_value());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count 30000:", 0), 0u) << notes[0];
}

// Text cells of the older body in the file versions that lay them out apart: up to
// AC1018 a text cell without a value handle holds its text, one with a handle none;
// an AC1021 cell reads no text and ends with its flag and a typed value, its last
// content. The override style of the second cell starts from the older defaults, with
// property bits for the fields it names and a border line weight of -2 as ByBlock.
TEST(DwgTable, OlderTextCellsByFileVersion) {
  for (const DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1021}) {
    SCOPED_TRACE(dwg_version_code(version));
    const bool ac21 = version == DwgVersion::AC1021;
    // The streams keep their texts inline; the record reads as one of `version`.
    Streams s(DwgVersion::AC1018);
    write_legacy_grid(s, 0, {1.0, 0.0, 0.0}, {10.0, 20.0}, {4.0});
    auto cell_value = [&](const char* shown) {
      s.data.write_bit_long(1);  // flags: no data
      s.data.write_bit_long(4);  // a string
      s.data.write_bit_long(0);  // no unit
      s.data.write_text("");
      s.data.write_text(shown);
    };
    write_legacy_cell_head(s, 1, 0);
    if (!ac21) s.data.write_text("Title");
    s.data.write_bit(false);  // no override
    if (ac21) {
      s.data.write_bit_long(7);
      cell_value("Shown");
    }
    write_legacy_cell_head(s, 1, 0x55);
    s.data.write_bit(true);
    s.data.write_bit_long(0x01 | 0x08 | 0x20 | 0x800);
    s.data.write_byte(2);          // virtual edge
    s.data.write_bit_short(5);     // alignment
    write_cmc_ac1018(s.data, 3);   // content colour
    s.data.write_bit_double(0.25);  // text height
    s.data.write_bit_short(-2);    // right border line weight
    s.data.write_bit_short(1);     // visible
    if (ac21) {
      s.data.write_bit_long(0);
      cell_value("");
    }
    for (int i = 0; i < 4; ++i) s.data.write_bit(false);  // no table or border overrides
    s.data.write_bit_long(77);
    ObjectBody& in = s.read();
    in.version = version;
    Table t;
    read_table_body(in, t);
    ASSERT_FALSE(in.data.failed()) << in.data.first_error().value_or("");
    EXPECT_EQ(in.data.read_bitlong(), 77);
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_EQ(t.rows[0].cells.size(), 2u);
    const TableCell& first = t.rows[0].cells[0];
    ASSERT_EQ(first.contents.size(), 1u);
    EXPECT_EQ(first.contents[0].content_type, CellContentType::Value);
    if (ac21) {
      EXPECT_EQ(first.flag, 7);
      EXPECT_EQ(first.contents[0].value.formatted_value, "Shown");
    } else {
      EXPECT_EQ(first.contents[0].value.value_type, CellValueType::String);
      EXPECT_EQ(first.contents[0].value.raw_type_code, 4);
      EXPECT_EQ(first.contents[0].value.text, "Title");
      EXPECT_EQ(first.contents[0].value.formatted_value, "Title");
    }
    EXPECT_FALSE(first.style.has_value());
    const TableCell& second = t.rows[0].cells[1];
    EXPECT_EQ(second.value_handle, std::optional<Handle>(0x55));
    EXPECT_EQ(second.contents.size(), ac21 ? 1u : 0u);
    EXPECT_EQ(second.virtual_edge, 2);
    ASSERT_TRUE(second.style.has_value());
    const CellStyle& o = *second.style;
    EXPECT_EQ(o.override_flags, 0x01 | 0x08 | 0x20 | 0x800);
    EXPECT_EQ(o.property_flags.bits, 0x10u | 0x20u | 0x80u);
    EXPECT_TRUE(o.legacy_override_bits);
    EXPECT_EQ(o.alignment, 5);
    EXPECT_EQ(o.content_color, Color::from_index(3));
    EXPECT_EQ(o.background_color, Color::by_block());
    EXPECT_EQ(o.text_height, 0.25);
    EXPECT_FALSE(o.fill_enabled);
    EXPECT_EQ(o.margin_left, 0.06);
    EXPECT_EQ(o.layout_flags.bits, 1u);
    EXPECT_EQ(o.right_border.line_weight, LineWeight::by_block());
    EXPECT_FALSE(o.right_border.invisible);
    EXPECT_EQ(o.top_border.line_weight, LineWeight::by_layer());
    EXPECT_EQ(o.top_border.color, Color::by_block());
  }
}

// An older grid whose counts each fit but whose cells do not is read as empty, with a
// note naming the cell count, and the table's own fields stay.
TEST(DwgTable, OlderGridWhoseCellsCannotFitIsEmptyWithANote) {
  Streams s(DwgVersion::AC1018);
  s.data.write_bit_short(2);
  s.data.write_3bit_double({0.0, 1.0, 0.0});
  s.data.write_bit_long(30);  // columns
  s.data.write_bit_long(30);  // rows: 900 cells, far more than the record holds
  for (int i = 0; i < 40; ++i) s.data.write_byte(0);
  std::vector<std::string> notes;
  ObjectBody& in = s.read();
  in.notes = &notes;
  Table t;
  read_table_body(in, t);
  EXPECT_TRUE(t.rows.empty() && t.columns.empty());
  EXPECT_EQ(t.value_flags, 2);
  EXPECT_EQ(t.horizontal_direction, (Vector3{0.0, 1.0, 0.0}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("Invalid DWG array count 900:", 0), 0u) << notes[0];
}

// A table of the newer body whose column count and break-range count the record
// cannot hold keeps its name and direction, with neither list and a note for each;
// the read goes on.
TEST(DwgTable, CountsPastTheRecordAreNotedAndTheNewerTableKept) {
  for (const DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1027}) {
    testing::SplitStreams s(v);
    s.data.write_byte(7);
    s.handles.write_handle(5, 0);
    s.data.write_bit_long(0);
    if (v == DwgVersion::AC1024) {
      s.data.write_bit(false);
    } else {
      s.data.write_bit_long(0);
    }
    s.data.write_text("Schedule");
    s.data.write_text("");
    s.data.write_bit_long(4000000);  // columns, more than the record holds
    s.data.write_bit_long(0);        // rows
    s.data.write_bit_long(0);  // field references
    s.data.write_bit_long(0);  // base style: none
    s.data.write_bit_short(0);
    s.data.write_bit_long(0);  // merged ranges
    s.handles.write_handle(5, 0);
    s.data.write_bit_short(38);
    s.data.write_3bit_double({0.0, 1.0, 0.0});
    s.data.write_bit_long(0);        // no break data
    s.data.write_bit_long(5000000);  // break ranges
    s.data.write_raw_long(0);
    s.handles.write_raw_long(0);
    s.read();
    std::vector<std::string> notes;
    ObjectBody in{*s.d, *s.h, v, Handle{0x100}, 0, nullptr};
    in.notes = &notes;
    Table t;
    read_table_body(in, t);
    EXPECT_FALSE(in.data.failed()) << in.data.first_error().value_or("");
    EXPECT_EQ(t.name, "Schedule");
    EXPECT_EQ(t.dwg_unknown_byte, 7);
    EXPECT_EQ(t.horizontal_direction, (Vector3{0.0, 1.0, 0.0}));
    EXPECT_TRUE(t.columns.empty());
    EXPECT_TRUE(t.break_ranges.empty());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("Invalid DWG array count 4000000:", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("Invalid DWG array count 5000000:", 0), 0u) << notes[1];
  }
}

// A count the record could hold but no table has is refused before anything is
// allocated for it: 600000 cells in 1.4 MB of record.
TEST(DwgTable, HugeCellCountsAreRefused) {
  Streams s(DwgVersion::AC1018);
  s.data.write_text("");
  s.data.write_text("");
  s.data.write_bit_long(0);       // columns
  s.data.write_bit_long(1);       // rows
  s.data.write_bit_long(600000);  // cells of the first row
  for (int i = 0; i < 1400000; ++i) s.data.write_byte(0);
  ObjectBody& in = s.read();
  const TableContentData t = read_table_content(in);
  EXPECT_TRUE(in.data.failed());
  EXPECT_TRUE(t.rows.empty());
}

// Merged ranges come from the stored list and the spans: inside cells are marked,
// the top-left cell spans the range.
TEST(DwgTable, MergedRangesAreWrittenIntoTheCells) {
  Table t;
  t.columns.resize(3);
  t.rows.resize(2);
  for (TableRow& r : t.rows) r.cells.resize(3);
  t.merged_ranges = {CellRange{0, 0, 0, 5}, CellRange{0, 0, 0, 5}};
  t.rows[1].cells[1].merge_width = 2;
  normalize_merged_cells(t);
  ASSERT_EQ(t.merged_ranges.size(), 2u);
  EXPECT_EQ(t.merged_ranges[0], (CellRange{0, 0, 0, 2}));
  EXPECT_EQ(t.merged_ranges[1], (CellRange{1, 1, 1, 2}));
  EXPECT_EQ(t.rows[0].cells[0].merge_width, 3);
  EXPECT_EQ(t.rows[0].cells[0].merged, 0);
  EXPECT_EQ(t.rows[0].cells[2].merged, 1);
  EXPECT_EQ(t.rows[1].cells[2].merged, 1);
  EXPECT_EQ(t.rows[1].cells[0].merged, 0);
}

TEST(DwgTable, DefaultGridHasItsDefaults) {
  const Table empty = default_table(Vector3{}, 0, 0);
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_TRUE(empty.columns.empty());
  Table normalized = empty;
  normalize_merged_cells(normalized);
  EXPECT_TRUE(normalized.merged_ranges.empty());

  const Table t = default_table(Vector3{1.0, 2.0, 3.0}, 3, 3);
  EXPECT_EQ(t.insertion_point, (Vector3{1.0, 2.0, 3.0}));
  EXPECT_EQ(t.horizontal_direction, (Vector3{1.0, 0.0, 0.0}));
  EXPECT_EQ(t.normal, (Vector3{0.0, 0.0, 1.0}));
  EXPECT_EQ(t.dwg_unknown_short, 38);
  EXPECT_EQ(t.break_flow_direction, BreakFlowDirection::Right);
  EXPECT_EQ(t.common.layer, "0");
  ASSERT_EQ(t.columns.size(), 3u);
  for (const TableColumn& c : t.columns) EXPECT_EQ(c.width, 2.5);
  ASSERT_EQ(t.rows.size(), 3u);
  for (const TableRow& r : t.rows) {
    EXPECT_EQ(r.height, 0.25);
    ASSERT_EQ(r.cells.size(), 3u);
    for (const TableCell& c : r.cells) {
      EXPECT_EQ(c.cell_type, TableCellType::Text);
      EXPECT_EQ(c.merge_width, 1);
      EXPECT_EQ(c.merge_height, 1);
      EXPECT_EQ(c.geometry_scale, 1.0);
      EXPECT_EQ(c.block_scale, 1.0);
      EXPECT_EQ(c.merged, 0);
    }
  }
}

TEST(DwgTable, AppliedRangesMarkTheirCells) {
  Table t = default_table(Vector3{}, 3, 3);
  t.rows[2].cells[2].merged = 1;  // a stale flag is cleared
  // A range beyond the grid changes no cell but stays in the list when applied.
  apply_merged_ranges(t, {CellRange{0, 0, 1, 1}, CellRange{7, 0, 8, 1}});
  ASSERT_EQ(t.merged_ranges.size(), 2u);
  EXPECT_EQ(t.rows[0].cells[0].merge_width, 2);
  EXPECT_EQ(t.rows[0].cells[0].merge_height, 2);
  EXPECT_EQ(t.rows[0].cells[0].merged, 0);
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {1, 1}}) EXPECT_EQ(t.rows[r].cells[c].merged, 1) << r << c;
  EXPECT_EQ(t.rows[2].cells[2].merged, 0);
  EXPECT_EQ(t.rows[0].cells[2].merged, 0);
  // Normalisation drops the range outside the grid and keeps the one the spans imply once.
  normalize_merged_cells(t);
  ASSERT_EQ(t.merged_ranges.size(), 1u);
  EXPECT_EQ(t.merged_ranges[0], (CellRange{0, 0, 1, 1}));
  // A span of 3 in the last-but-one column is clamped to the last column.
  Table wide = default_table(Vector3{}, 2, 3);
  wide.rows[1].cells[1].merge_width = 3;
  normalize_merged_cells(wide);
  ASSERT_EQ(wide.merged_ranges.size(), 1u);
  EXPECT_EQ(wide.merged_ranges[0], (CellRange{1, 1, 1, 2}));
  EXPECT_EQ(wide.rows[1].cells[1].merge_width, 2);
  EXPECT_EQ(wide.rows[1].cells[2].merged, 1);
}

}  // namespace
}  // namespace dwgforge::io::dwg
