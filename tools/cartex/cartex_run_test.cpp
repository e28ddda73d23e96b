// End-to-end runs of the cartex program on small hand-written DXF files; the
// drawing it writes is opened again through the engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json.h"
#include "cad/include/drafcore.h"
#include "cad/include/drafcore_record_names.h"
#include "tools/cartex/converter_test_support.h"
#include "tools/cartex/cartex_run.h"
#include "tools/cartex/cartex_writer.h"
#include "tools/cartex/converter_output.h"
#include "tests/support/limited_child.h"

namespace lumetra::cartex {
namespace {

namespace fs = std::filesystem;
using cartex::testing::RunProgram;
using cartex::testing::Slurp;

// Each test works in a scratch folder of its own, named after the process and the test, so tests
// run side by side do not meet. The written files, the captured streams and the links all stay
// inside it.
class CartexRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cartex_run_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder of the same name; its old files would upset the
    // checks that a file does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // Binary mode keeps each byte as given, which the code-page and binary DXF inputs need. The
    // stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program reads it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Runs the program; its streams land in err_ and out_.
  int Run(const std::vector<std::string>& args) { return RunProgram("cartex", args, dir_, out_, err_); }
  // DXF is read as pairs of lines, a group code and its value, so the body must end with a line
  // feed. The EOF closes the file: header and tables have to be put in front of this text.
  static std::string Entities(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
  }
  // The written drawing opened as a user of it reads it (angles in degrees, the
  // standard records named); null when it cannot be opened.
  static CadDwg OpenWritten(const fs::path& drawing) {
    drafcore::NameStandardRecords(CadSetString);
    CadSetAngleUnit(0);
    CadDwg dwg = CadCreate(0);
    // A drawing that fails to open is deleted here; one that opens belongs to the caller, who has
    // to call CadDelete on it.
    if (dwg && !CadFileOpen(dwg, nullptr, drawing.string().c_str(), 1)) {
      CadDelete(dwg);
      return nullptr;
    }
    return dwg;
  }
  fs::path dir_;
  std::string out_, err_;
};

// The exit codes tell how far a run came: 1 for a command line of the wrong shape, 2 for an input
// path refused before parsing, 4 for a file the reader gives up on, 10 for one read without
// anything to draw.
TEST_F(CartexRun, CommandLineAndInputErrors) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(err_.find("usage: cartex"), std::string::npos);
  // None of these files exists, yet the result is 1 and not 2: the shape of the command line is
  // judged before any path is looked at.
  EXPECT_EQ(Run({"a.dxf", "b.vec", "c"}), 1);
  EXPECT_EQ(Run({"a.dxf", "b.vec", "--dump", "c"}), 1);
  EXPECT_EQ(Run({(dir_ / "missing.dxf").string(), (dir_ / "o.vec").string()}), 2);
  EXPECT_NE(err_.find("input not found: "), std::string::npos);
  fs::create_directories(dir_ / "folder.dxf");
  EXPECT_EQ(Run({(dir_ / "folder.dxf").string(), (dir_ / "o.vec").string()}), 2);
  auto mixed = Write("x.Dxf", Entities("0\nPOINT\n10\n0\n20\n0\n"));
  EXPECT_EQ(Run({mixed.string(), (dir_ / "o.vec").string()}), 2);
  EXPECT_NE(err_.find("unsupported input (DXF only): "), std::string::npos);
  // A binary DXF by its usual name is read, and refused as the damaged file it is.
  EXPECT_EQ(Run({Write("b.dxfb", "AutoCAD Binary DXF\r\n\x1a").string(), (dir_ / "o.vec").string()}), 4);
  // The same bytes under the text form's name: the content decides the form. The string ends at
  // the literal's own terminator, so the file lacks the zero byte that closes the binary sentinel.
  auto bin = Write("b.dxf", "AutoCAD Binary DXF\r\n\x1a");
  EXPECT_EQ(Run({bin.string(), (dir_ / "o.vec").string()}), 4);
  EXPECT_NE(err_.find("parse failed: damaged binary DXF sentinel"), std::string::npos);
  // An entity section with nothing in it: nothing to draw, not a missing section.
  auto empty = Write("empty.dxf", Entities(""));
  EXPECT_EQ(Run({empty.string(), (dir_ / "o.vec").string()}), 10);
  EXPECT_NE(err_.find("NO_SUPPORTED_ENTITIES"), std::string::npos);
  EXPECT_EQ(err_.find("parse failed"), std::string::npos);
}

