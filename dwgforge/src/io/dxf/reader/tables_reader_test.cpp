#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

std::string tables_text(const Pairs& tables) {
  std::string bytes = "0\nSECTION\n2\nTABLES\n";
  for (const auto& [c, v] : tables) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes + "0\nENDSEC\n0\nEOF\n";
}

// One record with handle 50 and extended data of "NOTES", read with recording on
// as a table record is, then attached to a document holding `held` under 50.
std::optional<ExtendedData> attached_over(std::optional<CadObject> held) {
  auto opened = open_dxf_stream("2\nName\n5\n50\n1001\nNOTES\n1000\nkept\n0\nNEXT\n");
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  DxfStreamReader& reader = *std::get<DxfStream>(opened).reader;
  CadDocument doc;
  if (held) doc.set_object(0x50, std::move(*held));
  reader.set_recording(true);
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (!r.pair) break;
  }
  EXPECT_FALSE(attach_recorded_extended_data(reader, doc));
  PairRead next = reader.read_pair();
  EXPECT_TRUE(next.pair && next.pair->is(0, "NEXT"));
  auto it = doc.extended_data.find(0x50);
  if (it == doc.extended_data.end()) return std::nullopt;
  return it->second;
}

TEST(DxfTableRecords, RecordedExtendedDataSkipsObjectsThatKeepTheirOwn) {
  const auto stored = attached_over(std::nullopt);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->records.size(), 1u);
  EXPECT_EQ(stored->records[0].application_name, "NOTES");

  Dictionary dictionary;
  dictionary.handle = 0x50;
  EXPECT_TRUE(attached_over(CadObject(dictionary))) << "a dictionary takes the recorded data";
  Scale scale;
  scale.handle = 0x50;
  EXPECT_TRUE(attached_over(CadObject(scale)));
  SortEntitiesTable plain_order;
  plain_order.handle = 0x50;
  EXPECT_TRUE(attached_over(CadObject(plain_order))) << "a draw-order table with no optional member takes it";

  XRecord xrecord;
  xrecord.handle = 0x50;
  UnknownObject unknown;
  unknown.handle = 0x50;
  UnderlayDefinition underlay;
  underlay.handle = 0x50;
  TableStyle table_style;
  table_style.handle = 0x50;
  Field field;
  field.handle = 0x50;
  SortEntitiesTable with_pairs;
  with_pairs.handle = 0x50;
  with_pairs.raw_dxf_codes.emplace();
  SortEntitiesTable with_xdict;
  with_xdict.handle = 0x50;
  with_xdict.xdictionary_handle = 0x51;
  SortEntitiesTable with_version;
  with_version.handle = 0x50;
  with_version.dwg_source_version = DwgVersion::AC1032;
  for (const CadObject& kept : {CadObject(xrecord), CadObject(unknown), CadObject(underlay), CadObject(table_style),
                                CadObject(field), CadObject(with_pairs), CadObject(with_xdict), CadObject(with_version)}) {
    SCOPED_TRACE(kept.record_name());
    EXPECT_FALSE(attached_over(kept));
  }
}

TEST(DxfTableRecords, TextStyleFontFromItsExtendedData) {
  struct Case {
    const char* what;
    Pairs xdata;
    std::string family;
    std::int32_t flags;
  };
  const Case cases[] = {
      {"family and flags", {{1001, "ACAD"}, {1000, "Arial"}, {1071, "34603042"}}, "Arial", 34603042},
      {"flags alone", {{1001, "ACAD"}, {1071, "16777250"}}, "", 16777250},
      {"family alone", {{1001, "ACAD"}, {1000, "Consolas"}}, "Consolas", 34},
      {"first of each", {{1001, "ACAD"}, {1071, "7"}, {1000, "A"}, {1000, "B"}, {1071, "8"}}, "A", 7},
      {"another application", {{1001, "OTHER"}, {1000, "Arial"}, {1071, "7"}}, "", 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs tables = {{0, "TABLE"}, {2, "STYLE"}, {0, "STYLE"}, {2, "Font"}, {5, "60"}, {3, "arial.ttf"}};
    tables.insert(tables.end(), c.xdata.begin(), c.xdata.end());
    tables.push_back({0, "ENDTAB"});
    const CadDocument d = testing::read_bytes_ok(tables_text(tables));
    const TextStyleRecord* s = d.text_styles.get("Font");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->font_family, c.family);
    EXPECT_EQ(s->font_style_flags, c.flags);
  }
}

