// Pieces of records written as DXF. Table styles: the flags word and the suppression
// bytes agree, true colours stand beside colour 7, and a style kept as its pairs gets
// the groups it lacks. Hatch edges: bulges within rounding of zero are no bulges. Kept
// groups: a marker where the subclass changes, a binary value as the one pair it was.
// Materials: a colour's value only where its method overrides, a map's file name only
// when it has one, a procedural map without a texture with the empty colour texture,
// a texture's typed values and nested tables, at most 32767 entries each.
// Small objects: the owner as the reactor of placeholders and dictionary variables,
// the image reactor's version, an underlay definition's unload mark from its flag,
// colour-book colours, default dictionaries, field lists and xrecord entries.
// Visual styles: each property in the width its code calls for. Spatial filters: the
// matrices in the order the file holds them. Draw-order tables: new sort handles in
// the order of the stored ones, or the pairs as read for their own version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/hatch_context_writer.h"
#include "io/dxf/writer/line_style_writer.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dxf {
namespace {

// The groups of the first record of the given type in a text DXF, from its 0 group
// up to the next one.
std::vector<std::string> record_groups(const std::string& text, const std::string& type) {
  const std::vector<std::string> all = testing::groups_of(text);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& g : all) {
    if (g.rfind("0 ", 0) == 0) {
      if (in) break;
      in = g == "0 " + type;
    }
    if (in) out.push_back(g);
  }
  return out;
}

std::string written(const CadDocument& doc, DwgVersion version) {
  CadDocument d = doc;
  d.version = version;
  auto bytes = write_dxf_bytes(d, {false});
  EXPECT_TRUE(std::holds_alternative<std::string>(bytes));
  return std::holds_alternative<std::string>(bytes) ? std::get<std::string>(bytes) : std::string();
}

std::ptrdiff_t at(const std::vector<std::string>& g, const std::string& what, std::size_t from = 0) {
  auto it = std::find(g.begin() + static_cast<std::ptrdiff_t>(std::min(from, g.size())), g.end(), what);
  return it == g.end() ? -1 : it - g.begin();
}

// The groups of the record with the given handle (hexadecimal), from its 0 group up
// to the next one.
std::vector<std::string> record_of(const std::string& text, const std::string& handle) {
  const std::vector<std::string> all = testing::groups_of(text);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].rfind("0 ", 0) != 0 || all[i + 1] != "5 " + handle) continue;
    std::size_t end = i + 1;
    while (end < all.size() && all[end].rfind("0 ", 0) != 0) ++end;
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(i),
                                    all.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return {};
}

// The groups of a record from its first group `from` on, n of them (fewer at its end).
std::vector<std::string> run_of(const std::vector<std::string>& g, const std::string& from, std::size_t n) {
  const auto i = at(g, from);
  if (i < 0) return {};
  const auto end = std::min<std::ptrdiff_t>(i + static_cast<std::ptrdiff_t>(n), static_cast<std::ptrdiff_t>(g.size()));
  return std::vector<std::string>(g.begin() + i, g.begin() + end);
}

// The groups of a, then those of b.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An object of the OBJECTS section under the given handle, owned by the root dictionary.
template <typename Record>
Record owned_by_root(Handle h) {
  Record r;
  r.handle = h;
  r.owner_handle = 0xC;
  return r;
}

TEST(DxfTableStyleWriter, FieldsGiveOneFlagsWordAndTrueColoursAfterTheBorders) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  TableStyle t("Plain");
  t.handle = 0x50;
  t.owner_handle = 0xC;
  t.title_suppressed = true;  // the flags word does not say so yet
  t.data_row.text_color = Color::rgb(255, 0, 0);
  t.data_row.borders[1].color = Color::rgb(0, 0, 255);  // the right border
  doc.set_object(t.handle, t);
  const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "TABLESTYLE");
  ASSERT_FALSE(g.empty());
  EXPECT_NE(at(g, "71 1"), -1);
  const auto description = at(g, "3 Plain");
  ASSERT_NE(description, -1);
  EXPECT_NE(at(g, "280 1", static_cast<std::size_t>(description)), -1);
  EXPECT_NE(at(g, "281 0", static_cast<std::size_t>(description)), -1);
  // The data row: colour 7 in 62, its true colour after the six borders, the right
  // border (the last of the six) with 69 7 and 427.
  const auto text_color = at(g, "62 7");
  const auto right = at(g, "69 7");
  const auto true_right = at(g, "427 255");
  const auto true_text = at(g, "420 16711680");
  ASSERT_NE(text_color, -1);
  ASSERT_NE(true_text, -1);
  EXPECT_LT(text_color, right);
  EXPECT_EQ(true_right, right + 1);
  EXPECT_GT(true_text, true_right);
  // Read back, the colours and the suppression are the style's again.
  const CadDocument again = testing::read_bytes_ok(written(doc, DwgVersion::AC1024));
  const CadObject* o = again.object(0x50);
  ASSERT_NE(o, nullptr);
  const TableStyle* back = o->get_if<TableStyle>();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->title_suppressed);
  EXPECT_EQ(back->data_row.text_color, Color::rgb(255, 0, 0));
  EXPECT_EQ(back->data_row.borders[1].color, Color::rgb(0, 0, 255));
}

// The suppression bytes, the fill byte and the border visibility bytes of a table
// style are bytes: their values go out without the six-column alignment of a 16-bit
// integer, from the fields and when added to kept pairs alike.
TEST(DxfTableStyleWriter, SuppressionFillAndVisibilityAreUnalignedBytes) {
  auto record_text = [](const std::string& text) {
    const auto from = text.find("  0\r\nTABLESTYLE\r\n");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find("\r\n  0\r\n", from + 1) + 2 - from);
  };
  CadDocument fields = testing::read_bytes_ok(testing::objects_text({}));
  TableStyle t("Plain");
  t.handle = 0x50;
  t.owner_handle = 0xC;
  t.title_suppressed = true;
  t.data_row.fill_enabled = true;
  fields.set_object(t.handle, t);
  const std::string from_fields = record_text(written(fields, DwgVersion::AC1024));
  EXPECT_NE(from_fields.find("280\r\n1\r\n281\r\n0\r\n"), std::string::npos) << from_fields;
  EXPECT_NE(from_fields.find("283\r\n1\r\n"), std::string::npos) << from_fields;
  // Each border's visibility byte, whatever its value, in all three rows.
  for (int code = 284; code <= 289; ++code) {
    const std::string line = std::to_string(code) + "\r\n";
    std::size_t rows = 0;
    for (auto p = from_fields.find("\r\n" + line); p != std::string::npos; p = from_fields.find("\r\n" + line, p + 1)) {
      ++rows;
      EXPECT_NE(from_fields[p + 2 + line.size()], ' ') << code;
    }
    EXPECT_EQ(rows, 3u) << code;
  }

  const CadDocument kept = testing::read_bytes_ok(testing::objects_text(
      {{0, "TABLESTYLE"}, {5, "50"}, {330, "C"}, {100, "AcDbTableStyle"}, {3, "Kept"}, {70, "0"}, {40, "0.5"}}));
  const std::string from_pairs = record_text(written(kept, DwgVersion::AC1024));
  EXPECT_NE(from_pairs.find("Kept\r\n 71\r\n     0\r\n280\r\n0\r\n281\r\n0\r\n 70\r\n"), std::string::npos)
      << from_pairs;
}

// A field's value: before R2007 the type and value alone, a general value going out
// as an unknown one without any value; from R2007 on the flags, the general type with
// its text, the unit, the formats and the end marker.
TEST(DxfFieldWriter, ValueLayoutsByVersion) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  Field f = owned_by_root<Field>(0x51);
  f.evaluator_id = "_text";
  f.value.value_type = CellValueType::General;
  f.value.text = "g";
  f.value_string = "shown";
  doc.set_object(f.handle, f);
  Field point = owned_by_root<Field>(0x52);
  point.value.value_type = CellValueType::Point3D;
  point.value.point_value = {1, 2, 3};
  doc.set_object(point.handle, point);
  const struct {
    DwgVersion version;
    std::string handle;
    std::vector<std::string> value;
  } cases[] = {
      {DwgVersion::AC1015, "51", {"7 ACFD_FIELD_VALUE", "90 0", "301 shown"}},
      {DwgVersion::AC1024, "51",
       {"7 ACFD_FIELD_VALUE", "93 0", "90 512", "1 g", "94 0", "300 ", "302 ", "304 ACVALUE_END", "301 shown"}},
      // A field's point value carries no byte count.
      {DwgVersion::AC1018, "52", {"7 ACFD_FIELD_VALUE", "90 32", "11 1.0", "21 2.0", "31 3.0", "301 "}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> g = record_of(written(doc, c.version), c.handle);
    EXPECT_EQ(run_of(g, "7 ACFD_FIELD_VALUE", c.value.size()), c.value) << dwg_version_code(c.version);
  }
}

