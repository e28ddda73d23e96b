#include "tools/cartex/dxf_reader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_sampling.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tools/cartex/dxf_text.h"

namespace lumetra::cartex {
namespace {

// DXF text from (code, value) pairs, one per line pair.
std::string Dxf(std::initializer_list<std::pair<int, const char*>> pairs) {
  std::string s;
  for (const auto& [c, v] : pairs) s += std::to_string(c) + "\n" + v + "\n";
  return s;
}

class DxfFile : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text) {
    auto path = std::filesystem::temp_directory_path() /
                ("cartex_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".dxf");
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }
  int Parse(const std::string& text) { return ParseDxf(Write(text), model_, error_, nullptr); }
  void TearDown() override {
    for (auto& f : files_) std::filesystem::remove(f);
  }
  std::string Entities(const std::string& body) { return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n"; }
  DxfModel model_;
  std::string error_;
  std::vector<std::filesystem::path> files_;
  int counter_ = 0;
};

TEST_F(DxfFile, PairReaderFailures) {
  struct Case {
    std::string text;
    int result;
    const char* error;
  } cases[] = {
      {"\xEF\xBB\xBF" "0\nSECTION\n", 1, "invalid DXF group code"},
      {"0\rSECTION\r2\rENTITIES\r", 1, "truncated DXF pair"},
      {"0\n", 1, "truncated DXF pair"},
      {"99999999999\nX\n", 1, "invalid DXF group code"},
      {"\n\n\n", 2, "empty DXF"},
      {"0\nSECTION\n2\nentities\n0\nENDSEC\n", 2, "DXF has no ENTITIES section"},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n", 2, "DXF has no ENTITIES section"},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n", 2, "DXF has no ENTITIES section"},
      {std::string("AutoCAD Binary DXF\r\n\x1a", 21), 1, "damaged binary DXF sentinel"},
      {std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECT", 28), 1, "truncated DXF pair"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text), c.result) << c.text;
    EXPECT_EQ(error_, c.error) << c.text;
  }
  EXPECT_EQ(ParseDxf("/nonexistent/x.dxf", model_, error_, nullptr), 1);
  EXPECT_EQ(error_.rfind("cannot open DXF: ", 0), 0u);
}

TEST_F(DxfFile, PairsTrimAndCodes) {
  DxfPairs pairs;
  std::string error;
  auto path = Write(" 10 abc\r\n  value with inner  \r\n\n-1\n\n");
  ASSERT_TRUE(LoadDxfPairs(path, pairs, error, nullptr));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].code, 10);
  EXPECT_EQ(pairs[0].value, "value with inner");
  EXPECT_EQ(pairs[1].code, -1);
  EXPECT_EQ(pairs[1].value, "");
}

TEST_F(DxfFile, HeaderVersionCodePageAndScale) {
  auto header = [&](const std::string& vars) {
    DxfPairs pairs;
    std::string error;
    LoadDxfPairs(Write("0\nSECTION\n2\nHEADER\n" + vars + "0\nENDSEC\n"), pairs, error, nullptr);
    return ReadDxfHeader(pairs, FindDxfSection(pairs, "HEADER"));
  };
  DxfHeader h = header(Dxf({{9, "$ACADVER"}, {1, "AC1018"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}}));
  EXPECT_EQ(h.version, 1018);
  EXPECT_EQ(h.codePage, 1251);
  EXPECT_EQ(header(Dxf({{9, "$ACADVER"}, {1, "AC1021"}, {9, "$DWGCODEPAGE"}, {3, "ANSI_1251"}})).codePage, 65001);
  EXPECT_EQ(header(Dxf({{9, "$DWGCODEPAGE"}, {3, "ansi_936"}})).codePage, 936);
  EXPECT_EQ(header(Dxf({{9, "$DWGCODEPAGE"}, {3, "DOS850"}})).codePage, 1252);
  EXPECT_EQ(header(Dxf({{9, "$LTSCALE"}, {40, "-2"}})).ltscale, 1.0);
  EXPECT_EQ(header(Dxf({{9, "$LTSCALE"}, {41, "3"}})).ltscale, 1.0);
  EXPECT_EQ(header(Dxf({{9, "$LTSCALE"}, {40, "2.5"}})).ltscale, 2.5);
}

TEST_F(DxfFile, LayerAndLinetypeTables) {
  std::string text = "0\nSECTION\n2\nHEADER\n9\n$LTSCALE\n40\n2\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n" +
                     Dxf({{0, "TABLE"}, {2, "LAYER"}, {70, "3"},
                          {0, "LAYER"}, {2, "A"}, {62, "-3"}, {70, "5"}, {370, "25"},
                          {0, "LAYER"}, {2, "B"}, {62, "300"}, {6, "DASHED"},
                          {0, "LAYER"}, {62, "1"},
                          {0, "LAYER"}, {2, "A"}, {62, "-256"}, {70, "2"},
                          {0, "ENDTAB"},
                          {0, "TABLE"}, {2, "LTYPE"},
                          {0, "LTYPE"}, {2, "DASHED"}, {2, "OTHER"}, {49, "0.5"}, {49, "-0.25"}, {49, "0"},
                          {0, "ENDTAB"}, {0, "ENDSEC"}}) +
                     Entities(Dxf({{0, "POINT"}}));
  ASSERT_EQ(Parse(text), 0) << error_;
  ASSERT_EQ(model_.layers.size(), 2u);
  const DxfLayer* a = model_.layers.find("A");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->off);
  EXPECT_EQ(a->color, 7);
  EXPECT_FALSE(a->frozen);
  EXPECT_FALSE(a->locked);
  EXPECT_EQ(a->lineweight, -3);
  const DxfLayer* b = model_.layers.find("B");
  EXPECT_EQ(b->color, 7);
  EXPECT_EQ(b->linetype, "DASHED");
  ASSERT_EQ(model_.linetypes.count("DASHED"), 1u);
  EXPECT_EQ(model_.linetypes["DASHED"].dashes, (std::vector<double>{1.0, -0.5, 0.0}));
}

// ACIS bodies by the upper-case handle of their entity: the 310 values of a
// record joined in file order, a value cut at its first pair that is not
// hexadecimal; a record without a handle or without a body stores nothing.
TEST(DxfAcisData, BodiesByHandle) {
  const DxfPairs pairs = {{0, "SECTION"}, {2, "ACDSDATA"},
                          {0, "ACDSRECORD"}, {320, "2f"}, {310, "0A0b"}, {310, "C1d2G3ff"}, {310, "7"},
                          {101, "ACDSRECORD"}, {320, "1"}, {320, "3e"}, {310, "FF"},
                          {0, "ACDSRECORD"}, {320, "40"},
                          {0, "ACDSRECORD"}, {310, "AA"},
                          {0, "ENDSEC"}};
  DxfHeader header;
  ReadDxfAcisData(pairs, {0, pairs.size()}, header);
  ASSERT_EQ(header.acisData.size(), 2u);
  EXPECT_EQ(header.acisData["2F"], (std::vector<uint8_t>{0x0A, 0x0B, 0xC1, 0xD2}));
  EXPECT_EQ(header.acisData["3E"], (std::vector<uint8_t>{0xFF}));  // the last handle of a record wins
  EXPECT_EQ(header.acisData.count("40"), 0u);
}

TEST_F(DxfFile, LayerNamesDecodedFromCodePage) {
  std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n\xC4rger\n62\n5\n0\nENDTAB\n0\nENDSEC\n" +
                     Entities(Dxf({{0, "POINT"}, {8, "\xC4rger"}, {10, "1"}, {20, "2"},
                                   {0, "TEXT"}, {10, "0"}, {20, "0"}, {1, "%%d %%%x %%123 %%uU%%u \\U+00b0"}}));
  ASSERT_EQ(Parse(text), 0);
  std::string name = "\xC3\x84rger";
  ASSERT_EQ(model_.points.size(), 1u);
  EXPECT_EQ(model_.points[0].layer, name);
  EXPECT_TRUE(model_.layers.find(name));
  EXPECT_EQ(*model_.layerColors.find(name), 5);
  EXPECT_EQ(model_.texts[0].text, "\xC2\xB0 %x %%123 U \xC2\xB0");
}

TEST(DxfText, Escapes) {
  EXPECT_EQ(UnescapeDxfText("\\U+00B0"), "\xC2\xB0");
  EXPECT_EQ(UnescapeDxfText("\\u+00b"), "\\u+00b");
  EXPECT_EQ(UnescapeDxfXdata("%%d"), "%%d");
  EXPECT_EQ(DecodeDxfText("\xE4", 65001), "\xE4");
  EXPECT_EQ(DecodeDxfText("\xC0", 1251), "\xD0\x90");  // Cyrillic A
}

TEST_F(DxfFile, EntityGroupsAndDefaults) {
  std::string body = Dxf({{0, "POLYLINE"}, {30, "5"}, {70, "0"},
                          {0, "VERTEX"}, {10, "0"}, {20, "0"}, {30, "1"},
                          {0, "VERTEX"}, {10, "1"}, {20, "0"},
                          {0, "VERTEX"}, {70, "16"}, {10, "9"}, {20, "9"},
                          {0, "VERTEX"}, {10, "2"}, {20, "0"}, {30, "2"},
                          {0, "SEQEND"},
                          {0, "LWPOLYLINE"}, {10, "0"}, {20, "0"}, {42, "1"}, {10, "10"}, {20, "0"}, {38, "7"},
                          {0, "LINE"}, {10, "0"}, {20, "0"}, {30, "5"}, {11, "1"}, {21, "1"}, {1040, "dropped"},
                          {0, "ARC"}, {10, "0"}, {20, "0"}, {40, "1"}, {50, "10"}, {51, "80"}, {210, "0"}, {220, "0"}, {230, "-1"},
                          {0, "VIEWPORT"}, {0, "VERTEX"}, {0, "WOBBLE"},
                          {0, "CIRCLE"}, {67, "1"}, {10, "0"}, {20, "0"}, {40, "1"}});
  ASSERT_EQ(Parse(Entities(body)), 0);
  ASSERT_EQ(model_.polylines.size(), 2u);
  const auto& pl = model_.polylines[0].vertices;
  ASSERT_EQ(pl.size(), 3u);
  EXPECT_EQ(pl[1].z, 5);
  const auto& lw = model_.polylines[1].vertices;
  EXPECT_EQ(lw.size(), 37u);  // half circle of radius 5
  EXPECT_EQ(lw[0].z, 0);
  ASSERT_EQ(model_.lines.size(), 1u);
  EXPECT_EQ(model_.lines[0].end.z, 5);
  EXPECT_TRUE(model_.lines[0].xdata.empty());
  ASSERT_EQ(model_.arcs.size(), 1u);
  EXPECT_DOUBLE_EQ(model_.arcs[0].startAngle, 100);
  EXPECT_DOUBLE_EQ(model_.arcs[0].endAngle, 170);
  EXPECT_EQ(model_.skipped["VIEWPORT"], 1);
  EXPECT_EQ(model_.skipped["PAPERSPACE"], 1);
  EXPECT_EQ(model_.skipped["WOBBLE"], 1);
  EXPECT_EQ(model_.skipped.count("VERTEX"), 0u);
  EXPECT_EQ(model_.unsupportedCount, 1);
}

