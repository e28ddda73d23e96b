// Table content as DXF pairs: the example drawings' TABLECONTENT objects against
// their DXF twins, and small contents for the framing, formats and typed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "io/dwg/record_test_support.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dxf/reader/reader_test_support.h"
#include "objects/cad_object.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

const UnknownObject* table_content(const CadDocument& d) {
  for (const auto& [h, o] : d.objects()) {
    if (const auto* u = o.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "TABLECONTENT") return u;
  }
  return nullptr;
}

std::size_t table_contents(const CadDocument& d) {
  std::size_t n = 0;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* u = o.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "TABLECONTENT") ++n;
  }
  return n;
}

// Texts compare without their padding; texts that both read as numbers compare as
// numbers ("63.5" and "63.50", "0" and "0.0").
bool same_value(std::string a, std::string b) {
  for (std::string* t : {&a, &b}) {
    t->erase(0, t->find_first_not_of(' '));
    t->erase(t->find_last_not_of(' ') + 1);
  }
  if (a == b) return true;
  double x = 0, y = 0;
  const auto ra = std::from_chars(a.data(), a.data() + a.size(), x);
  const auto rb = std::from_chars(b.data(), b.data() + b.size(), y);
  return ra.ec == std::errc() && rb.ec == std::errc() && ra.ptr == a.data() + a.size() &&
         rb.ptr == b.data() + b.size() && x == y;
}

// The twin's pairs from its first subclass marker on (the head names the DXF file's
// own handles, which AutoCAD renumbered when it saved the twin).
using testing::body_of;

// The example drawings (data/dwg/SOURCES.md, item 3) from 2007 hold one table
// content of 20 rows and 9 columns. Their twins give it pair for pair. The 2018
// drawing stores its values with flags 0 and no formatted texts, where AutoCAD's DXF
// shows the flags and texts it derives when it formats the values (93 and 302, and
// one general value it marks empty): those are not compared for 2018.
TEST(DwgTableContentPairs, ExampleDrawingsMatchTheirDxfTwins) {
  for (const char* version : {"2007", "2010", "2013", "2018"}) {
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc && twin) << version;
    EXPECT_EQ(table_contents(*doc), 1u) << version;
    const UnknownObject* ours = table_content(*doc);
    const UnknownObject* theirs = table_content(*twin);
    ASSERT_TRUE(ours && theirs && ours->raw_dxf_codes && theirs->raw_dxf_codes) << version;
    // Ours is owned by the table's round-trip record, which names it back.
    EXPECT_TRUE(doc->objects().contains(ours->owner_handle)) << version;
    const auto a = body_of(*ours), b = body_of(*theirs);
    const bool derived = std::string(version) == "2018";
    int differences = 0;
    std::size_t i = 0, j = 0;
    for (; i < a.size() && j < b.size() && differences < 5; ++i, ++j) {
      if (derived && a[i].first == b[j].first && (a[i].first == 93 || a[i].first == 302)) continue;
      // A general value the twin marks empty (its flags unknown to the DWG) is written
      // with its empty text.
      if (derived && a[i] == std::pair<std::int32_t, std::string>{1, ""} && i > 0 && a[i - 1].second == "512" &&
          b[j].first == 94) {
        --j;
        continue;
      }
      if (a[i].first != b[j].first || !same_value(a[i].second, b[j].second)) {
        ADD_FAILURE() << version << " pair " << i << ": " << a[i].first << " '" << a[i].second << "', twin "
                      << b[j].first << " '" << b[j].second << "'";
        ++differences;
      }
    }
    EXPECT_TRUE(i == a.size() && j == b.size()) << version << ": " << a.size() << " pairs, twin " << b.size();
  }
}

using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

Pairs pairs_of(const TableContentData& t, DwgVersion v = DwgVersion::AC1032) {
  Pairs out;
  append_table_content_pairs(t, v, out);
  return out;
}

Pairs value_pairs(const CellValue& value, DwgVersion v, bool with_size = true) {
  Pairs out;
  append_cell_value_pairs(value, v, with_size, out);
  return out;
}

// Read back from the pairs, the table contents of the example drawings from 2007 on
// (data/dwg/SOURCES.md, item 3) give the same pairs again, and so do those of their
// DXF twins: reading the pairs is the inverse of making them.
TEST(DwgTableContentPairs, PairsReadBackToTheSameContent) {
  for (const char* version : {"2007", "2010", "2018"}) {
    const auto [doc, twin, found] = testing::example_twins(version);
    if (!found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(doc && twin) << version;
    for (const CadDocument* d : {&*doc, &*twin}) {
      const UnknownObject* u = table_content(*d);
      ASSERT_TRUE(u != nullptr && u->raw_dxf_codes) << version;
      const DxfPairs pairs = body_of(*u);
      const TableContentData content = table_content_of_pairs(pairs, DwgVersion::AC1021);
      EXPECT_EQ(content.rows.size(), 20u) << version;
      EXPECT_EQ(content.columns.size(), 9u) << version;
      DxfPairs again;
      append_table_content_pairs(content, DwgVersion::AC1021, again);
      if (d == &*doc) {
        EXPECT_EQ(again, pairs) << version;
      } else {
        // The twin's pairs: the same codes, and for the values the same readings.
        ASSERT_EQ(again.size(), pairs.size()) << version;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
          ASSERT_EQ(again[i].first, pairs[i].first) << version << " pair " << i;
          EXPECT_TRUE(same_value(again[i].second, pairs[i].second))
              << version << " pair " << i << ": '" << again[i].second << "', twin '" << pairs[i].second << "'";
        }
      }
    }
  }
  // Damaged pairs give what they hold, without reading past their end.
  const DxfPairs cut = {{100, "AcDbLinkedData"}, {1, "T"}, {300, ""}, {100, "AcDbLinkedTableData"}, {90, "1000000"},
                        {300, "COLUMN"}, {1, "LINKEDTABLEDATACOLUMN_BEGIN"}};
  const TableContentData partial = table_content_of_pairs(cut, DwgVersion::AC1024);
  EXPECT_EQ(partial.name, "T");
  EXPECT_EQ(partial.columns.size(), 1u);
  EXPECT_TRUE(partial.rows.empty());
}