// A style kept as the pairs it was read as goes out as read (a real drawing, screw2012,
// holds flags 3 beside suppression bytes 0); the groups the pairs lack follow the
// description, with the values the flags word gives.
TEST(DxfTableStyleWriter, KeptPairsGetTheSuppressionGroupsTheyLack) {
  struct Case {
    const char* what;
    testing::Pairs body;
    std::vector<std::string> want;  // from the description on, up to 40
  };
  const Case cases[] = {
      {"no 281",
       {{100, "AcDbTableStyle"}, {280, "0"}, {3, "Kept"}, {70, "0"}, {71, "2"}, {40, "0.5"}, {280, "1"}},
       {"3 Kept", "281 1", "70 0", "71 2", "40 0.5", "280 1"}},
      {"flags beside bytes that do not repeat them",
       {{100, "AcDbTableStyle"}, {280, "0"}, {3, "Kept"}, {70, "0"}, {71, "3"}, {40, "0.5"}, {280, "0"}, {281, "0"}},
       {"3 Kept", "70 0", "71 3", "40 0.5", "280 0", "281 0"}},
      {"none of them", {{100, "AcDbTableStyle"}, {3, "Kept"}, {70, "0"}, {40, "0.5"}},
       {"3 Kept", "71 0", "280 0", "281 0", "70 0", "40 0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Pairs objects = {{0, "TABLESTYLE"}, {5, "50"}, {330, "C"}};
    objects.insert(objects.end(), c.body.begin(), c.body.end());
    const CadDocument doc = testing::read_bytes_ok(testing::objects_text(objects));
    const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "TABLESTYLE");
    const auto from = at(g, "3 Kept");
    ASSERT_NE(from, -1);
    const std::vector<std::string> tail(g.begin() + from, g.begin() + std::min<std::ptrdiff_t>(
                                                                          from + static_cast<std::ptrdiff_t>(c.want.size()),
                                                                          static_cast<std::ptrdiff_t>(g.size())));
    EXPECT_EQ(tail, c.want);
  }
}

TEST(DxfMaterialWriter, ColourValuesByMethodFileNamesWhenGivenAndTheEmptyTexture) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  Material m;
  m.handle = 0x51;
  m.owner_handle = 0xC;
  m.name = "Stone";
  m.ambient_method = 0;
  m.ambient_value = {true, 5};     // no override: not written
  m.diffuse_method = 1;            // an override without a value: 0
  m.specular_method = 1;
  m.specular_value = {true, 77};
  m.diffuse_map.source = 2;        // procedural, without a texture
  m.specular_map.file_name = "stone.png";
  doc.set_object(m.handle, m);
  const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "MATERIAL");
  ASSERT_FALSE(g.empty());
  auto after = [&](const std::string& what, std::size_t n) { return run_of(g, what, n); };
  EXPECT_EQ(after("70 0", 3), (std::vector<std::string>{"70 0", "40 1.0", "71 1"}));
  EXPECT_EQ(after("71 1", 4), (std::vector<std::string>{"71 1", "41 1.0", "91 0", "42 1.0"}));
  EXPECT_EQ(after("76 1", 3), (std::vector<std::string>{"76 1", "45 1.0", "92 77"}));
  // The diffuse map: no file line; after its 16 matrix lines, the empty texture.
  EXPECT_EQ(after("42 1.0", 3), (std::vector<std::string>{"42 1.0", "72 2", "73 2"}));
  const auto matrix = at(g, "43 1.0");
  ASSERT_GE(matrix, 0);
  EXPECT_EQ(std::vector<std::string>(g.begin() + matrix + 16, g.begin() + matrix + 21),
            (std::vector<std::string>{"277 0", "278 0", "460 1.0", "279 0", "461 1.0"}));
  EXPECT_NE(at(g, "4 stone.png"), -1);
  EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("3 ", 0) == 0; }), 0);
}

// A procedural map's texture of values: each entry of a table by its name and then its
// own texture (kind first), the typed value of a generic texture under its code, a true
// colour as its nearest index and its value, at most 32767 entries, then the closing
// flag. A map read from a file writes no texture, whatever it holds.
TEST(DxfMaterialWriter, ProceduralTextureValuesNestedTablesAndTheEntryCap) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto entry = [](const char* name, MaterialProcedure p) { return MaterialProcedureEntry{name, std::move(p)}; };
  auto generic = [](std::optional<MaterialProcedureValue> v) {
    MaterialProcedure p;
    p.kind = 2;
    p.value = std::move(v);
    return p;
  };
  MaterialProcedure shades;
  shades.kind = 1;
  shades.first_color = {1, 0.5, 7};
  MaterialProcedure other;
  other.kind = 5;
  MaterialProcedureTable inner;
  // A generic texture without a value is written as its kind alone; followed by a
  // further entry's name it would read back as a table, so it closes its table here.
  inner.entries = {entry("leaf", generic(MaterialProcedureValue{std::int16_t{-3}})), entry("empty", generic(std::nullopt))};
  MaterialProcedure nested = generic(MaterialProcedureValue{inner});
  nested.table_end_flag = false;
  MaterialProcedureTable table;
  table.entries = {entry("red", generic(MaterialProcedureValue{Color::rgb(250, 2, 1)})),
                   entry("on", generic(MaterialProcedureValue{true})),
                   entry("count", generic(MaterialProcedureValue{std::int16_t{5}})),
                   entry("scale", generic(MaterialProcedureValue{0.25})),
                   entry("name", generic(MaterialProcedureValue{std::string("wood grain")})),
                   entry("index", generic(MaterialProcedureValue{Color::from_index(3)})),
                   entry("shades", shades),
                   entry("other", other),
                   entry("nested", nested)};
  while (table.entries.size() < 40000) table.entries.push_back(entry("x", other));
  MaterialProcedure top = generic(MaterialProcedureValue{table});
  top.table_end_flag = true;
  auto m = owned_by_root<Material>(0x54);
  m.name = "Grain";
  m.diffuse_map.source = 2;
  m.diffuse_map.procedure = top;
  m.bump_map.source = 1;
  m.bump_map.procedure = shades;
  doc.set_object(m.handle, m);
  const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1024), "54");
  const auto matrix = at(g, "43 1.0");
  ASSERT_GE(matrix, 0);
  const std::vector<std::string> want = {
      "277 2",   "300 red",  "277 2",   "62 1",           "420 16384513", "300 on",      "277 2",
      "291 1",   "300 count", "277 2",  "271 5",          "300 scale",    "277 2",       "469 0.25",
      "300 name", "277 2",   "301 wood grain", "300 index", "277 2",       "62 3",        "300 shades",
      "277 1",   "280 1",    "465 0.5", "97 7",           "281 0",        "466 1.0",     "300 other",
      "277 5",   "300 nested", "277 2", "300 leaf",       "277 2",        "271 -3",      "300 empty",
      "277 2",   "292 0",    "300 x",   "277 5"};
  EXPECT_EQ(std::vector<std::string>(g.begin() + matrix + 16,
                                     g.begin() + std::min<std::ptrdiff_t>(matrix + 16 + static_cast<std::ptrdiff_t>(want.size()),
                                                                          static_cast<std::ptrdiff_t>(g.size()))),
            want);
  // 32767 entries of the outer table, two of the nested one, then the outer table's flag.
  EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("300 ", 0) == 0; }), 32769);
  const auto closing = at(g, "292 1");
  ASSERT_GE(closing, 2);
  EXPECT_EQ(g[closing - 2], "300 x");
  EXPECT_EQ(std::count(g.begin(), g.end(), "292 1"), 1);
  // The bump map is read from a file: its texture is not written.
  EXPECT_EQ(std::count(g.begin(), g.end(), "277 1"), 1);
  // Read back, the texture is the one written.
  const CadDocument again = testing::read_bytes_ok(written(doc, DwgVersion::AC1024));
  ASSERT_NE(again.object(0x54), nullptr);
  const Material* back = again.object(0x54)->get_if<Material>();
  ASSERT_NE(back, nullptr);
  table.entries.resize(32767);
  top.value = MaterialProcedureValue{table};
  EXPECT_EQ(back->diffuse_map.procedure, std::optional<MaterialProcedure>(top));
}

TEST(DxfMaterialWriter, StandardMaterialsShortGlossAfterSpecularAndSelfIlluminationTwice) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  struct Case {
    const char* name;
    double glow;
    const char* whole;  // the 90 after the translucence
  };
  const Case cases[] = {{"Stone", 2.5, "90 3"},          {"Slate", -2.5, "90 -3"},  {"Sand", 0.49, "90 0"},
                        {"Sky", 1e20, "90 2147483647"}, {"Mud", -1e20, "90 -2147483648"},
                        {"Fog", std::nan(""), "90 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = owned_by_root<Material>(0x51);
    m.name = c.name;
    m.self_illumination = c.glow;
    m.specular_map.file_name = "stone.png";
    m.specular_map.source = 1;
    doc.set_object(m.handle, m);
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1024), "51");
    const auto translucence = at(g, "148 0.0");
    ASSERT_NE(translucence, -1);
    ASSERT_LT(translucence + 2, static_cast<std::ptrdiff_t>(g.size()));
    EXPECT_EQ(g[translucence + 1], c.whole);
    EXPECT_EQ(g[translucence + 2].rfind("149 ", 0), 0u);
    // The specular colour, then the gloss; a map's file name before its source.
    EXPECT_EQ(run_of(g, "76 0", 3), (std::vector<std::string>{"76 0", "45 1.0", "44 0.5"}));
    EXPECT_EQ(run_of(g, "46 1.0", 3), (std::vector<std::string>{"46 1.0", "4 stone.png", "77 1"}));
  }
  // The standard materials, whatever their case, hold only the diffuse source and the
  // channels after their name.
  for (const char* name : {"ByLayer", "BYBLOCK", "Global"}) {
    SCOPED_TRACE(name);
    auto m = owned_by_root<Material>(0x52);
    m.name = name;
    m.description = "not written";
    m.diffuse_map.source = 1;
    m.channel_flags = 63;
    doc.set_object(m.handle, m);
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1024), "52");
    EXPECT_EQ(run_of(g, std::string("1 ") + name, 4),
              (std::vector<std::string>{std::string("1 ") + name, "72 1", "94 63"}));
    doc.take_object(m.handle);
  }
  // Read back, the material is the one written.
  auto m = owned_by_root<Material>(0x51);
  m.name = "Stone";
  m.self_illumination = 2.5;
  m.specular_map.file_name = "stone.png";
  doc.set_object(m.handle, m);
  const CadDocument again = testing::read_bytes_ok(written(doc, DwgVersion::AC1024));
  ASSERT_NE(again.object(0x51), nullptr);
  const Material* back = again.object(0x51)->get_if<Material>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->self_illumination, 2.5);
  EXPECT_EQ(back->specular_map.file_name, "stone.png");
  EXPECT_EQ(back->specular_gloss, m.specular_gloss);
}

