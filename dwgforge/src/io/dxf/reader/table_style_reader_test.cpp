// TABLESTYLE objects: the legacy row styles, margins and suppression flags read into a
// TableStyle, bad values passed over, and the record written back pair for pair (and
// from its fields when it has no pairs of its own).
#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/table_style_reader.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

const TableStyle& style_at(const CadDocument& d, Handle h) {
  static const TableStyle none;
  const CadObject* o = d.object(h);
  const TableStyle* t = o != nullptr ? o->get_if<TableStyle>() : nullptr;
  EXPECT_NE(t, nullptr) << "no table style " << h;
  return t != nullptr ? *t : none;
}

TEST(DxfTableStyle, RowsBordersColoursAndFlags) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "TABLESTYLE"}, {5, "+1F"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"},
      {102, "{ACAD_XDICTIONARY"}, {360, "40"}, {102, "}"}, {330, "C"}, {100, "AcDbTableStyle"},
      {280, "2"}, {3, "Schedule"}, {70, "1"}, {71, "0"}, {40, "0.5"}, {41, "0.25"}, {280, "1"}, {281, "0"},
      // data row: the colour rule, borders by their DXF number
      {7, "Data"}, {140, "2.5"}, {170, "10"}, {62, "300"}, {63, "-300"}, {283, "1"}, {90, "4"}, {91, "1"},
      {1, "%lu2"}, {277, "-2"}, {287, "0"}, {67, "3"}, {274, "35"}, {425, "16711680"},
      // title row: AutoCAD writes it second
      {7, "Title"}, {170, "7"}, {62, "0"}, {420, "255"}, {63, "257"},
      // header row, then a fourth group whose codes land on the header row
      {7, "Head"}, {170, "0"}, {7, "Extra"}, {140, "9.0"},
      {1001, "ACAD"}, {1070, "1"},
      {0, "TABLESTYLE"}, {5, "-1F"},
      {0, "TABLESTYLE"}, {5, "FFFFFFFFFFFFFFFFF"}, {71, "3"},
  }));
  const TableStyle& t = style_at(d, 0x1F);
  EXPECT_EQ(t.owner_handle, 0xCu);
  EXPECT_EQ(t.reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(t.xdictionary_handle, std::optional<Handle>(0x40));
  EXPECT_EQ(t.version, 2);
  EXPECT_EQ(t.description, "Schedule");
  EXPECT_EQ(t.flow_direction, 1);
  EXPECT_EQ(t.horizontal_cell_margin, 0.5);
  EXPECT_EQ(t.vertical_cell_margin, 0.25);
  EXPECT_TRUE(t.title_suppressed);  // the 280 after the description
  EXPECT_FALSE(t.header_suppressed);
  EXPECT_EQ(t.flags, 1);
  EXPECT_FALSE(t.annotative);

  const TableRowStyle& data = t.data_row;
  EXPECT_EQ(data.text_style_name, "Data");
  EXPECT_EQ(data.text_height, 2.5);
  EXPECT_EQ(data.alignment, 5);  // 10 is out of range
  EXPECT_EQ(data.text_color, Color::from_index(44));
  EXPECT_EQ(data.fill_color, Color::from_index(255));
  EXPECT_TRUE(data.fill_enabled);
  EXPECT_EQ(data.data_type, 4);
  EXPECT_EQ(data.unit_type, 1);
  EXPECT_EQ(data.format_string, "%lu2");
  EXPECT_EQ(data.borders[3].line_weight, LineWeight::by_block());  // 277 is the left border
  EXPECT_TRUE(data.borders[3].invisible);
  EXPECT_EQ(data.borders[3].color, Color::rgb(255, 0, 0));  // 425 after 67
  EXPECT_EQ(data.borders[0].line_weight, LineWeight::width(35));  // 274 the top one
  EXPECT_FALSE(data.borders[0].invisible);

  EXPECT_EQ(t.title_row.text_style_name, "Title");
  EXPECT_EQ(t.title_row.alignment, 7);
  EXPECT_EQ(t.title_row.text_color, Color::rgb(0, 0, 255));
  EXPECT_EQ(t.title_row.fill_color, Color::none());  // a fill that is off, as AutoCAD writes it
  EXPECT_EQ(t.title_row.text_height, 0.18);  // a new row starts from the data defaults
  EXPECT_EQ(t.header_row.text_style_name, "Head");
  EXPECT_EQ(t.header_row.alignment, 5);
  EXPECT_EQ(t.header_row.text_height, 9.0);

  // Every pair stays in file order, the ignored ones too.
  ASSERT_TRUE(t.raw_dxf_codes.has_value());
  EXPECT_EQ(t.raw_dxf_codes->front(), (std::pair<std::int32_t, std::string>(5, "+1F")));
  EXPECT_EQ(t.raw_dxf_codes->back(), (std::pair<std::int32_t, std::string>(1070, "1")));

  // Handles that do not parse leave none: each such style gets a fresh one.
  std::vector<const TableStyle*> fresh;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* s = o.get_if<TableStyle>(); s != nullptr && h != 0x1F) fresh.push_back(s);
  }
  ASSERT_EQ(fresh.size(), 2u);
  for (const TableStyle* s : fresh) {
    if (s->flags != 3) {
      EXPECT_EQ(s->description, "Standard");
      EXPECT_EQ(s->data_row, TableRowStyle::data());
      EXPECT_EQ(s->header_row, TableRowStyle::header_or_title());
      continue;
    }
    // 71 3 with no 280/281 after it suppresses both rows.
    EXPECT_TRUE(s->title_suppressed);
    EXPECT_TRUE(s->header_suppressed);
  }
}