TEST_F(CartexRun, NothingToDrawLeavesOldSideFilesAndStillDumps) {
  auto in = Write("img.DXF", Entities("0\nIMAGE\n10\n0\n20\n0\n0\nVIEWPORT\n"));
  fs::path out = dir_ / "o.vec";
  // A marker for the old list. The run returns before WriteImagesSideFile, which would have
  // replaced or removed it.
  Write("o.vec.images.json", "old");
  EXPECT_EQ(Run({in.string(), out.string(), "--dump-dxf", (dir_ / "check.dxf").string()}), 10);
  EXPECT_NE(err_.find("skipped total=1 VIEWPORT=1\n"), std::string::npos);
  EXPECT_NE(err_.find("NO_SUPPORTED_ENTITIES\nPROGRESS step=no_supported_entities"), std::string::npos);
  EXPECT_EQ(Slurp(dir_ / "o.vec.images.json"), "old");
  std::string dump = Slurp(dir_ / "check.dxf");
  EXPECT_NE(dump.find("0\r\nLAYER\r\n2\r\n0\r\n70\r\n0\r\n62\r\n7\r\n6\r\nCONTINUOUS\r\n"), std::string::npos);
  EXPECT_NE(dump.find("2\r\nENTITIES\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CartexRun, ConvertsIntoAnEngineDrawing) {
  // Roads is dashed with colour 3. The negative colour of Hidden marks a layer that is switched
  // off. New and Img are named by entities alone and have no table entry. Group 48 on the second
  // line is a linetype scale of 2.
  std::string dxf =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nDASHED\n49\n0.5\n49\n-0.25\n49\n0\n49\n-0.25\n0\nENDTAB\n"
      "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nRoads\n62\n3\n6\nDASHED\n0\nLAYER\n2\nHidden\n62\n-5\n0\nENDTAB\n0\nENDSEC\n" +
      Entities(
          "0\nLINE\n8\nRoads\n10\n0\n20\n0\n11\n10\n21\n0\n1001\nLUMETRA\n1000\nFEATURE_CODE=\"r\"\n"
          "0\nLINE\n8\nRoads\n6\nDASHED\n48\n2\n10\n0\n20\n1\n11\n10\n21\n1\n"
          "0\nARC\n8\nNew\n10\n0\n20\n0\n40\n1\n50\n350\n51\n10\n"
          "0\nTEXT\n8\nHidden\n10\n0\n20\n0\n40\n2.5\n1\nA\n0\nTEXT\n10\n1\n20\n0\n1\nB\n"
          "0\nIMAGE\n8\nImg\n10\n0\n20\n0\n11\n1\n21\n0\n12\n0\n22\n1\n13\n640\n23\n480\n");
  auto in = Write("plan.dxf", dxf);
  fs::path out = dir_ / "sub" / "plan.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  EXPECT_EQ(out_, "converted: " + in.string() + " -> " + out.string() + "\n");
  EXPECT_NE(err_.find("parsed lines=2 polylines=0 circles=0 arcs=1 points=0 texts=2 inserts=0 unsupported=0"),
            std::string::npos);
  EXPECT_NE(err_.find("layers=2 hidden=1 linetypes=1"), std::string::npos);
  EXPECT_EQ(Slurp(dir_ / "sub" / "plan.vec.images.json"),
            "{\"version\":1,\"images\":[{\"file\":\"\",\"layer\":\"Img\",\"ins\":[0,0,0],\"u\":[1,0,0],\"v\":[0,1,0],"
            "\"size\":[640,480]}]}\n");
  // tagBase is 0xA5000000 in decimal. The entity's user data is this base with the tag in its low
  // bits, so tag 1 is looked for below as 0xA5000001.
  EXPECT_EQ(Slurp(dir_ / "sub" / "plan.vec.xdata.json"),
            "{\"version\":1,\"tagBase\":2768240640,\"entities\":[{\"tag\":1,\"xdata\":[{\"app\":\"LUMETRA\","
            "\"groups\":[[1000,\"FEATURE_CODE=\\\"r\\\"\"]]}]}]}\n");

  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLayer roads = CadGetLayerByName(dwg, "Roads");
  ASSERT_TRUE(roads);
  EXPECT_EQ(CadLayerGetColor(roads), 3);
  CadLayer hidden = CadGetLayerByName(dwg, "Hidden");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(CadLayerGetVisible(hidden), 0);
  ASSERT_TRUE(CadGetLayerByName(dwg, "New"));
  // A linetype used at scale 2 becomes a record of its own with the scale in its name; Roads
  // itself uses DASHED unscaled.
  EXPECT_TRUE(CadGetLinetypeByName(dwg, "DASHED@2"));
  int lines = 0, tagged = 0;
  for (CadEnt e = CadLayerGetFirstEntity(roads); e; e = CadLayerGetNextEntity(roads, e)) {
    if (CadEntityGetType(e) == 2) ++lines;
    // Compared as unsigned 32-bit values because the tag has its top bit set and would be negative
    // in a signed int.
    if (static_cast<uint32_t>(CadEntityGetUserData(e)) == 0xA5000001u) ++tagged;
  }
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(tagged, 1);
  CadLayer fresh = CadGetLayerByName(dwg, "New");
  CadEnt arc = CadLayerGetFirstEntity(fresh);
  ASSERT_TRUE(arc);
  // The arc runs counterclockwise through 0, from 350 to 10 degrees, so its sweep is 20 and not
  // -340.
  EXPECT_NEAR(CadArcGetStartAngle(arc), 350, 1e-9);
  EXPECT_NEAR(CadArcGetAngle(arc), 20, 1e-9);
  for (CadEnt e = CadLayerGetFirstEntity(hidden); e; e = CadLayerGetNextEntity(hidden, e))
    EXPECT_NEAR(CadTextGetHeight(e), 2.5, 1e-9);
  CadDelete(dwg);

  // A second conversion without images or extended data removes both side files.
  auto plain = Write("plain.dxf", Entities("0\nPOINT\n10\n1\n20\n1\n"));
  ASSERT_EQ(Run({plain.string(), out.string()}), 0) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "plan.vec.images.json"));
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "plan.vec.xdata.json"));
  EXPECT_EQ(err_.find("xdata_entities"), std::string::npos);
}