TEST_F(DxfFile, TextsAndMtext) {
  std::string body = Dxf({{0, "MTEXT"}, {10, "0"}, {20, "0"}, {71, "0"}, {1, "{\\fArial;Hello}\\PWorld \\S1^2;"},
                          {0, "TEXT"}, {10, "1"}, {20, "1"}, {11, "5"}, {21, "5"}, {72, "1"}, {73, "3"}, {1, "T"},
                          {0, "TEXT"}, {10, "1"}, {20, "1"}, {72, "2"}, {1, "R"},
                          {0, "ATTRIB"}, {10, "0"}, {20, "0"}, {70, "1"}, {1, "hidden"},
                          {0, "ATTRIB"}, {10, "0"}, {20, "0"}, {70, "0"}, {1, ""}});
  ASSERT_EQ(Parse(Entities(body)), 0);
  ASSERT_EQ(model_.texts.size(), 3u);
  EXPECT_EQ(model_.texts[0].text, "Hello World 1/2");
  EXPECT_EQ(model_.texts[0].alignment, 6);
  EXPECT_EQ(model_.texts[1].alignment, 7);
  EXPECT_EQ(model_.texts[1].position.x, 5);
  EXPECT_EQ(model_.texts[2].alignment, 0);
  EXPECT_EQ(model_.texts[2].position.x, 1);
  EXPECT_EQ(model_.skipped["ATTRIB_INVISIBLE"], 1);
}

std::string BlockSection(const std::string& blocks) { return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n"; }

TEST_F(DxfFile, BlocksExpandWithTransformAndInheritance) {
  std::string blocks = BlockSection(Dxf({{0, "BLOCK"}, {2, "B"}, {10, "10"}, {20, "0"}, {30, "0"}, {70, "0"},
                                         {0, "LINE"}, {8, "0"}, {62, "0"}, {10, "10"}, {20, "0"}, {11, "11"}, {21, "0"},
                                         {0, "ARC"}, {8, "Kerbs"}, {10, "10"}, {20, "0"}, {40, "1"}, {50, "0"}, {51, "90"},
                                         {0, "CIRCLE"}, {10, "10"}, {20, "0"}, {40, "1"},
                                         {0, "ENDBLK"},
                                         {0, "BLOCK"}, {2, "X"}, {70, "4"}, {1, "other.dwg"}, {0, "ENDBLK"}}));
  std::string ents = Dxf({{0, "INSERT"}, {2, "B"}, {8, "Roads"}, {62, "3"}, {10, "100"}, {20, "100"}, {41, "2"}, {42, "2"}, {50, "90"},
                          {0, "INSERT"}, {2, "B"}, {10, "0"}, {20, "0"}, {41, "-1"}, {42, "1"},
                          {0, "INSERT"}, {2, "B"}, {10, "0"}, {20, "0"}, {41, "2"}, {42, "1"},
                          {0, "INSERT"}, {2, "NOPE"}, {10, "7"}, {20, "8"}, {70, "3"}, {71, "2"}, {44, "10"}, {45, "5"},
                          {0, "DIMENSION"}, {2, "*D1"}});
  ASSERT_EQ(Parse(blocks + Entities(ents)), 0) << error_;
  ASSERT_EQ(model_.lines.size(), 3u);
  EXPECT_NEAR(model_.lines[0].start.x, 100, 1e-9);
  EXPECT_NEAR(model_.lines[0].start.y, 100, 1e-9);
  EXPECT_NEAR(model_.lines[0].end.x, 100, 1e-9);
  EXPECT_NEAR(model_.lines[0].end.y, 102, 1e-9);
  EXPECT_EQ(model_.lines[0].layer, "Roads");
  EXPECT_EQ(model_.lines[0].color, 3);
  EXPECT_EQ(model_.arcs[0].layer, "Kerbs");
  EXPECT_EQ(model_.arcs[0].color, 256);
  EXPECT_DOUBLE_EQ(model_.arcs[1].startAngle, 90);
  EXPECT_DOUBLE_EQ(model_.arcs[1].endAngle, 180);
  EXPECT_EQ(model_.circles.size(), 2u);
  ASSERT_EQ(model_.polylines.size(), 2u);  // circle and arc under the non-uniform scale
  EXPECT_EQ(model_.polylines[0].vertices.size(), 72u);
  EXPECT_TRUE(model_.polylines[0].closed);
  EXPECT_EQ(model_.polylines[0].layer, "0");
  EXPECT_FALSE(model_.polylines[1].closed);
  ASSERT_EQ(model_.points.size(), 6u);  // markers of the missing block's 3 x 2 grid
  EXPECT_EQ(model_.points[5].position.x, 27);
  EXPECT_EQ(model_.points[5].position.y, 13);
  EXPECT_EQ(model_.insertCount, 5);
  EXPECT_EQ(model_.skipped["BLOCK_MISSING"], 1);
  EXPECT_EQ(model_.skipped["XREF"], 1);
  ASSERT_EQ(model_.references.size(), 1u);
  EXPECT_EQ(model_.references[0], "other.dwg");
}

// Asked for, the named block definitions stay beside the model, relative to
// their base points and with their names and layers decoded from the file's
// code page; anonymous and empty ones do not, and an import without the
// request keeps none.
TEST_F(DxfFile, NamedBlockDefinitionsAreKeptWhenAskedFor) {
  const std::string text =
      BlockSection(Dxf({{0, "BLOCK"}, {2, "Pozzett\xE8"}, {10, "10"}, {20, "5"}, {30, "0"}, {70, "0"},
                        {0, "LINE"}, {8, "\xC4rger"}, {10, "9"}, {20, "5"}, {11, "11"}, {21, "5"},
                        {0, "CIRCLE"}, {10, "10"}, {20, "5"}, {40, "0.5"},
                        {0, "ENDBLK"},
                        {0, "BLOCK"}, {2, "*D1"}, {70, "1"}, {0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                        {0, "ENDBLK"},
                        {0, "BLOCK"}, {2, "Empty"}, {70, "0"}, {0, "ENDBLK"}})) +
      Entities(Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}));
  const std::filesystem::path path = Write(text);
  ASSERT_EQ(ParseDxf(path, model_, error_, nullptr), 0) << error_;
  EXPECT_TRUE(model_.blocks.empty());
  DxfReadLimits limits;
  limits.keepBlocks = true;
  ASSERT_EQ(ParseDxf(path, model_, error_, nullptr, limits), 0) << error_;
  EXPECT_EQ(model_.lines.size(), 1u);
  ASSERT_EQ(model_.blocks.size(), 1u);
  EXPECT_EQ(model_.blocks[0].first, "Pozzett\xC3\xA8");
  const DxfPrimitives& well = model_.blocks[0].second;
  ASSERT_EQ(well.lines.size(), 1u);
  EXPECT_EQ(well.lines[0].layer, "\xC3\x84rger");
  EXPECT_NEAR(well.lines[0].start.x, -1, 1e-9);
  EXPECT_NEAR(well.lines[0].start.y, 0, 1e-9);
  EXPECT_NEAR(well.lines[0].end.x, 1, 1e-9);
  ASSERT_EQ(well.circles.size(), 1u);
  EXPECT_NEAR(well.circles[0].center.x, 0, 1e-9);
  EXPECT_NEAR(well.circles[0].radius, 0.5, 1e-9);
}

// Entities in a mirrored or tilted plane: the frame of the extrusion, the
// z of a line without its end z, the by-layer linetype and a polyline that is
// one point.
TEST_F(DxfFile, FramesOfTheExtrusion) {
  std::string blocks = BlockSection(Dxf({{0, "BLOCK"}, {2, "B"}, {10, "0"}, {20, "0"}, {30, "0"},
                                         {0, "LINE"}, {10, "1"}, {20, "0"}, {11, "2"}, {21, "0"}, {0, "ENDBLK"}}));
  std::string ents = Dxf({{0, "INSERT"}, {2, "B"}, {10, "10"}, {20, "20"}, {30, "5"}, {41, "2"}, {42, "3"}, {43, "4"},
                          {50, "30"}, {230, "-1"},
                          {0, "CIRCLE"}, {10, "2"}, {20, "3"}, {30, "4"}, {40, "1"}, {230, "-1"},
                          {0, "CIRCLE"}, {10, "2"}, {20, "3"}, {30, "4"}, {40, "1"}, {210, "1"}, {220, "0"}, {230, "0"},
                          {0, "ARC"}, {10, "0"}, {20, "0"}, {40, "1"}, {50, "10"}, {51, "80"}, {230, "-1"},
                          {0, "LINE"}, {6, "BYLAYER"}, {10, "0"}, {20, "0"}, {30, "5"}, {11, "1"}, {21, "1"},
                          {0, "LWPOLYLINE"}, {6, "bylayer"}, {90, "2"}, {10, "3"}, {20, "3"}, {10, "3"}, {20, "3"}});
  ASSERT_EQ(Parse(blocks + Entities(ents)), 0) << error_;
  ASSERT_EQ(model_.lines.size(), 2u);
  // The block's line (1, 0) - (2, 0) scaled, turned by 30 degrees and set in
  // the plane seen from below.
  const DxfLine& fromBlock = model_.lines[0];
  EXPECT_NEAR(fromBlock.start.x, -10 - 2 * std::cos(M_PI / 6), 1e-9);
  EXPECT_NEAR(fromBlock.start.y, 20 + 2 * std::sin(M_PI / 6), 1e-9);
  EXPECT_NEAR(fromBlock.start.z, -5, 1e-9);
  EXPECT_NEAR(fromBlock.end.x, -10 - 4 * std::cos(M_PI / 6), 1e-9);
  const DxfLine& plain = model_.lines[1];
  EXPECT_EQ(plain.start.z, 5);
  EXPECT_EQ(plain.end.z, 5);
  EXPECT_EQ(plain.linetype, "");
  ASSERT_EQ(model_.circles.size(), 1u);
  EXPECT_EQ(model_.circles[0].center.x, -2);
  EXPECT_EQ(model_.circles[0].center.y, 3);
  EXPECT_EQ(model_.circles[0].center.z, -4);
  ASSERT_EQ(model_.arcs.size(), 1u);
  EXPECT_DOUBLE_EQ(model_.arcs[0].startAngle, 100);
  EXPECT_DOUBLE_EQ(model_.arcs[0].endAngle, 170);
  ASSERT_EQ(model_.polylines.size(), 1u);  // the circle in the plane x = 4
  EXPECT_EQ(model_.polylines[0].vertices.size(), 72u);
  EXPECT_TRUE(model_.polylines[0].closed);
  for (const auto& v : model_.polylines[0].vertices) EXPECT_NEAR(v.x, 4, 1e-9);
  ASSERT_EQ(model_.points.size(), 1u);
  EXPECT_EQ(model_.points[0].position.x, 3);
  EXPECT_EQ(model_.points[0].linetype, "bylayer");  // only BYLAYER and ByLayer mean by layer
}

TEST_F(DxfFile, RecursiveBlocksAreRefused) {
  std::string blocks = BlockSection(Dxf({{0, "BLOCK"}, {2, "A"}, {0, "INSERT"}, {2, "B"}, {10, "0"}, {20, "0"}, {0, "ENDBLK"},
                                         {0, "BLOCK"}, {2, "B"}, {0, "INSERT"}, {2, "A"}, {10, "1"}, {20, "1"}, {0, "ENDBLK"}}));
  ASSERT_EQ(Parse(blocks + Entities(Dxf({{0, "INSERT"}, {2, "A"}, {10, "0"}, {20, "0"}}))), 0);
  EXPECT_EQ(model_.skipped["BLOCK_RECURSIVE_OR_TOO_DEEP"], 1);
  EXPECT_EQ(model_.points.size(), 1u);
}

