/*
 * Checks the path from the text of an RPC file to a checked model, as well as the reading and
 * writing of format descriptions. Most tests start from one cubic test model, write it out in some
 * layout, read it back and compare. The sidecar and corner tests write small files into a
 * temporary folder, because the search depends on which names stand beside the image. Expected
 * messages and notes are often compared word for word, so a change of wording in the importer has
 * to be made here too.
 */
#include "pg/import/rpc_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "pg/import/rpc_checks.h"
#include "pg/import/rpc_formats.h"
#include "pg/import/rpc_sidecar.h"
#include "pg/rpc_eval.h"
#include "pg/rpc_test_models.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// Seventeen significant digits bring a double back exactly when it is read again, which is what
// lets the tests compare coefficient arrays with plain equality.
std::string G17(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The cubic test model as a Maxar-style .RPB text (offsets in centre-0 pixels).
std::string RpbText(const pg::RpcModel& m) {
  std::string t = "satId = \"XXXX\";\nBEGIN_GROUP = IMAGE\n";
  // The model counts pixels from the image corner, so its first pixel centre is at 0.5. Taking off
  // 0.5 writes that centre as 0.
  t += "\tlineOffset = " + G17(m.lineOff - 0.5) + ";\n\tsampOffset = " + G17(m.sampOff - 0.5) + ";\n";
  t += "\tlatOffset = " + G17(m.latOff) + ";\n\tlongOffset = " + G17(m.longOff) + ";\n";
  t += "\theightOffset = " + G17(m.heightOff) + ";\n\tlineScale = " + G17(m.lineScale) + ";\n";
  t += "\tsampScale = " + G17(m.sampScale) + ";\n\tlatScale = " + G17(m.latScale) + ";\n";
  t += "\tlongScale = " + G17(m.longScale) + ";\n\theightScale = " + G17(m.heightScale) + ";\n";
  // The opening bracket stands on the key's line and the twenty values on the lines after it, so
  // reading this text needs the line joining of TokenizeRpcLines.
  const auto list = [&t](const char* key, const std::array<double, 20>& c) {
    t += std::string("\t") + key + " = (\n";
    for (int i = 0; i < 20; ++i) t += "\t\t\t" + G17(c[static_cast<std::size_t>(i)]) + (i < 19 ? ",\n" : ");\n");
  };
  list("lineNumCoef", m.lineNum);
  list("lineDenCoef", m.lineDen);
  list("sampNumCoef", m.sampNum);
  list("sampDenCoef", m.sampDen);
  return t + "END_GROUP = IMAGE\nEND;\n";
}

// A sample of the fields stands for the model. The first and the last coefficient list are
// included, so lists assigned in the wrong order would show.
void ExpectSameModel(const pg::RpcModel& a, const pg::RpcModel& b) {
  EXPECT_DOUBLE_EQ(a.lineOff, b.lineOff);
  EXPECT_DOUBLE_EQ(a.sampOff, b.sampOff);
  EXPECT_DOUBLE_EQ(a.latScale, b.latScale);
  EXPECT_EQ(a.lineNum, b.lineNum);
  EXPECT_EQ(a.sampDen, b.sampDen);
  EXPECT_EQ(a.orderB, b.orderB);
}

// Throws for an unknown id, so a renamed description fails the test with its name in the message.
const RpcFormatDescription& Builtin(const std::string& id) {
  for (const RpcFormatDescription& d : BuiltinRpcFormats())
    if (d.id == id) return d;
  throw std::runtime_error("no built-in " + id);
}

TEST(RpcFormats, ReadingRefusesWithItsMessage) {
  // Values are matched with their case: "a" is not A and "Center0" is not center0. The keys under
  // names must be canonical, so LINEOFF is refused although the parser knows it as an alias of
  // LINE_OFF.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"[1]", "not a JSON object"},
      {"not json", "not a JSON object"},
      {R"({"id":"x"})", "no schema number"},
      {R"({"schema":0,"id":"x"})", "no schema number"},
      {R"({"schema":2,"id":"x"})", "schema 2 is newer than this Lumetra's (1)"},
      {R"({"schema":1,"id":""})", "no id"},
      {R"({"schema":1,"id":"x","order":"a"})", "order \"a\" is not A, B or auto"},
      {R"({"schema":1,"id":"x","firstPixel":"Center0"})",
       "firstPixel \"Center0\" is not center0, center1, corner0 or auto"},
      {R"({"schema":1,"id":"x","heights":"msl"})", "heights \"msl\" is not ellipsoid or geoid"},
      {R"({"schema":1,"id":"x","names":{"LINEOFF":["a"]}})", "names: \"LINEOFF\" is not an RPC field"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadRpcFormatDescription(c.json, &error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
  std::string error;
  // Schema numbers beyond the integers: refused with the message of their side.
  EXPECT_FALSE(ReadRpcFormatDescription(R"({"schema":1e300,"id":"x"})", &error));
  // The number shown is the largest signed 64-bit integer: both 1e300 and 18446744073709551615 lie
  // above it and are held to it.
  EXPECT_EQ(error, "schema 9223372036854775807 is newer than this Lumetra's (1)");
  EXPECT_FALSE(ReadRpcFormatDescription(R"({"schema":18446744073709551615,"id":"x"})", &error));
  EXPECT_EQ(error, "schema 9223372036854775807 is newer than this Lumetra's (1)");
  EXPECT_FALSE(ReadRpcFormatDescription(R"({"schema":-1e300,"id":"x"})", &error));
  EXPECT_EQ(error, "no schema number");
  // A string where the sensor list belongs refuses the description, while the next case shows that
  // a names entry of the wrong kind is merely ignored.
  EXPECT_FALSE(ReadRpcFormatDescription(R"({"schema":1,"id":"x","sensors":"PHR1A"})", &error));
  EXPECT_FALSE(error.empty());
  const auto minimal = ReadRpcFormatDescription(R"({"schema":1,"id":"x","names":["ignored"]})", &error);
  ASSERT_TRUE(minimal) << error;
  // What a description leaves out stays open, so the order and the first pixel are decided later
  // from the image's corners or by assumption.
  EXPECT_EQ(minimal->order, RpcTermOrder::Auto);
  EXPECT_EQ(minimal->firstPixel, RpcFirstPixel::Auto);
  EXPECT_TRUE(minimal->files.empty() && minimal->names.empty());
}

TEST(RpcFormats, BuiltinsRoundTripAndLearnedComeFirst) {
  ASSERT_EQ(BuiltinRpcFormats().size(), 8u);
  for (const RpcFormatDescription& d : BuiltinRpcFormats()) {
    const auto back = ReadRpcFormatDescription(WriteRpcFormatDescription(d));
    ASSERT_TRUE(back) << d.id;
    EXPECT_EQ(*back, d);
  }
  // Empty members are written out too, so someone editing the text sees which ones exist.
  const std::string generic = WriteRpcFormatDescription(Builtin("generic"));
  EXPECT_NE(generic.find("\"files\": []"), std::string::npos) << generic;
  EXPECT_NE(generic.find("\"names\": {}"), std::string::npos) << generic;
  EXPECT_EQ(RpcFormatsToTry().front().id, "maxar-rpb");
  // Shares its id with a built-in but has default values elsewhere, so the comparison below can
  // tell the two apart.
  RpcFormatDescription learned;
  learned.id = "maxar-rpb";
  SetLearnedRpcFormats({learned});
  const auto list = RpcFormatsToTry();
  // The learned list is shared by the whole process. It is cleared before the assertions, because
  // a failed ASSERT leaves the test at once and would pass the entry on to later tests.
  SetLearnedRpcFormats({});
  // One learned description and eight built-in ones: the learned one goes ahead of its namesake
  // and does not replace it.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], learned);
  EXPECT_EQ(list[1].id, "maxar-rpb");
}

TEST(RpcText, ScanNumbers) {
  // Each refused word fails at a different point. "12px" ends badly, "x12" starts badly, "0x10" is
  // read as a zero followed by 'x', "-nan" has no digit after its sign, and "1e" stops before the
  // letter.
  const struct {
    const char* text;
    std::vector<double> numbers;
  } cases[] = {
      {"1234.5 pixels", {1234.5}},
      {"12px x12", {}},
      {"(1.5D+02, -2.5e-3,\n .5)", {150, -0.0025, 0.5}},
      {"<A>+7</A>", {7}},
      {"a=3;b:4", {3, 4}},
      {"0x10 inf -nan 1e", {}},
      {"+-5 -+5 +5 --5", {5}},
      // Too small for a double: zero, as the classic conversion reads it.
      {"1.5E-400, -0.0002D-999999999999 (1e-308) 12345e-330", {0, 0, 1e-308, 0}},
  };
  // Vectors are compared with ==, under which -0.0 equals 0. The negative number in the last case
  // therefore matches although its sign survives.
  for (const auto& c : cases) EXPECT_EQ(ScanNumbers(c.text), c.numbers) << c.text;
}

// A key line's separator, a parenthesised remark before it, a bracketed list
// over several lines and a word alone.
TEST(RpcText, KeyLines) {
  const std::vector<RpcToken> tokens =
      TokenizeRpcLines("LINE_OFF (pixels) = 5\n  {, \"latOffset\": 1.5,\nSNUM [1 2\n3 4]\nlonely\nX\t7");
  // Six lines give four tokens: "3 4]" is joined to the SNUM line before it, and "lonely" has no
  // value and is dropped.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].key, "LINE_OFF");
  EXPECT_EQ(tokens[0].value, "(pixels) = 5");
  // The quotes belong to the raw key and vanish when it is normalized, so a quoted JSON key
  // matches the alias table like any other.
  EXPECT_EQ(tokens[1].normalizedKey, "LATOFFSET");
  EXPECT_EQ(ScanNumbers(tokens[1].value), std::vector<double>{1.5});
  EXPECT_EQ(tokens[2].value, "[1 2 3 4]");
  EXPECT_EQ(tokens[3].key, "X");
  EXPECT_EQ(tokens[3].value, "7");
}

TEST(RpcText, DialectsGiveTheSameModel) {
  const pg::RpcModel truth = pg::testing::CubicTestRpc();
  RpcFormatDescription d;  // order auto: the parse keeps B
  RpcParseResult rpb;
  ASSERT_TRUE(ParseRpcText(RpbText(truth), d, rpb)) << rpb.failure;
  pg::RpcModel expected = truth;
  expected.lineOff -= 0.5;
  expected.sampOff -= 0.5;
  ExpectSameModel(rpb.model, expected);
  // The text has no error fields, so the marker for "not given" must still be there.
  EXPECT_EQ(rpb.model.errBias, -1);

  // Key: value lines with numbered coefficient keys in any order and case, and
  // an XML file whose lists stand in its inverse model.
  std::string colon = "LINE_OFF: " + G17(expected.lineOff) + " pixels\nSAMP_OFF: " + G17(expected.sampOff) + "\n";
  // The direct model is a decoy. Were its element used, the field would have the two values 9 and
  // 9 and fail the count of twenty.
  std::string xml = "<?xml version=\"1.0\"?>\n<RPC>\n<Direct_Model><LINE_NUM_COEFF>9 9</LINE_NUM_COEFF></Direct_Model>\n"
                    "<Inverse_Model>\n";
  const char* singles[] = {"LAT_OFF", "LONG_OFF", "HEIGHT_OFF", "LINE_SCALE", "SAMP_SCALE", "LAT_SCALE", "LONG_SCALE",
                           "HEIGHT_SCALE"};
  const double values[] = {truth.latOff, truth.longOff, truth.heightOff, truth.lineScale, truth.sampScale,
                           truth.latScale, truth.longScale, truth.heightScale};
  for (int i = 0; i < 8; ++i) colon += std::string(singles[i]) + ": " + G17(values[i]) + "\n";
  // Upper case, lower case and mixed case without underscores have to reach the same four fields.
  const std::pair<const char*, const std::array<double, 20>*> lists[] = {{"LINE_NUM_COEFF", &truth.lineNum},
                                                                        {"line_den_coeff", &truth.lineDen},
                                                                        {"SampNumCoeff", &truth.sampNum},
                                                                        {"SAMP_DEN_COEFF", &truth.sampDen}};
  for (const auto& [key, c] : lists)
    for (int i = 20; i >= 1; --i) {
      // Written from 20 down to 1, so a reader that took the values in file order would get each
      // list reversed.
      colon += std::string(key) + "_" + std::to_string(i) + ": " + G17((*c)[static_cast<std::size_t>(i - 1)]) + "\n";
      xml += "<" + std::string(key) + "_" + std::to_string(i) + ">" + G17((*c)[static_cast<std::size_t>(i - 1)]) +
             "</" + key + "_" + std::to_string(i) + ">\n";
    }
  // The offsets and scales follow the inverse model instead of standing in it, so they are found
  // only if single values are looked up in the whole text.
  xml += "</Inverse_Model>\n<LINE_OFF>" + G17(expected.lineOff) + "</LINE_OFF><SAMP_OFF>" + G17(expected.sampOff) +
         "</SAMP_OFF>\n";
  for (int i = 0; i < 8; ++i) xml += "<" + std::string(singles[i]) + ">" + G17(values[i]) + "</" + singles[i] + ">\n";
  xml += "</RPC>\n";
  for (const std::string& text : {colon, xml}) {
    RpcParseResult r;
    ASSERT_TRUE(ParseRpcText(text, d, r)) << r.failure << "\n" << text.substr(0, 200);
    ExpectSameModel(r.model, expected);
  }
  RpcFormatDescription sectioned = d;
  sectioned.section = "Inverse_Model";
  RpcParseResult r;
  // The colon text has no such element and the section comes out empty. The ten single values
  // still come from the whole text, so the first field to fail is the first list.
  EXPECT_FALSE(ParseRpcText(colon, sectioned, r));
  EXPECT_EQ(r.failure, "LINE_NUM_COEFF");
}

TEST(RpcText, FailuresNameTheField) {
  const std::string good = RpbText(pg::testing::CubicTestRpc());
  RpcFormatDescription d;
  RpcParseResult r;
  // An empty text fails at the first field of the alias table.
  EXPECT_FALSE(ParseRpcText("", d, r));
  EXPECT_EQ(r.failure, "LINE_OFF");
  // A list key repeated twice with one number each.
  std::string twice = good;
  const std::size_t at = twice.find("\tlineNumCoef");
  // The 3 covers the closing bracket, the semicolon and the newline, so the whole list is
  // exchanged for two short lines.
  twice.replace(at, twice.find(");", at) + 3 - at, "lineNumCoef = 1;\nlineNumCoef = 2;\n");
  EXPECT_FALSE(ParseRpcText(twice, d, r));
  EXPECT_EQ(r.failure, "LINE_NUM_COEFF (2 values instead of 20)");
  // Extra names of a description win over the canonical name.
  RpcFormatDescription named;
  named.names = {{"LINE_OFF", {"myLine"}}};
  ASSERT_TRUE(ParseRpcText("myLine = 77;\n" + good, named, r)) << r.failure;
  EXPECT_EQ(r.model.lineOff, 77);
  // Every prefix of the file either parses or names a missing field.
  for (std::size_t cut = 0; cut < good.size(); cut += 37) {
    RpcParseResult partial;
    // A prefix cut after the last coefficient can still parse, so success is allowed and a failure
    // just has to name its field.
    if (!ParseRpcText(good.substr(0, cut), d, partial)) EXPECT_FALSE(partial.failure.empty()) << cut;
  }
}

// Numbered keys padded with zeros ("_0001") count by their value; 0 and 21 stay out.
TEST(RpcText, NumberedKeysWithLeadingZeros) {
  const pg::RpcModel truth = pg::testing::CubicTestRpc();
  std::string text = RpbText(truth);
  const std::size_t at = text.find("\tlineNumCoef");
  // The two decoys come first. Their suffixes reduce to 0 and 21, both outside 1 to 20, so the
  // value 5 must not reach the list.
  std::string numbered = "LINE_NUM_COEFF_0000 = 5;\nLINE_NUM_COEFF_0021 = 5;\n";
  for (int i = 1; i <= 20; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "LINE_NUM_COEFF_%04d = ", i);
    numbered += key + G17(truth.lineNum[static_cast<std::size_t>(i - 1)]) + ";\n";
  }
  text.replace(at, text.find(");", at) + 3 - at, numbered);
  RpcParseResult r;
  ASSERT_TRUE(ParseRpcText(text, RpcFormatDescription{}, r)) << r.failure;
  EXPECT_EQ(r.model.lineNum, truth.lineNum);
}

TEST(RpcText, HostileTextsEndQuickly) {
  // Long runs that would make a careless scanner quadratic, and random bytes.
  std::mt19937 random(7);
  // One mebibyte of noise. The fixed seed gives the same bytes on each run, so a failure can be
  // repeated.
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // In the first text the one '>' lies at the very end. Searching for it anew from each '<' would
  // cost millions of long scans; TokenizeXmlLeaves finds it once and remembers it.
  const std::string texts[] = {std::string(kRpcFileLimit, '<') + ">", std::string(kRpcFileLimit / 2, '(') ,
                               std::string(kRpcFileLimit / 4, '-') + "1", noise};
  RpcFormatDescription d;
  for (const std::string& text : texts) {
    RpcParseResult r;
    EXPECT_FALSE(ParseRpcText(text, d, r));
    EXPECT_FALSE(r.failure.empty());
  }
  TestFolder dir;
  std::string corners;
  // The same unclosed names over and over, about 3.8 million characters. A search for an end tag
  // from each opening would run to the end of the text every time, and no corner can be completed.
  for (int i = 0; i < 200000; ++i) corners += "ULLON<VERTEX><LON>1";
  WriteWholeFile(dir / "DIM_X.XML", "<Dataset_Extent>" + corners);
  WriteWholeFile(dir / "X.IMD", corners);
  const SceneCorners c = ReadSceneCorners(dir / "X.TIF", 100, 100);
  EXPECT_TRUE(c.corners.empty());
}

TEST(RpcChecks, SceneCornersFromTheMetadataBeside) {
  // Left open on purpose: extent adds an optional height, then the row and column, and closes the
  // element.
  const std::string vertex = "<Vertex><LON>15.1</LON><LAT>41.2</LAT>";
  const auto extent = [&](const std::vector<std::string>& rowsCols, bool heights) {
    std::string t = "<Dimap_Document><Dataset_Extent>";
    for (const std::string& rc : rowsCols) t += vertex + (heights ? "<H>120</H>" : "") + rc + "</Vertex>";
    return t + "</Dataset_Extent></Dimap_Document>";
  };
  const std::string keys = "ULLON = 15.1;\nULLAT = 41.2;\nURLON = 15.3;\nURLAT = 41.2;\n"
                           "LRLON = 15.3;\nLRLAT = 41.0;\nLLLON = 15.1;\nLLLAT = 41.0;\n";
  // On an image of 80 rows, rows from 1 to 80 are pixel centres counted from 1, so row 1 becomes
  // 0.5. Rows from 0 to 80 are pixel edges, so row 0 stays 0. Each axis is judged by itself, as
  // the second case shows. Without heights the corners are not exact.
  struct Case {
    const char* what;
    std::string file, text;
    std::size_t corners;
    bool exact;
    std::string source;
    // The last corner read from the keys is the lower left one. The final case gives it a
    // longitude of its own, 15.2, so a mix-up with the upper left would show.
    double firstRow, firstCol, lastLon;
  } cases[] = {
      {"centres from 1 without heights", "DIM_X.XML",
       extent({"<ROW>1</ROW><COL>1</COL>", "<ROW>1</ROW><COL>100</COL>", "<ROW>80</ROW><COL>100</COL>"}, false), 3,
       false, "DIM_X.XML Dataset_Extent", 0.5, 0.5, 15.1},
      {"edges on rows, centres from 1 on columns", "DIM_X.XML",
       extent({"<ROW>0</ROW><COL>1</COL>", "<ROW>0</ROW><COL>100</COL>", "<ROW>80</ROW><COL>100</COL>"}, true), 3,
       true, "DIM_X.XML Dataset_Extent", 0, 0.5, 15.1},
      {"two vertices give way to the corner keys of the same file", "DIM_X.XML",
       extent({"<ROW>1</ROW><COL>1</COL>", "<ROW>80</ROW><COL>100</COL>"}, true) + keys, 4, false,
       "DIM_X.XML UL/UR/LR/LL", 0, 0, 15.1},
      {"an upper-left longitude of 0 is no corner", "X.IMD", "ULLON = 0;\n" + keys.substr(keys.find("ULLAT")), 0,
       false, "", 0, 0, 0},
      {"element values on the line after their tag", "X.XML",
       "<IMD>\n<ULLON>\n  15.1\n</ULLON>\n<ULLAT>\n  41.2\n</ULLAT>\n<URLON>\n  15.3\n</URLON>\n"
       "<URLAT>41.2</URLAT><LRLON>15.3</LRLON><LRLAT>\r\n41.0</LRLAT><LLLON>\n15.2</LLLON><LLLAT>41.0</LLLAT></IMD>",
       4, false, "X.XML UL/UR/LR/LL", 0, 0, 15.2},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a file of an earlier case cannot be found by a later
    // one.
    TestFolder dir;
    WriteWholeFile(dir / c.file, c.text);
    const SceneCorners got = ReadSceneCorners(dir / "X.TIF", 100, 80);
    ASSERT_EQ(got.corners.size(), c.corners) << c.what;
    EXPECT_EQ(got.exact, c.exact) << c.what;
    EXPECT_EQ(got.source, c.source) << c.what;
    // Without corners there is no front or back element to look at.
    if (got.corners.empty()) continue;
    EXPECT_EQ(got.corners.front().row, c.firstRow) << c.what;
    EXPECT_EQ(got.corners.front().col, c.firstCol) << c.what;
    EXPECT_EQ(got.corners.front().lat, 41.2) << c.what;
    EXPECT_EQ(got.corners.back().lon, c.lastLon) << c.what;
  }
}

TEST(RpcChecks, ConventionsAndChecks) {
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  const int W = 12000, H = 10000;
  SceneCorners none;
  std::vector<std::string> notes;
  std::string error;
  pg::RpcModel centred = model;
  centred.lineOff -= 0.5;
  centred.sampOff -= 0.5;
  // This description leaves both the term order and the first pixel open and there are no corners,
  // so both are assumed. The centre-0 rule adds 0.5 and brings back the model's own offsets.
  const auto settled = DecideRpcConventions(centred, BuiltinRpcFormats().back(), none, notes, &error);
  ASSERT_TRUE(settled) << error;
  EXPECT_EQ(settled->lineOff, model.lineOff);
  EXPECT_EQ(notes, (std::vector<std::string>{"term order B assumed (no corners to tell)",
                                             "first pixel center0 assumed (the RPC00B rule; no exact corners)"}));
  const RpcCheckReport good = CheckRpcModel(model, W, H, none);
  EXPECT_TRUE(good.passed) << good.message;
  EXPECT_LE(good.roundTripPx, 0.001);

  // Exact corners from a DIMAP extent at pixel centres counted from 1 decide
  // the first pixel; corners that ask for different shifts on the two axes fail.
  SceneCorners exact;
  exact.exact = true;
  exact.source = "DIM_X.XML Dataset_Extent";
  // The centres of three corner pixels counted from the image corner: the first lies at 0.5 and
  // the last at W - 0.5 or H - 0.5.
  for (const auto& [s, l] : {std::pair{0.5, 0.5}, std::pair{W - 0.5, 0.5}, std::pair{W - 0.5, H - 0.5}}) {
    const auto g = pg::RpcImageToGround(model, {s, l}, 300, 1e-9);
    ASSERT_TRUE(g);
    // The row goes before the column, so the line l precedes the sample s here, while the call
    // above takes the sample first.
    exact.corners.push_back({g->latitude, g->longitude, 300, l, s});
  }
  pg::RpcModel corner0 = model;  // offsets already corner-origin: no shift asked
  notes.clear();
  const auto measured = DecideRpcConventions(corner0, RpcFormatDescription{}, exact, notes, &error);
  ASSERT_TRUE(measured) << error;
  EXPECT_EQ(notes.back(), "first pixel corner0 from 3 exact corners (DIM_X.XML Dataset_Extent)");
  SceneCorners skew = exact;
  // Moves the rows by half a pixel and leaves the columns. No first-pixel rule shifts one axis
  // alone, so the corners are refused instead of averaged.
  for (SceneCorner& c : skew.corners) c.row += 0.5;
  EXPECT_FALSE(DecideRpcConventions(corner0, RpcFormatDescription{}, skew, notes, &error));
  EXPECT_EQ(error.rfind("the corners ask for a first-pixel shift of 0.500000 line, 0.000000 sample", 0), 0u) << error;

  pg::RpcModel offEarth = model;
  offEarth.latOff = 95;
  EXPECT_EQ(CheckRpcModel(offEarth, W, H, none).message,
            "the validity box is not on the Earth (latitude 95.000000, longitude 15.200000)");
  // The model belongs to a 12000 by 10000 image, so most of its box falls outside one of 100 by
  // 100. A find from position 0 that returns 0 means the message starts with this text.
  EXPECT_EQ(CheckRpcModel(model, 100, 100, none).message.rfind("the validity box does not project onto the image", 0),
            0u);
  pg::RpcModel flat = model;
  // Scales are divisors when a ground point or pixel is normalized, so a zero is reported before
  // anything is computed with it.
  flat.lineScale = 0;
  EXPECT_EQ(CheckRpcModel(flat, W, H, none).message, "RPC: a zero normalisation scale");

  // A wild model puts its validity box a hundred orders of magnitude off the
  // image, and a damaged offset lies far off the Earth: the messages carry the
  // whole numbers, every digit and six decimals.
  pg::RpcModel wild = model;
  wild.sampScale = 1e100;
  const std::string far = CheckRpcModel(wild, W, H, none).message;
  const std::string farHead = "the validity box does not project onto the image (pixel ";
  ASSERT_EQ(far.rfind(farHead, 0), 0u) << far;
  const std::size_t comma = far.find(", ", farHead.size());
  ASSERT_NE(comma, std::string::npos) << far;
  const std::string sample = far.substr(farHead.size(), comma - farHead.size());
  // The expected pixel is computed here from the box corner at -0.9 on all three normalized axes,
  // the first one the message reports. The comparison shows that no digits of a huge number are
  // lost.
  const pg::Vec2 first = pg::RpcGroundToImage(wild, wild.latOff - 0.9 * wild.latScale,
                                              wild.longOff - 0.9 * wild.longScale,
                                              wild.heightOff - 0.9 * wild.heightScale);
  EXPECT_DOUBLE_EQ(std::strtod(sample.c_str(), nullptr), first.x) << far;
  // The point and six decimals make 7 characters.
  EXPECT_EQ(sample.size() - sample.find('.'), 7u) << sample;
  pg::RpcModel damaged = model;
  damaged.longOff = 6.77278e227;
  const std::string offMessage = CheckRpcModel(damaged, W, H, none).message;
  const std::string offHead = "the validity box is not on the Earth (latitude 45.100000, longitude ";
  ASSERT_EQ(offMessage.rfind(offHead, 0), 0u) << offMessage;
  // The last character is the closing bracket, which is left out so that the rest is a plain
  // number. It has 228 digits before the point, more than a small fixed buffer would hold.
  const std::string longitude = offMessage.substr(offHead.size(), offMessage.size() - offHead.size() - 1);
  EXPECT_DOUBLE_EQ(std::strtod(longitude.c_str(), nullptr), 6.77278e227) << offMessage;
  EXPECT_EQ(longitude.size() - longitude.find('.'), 7u) << longitude;
  EXPECT_EQ(offMessage.back(), ')');
}

TEST(RpcChecks, TermOrderFromTheCornersAndTheCornerLimits) {
  // A model in order A whose terms past the first seven weigh enough to tell
  // the orders apart at the scene's corners.
  pg::RpcModel a = pg::testing::CubicTestRpc();
  a.orderB = false;
  a.lineNum[7] = 0.002;
  a.sampNum[8] = -0.002;
  const int W = 12000, H = 10000;
  // Finds the ground points under the four image corners with the model itself, then moves the
  // samples by a known distance. The error a check should measure is therefore sampleMiss, and a
  // miss of 0 gives perfect corners.
  const auto cornersOf = [&](const pg::RpcModel& m, double sampleMiss, bool exact) {
    SceneCorners c;
    c.exact = exact;
    c.source = exact ? "DIM_X.XML Dataset_Extent" : "X.IMD UL/UR/LR/LL";
    for (const auto& [s, l] : {std::pair{0.0, 0.0}, std::pair{double(W), 0.0}, std::pair{double(W), double(H)},
                               std::pair{0.0, double(H)}}) {
      const auto g = pg::RpcImageToGround(m, {s, l}, m.heightOff, 1e-9);
      EXPECT_TRUE(g);
      if (g) c.corners.push_back({g->latitude, g->longitude, m.heightOff, l, s + sampleMiss});
    }
    return c;
  };
  std::vector<std::string> notes;
  std::string error;
  pg::RpcModel parsed = a;
  // The parser enters B when the order is open, so this is the state in which a file of order A
  // reaches the decision.
  parsed.orderB = true;
  const auto settled = DecideRpcConventions(parsed, RpcFormatDescription{}, cornersOf(a, 0, false), notes, &error);
  ASSERT_TRUE(settled) << error;
  EXPECT_FALSE(settled->orderB);
  // One note for the term order and one for the first pixel.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].rfind("term order A from the corners (0.0", 0), 0u) << notes[0];
  // Corners that every order misses by the same distance leave order B.
  pg::RpcModel linear = pg::testing::CubicTestRpc();
  // The terms left, index 0 to 3, mean the same in both orders. Both then miss the shifted corners
  // by the same 3 px, and the tie leaves B.
  for (int i = 4; i < 20; ++i) linear.lineNum[i] = linear.sampNum[i] = linear.lineDen[i] = linear.sampDen[i] = 0;
  notes.clear();
  const auto kept = DecideRpcConventions(linear, RpcFormatDescription{}, cornersOf(linear, 3, false), notes, &error);
  ASSERT_TRUE(kept) << error;
  EXPECT_TRUE(kept->orderB);
  EXPECT_EQ(notes[0].rfind("term order B (corners: 3.0", 0), 0u) << notes[0];

  // Corners held to 0.4 px when exact, else to 5 px and 2 % of the larger side.
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  // The looser limit is 5 + 0.02 * 12000 = 245 px for this image, so 240 passes and 250 fails. The
  // exact limit of 0.4 px lies between 0.3 and 0.5 in the same way.
  struct Case {
    double miss;
    bool exact, passes;
  } cases[] = {{0.3, true, true}, {0.5, true, false}, {240, false, true}, {250, false, false}};
  for (const Case& c : cases) {
    const RpcCheckReport report = CheckRpcModel(model, W, H, cornersOf(model, c.miss, c.exact));
    EXPECT_EQ(report.passed, c.passes) << c.miss << " " << report.message;
    // The corner error is reported for passing models too, and equals the shift because the lines
    // were not moved.
    EXPECT_NEAR(report.cornerPx, c.miss, 1e-3) << c.miss;
    if (!c.passes)
      EXPECT_NE(report.message.find(c.exact ? "(limit 0.400000)" : "(limit 245.000000)"), std::string::npos)
          << report.message;
  }
}

TEST(RpcSidecar, SearchReadsChecksAndExplains) {
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  TestFolder dir;
  const fs::path image = dir / "scene.tif";
  std::string error;
  // The folder is still empty, so no description has a file to try and the message ends without a
  // list of attempts.
  EXPECT_FALSE(ReadRpcSidecar(image, 12000, 10000, RpcFormatsToTry(), &error));
  EXPECT_EQ(error, "no description reads an RPC that passes the checks: no sidecar found");
  // A later tile gets a reason of its own, so the user learns why nothing was searched instead of
  // reading that no file was found.
  EXPECT_FALSE(ReadRpcSidecar(dir / "IMG_P_R1C2.TIF", 12000, 10000, RpcFormatsToTry(), &error));
  EXPECT_NE(error.find("a DIMAP tile after the first"), std::string::npos) << error;

  WriteWholeFile(dir / "scene.RPB", RpbText(model));
  auto read = ReadRpcSidecar(image, 12000, 10000, RpcFormatsToTry(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->formatId, "maxar-rpb");
  // There is no note on the term order, since this description fixes it and nothing had to be
  // assumed or measured.
  EXPECT_EQ(read->notes, std::vector<std::string>{"first pixel center0 (the description)"});
  EXPECT_DOUBLE_EQ(read->model.lineOff, model.lineOff);

  // Latitude and longitude exchanged in the file: with the scene's corners
  // beside it (an IMD), the first attempt misses them and the second reads it.
  std::string imd;
  // The corner names go with the pixel positions below in the same order, clockwise from the upper
  // left.
  const char* names[] = {"UL", "UR", "LR", "LL"};
  const double at[4][2] = {{0, 0}, {12000, 0}, {12000, 10000}, {0, 10000}};
  for (int i = 0; i < 4; ++i) {
    const auto g = pg::RpcImageToGround(model, {at[i][0], at[i][1]}, model.heightOff, 1e-9);
    ASSERT_TRUE(g);
    imd += std::string("\t") + names[i] + "Lon = " + G17(g->longitude) + ";\n\t" + names[i] + "Lat = " +
           G17(g->latitude) + ";\n";
  }
  WriteWholeFile(dir / "scene.IMD", imd);
  // Offsets and scales change places while the coefficients stay, which matches a file that has
  // the two names mixed up.
  pg::RpcModel swapped = model;
  std::swap(swapped.latOff, swapped.longOff);
  std::swap(swapped.latScale, swapped.longScale);
  WriteWholeFile(dir / "scene.RPB", RpbText(swapped));
  read = ReadRpcSidecar(image, 12000, 10000, RpcFormatsToTry(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->notes.back(), "latitude and longitude offsets and scales swapped: the file has them the other way");
  EXPECT_DOUBLE_EQ(read->model.latOff, model.latOff);

  // A file cut in the middle: every description says which field it lacks.
  const std::string text = RpbText(model);
  WriteWholeFile(dir / "scene.RPB", text.substr(0, text.size() / 2));
  EXPECT_FALSE(ReadRpcSidecar(image, 12000, 10000, RpcFormatsToTry(), &error));
  // Each attempt leaves a line with the description, the file and the missing field. The file
  // exists and was read, so the short message about no sidecar would be wrong here.
  EXPECT_NE(error.find("\n  maxar-rpb on scene.RPB: field "), std::string::npos) << error;
  EXPECT_NE(error.find("\n  generic on scene.RPB: field "), std::string::npos) << error;

  // Two files with the extension and neither with the image's name: it is unclear which one
  // belongs to the scene, so none is offered.
  WriteWholeFile(dir / "a.RPC", "x");
  WriteWholeFile(dir / "b.RPC", "x");
  EXPECT_TRUE(RpcCandidateFiles(dir / "scene.tif", Builtin("eros-rpc")).empty());
}

TEST(RpcSidecar, CrowdedFolderStillFindsTheSidecars) {
  // A folder of thousands of images: the metadata and the RPC of one scene are
  // found wherever the folder happens to list them.
  TestFolder dir;
  const fs::path image = dir / "scene.tif";
  WriteWholeFile(dir / "scene.IMD", "ULLON = 15.1;\nULLAT = 41.2;\nURLON = 15.3;\nURLAT = 41.2;\n"
                                     "LRLON = 15.3;\nLRLAT = 41.0;\nLLLON = 15.1;\nLLLAT = 41.0;\n");
  WriteWholeFile(dir / "scene.RPB", "x");
  WriteWholeFile(dir / "x.RPC", "x");
  // The files are empty; just their number matters, as a search that stopped after a fixed count
  // of entries could miss the three real ones.
  for (int i = 0; i < 6000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tile%05d.tif", i);
    WriteWholeFile(dir / name, "");
  }
  EXPECT_EQ(ReadSceneCorners(image, 100, 100).source, "scene.IMD UL/UR/LR/LL");
  EXPECT_EQ(RpcCandidateFiles(image, Builtin("maxar-rpb")), std::vector<fs::path>{dir / "scene.RPB"});
  RpcFormatDescription any;
  // Results follow the order of the patterns. "*.RPC" has a single match and is used, while
  // "*.TIF" matches thousands of files and gives nothing. The last two patterns find the same
  // file, differing from it in case, and it is listed twice.
  any.files = {"*.RPC", "*.TIF", "{stem}.rpb", "*.rpb"};
  EXPECT_EQ(RpcCandidateFiles(image, any), (std::vector<fs::path>{dir / "x.RPC", dir / "scene.RPB", dir / "scene.RPB"}));
}

TEST(RpcSidecar, AnImageNamedWithoutAFolderFindsItsSidecarInTheCurrentFolder) {
  TestFolder dir;
  WriteWholeFile(dir / "scene.RPB", "x");
  // The current folder belongs to the whole process. It is put back before the assertions, since a
  // failed ASSERT would leave the later tests in a folder that belongs to this one.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::vector<fs::path> found = RpcCandidateFiles("scene.tif", Builtin("maxar-rpb"));
  fs::current_path(before);
  ASSERT_EQ(found.size(), 1u);
  // The found path may be relative to the folder or carry a leading dot, so the test asks whether
  // both names lead to the same file instead of comparing their text.
  EXPECT_TRUE(fs::equivalent(dir / "scene.RPB", dir.path() / found[0]));
}

TEST(RpcSidecar, PatternFieldsAreFilledOnceAndTilesShareTheMosaicFile) {
  // A name that itself holds a field is taken as it is, not filled again; the
  // first tile of a mosaic reads the mosaic's file, a later tile has none.
  TestFolder dir;
  // The image's stem contains "{REST}". A second round of filling would replace it and look for a
  // file that is not there.
  WriteWholeFile(dir / "IMG_A{REST}.rpc", "x");
  WriteWholeFile(dir / "rpc_PHR1A_P_001.xml", "x");
  RpcFormatDescription d;
  // The rest of a name is what follows "IMG_": IMG_PHR1A_P_001 leads to RPC_PHR1A_P_001.XML. The
  // first tile also drops its "_R1C1", so it arrives at the same file.
  d.files = {"{stem}.RPC", "RPC_{rest}.XML", "{rest}.RPC"};
  EXPECT_EQ(RpcCandidateFiles(dir / "IMG_A{REST}.TIF", d), std::vector<fs::path>{dir / "IMG_A{REST}.rpc"});
  EXPECT_EQ(RpcCandidateFiles(dir / "img_phr1a_p_001_r1c1.tif", d), std::vector<fs::path>{dir / "rpc_PHR1A_P_001.xml"});
  EXPECT_EQ(RpcCandidateFiles(dir / "IMG_PHR1A_P_001.TIF", d), std::vector<fs::path>{dir / "rpc_PHR1A_P_001.xml"});
  WriteWholeFile(dir / "RPC_PHR1A_P_001_RC1C2.XML", "x");  // a later tile has no file of its own
  for (const char* tile : {"IMG_PHR1A_P_001_R1C2.TIF", "IMG_PHR1A_P_001_RC1C2.TIF"})
    EXPECT_TRUE(RpcCandidateFiles(dir / tile, d).empty()) << tile;
  // Not a tile: the "_R" starts a name of the product, which keeps it.
  WriteWholeFile(dir / "rpc_A_RC.xml", "x");
  EXPECT_EQ(RpcCandidateFiles(dir / "IMG_A_RC.TIF", d), std::vector<fs::path>{dir / "rpc_A_RC.xml"});
  d.files = {"{rest}.RPC"};
  EXPECT_TRUE(RpcCandidateFiles(dir / "scene.tif", d).empty());

  // A named RPC file is tried by every description, its patterns aside; one that
  // cannot be read lacks its first field.
  std::string error;
  // The file does not exist, so its text is empty and each parse stops at the first field of the
  // alias table. Both descriptions report it, which shows that naming a file does not shorten the
  // list of attempts.
  EXPECT_FALSE(ReadRpcSidecar(dir / "scene.tif", 100, 100, {Builtin("maxar-rpb"), Builtin("generic")}, &error,
                              dir / "gone.rpc"));
  EXPECT_EQ(error,
            "no description reads an RPC that passes the checks\n  maxar-rpb on gone.rpc: field LINE_OFF not found"
            "\n  generic on gone.rpc: field LINE_OFF not found");
}

TEST(RpcSidecar, ADescriptionForSomeSatellitesReadsOnlyTheirImages) {
  // The same RPC file beside a Pleiades image and beside an image of no known
  // satellite: only the first is read by a description that names Pleiades;
  // the other leaves no line, its description skipped.
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  TestFolder dir;
  // A copy of a built-in description, so the layout and conventions still fit the text and just
  // the id, sensors and file pattern differ.
  RpcFormatDescription pleiades = Builtin("maxar-rpb");
  pleiades.id = "pleiades-rpb";
  pleiades.sensors = {"PHR1A"};
  pleiades.files = {"RPC_{rest}.XML"};
  // The text is in key lines although the file is named XML. The parser goes by the first
  // character and not by the extension, so this still reads.
  WriteWholeFile(dir / "RPC_PHR1A_P_001.XML", RpbText(model));
  WriteWholeFile(dir / "RPC_QQ_P_001.XML", RpbText(model));
  std::string error;
  const auto read = ReadRpcSidecar(dir / "IMG_PHR1A_P_001.TIF", 12000, 10000, {pleiades}, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->formatId, "pleiades-rpb");
  EXPECT_EQ(read->rpcFile, dir / "RPC_PHR1A_P_001.XML");
  EXPECT_FALSE(ReadRpcSidecar(dir / "IMG_QQ_P_001.TIF", 12000, 10000, {pleiades}, &error));
  EXPECT_EQ(error, "no description reads an RPC that passes the checks: no sidecar found");
  // With the sensor list empty the description fits any image. The same file is now read, which
  // proves that the sensor name was what held it back before.
  pleiades.sensors.clear();
  EXPECT_TRUE(ReadRpcSidecar(dir / "IMG_QQ_P_001.TIF", 12000, 10000, {pleiades}, &error)) << error;
}

// Two descriptions of one id, the first for another satellite and with its
// heights on the geoid: the model is read by the second, and its heights are
// the second's.
TEST(RpcSidecar, TheHeightsAreThoseOfTheDescriptionThatReadTheModel) {
  const pg::RpcModel model = pg::testing::CubicTestRpc();
  TestFolder dir;
  RpcFormatDescription other = Builtin("maxar-rpb"), plain = Builtin("maxar-rpb");
  other.sensors = {"PHR1A"};
  other.heights = RpcHeights::Geoid;
  plain.heights = RpcHeights::Ellipsoid;
  WriteWholeFile(dir / "scene.RPB", RpbText(model));
  std::string error;
  // The first description is passed over because scene.tif names no such satellite. Looking the
  // heights up again by id would find that one and return the geoid.
  const auto read = ReadRpcSidecar(dir / "scene.tif", 12000, 10000, {other, plain}, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->formatId, "maxar-rpb");
  EXPECT_EQ(read->heights, RpcHeights::Ellipsoid);
  // Without its sensor list the first description applies as well, and being first in the list it
  // reads the model, so its geoid heights are reported.
  other.sensors.clear();
  const auto first = ReadRpcSidecar(dir / "scene.tif", 12000, 10000, {other, plain}, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->heights, RpcHeights::Geoid);
}

}  // namespace
}  // namespace lumetra::importers