// An entity drawn Continuous on a dashed layer (named so in the file, or given
// a linetype without a pattern) keeps a solid linetype of its own.
TEST_F(CartexRun, ExplicitContinuousLinetypeIsKept) {
  // Three ways to a linetype on a dashed layer. Continuous has a dash pattern in the table that
  // must be ignored, SOLIDLINE has no pattern for its scale of 3 to stretch, and the third line
  // names no linetype.
  std::string dxf =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nDASHED\n49\n0.5\n49\n-0.25\n0\nLTYPE\n2\n"
      "Continuous\n49\n0.5\n49\n-0.25\n0\nLTYPE\n2\nSOLIDLINE\n0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n"
      "Roads\n62\n3\n6\nDASHED\n0\nENDTAB\n0\nENDSEC\n" +
      Entities(
          "0\nLINE\n8\nRoads\n6\nContinuous\n10\n0\n20\n0\n11\n10\n21\n0\n"
          "0\nLINE\n8\nRoads\n6\nSOLIDLINE\n48\n3\n10\n0\n20\n1\n11\n10\n21\n1\n"
          "0\nLINE\n8\nRoads\n10\n0\n20\n2\n11\n10\n21\n2\n");
  auto in = Write("solid.dxf", dxf);
  fs::path out = dir_ / "solid.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;

  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLinetype continuous = CadGetLinetypeByName(dwg, "Continuous");
  ASSERT_TRUE(continuous);
  CadLayer roads = CadGetLayerByName(dwg, "Roads");
  ASSERT_TRUE(roads);
  std::vector<uint32_t> linetypes;
  for (CadEnt e = CadLayerGetFirstEntity(roads); e; e = CadLayerGetNextEntity(roads, e))
    linetypes.push_back(CadEntityGetLinetypeID(e));
  ASSERT_EQ(linetypes.size(), 3u);
  EXPECT_EQ(linetypes[0], CadLinetypeGetID(continuous));
  EXPECT_EQ(linetypes[1], CadLinetypeGetID(continuous));
  EXPECT_NE(linetypes[2], CadLinetypeGetID(continuous));  // by layer: dashed
  CadDelete(dwg);
}

// An empty text that carries extended data is kept, so its feature code comes
// back; one without extended data is still left out.
// A disk that fills while the drawing is saved (a file-size limit stands in
// for it, without root): the save failure names the system's reason, and the
// drawing of an earlier run stays whole.
TEST_F(CartexRun, AFullDiskNamesTheReasonAndKeepsThePreviousDrawing) {
  std::string lines;
  // 3000 lines give a drawing of more than 16384 bytes, twice the limit set below, so the second
  // save has to run into it.
  for (int i = 0; i < 3000; ++i) {
    lines += "0\nLINE\n8\nL\n10\n" + std::to_string(i) + "\n20\n0\n11\n" + std::to_string(i) + "\n21\n5\n";
  }
  auto in = Write("many.dxf", Entities(lines));
  const fs::path out = dir_ / "many.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  const std::string previous = Slurp(out);
  ASSERT_GT(previous.size(), 16384u);
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const auto full = ::lumetra::testing::RunProgramInChild((fs::path(bin ? bin : "bin") / "cartex").string(),
                                                          {in.string(), out.string()},
                                                          {.addressSpace = 0, .fileSize = 8192, .seconds = 120});
  EXPECT_EQ(full.code, kCartexSaveFailed) << full.output;
  // The text is the system's message for EFBIG. It comes from this save, as Convert clears errno
  // just before it.
  EXPECT_NE(full.output.find("CadFileSaveAs failed: " + out.string() + ": File too large\n"), std::string::npos)
      << full.output;
  EXPECT_EQ(Slurp(out), previous);
}

TEST_F(CartexRun, EmptyTextKeepsItsExtendedData) {
  // The first text has an empty value line but carries extended data; the second is blanks alone
  // without any, so it is dropped and texts=1 remains.
  auto in = Write("empty.dxf", Entities("0\nTEXT\n8\nT\n10\n1\n20\n2\n1\n\n1001\nLUMETRA\n1000\nFEATURE_CODE=t\n"
                                        "0\nTEXT\n8\nT\n10\n3\n20\n4\n1\n  \n"
                                        "0\nPOINT\n8\nT\n10\n0\n20\n0\n"));
  fs::path out = dir_ / "empty.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  EXPECT_NE(err_.find("points=1 texts=1 "), std::string::npos) << err_;
  EXPECT_EQ(Slurp(dir_ / "empty.vec.xdata.json"),
            "{\"version\":1,\"tagBase\":2768240640,\"entities\":[{\"tag\":1,\"xdata\":[{\"app\":\"LUMETRA\","
            "\"groups\":[[1000,\"FEATURE_CODE=t\"]]}]}]}\n");
  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLayer layer = CadGetLayerByName(dwg, "T");
  ASSERT_TRUE(layer);
  int tagged = 0;
  for (CadEnt e = CadLayerGetFirstEntity(layer); e; e = CadLayerGetNextEntity(layer, e))
    if (static_cast<uint32_t>(CadEntityGetUserData(e)) == 0xA5000001u) ++tagged;
  EXPECT_EQ(tagged, 1);
  CadDelete(dwg);
}