// Field handles as any of the pointer codes; a null one uses up its place in the count,
// and handles past the count are not fields.
TEST(DwgTableContentPairs, FieldHandlesOfEveryPointerCode) {
  const DxfPairs pairs = {{100, "AcDbLinkedData"}, {1, "T"}, {300, ""}, {100, "AcDbLinkedTableData"},
                          {90, "0"}, {91, "0"}, {92, "4"}, {330, "2A"}, {340, "0"}, {360, "2B"}, {340, "2C"},
                          {330, "2D"}};
  EXPECT_EQ(table_content_of_pairs(pairs, DwgVersion::AC1024).field_handles, (std::vector<Handle>{0x2A, 0x2B, 0x2C}));
}

DxfPairs empty_column() {
  return {{300, "COLUMN"}, {1, "LINKEDTABLEDATACOLUMN_BEGIN"}, {309, "LINKEDTABLEDATACOLUMN_END"},
          {1, "TABLECOLUMN_BEGIN"}, {309, "TABLECOLUMN_END"}};
}

DxfPairs empty_row() {
  return {{301, "ROW"}, {1, "LINKEDTABLEDATAROW_BEGIN"}, {309, "LINKEDTABLEDATAROW_END"}, {1, "TABLEROW_BEGIN"},
          {309, "TABLEROW_END"}};
}

// The linked table data read pair by pair: every COLUMN and ROW block counts, whatever
// stands between them; the row count only once the declared columns are all read,
// the field count only once the declared rows are.
TEST(DwgTableContentPairs, LinkedDataCountsFollowTheBlocksRead) {
  const DxfPairs column = empty_column(), row = empty_row();
  const DxfPairs head = {{100, "AcDbLinkedData"}, {1, "T"}, {300, ""}, {100, "AcDbLinkedTableData"}};
  struct Case {
    const char* what;
    std::vector<DxfPairs> parts;
    std::size_t columns, rows;
    std::vector<Handle> fields;
  } cases[] = {
      {"counts in their places", {{{90, "2"}}, column, column, {{91, "1"}}, row, {{92, "1"}, {330, "2A"}}}, 2, 1, {0x2A}},
      {"row count before the second column", {{{90, "2"}}, column, {{91, "1"}}, column, row, {{92, "1"}, {330, "2A"}}},
       2, 1, {}},
      {"field count before the row", {{{90, "1"}}, column, {{91, "1"}, {92, "1"}}, row, {{330, "2A"}}}, 1, 1, {}},
      {"a stray pair between the columns", {{{90, "2"}}, column, {{310, "00"}}, column, {{91, "0"}, {92, "1"}, {360, "2B"}}},
       2, 0, {0x2B}},
      {"a lower-case column marker", {{{90, "0"}, {300, "column"}, {91, "0"}, {92, "1"}, {340, "2C"}}}, 0, 0, {0x2C}},
      {"a negative count counts nothing", {{{90, "-3"}, {91, "0"}, {92, "2"}, {330, "0"}, {330, "2D"}, {330, "2E"}}}, 0,
       0, {0x2D}},
  };
  for (const Case& c : cases) {
    DxfPairs body = head;
    for (const DxfPairs& part : c.parts) body.insert(body.end(), part.begin(), part.end());
    const TableContentData t = table_content_of_pairs(body, DwgVersion::AC1024);
    EXPECT_EQ(t.name, "T") << c.what;
    EXPECT_EQ(t.columns.size(), c.columns) << c.what;
    EXPECT_EQ(t.rows.size(), c.rows) << c.what;
    EXPECT_EQ(t.field_handles, c.fields) << c.what;
  }
}

// Merged ranges open at their 91 while the count lasts and close at their 94; what
// comes back lies within the grid, covers more than one cell and is there once.
TEST(DwgTableContentPairs, MergedRangesAreCleanedAgainstTheGrid) {
  DxfPairs body = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"}, {90, "2"}};
  for (const DxfPairs& part : {empty_column(), empty_column(), DxfPairs{{91, "2"}}, empty_row(), empty_row()})
    body.insert(body.end(), part.begin(), part.end());
  body.insert(body.end(), {{92, "0"}, {100, "AcDbFormattedTableData"}, {300, "TABLEFORMAT"},
                           {1, "TABLEFORMAT_BEGIN"}, {90, "4"}, {170, "0"}, {309, "TABLEFORMAT_END"}, {90, "5"}});
  const std::vector<std::array<const char*, 4>> ranges = {
      {"0", "0", "5", "1"},  // beyond the last row: clamped to it
      {"0", "0", "1", "1"},  // the same range again
      {"1", "0", "0", "1"},  // bottom above top: dropped
      {"1", "1", "1", "1"},  // a single cell: dropped
      {"0", "1", "1", "1"},
      {"1", "0", "1", "1"},  // the count is used up: opens nothing
  };
  for (const auto& r : ranges) body.insert(body.end(), {{91, r[0]}, {92, r[1]}, {93, r[2]}, {94, r[3]}});
  body.insert(body.end(), {{94, "1"}, {100, "AcDbTableContent"}, {340, "0"}});
  const TableContentData t = table_content_of_pairs(body, DwgVersion::AC1024);
  EXPECT_EQ(t.merged_ranges, (std::vector<CellRange>{{0, 0, 1, 1}, {0, 1, 1, 1}}));
  EXPECT_EQ(t.base_style, std::nullopt);
  EXPECT_EQ(t.table_style, std::nullopt);
}