// Chains of 19 nested definitions, each placing the next 1 m to the east and
// the last holding a line. Read outermost first, the chain is cut at the 18th
// level: the 18th block is refused once, drawn as a point, and expanded
// whole later on its own. Read innermost first, every level is already
// expanded when it is placed, and nothing is cut.
std::string NestedChain(const std::string& prefix, bool innermostFirst) {
  std::vector<std::string> defs;
  for (int k = 0; k < 18; ++k) {
    defs.push_back("0\nBLOCK\n2\n" + prefix + std::to_string(k) + "\n10\n0\n20\n0\n30\n0\n0\nINSERT\n2\n" + prefix +
                   std::to_string(k + 1) + "\n10\n1\n20\n0\n0\nENDBLK\n");
  }
  defs.push_back("0\nBLOCK\n2\n" + prefix + "18\n10\n0\n20\n0\n30\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n");
  if (innermostFirst) std::reverse(defs.begin(), defs.end());
  std::string all;
  for (const std::string& d : defs) all += d;
  return all;
}

TEST_F(DxfFile, NestingIsCutAtItsDepthLimit) {
  std::string blocks = BlockSection(NestedChain("N", false) + NestedChain("R", true) +
                                    Dxf({{0, "BLOCK"}, {2, "T"}, {0, "TEXT"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, "x"},
                                         {0, "ENDBLK"}, {0, "BLOCK"}, {2, "*E"}, {0, "ENDBLK"}}));
  std::string ents = Dxf({{0, "INSERT"}, {2, "N0"}, {10, "0"}, {20, "0"},
                          {0, "INSERT"}, {2, "N17"}, {10, "0"}, {20, "100"},
                          {0, "INSERT"}, {2, "R0"}, {10, "0"}, {20, "200"},
                          {0, "INSERT"}, {2, "T"}, {10, "0"}, {20, "0"}, {41, "2"}, {42, "4"},
                          {0, "DIMENSION"}, {2, "*E"}});
  ASSERT_EQ(Parse(blocks + Entities(ents)), 0) << error_;
  EXPECT_EQ(model_.skipped["BLOCK_RECURSIVE_OR_TOO_DEEP"], 1);
  ASSERT_EQ(model_.points.size(), 1u);  // N17 where N16 places it
  EXPECT_NEAR(model_.points[0].position.x, 17, 1e-9);
  EXPECT_NEAR(model_.points[0].position.y, 0, 1e-9);
  ASSERT_EQ(model_.lines.size(), 2u);
  EXPECT_NEAR(model_.lines[0].start.x, 1, 1e-9);  // N17 on its own: N18 one metre east
  EXPECT_NEAR(model_.lines[0].start.y, 100, 1e-9);
  EXPECT_NEAR(model_.lines[1].start.x, 18, 1e-9);  // the whole R chain
  EXPECT_NEAR(model_.lines[1].start.y, 200, 1e-9);
  ASSERT_EQ(model_.texts.size(), 1u);
  EXPECT_DOUBLE_EQ(model_.texts[0].height, 3);  // the mean of the two scales
  EXPECT_EQ(model_.skipped["BLOCK_EMPTY"], 1);  // the dimension's block is defined but holds nothing
  EXPECT_EQ(model_.skipped.count("BLOCK_MISSING"), 0u);
  EXPECT_EQ(model_.insertCount, 5);  // the references of the drawing, not those inside blocks
}

TEST_F(DxfFile, ImagesAndDefinitions) {
  std::string objects = "0\nSECTION\n2\nOBJECTS\n" +
                        Dxf({{0, "IMAGEDEF"}, {5, "2f"}, {1, "ortho.tif"}, {0, "IMAGEDEF"}, {5, "30"}}) + "0\nENDSEC\n";
  std::string ents = Dxf({{0, "IMAGE"}, {8, "Img"}, {10, "1"}, {20, "2"}, {11, "0.5"}, {21, "0"}, {12, "0"}, {22, "0.5"},
                          {13, "640"}, {23, "480"}, {340, "2F"},
                          {0, "IMAGE"}, {340, "99"},
                          {0, "IMAGE"}, {67, "2"}});
  ASSERT_EQ(Parse("0\nSECTION\n2\nENTITIES\n" + ents + "0\nENDSEC\n" + objects + "0\nEOF\n"), 0);
  ASSERT_EQ(model_.images.size(), 2u);
  EXPECT_EQ(model_.images[0].file, "ortho.tif");
  EXPECT_EQ(model_.images[0].layer, "Img");
  EXPECT_EQ(model_.images[1].file, "");
  EXPECT_EQ(model_.skipped["IMAGE"], 1);  // the paper-space one
  EXPECT_EQ(model_.references, std::vector<std::string>{"ortho.tif"});
  EXPECT_EQ(model_.PrimitiveCount(), 0u);
  ASSERT_EQ(model_.layerColors.size(), 1u);
  EXPECT_TRUE(model_.layerColors.contains("0"));
}

