// The DXF pair list and the recovery of oversized-layer-table drawings and
// web-converter exports before the converter reads them.
#include "app/cadio/dxf_recovery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/cadio/cad_io_test_support.h"
#include "tests/support/test_folder.h"
#include "base/atomic_file.h"
#include "base/process.h"
#include "base/read_file.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"

namespace lumetra::cadio {
namespace {

namespace fs = std::filesystem;

class DxfRecoveryTest : public ::testing::Test {
 protected:
  fs::path WriteText(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    WriteWholeFile(p, text);
    return p;
  }
  // A DXF made of pairs, "code\nvalue\n" each.
  fs::path WritePairs(const std::string& name, const DxfPairs& pairs) {
    std::string text;
    for (const DxfPair& p : pairs) text += std::to_string(p.code) + "\n" + p.value + "\n";
    return WriteText(name, text);
  }
  static DxfPairs Read(const fs::path& p) {
    DxfPairs pairs;
    std::string error;
    EXPECT_TRUE(ReadDxfPairs(p, pairs, &error)) << error;
    return pairs;
  }
  TestFolder folder_;
  const fs::path dir_ = folder_.path();
};

// A drawing whose LAYER table declares `declared` entries and holds records
// for the given names (with subclass markers unless r12), entities on
// `entityLayers`, a block entity on "BLK" and a header $CLAYER of "HDR".
DxfPairs Drawing(int declared, const std::vector<std::string>& names, const std::vector<std::string>& entityLayers,
                 bool r12 = false, const std::string& savedBy = "") {
  DxfPairs d{{0, "SECTION"}, {2, "HEADER"}, {9, "$CLAYER"}, {8, "HDR"}};
  if (!savedBy.empty()) d.insert(d.end(), {{9, "$LASTSAVEDBY"}, {1, savedBy}});
  d.insert(d.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, std::to_string(declared)}});
  unsigned h = 0x30;
  for (const std::string& n : names) {
    d.push_back({0, "LAYER"});
    d.push_back({5, std::to_string(h++)});
    if (!r12) d.insert(d.end(), {{100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}});
    d.insert(d.end(), {{2, n}, {70, "0"}, {62, "7"}});
  }
  d.insert(d.end(), {{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "B1"},
                     {0, "LINE"}, {8, "BLK"}, {0, "ENDBLK"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  for (const std::string& l : entityLayers)
    d.insert(d.end(), {{0, "LINE"}, {8, l}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "1"}, {31, "0"}});
  d.insert(d.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  return d;
}

std::vector<std::string> Names(int n) {
  std::vector<std::string> v{"0"};
  for (int i = 1; i < n; ++i) v.push_back("L" + std::to_string(i));
  return v;
}

TEST_F(DxfRecoveryTest, ReaderKeepsValueBytesAndRejectsBrokenFiles) {
  const DxfPairs crlf = Read(WriteText("crlf.dxf", "  0\r\nSECTION\r\n 8 \r\n  word  \r\n"));
  ASSERT_EQ(crlf.size(), 2u);
  EXPECT_EQ(crlf[0].value, "SECTION");
  EXPECT_EQ(crlf[1].code, 8);
  EXPECT_EQ(crlf[1].value, "  word  ");
  EXPECT_TRUE(Read(WriteText("empty.dxf", "")).empty());
  EXPECT_EQ(Read(WriteText("trailing.dxf", "10abc\nx")).at(0).code, 10);

  const std::pair<std::string, std::string> bad[] = {
      {"  0\nSECTION\n  0\n", "truncated DXF pair after group code 0"},
      {"-5\n", "truncated DXF pair after group code -5"},
      {"  0\nA\nabc\nx\n", "invalid DXF group code near line: abc"},
      {"\n\n", "invalid DXF group code near line: "},
      {"99999999999\nx\n", "invalid DXF group code near line: 99999999999"},
      {"AC1015\x01\x02\n", "invalid DXF group code near line: AC1015\x01\x02"},
      // A binary DXF is not read as pairs, whole or with a damaged sentinel.
      {std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0", 32), "invalid DXF group code near line: AutoCAD Binary DXF"},
      {"AutoCAD Binary DXF\r\n", "invalid DXF group code near line: AutoCAD Binary DXF"},
  };
  for (const auto& [text, message] : bad) {
    DxfPairs pairs;
    std::string error;
    EXPECT_FALSE(ReadDxfPairs(WriteText("bad.dxf", text), pairs, &error)) << text;
    EXPECT_EQ(error, message);
  }
  DxfPairs pairs;
  std::string error;
  EXPECT_FALSE(ReadDxfPairs(dir_ / "missing.dxf", pairs, &error));
  EXPECT_EQ(error, "cannot open DXF: " + (dir_ / "missing.dxf").string());
  // A folder given as the drawing is no file to read, not an empty drawing.
  const fs::path folder = dir_ / "folder.dxf";
  fs::create_directory(folder);
  error.clear();
  EXPECT_FALSE(ReadDxfPairs(folder, pairs, &error));
  EXPECT_EQ(error, "cannot open DXF: " + folder.string());
}

TEST_F(DxfRecoveryTest, RecoveryIsNeededForOversizedTablesAndWebConverterExports) {
  struct Case {
    int declared;
    int records;
    std::string savedBy;
    bool r12;
    bool recovered;
    int layerTableCount;
    std::string error;
  };
  const Case cases[] = {
      {128, 3, "", false, false, 128, ""},
      {129, 3, "", false, true, 129, ""},
      {0, 130, "", false, true, 130, ""},  // judged by the names read
      {0, 128, "", false, false, 128, ""},
      {5, 3, "cloudconvert   ", false, false, 5, "cloudconvert DXF repair found no POLYLINE geometry"},
      {5, 3, "CloudConvert", false, false, 5, ""},
      {5, 3, "cloudconvert", true, false, 5, "DXF has no LAYER table to sanitize"},
  };
  for (const Case& c : cases) {
    const fs::path in = WritePairs("in.dxf", Drawing(c.declared, Names(c.records), {"0"}, c.r12, c.savedBy));
    const fs::path out = dir_ / "in_sanitized.dxf";
    fs::remove(out);
    DxfRecoveryAnalysis a;
    std::string error;
    EXPECT_EQ(RecoverConvertedDxf(in, out, &a, &error, nullptr, nullptr), c.recovered) << c.declared << c.savedBy;
    EXPECT_EQ(a.layerTableCount, c.layerTableCount);
    EXPECT_EQ(error, c.error) << c.declared << c.savedBy;
    EXPECT_EQ(fs::exists(out), c.recovered);
  }
}

TEST_F(DxfRecoveryTest, PruneKeepsLayersOfEntitiesAndBlocksOnly) {
  std::vector<std::string> names = Names(200);
  names.insert(names.end(), {"BLK", "HDR", " USED "});
  // "GHOST" is used by an entity but has no record; "USED" is named with blanks.
  const fs::path in = WritePairs("big.dxf", Drawing(203, names, {"L7", "GHOST", "USED"}));
  const fs::path out = dir_ / "big_sanitized.dxf";
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(RecoverConvertedDxf(in, out, nullptr, &error, [&](const std::string& l) { lines.push_back(l); },
                                  nullptr))
      << error;
  const DxfLayerTableScan table = ScanLayerTable(Read(out));
  EXPECT_EQ(table.names, (std::set<std::string>{"0", "L7", "BLK", "USED"}));
  EXPECT_EQ(table.count, 5);  // 0, L7, GHOST, USED, BLK: the used names, with or without a record
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[cad-import] step=dxf_sanitize_ok output=big_sanitized.dxf mode=layer_prune kept=5 tableWas=203");
  // Everything outside the table is copied as it was.
  const DxfPairs after = Read(out);
  EXPECT_EQ(ExtractPolylinePairs(after).size(), 0u);
  EXPECT_EQ(CollectSectionLayers(after), CollectSectionLayers(Read(in)));

  // A table whose records are all unused gets the single default record of "0".
  const fs::path none = WritePairs("none.dxf", Drawing(150, {"A", "B"}, {}));
  ASSERT_TRUE(RecoverConvertedDxf(none, out, nullptr, &error, nullptr, nullptr)) << error;
  const DxfLayerTableScan only = ScanLayerTable(Read(out));
  EXPECT_EQ(only.names, (std::set<std::string>{"0"}));
}

TEST_F(DxfRecoveryTest, PairsAreWrittenWithRightAlignedCodes) {
  const fs::path out = dir_ / "w.dxf";
  base::AtomicFile f;
  ASSERT_TRUE(f.Open(out).ok());
  WriteDxfPair(f, 8, " a ");
  WriteDxfPair(f, 330, "1F");
  WriteDxfPair(f, 1071, "x");
  ASSERT_TRUE(f.Commit().ok());
  EXPECT_EQ(base::ReadFile(out).value(), "  8\n a \n330\n1F\n1071\nx\n");
  EXPECT_EQ(FormatDxfReal(0), "0.000000");
}

// A web-converter export: 20 polylines, POINT and TEXT entities and 20
// layers in use; when unclosed, the second polyline has no SEQEND and a LINE
// follows it.
DxfPairs WebExport(bool unclosed = true) {
  DxfPairs d{{0, "SECTION"}, {2, "HEADER"}, {9, "$LASTSAVEDBY"}, {1, "cloudconvert"}, {0, "ENDSEC"},
             {0, "SECTION"}, {2, "TABLES"},  {0, "TABLE"},        {2, "LAYER"},        {70, "400"}};
  for (const char* n : {"0", "P", "POINTS"})
    d.insert(d.end(), {{0, "LAYER"}, {100, "AcDbLayerTableRecord"}, {2, n}});
  d.insert(d.end(), {{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"},
                     {0, "POINT"}, {8, "POINTS"}, {10, "9"}, {20, "9"},
                     {0, "TEXT"}, {8, "TXT"}, {1, "hello"}});
  auto polyline = [&](const std::string& layer, double x0, bool seqend, bool withZ) {
    d.insert(d.end(), {{0, "POLYLINE"}, {5, "AA"}, {330, "1F"}, {100, "AcDbEntity"}, {8, layer}, {6, "DASHED"},
                       {370, "25"}, {100, "AcDb3dPolyline"}, {66, "1"}, {10, "500"}, {20, "500"}, {30, "500"}, {70, "8"}});
    for (int k = 0; k < 2; ++k) {
      d.insert(d.end(), {{0, "VERTEX"}, {5, "AB"}, {8, layer}, {10, std::to_string(x0 + k)}, {20, " 2.5"}});
      if (withZ) d.push_back({30, "-1"});
      d.push_back({70, "32"});
    }
    if (seqend) d.insert(d.end(), {{0, "SEQEND"}, {5, "AC"}, {8, layer}});
  };
  polyline("  P", 1, true, true);
  polyline("P", 10, !unclosed, false);
  if (unclosed) d.insert(d.end(), {{0, "LINE"}, {8, "LINES"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}});
  for (int i = 0; i < 18; ++i) polyline("Q" + std::to_string(i), 3, true, true);
  d.insert(d.end(), {{0, "ENDSEC"}, {0, "EOF"}});
  return d;
}

TEST_F(DxfRecoveryTest, WebConverterExportIsRebuiltFromItsPolylines) {
  const fs::path in = WritePairs("web.dxf", WebExport());
  const fs::path out = dir_ / "web_sanitized.dxf";
  DxfRecoveryAnalysis a;
  std::string error;
  std::vector<std::string> lines;
  std::vector<std::string> stages;
  ASSERT_TRUE(RecoverConvertedDxf(
      in, out, &a, &error, [&](const std::string& l) { lines.push_back(l); },
      [&](CadImportStage s, int, int, const std::string& t) {
        EXPECT_EQ(s, CadImportStage::Recover);
        stages.push_back(t);
      }))
      << error;
  EXPECT_TRUE(a.isCloudconvertExport);
  EXPECT_EQ(a.polylineCount, 20);
  EXPECT_EQ(a.pointCount, 1);
  EXPECT_EQ(stages.back(), "DXF recovery complete");
  EXPECT_EQ(lines.back(), "[cad-import] step=dxf_sanitize_ok output=web_sanitized.dxf mode=cloudconvert_repair polylines=20 layers=21");

  const DxfPairs pairs = Read(out);
  std::string text = base::ReadFile(out).value();
  EXPECT_EQ(text.find("POINT\n"), std::string::npos);
  EXPECT_EQ(text.find("TEXT\n"), std::string::npos);
  EXPECT_EQ(text.find("DASHED"), std::string::npos);
  EXPECT_NE(text.find("  0\nPOLYLINE\n  8\n  P\n"), std::string::npos);  // the entity keeps its blanks
  // The LINE after the unclosed polyline rides along; its layer is used.
  EXPECT_NE(text.find("LINES"), std::string::npos);
  const DxfLayerTableScan table = ScanLayerTable(pairs);
  EXPECT_EQ(table.count, 21);  // "0", "P", "LINES" and Q0..Q17
  EXPECT_FALSE(table.names.count("POINTS"));
  EXPECT_FALSE(table.names.count("TXT"));
  // Handles of the 21 records count from 10; "0" comes first.
  EXPECT_NE(text.find("  0\nLAYER\n  5\n10\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n  2\n0\n"),
            std::string::npos);
  EXPECT_NE(text.find("  0\nLAYER\n  5\n24\n"), std::string::npos);
  // Extents from the vertices only (a vertex without z counts at 0).
  EXPECT_NE(text.find("$EXTMIN\n 10\n1.000000\n 20\n2.500000\n 30\n-1.000000\n"), std::string::npos);
  EXPECT_NE(text.find("$EXTMAX\n 10\n11.000000\n 20\n2.500000\n 30\n0.000000\n"), std::string::npos);
  // Only the first polyline is closed before the unclosed one.
  size_t seqends = 0;
  for (const DxfPair& p : pairs) seqends += p.code == 0 && p.value == "SEQEND";
  EXPECT_EQ(seqends, 19u);

  // ezdxf reads the rebuilt file of a well-formed export without audit errors.
  const fs::path wellFormed = WritePairs("web2.dxf", WebExport(false));
  ASSERT_TRUE(RecoverConvertedDxf(wellFormed, out, nullptr, &error, nullptr, nullptr)) << error;
  const base::ProcessResult r = base::RunProcess(std::vector<std::string>{
      "/usr/bin/python3", "-c",
       "import sys, ezdxf\nd = ezdxf.readfile(sys.argv[1])\na = d.audit()\n"
       "print(len(a.errors), len(d.modelspace().query('POLYLINE')))",
       out.string()});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(TrimDxfText(r.output), "0 20");
}

TEST_F(DxfRecoveryTest, RebuiltFileWithoutUsableVerticesHasUnitExtents) {
  const DxfExtents e = PolylineVertexExtents({{0, "POLYLINE"}, {10, "5"}, {20, "5"}, {0, "VERTEX"}, {10, "x"},
                                              {20, "1e999"}, {0, "SEQEND"}});
  EXPECT_FALSE(e.valid);
  const fs::path out = dir_ / "unit.dxf";
  base::AtomicFile f;
  ASSERT_TRUE(f.Open(out).ok());
  WriteRecoveredHeader(f, e);
  ASSERT_TRUE(f.Commit().ok());
  EXPECT_NE(base::ReadFile(out).value().find("$EXTMAX\n 10\n1.000000\n 20\n1.000000\n 30\n0.000000\n"),
            std::string::npos);

  // A coordinate too small for a double underflows to about 0 and still counts.
  const DxfExtents tiny = PolylineVertexExtents({{0, "POLYLINE"}, {0, "VERTEX"}, {10, " 1e-400"}, {20, "3"},
                                                 {0, "VERTEX"}, {10, "2"}, {20, "4.5mm"}, {30, "7"}, {0, "SEQEND"}});
  ASSERT_TRUE(tiny.valid);
  EXPECT_NEAR(tiny.minX, 0.0, 1e-300);
  EXPECT_EQ(tiny.maxX, 2.0);
  EXPECT_EQ(tiny.minY, 3.0);
  EXPECT_EQ(tiny.maxY, 4.5);
  EXPECT_EQ(tiny.minZ, 0.0);
  EXPECT_EQ(tiny.maxZ, 7.0);
}

// Real files of other programs: the analysis and what the recovery decides.
TEST(DxfRecoveryShared, RealFilesAreAnalysedAndLeftAloneWhenRecoveryCannotHelp) {
  struct Case {
    const char* file;
    int32_t layerTableCount;
    const char* error;
  };
  const Case cases[] = {
      // ezdxf/SOURCES.md: R2.x drawing; its LAYER table declares 256 entries and has no subclass markers.
      {"data/dxf/ezdxf/AC1003_LINE_Example.dxf", 256, "DXF has no LAYER table to sanitize"},
      // librecad/SOURCES.md: the same part as binary DXF, which is not a pair list.
      {"data/dxf/librecad/screw2012binary.dxf", 0, "invalid DXF group code near line: AutoCAD Binary DXF"},
      // generated/SOURCES.md: an ordinary R2000 drawing needs nothing.
      {"data/dxf/generated/generated_R2000.dxf", -1, ""},
  };
  for (const Case& c : cases) {
    const fs::path in = ::lumetra::testing::SharedFile(c.file);
    if (in.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    TestFolder folder;
    const fs::path out = folder / "recovered.dxf";
    DxfRecoveryAnalysis a;
    std::string error;
    EXPECT_FALSE(RecoverConvertedDxf(in, out, &a, &error, nullptr, nullptr)) << c.file;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.file;
    if (c.layerTableCount >= 0) {
      EXPECT_EQ(a.layerTableCount, c.layerTableCount) << c.file;
    }
    EXPECT_FALSE(a.isCloudconvertExport);
  }
}

// The analysis that decides whether a file needs recovery reads it as it goes:
// the same figures as the passes over the whole pair list, on every real text
// DXF of the shared data.
TEST(DxfRecoveryShared, AnalysisWhileReadingMatchesThePassesOverThePairList) {
  const fs::path root = ::lumetra::testing::SharedFile("data/dxf");
  if (root.empty()) GTEST_SKIP() << "shared data not found";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.file_size() > (8u << 20)) continue;
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".dxf") continue;
    DxfPairs pairs;
    std::string readError;
    if (!ReadDxfPairs(entry.path(), pairs, &readError)) continue;
    DxfRecoveryAnalysis expected;
    const DxfLayerTableScan table = ScanLayerTable(pairs);
    expected.layerTableCount = table.count;
    expected.isCloudconvertExport = IsCloudconvertExport(pairs);
    CountEntityKinds(pairs, expected);
    TestFolder folder;
    DxfRecoveryAnalysis a;
    std::string error;
    RecoverConvertedDxf(entry.path(), folder / "recovered.dxf", &a, &error, nullptr, nullptr);
    const std::string file = entry.path().string();
    EXPECT_EQ(a.layerTableCount, expected.layerTableCount) << file;
    EXPECT_EQ(a.isCloudconvertExport, expected.isCloudconvertExport) << file;
    EXPECT_EQ(a.pointCount, expected.pointCount) << file;
    EXPECT_EQ(a.polylineCount, expected.polylineCount) << file;
    ++files;
  }
  EXPECT_GT(files, 20);
}

// A large drawing that needs no recovery is not held in memory as pairs (each
// pair of a few bytes took some forty): 12 million pairs fit in a child whose
// address space leaves it 160 MB more than the test program has.
TEST_F(DxfRecoveryTest, LargeDrawingWithoutRecoveryIsAnalysedWhileRead) {
  const fs::path in = dir_ / "large.dxf";
  {
    std::ofstream out(in, std::ios::binary);
    out << "0\nSECTION\n2\nENTITIES\n";
    const std::string block = [] {
      std::string b;
      for (int i = 0; i < 4096; ++i) b += "0\nX\n";
      return b;
    }();
    for (int i = 0; i < 12000000 / 4096; ++i) out << block;
    out << "0\nENDSEC\n0\nEOF\n";
  }
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  ::lumetra::testing::ChildLimits limits;
  limits.addressSpace = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (uint64_t{160} << 20);
  const fs::path out = dir_ / "large_sanitized.dxf";
  const auto outcome = ::lumetra::testing::RunInChild(
      [&] {
        DxfRecoveryAnalysis a;
        std::string error;
        const bool recovered = RecoverConvertedDxf(in, out, &a, &error, nullptr, nullptr);
        return !recovered && error.empty() && a.layerTableCount == 0 ? 0 : 3;
      },
      limits);
  EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.signal << " " << outcome.output;
  EXPECT_FALSE(fs::exists(out));
}

// The import from the program recovers a web-converter export and removes
// its recovery copy after the converter run.
TEST_F(CadIoTest, ImportRecoversWebConverterExport) {
  const fs::path in = folder_ / "survey.dxf";
  {
    std::ofstream f(in, std::ios::binary);
    for (const DxfPair& p : WebExport()) f << p.code << "\n" << p.value << "\n";
  }
  std::string error;
  std::vector<std::string> lines;
  ASSERT_TRUE(Import(in, &error, &lines)) << error;
  bool repaired = false;
  for (const std::string& l : lines) repaired |= l.find("mode=cloudconvert_repair") != std::string::npos;
  EXPECT_TRUE(repaired);
  EXPECT_FALSE(fs::exists(folder_ / "cad" / "survey_sanitized.dxf"));
  EXPECT_GT(fs::file_size(Drawing()), 0u);
}

}  // namespace
}  // namespace lumetra::cadio