// Greek, Cyrillic and CJK names and texts reach the drawing as written.
TEST_F(CartexRun, TextAndLayerNamesKeepEveryScript) {
  // Spelled as bytes, so the test does not depend on the encoding of the source file.
  const std::string greek = "\xCE\x9B\xCE\x91\xCE\x93\xCE\x95\xCE\xA1";  // ΛΑΓΕΡ
  const std::string text = "\xD0\x94\xD0\xBE\xD0\xBC \xE6\xB2\xB3\xE5\xB7\x9D";  // Дом 河川
  // A 2007 or later DXF holds its text in UTF-8.
  auto in = Write("scripts.dxf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1021\n0\nENDSEC\n" +
                                     Entities("0\nTEXT\n8\n" + greek + "\n10\n0\n20\n0\n40\n1\n1\n" + text + "\n"));
  fs::path out = dir_ / "scripts.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLayer layer = CadGetLayerByName(dwg, greek.c_str());
  ASSERT_TRUE(layer);
  CadEnt e = CadLayerGetFirstEntity(layer);
  ASSERT_TRUE(e);
  char buffer[256] = {};
  CadTextGetText(e, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), text);
  CadDelete(dwg);
}

// A linetype named in the drawing's code page reaches the engine by its letters,
// on the layer that names it and on the line that names it itself.
TEST_F(CartexRun, LinetypeNamesOfACodePageDrawingKeepTheirLetters) {
  // The engine's form of the name is UTF-8, two bytes a letter. The file below holds the same five
  // letters in code page 1251, one byte each: \xD8 there is \xD0\xA8 here.
  const std::string name = "\xD0\xA8\xD0\xA2\xD0\xA0\xD0\x98\xD0\xA5";  // ШТРИХ
  auto in = Write("cyrillic.dxf",
                  "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n9\n$DWGCODEPAGE\n3\nANSI_1251\n0\nENDSEC\n"
                  "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\n\xD8\xD2\xD0\xC8\xD5\n49\n0.5\n49\n-0.25\n"
                  "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nRoads\n62\n3\n6\n\xD8\xD2\xD0\xC8\xD5\n0\nENDTAB\n0\nENDSEC\n" +
                      Entities("0\nLINE\n8\nRoads\n10\n0\n20\n0\n11\n10\n21\n0\n"
                               "0\nLINE\n8\n0\n6\n\xD8\xD2\xD0\xC8\xD5\n10\n0\n20\n1\n11\n10\n21\n1\n"));
  fs::path out = dir_ / "cyrillic.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLinetype dashed = CadGetLinetypeByName(dwg, name.c_str());
  ASSERT_TRUE(dashed);
  char buffer[64] = {};
  CadLinetypeGetNameSized(dashed, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), name);
  CadLayer roads = CadGetLayerByName(dwg, "Roads");
  ASSERT_TRUE(roads);
  EXPECT_EQ(CadLayerGetLinetypeID(roads), CadLinetypeGetID(dashed));
  CadLayer zero = CadGetLayerByName(dwg, "0");
  ASSERT_TRUE(zero);
  CadEnt line = CadLayerGetFirstEntity(zero);
  ASSERT_TRUE(line);
  // This line lies on layer 0, which the file gives no linetype, so the dashed one can only come
  // from the line's own group 6.
  EXPECT_EQ(CadEntityGetLinetypeID(line), CadLinetypeGetID(dashed));
  CadDelete(dwg);
}

// Texts keep their turn (degrees, either way round) and, from a code-page
// drawing, their accented letters.
TEST_F(CartexRun, TextsKeepTheirTurnAndTheirLetters) {
  // Both texts hold one byte of code page 1252 that becomes two in UTF-8: \xFC turns into
  // \xC3\xBC. The literal is split after \xDF because a hex escape takes in every hex digit that
  // follows, and e is one.
  auto in = Write("turned.dxf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n"
                                "0\nENDSEC\n" +
                                    Entities("0\nTEXT\n8\nT\n10\n0\n20\n0\n40\n1\n50\n30\n1\nZ\xFCrich\n"
                                             "0\nTEXT\n8\nT\n10\n5\n20\n0\n40\n1\n50\n-45\n1\nStra\xDF" "e\n"));
  fs::path out = dir_ / "turned.vec";
  ASSERT_EQ(Run({in.string(), out.string()}), 0) << err_;
  CadDwg dwg = OpenWritten(out);
  ASSERT_TRUE(dwg);
  CadLayer layer = CadGetLayerByName(dwg, "T");
  ASSERT_TRUE(layer);
  std::map<std::string, double> turns;
  for (CadEnt e = CadLayerGetFirstEntity(layer); e; e = CadLayerGetNextEntity(layer, e)) {
    char buffer[64] = {};
    CadTextGetText(e, buffer, sizeof buffer);
    turns[buffer] = CadTextGetAngle(e);
  }
  CadDelete(dwg);
  ASSERT_EQ(turns.size(), 2u);
  ASSERT_TRUE(turns.count("Z\xC3\xBCrich"));
  ASSERT_TRUE(turns.count("Stra\xC3\x9F" "e"));
  EXPECT_NEAR(turns["Z\xC3\xBCrich"], 30, 1e-9);
  // An angle of -45 may come back as 315. remainder folds both onto the same result: 315 + 45 =
  // 360 gives 0, and -45 + 45 gives 0.
  EXPECT_NEAR(std::remainder(turns["Stra\xC3\x9F" "e"] + 45, 360.0), 0, 1e-9);
}