TEST(DxfTableRecords, TextStyleRecordsByTheirCodes) {
  const CadDocument d = testing::read_bytes_ok(tables_text({
      {0, "TABLE"}, {2, "STYLE"}, {5, " 3C "},
      {0, "STYLE"}, {3, "simplex.shx"},  // no name: the drawing's own "Standard"
      {0, "STYLE"}, {2, "Slant"}, {5, " 3D "}, {50, "45.0"}, {70, "17"}, {71, "6"}, {40, "x"},
      {1001, "AcadAnnotative"}, {1070, "1"}, {1070, "0"},
      {0, "STYLE"}, {2, "Notes"}, {5, "+3E"}, {1001, "AcadAnnotative"}, {1070, "0"}, {1070, "1"},
      {0, "ENDTAB"},
  }));
  EXPECT_EQ(d.text_styles.handle, Handle{0x3C});
  const TextStyleRecord* standard = d.text_styles.get("Standard");
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->font_file, "simplex.shx");
  const TextStyleRecord* slant = d.text_styles.get("Slant");
  ASSERT_NE(slant, nullptr);
  EXPECT_NE(slant->handle, Handle{0x3D});  // a record handle in blanks is no handle (a fresh one is given)
  EXPECT_DOUBLE_EQ(slant->oblique_angle, 0.7853981633974483);
  EXPECT_EQ(slant->flags, 17);  // shape file and external reference
  EXPECT_EQ(slant->generation_flags, 6);
  EXPECT_EQ(slant->height, 0.0);
  EXPECT_FALSE(slant->annotative);  // the last 1070 decides
  const TextStyleRecord* notes = d.text_styles.get("Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->handle, Handle{0x3E});
  EXPECT_TRUE(notes->annotative);
  EXPECT_EQ(notes->font_file, "txt");
  EXPECT_EQ(notes->last_height, 2.5);
}

TEST(DxfTableRecords, ViewportRecordsByTheirCodes) {
  const CadDocument d = testing::read_bytes_ok(tables_text({
      {0, "TABLE"}, {2, "VPORT"},
      {0, "VPORT"}, {2, "*Active"}, {5, "40"}, {421, "16711680"}, {281, "7"}, {74, "2"}, {60, "5"}, {1001, "X"},
      {1010, "9.0"}, {1020, "9.0"},
      {0, "VPORT"}, {2, "*Active"}, {5, "41"}, {421, "16711680"}, {63, "3"}, {281, "3"}, {51, "90.0"}, {12, "4.0"},
      {22, "5.0"},
      {0, "ENDTAB"},
  }));
  std::vector<const VPortRecord*> active;
  for (const auto& entry : d.vports) active.push_back(&entry.record);
  ASSERT_EQ(active.size(), 2u);  // both kept, the second under a name the table makes
  EXPECT_EQ(active[0]->handle, Handle{0x40});
  EXPECT_EQ(active[0]->ambient_color, Color::rgb(255, 0, 0));
  EXPECT_EQ(active[0]->render_mode, 0);
  EXPECT_FALSE(active[0]->ucs_icon_on);
  EXPECT_TRUE(active[0]->ucs_icon_at_origin);
  EXPECT_EQ(active[0]->grid_flags, 5);
  EXPECT_EQ(active[0]->lower_left, (Vector2{0, 0}));  // extended data is no corner
  EXPECT_EQ(active[1]->handle, Handle{0x41});
  EXPECT_EQ(active[1]->name, "*Active");
  EXPECT_EQ(active[1]->ambient_color, Color::from_index(3));
  EXPECT_EQ(active[1]->render_mode, 3);
  EXPECT_DOUBLE_EQ(active[1]->view_twist, 1.5707963267948966);
  EXPECT_EQ(active[1]->view_center, (Vector2{4, 5}));
  EXPECT_EQ(active[1]->view_height, 10.0);
  EXPECT_EQ(active[1]->lens_length, 50.0);
}

// A viewport coordinate sets its own axis: one that does not come keeps its default, so
// a view direction given without its z still looks down the z axis.
TEST(DxfTableRecords, ViewportCoordinatesKeepTheDefaultsOfThoseMissing) {
  const CadDocument d = testing::read_bytes_ok(tables_text({
      {0, "TABLE"}, {2, "VPORT"},
      {0, "VPORT"}, {2, "Partial"}, {16, "0.5"}, {26, "0.25"}, {10, "2.0"}, {25, "4.0"}, {131, "0.5"}, {37, "3.0"},
      {0, "ENDTAB"},
  }));
  const VPortRecord* v = d.vports.get("Partial");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->view_direction, (Vector3{0.5, 0.25, 1}));
  EXPECT_EQ(v->lower_left, (Vector2{2, 0}));
  EXPECT_EQ(v->grid_spacing, (Vector2{10, 4}));
  EXPECT_EQ(v->ucs_x_axis, (Vector3{1, 0, 0.5}));
  EXPECT_EQ(v->view_target, (Vector3{0, 0, 3}));
  EXPECT_EQ(v->upper_right, (Vector2{1, 1}));
}