TEST(Sampling, ArcsBulgesAndNurbs) {
  std::vector<DxfXyz> pts;
  SampleArc(pts, 0, 0, 1, 0, M_PI / 180, 0, 0, true);
  EXPECT_EQ(pts.size(), 3u);
  pts.clear();
  SampleArc(pts, 0, 0, 1, 0, 10.1 * M_PI / 180, 0, 0, true);
  EXPECT_EQ(pts.size(), 4u);
  auto half = ExpandBulges({{0, 0, 0}, {10, 0, 0}}, {1, 0}, false);
  ASSERT_EQ(half.size(), 37u);
  EXPECT_NEAR(half[18].x, 5, 1e-9);
  EXPECT_NEAR(half[18].y, -5, 1e-9);
  std::vector<DxfXyz> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(ExpandBulges(square, {0, 1e-13, 0, 0}, true).size(), 4u);
  std::vector<DxfXyz> ctrl{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  auto curve = SampleNurbs(3, ctrl, {1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
  ASSERT_EQ(curve.size(), 17u);
  EXPECT_NEAR(curve.back().x, 4, 1e-12);
  EXPECT_TRUE(SampleNurbs(3, ctrl, {}, {0, 0, 0, 1, 1, 1, 1}).empty());
  EXPECT_TRUE(SampleNurbs(3, ctrl, {}, {1, 1, 1, 1, 1, 1, 1, 1}).empty());

  // A clockwise quarter turns clockwise; a full ellipse steps in its parameter and
  // ends on its start.
  pts.clear();
  SampleArc(pts, 0, 0, 1, 0, -M_PI / 2, 0, 0, true);
  ASSERT_EQ(pts.size(), 19u);
  EXPECT_LT(pts[1].y, 0);
  EXPECT_NEAR(pts.back().y, -1, 1e-12);
  pts.clear();
  SampleEllipse(pts, {0, 0, 0}, {2, 0, 0}, 0.5, {0, 0, 3}, 0, 2 * M_PI, true);
  ASSERT_EQ(pts.size(), 73u);
  EXPECT_NEAR(pts[18].y, 1, 1e-12);
  EXPECT_NEAR(pts.back().x, 2, 1e-12);
  // A bulge on coincident points is a straight segment; the closing segment's arc
  // stops short of P0, which the closed flag joins.
  EXPECT_EQ(ExpandBulges({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {1, 0, 0}, false).size(), 3u);
  auto closedArc = ExpandBulges({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 0, 0, 1}, true);
  ASSERT_EQ(closedArc.size(), 39u);
  EXPECT_NEAR(closedArc[3 + 18].x, -5, 1e-9);  // the half circle lies outside the square
  EXPECT_GT(std::hypot(closedArc.back().x, closedArc.back().y), 1e-6);
}

TEST_F(DxfFile, ComplexKinds) {
  std::string body = Dxf({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {40, "0.5"}, {41, "0"}, {42, "6.283185307179586"},
                          {0, "SOLID"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {12, "0"}, {22, "10"}, {13, "10"}, {23, "10"},
                          {0, "LEADER"}, {71, "0"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "1"},
                          {0, "POLYLINE"}, {70, "16"}, {71, "3"}, {72, "4"}});
  ASSERT_EQ(Parse(Entities(body)), 0);
  ASSERT_EQ(model_.polylines.size(), 3u);
  EXPECT_EQ(model_.polylines[0].vertices.size(), 72u);
  EXPECT_TRUE(model_.polylines[0].closed);
  EXPECT_EQ(model_.polylines[1].vertices[2].x, 10);
  EXPECT_EQ(model_.polylines[1].vertices[2].y, 10);
  EXPECT_EQ(model_.approximated["SOLID_OUTLINE_ONLY"], 1);
  EXPECT_EQ(model_.approximated.count("LEADER_WITHOUT_ARROWHEAD"), 0u);
  EXPECT_EQ(model_.skipped["POLYLINE_MESH_INCONSISTENT"], 1);
}

// Curves and surfaces the drawing cannot hold, each as the polylines it becomes:
// their point counts, closure and the code it is counted under.
TEST_F(DxfFile, CurvesAndSurfacesBecomePolylines) {
  const std::string cubeMesh = [] {
    std::string s = "0\nMESH\n100\nAcDbSubDMesh\n71\n2\n72\n0\n91\n0\n92\n8\n";
    for (int v = 0; v < 8; ++v)
      s += "10\n" + std::to_string(v & 1) + "\n20\n" + std::to_string((v >> 1) & 1) + "\n30\n" +
           std::to_string(v >> 2) + "\n";
    s += "93\n30\n";
    for (const char* face : {"0 1 3 2", "4 5 7 6", "0 1 5 4", "2 3 7 6", "0 2 6 4", "1 3 7 5"}) {
      s += "90\n4\n";
      for (const char* c = face; *c; ++c)
        if (*c != ' ') s += std::string("90\n") + *c + "\n";
    }
    return s + "90\n0\n";
  }();
  const std::string clampedSpline = "0\nSPLINE\n70\n8\n71\n3\n72\n8\n73\n4\n" +
                                    std::string("40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n") +
                                    "10\n0\n20\n0\n10\n1\n20\n2\n10\n3\n20\n2\n10\n4\n20\n0\n";
  const std::string shortKnots = "0\nSPLINE\n70\n8\n71\n3\n40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n" +
                                 std::string("10\n0\n20\n0\n10\n1\n20\n2\n10\n3\n20\n2\n10\n4\n20\n0\n");
  std::string meshVertices;
  for (int k = 0; k < 12; ++k)
    meshVertices += "0\nVERTEX\n70\n64\n10\n" + std::to_string(k % 4) + "\n20\n" + std::to_string(k / 4) + "\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<size_t> sizes;  // points of each polyline, in order
    std::vector<bool> closed;
    const char* code;  // approximated or skipped code, empty for none
  };
  const std::vector<Case> cases = {
      {"half ellipse", Dxf({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {40, "0.5"}, {41, "0"},
                            {42, "3.141592653589793"}}),
       {37}, {false}, ""},
      {"end below start", Dxf({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {40, "0.5"},
                               {41, "3.141592653589793"}, {42, "0"}}),
       {37}, {false}, ""},
      {"ellipse whose ratio and normal are no numbers",
       Dxf({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {40, "x"}, {230, "?"}}), {72}, {true}, ""},
      {"clamped spline", clampedSpline, {17}, {false}, ""},
      {"spline of 7 knots", shortKnots, {4}, {false}, "SPLINE_WITHOUT_KNOTS"},
      {"spline of 7 knots with fit points",
       shortKnots + "11\n0\n21\n0\n11\n2\n21\n1\n11\n4\n21\n0\n", {3}, {false}, "SPLINE_WITHOUT_KNOTS"},
      {"3dface bow-tie", Dxf({{0, "3DFACE"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "10"}, {21, "0"}, {31, "0"},
                              {12, "0"}, {22, "10"}, {32, "0"}, {13, "10"}, {23, "10"}, {33, "0"}}),
       {4}, {true}, "3DFACE_OUTLINE_ONLY"},
      {"solid triangle", Dxf({{0, "SOLID"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {12, "0"}, {22, "10"}}),
       {4}, {true}, "SOLID_OUTLINE_ONLY"},
      {"solid square", Dxf({{0, "SOLID"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {12, "0"}, {22, "10"},
                            {13, "10"}, {23, "10"}}),
       {4}, {true}, "SOLID_OUTLINE_ONLY"},
      {"trace seen from below", Dxf({{0, "TRACE"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {12, "0"}, {22, "10"},
                                     {13, "10"}, {23, "10"}, {210, "0"}, {220, "0"}, {230, "-1"}}),
       {4}, {true}, "TRACE_OUTLINE_ONLY"},
      {"cube mesh", cubeMesh, {4, 4, 4, 4, 4, 4}, {true, true, true, true, true, true}, "MESH_AS_OUTLINES"},
      {"polyface triangle",
       "0\nPOLYLINE\n66\n1\n70\n64\n71\n3\n72\n1\n" + std::string("0\nVERTEX\n70\n192\n10\n0\n20\n0\n") +
           "0\nVERTEX\n70\n192\n10\n10\n20\n0\n0\nVERTEX\n70\n192\n10\n0\n20\n10\n" +
           "0\nVERTEX\n70\n128\n10\n0\n20\n0\n71\n1\n72\n2\n73\n-3\n0\nSEQEND\n",
       {3}, {true}, "POLYFACE_AS_OUTLINES"},
      {"polygon mesh", "0\nPOLYLINE\n66\n1\n70\n16\n71\n3\n72\n4\n" + meshVertices + "0\nSEQEND\n",
       {4, 4, 4, 3, 3, 3, 3}, {false, false, false, false, false, false, false}, "POLYLINE_MESH_AS_WIRES"},
      {"polygon mesh short of a vertex",
       "0\nPOLYLINE\n66\n1\n70\n16\n71\n3\n72\n4\n" + meshVertices.substr(0, meshVertices.rfind("0\nVERTEX")) +
           "0\nSEQEND\n",
       {}, {}, "POLYLINE_MESH_INCONSISTENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_ = {};
    ASSERT_EQ(Parse(Entities(c.body)), 0) << error_;
    ASSERT_EQ(model_.polylines.size(), c.sizes.size());
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ(model_.polylines[k].vertices.size(), c.sizes[k]) << "polyline " << k;
      EXPECT_EQ(model_.polylines[k].closed, c.closed[k]) << "polyline " << k;
    }
    const std::string code = c.code;
    if (code.empty()) {
      EXPECT_TRUE(model_.approximated.empty());
      EXPECT_TRUE(model_.skipped.empty());
    } else {
      EXPECT_EQ(model_.approximated[code] + model_.skipped[code], 1);
    }
    if (code == "3DFACE_OUTLINE_ONLY") {  // corners as they stand: 1, 2, 3, 4
      EXPECT_EQ(model_.polylines[0].vertices[2].x, 0);
      EXPECT_EQ(model_.polylines[0].vertices[2].y, 10);
    }
    if (code == "SOLID_OUTLINE_ONLY") {  // corners 1, 2, 4, 3 with the fourth the third
      EXPECT_EQ(model_.polylines[0].vertices[2].y, 10);
      EXPECT_EQ(model_.polylines[0].vertices[3].y, 10);
    }
    if (code == "MESH_AS_OUTLINES") {  // the last vertex, (1, 1, 1), has its y and z: it is in three faces
      int corner = 0;
      for (const auto& polyline : model_.polylines)
        for (const DxfXyz& v : polyline.vertices) corner += v.x == 1 && v.y == 1 && v.z == 1;
      EXPECT_EQ(corner, 3);
    }
    if (std::string(c.name) == "end below start") {  // from pi to 2 pi: below the major axis
      EXPECT_NEAR(model_.polylines[0].vertices[18].y, -5, 1e-9);
    }
    if (std::string(c.name) == "ellipse whose ratio and normal are no numbers") {  // a circle of radius 10
      EXPECT_NEAR(model_.polylines[0].vertices[18].y, 10, 1e-9);
    }
    if (std::string(c.name) == "solid square") {  // stored as a strip, drawn round: (10, 10) before (0, 10)
      EXPECT_EQ(model_.polylines[0].vertices[2].x, 10);
      EXPECT_EQ(model_.polylines[0].vertices[3].x, 0);
    }
    if (std::string(c.name) == "trace seen from below") {  // its frame mirrors x
      EXPECT_EQ(model_.polylines[0].vertices[1].x, -10);
      EXPECT_EQ(model_.polylines[0].vertices[2].x, -10);
      EXPECT_EQ(model_.polylines[0].vertices[2].y, 10);
    }
    if (std::string(c.name) == "polyface triangle") EXPECT_EQ(model_.polylines[0].vertices[2].y, 10);
  }
}

}  // namespace
}  // namespace lumetra::cartex

namespace lumetra::cartex {
namespace {

std::string HatchSquare(const std::string& fill, const std::string& pattern, const std::string& extra = "") {
  return "0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nX\n70\n" + fill + "\n91\n" + (extra.empty() ? "1" : "2") +
         "\n92\n2\n72\n0\n73\n1\n93\n4\n10\n0\n20\n0\n10\n10\n20\n0\n10\n10\n20\n10\n10\n0\n20\n10\n97\n0\n" + extra +
         pattern;
}

TEST_F(DxfFile, Hatches) {
  const std::string family = "78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n1\n79\n0\n";
  const std::string hole = "92\n2\n72\n0\n73\n1\n93\n4\n10\n4\n20\n4\n10\n6\n20\n4\n10\n6\n20\n6\n10\n4\n20\n6\n97\n0\n";
  std::string body = HatchSquare("1", "") + HatchSquare("0", family) + HatchSquare("0", family, hole) +
                     HatchSquare("0", "78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n0.001\n79\n0\n") +
                     "0\nHATCH\n100\nAcDbHatch\n91\n1\n92\n0\n93\n1\n72\n5\n" +
                     "0\nHATCH\n100\nAcDbHatch\n70\n0\n91\n1\n92\n0\n93\n4\n"
                     "72\n1\n10\n0\n20\n0\n11\n10\n21\n0\n72\n1\n10\n10\n20\n0\n11\n10\n21\n10\n"
                     "72\n1\n10\n10\n20\n10\n11\n0\n21\n10\n72\n1\n10\n0\n20\n10\n11\n0\n21\n0\n97\n0\n";
  ASSERT_EQ(Parse(Entities(body)), 0);
  EXPECT_EQ(model_.approximated["HATCH_FILL_AS_OUTLINE"], 1);
  EXPECT_EQ(model_.approximated["HATCH_PATTERN_TOO_DENSE_AS_OUTLINE"], 1);
  EXPECT_EQ(model_.approximated["HATCH_NO_PATTERN_AS_OUTLINE"], 1);
  EXPECT_EQ(model_.skipped["HATCH_UNREADABLE"], 1);
  // Ten lines at y = 0..9 across the plain square, then the square with a hole.
  ASSERT_GE(model_.lines.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(model_.lines[i].start.y, i, 1e-9);
    EXPECT_NEAR(model_.lines[i].start.x, 0, 1e-9);
    EXPECT_NEAR(model_.lines[i].end.x, 10, 1e-9);
  }
  size_t holeLines = model_.lines.size() - 10;
  EXPECT_EQ(holeLines, 12u);  // the lines at y = 4 and y = 5 stop at the hole
  ASSERT_EQ(model_.polylines.size(), 3u);
  for (const auto& p : model_.polylines) {
    EXPECT_EQ(p.vertices.size(), 4u);
    EXPECT_TRUE(p.closed);
  }
}

TEST_F(DxfFile, HatchDashesFillsAndFrames) {
  auto hatch = [](const std::string& head, const char* x1, const char* y0, const char* y1, const std::string& tail) {
    return "0\nHATCH\n100\nAcDbHatch\n" + head + "91\n1\n92\n2\n72\n0\n73\n1\n93\n4\n10\n2\n20\n" + y0 +
           "\n10\n" + x1 + "\n20\n" + y0 + "\n10\n" + x1 + "\n20\n" + y1 + "\n10\n2\n20\n" + y1 + "\n97\n0\n" + tail;
  };
  // One line at y = 0 across x = 2 to 17 with the dashes (5, -5) anchored at the
  // line's origin: 2 to 5 and 10 to 15.
  ASSERT_EQ(Parse(Entities(hatch("30\n0\n2\nX\n70\n0\n", "17", "-1", "1",
                                 "78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n20\n79\n2\n49\n5\n49\n-5\n"))),
            0);
  ASSERT_EQ(model_.lines.size(), 2u);
  const double dashes[2][2] = {{2, 5}, {10, 15}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(model_.lines[i].start.x, dashes[i][0], 1e-9);
    EXPECT_NEAR(model_.lines[i].end.x, dashes[i][1], 1e-9);
    EXPECT_NEAR(model_.lines[i].start.y, 0, 1e-9);
  }
  EXPECT_TRUE(model_.approximated.empty());

  // A gradient is drawn as its outline even with pattern lines; a family whose
  // offset runs along its own lines adds nothing and sets no code.
  model_ = {};
  const std::string family = "78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n1\n79\n0\n";
  ASSERT_EQ(Parse(Entities(hatch("30\n0\n2\nX\n70\n0\n", "12", "0", "10", family + "450\n1\n"))), 0);
  EXPECT_EQ(model_.approximated["HATCH_FILL_AS_OUTLINE"], 1);
  EXPECT_TRUE(model_.lines.empty());
  model_ = {};
  ASSERT_EQ(Parse(Entities(hatch("30\n0\n2\nX\n70\n0\n", "12", "0", "10",
                                 "78\n1\n53\n0\n43\n0\n44\n0\n45\n1\n46\n0\n79\n0\n"))),
            0);
  EXPECT_EQ(model_.PrimitiveCount(), 0u);
  EXPECT_TRUE(model_.approximated.empty());
  EXPECT_TRUE(model_.skipped.empty());

  // Seen from below (extrusion 0, 0, -1) the outline is mirrored in x and z.
  model_ = {};
  ASSERT_EQ(Parse(Entities(hatch("30\n3\n210\n0\n220\n0\n230\n-1\n2\nSOLID\n70\n1\n", "12", "0", "10", ""))), 0);
  ASSERT_EQ(model_.polylines.size(), 1u);
  const auto& v = model_.polylines[0].vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1].x, -12);
  EXPECT_EQ(v[1].y, 0);
  EXPECT_EQ(v[1].z, -3);
}

TEST_F(DxfFile, HatchArcEdgeAnglesFarApart) {
  // An arc edge from 30000 to 90 degrees, counter-clockwise: it starts at 120
  // degrees and sweeps 330 degrees to end at 90, however many turns lie between
  // the two angles as written.
  const std::string arc =
      "0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nSOLID\n70\n1\n91\n1\n92\n0\n93\n1\n"
      "72\n2\n10\n0\n20\n0\n40\n1\n50\n30000\n51\n90\n73\n1\n97\n0\n";
  ASSERT_EQ(Parse(Entities(arc)), 0);
  ASSERT_EQ(model_.polylines.size(), 1u);
  const auto& v = model_.polylines[0].vertices;
  ASSERT_EQ(v.size(), 67u);  // 66 chords of 5 degrees, open at the gap of 30 degrees
  EXPECT_NEAR(v.front().x, std::cos(120 * M_PI / 180), 1e-9);
  EXPECT_NEAR(v.front().y, std::sin(120 * M_PI / 180), 1e-9);
  EXPECT_NEAR(v.back().x, 0, 1e-9);
  EXPECT_NEAR(v.back().y, 1, 1e-9);
}

// Boundary data that stops short makes the whole hatch unreadable; a spline
// edge reads its fit points only in drawings of 2010 (AC1024) and later.
TEST_F(DxfFile, HatchBoundaryGroupsAndSplineFitData) {
  const std::string square = "91\n1\n92\n2\n72\n0\n73\n1\n";
  struct Unreadable {
    const char* what;
    std::string path;
  };
  const Unreadable unreadable[] = {
      {"no vertex count", square + "10\n0\n20\n0\n"},
      {"a vertex without 20", square + "93\n2\n10\n0\n20\n0\n10\n5\n42\n0\n"},
  };
  for (const Unreadable& u : unreadable) {
    SCOPED_TRACE(u.what);
    model_ = {};
    ASSERT_EQ(Parse(Entities("0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nSOLID\n70\n1\n" + u.path)), 0) << error_;
    EXPECT_EQ(model_.skipped["HATCH_UNREADABLE"], 1);
    EXPECT_EQ(model_.PrimitiveCount(), 0u);
    EXPECT_TRUE(model_.approximated.empty());
  }
  // A spline edge whose knots do not fit its control points samples nothing:
  // the outline is its three fit points, or, where the version has no fit
  // data, its two control points (the group 97 then counts source objects).
  const std::string spline =
      "0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nSOLID\n70\n1\n91\n1\n92\n0\n93\n1\n"
      "72\n4\n94\n3\n73\n0\n74\n0\n95\n0\n96\n2\n10\n0\n20\n0\n10\n10\n20\n0\n"
      "97\n3\n11\n0\n21\n0\n11\n5\n21\n5\n11\n10\n21\n0\n";
  for (const auto& [version, vertices] : {std::pair<const char*, size_t>{"AC1024", 3}, {"AC1021", 2}}) {
    SCOPED_TRACE(version);
    model_ = {};
    const std::string header = std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n") + version + "\n0\nENDSEC\n";
    ASSERT_EQ(Parse(header + Entities(spline)), 0) << error_;
    ASSERT_EQ(model_.polylines.size(), 1u);
    EXPECT_EQ(model_.polylines[0].vertices.size(), vertices);
    EXPECT_EQ(model_.approximated["HATCH_FILL_AS_OUTLINE"], 1);
  }
}

// The hatches of the drawings ezdxf wrote in every version from R2000 on (its
// inventory: a solid hatch over the square 110..130 x 0..20, and ANSI31 at
// scale 0.5 over the square 140..160 x 0..20 with the hole 145..155 x 5..15).
// ANSI31 is one family at 45 degrees, 3.175 apart, here 1.5875: the lines
// y - x = k * 2.245064 for k = -71..-54 cross the square, and those for
// k = -66..-58 also cross the hole, so 18 + 9 segments, each from boundary to
// boundary and inside the square but outside the hole.
TEST_F(DxfFile, HatchesOfRealDrawingsFollowTheirBoundaries) {
  for (const char* file : {"data/dxf/generated/generated_R2000.dxf", "data/dxf/generated/generated_R2010.dxf",
                           "data/dxf/generated/generated_R2018.dxf"}) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    model_ = {};
    ASSERT_EQ(ParseDxf(path, model_, error_, nullptr), 0) << error_;
    EXPECT_EQ(model_.approximated["HATCH_FILL_AS_OUTLINE"], 1);
    EXPECT_EQ(model_.approximated.count("HATCH_PATTERN_TOO_DENSE_AS_OUTLINE"), 0u);
    std::vector<const DxfPolyline*> outlines;
    for (const DxfPolyline& p : model_.polylines)
      if (p.layer == "HATCH") outlines.push_back(&p);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_TRUE(outlines[0]->closed);
    const std::vector<std::pair<double, double>> corners = {{110, 0}, {130, 0}, {130, 20}, {110, 20}};
    ASSERT_EQ(outlines[0]->vertices.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
      EXPECT_NEAR(outlines[0]->vertices[i].x, corners[i].first, 1e-9);
      EXPECT_NEAR(outlines[0]->vertices[i].y, corners[i].second, 1e-9);
    }
    const auto onSquare = [](double x, double y, double x0, double y0, double side) {
      const bool inX = x > x0 - 1e-6 && x < x0 + side + 1e-6, inY = y > y0 - 1e-6 && y < y0 + side + 1e-6;
      return (inY && (std::fabs(x - x0) < 1e-6 || std::fabs(x - x0 - side) < 1e-6)) ||
             (inX && (std::fabs(y - y0) < 1e-6 || std::fabs(y - y0 - side) < 1e-6));
    };
    const double step = 1.5875 * std::sqrt(2.0);
    std::map<long, int> perLine;
    for (const DxfLine& l : model_.lines) {
      if (l.layer != "HATCH") continue;
      const double dx = l.end.x - l.start.x, dy = l.end.y - l.start.y;
      EXPECT_GT(dx, 0);
      EXPECT_NEAR(dx, dy, 1e-9);  // 45 degrees
      for (const DxfXyz& p : {l.start, l.end})
        EXPECT_TRUE(onSquare(p.x, p.y, 140, 0, 20) || onSquare(p.x, p.y, 145, 5, 10)) << p.x << " " << p.y;
      const double mx = (l.start.x + l.end.x) / 2, my = (l.start.y + l.end.y) / 2;
      EXPECT_TRUE(mx > 140 && mx < 160 && my > 0 && my < 20);
      EXPECT_FALSE(mx > 145 && mx < 155 && my > 5 && my < 15);
      const double k = (l.start.y - l.start.x) / step;
      EXPECT_NEAR(k, std::round(k), 1e-6);
      ++perLine[std::lround(k)];
    }
    ASSERT_EQ(perLine.size(), 18u);
    EXPECT_EQ(perLine.begin()->first, -71);
    EXPECT_EQ(perLine.rbegin()->first, -54);
    for (const auto& [k, segments] : perLine) EXPECT_EQ(segments, k >= -66 && k <= -58 ? 2 : 1) << "line " << k;
  }
}

// The block references of the same drawings: SURVEY_MARK (a circle of radius
// 0.5 and two crossed lines 1.5 long on layer 0, base point at the origin)
// placed on layer BLOCKS at (120, 40), (135, 45) and (150, 40), turned by 10,
// 20 and 30 degrees, as ezdxf reads them back. The three dimensions' anonymous
// blocks are references too, so the drawing counts six.
TEST_F(DxfFile, BlockReferencesOfRealDrawingsLandWhereEzdxfReadsThem) {
  for (const char* file : {"data/dxf/generated/generated_R2000.dxf", "data/dxf/generated/generated_R2018.dxf"}) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    model_ = {};
    ASSERT_EQ(ParseDxf(path, model_, error_, nullptr), 0) << error_;
    EXPECT_EQ(model_.insertCount, 6);
    EXPECT_EQ(model_.skipped.count("BLOCK_MISSING"), 0u);
    EXPECT_EQ(model_.skipped.count("BLOCK_RECURSIVE_OR_TOO_DEEP"), 0u);
    struct Mark {
      double x, y, degrees;
    };
    const Mark marks[] = {{120, 40, 10}, {135, 45, 20}, {150, 40, 30}};
    std::vector<const DxfCircle*> circles;
    for (const DxfCircle& c : model_.circles)
      if (c.layer == "BLOCKS") circles.push_back(&c);
    std::vector<const DxfLine*> lines;
    for (const DxfLine& l : model_.lines)
      if (l.layer == "BLOCKS") lines.push_back(&l);
    ASSERT_EQ(circles.size(), 3u);
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
      const Mark& m = marks[i];
      EXPECT_NEAR(circles[i]->center.x, m.x, 1e-9);
      EXPECT_NEAR(circles[i]->center.y, m.y, 1e-9);
      EXPECT_NEAR(circles[i]->radius, 0.5, 1e-12);
      const double r = m.degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
      // (-0.75, 0) - (0.75, 0), then (0, -0.75) - (0, 0.75), each turned.
      const double ends[2][4] = {{-0.75 * c, -0.75 * s, 0.75 * c, 0.75 * s}, {0.75 * s, -0.75 * c, -0.75 * s, 0.75 * c}};
      for (int k = 0; k < 2; ++k) {
        const DxfLine& l = *lines[2 * i + k];
        EXPECT_NEAR(l.start.x, m.x + ends[k][0], 1e-9);
        EXPECT_NEAR(l.start.y, m.y + ends[k][1], 1e-9);
        EXPECT_NEAR(l.end.x, m.x + ends[k][2], 1e-9);
        EXPECT_NEAR(l.end.y, m.y + ends[k][3], 1e-9);
      }
    }
  }
}

// A pattern count far beyond the lines the file holds is not walked to its
// end: the lines there are read and the hatch is drawn from them, within a
// modest memory limit.
TEST_F(DxfFile, HatchPatternCountBeyondItsLines) {
  const std::string hatch = HatchSquare("0", "78\n2000000000\n53\n0\n43\n0\n44\n0\n45\n0\n46\n1\n79\n0\n47\n0.5\n98\n0\n");
  const std::filesystem::path path = Write(Entities(hatch));
  const auto outcome = ::lumetra::testing::RunReaderInChild([&](std::string& why) {
    DxfModel model;
    if (ParseDxf(path, model, why, nullptr) != 0) return false;
    why = std::to_string(model.lines.size()) + " lines, " + std::to_string(model.approximated.size()) + " codes";
    std::fputs(why.c_str(), stderr);
    return model.lines.size() == 10 && model.approximated.empty();
  });
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(outcome.code, 0) << outcome.output;
}

}  // namespace
}  // namespace lumetra::cartex