TEST_F(CartexRun, DetailLevelThinsAndErases) {
  // Traced for the tolerance 0.25: the middle vertex lies 0.1 off the straight line and goes,
  // which gives 3->2. The line is 0.1 long and is erased. The text is erased too, although its
  // height of 0.4 is above the tolerance and its string is long.
  auto in = Write("d.dxf", Entities("0\nLWPOLYLINE\n90\n3\n10\n0\n20\n0\n10\n5\n20\n0.1\n10\n10\n20\n0\n"
                                    "0\nLINE\n10\n0\n20\n0\n11\n0.1\n21\n0\n"
                                    "0\nTEXT\n10\n0\n20\n0\n40\n0.4\n1\nWIDE TEXT WIDE TEXT\n"));
  fs::path vec = dir_ / "d.vec";
  ASSERT_EQ(Run({in.string(), vec.string()}), 0) << err_;
  // A tolerance not above 0, and a text that is no number (it reads as 0), get the
  // level's refusal; a number beyond any drawing's size is refused by its range.
  const std::string notAbove0 = "ERROR step=lod reason=tolerance must be > 0";
  const std::string beyond = "ERROR step=lod reason=the tolerance of --lod must be a number above 0 and at most "
                             "1000000000 (not \"";
  // 0 and -2 are numbers and are refused by the level; abc, nan and 0.5mm are stopped before it
  // with the same opening words. Of the large ones, 2e9 is a plain number above the limit and
  // 1e400 one that no double can hold.
  const std::pair<const char*, std::string> refusals[] = {
      {"0", notAbove0},       {"-2", notAbove0},      {"abc", notAbove0}, {"nan", notAbove0},
      {"0.5mm", notAbove0},   {"", notAbove0},        {"1e400", beyond + "1e400\")"},
      {"2e9", beyond + "2e9\")"}, {"inf", beyond + "inf\")"}};
  for (const auto& [tolerance, line] : refusals) {
    EXPECT_EQ(Run({"--lod", vec.string(), (dir_ / "lvl" / "L3.vec").string(), tolerance}), 1) << tolerance;
    EXPECT_NE(err_.find(line), std::string::npos) << tolerance << ": " << err_;
  }
  EXPECT_FALSE(fs::exists(dir_ / "lvl" / "L3.vec"));
  ASSERT_EQ(Run({"--lod", vec.string(), (dir_ / "lvl" / "L3.vec").string(), "0.25"}), 0) << err_;
  EXPECT_NE(err_.find("entities=3 erased=2 simplified=1 vertices=3->2"), std::string::npos) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "lvl" / "L3.vec"));
  EXPECT_FALSE(fs::exists(dir_ / "lvl" / "L3.part.vec"));
  // A missing drawing counts as a read failure, 4, where a conversion reports a missing DXF as 2.
  EXPECT_EQ(Run({"--lod", (dir_ / "none.vec").string(), (dir_ / "L.vec").string(), "1"}), 4);
}

// cartex writes no file it reads: a level, a dump or an output that names the
// input, by its own name or through a link, is refused and the input stays.
TEST_F(CartexRun, TheInputIsNeverWritten) {
  // The line is 0.1 long and the tolerance below is 1, so a level written over the drawing would
  // lose the line and the comparison would show it.
  const std::string dxf = Entities("0\nLINE\n10\n0\n20\n0\n11\n0.1\n21\n0\n");
  auto in = Write("s.dxf", dxf);
  fs::path vec = dir_ / "s.vec";
  ASSERT_EQ(Run({in.string(), vec.string()}), 0) << err_;
  const std::string drawing = Slurp(vec);
  fs::create_symlink(vec, dir_ / "link.vec");
  // The drawing by its own path, through a symbolic link, and with a dot in the path. Comparing
  // the path texts would miss the last two.
  for (const fs::path& level : {vec, dir_ / "link.vec", dir_ / "." / "s.vec"}) {
    EXPECT_EQ(Run({"--lod", vec.string(), level.string(), "1"}), 1) << level;
    EXPECT_NE(err_.find("ERROR step=lod reason=the level is the drawing itself: " + level.string()), std::string::npos)
        << err_;
    EXPECT_EQ(Slurp(vec), drawing) << level;
  }
  fs::create_symlink(in, dir_ / "link.dxf");
  // The dump is refused with its own code, 6, before the output is made; the last check of this
  // test relies on that.
  for (const fs::path& dump : {in, dir_ / "link.dxf"}) {
    EXPECT_EQ(Run({in.string(), (dir_ / "o.vec").string(), "--dump-dxf", dump.string()}), 6) << dump;
    EXPECT_NE(err_.find("dump failed: " + dump.string() + " is the input drawing itself"), std::string::npos) << err_;
    EXPECT_EQ(Slurp(in), dxf);
  }
  fs::create_symlink(in, dir_ / "as.vec");
  EXPECT_EQ(Run({in.string(), (dir_ / "as.vec").string()}), 2);
  EXPECT_NE(err_.find("the output is the input drawing itself: "), std::string::npos) << err_;
  EXPECT_EQ(Slurp(in), dxf);
  EXPECT_FALSE(fs::exists(dir_ / "o.vec"));
}