TEST(DwgTableContentPairs, EmptyContentWritesCountsAndTableFormat) {
  const Pairs expected = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"},
                          {90, "0"}, {91, "0"}, {92, "0"}, {100, "AcDbFormattedTableData"},
                          {300, "TABLEFORMAT"}, {1, "TABLEFORMAT_BEGIN"}, {90, "4"}, {170, "0"},
                          {309, "TABLEFORMAT_END"}, {90, "0"}, {100, "AcDbTableContent"}, {340, "0"}};
  EXPECT_EQ(pairs_of(TableContentData{}), expected);
}

// Cells: the cell's geometry list falls back to its contents'; a content differing
// from the defaults only in its text height carries a content format; a content of
// type 0 writes no value.
TEST(DwgTableContentPairs, CellsContentsAndGeometry) {
  TableContentData t;
  TableRow row;
  TableCell cell;
  CellContent plain;
  plain.scale = 1.0;
  plain.text_height = 0.18;
  plain.color = Color::by_block();
  CellContent tall = plain;
  tall.content_type = CellContentType::Value;
  tall.value.value_type = CellValueType::String;
  tall.value.text = "abc";
  tall.text_height = 0.2;
  tall.geometry = CellContentGeometry{{1, 2, 0}, {3, 4, 0}, 5, 6, 7, 8, 0};
  plain.geometry = CellContentGeometry{{9, 9, 0}, {9, 9, 0}, 1, 1, 1, 1, 3};
  cell.contents = {plain, tall};
  row.cells.push_back(cell);
  t.rows.push_back(row);
  const Pairs p = pairs_of(t, DwgVersion::AC1027);
  auto at = [&](std::int32_t code, const std::string& text, std::size_t from = 0) {
    for (std::size_t i = from; i < p.size(); ++i)
      if (p[i].first == code && p[i].second == text) return i;
    return p.size();
  };
  // The type-0 content: 90 0, then directly its attribute count and end.
  const std::size_t first = at(1, "CELLCONTENT_BEGIN");
  ASSERT_LT(first + 4, p.size());
  EXPECT_EQ(p[first + 1], (std::pair<std::int32_t, std::string>{90, "0"}));
  EXPECT_EQ(p[first + 2], (std::pair<std::int32_t, std::string>{91, "0"}));
  EXPECT_EQ(p[first + 3], (std::pair<std::int32_t, std::string>{309, "CELLCONTENT_END"}));
  EXPECT_EQ(p[at(1, "FORMATTEDCELLCONTENT_BEGIN", first) + 1].second, "0");
  // The value content: its typed value closed by its marker, then a content format.
  const std::size_t second = at(1, "CELLCONTENT_BEGIN", first + 1);
  ASSERT_LT(second, p.size());
  EXPECT_EQ(p[second + 2], (std::pair<std::int32_t, std::string>{300, "VALUE"}));
  EXPECT_LT(at(304, "ACVALUE_END", second), at(309, "CELLCONTENT_END", second));
  const std::size_t format = at(1, "FORMATTEDCELLCONTENT_BEGIN", second);
  EXPECT_EQ(p[format + 1], (std::pair<std::int32_t, std::string>{170, "1"}));
  EXPECT_EQ(p[format + 2], (std::pair<std::int32_t, std::string>{300, "CONTENTFORMAT"}));
  EXPECT_LT(at(144, "0.20000000000000001", format), at(309, "FORMATTEDCELLCONTENT_END", format));
  // The cell's geometry: both contents' entries, in content order.
  const std::size_t geometry = at(1, "TABLECELL_BEGIN");
  ASSERT_LT(geometry + 7, p.size());
  EXPECT_EQ(p[geometry + 2], (std::pair<std::int32_t, std::string>{91, "1"}));
  EXPECT_EQ(p[geometry + 7], (std::pair<std::int32_t, std::string>{92, "2"}));
  EXPECT_EQ(p[geometry + 8].second, "9");
  EXPECT_LT(at(95, "3", geometry), at(10, "1", geometry));
  EXPECT_LT(at(10, "1", geometry), at(309, "TABLECELL_END", geometry));
}

// Before AC1021 a typed value has no flags or unit, but the custom data item and the
// value content that hold one still close it with 304; an empty custom data list is
// its four framing pairs.
TEST(DwgTableContentPairs, OlderValuesAreClosedByTheirMarker) {
  const Pairs p = pairs_of(testing::one_cell_with_values("abc"), DwgVersion::AC1018);
  const Pairs item_pairs = {{300, "k"}, {301, "DATAMAP_VALUE"}, {90, "1"}, {91, "7"}, {304, "ACVALUE_END"},
                            {309, "DATAMAP_END"}};
  const Pairs value_pairs = {{300, "VALUE"}, {90, "4"}, {1, "abc"}, {304, "ACVALUE_END"}, {91, "0"}};
  EXPECT_NE(std::search(p.begin(), p.end(), item_pairs.begin(), item_pairs.end()), p.end());
  EXPECT_NE(std::search(p.begin(), p.end(), value_pairs.begin(), value_pairs.end()), p.end());
  // The row's own custom data is empty.
  const Pairs empty = {{301, "CUSTOMDATA"}, {1, "DATAMAP_BEGIN"}, {90, "0"}, {309, "DATAMAP_END"},
                       {309, "LINKEDTABLEDATAROW_END"}};
  EXPECT_NE(std::search(p.begin(), p.end(), empty.begin(), empty.end()), p.end());
}