// Multiline styles: an index for every colour kind but a true colour (256, its value
// under 420), angles in degrees.
TEST(DxfMultilineStyleWriter, StyleColourIndexesAndAnglesInDegrees) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto m = owned_by_root<MLineStyle>(0x53);
  m.name = "RAIL";
  m.fill_color = Color::rgb(200, 10, 10);
  m.start_angle = 1.5707963267948966;
  m.end_angle = 0.7853981633974483;
  m.elements = {{"BYLAYER", 0.5, Color::by_block(), {}}, {"DASHED", 0.0, Color::from_index(5), {}},
                {"BYLAYER", -0.5, Color::by_layer(), {}}};
  doc.set_object(m.handle, m);
  const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "MLINESTYLE");
  EXPECT_EQ(run_of(g, "62 256", 5),
            (std::vector<std::string>{"62 256", "420 13109770", "51 90.0", "52 45.0", "71 3"}));
  EXPECT_EQ(run_of(g, "49 0.5", 9), (std::vector<std::string>{"49 0.5", "62 0", "6 BYLAYER", "49 0.0", "62 5",
                                                              "6 DASHED", "49 -0.5", "62 256", "6 BYLAYER"}));
  // Read back, the true colour is the fill colour again.
  const CadDocument again = testing::read_bytes_ok(written(doc, DwgVersion::AC1024));
  ASSERT_NE(again.object(0x53), nullptr);
  const MLineStyle* back = again.object(0x53)->get_if<MLineStyle>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->fill_color, Color::rgb(200, 10, 10));
}

// A multileader style's leader line type: its own, else the drawing's ByLayer line
// type; no 340 when neither is there.
TEST(DxfMultileaderStyleWriter, LeaderLineTypeFallsBackToByLayer) {
  struct Case {
    const char* what;
    std::optional<Handle> own;
    bool drawing_has_by_layer;
    bool want_by_layer;  // else the own handle, or no 340 when there is none
  };
  const Case cases[] = {
      {"own", Handle{0x77}, true, false},
      {"none", std::nullopt, true, true},
      {"zero", Handle{0}, true, true},
      {"none in a drawing without ByLayer", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    const auto* by_layer = doc.line_types.get("ByLayer");
    ASSERT_NE(by_layer, nullptr);
    const Handle by_layer_handle = by_layer->handle;
    if (!c.drawing_has_by_layer) doc.line_types.take_entry_by_name("BYLAYER");
    auto m = owned_by_root<MultiLeaderStyle>(0x54);
    m.leader_linetype = c.own;
    doc.set_object(m.handle, m);
    const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "MLEADERSTYLE");
    const auto line_color = at(g, "91 -1056964608");
    ASSERT_NE(line_color, -1);
    ASSERT_LT(line_color + 1, static_cast<std::ptrdiff_t>(g.size()));
    const std::string next = g[line_color + 1];
    if (c.want_by_layer) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "340 %llX", static_cast<unsigned long long>(by_layer_handle));
      EXPECT_EQ(next, hex);
    } else if (c.own) {
      EXPECT_EQ(next, "340 77");
    } else {
      EXPECT_EQ(next, "92 -2");
    }
  }
}

// A multileader's own line type goes out as 341 unless it is missing, 0 or the
// ByBlock line type: then the drawing's ByLayer line type, and no 341 without one.
// An arrowhead handle of 0 writes no 342.
TEST(DxfMultileaderWriter, LineTypeFallsBackToByLayerAndSkipsByBlock) {
  struct Case {
    const char* what;
    int own;  // 0 none, 1 its own line type, 2 a handle of 0, 3 the ByBlock line type
    bool drawing_has_by_layer;
    const char* want;  // the 341 group, or empty for none
  };
  const Case cases[] = {
      {"own", 1, true, "341 77"},
      {"none", 0, true, "by layer"},
      {"zero", 2, true, "by layer"},
      {"ByBlock", 3, true, "by layer"},
      {"none in a drawing without ByLayer", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    const auto* by_layer = doc.line_types.get("ByLayer");
    const auto* by_block = doc.line_types.get("ByBlock");
    ASSERT_NE(by_layer, nullptr);
    ASSERT_NE(by_block, nullptr);
    char by_layer_group[32];
    std::snprintf(by_layer_group, sizeof by_layer_group, "341 %llX", static_cast<unsigned long long>(by_layer->handle));
    const Handle by_block_handle = by_block->handle;
    if (!c.drawing_has_by_layer) doc.line_types.take_entry_by_name("BYLAYER");
    MultiLeader m;
    if (c.own == 1) m.line_type_handle = Handle{0x77};
    if (c.own == 2) m.line_type_handle = Handle{0};
    if (c.own == 3) m.line_type_handle = by_block_handle;
    m.arrowhead_handle = Handle{0};
    doc.add_entity(Entity(m));
    const std::vector<std::string> g = record_groups(written(doc, DwgVersion::AC1024), "MULTILEADER");
    ASSERT_FALSE(g.empty());
    // The entity's own 341 follows its line colour (91) directly.
    const auto context_end = std::find(g.begin(), g.end(), "301 }");
    const auto colour = std::find_if(context_end, g.end(), [](const std::string& s) { return s.rfind("91 ", 0) == 0; });
    ASSERT_TRUE(colour != g.end() && colour + 1 != g.end());
    const std::string next = *(colour + 1);
    const std::string want = std::string(c.want) == "by layer" ? std::string(by_layer_group) : std::string(c.want);
    if (want.empty()) EXPECT_EQ(next.rfind("171 ", 0), 0u) << next;
    else EXPECT_EQ(next, want);
    EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& s) { return s.rfind("342 ", 0) == 0; }), 0);
  }
}

// A dictionary's hard-owner flag goes out whatever its value; both flags are bytes,
// written without the six-column alignment of 16-bit values.
TEST(DxfDictionaryWriter, HardOwnerFlagAlwaysWritten) {
  for (int flag : {0, 1}) {
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto d = owned_by_root<Dictionary>(0x55);
    d.hard_owner_flag = static_cast<std::uint8_t>(flag);
    d.cloning_flag = 1;
    doc.set_object(d.handle, d);
    const std::string text = written(doc, DwgVersion::AC1024);
    const std::vector<std::string> g = record_of(text, "55");
    EXPECT_EQ(run_of(g, "100 AcDbDictionary", 3),
              (std::vector<std::string>{"100 AcDbDictionary", "280 " + std::to_string(flag), "281 1"}));
    const std::size_t head = text.find("\r\n  5\r\n55\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(text.find("AcDbDictionary\r\n280\r\n" + std::to_string(flag) + "\r\n281\r\n1\r\n", head),
              text.find("AcDbDictionary\r\n", head));
  }
}

// A dictionary with a default names its owner also when it has none: read back, an
// ownerless one with a reactor stays ownerless instead of taking the reactor for its
// owner. Its entries are soft references, and only those naming an object of the file.
TEST(DxfDictionaryWriter, DictionaryWithDefaultAlwaysNamesItsOwner) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  doc.set_object(0x71, owned_by_root<PlaceHolder>(0x71));
  DictionaryWithDefault d;
  d.handle = 0x70;
  d.reactors = {0xC};
  d.cloning = 1;
  d.entries = {{"Normal", 0x71}, {"Gone", 0x7F}};
  d.default_handle = 0x71;
  doc.set_object(d.handle, d);
  const std::string text = written(doc, DwgVersion::AC1015);
  EXPECT_EQ(record_of(text, "70"),
            (std::vector<std::string>{"0 ACDBDICTIONARYWDFLT", "5 70", "102 {ACAD_REACTORS", "330 C", "102 }", "330 0",
                                      "100 AcDbDictionary", "281 1", "3 Normal", "350 71",
                                      "100 AcDbDictionaryWithDefault", "340 71"}));
  const CadDocument back = testing::read_bytes_ok(text);
  const CadObject* o = back.object(0x70);
  ASSERT_TRUE(o != nullptr && o->get_if<DictionaryWithDefault>() != nullptr);
  EXPECT_EQ(o->get_if<DictionaryWithDefault>()->owner_handle, kNoHandle);
  EXPECT_EQ(o->get_if<DictionaryWithDefault>()->reactors, std::vector<Handle>{0xC});
}