namespace lumetra::cartex {
namespace {

TEST_F(DxfFile, Annotations) {
  std::string body =
      "0\nMULTILEADER\n8\nA\n300\nCONTEXT_DATA{\n41\n2\n41\n9\n12\n5\n22\n6\n171\n9\n304\nNote\n"
      "302\nLEADER{\n10\n4\n20\n0\n11\n2\n21\n0\n40\n3\n290\n1\n291\n1\n"
      "304\nLINE{\n10\n0\n20\n0\n10\n1\n20\n1\n305\n}\n304\nLINE{\n10\n0\n20\n5\n10\n2\n20\n2\n305\n}\n303\n}\n301\n}\n"
      "0\nTOLERANCE\n10\n1\n20\n2\n11\n0\n21\n1\n1\nA%%vB%%vC\n"
      "0\nACAD_TABLE\n2\n*T1\n100\nAcDbTable\n10\n1\n20\n1\n";
  ASSERT_EQ(Parse(Entities(body)), 0);
  // Each leader line, then its arrowhead (the drawing's default size 0.18), then the dogleg.
  ASSERT_EQ(model_.polylines.size(), 5u);
  EXPECT_EQ(model_.polylines[0].vertices.size(), 3u);
  EXPECT_EQ(model_.polylines[0].vertices[2].x, 4);
  EXPECT_TRUE(model_.polylines[1].closed);
  EXPECT_EQ(model_.polylines[1].vertices[0].x, 0);
  EXPECT_NEAR(std::hypot(model_.polylines[1].vertices[1].x, model_.polylines[1].vertices[1].y),
              std::hypot(0.18, 0.03), 1e-12);
  EXPECT_EQ(model_.polylines[4].vertices[1].x, 7);
  ASSERT_EQ(model_.texts.size(), 2u);
  EXPECT_EQ(model_.texts[0].text, "Note");
  EXPECT_EQ(model_.texts[0].alignment, 8);
  EXPECT_EQ(model_.texts[0].height, 2);
  EXPECT_EQ(model_.texts[1].text, "A | B | C");
  EXPECT_DOUBLE_EQ(model_.texts[1].rotation, 90);
  EXPECT_EQ(model_.approximated.count("MULTILEADER_WITHOUT_ARROWHEAD"), 0u);
  EXPECT_EQ(model_.approximated["TOLERANCE_TEXT_ONLY"], 1);
  EXPECT_EQ(model_.skipped["ACAD_TABLE_WITHOUT_BLOCK"], 1);
}

// Annotations missing their parts: what each still draws and counts.
TEST_F(DxfFile, AnnotationsWithoutTheirParts) {
  struct Case {
    const char* body;
    size_t texts, points;
    int alignment;  // of the first text
    const char* code;  // approximation counted, or nullptr for none
  } cases[] = {
      {"0\nMULTILEADER\n300\nC{\n171\n0\n304\nNote\n301\n}\n", 1, 0, 6, "MULTILEADER_WITHOUT_ARROWHEAD"},
      {"0\nMULTILEADER\n300\nC{\n301\n}\n", 0, 0, 0, "MULTILEADER_WITHOUT_ARROWHEAD"},
      {"0\nTOLERANCE\n10\n1\n1\nA%%vB\n", 0, 0, 0, nullptr},  // no group 20: nothing at all
      {"0\nTOLERANCE\n10\n1\n20\n2\n1\n\n", 0, 0, 0, "TOLERANCE_TEXT_ONLY"},
      {"0\nLEADER\n71\n0\n10\n1\n20\n2\n", 0, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(Entities(c.body)), 0) << c.body;
    EXPECT_EQ(model_.texts.size(), c.texts) << c.body;
    EXPECT_EQ(model_.points.size(), c.points) << c.body;
    if (c.texts) EXPECT_EQ(model_.texts[0].alignment, c.alignment) << c.body;
    if (c.code) EXPECT_EQ(model_.approximated[c.code], 1) << c.body;
    else EXPECT_TRUE(model_.approximated.empty()) << c.body;
    model_ = DxfModel{};
  }
}

TEST_F(DxfFile, TableWithoutBlockNameIsNotNamedByACellText) {
  // The first group 2 names the block; a group 2 after the table marker is a
  // piece of a long cell text.
  ASSERT_EQ(Parse(Entities("0\nACAD_TABLE\n2\n\n10\n1\n20\n1\n100\nAcDbTable\n2\nCell text\n")), 0);
  EXPECT_EQ(model_.skipped["ACAD_TABLE_WITHOUT_BLOCK"], 1);
  EXPECT_EQ(model_.skipped.count("BLOCK_MISSING"), 0u);
}

}  // namespace
}  // namespace lumetra::cartex

