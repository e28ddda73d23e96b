// TABLESTYLE records of DWG files: the example drawings' styles against their DXF
// twins, and styles written by our DWG writer read back with the values they had.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "document/default_document.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::optional<CadDocument> read_dwg_bytes(const std::vector<std::uint8_t>& bytes) {
  DwgReader reader;
  reader.data = bytes;
  auto read = read_dwg_document(reader);
  if (!std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)) return std::nullopt;
  return std::move(std::get<0>(read).first);
}

// The style of that handle as a DWG of that version written from the drawing gives it
// back; none when the file does not hold it as a table style.
std::optional<TableStyle> written_style(CadDocument& doc, Handle h, DwgVersion v) {
  doc.version = v;
  auto out = write_dwg_document(doc, nullptr);
  EXPECT_EQ(out.index(), 0u);
  if (out.index() != 0) return std::nullopt;
  const auto back = read_dwg_bytes(std::get<std::vector<std::uint8_t>>(out));
  const CadObject* o = back ? back->object(h) : nullptr;
  const TableStyle* t = o != nullptr ? o->get_if<TableStyle>() : nullptr;
  if (t == nullptr) return std::nullopt;
  return *t;
}

const TableStyle* first_style(const CadDocument& d) {
  for (const auto& [h, o] : d.objects()) {
    if (const auto* t = o.get_if<TableStyle>()) return t;
  }
  return nullptr;
}

// What both sides must agree on: every row field that DXF and DWG both carry (DWG
// names the text style by handle, DXF by name), row by row.
void expect_same_rows(const TableStyle& a, const TableStyle& b, const std::string& where) {
  EXPECT_EQ(a.description, b.description) << where;
  EXPECT_EQ(a.horizontal_cell_margin, b.horizontal_cell_margin) << where;
  EXPECT_EQ(a.vertical_cell_margin, b.vertical_cell_margin) << where;
  EXPECT_EQ(a.title_suppressed, b.title_suppressed) << where;
  EXPECT_EQ(a.header_suppressed, b.header_suppressed) << where;
  const TableRowStyle* rows_a[3] = {&a.data_row, &a.title_row, &a.header_row};
  const TableRowStyle* rows_b[3] = {&b.data_row, &b.title_row, &b.header_row};
  for (int i = 0; i < 3; ++i) {
    const TableRowStyle& x = *rows_a[i];
    const TableRowStyle& y = *rows_b[i];
    const std::string row = where + " row " + std::to_string(i);
    EXPECT_EQ(x.text_height, y.text_height) << row;
    EXPECT_EQ(x.alignment, y.alignment) << row;
    EXPECT_EQ(x.text_color, y.text_color) << row;
    EXPECT_EQ(x.fill_enabled, y.fill_enabled) << row;
    if (x.fill_enabled) EXPECT_EQ(x.fill_color, y.fill_color) << row;
    EXPECT_EQ(x.data_type, y.data_type) << row;
    EXPECT_EQ(x.unit_type, y.unit_type) << row;
    EXPECT_EQ(x.format_string, y.format_string) << row;
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(x.borders[k].line_weight, y.borders[k].line_weight) << row << " border " << k;
      EXPECT_EQ(x.borders[k].invisible, y.borders[k].invisible) << row << " border " << k;
      EXPECT_EQ(x.borders[k].color, y.borders[k].color) << row << " border " << k;
    }
  }
}

// The example drawings and their DXF twins (data/dwg/SOURCES.md, item 3): the DWG's
// table style has the twin's values, from the row styles up to 2007 and from the
// named cell styles from 2010 on.
TEST(DwgTableStyle, ExampleDrawingsMatchTheirDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc) << version;
    ASSERT_TRUE(twin) << version;
    const TableStyle* ours = first_style(*doc);
    const TableStyle* theirs = first_style(*twin);
    ASSERT_NE(ours, nullptr) << version;
    ASSERT_NE(theirs, nullptr) << version;
    EXPECT_EQ(ours->handle, theirs->handle) << version;
    EXPECT_EQ(ours->owner_handle, theirs->owner_handle) << version;
    expect_same_rows(*ours, *theirs, version);
    EXPECT_TRUE(ours->data_row.text_style_handle.has_value()) << version;
  }
}