// A placeholder and a dictionary variable name their owner in their reactor group
// when they carry no reactors of their own (a dictionary variable only when it has
// an owner); reactors they carry are written as they are. The placeholder of a new
// drawing (its plot style "Normal") reads back with its owner as its reactor.
TEST(DxfOwnerReactorHeadWriter, PlaceholderAndDictionaryVariableNameTheirOwner) {
  struct Case {
    bool placeholder;
    Handle owner;
    std::vector<Handle> reactors;
    std::vector<std::string> head;  // from the handle to the owner's 330
  };
  const Case cases[] = {
      {true, 0xC, {}, {"5 5C", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C"}},
      {true, 0xC, {0x77}, {"5 5C", "102 {ACAD_REACTORS", "330 77", "102 }", "330 C"}},
      {false, 0xC, {}, {"5 5C", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C"}},
      {false, 0, {}, {"5 5C", "330 0"}},
  };
  for (const Case& c : cases) {
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    if (c.placeholder) {
      PlaceHolder p;
      p.handle = 0x5C;
      p.owner_handle = c.owner;
      p.reactors = c.reactors;
      doc.set_object(p.handle, p);
    } else {
      DictionaryVariable v = DictionaryVariable::make("1");
      v.handle = 0x5C;
      v.owner_handle = c.owner;
      v.reactors = c.reactors;
      doc.set_object(v.handle, v);
    }
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1027), "5C");
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(std::vector<std::string>(g.begin() + 1, g.begin() + static_cast<std::ptrdiff_t>(std::min(g.size(), c.head.size() + 1))),
              c.head)
        << g[0] << " owner " << c.owner;
  }
  const CadDocument fresh = new_default_document();
  const std::string text = written(fresh, DwgVersion::AC1027);
  const CadDocument again = testing::read_bytes_ok(text);
  int placeholders = 0;
  for (const auto& [h, o] : again.objects()) {
    const PlaceHolder* p = o.get_if<PlaceHolder>();
    if (p == nullptr) continue;
    ++placeholders;
    EXPECT_NE(p->owner_handle, kNoHandle);
    EXPECT_EQ(p->reactors, std::vector<Handle>{p->owner_handle});
  }
  EXPECT_EQ(placeholders, 1);
}

// The OBJECTS section's records in the order they are written: type and handle of
// each, from the section's start to its end.
std::vector<std::string> objects_order(const std::string& text) {
  const std::vector<std::string> g = testing::groups_of(text);
  const auto start = std::find(g.begin(), g.end(), "2 OBJECTS");
  std::vector<std::string> out;
  for (auto it = start; it != g.end() && *it != "0 ENDSEC"; ++it)
    if (it->rfind("0 ", 0) == 0 && it + 1 != g.end()) out.push_back(it->substr(2) + " " + (it + 1)->substr(2));
  return out;
}

// The root dictionary first: the header's when it names a dictionary, else the
// ownerless dictionary with the most entries, the larger handle among equals; then
// every other object once, by handle. Purge preventers are left out.
TEST(DxfObjectsSection, RootFirstThenByHandle) {
  auto xrecord = [](Handle h, Handle owner) {
    XRecord x;
    x.handle = h;
    x.owner_handle = owner;
    return x;
  };
  auto dictionary = [](Handle h, std::vector<Handle> entries) {
    Dictionary d;
    d.handle = h;
    for (Handle e : entries) d.entries.emplace_back("E" + std::to_string(e), e);
    return d;
  };
  for (const bool group_in_header : {false, true}) {
    CadDocument doc;
    doc.version = DwgVersion::AC1027;
    doc.set_object(0x20, dictionary(0x20, {0x2F, 0xA, 0x1B}));
    doc.set_object(0x30, dictionary(0x30, {0x2F, 0xA, 0x1B}));
    for (Handle h : {0x2F, 0xA, 0x1B}) doc.set_object(h, xrecord(h, 0x30));
    if (group_in_header) {
      Group g;
      g.handle = 0x40;
      g.owner_handle = 0x30;
      doc.set_object(g.handle, g);
      doc.header.named_objects_dictionary_handle = 0x40;
    }
    UnknownObject preventer;
    preventer.handle = 0x25;
    preventer.owner_handle = 0x30;
    preventer.dxf_name = "Acdb_Dynamic_Block_Purge_Preventer_Version2";
    preventer.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{100, "AcDbDynamicBlockPurgePreventer"}};
    doc.set_object(preventer.handle, preventer);
    std::vector<std::string> expected = {"DICTIONARY 30", "XRECORD A", "XRECORD 1B", "DICTIONARY 20", "XRECORD 2F"};
    if (group_in_header) expected.push_back("GROUP 40");
    EXPECT_EQ(objects_order(written(doc, DwgVersion::AC1027)), expected) << group_in_header;
  }
}

// An xrecord's entries take any group code, so extended data held for it (a DWG
// object's) would read back as more entries: it is left out, while a group keeps its
// own after the record.
TEST(DxfObjectsSection, NoExtendedDataAfterAnXRecord) {
  using V = ExtendedDataValue;
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto x = owned_by_root<XRecord>(0x5E);
  x.values.push_back(XRecordValue::of_text(1, "kept"));
  doc.set_object(x.handle, x);
  doc.set_object(0x5F, owned_by_root<Group>(0x5F));
  for (const Handle h : {Handle{0x5E}, Handle{0x5F}})
    doc.extended_data[h].records = {{"ACAD", {V::string(ExtendedDataKind::String, "Note")}}};
  const std::string text = written(doc, DwgVersion::AC1027);
  EXPECT_LT(at(record_of(text, "5E"), "1001 ACAD"), 0);
  EXPECT_GE(at(record_of(text, "5F"), "1001 ACAD"), 0);
  const CadDocument back = testing::read_bytes_ok(text);
  const CadObject* o = back.object(0x5E);
  const XRecord* read = o != nullptr ? o->get_if<XRecord>() : nullptr;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->values, x.values);
}

// An xrecord's cloning flag is written from R2000 on; an R13 or R14 record has none, so
// its data starts right after the subclass marker, a 280 entry of its own included,
// and reads back, here and in an independent reader, as exactly its entries.
TEST(DxfObjectsSection, XRecordCloningFlagFromR2000) {
  for (const DwgVersion v : {DwgVersion::AC1012, DwgVersion::AC1014, DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(v));
    const bool flagged = v >= DwgVersion::AC1015;
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto x = owned_by_root<XRecord>(0x5E);
    x.cloning_flag = 1;
    x.values = {XRecordValue::of_integer(280, 7), XRecordValue::of_text(1, "kept")};
    doc.set_object(x.handle, x);
    const std::string text = written(doc, v);
    std::vector<std::string> want = {"100 AcDbXrecord", "280 7", "1 kept"};
    if (flagged) want.insert(want.begin() + 1, "280 1");
    EXPECT_EQ(run_of(record_of(text, "5E"), "100 AcDbXrecord", want.size() + 1), want);
    const CadDocument back = testing::read_bytes_ok(text);
    const CadObject* o = back.object(0x5E);
    const XRecord* read = o != nullptr ? o->get_if<XRecord>() : nullptr;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->values, x.values);
    EXPECT_EQ(read->cloning_flag, flagged ? 1 : 0);
    if (!testing::ezdxf_available()) continue;
    const std::optional<std::string> tags = testing::ezdxf_script_output(
        text,
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "print(' '.join('%d:%s' % (t.code, t.value) for t in d.entitydb['5E'].tags))\n");
    EXPECT_EQ(tags, std::optional<std::string>("280:7 1:kept\n"));
  }
  // The same for one kept as the pairs a DWG read gives it, its flag after the marker.
  for (const DwgVersion v : {DwgVersion::AC1014, DwgVersion::AC1015}) {
    SCOPED_TRACE(static_cast<int>(v));
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto u = owned_by_root<UnknownObject>(0x5E);
    u.dxf_name = "XRECORD";
    u.raw_dxf_codes =
        std::vector<std::pair<std::int32_t, std::string>>{{330, "C"}, {100, "AcDbXrecord"}, {280, "1"}, {280, "7"}};
    doc.set_object(u.handle, u);
    std::vector<std::string> want = {"100 AcDbXrecord", "280 7"};
    if (v >= DwgVersion::AC1015) want.insert(want.begin() + 1, "280 1");
    EXPECT_EQ(run_of(record_of(written(doc, v), "5E"), "100 AcDbXrecord", want.size() + 1), want);
  }
}

// A registered-class object whose payload has bits goes out as a proxy object; one
// without keeps its own name and its properties.
TEST(DxfObjectsSection, RegisteredClassObjectWithBitsIsAProxy) {
  for (const std::uint32_t bits : {0u, 8u}) {
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto o = owned_by_root<RegisteredClassObject>(0x5D);
    o.dxf_name = "ACME_WIDGET";
    o.cpp_class_name = "AcmeWidget";
    o.payload.bit_count = bits;
    if (bits != 0) o.payload.records.push_back(ProxyPayloadRecord{0, 0, bits, {0xA5}});
    doc.set_object(o.handle, o);
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1027), "5D");
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0], bits != 0 ? "0 ACAD_PROXY_OBJECT" : "0 ACME_WIDGET");
    EXPECT_EQ(at(g, "100 AcDbProxyObject") >= 0, bits != 0);
  }
}