namespace lumetra::cartex {
namespace {

TEST_F(DxfFile, NestedReferencesStayWithinTheDrawingsBudget) {
  // B places 10,000 points; A holds a thousand references to B (ten million points,
  // from a few kilobytes). With a budget of 25,000 the expansion of A stops after one
  // copy of B; the drawing has its own budget and draws A and the point after it.
  std::string a = "0\nBLOCK\n2\nA\n";
  for (int i = 0; i < 1000; ++i) a += "0\nINSERT\n2\nB\n10\n0\n20\n0\n";
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nC\n0\nPOINT\n10\n0\n20\n0\n0\nENDBLK\n"
                       "0\nBLOCK\n2\nB\n0\nINSERT\n2\nC\n10\n0\n20\n0\n70\n100\n71\n100\n0\nENDBLK\n" +
                       a + "0\nENDBLK\n0\nENDSEC\n";
  std::string text = blocks + Entities("0\nINSERT\n2\nA\n10\n0\n20\n0\n0\nINSERT\n2\nC\n10\n5\n20\n5\n");
  DxfReadLimits limits;
  limits.placedThroughReferences = 25000;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(ParseDxf(Write(text), model_, error_, nullptr, limits), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING entity=INSERT block=B reason=block references would place more than 25000 "
                     "primitives in the blocks"),
            std::string::npos)
      << err;
  ASSERT_EQ(model_.points.size(), 10001u);
  EXPECT_EQ(model_.points.back().position.x, 5);
  // The drawing's own budget: three references to B are one too many.
  std::string threeB;
  for (int i = 0; i < 3; ++i) threeB += "0\nINSERT\n2\nB\n10\n0\n20\n0\n";
  ASSERT_EQ(ParseDxf(Write(blocks + Entities(threeB)), model_, error_, nullptr, limits), 0);
  EXPECT_EQ(model_.points.size(), 20000u);
}

TEST_F(DxfFile, HostileArrayIsBounded) {
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nPOINT\n10\n0\n20\n0\n0\nENDBLK\n0\nENDSEC\n";
  ASSERT_EQ(Parse(blocks + Entities("0\nINSERT\n2\nB\n10\n0\n20\n0\n70\n2000000000\n71\n2000000000\n")), 0);
  EXPECT_EQ(model_.points.size(), 2000000u);
}

}  // namespace
}  // namespace lumetra::cartex

namespace lumetra::cartex {
namespace {

TEST_F(DxfFile, SweepsStopAtOneTurnAndNonFiniteValuesAreRefused) {
  auto ellipse = [](const char* start, const char* end) {
    return Dxf({{0, "ELLIPSE"}, {5, "2F"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}, {40, "0.5"}, {41, start}, {42, end}});
  };
  struct Case {
    std::string body;
    size_t vertices;  // of the one polyline; 0: refused
    bool closed;
  } cases[] = {
      {ellipse("0", "1e9"), 72, true},         // many turns: one full ellipse
      {ellipse("1e9", "0"), 67, false},        // end far below the start: raised by whole turns
      {ellipse("0", "3.141592653589793"), 37, false},
      {ellipse("inf", "0"), 0, false},
      {ellipse("0", "nan"), 0, false},
      {Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "nan"}, {21, "1"}}), 0, false},
      {Dxf({{0, "CIRCLE"}, {10, "0"}, {20, "0"}, {40, "inf"}}), 0, false},
      {Dxf({{0, "TEXT"}, {10, "0"}, {20, "0"}, {50, "-inf"}, {1, "A"}}), 0, false},
      {Dxf({{0, "INSERT"}, {2, "B"}, {10, "0"}, {20, "0"}, {41, "inf"}}), 0, false},
      // Values that would not reach the output as NaN but bend it: a bulge of inf
      // (a circle some 1e15 times the chord), a NaN bulge (read as straight), a NaN
      // radius (nothing drawn, uncounted), a NaN knot (the control polygon instead).
      {Dxf({{0, "LWPOLYLINE"}, {90, "2"}, {10, "0"}, {20, "0"}, {42, "inf"}, {10, "1"}, {20, "0"}}), 0, false},
      {Dxf({{0, "LWPOLYLINE"}, {90, "2"}, {10, "0"}, {20, "0"}, {42, "nan"}, {10, "1"}, {20, "0"}}), 0, false},
      {Dxf({{0, "POLYLINE"}, {66, "1"}, {0, "VERTEX"}, {10, "0"}, {20, "0"}, {42, "-inf"}, {0, "VERTEX"}, {10, "1"},
            {20, "0"}, {0, "SEQEND"}}),
       0, false},
      {Dxf({{0, "CIRCLE"}, {10, "0"}, {20, "0"}, {40, "nan"}}), 0, false},
      {Dxf({{0, "SPLINE"}, {71, "1"}, {40, "0"}, {40, "0"}, {40, "nan"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"},
            {20, "1"}}),
       0, false},
      {"0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n1\n73\n1\n93\n3\n10\n0\n20\n0\n"
       "42\ninf\n10\n10\n20\n0\n10\n10\n20\n10\n97\n0\n",
       0, false},
      {Dxf({{0, "IMAGE"}, {5, "3A"}, {10, "nan"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "0"}, {22, "1"}, {13, "640"},
            {23, "480"}}),
       0, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(Entities(c.body)), 0) << c.body;
    if (c.vertices == 0) {
      EXPECT_EQ(model_.PrimitiveCount(), 0u) << c.body;
      EXPECT_TRUE(model_.images.empty()) << c.body;
      EXPECT_EQ(model_.skipped["NON_FINITE_VALUE"], 1) << c.body;
      EXPECT_EQ(model_.skipped.count("IMAGE"), 0u) << c.body;
      continue;
    }
    ASSERT_EQ(model_.polylines.size(), 1u) << c.body;
    EXPECT_EQ(model_.polylines[0].vertices.size(), c.vertices) << c.body;
    EXPECT_EQ(model_.polylines[0].closed, c.closed) << c.body;
  }
  // A finite block placed with a huge scale overflows: refused, not drawn as inf.
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nLINE\n10\n0\n20\n0\n11\n1e300\n21\n0\n0\nENDBLK\n0\nENDSEC\n";
  ASSERT_EQ(Parse(blocks + Entities("0\nINSERT\n2\nB\n10\n0\n20\n0\n41\n1e300\n")), 0);
  EXPECT_EQ(model_.PrimitiveCount(), 0u);
  EXPECT_EQ(model_.skipped["NON_FINITE_VALUE"], 1);
}