// A style's format: no margins when none are overridden; its applied edges in the
// order top, right, bottom, left, then the additional borders; no text style gives 340 0.
TEST(DwgTableContentPairs, TableFormatOfAStyle) {
  CellStyle s;
  s.applied_border_edges.bits = 5;
  s.additional_borders.emplace_back(16, CellBorder{});
  s.additional_borders.emplace_back(32, CellBorder{});
  TableContentData t;
  t.base_style = s;
  const Pairs p = pairs_of(t);
  std::vector<std::string> edges;
  bool margin = false, no_style = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].first == 95) edges.push_back(p[i].second);
    if (p[i].first == 301 && p[i].second == "MARGIN") margin = true;
    if (p[i].first == 340 && p[i].second == "0" && i + 1 < p.size() && p[i + 1].first == 144) no_style = true;
  }
  EXPECT_EQ(edges, (std::vector<std::string>{"1", "4", "16", "32"}));
  EXPECT_FALSE(margin);
  EXPECT_TRUE(no_style);
}

// A grid's edge is a 32-bit group: an edge mask with its high bit set goes out as the
// signed word and reads back as the same mask.
TEST(DwgTableContentPairs, GridEdgeIsASignedWord) {
  CellStyle s;
  s.additional_borders.emplace_back(0x80000001u, CellBorder{});
  TableContentData t;
  t.base_style = s;
  const Pairs p = pairs_of(t);
  EXPECT_NE(std::find(p.begin(), p.end(), Pairs::value_type{95, "-2147483647"}), p.end());
  const TableContentData back = table_content_of_pairs(p, DwgVersion::AC1032);
  ASSERT_TRUE(back.base_style.has_value());
  ASSERT_EQ(back.base_style->additional_borders.size(), 1u);
  EXPECT_EQ(back.base_style->additional_borders[0].first, 0x80000001u);
}

// Kinds and border types outside their enumerations read as a cell style and a single
// border; the kind is the low byte of its code-90 value.
TEST(DwgTableContentPairs, TableFormatKindAndBorderTypeStayInRange) {
  struct Case {
    std::string kind, border;
    CellStyleType style_type;
    CellBorderType border_type;
  };
  for (const Case& c : {Case{"7", "3", CellStyleType::Cell, CellBorderType::Single},
                        Case{"0", "2", CellStyleType::Cell, CellBorderType::Double},
                        Case{"258", "1", CellStyleType::Row, CellBorderType::Single},
                        Case{"5", "-2", CellStyleType::Table, CellBorderType::Single}}) {
    const DxfPairs body = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"}, {90, "0"},
                           {91, "0"}, {92, "0"}, {100, "AcDbFormattedTableData"}, {300, "TABLEFORMAT"},
                           {1, "TABLEFORMAT_BEGIN"}, {90, c.kind}, {170, "1"}, {91, "0"}, {92, "0"}, {62, "256"},
                           {93, "0"}, {171, "0"}, {94, "1"}, {95, "1"}, {302, "GRIDFORMAT"}, {1, "GRIDFORMAT_BEGIN"},
                           {90, "0"}, {91, c.border}, {309, "GRIDFORMAT_END"}, {309, "TABLEFORMAT_END"}, {90, "0"},
                           {100, "AcDbTableContent"}, {340, "0"}};
    const TableContentData t = table_content_of_pairs(body, DwgVersion::AC1032);
    ASSERT_TRUE(t.base_style.has_value()) << c.kind;
    EXPECT_EQ(t.base_style->style_type, c.style_type) << c.kind;
    EXPECT_EQ(t.base_style->top_border.border_type, c.border_type) << c.border;
  }
}

// A table content whose base style is the format block `format` (its pairs after
// 1 "TABLEFORMAT_BEGIN", closing marker included).
std::optional<CellStyle> base_style_of(const DxfPairs& format) {
  DxfPairs body = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"}, {90, "0"},
                   {91, "0"}, {92, "0"}, {100, "AcDbFormattedTableData"}, {300, "TABLEFORMAT"},
                   {1, "TABLEFORMAT_BEGIN"}};
  body.insert(body.end(), format.begin(), format.end());
  body.insert(body.end(), {{90, "0"}, {100, "AcDbTableContent"}, {340, "0"}});
  return table_content_of_pairs(body, DwgVersion::AC1032).base_style;
}