// Annotation-scale contexts: the scale's marker for every class, the multiline text
// and attribute parts under it, an attribute's embedded text only when it is there
// and multi-line, column heights for column type 2 (inside the embedded text only
// without automatic height).
TEST(DxfContextDataWriter, ScaleMarkerAttributeEmbeddedTextAndColumnHeights) {
  MTextContext columns{1, {1, 2, 3}, {1, 0, 0}, 2.5, 10, 4, 1, 2, {}};
  columns.columns = MTextContextColumns{2, 5, 1, true, false, {7.5, 8.5}};
  MTextContext columns_type1 = columns;
  columns_type1.column_type = 1;
  MTextAttributeContext bare{TextContext{1, 30.0, {1, 1}, {2, 2}}, true, std::nullopt};
  MTextAttributeContext embedded = bare;
  embedded.embedded = EmbeddedMTextContext{4, false, 0xB8, columns};
  const std::vector<std::string> text_part = {"70 1", "50 30.0", "10 1.0", "20 1.0", "11 2.0", "21 2.0"};
  const std::vector<std::string> mtext_part = {"70 1",  "10 1.0", "20 2.0", "30 3.0", "11 1.0", "21 0.0", "31 0.0",
                                               "40 2.5", "41 10.0", "42 4.0", "43 1.0", "71 2",  "72 2",   "44 5.0",
                                               "45 1.0", "73 1",   "74 0"};
  std::vector<std::string> type1 = mtext_part;
  type1[11] = "71 1";
  struct Case {
    const char* what;
    ContextDataClass kind;
    decltype(ContextData::part) part;
    std::vector<std::string> want;  // after the scale handle
  };
  const Case cases[] = {
      {"generic", ContextDataClass::Generic, std::monostate{}, {}},
      {"multiline text, heights whatever the automatic height", ContextDataClass::MText, columns,
       join(mtext_part, {"46 7.5", "46 8.5"})},
      {"multiline text of column type 1", ContextDataClass::MText, columns_type1, type1},
      {"attribute without its embedded text", ContextDataClass::MTextAttribute, bare, join(text_part, {"290 0"})},
      {"attribute with its embedded text", ContextDataClass::MTextAttribute, embedded,
       join(join(text_part, {"290 1", "101 Embedded Object", "100 AcDbObjectContextData", "70 4", "290 0",
                             "100 AcDbAnnotScaleObjectContextData", "340 B8"}),
            mtext_part)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto d = owned_by_root<ContextData>(0x56);
    d.kind = c.kind;
    d.version = 3;
    d.scale_handle = 0xB7;
    d.part = c.part;
    doc.set_object(d.handle, d);
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1032), "56");
    ASSERT_FALSE(g.empty());
    const std::vector<std::string> head = {"100 AcDbObjectContextData", "70 3", "290 0",
                                           "100 AcDbAnnotScaleObjectContextData", "340 B7"};
    EXPECT_EQ(run_of(g, "100 AcDbObjectContextData", head.size()), head);
    const auto scale = at(g, "340 B7");
    ASSERT_NE(scale, -1);
    EXPECT_EQ(std::vector<std::string>(g.begin() + scale + 1, g.end()), c.want);
  }
}

// A context's head names its reactors and owner and no extension dictionary, even when
// it holds one.
TEST(DxfContextDataWriter, HeadNamesReactorsAndOwnerButNoDictionary) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto d = owned_by_root<ContextData>(0x56);
  d.kind = ContextDataClass::AnnotationScale;
  d.version = 3;
  d.scale_handle = 0xB7;
  d.reactors = {0xC};
  d.xdictionary_handle = 0xB9;
  doc.set_object(d.handle, d);
  const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1032), "56");
  EXPECT_EQ(g, (std::vector<std::string>{"0 ACDB_ANNOTSCALEOBJECTCONTEXTDATA_CLASS", "5 56", "102 {ACAD_REACTORS",
                                         "330 C", "102 }", "330 C", "100 AcDbObjectContextData", "70 3", "290 0",
                                         "100 AcDbAnnotScaleObjectContextData", "340 B7"}));
}

// Geographic data: the north direction after the reference point, the two unit scales
// before the two unit codes, then the up direction.
TEST(DxfGeoDataWriter, DirectionsAndUnitsInTheirOrder) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto g = owned_by_root<GeoData>(0x57);
  g.version = 2;
  g.reference_point = {10, 20, 0};
  g.north_direction = {0, 1};
  g.horizontal_unit_scale = 0.5;
  g.vertical_unit_scale = 0.25;
  g.horizontal_units = 6;
  g.vertical_units = 7;
  g.up_direction = {0, 0, 1};
  doc.set_object(g.handle, g);
  const std::vector<std::string> r = record_of(written(doc, DwgVersion::AC1032), "57");
  EXPECT_EQ(run_of(r, "11 10.0", 13),
            (std::vector<std::string>{"11 10.0", "21 20.0", "31 0.0", "12 0.0", "22 1.0", "40 0.5", "41 0.25",
                                      "91 6", "92 7", "210 0.0", "220 0.0", "230 1.0", "95 0"}));
}

// The texts of a version-1 record: the legacy tags beside the definition, before the
// GeoRSS tag, and the civil block that repeats the scale and sea-level groups; a
// version-2 record has neither tag nor block, and no mesh point makes 93 0 then 96.
TEST(DxfGeoDataWriter, LegacyTagsAndCivilBlockOfTheOldestLayout) {
  struct Case {
    std::int32_t version;
    std::vector<std::string> want;  // from the definition to the end of the record
  };
  const std::vector<std::string> tail = {"305 from", "306 to", "307 coverage", "93 0", "96 0"};
  auto joined = [&](const std::vector<std::string>& head, const std::vector<std::string>& more) {
    return join(join(head, tail), more);
  };
  const Case cases[] = {
      {1, joined({"301 cs", "303 first", "304 second", "302 rss"},
                 {"3 CIVIL3D_DATA_BEGIN", "292 0", "14 0.0", "24 0.0", "15 0.0", "25 0.0", "93 0", "94 0", "293 0",
                  "16 0.0", "26 0.0", "17 0.0", "27 0.0", "54 0.0", "140 0.0", "95 3", "141 2.5", "294 1",
                  "142 12.0", "143 6000.0", "4 CIVIL3D_DATA_END"})},
      {2, joined({"301 cs", "302 rss"}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto g = owned_by_root<GeoData>(0x57);
    g.version = c.version;
    g.scale_estimation = 3;
    g.user_scale_factor = 2.5;
    g.sea_level_correction = true;
    g.sea_level_elevation = 12;
    g.projection_radius = 6000;
    g.coordinate_system = "cs";
    g.legacy_tag_1 = c.version == 1 ? "first" : "";
    g.legacy_tag_2 = c.version == 1 ? "second" : "";
    g.geo_rss_tag = "rss";
    g.observation_from_tag = "from";
    g.observation_to_tag = "to";
    g.observation_coverage_tag = "coverage";
    doc.set_object(g.handle, g);
    const std::vector<std::string> r = record_of(written(doc, DwgVersion::AC1032), "57");
    const auto from = at(r, "301 cs");
    ASSERT_NE(from, -1);
    EXPECT_EQ(std::vector<std::string>(r.begin() + from, r.end()), c.want);
  }
}

// An annotative style's mark goes into the extended data the style carries, beside
// the records of other applications; a style that is not annotative adds none.
TEST(DxfTableStyleWriter, AnnotativeMarkBesideTheDataOfOtherApplications) {
  const ExtendedDataRecord other{"OTHERAPP", {ExtendedDataValue::string(ExtendedDataKind::String, "keep")}};
  const ExtendedDataRecord stale{"AcadAnnotative", annotative_data(false)};
  struct Case {
    const char* what;
    bool annotative;
    std::vector<ExtendedDataRecord> stored;
    std::vector<std::string> want;  // after the header row's fill groups
  };
  const std::vector<std::string> mark = {"1001 AcadAnnotative", "1000 AnnotativeData", "1002 {", "1070 1",
                                         "1070 1",              "1002 }"};
  const std::vector<std::string> kept = {"1001 OTHERAPP", "1000 keep"};
  const Case cases[] = {
      {"annotative, nothing stored", true, {}, mark},
      {"annotative beside another application", true, {other}, join(kept, mark)},
      {"a stored mark of 0 made 1", true, {stale, other}, join(kept, mark)},
      {"not annotative", false, {}, {}},
      {"not annotative, another application", false, {other}, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    TableStyle t("Plain");
    t.handle = 0x50;
    t.owner_handle = 0xC;
    t.annotative = c.annotative;
    doc.set_object(t.handle, t);
    if (!c.stored.empty()) doc.extended_data[t.handle].records = c.stored;
    const std::string text = written(doc, DwgVersion::AC1024);
    const std::vector<std::string> g = record_of(text, "50");
    // The last border group of the header row, the last of the three rows.
    std::ptrdiff_t last = -1;
    for (std::size_t i = 0; i < g.size(); ++i)
      if (g[i].rfind("69 ", 0) == 0) last = static_cast<std::ptrdiff_t>(i);
    ASSERT_NE(last, -1);
    EXPECT_EQ(std::vector<std::string>(g.begin() + last + 1, g.end()), c.want);
    const CadDocument again = testing::read_bytes_ok(text);
    const CadObject* o = again.object(0x50);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->get_if<TableStyle>(), nullptr);
    EXPECT_EQ(o->get_if<TableStyle>()->annotative, c.annotative);
  }
}

// A material's advanced settings go out in its "ADVMATERIAL" extended record: each in
// place of the record's value of its code, the others appended; the record's own values
// stand for another entry name or a material at its defaults. The DWG writer merges
// through the same step.
TEST(DxfExtendedRecordWriter, AdvancedMaterialSettingsMergedIntoTheirRecord) {
  const std::vector<std::string> merged = {"1 keep",  "461 100.0", "460 150.0", "462 100.0", "463 100.0", "290 1",
                                           "270 0",   "464 0.0",   "293 0",     "272 0",     "273 0"};
  const std::vector<std::string> stored = {"1 keep", "461 0.0"};
  // A normal map of its own is an advanced value too: the others go out at their defaults.
  const std::vector<std::string> defaults = {"1 keep",  "461 100.0", "460 100.0", "462 100.0", "463 100.0", "290 0",
                                             "270 0",   "464 0.0",   "293 0",     "272 0",     "273 0"};
  struct Case {
    const char* what;
    const char* entry;
    double color_bleed;
    bool two_sided;
    double normal_map_strength;
    std::vector<std::string> want;  // after the cloning flag
  };
  const Case cases[] = {
      {"mixed case", "AdvMaterial", 1.5, true, 1.0, merged},
      {"a longer name", "ADVMATERIALS", 1.5, true, 1.0, stored},
      {"a material at its defaults", "ADVMATERIAL", 1.0, false, 1.0, stored},
      {"only the normal map's strength", "ADVMATERIAL", 1.0, false, 2.0, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto m = owned_by_root<Material>(0x58);
    m.name = "Glass";
    m.xdictionary_handle = 0x59;
    m.color_bleed_scale = c.color_bleed;
    m.two_sided = c.two_sided;
    m.normal_map_strength = c.normal_map_strength;
    m.advanced_present = true;
    doc.set_object(m.handle, m);
    auto d = owned_by_root<Dictionary>(0x59);
    d.owner_handle = 0x58;
    d.entries = {{c.entry, 0x5A}};
    doc.set_object(d.handle, d);
    auto x = owned_by_root<XRecord>(0x5A);
    x.owner_handle = 0x59;
    x.values = {XRecordValue::of_text(1, "keep"), XRecordValue::of_real(461, 0.0)};
    doc.set_object(x.handle, x);
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1032), "5A");
    const auto cloning = at(g, "280 1");
    ASSERT_NE(cloning, -1);
    EXPECT_EQ(std::vector<std::string>(g.begin() + cloning + 1, g.end()), c.want);
  }
}

// A stub or auxiliary object's head: reactors as stored (known or not), the extension
// dictionary whenever one is held, a 0 one too, and no marker for a DUMMY; read back,
// it is the object written.
TEST(DxfStubHeadWriter, ReactorsAsStoredAndAnyHeldExtensionDictionary) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto a = owned_by_root<Auxiliary>(0x5B);
  a.kind = AuxiliaryKind::Dummy;
  a.reactors = {0x77};
  a.xdictionary_handle = Handle{0};
  doc.set_object(a.handle, a);
  const std::string text = written(doc, DwgVersion::AC1032);
  EXPECT_EQ(record_of(text, "5B"), (std::vector<std::string>{"0 DUMMY", "5 5B", "102 {ACAD_REACTORS", "330 77", "102 }",
                                                             "102 {ACAD_XDICTIONARY", "360 0", "102 }", "330 C"}));
  const CadDocument again = testing::read_bytes_ok(text);
  ASSERT_NE(again.object(0x5B), nullptr);
  const Auxiliary* back = again.object(0x5B)->get_if<Auxiliary>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->xdictionary_handle, std::optional<Handle>(0));
  EXPECT_EQ(back->reactors, std::vector<Handle>{0x77});
}