// Styles written by our DWG writer come back with the values they had: the row
// styles themselves up to AC1021, the three standard cell styles made from them from
// AC1024 on. A style of distinct rows shows that no row takes another's place.
TEST(DwgTableStyle, WrittenAndReadBackInEveryLayout) {
  CadDocument doc = new_default_document();
  TableStyle s("Schedule");
  s.handle = doc.allocate_handle();
  s.owner_handle = doc.header.named_objects_dictionary_handle;
  s.horizontal_cell_margin = 0.5;
  s.vertical_cell_margin = 0.25;
  s.flags = 8 | 2;  // bit 3 is not kept
  s.header_suppressed = true;
  s.title_row.text_height = 6.0;
  s.title_row.fill_enabled = true;
  s.title_row.fill_color = Color::rgb(10, 20, 30);
  s.header_row.alignment = 8;
  s.header_row.text_color = Color::from_index(3);
  s.header_row.borders[3].line_weight = LineWeight::width(35);
  s.header_row.borders[3].invisible = true;
  s.data_row.borders[5].color = Color::from_index(1);
  s.data_row.borders[0].line_weight = LineWeight::default_weight();
  doc.set_object(s.handle, s);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::optional<TableStyle> t = written_style(doc, s.handle, v);
    ASSERT_TRUE(t) << static_cast<int>(v);
    expect_same_rows(*t, s, std::to_string(static_cast<int>(v)));
    EXPECT_EQ(t->flags, 2) << static_cast<int>(v);
    EXPECT_TRUE(t->data_row.text_style_handle.has_value()) << static_cast<int>(v);
    if (v >= DwgVersion::AC1024) {
      ASSERT_EQ(t->cell_styles.size(), 3u);
      EXPECT_EQ(t->cell_styles[0].style.name, "_TITLE");
      EXPECT_EQ(t->cell_styles[0].style.merge_flags, 0x8000);
      EXPECT_EQ(t->cell_styles[2].style.name, "_DATA");
      ASSERT_TRUE(t->table_cell_style.has_value());
      // The table as a whole: the style's cell margins on its four sides, 0.18 between.
      const TableStyleCellStyle& table = *t->table_cell_style;
      EXPECT_EQ(table.name, "Table");
      EXPECT_EQ(table.style_type, 5);
      EXPECT_EQ(table.style_id, 4);
      EXPECT_EQ(table.style_class, 2);
      EXPECT_NE(table.margin_override_flags, 0);
      EXPECT_EQ(table.vertical_margin, 0.25);
      EXPECT_EQ(table.horizontal_margin, 0.5);
      EXPECT_EQ(table.bottom_margin, 0.25);
      EXPECT_EQ(table.right_margin, 0.5);
      EXPECT_EQ(table.margin_horizontal_spacing, 0.18);
      EXPECT_EQ(table.margin_vertical_spacing, 0.18);
      EXPECT_EQ(table.content_format.text_height, 0.18);
      EXPECT_EQ(table.content_format.value_data_type, 512);
    }
  }
}

// A row's value type and format travel in its row style from AC1021 only; an AC1018
// row style has no room for them, so its rows come back general, without a format.
TEST(DwgTableStyle, RowValueFormatsFromAc1021Only) {
  CadDocument doc = new_default_document();
  TableStyle s("Values");
  s.handle = doc.allocate_handle();
  s.owner_handle = doc.header.named_objects_dictionary_handle;
  s.data_row.data_type = 4;
  s.data_row.unit_type = 2;
  s.data_row.format_string = "%lu2%pr3";
  doc.set_object(s.handle, s);
  const std::optional<TableStyle> newer = written_style(doc, s.handle, DwgVersion::AC1021);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->data_row.data_type, 4);
  EXPECT_EQ(newer->data_row.unit_type, 2);
  EXPECT_EQ(newer->data_row.format_string, "%lu2%pr3");
  const std::optional<TableStyle> older = written_style(doc, s.handle, DwgVersion::AC1018);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->data_row.data_type, 512);
  EXPECT_EQ(older->data_row.unit_type, 0);
  EXPECT_EQ(older->data_row.format_string, "");
}

// From AC1024 a row is a cell style whose background colour says whether it fills: a
// row without fill is None whatever colour it keeps, ByBlock included.
TEST(DwgTableStyle, UnfilledRowsHaveNoBackground) {
  CadDocument doc = new_default_document();
  TableStyle s("Fills");
  s.handle = doc.allocate_handle();
  s.owner_handle = doc.header.named_objects_dictionary_handle;
  s.title_row.fill_enabled = true;
  s.title_row.fill_color = Color::rgb(10, 20, 30);
  s.header_row.fill_enabled = false;
  s.header_row.fill_color = Color::from_index(5);
  s.data_row.fill_enabled = false;
  s.data_row.fill_color = Color::by_block();
  doc.set_object(s.handle, s);
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<TableStyle> t = written_style(doc, s.handle, v);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->cell_styles.size(), 3u);
    EXPECT_EQ(t->cell_styles[0].style.background_color, Color::rgb(10, 20, 30));
    EXPECT_EQ(t->cell_styles[1].style.background_color, Color::none());
    EXPECT_EQ(t->cell_styles[2].style.background_color, Color::none());
    EXPECT_TRUE(t->title_row.fill_enabled);
    EXPECT_FALSE(t->header_row.fill_enabled);
    EXPECT_FALSE(t->data_row.fill_enabled);
  }
}