TEST(DxfTableStyle, VersionWithoutDescriptionAndAnnotativeData) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "TABLESTYLE"}, {5, "30"}, {330, "C"}, {280, "1"}, {280, "0"},
      {1001, "AcadAnnotative"}, {1000, "AnnotativeData"}, {1002, "{"}, {1070, "1"}, {1070, "1"}, {1002, "}"},
      {0, "TABLESTYLE"}, {5, "31"},
      {0, "SCALE"}, {5, "32"}, {330, "C"}, {300, "1:2"},
  }));
  const TableStyle& t = style_at(d, 0x30);
  EXPECT_EQ(t.version, 0);  // no code 3: every 280 is the version
  EXPECT_FALSE(t.title_suppressed);
  EXPECT_TRUE(t.annotative);
  const TableStyle& empty = style_at(d, 0x31);
  ASSERT_TRUE(empty.raw_dxf_codes.has_value());
  EXPECT_EQ(empty.raw_dxf_codes->size(), 1u);  // its handle only
  // The record after an empty style is still read.
  ASSERT_NE(d.object(0x32), nullptr);
  EXPECT_NE(d.object(0x32)->get_if<Scale>(), nullptr);
}

// Written back, a style read from DXF gives the same pairs; one without pairs of its
// own (built here, or read from DWG) is written from its fields and reads back equal.
TEST(DxfTableStyle, WrittenBackPairForPairAndFromFields) {
  const Pairs record = {
      {0, "TABLESTYLE"}, {5, "2A"}, {330, "C"}, {100, "AcDbTableStyle"}, {280, "0"}, {3, "Standard"}, {70, "0"},
      {71, "2"}, {40, "1.5"}, {41, "1.5"}, {280, "0"}, {281, "1"}, {7, "Standard"}, {140, "4.5"}, {170, "2"},
      {62, "0"}, {63, "7"}, {283, "0"}, {90, "512"}, {91, "0"}, {1, ""}, {274, "-2"}, {284, "1"}, {64, "0"},
      {1001, "ACAD"}, {1000, "x"},
  };
  const CadDocument d = testing::read_bytes_ok(objects_text(record));
  const TableStyle& t = style_at(d, 0x2A);
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1024, binary);
    EXPECT_EQ(style_at(back, 0x2A), t) << binary;
  }

  CadDocument built;
  TableStyle s("Built");
  s.handle = 0x2B;
  s.owner_handle = 0xC;
  s.flags = 3;
  s.title_suppressed = s.header_suppressed = true;
  s.annotative = true;
  s.title_row.fill_color = Color::rgb(1, 2, 3);
  s.title_row.fill_enabled = true;
  s.header_row.borders[4].line_weight = LineWeight::default_weight();
  s.header_row.borders[4].color = Color::from_index(5);
  s.header_row.borders[1].invisible = true;
  s.data_row.format_string = "%au0";
  built.set_object(s.handle, s);
  const CadDocument back = testing::write_and_read(built, DwgVersion::AC1024, false);
  TableStyle got = style_at(back, 0x2B);
  got.raw_dxf_codes.reset();
  EXPECT_EQ(got, s);
}

// The example drawing's table style (data/dxf/libredwg/example_2018.dxf, see
// data/dxf/SOURCES.md): margins 1.5, rows of heights 4.5, 6.0 and 4.5.
TEST(DxfTableStyle, ExampleDrawing) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/libredwg/example_2018.dxf");
  const auto d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d);
  const TableStyle& t = style_at(*d, 0x29B);
  EXPECT_EQ(t.description, "Standard");
  EXPECT_EQ(t.owner_handle, 0x29Au);
  EXPECT_EQ(t.reactors, (std::vector<Handle>{0x29A, 0x4F2}));
  EXPECT_EQ(t.horizontal_cell_margin, 1.5);
  EXPECT_EQ(t.vertical_cell_margin, 1.5);
  EXPECT_EQ(t.data_row.text_height, 4.5);
  EXPECT_EQ(t.data_row.alignment, 2);
  // The second row is the title's, as the "_TITLE" cell style of the drawing's cell
  // style map says (text height 6.0); the third the header's.
  EXPECT_EQ(t.title_row.text_height, 6.0);
  EXPECT_EQ(t.header_row.text_height, 4.5);
  EXPECT_EQ(t.title_row.fill_color, Color::from_index(7));
  EXPECT_EQ(t.title_row.borders[0].line_weight, LineWeight::by_block());
}

}  // namespace
}  // namespace dwgforge::io::dxf