// A real drawing (libredwg's example_2018.dxf, shared/data/dxf/SOURCES.md) written
// again: ezdxf, reading the source and the written file, finds the same multileader
// styles with the same line type, arrowhead, text style and block references, and
// the written file audits clean.
TEST(DxfStyleObjectsWriter, RealDrawingKeepsItsMultileaderStyleReferences) {
  LUMETRA_REQUIRE_SHARED(source, "data/dxf/libredwg/example_2018.dxf");
  if (!testing::ezdxf_available()) GTEST_SKIP() << "ezdxf not installed";
  std::optional<CadDocument> read = testing::read_corpus_dxf(source);
  ASSERT_TRUE(read);
  const std::string script =
      "import sys, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "print(len(d.audit().errors) if len(sys.argv) > 2 else 0)\n"
      "for s in sorted(d.objects.query('MLEADERSTYLE'), key=lambda s: s.dxf.handle):\n"
      "    a = s.dxfattribs()\n"
      "    z = lambda k: a.get(k) if a.get(k) not in (None, '0') else '-'\n"
      "    print(s.dxf.handle, z('leader_linetype_handle'), z('arrow_head_handle'), z('text_style_handle'),\n"
      "          z('block_record_handle'), a.get('char_height'))\n";
  const auto want = lumetra::base::RunProcess({testing::kEzdxfPython, "-c", script, source.string()});
  ASSERT_TRUE(want.Succeeded()) << want.errors;
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    char folder[] = "/tmp/dxf_style_objects_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path file = std::filesystem::path(folder) / "written.dxf";
    std::ofstream(file, std::ios::binary) << written(*read, v);
    const auto got = lumetra::base::RunProcess({testing::kEzdxfPython, "-c", script, file.string(), "audit"});
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ASSERT_TRUE(got.Succeeded()) << got.errors;
    // The first line is the audit's error count: none in the written file.
    const std::string wanted = want.output.substr(want.output.find('\n') + 1);
    EXPECT_EQ(got.output.substr(0, got.output.find('\n')), "0") << got.output;
    EXPECT_EQ(got.output.substr(got.output.find('\n') + 1), wanted);
    EXPECT_NE(wanted.find("14 - 11"), std::string::npos) << wanted;  // the source names them
  }
}

// A spatial filter names the extension dictionary the document knows for it: the
// dictionary it owns when the record names none; one the file does not hold, never.
TEST(DxfSpatialFilterWriter, ExtensionDictionaryFromTheDocument) {
  struct Case {
    const char* what;
    std::optional<Handle> named;
    bool owned_dictionary;
    std::vector<std::string> want;  // from group 5 to the first subclass marker
  };
  const Case cases[] = {
      {"owned dictionary", std::nullopt, true,
       {"5 5C", "102 {ACAD_REACTORS", "330 C", "102 }", "102 {ACAD_XDICTIONARY", "360 5D", "102 }", "330 C",
        "100 AcDbFilter"}},
      {"a dictionary not in the file", Handle{0x999}, false,
       {"5 5C", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C", "100 AcDbFilter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
    auto f = owned_by_root<SpatialFilter>(0x5C);
    f.reactors = {0xC};
    f.xdictionary_handle = c.named;
    f.boundary = {{0, 0}, {1, 1}};
    doc.set_object(f.handle, f);
    if (c.owned_dictionary) {
      auto d = owned_by_root<Dictionary>(0x5D);
      d.owner_handle = 0x5C;
      doc.set_object(d.handle, d);
    }
    const std::vector<std::string> g = record_of(written(doc, DwgVersion::AC1032), "5C");
    EXPECT_EQ(run_of(g, "5 5C", c.want.size()), c.want);
  }
}

// The matrices of ezdxf's xclip.dxf (an insert at 5,5) go out as the twelve values
// the file holds, the last row left out.
TEST(DxfSpatialFilterWriter, MatricesAsTheFileHoldsThem) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/xclip.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  std::vector<std::string> reals;
  for (const std::string& g : record_of(written(*d, DwgVersion::AC1032), "EC")) {
    if (g.rfind("40 ", 0) == 0) reals.push_back(g.substr(3));
  }
  const std::vector<std::string> want = {"1.0", "0.0", "0.0", "-5.0", "0.0", "1.0", "0.0", "-5.0",
                                         "0.0", "0.0", "1.0", "0.0", "1.0", "0.0", "0.0", "0.0",
                                         "0.0", "1.0", "0.0", "0.0", "0.0", "0.0", "1.0", "0.0"};
  EXPECT_EQ(reals, want);
}

// A visual style property under the code its place gives or the default of its kind:
// a 32-bit whole number cut to 16 bits under a 16-bit code, a true colour as its
// nearest index (150 is 0,127,255) and 420, each followed by its flags word.
TEST(DxfVisualStyleWriter, PropertyValuesByCodeAndKind) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto s = owned_by_root<VisualStyle>(0x5E);
  s.properties = s.properties_28();
  const std::vector<VisualStyleProperty> more = VisualStyle::post2010_properties({});
  s.properties.insert(s.properties.end(), more.begin(), more.end());
  s.properties[4] = {PropertyValue::int32(70000), 1};
  s.properties[5] = {PropertyValue::of_color(Color::rgb(0, 128, 255)), 2};
  s.properties[6] = {PropertyValue::of_bool(true), 3};
  s.properties[23] = {PropertyValue::int32(70000), 4};  // under 171 at AC1024
  doc.set_object(s.handle, s);
  const std::vector<std::string> latest = record_of(written(doc, DwgVersion::AC1032), "5E");
  const std::vector<std::string> defaults = {"90 70000", "176 1", "62 150", "420 33023", "176 2", "290 1", "176 3"};
  EXPECT_EQ(run_of(latest, "90 70000", defaults.size()), defaults);
  const std::vector<std::string> placed = record_of(written(doc, DwgVersion::AC1024), "5E");
  EXPECT_EQ(run_of(placed, "171 4464", 2), (std::vector<std::string>{"171 4464", "176 4"}));
}