// A format block is read pair by pair in any order: the style counts only when a
// non-zero 170 stands anywhere in it; an edge mask holds for every grid block after
// it; margins fill top, left, bottom, right in turn and the rest keep their
// defaults; a content format's unreadable scale and height take 1 and 0.18.
TEST(DwgTableContentPairs, FormatBlocksReadPairByPair) {
  const DxfPairs grid = {{302, "GRIDFORMAT"}, {1, "GRIDFORMAT_BEGIN"}, {91, "2"}, {62, "3"}, {309, "GRIDFORMAT_END"}};
  const DxfPairs margins = {{301, "MARGIN"}, {1, "CELLMARGIN_BEGIN"}, {40, "1"}, {40, "2"}, {40, "3"}, {40, "4"},
                            {309, "CELLMARGIN_END"}};
  auto block = [](std::initializer_list<DxfPairs> parts) {
    DxfPairs b;
    for (const DxfPairs& p : parts) b.insert(b.end(), p.begin(), p.end());
    b.emplace_back(309, "TABLEFORMAT_END");
    return b;
  };
  // Borders and margins without a 170, or with 170 0: no style.
  EXPECT_FALSE(base_style_of(block({{{95, "1"}}, grid, margins})).has_value());
  EXPECT_FALSE(base_style_of(block({{{170, "0"}}, grid, margins})).has_value());
  // The 170 after the margins still counts; the margins set no spacing.
  const auto m = base_style_of(block({margins, {{170, "1"}}}));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((std::vector<double>{m->margin_top, m->margin_left, m->margin_bottom, m->margin_right,
                                 m->horizontal_spacing, m->vertical_spacing}),
            (std::vector<double>{1, 2, 3, 4, 0, 0}));
  // Two margins: bottom and right keep 0.06.
  const auto two = base_style_of(block({{{170, "1"}, {301, "MARGIN"}, {40, "5"}, {40, "6"},
                                         {309, "CELLMARGIN_END"}}}));
  ASSERT_TRUE(two.has_value());
  EXPECT_DOUBLE_EQ(two->margin_bottom, 0.06);
  EXPECT_DOUBLE_EQ(two->margin_right, 0.06);
  // Two grids after one (95, 6) both go to the further borders with mask 6; a grid
  // before any 95 goes there with mask 0; a grid of one edge replaces that edge's.
  const auto g = base_style_of(block({{{170, "1"}}, grid, {{95, "6"}}, grid, grid, {{95, "4"}}, grid}));
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->additional_borders.size(), 3u);
  EXPECT_EQ(g->additional_borders[0].first, 0u);
  EXPECT_EQ(g->additional_borders[1].first, 6u);
  EXPECT_EQ(g->additional_borders[2].first, 6u);
  EXPECT_EQ(g->additional_borders[2].second.border_type, CellBorderType::Double);
  EXPECT_EQ(g->additional_borders[2].second.color, Color::from_aci(3));
  EXPECT_EQ(g->applied_border_edges.bits, 6u);
  EXPECT_EQ(g->bottom_border.border_type, CellBorderType::Double);
  EXPECT_EQ(g->top_border.border_type, CellBorderType::Single);
  // A background colour fills unless it is by block or none; no 62 leaves it unfilled.
  for (const auto& [color, filled] : {std::pair<const char*, bool>{"256", true}, {"5", true}, {"0", false},
                                      {"257", false}}) {
    const auto c = base_style_of(block({{{170, "1"}, {62, color}}}));
    ASSERT_TRUE(c.has_value()) << color;
    EXPECT_EQ(c->fill_enabled, filled) << color;
  }
  const auto plain = base_style_of(block({{{170, "1"}}}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->fill_enabled);
  EXPECT_DOUBLE_EQ(plain->text_height, 0.18);
  EXPECT_DOUBLE_EQ(plain->margin_top, 0.06);
  // A content format in any order, with both a style name and handle, and texts
  // where numbers belong.
  const auto f = base_style_of(block({{{170, "1"}, {300, "CONTENTFORMAT"}, {1, "CONTENTFORMAT_BEGIN"}, {144, "tall"},
                                       {7, "Roman"}, {140, "big"}, {340, "2F"}, {94, "5"}, {40, "0.5"},
                                       {309, "CONTENTFORMAT_END"}}}));
  ASSERT_TRUE(f.has_value());
  EXPECT_DOUBLE_EQ(f->text_height, 0.18);
  EXPECT_DOUBLE_EQ(f->scale, 1.0);
  EXPECT_DOUBLE_EQ(f->rotation, 0.5);
  EXPECT_EQ(f->alignment, 5);
  EXPECT_EQ(f->text_style_name, "Roman");
  EXPECT_EQ(f->text_style_handle, std::optional<Handle>(0x2F));
}

TEST(DwgTableContentPairs, TypedValueLayouts) {
  CellValue real;
  real.value_type = CellValueType::Double;
  real.numeric_value = 2.5;
  EXPECT_EQ(value_pairs(real, DwgVersion::AC1018), (Pairs{{90, "2"}, {140, "2.5"}}));
  EXPECT_EQ(value_pairs(real, DwgVersion::AC1027),
            (Pairs{{93, "0"}, {90, "2"}, {140, "2.5"}, {94, "0"}, {300, ""}, {302, ""}}));
  CellValue big;
  big.value_type = CellValueType::Long;
  big.numeric_value = 3000000000.0;
  EXPECT_EQ(value_pairs(big, DwgVersion::AC1018), (Pairs{{90, "1"}, {91, "2147483647"}}));
  CellValue general;
  general.value_type = CellValueType::General;
  general.text = "g";
  EXPECT_EQ(value_pairs(general, DwgVersion::AC1015), (Pairs{{90, "0"}}));
  general.flags = 1;
  general.raw_unit_type_code = 12;
  EXPECT_EQ(value_pairs(general, DwgVersion::AC1032), (Pairs{{93, "1"}, {90, "512"}, {94, "12"}, {300, ""}}));
  CellValue point;
  point.value_type = CellValueType::Point3D;
  EXPECT_EQ(value_pairs(point, DwgVersion::AC1018).at(1), (std::pair<std::int32_t, std::string>{92, "24"}));
  EXPECT_EQ(value_pairs(point, DwgVersion::AC1018, false).at(1).first, 11);
}