// However many records a kind holds, each goes into the drawing once, in model
// order, with all its vertices; the extended-data tags follow the same order.
TEST(Writer, EveryRecordGoesInOnceInModelOrder) {
  constexpr int kCount = 5000;
  DxfModel model;
  for (int i = 0; i < kCount; ++i) {
    DxfLine line;
    line.start = {double(i), 0, 0};
    line.end = {double(i), 1, 0};
    if (i % 1000 == 7) line.xdata.push_back({"APP", {{1000, std::to_string(i)}}});
    model.lines.push_back(line);
    DxfPolyline polyline;
    for (int v = 0; v < 2 + i % 4; ++v) polyline.vertices.push_back({double(i), double(v), 0});
    model.polylines.push_back(polyline);
    DxfText text;
    text.position = {double(i), 0, 0};
    text.text = "T" + std::to_string(i);
    model.texts.push_back(text);
  }
  CadDwg dwg = CadCreate(0);
  ASSERT_TRUE(dwg);
  DrawingWriter writer(dwg, model);
  writer.PrepareAndCreateLayers();
  EXPECT_EQ(writer.WriteEntities(), 3 * kCount);
  ASSERT_EQ(writer.xdata().size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(writer.xdata()[k][0].groups[0].value, std::to_string(1000 * k + 7));
  CadLayer layer = CadGetLayerByName(dwg, "0");
  ASSERT_TRUE(layer);
  int at = 0, misplaced = 0, tags = 0;
  // No record names a layer, so all of them land on layer 0, kind after kind: lines at 0 to 4999,
  // polylines at 5000 to 9999, texts from 10000. at % kCount gives the index within the kind, so
  // at = 5003 is polyline 3.
  for (CadEnt e = CadLayerGetFirstEntity(layer); e; e = CadLayerGetNextEntity(layer, e), ++at) {
    const int i = at % kCount;
    char text[32] = {};
    if (at < kCount) {
      misplaced += CadLineGetX1(e) != i;
      if (i % 1000 == 7)
        tags += static_cast<uint32_t>(CadEntityGetUserData(e)) == (kXdataTagBase | uint32_t(i / 1000 + 1));
    } else if (at < 2 * kCount) {
      misplaced += CadPlineGetNumVers(e) != 2 + i % 4 || CadPlineGetX(e, 0) != i || CadPlineGetY(e, 1) != 1;
    } else {
      CadTextGetText(e, text, int(sizeof text));
      misplaced += ("T" + std::to_string(i)) != text;
    }
  }
  EXPECT_EQ(at, 3 * kCount);
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(tags, 5);
  // WriteEntities uses these lists up. Whoever needs a count or a record has to take it before
  // that call.
  EXPECT_TRUE(model.lines.empty() && model.polylines.empty() && model.texts.empty());
  CadDelete(dwg);
}

// Linetype keys, definitions and the cache; arcs of equal angles; colours that
// leave the engine's own.
TEST(Writer, LinetypesArcsAndColours) {
  DxfModel model;
  model.linetypes["DASHED"].dashes = {0.5, -0.25, 0.0, -0.25};
  model.linetypes["EMPTY"];
  model.linetypes["Continuous"].dashes = {1, -1};
  // Gives 17 numbers, 1, -1, 3, -1 and so on to 17, two more than come back below.
  for (int i = 0; i < 17; ++i) model.linetypes["LONG"].dashes.push_back(i % 2 ? -1.0 : double(i + 1));
  drafcore::NameStandardRecords(CadSetString);  // as cartex does, so Continuous is found by name
  CadDwg dwg = CadCreate(0);
  ASSERT_TRUE(dwg);
  DrawingWriter writer(dwg, model);
  writer.PrepareAndCreateLayers();
  CadLinetype continuous = CadGetLinetypeByName(dwg, "Continuous");
  ASSERT_TRUE(continuous);
  const uint32_t solid = CadLinetypeGetID(continuous);
  const uint32_t dashed = writer.ResolveLinetype("DASHED", 2);
  ASSERT_NE(dashed, 0u);
  EXPECT_EQ(writer.ResolveLinetype("DASHED", 2), dashed);
  CadLinetype made = CadGetLinetypeByName(dwg, "DASHED@2");
  ASSERT_TRUE(made);
  EXPECT_EQ(CadLinetypeGetID(made), dashed);
  // The pattern the engine keeps, as numbers (it writes its own form of the text).
  auto pattern = [](CadLinetype linetype) {
    char data[4096] = {};
    std::stringstream text(CadLinetypeGetData(linetype, 0, data));
    std::vector<double> values;
    for (std::string item; std::getline(text, item, ',');) values.push_back(std::stod(item));
    return values;
  };
  // Each number is multiplied by the scale of 2: 0.5 gives 1, -0.25 gives -0.5, and the dot stays
  // 0.
  EXPECT_EQ(pattern(made), (std::vector<double>{1, -0.5, 0, -0.5}));
  ASSERT_NE(writer.ResolveLinetype("LONG", 1), 0u);
  CadLinetype longer = CadGetLinetypeByName(dwg, "LONG");
  ASSERT_TRUE(longer);
  // The list is cut to 15 numbers, so it ends on the dash 15 and not on a gap. Scale 1 adds no
  // suffix to the name.
  EXPECT_EQ(pattern(longer), (std::vector<double>{1, -1, 3, -1, 5, -1, 7, -1, 9, -1, 11, -1, 13, -1, 15}));
  // 0 means no linetype of its own, as for ByBlock and bylayer. A linetype without dashes,
  // Continuous whatever its pattern, and an unknown name all give the solid record.
  const std::pair<const char*, uint32_t> resolved[] = {
      {"", 0}, {"ByBlock", 0}, {"bylayer", 0}, {"EMPTY", solid}, {"Continuous", solid}, {"MISSING", solid}};
  for (const auto& [name, id] : resolved) EXPECT_EQ(writer.ResolveLinetype(name, 1), id) << name;

  DxfArc arc;
  arc.layer = "A";
  arc.radius = 1;
  // Equal angles mean a full circle, not an empty arc: 10 to 10 is a sweep of 360.
  arc.startAngle = arc.endAngle = 10;
  // 256 is by layer and 0 by block in DXF. With either one the entity keeps the colour the engine
  // gives a new one.
  arc.color = 256;
  // The writer was made before these arcs were added and still writes them: it works on the
  // caller's model, not on a copy.
  model.arcs.push_back(arc);
  arc.startAngle = 90;
  // -270 - 90 is -360, a whole turn again, so the sweep is 360.
  arc.endAngle = -270;
  arc.color = 0;
  model.arcs.push_back(arc);
  // The start is still 90: 800 - 90 = 710, less one turn of 360 leaves 350.
  arc.endAngle = 800;
  arc.color = 5;
  model.arcs.push_back(arc);
  // Layer A first turns up after PrepareAndCreateLayers has run, so WriteEntities has to create
  // it.
  model.layerColors["A"] = 3;
  EXPECT_EQ(writer.WriteEntities(), 3);
  CadLayer layer = CadGetLayerByName(dwg, "A");
  ASSERT_TRUE(layer);
  std::vector<std::pair<double, int>> arcs;
  for (CadEnt e = CadLayerGetFirstEntity(layer); e; e = CadLayerGetNextEntity(layer, e))
    arcs.emplace_back(CadArcGetAngle(e), CadEntityGetColor(e));
  // A line added straight through the engine shows its default colour, so the test needs no fixed
  // number for it.
  CadEnt fresh = CadAddLine(dwg, 0, 0, 0, 1, 1, 0);
  ASSERT_TRUE(fresh);
  const int engineColour = CadEntityGetColor(fresh);
  ASSERT_EQ(arcs.size(), 3u);
  EXPECT_NEAR(arcs[0].first, 360, 1e-9);
  EXPECT_NEAR(arcs[1].first, 360, 1e-9);
  EXPECT_NEAR(arcs[2].first, 350, 1e-9);
  EXPECT_EQ(arcs[0].second, engineColour);
  EXPECT_EQ(arcs[1].second, engineColour);
  EXPECT_EQ(arcs[2].second, 5);
  CadDelete(dwg);
}

TEST(Simplify, DouglasPeucker) {
  auto keep = SimplifyPolyline({{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, 1);
  EXPECT_EQ(keep, (std::vector<bool>{true, false, true}));  // exactly the tolerance goes
  keep = SimplifyPolyline({{0, 0, 0}, {5, 1.01, 0}, {10, 0, 0}}, 1);
  EXPECT_EQ(keep, (std::vector<bool>{true, true, true}));
  // The ends stay whatever the tolerance, even for a segment of length 1.41 against a tolerance of
  // 5.
  EXPECT_EQ(SimplifyPolyline({{0, 0, 0}, {1, 1, 0}}, 5), (std::vector<bool>{true, true}));
}

TEST(Dump, EscapesAndTextAlignment) {
  EXPECT_EQ(EscapeDxfText("Stra\xC3\x9F" "e"), "Stra\\U+00DFe");
  EXPECT_EQ(EscapeDxfText("\xF0\x9F\x98\x80"), "\\U+FFFD");
  // A line break from a binary DXF keeps the dump one pair per two lines.
  EXPECT_EQ(EscapeDxfText("a\nb\r\tc"), "a^Jb^M^Ic");
  DxfModel m;
  // The layer's colour and its frozen flag are kept in different maps and meet in the dump as one
  // number: colour 4, frozen, is written as -4 while the flags in group 70 stay 0.
  m.layerColors["Stra\xC3\x9F" "e"] = 4;
  m.layers["Stra\xC3\x9F" "e"].frozen = true;
  m.linetypes["Continuous"];
  DxfText t;
  t.layer = "Stra\xC3\x9F" "e";
  t.text = "x";
  // Alignment 4 is written as group 72 = 1 and 73 = 2, centred both ways; group 11 brings the
  // alignment point that goes with them.
  t.alignment = 4;
  m.texts.push_back(t);
  fs::path p = fs::temp_directory_path() / ("cartex_dump_" + std::to_string(::getpid()) + ".dxf");
  ASSERT_TRUE(WriteR12Dump(m, p));
  std::string s = Slurp(p);
  fs::remove(p);
  EXPECT_NE(s.find("2\r\nLTYPE\r\n70\r\n2\r\n"), std::string::npos);
  EXPECT_EQ(s.find("Continuous"), std::string::npos);
  EXPECT_NE(s.find("2\r\nStra\\U+00DFe\r\n70\r\n0\r\n62\r\n-4\r\n"), std::string::npos);
  EXPECT_NE(s.find("72\r\n1\r\n11\r\n"), std::string::npos);
  EXPECT_NE(s.find("73\r\n2\r\n"), std::string::npos);
}

// The side files: their exact text, their escapes, the old file removed when
// there is nothing to list, and the two failure lines.
TEST(SideFiles, TextEscapesAndFailures) {
  const fs::path dir = fs::temp_directory_path() / ("cartex_side_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path drawing = dir / "plan.vec";
  DxfModel m;
  DxfImage im;
  im.layer = "a\tb";
  im.u = {1, 0, 0};
  im.v = {0, 1, 0};
  im.size[0] = 640;
  im.size[1] = 480;
  m.images.push_back(im);
  std::vector<std::vector<DxfXdataApp>> xdata(1);
  xdata[0].push_back({"X", {{1000, "say \"0\" \\ ok"}}});

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteImagesSideFile(drawing, m));
  ASSERT_TRUE(WriteXdataSideFile(drawing, xdata));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "images=1 sidecar=plan.vec.images.json\nxdata_entities=1 sidecar=plan.vec.xdata.json\n");
  EXPECT_EQ(Slurp(dir / "plan.vec.images.json"),
            "{\"version\":1,\"images\":[{\"file\":\"\",\"layer\":\"a\\u0009b\",\"ins\":[0,0,0],"
            "\"u\":[1,0,0],\"v\":[0,1,0],\"size\":[640,480]}]}\n");
  EXPECT_EQ(Slurp(dir / "plan.vec.xdata.json"),
            "{\"version\":1,\"tagBase\":2768240640,\"entities\":[{\"tag\":1,\"xdata\":[{\"app\":\"X\","
            "\"groups\":[[1000,\"say \\\"0\\\" \\\\ ok\"]]}]}]}\n");

  // Nothing to list: the old files go and no line is printed.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(WriteImagesSideFile(drawing, DxfModel{}));
  EXPECT_TRUE(WriteXdataSideFile(drawing, {}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(dir / "plan.vec.images.json"));
  EXPECT_FALSE(fs::exists(dir / "plan.vec.xdata.json"));

  // A file that cannot be made names its path; one that fails while written
  // prints its summary and fails; neither leaves a file behind.
  ::testing::internal::CaptureStderr();
  // The failure at creation comes before the summary line, so only the error is printed; the one
  // while writing comes after it, so the summary stands although the call returns false.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kCreateTemp, EACCES, 1, "plan.vec.images.json");
  EXPECT_FALSE(WriteImagesSideFile(drawing, m));
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "plan.vec.xdata.json");
  EXPECT_FALSE(WriteXdataSideFile(drawing, xdata));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR step=images reason=cannot write " + (dir / "plan.vec.images.json").string() + ": " +
                std::strerror(EACCES) + "\nxdata_entities=1 sidecar=plan.vec.xdata.json\n");
  EXPECT_FALSE(fs::exists(dir / "plan.vec.images.json"));
  EXPECT_FALSE(fs::exists(dir / "plan.vec.xdata.json"));
  fs::remove_all(dir);
}

// A list longer than one written piece comes out whole and in order; a failed
// write afterwards leaves neither the older file nor a temporary behind.
TEST(SideFiles, ALongListIsWrittenInPiecesAndComesOutWhole) {
  const fs::path dir = fs::temp_directory_path() / ("cartex_side_long_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path drawing = dir / "plan.vec";
  // 30000 entries of more than 100 characters each pass the 2 MiB asked for below.
  std::vector<std::vector<DxfXdataApp>> xdata(30000);
  for (size_t i = 0; i < xdata.size(); ++i)
    xdata[i].push_back({"APP", {{1000, "value " + std::to_string(i) + std::string(60, 'x')}, {1070, "7"}}});
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteXdataSideFile(drawing, xdata));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "xdata_entities=30000 sidecar=plan.vec.xdata.json\n");
  const std::string text = Slurp(dir / "plan.vec.xdata.json");
  ASSERT_GT(text.size(), size_t{2} << 20);
  const nlohmann::json doc = nlohmann::json::parse(text);
  ASSERT_EQ(doc["entities"].size(), 30000u);
  // First, middle and last entry: the tag is the index plus one, so entry 12345 has tag 12346.
  // Parsing the whole text above already shows that the pieces join into one valid document.
  for (size_t i : {size_t{0}, size_t{12345}, size_t{29999}}) {
    EXPECT_EQ(doc["entities"][i]["tag"], i + 1);
    EXPECT_EQ(doc["entities"][i]["xdata"][0]["groups"][0][1], "value " + std::to_string(i) + std::string(60, 'x'));
  }
  ::testing::internal::CaptureStderr();
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "plan.vec.xdata.json");
  // Unlike in the test before, a complete older list exists when this write fails. It has to go
  // too, as its tags would belong to an earlier drawing.
  EXPECT_FALSE(WriteXdataSideFile(drawing, xdata));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "xdata_entities=30000 sidecar=plan.vec.xdata.json\n");
  EXPECT_FALSE(fs::exists(dir / "plan.vec.xdata.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
  fs::remove_all(dir);
}

TEST(Progress, FractionThrottle) {
  // ReportFraction remembers what it printed last between calls, so the test has to clear that
  // first.
  ResetReportFraction();
  ::testing::internal::CaptureStderr();
  ReportFraction("read", 0.494);
  // Still in the hundredth 0.49 already printed, as fractions are cut and not rounded, so nothing
  // comes out. The 0.30 after it is a step back for the same key and is silent too; a new key
  // starts afresh at 0.30.
  ReportFraction("read", 0.499);
  ReportFraction("read", 0.30);
  ReportFraction("parse", 0.30);
  ReportFraction("parse", 0.31);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "PROGRESS read_fraction=0.49\nPROGRESS parse_fraction=0.30\nPROGRESS parse_fraction=0.31\n");
}

}  // namespace
}  // namespace lumetra::cartex