TEST(DxfHatchEdgeWriter, PolylineBulgesWithinRoundingOfZeroWriteNone) {
  struct Case {
    const char* what;
    double bulge;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"rounding", 1e-11, {"72 0", "73 1", "93 2", "10 0.0", "20 0.0", "10 1.0", "20 0.0"}},
      {"a bulge", 0.5, {"72 1", "73 1", "93 2", "10 0.0", "20 0.0", "42 0.0", "10 1.0", "20 0.0", "42 0.5"}},
  };
  for (const Case& c : cases) {
    PolylineEdge p;
    p.is_closed = true;
    p.vertices = {{0, 0, 0}, {1, 0, c.bulge}};
    PairWriter out(false, std::nullopt, false);
    write_hatch_edge(out, DwgVersion::AC1032, BoundaryEdge(p));
    EXPECT_EQ(testing::groups_of(out.data()), c.want) << c.what;
  }
}

// A hatch context's body: pattern lines in degrees, then each loop's edges as its
// flags call for (a polyline loop writes its polyline alone or a placeholder, an
// omitted loop no edges at all).
TEST(DxfHatchContextWriter, LoopsByTheirFlags) {
  HatchContext h;
  h.pattern_lines = {{0.5, {1, 2}, {3, 4}, {0.25}}};
  h.value_40 = 2.0;
  h.point_10 = {1, 2, 3};
  CircularArcEdge arc;
  arc.radius = 1;
  arc.end_angle = 1.5707963267948966;
  arc.counter_clockwise = true;
  EllipticArcEdge ellipse;
  ellipse.major_axis_endpoint = {2, 0};
  ellipse.minor_axis_ratio = 0.5;
  ellipse.end_angle = 90;
  PolylineEdge poly;
  poly.vertices = {{0, 0, 0}, {1, 0, 0}};
  const LineEdge line{{0, 0}, {1, 1}};
  h.paths = {{1, false, std::vector<BoundaryEdge>{arc, ellipse}},
             {2, false, std::vector<BoundaryEdge>{line, poly}},
             {2, false, std::vector<BoundaryEdge>{poly, line}},
             {2, false, std::nullopt},
             {1, true, std::vector<BoundaryEdge>{line}}};
  PairWriter out(false, std::nullopt, false);
  write_hatch_context_data(out, DwgVersion::AC1032, h);
  EXPECT_EQ(testing::groups_of(out.data()),
            (std::vector<std::string>{
                "100 AcDbHatchObjectContextData", "78 1", "53 28.64788975654116", "43 1.0", "44 2.0", "45 3.0",
                "46 4.0", "79 1", "49 0.25", "40 2.0", "10 1.0", "20 2.0", "30 3.0", "90 5",
                "90 1", "290 0", "93 2",
                "72 2", "10 0.0", "20 0.0", "40 1.0", "50 0.0", "51 90.0", "73 1",
                "72 3", "10 0.0", "20 0.0", "11 2.0", "21 0.0", "40 0.5", "50 0.0", "51 90.0", "73 0",
                "90 2", "290 0", "72 0", "73 0", "93 0",
                "90 2", "290 0", "72 0", "73 0", "93 2", "10 0.0", "20 0.0", "10 1.0", "20 0.0",
                "90 2", "290 0", "72 0", "73 0", "93 0",
                "90 1", "290 1"}));
}

// A spline edge's fit data is written from AC1024 on, its tangents only with fit points.
TEST(DxfHatchEdgeWriter, SplineFitDataByVersion) {
  SplineEdge s;
  s.degree = 3;
  s.rational = true;
  s.knots = {0, 1};
  s.control_points = {{0, 0, 1}};
  const std::vector<std::string> head{"72 4", "94 3", "73 1", "74 0", "95 2", "96 1", "40 0.0", "40 1.0",
                                      "10 0.0", "20 0.0", "42 1.0"};
  auto written = [](const SplineEdge& e, DwgVersion v) {
    PairWriter out(false, std::nullopt, false);
    write_hatch_edge(out, v, BoundaryEdge(e));
    return testing::groups_of(out.data());
  };
  EXPECT_EQ(written(s, DwgVersion::AC1018), head);
  std::vector<std::string> want = head;
  want.push_back("97 0");
  EXPECT_EQ(written(s, DwgVersion::AC1024), want);
  s.fit_points = {{5, 6}};
  s.start_tangent = {1, 0};
  s.end_tangent = {0, 1};
  want.back() = "97 1";
  for (const char* g : {"11 5.0", "21 6.0", "12 1.0", "22 0.0", "13 0.0", "23 1.0"}) want.push_back(g);
  EXPECT_EQ(written(s, DwgVersion::AC1032), want);
}

TEST(DxfKeptGroupsWriter, MarkersWhereTheSubclassChangesAndBinaryValuesWhole) {
  auto text = [](std::string subclass, std::string v) {
    SemanticProperty p;
    p.subclass = std::move(subclass);
    p.code = 1;
    p.value.text = std::move(v);
    return p;
  };
  SemanticProperty blob;
  blob.subclass = "B";
  blob.code = 310;
  blob.value.kind = SemanticValue::Kind::Binary;
  blob.value.bytes.assign(200, 0xAB);
  PairWriter out(false, std::nullopt, false);
  write_semantic_properties(out, {text("A", "a1"), text("A", "a2"), text("", "none"), blob, text("", "x"), text("B", "b")});
  std::string hex;
  for (int i = 0; i < 200; ++i) hex += "AB";
  EXPECT_EQ(testing::groups_of(out.data()), (std::vector<std::string>{"100 A", "1 a1", "1 a2", "1 none", "100 B",
                                                                       "310 " + hex, "1 x", "100 B", "1 b"}));
}

// A kept flag takes the binary form of its code: one byte under a boolean code, the
// code's integer under an integer code (a single byte there would shift every later
// pair of a binary file). Text files read "     1" either way.
TEST(DxfKeptGroupsWriter, FlagsInTheWidthOfTheirCode) {
  auto flag = [](std::int32_t code, std::int64_t value) {
    SemanticProperty p;
    p.code = code;
    p.value.kind = SemanticValue::Kind::Bool;
    p.value.integer = value;
    return p;
  };
  const std::vector<SemanticProperty> flags = {flag(70, 1), flag(290, 1), flag(90, 5), flag(280, 0)};
  PairWriter binary(true, std::nullopt, false);
  write_semantic_properties(binary, flags);
  const std::string want("\x46\x00\x01\x00"           // 70: 16-bit
                         "\x22\x01\x01"               // 290: one byte
                         "\x5A\x00\x01\x00\x00\x00"   // 90: 32-bit, the flag as 1
                         "\x18\x01\x00\x00",         // 280: as a binary file holds it, 16-bit
                         17);
  const std::string sentinel("AutoCAD Binary DXF\r\n\x1A\0", 22);
  EXPECT_EQ(binary.data(), sentinel + want);
  PairWriter text(false, std::nullopt, false);
  write_semantic_properties(text, flags);
  EXPECT_EQ(text.data(), " 70\r\n     1\r\n290\r\n     1\r\n 90\r\n     1\r\n280\r\n     0\r\n");
}