// The content holding one row read from the given row block (after its 301 "ROW"),
// or one column read from a column block (after its 300 "COLUMN").
TableContentData content_with(const DxfPairs& block, bool column = false) {
  DxfPairs body = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"}};
  body.insert(body.end(), {{90, column ? "1" : "0"}});
  if (column) body.emplace_back(300, "COLUMN");
  if (column) body.insert(body.end(), block.begin(), block.end());
  body.insert(body.end(), {{91, column ? "0" : "1"}});
  if (!column) body.emplace_back(301, "ROW");
  if (!column) body.insert(body.end(), block.begin(), block.end());
  return table_content_of_pairs(body, DwgVersion::AC1021);
}

DxfPairs cell_with_tooltip(const std::string& tip) {
  return {{300, "CELL"}, {1, "LINKEDTABLEDATACELL_BEGIN"}, {300, tip}, {309, "LINKEDTABLEDATACELL_END"},
          {309, "TABLECELL_END"}};
}

// Rows and columns are read by their section markers: a value counts only inside the
// section that holds it, a size that is no number keeps the default, and the cells
// follow one another whatever count the row gives.
TEST(DwgTableContentPairs, RowAndColumnSections) {
  DxfPairs row = {{1, "LINKEDTABLEDATAROW_BEGIN"}, {90, "1"}};
  for (const char* tip : {"a", "b", "c"}) {
    const DxfPairs cell = cell_with_tooltip(tip);
    row.insert(row.end(), cell.begin(), cell.end());
  }
  row.insert(row.end(), {{40, "9.0"}, {1, "TABLEROW_BEGIN"}, {40, "7.0"}, {309, "LINKEDTABLEDATAROW_END"},
                         {90, "3"}, {309, "TABLEROW_END"}});
  const TableContentData t = content_with(row);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 3u);
  EXPECT_EQ(t.rows[0].cells[2].tooltip, "c");
  // The 40 of the linked section is passed over; the one inside TABLEROW before the
  // linked section closes as well; none remains, so the default height stays.
  EXPECT_EQ(t.rows[0].height, 0.25);
  EXPECT_EQ(t.rows[0].style_id, 3);

  const DxfPairs sized = {{1, "TABLEROW_BEGIN"}, {40, "0.5"}, {309, "TABLEROW_END"}};
  EXPECT_EQ(content_with(sized).rows.at(0).height, 0.5);
  const DxfPairs column = {{1, "LINKEDTABLEDATACOLUMN_BEGIN"}, {300, "Name"}, {309, "LINKEDTABLEDATACOLUMN_END"},
                           {1, "TABLECOLUMN_BEGIN"}, {40, "wide"}, {309, "TABLECOLUMN_END"}};
  const TableContentData c = content_with(column, true);
  ASSERT_EQ(c.columns.size(), 1u);
  EXPECT_EQ(c.columns[0].name, "Name");
  EXPECT_EQ(c.columns[0].width, 2.5);
}

// A marker is known only by its exact text: one padded or cut short is passed over
// like any pair its block does not know, and the block reads on to its true marker.
TEST(DwgTableContentPairs, MarkersOnlyByTheirExactText) {
  // A subclass marker as well: under a padded one its column is a pair like any other.
  DxfPairs padded_subclass = {{100, "AcDbLinkedData"}, {1, "T"}, {100, "AcDbLinkedTableData "}, {90, "1"}};
  const DxfPairs one_column = empty_column();
  padded_subclass.insert(padded_subclass.end(), one_column.begin(), one_column.end());
  const TableContentData under_padded = table_content_of_pairs(padded_subclass, DwgVersion::AC1024);
  EXPECT_EQ(under_padded.name, "T");
  EXPECT_TRUE(under_padded.columns.empty());
  const DxfPairs column = {{1, "TABLECOLUMN_BEGIN"}, {40, "3.0"}, {309, "TABLECOLUMN_END "}, {40, "4.0"},
                           {309, "TABLECOLUMN_END"}};
  EXPECT_EQ(content_with(column, true).columns.at(0).width, 4.0);
  const DxfPairs padded_open = {{1, " TABLEROW_BEGIN"}, {40, "0.5"}, {309, "TABLEROW_END"}};
  EXPECT_EQ(content_with(padded_open).rows.at(0).height, 0.25);
  const DxfPairs cells = {{1, "LINKEDTABLEDATAROW_BEGIN"}, {300, "CELL\t"}, {1, "LINKEDTABLEDATACELL_BEGIN"},
                          {300, "tip"}, {309, "LINKEDTABLEDATACELL_END"}, {309, "TABLECELL_END"}, {300, "CEL"},
                          {309, "LINKEDTABLEDATAROW_END"}, {309, "TABLEROW_END"}};
  EXPECT_TRUE(content_with(cells).rows.at(0).cells.empty());
  const DxfPairs content = {{1, "LINKEDTABLEDATAROW_BEGIN"}, {300, "CELL"}, {1, "LINKEDTABLEDATACELL_BEGIN"},
                            {302, "CONTENT"}, {1, "CELLCONTENT_BEGIN "}, {90, "4"}, {309, "CELLCONTENT_END"},
                            {309, "FORMATTEDCELLCONTENT_END"},
                            {309, "LINKEDTABLEDATACELL_END"}, {309, "TABLECELL_END"},
                            {309, "LINKEDTABLEDATAROW_END"}, {309, "TABLEROW_END"}};
  const TableContentData t = content_with(content);
  ASSERT_EQ(t.rows.at(0).cells.size(), 1u);
  ASSERT_EQ(t.rows[0].cells[0].contents.size(), 1u);
  EXPECT_EQ(t.rows[0].cells[0].contents[0].content_type, CellContentType::Unknown);
  EXPECT_EQ(t.rows[0].cells[0].cell_type, TableCellType::Text);
}