TEST_F(DxfFile, OutputStaysInProportionToTheInput) {
  // A spline of degree 40 is drawn through its control points, not evaluated (each
  // point would cost the square of the degree).
  std::string spline = "0\nSPLINE\n71\n40\n";
  for (int i = 0; i < 82; ++i) spline += "40\n" + std::to_string(i < 41 ? 0 : 1) + "\n";
  for (int i = 0; i < 41; ++i) spline += "10\n" + std::to_string(i) + "\n20\n" + std::to_string(i % 2) + "\n";
  ASSERT_EQ(Parse(Entities(spline)), 0);
  ASSERT_EQ(model_.polylines.size(), 1u);
  EXPECT_EQ(model_.polylines[0].vertices.size(), 41u);
  EXPECT_EQ(model_.approximated["SPLINE_WITHOUT_KNOTS"], 1);

  // A multiline of three elements whose vertices carry two offsets draws three
  // lines, the third at offset 0; a count of a million stops at 1024 lines.
  for (const auto& [count, lines] : {std::pair{"3", 3u}, std::pair{"1000000", 1024u}}) {
    model_ = {};
    std::string mline = Dxf({{0, "MLINE"}, {71, "0"}, {73, count}, {11, "0"}, {21, "0"}, {31, "0"}, {13, "0"},
                             {23, "1"}, {33, "0"}, {74, "1"}, {41, "0.5"}, {74, "1"}, {41, "-0.5"}, {11, "10"},
                             {21, "0"}, {31, "0"}, {13, "0"}, {23, "1"}, {33, "0"}, {74, "1"}, {41, "0.5"}, {74, "1"},
                             {41, "-0.5"}});
    ASSERT_EQ(Parse(Entities(mline)), 0);
    ASSERT_EQ(model_.polylines.size(), lines);
    EXPECT_NEAR(model_.polylines[0].vertices[1].y, 0.5, 1e-12);
    EXPECT_NEAR(model_.polylines[1].vertices[1].y, -0.5, 1e-12);
    EXPECT_NEAR(model_.polylines[2].vertices[1].y, 0, 1e-12);
  }
  model_ = {};

  // A pattern hatch far from the origin: the line numbers leave the integers, so the
  // pattern is too dense and the boundary is drawn.
  std::string far = "0\nHATCH\n100\nAcDbHatch\n30\n0\n2\nX\n70\n0\n91\n1\n92\n2\n72\n0\n73\n1\n93\n4\n";
  for (const char* corner : {"10\n1e20\n20\n1e20\n", "10\n1.00001e20\n20\n1e20\n", "10\n1.00001e20\n20\n1.00001e20\n",
                             "10\n1e20\n20\n1.00001e20\n"})
    far += corner;
  far += "97\n0\n78\n1\n53\n0\n43\n0\n44\n0\n45\n0\n46\n1e6\n79\n0\n";
  ASSERT_EQ(Parse(Entities(far)), 0);
  EXPECT_EQ(model_.approximated["HATCH_PATTERN_TOO_DENSE_AS_OUTLINE"], 1);
  ASSERT_EQ(model_.polylines.size(), 1u);
  EXPECT_EQ(model_.polylines[0].vertices.size(), 4u);
}

// Runs cartex on a reproducer in a child whose address space is limited; the child
// ends with the program's exit code.
int RunCartexLimited(const std::filesystem::path& input, const std::filesystem::path& output, rlim_t bytes,
                     const std::filesystem::path& errors) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  std::string program = std::string(bin ? bin : "bin") + "/cartex";
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    std::FILE* err = std::freopen(errors.c_str(), "w", stderr);
    (void)err;
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    (void)out;
    execl(program.c_str(), program.c_str(), input.c_str(), output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DxfFile, EllipseReproducersEndSmallUnderAMemoryLimit) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("cartex_repro_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* file;
    int exit;
  } cases[] = {
      {"repro/cartex_dxf/ellipse-sweep-1e9.dxf", 0},
      {"repro/cartex_dxf/ellipse-sweep-1e9-x8-2.4GB.dxf", 0},
      {"repro/cartex_dxf/ellipse-start-inf.dxf", 10},  // its only entity is refused: nothing to draw
  };
  for (const auto& c : cases) {
    fs::path input = ::lumetra::testing::SharedFile(c.file);
    if (input.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    fs::path output = dir / "out.vec", errors = dir / "err.txt";
    fs::remove(output);
    EXPECT_EQ(RunCartexLimited(input, output, rlim_t{1} << 30, errors), c.exit) << c.file;
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    if (c.exit == 0) EXPECT_LT(fs::file_size(output), 1u << 20) << c.file;
    else EXPECT_NE(text.find("WARNING entity=ELLIPSE"), std::string::npos) << text;
  }
  fs::remove_all(dir);
}

// Binary DXF of (code, value) pairs: two-byte codes, or one-byte codes (R12) with
// 255 before a wider code. Values by the group's type, for the codes used here.
std::string BinaryDxf(std::initializer_list<std::pair<int, const char*>> pairs, bool oneByteCodes) {
  std::string s("AutoCAD Binary DXF\r\n\x1a\0", 22);
  auto put = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  for (const auto& [code, value] : pairs) {
    if (oneByteCodes && code < 255) {
      s.push_back(static_cast<char>(code));
    } else {
      if (oneByteCodes) s.push_back(static_cast<char>(255));
      int16_t c = static_cast<int16_t>(code);
      put(&c, 2);
    }
    if ((code >= 10 && code <= 59) || (code >= 210 && code <= 239)) {
      double v = std::strtod(value, nullptr);
      put(&v, 8);
    } else if (code >= 60 && code <= 79) {
      int16_t v = static_cast<int16_t>(std::atoi(value));
      put(&v, 2);
    } else if (code >= 90 && code <= 99) {
      int32_t v = std::atoi(value);
      put(&v, 4);
    } else if (code == 310) {
      s.push_back(static_cast<char>(std::strlen(value)));
      s += value;
    } else {
      s += value;
      s.push_back('\0');
    }
  }
  return s;
}

TEST_F(DxfFile, BinaryDxfReadsLikeItsTextForm) {
  auto pairs = {std::pair<int, const char*>{0, "SECTION"}, {2, "ENTITIES"},
                {0, "LINE"}, {8, "Roads"}, {62, "3"}, {10, "0.1"}, {20, "1e-7"}, {30, "0"}, {11, "12345.678901234567"}, {21, "-2"},
                {0, "LWPOLYLINE"}, {90, "2"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "5"},
                {0, "TEXT"}, {10, "1"}, {20, "2"}, {40, "2.5"}, {1, "Caf\xe9"}, {1001, "APP"}, {1000, "x"},
                {0, "ENDSEC"}, {0, "EOF"}};
  std::string text;
  for (const auto& [c, v] : pairs) text += std::to_string(c) + "\n" + v + "\n";
  ASSERT_EQ(Parse(text), 0) << error_;
  DxfModel expected = model_;
  for (bool oneByte : {false, true}) {
    ASSERT_EQ(ParseDxf(Write(BinaryDxf(pairs, oneByte)), model_, error_, nullptr), 0) << error_;
    ASSERT_EQ(model_.lines.size(), 1u);
    EXPECT_EQ(model_.lines[0].layer, "Roads");
    EXPECT_EQ(model_.lines[0].color, 3);
    EXPECT_EQ(model_.lines[0].start.y, expected.lines[0].start.y);
    EXPECT_EQ(model_.lines[0].end.x, 12345.678901234567);  // every bit of the double
    ASSERT_EQ(model_.polylines.size(), 1u);
    EXPECT_TRUE(model_.polylines[0].closed);
    ASSERT_EQ(model_.texts.size(), 1u);
    EXPECT_EQ(model_.texts[0].text, expected.texts[0].text);
    ASSERT_EQ(model_.texts[0].xdata.size(), 1u);
    EXPECT_EQ(model_.texts[0].xdata[0].groups[0].value, "x");
  }
  // A value cut off by the end of the file.
  std::string cut = BinaryDxf(pairs, false);
  cut.resize(60);
  EXPECT_EQ(ParseDxf(Write(cut), model_, error_, nullptr), 1);
  EXPECT_EQ(error_, "truncated DXF pair");
}

TEST_F(DxfFile, BinaryAndTextTwinsOfARealDrawingAgree) {
  // The same AutoCAD 2010 part saved as binary and as text DXF (libdxfrw's test
  // pair, see data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(binary, "data/dxf/librecad/screw2012binary.dxf");
  LUMETRA_REQUIRE_SHARED(text, "data/dxf/librecad/screw2012ascii.DXF");
  DxfModel fromText;
  ASSERT_EQ(ParseDxf(text, fromText, error_, nullptr), 0) << error_;
  ASSERT_EQ(ParseDxf(binary, model_, error_, nullptr), 0) << error_;
  EXPECT_GT(fromText.PrimitiveCount(), 0u);
  EXPECT_EQ(model_.lines.size(), fromText.lines.size());
  EXPECT_EQ(model_.polylines.size(), fromText.polylines.size());
  EXPECT_EQ(model_.circles.size(), fromText.circles.size());
  EXPECT_EQ(model_.arcs.size(), fromText.arcs.size());
  EXPECT_EQ(model_.texts.size(), fromText.texts.size());
  EXPECT_EQ(model_.insertCount, fromText.insertCount);
  EXPECT_EQ(model_.skipped, fromText.skipped);
  EXPECT_EQ(model_.layerColors.size(), fromText.layerColors.size());
  ASSERT_FALSE(model_.lines.empty());
  EXPECT_NEAR(model_.lines.back().end.x, fromText.lines.back().end.x, 1e-9);
}

TEST_F(DxfFile, EmptyAndRepeatedEntitySections) {
  ASSERT_EQ(Parse("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"), 0) << error_;
  EXPECT_EQ(model_.PrimitiveCount(), 0u);
  std::string two = Entities("0\nPOINT\n10\n1\n20\n1\n0\nIMAGE\n10\n0\n20\n0\n");
  two.insert(two.size() - std::string("0\nEOF\n").size(),
             "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n1\nnot-an-image\n0\nENDSEC\n"
             "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n");
  ASSERT_EQ(Parse(two), 0) << error_;
  EXPECT_EQ(model_.points.size(), 1u);
  EXPECT_EQ(model_.lines.size(), 1u);
  EXPECT_EQ(model_.images.size(), 1u);
  EXPECT_TRUE(model_.references.empty());
  // Bytes after the end-of-file marker are not part of the drawing.
  ASSERT_EQ(Parse(Entities("0\nPOINT\n10\n1\n20\n1\n") + "\x1a trash\n"), 0) << error_;
  EXPECT_EQ(model_.points.size(), 1u);
}

TEST_F(DxfFile, InsertWithTiltedExtrusionLiesInItsPlane) {
  // Extrusion (1, 0, 0): the plane's x axis is world y, its y axis world z, and
  // its z axis world x. Insertion (2, 3, 4) of the plane is world (4, 2, 3).
  std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n"
      "0\nCIRCLE\n10\n0\n20\n0\n40\n1\n0\nTEXT\n10\n0\n20\n0\n1\nT\n0\nENDBLK\n0\nENDSEC\n";
  ASSERT_EQ(Parse(blocks + Entities("0\nINSERT\n2\nB\n10\n2\n20\n3\n30\n4\n50\n90\n210\n1\n220\n0\n230\n0\n")), 0);
  ASSERT_EQ(model_.lines.size(), 1u);
  auto near = [](const DxfXyz& p, double x, double y, double z) {
    return std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9 && std::fabs(p.z - z) < 1e-9;
  };
  EXPECT_TRUE(near(model_.lines[0].start, 4, 2, 3));
  EXPECT_TRUE(near(model_.lines[0].end, 4, 2, 4));  // (1, 0) turned by 90 degrees: along the plane's y
  ASSERT_TRUE(model_.circles.empty());
  ASSERT_EQ(model_.polylines.size(), 1u);  // the circle, upright in the plane x = 4
  EXPECT_EQ(model_.polylines[0].vertices.size(), 72u);
  for (const auto& v : model_.polylines[0].vertices) {
    EXPECT_NEAR(v.x, 4, 1e-9);
    EXPECT_NEAR(std::hypot(v.y - 2, v.z - 3), 1, 1e-9);
  }
  ASSERT_EQ(model_.texts.size(), 1u);
  EXPECT_TRUE(near(model_.texts[0].position, 4, 2, 3));
  EXPECT_TRUE(model_.approximated.empty());
}

