// Pieces of records written as DXF. Table styles: the flags word and the suppression
// bytes agree, true colours stand beside colour 7, and a style kept as its pairs gets
// the groups it lacks. Hatch edges: bulges within rounding of zero are no bulges. Kept
// groups: a marker where the subclass changes, a binary value as the one pair it was.
// Materials: a colour's value only where its method overrides, a map's file name only
// when it has one, a procedural map without a texture with the empty colour texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/hatch_context_writer.h"
#include "io/dxf/writer/line_style_writer.h"
#include "io/dxf/writer/writer_test_support.h"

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
  auto after = [&](const std::string& what, std::size_t n) {
    const auto i = at(g, what);
    return i < 0 ? std::vector<std::string>{}
                 : std::vector<std::string>(g.begin() + i, g.begin() + std::min<std::ptrdiff_t>(i + static_cast<std::ptrdiff_t>(n),
                                                                                               static_cast<std::ptrdiff_t>(g.size())));
  };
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

}  // namespace
}  // namespace dwgforge::io::dxf