// A row names a text style the file holds, as its row style up to AC1021 and as its
// cell style from AC1024: the row's own, else the one of the row's text style name,
// else "Standard". A handle of a style
// the drawing no longer has is never written.
TEST(DwgTableStyle, RowsOfDeletedTextStylesNameOneTheFileHolds) {
  CadDocument doc = new_default_document();
  const TextStyleRecord* standard = doc.text_styles.get("Standard");
  ASSERT_NE(standard, nullptr);
  const Handle standard_handle = standard->handle;
  TextStyleRecord notes;
  notes.name = "Notes";
  notes.handle = doc.allocate_handle();
  ASSERT_FALSE(doc.text_styles.add(notes).has_value());
  const Handle gone = doc.allocate_handle();  // a text style deleted since
  TableStyle s("Styles");
  s.handle = doc.allocate_handle();
  s.owner_handle = doc.header.named_objects_dictionary_handle;
  s.title_row.text_style_handle = notes.handle;
  s.header_row.text_style_handle = gone;
  s.header_row.text_style_name = "notes";
  s.data_row.text_style_handle = gone;
  s.data_row.text_style_name = "No such style";
  doc.set_object(s.handle, s);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<TableStyle> t = written_style(doc, s.handle, v);
    ASSERT_TRUE(t);
    if (v < DwgVersion::AC1024) {
      // The row styles themselves: the same choice, in the rows' own references.
      EXPECT_EQ(t->title_row.text_style_handle, std::optional<Handle>(notes.handle));
      EXPECT_EQ(t->header_row.text_style_handle, std::optional<Handle>(notes.handle));
      EXPECT_EQ(t->data_row.text_style_handle, std::optional<Handle>(standard_handle));
      continue;
    }
    ASSERT_EQ(t->cell_styles.size(), 3u);
    EXPECT_EQ(t->cell_styles[0].style.content_format.text_style_handle, notes.handle);
    EXPECT_EQ(t->cell_styles[1].style.content_format.text_style_handle, notes.handle);
    EXPECT_EQ(t->cell_styles[2].style.content_format.text_style_handle, standard_handle);
  }
}


// A border keeps its edge from one format to the other: the DWG cell style's edge
// bits are AutoCAD's cell edges (1 top, 2 right, 4 bottom, 8 left, 16 inside
// vertical, 32 inside horizontal) and the DXF border codes its grid lines (64 top,
// 65 inside horizontal, 66 bottom, 67 left, 68 inside vertical, 69 right).
TEST(DwgTableStyle, ABorderKeepsItsEdgeThroughDwgAndDxf) {
  CadDocument doc = new_default_document();
  TableStyle s("Edges");
  s.handle = doc.allocate_handle();
  s.owner_handle = doc.header.named_objects_dictionary_handle;
  // Colour n + 1 on the border of model position n: top, right, bottom, left, inside
  // vertical, inside horizontal.
  for (std::size_t n = 0; n < 6; ++n) s.data_row.borders[n].color = Color::from_index(static_cast<int>(n) + 1);
  doc.set_object(s.handle, s);
  const std::optional<TableStyle> t = written_style(doc, s.handle, DwgVersion::AC1027);
  ASSERT_TRUE(t);
  const TableStyleCellStyle* data = nullptr;
  for (const TableStyleEntry& e : t->cell_styles) {
    if (e.style.name == "_DATA") data = &e.style;
  }
  ASSERT_NE(data, nullptr);
  const std::map<std::int32_t, int> colour_of_edge = {{1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 5}, {32, 6}};
  int edges = 0;
  for (const TableStyleBorder& b : data->borders) {
    const auto it = colour_of_edge.find(b.edge_flags);
    if (it == colour_of_edge.end()) continue;
    ++edges;
    EXPECT_EQ(b.color, Color::from_index(it->second)) << "edge " << b.edge_flags;
  }
  EXPECT_EQ(edges, 6);

  // The style read from the DWG, written as DXF: the data row's colour codes.
  doc.set_object(s.handle, *t);
  doc.version = DwgVersion::AC1027;
  const auto bytes = io::dxf::write_dxf_bytes(doc, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  // The groups of the style's record (found by its handle), the first of each colour code.
  std::ostringstream own;
  own << "5 " << std::uppercase << std::hex << s.handle;
  std::vector<std::vector<std::string>> records;
  for (const std::string& g : io::dxf::testing::groups_of(std::get<std::string>(bytes))) {
    if (g.rfind("0 ", 0) == 0) records.emplace_back();
    if (!records.empty()) records.back().push_back(g);
  }
  std::map<int, std::string> first;
  for (const std::vector<std::string>& r : records) {
    if (r.front() != "0 TABLESTYLE" || std::find(r.begin(), r.end(), own.str()) == r.end()) continue;
    for (const std::string& g : r) {
      const std::size_t blank = g.find(' ');
      const int code = std::stoi(g.substr(0, blank));
      if (code >= 64 && code <= 69) first.emplace(code, g.substr(blank + 1));
    }
  }
  const std::map<int, std::string> expected = {{64, "1"}, {65, "6"}, {66, "3"}, {67, "4"}, {68, "5"}, {69, "2"}};
  EXPECT_EQ(first, expected);
}

}  // namespace
}  // namespace dwgforge::io::dwg