// Small objects: a placeholder names its owner as its reactor, also an owner of 0, and
// a dictionary variable only when it has an owner; an image reactor says class version
// 2 and always names its image; an underlay definition's "not loaded" mark comes from
// its flag, never from extended data the document still holds for it.
TEST(DxfSmallObjectsWriter, OwnerReactorsImageReactorVersionAndUnloadMarkFromTheFlag) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto var = owned_by_root<DictionaryVariable>(0x56);
  var.value = "2";
  doc.set_object(var.handle, var);
  DictionaryVariable orphan_var;
  orphan_var.handle = 0x57;
  orphan_var.value = "1";
  doc.set_object(orphan_var.handle, orphan_var);
  PlaceHolder orphan_holder;
  orphan_holder.handle = 0x58;
  doc.set_object(orphan_holder.handle, orphan_holder);
  doc.set_object(0x59, owned_by_root<PlaceHolder>(0x59));
  auto reactor = owned_by_root<ImageDefinitionReactor>(0x5A);  // class version 0, no image
  doc.set_object(reactor.handle, reactor);
  auto loaded = owned_by_root<UnderlayDefinition>(0x5B);
  loaded.file = "a.pdf";
  doc.set_object(loaded.handle, loaded);
  // The mark of a read in which it was not loaded yet.
  doc.extended_data[loaded.handle].records.push_back(
      {"ACAD", {ExtendedDataValue::string(ExtendedDataKind::String, "NOLOAD")}});
  auto unloaded = owned_by_root<UnderlayDefinition>(0x5C);
  unloaded.file = "b.pdf";
  unloaded.not_loaded = true;
  doc.set_object(unloaded.handle, unloaded);

  using G = std::vector<std::string>;
  const std::string r2000 = written(doc, DwgVersion::AC1015);
  const struct {
    const char* handle;
    G head;
  } cases[] = {
      {"56", {"0 DICTIONARYVAR", "5 56", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C", "100 DictionaryVariables"}},
      {"57", {"0 DICTIONARYVAR", "5 57", "330 0", "100 DictionaryVariables"}},
      {"58", {"0 ACDBPLACEHOLDER", "5 58", "102 {ACAD_REACTORS", "330 0", "102 }", "330 0"}},
      {"59", {"0 ACDBPLACEHOLDER", "5 59", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C"}},
      {"5A", {"0 IMAGEDEF_REACTOR", "5 5A", "330 C", "100 AcDbRasterImageDefReactor", "90 2", "330 0"}},
      {"5B", {"0 PDFDEFINITION", "5 5B", "330 C", "100 AcDbUnderlayDefinition", "1 a.pdf", "2 "}},
      {"5C", {"0 PDFDEFINITION", "5 5C", "330 C", "100 AcDbUnderlayDefinition", "1 b.pdf", "2 ", "1001 ACAD",
              "1000 NOLOAD"}},
  };
  for (const auto& c : cases) {
    const G g = record_of(r2000, c.handle);
    const G head(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(std::min(g.size(), c.head.size())));
    EXPECT_EQ(head, c.head) << c.handle;
  }
  // A placeholder ends after its owner from R2000 on, and names its subclass before.
  EXPECT_EQ(record_of(r2000, "59").size(), 6u);
  EXPECT_EQ(record_of(written(doc, DwgVersion::AC1014), "59").back(), "100 AcDbPlaceHolder");
  EXPECT_EQ(record_of(r2000, "5B").size(), 6u);
  EXPECT_EQ(record_of(r2000, "5C").size(), 8u);

  // Read back, the loaded definition stays loaded and the other stays unloaded.
  const CadDocument again = testing::read_bytes_ok(r2000);
  const CadObject* a = again.object(0x5B);
  const CadObject* b = again.object(0x5C);
  ASSERT_TRUE(a != nullptr && a->get_if<UnderlayDefinition>() != nullptr);
  ASSERT_TRUE(b != nullptr && b->get_if<UnderlayDefinition>() != nullptr);
  EXPECT_FALSE(a->get_if<UnderlayDefinition>()->not_loaded);
  EXPECT_TRUE(b->get_if<UnderlayDefinition>()->not_loaded);

  // An independent reader takes the owned records without audit errors and keeps
  // them (it deletes ownerless ones, as its audit's fixes).
  if (!testing::ezdxf_available()) GTEST_SKIP() << "ezdxf is not installed";
  CadDocument owned = doc;
  owned.take_object(orphan_var.handle);
  owned.take_object(orphan_holder.handle);
  const testing::EzdxfFindings f =
      testing::ezdxf_findings(owned, DwgVersion::AC1015, false, "('DICTIONARYVAR', 'IMAGEDEF_REACTOR')");
  EXPECT_EQ(f.audit_errors, 0);
  EXPECT_EQ(f.objects, 2);
}

// Colour-book colours, a dictionary with a default, a field list, a group and an
// xrecord, group by group: the nearest index and the true colour of an RGB colour, the
// book name ending in "$" without a colour name; entries only for objects; the field
// list's flag only when set; an xrecord's null extension dictionary as it was named, a
// point entry under its three codes and a text entry in caret notation.
TEST(DxfSmallObjectsWriter, BookColoursDefaultDictionariesFieldListsGroupsAndXRecordEntries) {
  CadDocument doc = testing::read_bytes_ok(testing::objects_text({}));
  auto red = owned_by_root<DbColor>(0x60);
  red.color = Color::rgb(255, 0, 0);
  red.book_name = "Book";
  doc.set_object(red.handle, red);
  auto named = owned_by_root<DbColor>(0x61);
  named.color = Color::from_index(5);
  named.color_name = "Blue";
  doc.set_object(named.handle, named);
  auto wdflt = owned_by_root<DictionaryWithDefault>(0x62);
  wdflt.entries = {{"Kept", 0x60}, {"Missing", 0x7FF}, {"Entity", 0x2000}};
  wdflt.default_handle = 0x60;
  doc.set_object(wdflt.handle, wdflt);
  Line line;
  line.common.handle = 0x2000;
  doc.add_entity(Entity(line));
  auto unflagged = owned_by_root<FieldList>(0x63);
  unflagged.fields = {0x61};
  doc.set_object(unflagged.handle, unflagged);
  auto flagged = unflagged;
  flagged.handle = 0x64;
  flagged.flag = true;
  doc.set_object(flagged.handle, flagged);
  auto group = owned_by_root<Group>(0x65);
  group.description = "";
  doc.set_object(group.handle, group);
  auto x = owned_by_root<XRecord>(0x66);
  x.xdictionary_handle = kNoHandle;  // named, though null
  XRecordValue point;
  point.type = XRecordValue::Type::Point;
  point.code = 10;
  point.point = {1, 2, 3};
  x.values = {point, XRecordValue::of_text(1, "a^b\r\nc\td")};
  doc.set_object(x.handle, x);

  using G = std::vector<std::string>;
  const std::string text = written(doc, DwgVersion::AC1027);
  const struct {
    const char* handle;
    const char* from;
    G groups;
  } cases[] = {
      {"60", "100 AcDbColor", {"100 AcDbColor", "62 1", "420 16711680", "430 Book$"}},
      {"61", "100 AcDbColor", {"100 AcDbColor", "62 5", "430 Blue"}},
      {"62", "281 1", {"281 1", "3 Kept", "350 60", "100 AcDbDictionaryWithDefault", "340 60"}},
      {"63", "100 AcDbIdSet", {"100 AcDbIdSet", "90 1", "330 61", "100 AcDbFieldList"}},
      {"64", "100 AcDbIdSet", {"100 AcDbIdSet", "90 1", "290 1", "330 61", "100 AcDbFieldList"}},
      {"65", "100 AcDbGroup", {"100 AcDbGroup", "300 ", "70 0", "71 1"}},
      {"66", "5 66", {"5 66", "102 {ACAD_XDICTIONARY", "360 0", "102 }", "330 C", "100 AcDbXrecord", "280 1",
                      "10 1.0", "20 2.0", "30 3.0", "1 a^ b^M^Jc^Id"}},
  };
  for (const auto& c : cases) {
    const G g = record_of(text, c.handle);
    const auto first = at(g, c.from);
    EXPECT_EQ(first < 0 ? G{} : G(g.begin() + first, g.end()), c.groups) << c.handle;
  }
}

// A draw-order table built from its entries gets new sort handles, above every
// handle of the drawing and below $HANDSEED, given out in the order of the stored
// ones (the smaller stored handle takes the first); the entries keep their list
// order. Back to the version its pairs were read from, the table is its pairs.
TEST(DxfSortEntitiesWriter, FreshSortHandlesInStoredOrderUnlessReplayed) {
  CadDocument doc = new_default_document();
  doc.header.handseed = 1;
  for (const Handle h : {Handle{0x2000}, Handle{0x2001}}) {
    Line line;
    line.common.handle = h;
    line.end = {1, 1, 0};
    doc.add_entity(Entity(line));
  }
  SortEntitiesTable t;
  t.handle = 0x2002;
  t.owner_handle = doc.header.named_objects_dictionary_handle;
  t.block_owner_handle = doc.block_records.get("*Model_Space")->handle;
  t.entries = {{0x2000, 0x40}, {0x2001, 0x30}};
  doc.set_object(t.handle, t);
  auto hex = [](const std::string& g) { return std::stoull(g.substr(g.find(' ') + 1), nullptr, 16); };
  auto entries_of = [](const std::vector<std::string>& g) {
    const auto first = at(g, "331 2000");
    return first < 0 ? std::vector<std::string>() : std::vector<std::string>(g.begin() + first, g.end());
  };
  for (const DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1027}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::string text = written(doc, version);
    const std::vector<std::string> g = testing::groups_of(text);
    const auto seed_at = at(g, "9 $HANDSEED");
    ASSERT_GE(seed_at, 0);
    const Handle seed = hex(g[static_cast<std::size_t>(seed_at) + 1]);
    const std::vector<std::string> e = entries_of(record_of(text, "2002"));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0], "331 2000");
    EXPECT_EQ(e[2], "331 2001");
    const Handle first = hex(e[1]), second = hex(e[3]);
    EXPECT_GT(first, 0x2002u);
    EXPECT_EQ(second + 1, first);  // the entry stored as 0x30 goes first
    EXPECT_LT(first, seed);
    // No other record holds either handle.
    for (std::size_t i = 0; i + 1 < g.size(); ++i) {
      if (g[i].rfind("0 ", 0) == 0 && g[i + 1].rfind("5 ", 0) == 0) {
        EXPECT_NE(hex(g[i + 1]), first) << g[i];
        EXPECT_NE(hex(g[i + 1]), second) << g[i];
      }
    }
    // Read back, the draw order is the one stored.
    const CadDocument back = testing::read_bytes_ok(text);
    const CadObject* o = back.object(0x2002);
    const SortEntitiesTable* read = o != nullptr ? o->get_if<SortEntitiesTable>() : nullptr;
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_LT(read->entries[1].second, read->entries[0].second);
  }

  // Pairs read from an R2004 file go back as they were to R2004, and are rebuilt for
  // a later version.
  t.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{
      {5, "2002"},   {330, "C"},    {100, "AcDbSortentsTable"}, {330, "1F"},
      {331, "2000"}, {5, "40"},     {331, "2001"},              {5, "30"}};
  t.dwg_source_version = DwgVersion::AC1018;
  doc.set_object(t.handle, t);
  EXPECT_EQ(entries_of(record_of(written(doc, DwgVersion::AC1018), "2002")),
            (std::vector<std::string>{"331 2000", "5 40", "331 2001", "5 30"}));
  const std::vector<std::string> rebuilt = entries_of(record_of(written(doc, DwgVersion::AC1027), "2002"));
  ASSERT_EQ(rebuilt.size(), 4u);
  EXPECT_EQ(hex(rebuilt[3]) + 1, hex(rebuilt[1]));
  EXPECT_GT(hex(rebuilt[3]), 0x2002u);
}

}  // namespace
}  // namespace dwgforge::io::dxf