// GDAL's drawings of blocks, hatches and solids set in mirrored and tilted
// planes: the outlines land where GDAL's reader puts them (the rings of its
// autotest, data/dxf/gdal/REFERENCE_gdal_ogr_dxf_expectations.json, without
// their closing point), and an MTEXT keeps its position whatever its extrusion.
TEST_F(DxfFile, PlanesOfTheExtrusionAgreeWithGdal) {
  LUMETRA_REQUIRE_SHARED(ocs, "data/dxf/gdal/ocs2wcs3.dxf");
  LUMETRA_REQUIRE_SHARED(mtext, "data/dxf/gdal/mtext-ocs-reduced.dxf");
  ASSERT_EQ(ParseDxf(ocs, model_, error_, nullptr), 0) << error_;
  struct Ring {
    const char* what;
    bool hasZ;
    std::vector<DxfXyz> points;
  };
  const Ring rings[] = {
      {"block seen from below", false, {{45, 20, 0}, {25, 20, 0}, {25, 40, 0}, {45, 40, 0}}},
      {"block in a tilted plane",
       true,
       {{10, 18, -76.3675323681472},
        {-10, 18, -76.3675323681472},
        {-10, 32.142135623731, -62.2253967444162},
        {10, 32.142135623731, -62.2253967444162}}},
      {"scaled and turned block in a tilted plane",
       true,
       {{49.7198871869889, -21.8420670839387, 75.1721817670195},
        {34.1976071850546, -17.0401066991021, 86.8340855568821},
        {41.9587471852111, -48.595846365317, 110.157893136607},
        {57.4810271871454, -53.3978067501536, 98.4959893467447}}},
      {"solid in a tilted plane", true, {{-10, 13, 124}, {8, 13, 124}, {5, 12, 123}, {10, 10, 121}}},
  };
  for (const Ring& ring : rings) {
    const auto same = [&ring](const DxfPolyline& p) {
      if (!p.closed || p.vertices.size() != ring.points.size()) return false;
      for (size_t i = 0; i < ring.points.size(); ++i) {
        const DxfXyz& a = p.vertices[i];
        const DxfXyz& b = ring.points[i];
        if (std::fabs(a.x - b.x) > 1e-6 || std::fabs(a.y - b.y) > 1e-6 || (ring.hasZ && std::fabs(a.z - b.z) > 1e-6))
          return false;
      }
      return true;
    };
    EXPECT_EQ(std::count_if(model_.polylines.begin(), model_.polylines.end(), same), 1) << ring.what;
  }

  model_ = DxfModel();
  ASSERT_EQ(ParseDxf(mtext, model_, error_, nullptr), 0) << error_;
  const auto tilted = std::find_if(model_.texts.begin(), model_.texts.end(), [](const DxfText& t) {
    return t.text == "MTEXT extrusion 0.2,0.4,0.894427191";
  });
  ASSERT_NE(tilted, model_.texts.end());
  EXPECT_NEAR(tilted->position.x, 320000.0, 1e-6);
  EXPECT_NEAR(tilted->position.y, 5815007.5, 1e-6);
  EXPECT_NEAR(tilted->position.z, 0.0, 1e-6);
}

TEST_F(DxfFile, LeaderArrowheadsFollowTheDimensionStyle) {
  std::string tables =
      "0\nSECTION\n2\nHEADER\n9\n$DIMASZ\n40\n0.5\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nDIMSTYLE\n70\n1\n0\nDIMSTYLE\n2\nBig\n40\n1.5\n41\n2\n0\nENDTAB\n0\nENDSEC\n";
  auto leader = [](const std::string& extra) {
    return "0\nLEADER\n100\nAcDbLeader\n" + extra + "10\n0\n20\n0\n10\n10\n20\n0\n10\n12\n20\n2\n";
  };
  struct Case {
    std::string extra;
    double size;  // 0: no arrowhead
  } cases[] = {
      {"3\nbig\n", 3},   // the style's 2 times its overall scale 1.5; names compare without case
      {"3\nNone\n", 0.5},  // an unknown style: the drawing's size
      {"3\nBig\n71\n0\n", 0},
      {"3\nBig\n1001\nACAD\n1000\nDSTYLE\n1002\n{\n1070\n41\n1040\n6\n1002\n}\n", 0},  // too long for the segment
      {"3\nBig\n1001\nACAD\n1000\nDSTYLE\n1002\n{\n1070\n41\n1040\n1\n1002\n}\n", 1.5},  // times the style's scale
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(tables + Entities(leader(c.extra))), 0);
    ASSERT_FALSE(model_.polylines.empty()) << c.extra;
    EXPECT_EQ(model_.polylines[0].vertices.size(), 3u);
    EXPECT_TRUE(model_.approximated.empty()) << c.extra;
    if (c.size == 0) {
      EXPECT_EQ(model_.polylines.size(), 1u) << c.extra;
      continue;
    }
    ASSERT_EQ(model_.polylines.size(), 2u) << c.extra;
    const auto& head = model_.polylines[1];
    EXPECT_TRUE(head.closed);
    ASSERT_EQ(head.vertices.size(), 3u);
    EXPECT_EQ(head.vertices[0].x, 0);
    EXPECT_NEAR(head.vertices[1].x, c.size, 1e-12) << c.extra;
    EXPECT_NEAR(head.vertices[1].y, c.size / 6, 1e-12) << c.extra;
    EXPECT_NEAR(head.vertices[2].y, -c.size / 6, 1e-12) << c.extra;
  }
  ASSERT_EQ(Parse(Entities("0\nLEADER\n10\n0\n20\n0\n")), 0);
  EXPECT_EQ(model_.approximated["LEADER_WITHOUT_ARROWHEAD"], 1);  // one vertex: nowhere to point
}

// One entity's groups fed to the accumulator as the entity loop does (a
// VERTEX or SEQEND of a POLYLINE comes as code 0).
DxfEntityFields ReadEntity(const char* kind, std::initializer_list<std::pair<int, const char*>> pairs) {
  DxfEntityFields f;
  f.kind = kind;
  ResetDxfEntityFields(f);
  f.keepRawPairs = IsDxfComplexKind(f.kind);
  for (const auto& [code, value] : pairs) ReadDxfEntityGroup(f, code, value);
  return f;
}

TEST(DxfEntityGroups, KindRulesEmbeddedObjectsAndFaceRecords) {
  // A face record keeps its signed non-zero indices; a spline frame point is
  // dropped; a mesh vertex (128 + 64) stays a vertex.
  DxfEntityFields poly = ReadEntity("POLYLINE", {{30, "5"},
                                                 {0, "VERTEX"}, {10, "1"}, {20, "2"}, {70, "192"},
                                                 {0, "VERTEX"}, {10, "3"}, {20, "4"}, {70, "16"},
                                                 {0, "VERTEX"}, {10, "0"}, {20, "0"}, {70, "128"},
                                                 {71, "1"}, {72, "2"}, {73, "0"}, {74, "-3"}, {8, "not the layer"},
                                                 {0, "SEQEND"}, {8, "after"}});
  ASSERT_EQ(poly.vertices.size(), 1u);
  EXPECT_EQ(poly.vertices[0].z, 5);
  ASSERT_EQ(poly.faces.size(), 1u);
  EXPECT_EQ(poly.faces[0], (std::vector<int32_t>{1, 2, -3}));
  EXPECT_EQ(poly.layer, "after");  // a vertex's own groups stay with the vertex
  // The embedded object's 10, 40 and 1 leave the MTEXT; extended data after it is read.
  DxfEntityFields mtext = ReadEntity("MTEXT", {{1040, "no application yet"}, {10, "1"}, {40, "2.5"}, {1, "text"},
                                               {101, "Embedded Object"}, {100, "AcDbEmbedded"}, {10, "9"},
                                               {40, "9"}, {1, "inner"}, {1001, "APP"}, {1040, "7"}});
  EXPECT_EQ(mtext.point.x, 1);
  EXPECT_EQ(mtext.textHeight, 2.5);
  EXPECT_EQ(mtext.text, "text");
  EXPECT_EQ(mtext.subclass, "AcDbEmbedded");
  ASSERT_EQ(mtext.xdata.size(), 1u);
  ASSERT_EQ(mtext.xdata[0].groups.size(), 1u);
  EXPECT_EQ(mtext.xdata[0].groups[0].code, 1040);
  // The attribute part does not take back the text part's justification.
  DxfEntityFields attrib = ReadEntity("ATTRIB", {{100, "AcDbText"}, {72, "2"}, {11, "4"},
                                                 {100, "AcDbAttribute"}, {72, "0"}, {11, "0"}, {2, "TAG"}, {2, "x"}});
  EXPECT_EQ(attrib.int72, 2);
  EXPECT_EQ(attrib.point2.x, 4);
  EXPECT_EQ(attrib.name, "TAG");
  // Only the first group 2 names the block, even when it is empty.
  EXPECT_EQ(ReadEntity("INSERT", {{2, ""}, {2, "B"}, {10, "0"}, {20, "0"}}).name, "");
  // Group 42 is a scale of INSERT only, group 50 the start of an ARC only.
  EXPECT_EQ(ReadEntity("INSERT", {{42, "2"}}).scaleY, 2);
  EXPECT_EQ(ReadEntity("CIRCLE", {{42, "2"}}).scaleY, 1);
  EXPECT_EQ(ReadEntity("ARC", {{50, "30"}}).startAngle, 30);
  const DxfEntityFields text = ReadEntity("TEXT", {{50, "30"}, {62, "x"}, {370, "y"}});
  EXPECT_EQ(text.rotation, 30);
  EXPECT_EQ(text.startAngle, 0);
  EXPECT_EQ(text.color, 256);
  EXPECT_EQ(text.lineweight, -1);
  // LWPOLYLINE: the bulge goes to the vertex before it; an elevation after the
  // vertices does not lift them.
  DxfEntityFields lw = ReadEntity("LWPOLYLINE", {{42, "9"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "0"},
                                                 {38, "3"}});
  ASSERT_EQ(lw.lwVertices.size(), 2u);
  EXPECT_EQ(lw.lwBulges, (std::vector<double>{0.5, 0}));
  EXPECT_EQ(lw.lwVertices[1].z, 0);
  EXPECT_FALSE(lw.hasPointX);
  EXPECT_EQ(lw.scaleY, 1);
  // A complex kind keeps its pairs in file order, markers included, without
  // extended data or the embedded object.
  DxfEntityFields hatch = ReadEntity("HATCH", {{100, "AcDbHatch"}, {10, "1"}, {1001, "APP"}, {1000, "x"},
                                               {101, "Embedded Object"}, {70, "1"}});
  ASSERT_EQ(hatch.rawPairs.size(), 2u);
  EXPECT_EQ(hatch.rawPairs[0].code, 100);
  EXPECT_EQ(hatch.rawPairs[1].code, 10);
  EXPECT_EQ(hatch.point.x, 1);
  EXPECT_EQ(hatch.flags, 0);
}

}  // namespace
}  // namespace lumetra::cartex