// A cell: the data link counts once the cell says it is linked; a handle comes
// before or after the content's type; the geometry entries are found by their 10s;
// the second 91 of the table section is the geometry flag word.
TEST(DwgTableContentPairs, CellLinksContentsAndGeometry) {
  const DxfPairs row = {
      {1, "LINKEDTABLEDATAROW_BEGIN"}, {300, "CELL"}, {1, "LINKEDTABLEDATACELL_BEGIN"}, {93, "3"}, {92, "1"},
      {93, "4"}, {95, "9"},
      {302, "CONTENT"}, {1, "CELLCONTENT_BEGIN"}, {340, "1A"}, {90, "2"}, {309, "CELLCONTENT_END"},
      {300, "CONTENTFORMAT"}, {1, "FORMATTEDCELLCONTENT_BEGIN"}, {309, "FORMATTEDCELLCONTENT_END"},
      {302, "CONTENT"}, {1, "CELLCONTENT_BEGIN"}, {90, "4"}, {340, "2B"}, {330, "5"}, {301, "v"}, {92, "7"},
      {301, "loose"}, {309, "CELLCONTENT_END"}, {1, "FORMATTEDCELLCONTENT_BEGIN"}, {309, "FORMATTEDCELLCONTENT_END"},
      {302, "CONTENT"}, {1, "CELLCONTENT_BEGIN"}, {90, "3"}, {309, "CELLCONTENT_END"},
      {309, "FORMATTEDCELLCONTENT_END"},
      {309, "LINKEDTABLEDATACELL_END"}, {1, "TABLECELL_BEGIN"}, {20, "8"}, {91, "5"}, {91, "7"}, {10, "1"},
      {20, "2"}, {11, "3"}, {10, "4"}, {95, "6"}, {40, "x"}, {309, "TABLECELL_END"},
      {309, "LINKEDTABLEDATAROW_END"}, {309, "TABLEROW_END"}};
  const TableContentData t = content_with(row);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].cells.size(), 1u);
  const TableCell& cell = t.rows[0].cells[0];
  EXPECT_TRUE(cell.has_linked_data);
  EXPECT_EQ(cell.data_link_rows, 4);
  ASSERT_EQ(cell.contents.size(), 3u);
  EXPECT_EQ(cell.contents[0].content_type, CellContentType::Field);
  EXPECT_FALSE(cell.contents[0].field_handle);
  EXPECT_EQ(cell.contents[1].block_handle, Handle{0x2B});
  ASSERT_EQ(cell.contents[1].attributes.size(), 1u);
  EXPECT_EQ(cell.contents[1].attributes[0], (TableAttribute{0x5, "v", 7}));
  EXPECT_EQ(cell.contents[1].text_height, 0.18);
  EXPECT_EQ(cell.contents[2].content_type, CellContentType::Unknown);
  EXPECT_EQ(cell.cell_type, TableCellType::Block);
  EXPECT_EQ(cell.geometry_data_flag, 7);
  ASSERT_EQ(cell.geometries.size(), 2u);
  EXPECT_EQ(cell.geometry_flags, 2);
  EXPECT_EQ(cell.geometries[0].distance_to_top_left, (Vector3{1, 2, 0}));
  EXPECT_EQ(cell.geometries[0].distance_to_center.x, 3.0);
  EXPECT_EQ(cell.geometries[1].flags, 6);
  EXPECT_EQ(cell.geometry, cell.geometries[0]);
  EXPECT_EQ(cell.geometry_width_with_gap, 0.0);

  // Written again, the flag word and both entries come back.
  DxfPairs again;
  TableContentData one;
  one.rows = t.rows;
  append_table_content_pairs(one, DwgVersion::AC1021, again);
  const TableContentData read_again = table_content_of_pairs(again, DwgVersion::AC1021);
  const TableCell& back = read_again.rows.at(0).cells.at(0);
  EXPECT_EQ(back.geometry_data_flag, 7);
  EXPECT_EQ(back.geometries, cell.geometries);
  EXPECT_EQ(back.contents, cell.contents);
}

// A cell starts spanning itself alone, at geometry and block scale 1, and its content
// at scale 1; an integer too large for 32 bits reads as 0, not as the nearest one.
TEST(DwgTableContentPairs, CellDefaultsAndOversizedIntegers) {
  const DxfPairs row = {
      {1, "LINKEDTABLEDATAROW_BEGIN"}, {91, "3000000000"}, {300, "CELL"}, {1, "LINKEDTABLEDATACELL_BEGIN"},
      {91, "-3000000000"}, {92, "1"}, {93, "12"}, {94, "4294967296"},
      {302, "CONTENT"}, {1, "CELLCONTENT_BEGIN"}, {90, "1"}, {309, "CELLCONTENT_END"},
      {1, "FORMATTEDCELLCONTENT_BEGIN"}, {309, "FORMATTEDCELLCONTENT_END"},
      {309, "LINKEDTABLEDATACELL_END"}, {309, "TABLECELL_END"},
      {309, "LINKEDTABLEDATAROW_END"}, {1, "TABLEROW_BEGIN"}, {90, "2147483648"}, {309, "TABLEROW_END"}};
  const TableContentData t = content_with(row);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].custom_data, 0);
  EXPECT_EQ(t.rows[0].style_id, 0);
  ASSERT_EQ(t.rows[0].cells.size(), 1u);
  const TableCell& cell = t.rows[0].cells[0];
  EXPECT_EQ(cell.custom_data, 0);
  EXPECT_EQ(cell.data_link_rows, 12);
  EXPECT_EQ(cell.data_link_columns, 0);
  EXPECT_EQ(cell.merge_width, 1);
  EXPECT_EQ(cell.merge_height, 1);
  EXPECT_EQ(cell.geometry_scale, 1.0);
  EXPECT_EQ(cell.block_scale, 1.0);
  ASSERT_EQ(cell.contents.size(), 1u);
  EXPECT_EQ(cell.contents[0].scale, 1.0);
  EXPECT_EQ(cell.contents[0].color, Color::by_block());
}