// The section reader alone, on the pairs after "2 TABLES": the read completion of a
// whole file would give a record without a handle a fresh one.
CadDocument tables_section(const Pairs& pairs, std::uint64_t* items = nullptr, bool ended = true) {
  std::string bytes;
  for (const auto& [c, v] : pairs) bytes += std::to_string(c) + "\n" + v + "\n";
  auto opened = open_dxf_stream(ended ? bytes + "0\nENDSEC\n" : bytes);
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  SectionReadContext ctx{*std::get<DxfStream>(opened).reader};
  CadDocument doc;
  EXPECT_FALSE(read_dxf_tables(ctx, doc));
  if (items != nullptr) *items = ctx.items;
  return doc;
}

// Application ids are kept under their upper-cased name: a later "ACAD" replaces an
// earlier "acad" in its place, and a record without a name is "ACAD". A record handle
// is hexadecimal with an optional plus sign; anything else leaves it 0.
TEST(DxfTableRecords, AppIdRecordsByTheirUpperCasedName) {
  std::uint64_t items = 0;
  const CadDocument d = tables_section({{0, "TABLE"}, {2, "APPID"}, {5, " 9 "},
                                        {0, "APPID"}, {2, "acad"}, {5, "10"},
                                        {0, "APPID"}, {2, "Mine"}, {5, "11"}, {70, "1"},
                                        {0, "APPID"}, {2, "ACAD"}, {5, "12"},
                                        {0, "ENDTAB"}},
                                       &items);
  EXPECT_EQ(items, 3u);
  EXPECT_EQ(d.app_ids.handle, Handle{9});
  EXPECT_EQ(d.header.app_id_table_handle, Handle{9});
  std::vector<AppIdRecord> kept;
  for (const auto& entry : d.app_ids) kept.push_back(entry.record);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "ACAD");
  EXPECT_EQ(kept[0].handle, Handle{0x12});
  EXPECT_EQ(kept[1].name, "Mine");
  EXPECT_EQ(kept[1].flags, 0);  // the flags of an application id are not read

  const CadDocument unnamed = tables_section({{0, "TABLE"}, {2, "APPID"}, {0, "APPID"}, {2, "acad"}, {5, "10"},
                                              {0, "APPID"}, {5, "13"}, {0, "ENDTAB"}});
  ASSERT_EQ(unnamed.app_ids.size(), 1u);
  ASSERT_NE(unnamed.app_ids.get("ACAD"), nullptr);
  EXPECT_EQ(unnamed.app_ids.get("ACAD")->handle, Handle{0x13});

  const std::vector<std::pair<std::string, Handle>> handles = {
      {"+2F", 0x2F}, {"2f", 0x2F}, {"FFFFFFFFFFFFFFFF", UINT64_MAX}, {"-2F", 0},
      {"+", 0},      {"2G", 0},    {"10000000000000000", 0},          {" 2F", 0}};
  for (const auto& [text, expected] : handles) {
    const CadDocument h = tables_section({{0, "TABLE"}, {2, "APPID"}, {0, "APPID"}, {2, "X"}, {5, text}, {0, "ENDTAB"}});
    ASSERT_NE(h.app_ids.get("X"), nullptr) << text;
    EXPECT_EQ(h.app_ids.get("X")->handle, expected) << text;
  }
}

// A table this reader does not keep, whatever its name, is passed over to its ENDTAB;
// the input ending inside a record still stores it.
TEST(DxfTableRecords, OtherTablesSkippedAndARecordCutShortKept) {
  const CadDocument d = tables_section({{0, "TABLE"}, {2, "VX"}, {0, "LAYER"}, {2, "NotALayer"}, {0, "ENDTAB"},
                                        {0, "TABLE"}, {2, "BLOCK_RECORDS"}, {0, "LAYER"}, {2, "Nor"}, {0, "ENDTAB"},
                                        {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}},
                                       nullptr, false);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_NE(d.layers.get("0"), nullptr);
}

}  // namespace
}  // namespace dwgforge::io::dxf