// The custom data of one column whose linked section holds the given pairs.
std::vector<TableCustomData> custom_data_with(const DxfPairs& data, DwgVersion version) {
  DxfPairs body = {{100, "AcDbLinkedData"}, {1, ""}, {300, ""}, {100, "AcDbLinkedTableData"}, {90, "1"},
                   {300, "COLUMN"}, {1, "LINKEDTABLEDATACOLUMN_BEGIN"}, {301, "CUSTOMDATA"}, {1, "DATAMAP_BEGIN"}};
  body.insert(body.end(), data.begin(), data.end());
  body.insert(body.end(), {{309, "DATAMAP_END"}, {309, "LINKEDTABLEDATACOLUMN_END"}, {309, "TABLECOLUMN_END"}});
  const TableContentData t = table_content_of_pairs(body, version);
  return t.columns.empty() ? std::vector<TableCustomData>{} : t.columns[0].custom_data_items;
}

// Typed values: text pieces join, a type or unit that is no single bit is kept only
// as its raw code, the formatted text of unit 12 is not taken, malformed hexadecimal
// loses only its bad pairs, and a value takes the latest name before it.
TEST(DwgTableContentPairs, TypedValuesAndCustomData) {
  const std::vector<TableCustomData> items = custom_data_with(
      {{300, "first"}, {300, "second"}, {301, "DATAMAP_VALUE"}, {93, "0"}, {90, "6"}, {2, "abc"}, {1, "def"},
       {302, "kept"}, {94, "12"}, {302, "dropped"}, {304, "ACVALUE_END"},
       {301, "DATAMAP_VALUE"}, {90, "8"}, {92, "2"}, {310, "0A1g2B"}, {310, "zz7"}, {94, "1024"}, {304, "ACVALUE_END"}},
      DwgVersion::AC1024);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "second");
  EXPECT_EQ(items[0].value.text, "abcdef");
  EXPECT_EQ(items[0].value.raw_type_code, 6);
  EXPECT_EQ(items[0].value.value_type, CellValueType{});
  EXPECT_EQ(items[0].value.formatted_value, "kept");
  EXPECT_EQ(items[0].value.raw_unit_type_code, 12);
  EXPECT_EQ(items[1].name, "");
  EXPECT_EQ(items[1].value.binary_value, (std::vector<std::uint8_t>{0x0A, 0x2B}));
  EXPECT_EQ(items[1].value.unit_type, CellUnitType{});
  EXPECT_EQ(items[1].value.raw_unit_type_code, 1024);
  // Written again, the binary value and its raw unit code come back.
  TableContentData t;
  t.columns.resize(1);
  t.columns[0].custom_data_items = {items[1]};
  DxfPairs again;
  append_table_content_pairs(t, DwgVersion::AC1024, again);
  const TableContentData read_again = table_content_of_pairs(again, DwgVersion::AC1024);
  ASSERT_EQ(read_again.columns.size(), 1u);
  ASSERT_EQ(read_again.columns[0].custom_data_items.size(), 1u);
  const CellValue& back = read_again.columns[0].custom_data_items[0].value;
  EXPECT_EQ(back.binary_value, items[1].value.binary_value);
  EXPECT_EQ(back.raw_unit_type_code, 1024);
  EXPECT_EQ(back.raw_type_code, 8);

  // The older layout: a binary value of text that is no hexadecimal gives no bytes.
  const std::vector<TableCustomData> old =
      custom_data_with({{300, "n"}, {301, "DATAMAP_VALUE"}, {90, "8"}, {92, "1"}, {310, "ZZ"}}, DwgVersion::AC1018);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_TRUE(old[0].value.binary_value.empty());
}

// The number of a value: a whole number (91) is taken only when it fits in 32 bits,
// and of a whole number and a real (140) the later pair wins.
TEST(DwgTableContentPairs, NumericValueOfWholeNumbersAndReals) {
  struct Case {
    DxfPairs value;
    double numeric;
  } cases[] = {
      {{{90, "1"}, {91, "-7"}}, -7.0},
      {{{90, "1"}, {91, "5000000000"}}, 0.0},
      {{{90, "1"}, {91, "2147483647"}}, 2147483647.0},
      {{{90, "2"}, {91, "3"}, {140, "2.5"}}, 2.5},
      {{{90, "2"}, {140, "2.5"}, {91, "3"}}, 3.0},
  };
  for (const Case& c : cases) {
    DxfPairs data = {{301, "DATAMAP_VALUE"}};
    data.insert(data.end(), c.value.begin(), c.value.end());
    data.push_back({304, "ACVALUE_END"});
    const std::vector<TableCustomData> items = custom_data_with(data, DwgVersion::AC1024);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value.numeric_value, c.numeric) << c.value.back().second;
  }
}

}  // namespace

}  // namespace dwgforge::io::dwg
