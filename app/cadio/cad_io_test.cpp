// The drawing import and export against the engine and converters of this
// build, with ezdxf reading the exported DXF back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "base/json.h"

#include "app/cadhost/drafcore_api.h"
#include "app/cadio/cad_io_jobs.h"
#include "app/cadio/cad_io_test_support.h"
#include "app/cadio/converter_runs.h"
#include "app/cadio/drawing_files.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/translate.h"
#include "base/process.h"
#include "base/text.h"
#include "tests/support/shared_data.h"

namespace lumetra::cadio {
namespace {

TEST(CadIoRules, FailureReasonsAndStageFractions) {
  const std::pair<const char*, const char*> reasons[] = {
      {"DWG import failed: dwgsmith exit code 7", "cad.file_fail.why.dwg_version"},
      {"DWG import failed: import produced 0 entities", "cad.file_fail.why.empty"},  // the earlier row wins
      {"DWG import failed: dwgsmith is not installed next to the application", "cad.file_fail.why.dwg_tool_missing"},
      {"GIS import failed: the GIS coordinate system cannot be brought", "cad.file_fail.why.gis_crs"},
      {"GIS import failed: gisvex failed: exit code 2", "cad.file_fail.why.gis_unreadable"},
      {"DXF import failed: cartex failed", "cad.file_fail.why.dxf_unreadable"},
      {"DXF import failed: the DXF contains no entity the importer can draw", "cad.file_fail.why.empty"},
      {"supported formats: DXF", "cad.file_fail.why.format"},
      {"something else", "cad.file_fail.why.other"},
  };
  for (const auto& [message, key] : reasons) EXPECT_STREQ(ImportFailureReasonKey(message), key) << message;
  // A reason that asks for the details below is followed by them; the others stand alone.
  SetUiLanguage("en");
  EXPECT_EQ(ImportFailureText("DXF import failed: cartex failed: line 4021: group code 10 without a value"),
            "The DXF could not be read. Send us the file with the details below: they say where the reading "
            "stopped. Details: DXF import failed: cartex failed: line 4021: group code 10 without a value");
  EXPECT_EQ(ImportFailureText("DWG import failed: import produced 0 entities"), Translate("cad.file_fail.why.empty"));

  EXPECT_FLOAT_EQ(StageFraction(CadImportStage::Merge, 0, 0), 0.75f);
  EXPECT_FLOAT_EQ(StageFraction(CadImportStage::Merge, 1, 1), 1.0f);
  EXPECT_FLOAT_EQ(StageFraction(CadImportStage::Convert, 50, 100), 0.625f);
  EXPECT_FLOAT_EQ(StageFraction(static_cast<CadImportStage>(9), 0, 0), 0.75f);
  EXPECT_STREQ(StageKey(static_cast<CadImportStage>(-1)), "cad.file_job.step_merge");
}

TEST(CadIoRules, InputAndOutputKinds) {
  EXPECT_EQ(LowerExtension("/a/PLAN.DXF"), ".dxf");
  EXPECT_EQ(LowerExtension("/a/.hidden"), "");
  EXPECT_TRUE(IsImportableDrawing("/a/PLAN.DXF"));
  EXPECT_TRUE(IsImportableDrawing("/a/plan.dxfb"));
  EXPECT_TRUE(IsGisSource("/a/roads.json"));
  EXPECT_FALSE(IsImportableDrawing("/a/notes.txt"));
  EXPECT_TRUE(IsLegacyZavDrawing("/a/old.ZAV"));
  EXPECT_TRUE(IsImportCandidate("/a/old.zav"));
  EXPECT_EQ(GisExportKind("/o/roads.SHP"), 1);
  EXPECT_EQ(GisExportKind("/o/roads.gpkg"), 2);
  EXPECT_EQ(ExportReportedPath("/o/roads.shp"), fs::path("/o/roads"));
  EXPECT_EQ(ExportReportedPath("/o/roads.gpkg"), fs::path("/o/roads.gpkg"));
  EXPECT_TRUE(IsDxfOrDwgPath("/o/x.DWG"));
  EXPECT_TRUE(IsDxfOrDwgPath("/o/MAP.DXF"));
  EXPECT_TRUE(IsDwgPath("/o/map.Dwg"));
  EXPECT_FALSE(IsDwgPath("/o/map.dxf"));
  // Other targets are refused before anything is written, naming the extension as given.
  for (const auto& [target, shown] :
       {std::pair{"/o/map.Txt", ".Txt"}, std::pair{"/o/map.shp", ".shp"}, std::pair{"/o/map", ""}}) {
    DrafcoreApi api{};
    std::string error;
    int calls = 0;
    EXPECT_EQ(ExportDrawingFile(api, nullptr, target, {}, [&calls](int, int, const char*) { ++calls; }, &error), -1);
    EXPECT_EQ(error, std::string("unsupported export format '") + shown + "' (only .dxf and .dwg are written)");
    EXPECT_EQ(calls, 0);
  }
  // Without a drawing the export fails its first step, with one log line.
  DrafcoreApi api{};
  qv3d::cad::CadIoExportRequest request;
  request.api = &api;
  request.output = "/o/map.dxf";
  std::string error;
  std::vector<std::string> lines;
  EXPECT_EQ(CadIoExport(request, nullptr, [&lines](const std::string& l) { lines.push_back(l); }, &error), -1);
  EXPECT_EQ(error, "no CAD drawing loaded");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[cad-io] ERROR step=prepare reason=no CAD drawing loaded");
  EXPECT_EQ(DxfText("caf\xC3\xA9\t\xE2\x82\xAC\xE4\xB8\xAD"), "caf\xE9\x80\\U+4E2D");
  EXPECT_EQ(DxfText("\xF0\xA0\x80\x8B" "1"), "\\U+FFFD1");  // U+2000B, beyond four digits
  // Bytes that are not whole UTF-8 characters are left out, the text around them kept.
  EXPECT_EQ(DxfText("Citt\xC3"), "Citt");
  EXPECT_EQ(DxfText("a\x80" "b\xFF" "c\xE2\x82" "d"), "abcd");
  // Block, linetype and tag names lose the thirteen characters DXF names may
  // not hold, the comma among them; layer names keep their commas.
  const std::pair<const char*, const char*> symbols[] = {
      {"a/b:c", "a_b_c"}, {"x,y", "x_y"}, {"<>/\\\":;?*|,=`", "_____________"}, {"", "_"}, {"ok 1", "ok 1"}};
  for (const auto& [in, out] : symbols) EXPECT_EQ(DxfSymbolNameUtf8(in), out) << in;
  EXPECT_EQ(DxfNameUtf8("x,y"), "x,y");
  EXPECT_EQ(DxfNameUtf8(""), "0");
}

TEST(CadIoRules, GisvexCommandLine) {
  qv3d::cad::CadGisCrs crs;
  std::string note;
  EXPECT_EQ(GisvexArguments("in.shp", "out.vec", crs, &note), (std::vector<std::string>{"in.shp", "out.vec"}));
  EXPECT_EQ(note, "crs=as_is");
  crs.epsg = 32633;
  crs.heightField = "Z";
  crs.surfacePath = "/no/such/dsm.tif";
  crs.densifyStep = 2.5;
  EXPECT_EQ(GisvexArguments("in.shp", "out.vec", crs, &note),
            (std::vector<std::string>{"in.shp", "out.vec", "--target-epsg", "32633", "--z-field", "Z"}));
  EXPECT_EQ(note, "crs=EPSG:32633 z=field");
  crs.heightField.clear();  // a surface that is not there is dropped, its densification with it
  EXPECT_EQ(GisvexArguments("in.shp", "out.vec", crs, &note).size(), 4u);
}

TEST_F(CadIoTest, FirstImportThenMergeThenExportReadsBackInEzdxf) {
  // generated/generated_R2000.dxf: written by the ezdxf script make.py beside it (SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/generated/generated_R2000.dxf");
  std::string error;
  std::vector<std::string> lines;
  ASSERT_TRUE(Import(dxf, &error, &lines)) << error;
  const CadFileSummary first = SummarizeDrawingFile(Drawing());
  ASSERT_TRUE(first.opened);
  ASSERT_GT(first.entities, 8);  // no placeholder: the second import merges
  EXPECT_FALSE(fs::exists(Drawing().parent_path() / "_import_temp.vec"));
  bool firstImport = false;
  for (const std::string& l : lines) firstImport |= l.find("step=first_import ") != std::string::npos;
  EXPECT_TRUE(firstImport);

  lines.clear();
  ASSERT_TRUE(Import(dxf, &error, &lines)) << error;
  EXPECT_EQ(SummarizeDrawingFile(Drawing()).entities, 2 * first.entities);
  bool merged = false;
  for (const std::string& l : lines) merged |= l.find("step=merge_done") != std::string::npos;
  EXPECT_TRUE(merged);

  const fs::path out = folder_ / "export.dxf";
  const DxfExportCounts counts = Export(Drawing(), out);
  EXPECT_EQ(counts.unsupported, 0);
  const nlohmann::json read = Ezdxf({out});
  ASSERT_TRUE(read.contains(out.string()));
  EXPECT_EQ(read[out.string()]["errors"], 0);
  std::map<std::string, int> ezdxfLayers = read[out.string()]["layers"].get<std::map<std::string, int>>();
  const std::map<std::string, int> written(counts.byLayer.begin(), counts.byLayer.end());
  EXPECT_EQ(ezdxfLayers, written);
}

TEST_F(CadIoTest, MergeStartsFromTheImportAloneAndNeverMergesADrawingIntoItself) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  ASSERT_TRUE(Import(dxf, &error)) << error;
  const fs::path source = folder_ / "source.vec";
  fs::copy_file(Drawing(), source);
  const int32_t entities = SummarizeDrawingFile(source).entities;
  ASSERT_GT(entities, 0);
  std::vector<std::string> lines;
  const LogCallback log = [&lines](const std::string& l) { lines.push_back(l); };
  const auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  };

  // A project drawing of fewer than 64 bytes is no drawing: the import alone is
  // opened and saved under its name.
  const fs::path small = folder_ / "small.vec";
  std::ofstream(small) << "too short";
  ASSERT_TRUE(MergeIntoProjectDrawing(small, source, &error, log)) << error;
  EXPECT_EQ(SummarizeDrawingFile(small).entities, entities);
  EXPECT_TRUE(logged("[cad-import] step=merge_open main=small.vec hadMain=0 entsBefore=" + std::to_string(entities)));
  EXPECT_TRUE(logged("[cad-import] step=merge_done entsAfter=" + std::to_string(entities) + " delta=0"));

  // A project drawing whose path fits the engine's 255 characters is saved
  // even where a staging name beside it would not fit.
  fs::path deep = fs::absolute(folder_);
  while (deep.string().size() < 240) deep /= std::string(std::min<size_t>(60, 244 - deep.string().size()), 'd');
  ASSERT_LT(deep.string().size(), 250u);
  fs::create_directories(deep);
  const fs::path tight = deep / "d.vec";
  std::ofstream(tight) << "too short";
  ASSERT_TRUE(MergeIntoProjectDrawing(tight, source, &error, log)) << error;
  EXPECT_EQ(SummarizeDrawingFile(tight).entities, entities);

  // A drawing given as its own import is not merged into itself: nothing
  // arrives, and the file stays as it was.
  std::ifstream before(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(before)), {});
  before.close();
  lines.clear();
  EXPECT_FALSE(MergeIntoProjectDrawing(source, source, &error, log));
  EXPECT_EQ(error, "merge added no entities from import file");
  EXPECT_TRUE(logged("[cad-import] step=merge_done entsAfter=" + std::to_string(entities) + " delta=0"));
  std::ifstream after(source, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
}

// A drawing with work in it takes the import beside what it holds; a
// conversion without entities leaves its file as it was.
TEST_F(CadIoTest, MergeAddsTheImportToTheWorkOfTheProjectDrawing) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  // generated/generated_R2000.dxf: written by the ezdxf script make.py beside it (SOURCES.md).
  LUMETRA_REQUIRE_SHARED(other, "data/dxf/generated/generated_R2000.dxf");
  std::string error;
  ASSERT_TRUE(Import(dxf, &error)) << error;
  const int32_t before = SummarizeDrawingFile(Drawing()).entities;
  const fs::path source = folder_ / "source.vec";
  ASSERT_TRUE(PrepareImportVec(other, source, &error, nullptr, nullptr, {})) << error;
  const int32_t added = SummarizeDrawingFile(source).entities;
  ASSERT_GT(before, 0);
  ASSERT_GT(added, 0);
  std::vector<std::string> lines;
  const LogCallback log = [&lines](const std::string& l) { lines.push_back(l); };
  const auto logged = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  ASSERT_TRUE(MergeIntoProjectDrawing(Drawing(), source, &error, log)) << error;
  EXPECT_TRUE(logged("[cad-import] step=merge_open main=drawing.vec hadMain=1 entsBefore=" + std::to_string(before)));
  EXPECT_TRUE(logged("[cad-import] step=merge_done entsAfter=" + std::to_string(before + added) +
                     " delta=" + std::to_string(added)));
  EXPECT_EQ(SummarizeDrawingFile(Drawing()).entities, before + added);

  DrafcoreApi api = LoadEngineEntriesForTest();
  const fs::path empty = folder_ / "empty.vec";
  CadDwg d = api.CadCreate(0);
  ASSERT_NE(api.CadFileSaveAs(d, nullptr, empty.c_str()), 0);
  api.CadDelete(d);
  std::ifstream in(Drawing(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  lines.clear();
  EXPECT_FALSE(MergeIntoProjectDrawing(Drawing(), empty, &error, log));
  EXPECT_EQ(error, "import produced 0 entities (unsupported or empty DXF content)");
  EXPECT_TRUE(logged("[cad-import] ERROR step=convert_empty reason=converted VEC has 0 entities (unsupported DXF "
                     "content or empty model space)"));
  std::ifstream again(Drawing(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bytes);
}

TEST_F(CadIoTest, FailedImportsLeaveTheProjectDrawingAlone) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  ASSERT_TRUE(Import(dxf, &error)) << error;
  std::ifstream before(Drawing(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(before)), {});

  // A DXF with nothing to draw, a file of another kind, a DXF that is not one.
  const fs::path empty = folder_ / "empty.dxf";
  std::ofstream(empty) << "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
  const fs::path text = folder_ / "notes.txt";
  std::ofstream(text) << "hello";
  const fs::path broken = folder_ / "broken.dxf";
  std::ofstream(broken) << "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n";
  const std::pair<fs::path, const char*> cases[] = {
      {empty, "DXF import failed: the DXF contains no entity"},
      {text, "supported formats"},
      {broken, "DXF import failed"},
      {folder_ / "missing.dwg", "DWG import failed: DWG to convert does not exist"},
  };
  for (const auto& [input, message] : cases) {
    error.clear();
    EXPECT_FALSE(Import(input, &error)) << input;
    EXPECT_NE(error.find(message), std::string::npos) << error;
    std::ifstream after(Drawing(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes) << input;
  }
  EXPECT_FALSE(fs::exists(Drawing().parent_path() / "_import_temp.from-dwg.dxf"));
  EXPECT_FALSE(ImportDrawingIntoProject(folder_, "", dxf, &error, nullptr, nullptr, nullptr, {}));
  EXPECT_EQ(error, "project has no CAD output path configured");
}

// Which project drawings an import replaces and which it merges into: the
// import of the ezdxf drawing lands alone in a replaced drawing, or beside the
// lines that were there before.
TEST_F(CadIoTest, ImportReplacesEmptyUnreadableAndPlaceholderDrawings) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/generated/generated_R2000.dxf");
  std::string error;
  ASSERT_TRUE(Import(dxf, &error)) << error;
  const int imported = SummarizeDrawingFile(Drawing()).entities;
  ASSERT_GT(imported, 8);
  // A project drawing of `lines` unit lines, the last one ending at x = reach.
  auto write = [&](int lines, double reach) {
    DrafcoreApi api = LoadEngineEntriesForTest();
    ASSERT_NE(api.module, nullptr);
    CadDwg d = api.CadCreate(0);
    for (int i = 0; i < lines; ++i) {
      const double x1 = i + 1 == lines ? reach : 1.0 + i;
      api.CadAddLine(d, 0.0 + i, 0, 0, x1, 10, 0);
    }
    fs::remove(Drawing());
    ASSERT_NE(api.CadFileSaveAs(d, nullptr, Drawing().c_str()), 0);
    api.CadDelete(d);
  };
  const struct {
    const char* what;
    int lines;
    double reach;
    bool merged;
  } cases[] = {
      {"no entity", 0, 0, false},        {"eight inside the square", 8, 100, false},
      {"nine inside the square", 9, 100, true}, {"one reaching x = 151", 1, 151, true},
      {"unreadable bytes", -1, 0, false},
  };
  for (const auto& c : cases) {
    if (c.lines >= 0) {
      write(c.lines, c.reach);
    } else {
      std::ofstream(Drawing(), std::ios::binary | std::ios::trunc) << std::string(200, '\x5a');
    }
    const int before = std::max(c.lines, 0);
    error.clear();
    std::vector<std::string> lines;
    ASSERT_TRUE(Import(dxf, &error, &lines)) << c.what << ": " << error;
    EXPECT_EQ(SummarizeDrawingFile(Drawing()).entities, c.merged ? imported + before : imported) << c.what;
    bool first = false;
    for (const std::string& l : lines) first |= l.find("step=first_import ") != std::string::npos;
    EXPECT_EQ(first, !c.merged) << c.what;
  }
}

// A gisvex that finds nothing to draw: the message carries its last line
// after a hyphen, and the coordinate file goes only when this run wrote it.
TEST_F(CadIoTest, GisvexFailureKeepsACoordinateFileItDidNotWrite) {
  const fs::path script = folder_ / "gisvex";
  std::ofstream(script) << "#!/bin/sh\necho 'no layer with geometry'\nexit 10\n";
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_EQ(setenv("QV3D_GISVEX", script.c_str(), 1), 0);
  const fs::path out = folder_ / "g.vec";
  const fs::path wkt = folder_ / "g.vec.crs.wkt";
  std::ofstream(wkt) << "kept";
  qv3d::cad::CadGisCrs crs;
  crs.epsg = 32633;
  std::string error;
  EXPECT_FALSE(ConvertGisWithGisvex(folder_ / "roads.shp", out, crs, &error, nullptr, nullptr));
  EXPECT_EQ(error, "the GIS source has no geometry to draw - no layer with geometry");
  EXPECT_TRUE(fs::exists(wkt));
  crs.epsg = 0;
  crs.wkt = "LOCAL_CS[\"site\"]";
  EXPECT_FALSE(ConvertGisWithGisvex(folder_ / "roads.shp", out, crs, &error, nullptr, nullptr));
  EXPECT_FALSE(fs::exists(wkt));
  unsetenv("QV3D_GISVEX");
}

// The DXF road takes the names the converter takes, in their letters: a
// mixed-case or DWG name is refused with the DXF export advice before any
// converter is looked for, a missing file is named as missing.
TEST_F(CadIoTest, DxfConversionTakesOnlyTheConvertersNames) {
  const fs::path script = folder_ / "cartex";
  std::ofstream(script) << "#!/bin/sh\nbasename \"$1\" >> \"$(dirname \"$2\")/read.txt\"\nprintf 'vec' > \"$2\"\n";
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_EQ(setenv("QV3D_CARTEX", script.c_str(), 1), 0);
  const std::string advice =
      "Direct DWG import is disabled. Export DXF R2013/R2018 ASCII from the source CAD, then import the .dxf file.";
  const fs::path out = folder_ / "out" / "drawing.vec";
  for (const char* name : {"plan.Dxf", "plan.dwg", "plan.dXF", "plan"}) {
    std::ofstream(folder_ / name) << "  0\nEOF\n";
    std::string error;
    EXPECT_FALSE(ConvertDxfWithCartex(folder_ / name, out, &error, nullptr, nullptr)) << name;
    EXPECT_EQ(error, advice) << name;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out" / "read.txt"));
  unsetenv("QV3D_CARTEX");
  std::string error;
  EXPECT_FALSE(ConvertDxfWithCartex(folder_ / "gone.dxf", out, &error, nullptr, nullptr));
  EXPECT_EQ(error, "input DXF not found: " + (folder_ / "gone.dxf").string());
  ASSERT_EQ(setenv("QV3D_CARTEX", script.c_str(), 1), 0);
  std::ofstream(folder_ / "plan.DXF") << "  0\nEOF\n";
  ASSERT_TRUE(ConvertDxfWithCartex(folder_ / "plan.DXF", out, &error, nullptr, nullptr)) << error;
  EXPECT_EQ(fs::file_size(out), 3u);
}

// Only a file has a size to estimate the reading from: a GIS source named by
// a folder or a data source name, or a path that is gone, counts as none.
TEST_F(CadIoTest, ConverterInputSizeIsThatOfAFileOnly) {
  std::ofstream(folder_ / "five.dxf") << "12345";
  const std::pair<fs::path, uint64_t> cases[] = {
      {folder_ / "five.dxf", 5}, {folder_ / "gone.shp", 0}, {folder_, 0}, {"PG:dbname=roads", 0}};
  for (const auto& [input, bytes] : cases) EXPECT_EQ(ConverterInputBytes(input), bytes) << input;
}

TEST_F(CadIoTest, LegacyDrawingIsReadThroughATemporaryCopy) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  const fs::path vec = folder_ / "old.vec";
  std::string error;
  ASSERT_TRUE(ConvertDxfWithCartex(dxf, vec, &error, nullptr, nullptr)) << error;
  const fs::path zav = folder_ / "old.zav";
  fs::rename(vec, zav);
  // An images file left by an earlier copy of the same name goes with the copy.
  fs::create_directories(folder_ / "tmp" / "lumetra_zav");
  std::ofstream(folder_ / "tmp" / "lumetra_zav" / "old.vec.images.json") << "[]";
  ImportWorkInput in{folder_, "cad/drawing.vec", zav, {}, folder_ / "tmp"};
  qv3d::cad::CadIoImportedImages imported;
  BackgroundJob::Progress progress;
  const BackgroundJob::Result r = RunImportWork(in, progress, imported);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(fs::exists(folder_ / "tmp" / "lumetra_zav" / "old.vec"));
  EXPECT_FALSE(fs::exists(folder_ / "tmp" / "lumetra_zav" / "old.vec.images.json"));
  const int32_t entities = CountDrawingEntities(Drawing());
  EXPECT_GT(entities, 0);

  // Without a temporary folder to be had, the copy is made in the current folder.
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> runtime = saved("XDG_RUNTIME_DIR"), tmpdir = saved("TMPDIR");
  const fs::path here = folder_ / "here";
  fs::create_directories(here);
  const fs::path before = fs::current_path();
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", (folder_ / "no such folder").c_str(), 1);
  fs::current_path(here);
  in.tempFolder.clear();
  const BackgroundJob::Result fallback = RunImportWork(in, progress, imported);
  fs::current_path(before);
  for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmpdir}}) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  EXPECT_TRUE(fallback.ok) << fallback.message;
  EXPECT_TRUE(fs::is_directory(here / "lumetra_zav"));
  EXPECT_FALSE(fs::exists(here / "lumetra_zav" / "old.vec"));
  EXPECT_GE(CountDrawingEntities(Drawing()), entities);
}

}  // namespace
}  // namespace lumetra::cadio

#include <gdal.h>
#include <ogr_api.h>

#include "app/cadio/gis_export.h"

namespace lumetra::cadio {
namespace {

// A drawing exported as a GeoPackage and as Shapefiles: GDAL reads back as
// many features per layer as the export reports.
TEST_F(CadIoTest, GisExportReadsBackInGdal) {
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  for (const char* name : {"plan.gpkg", "plan.shp"}) {
    GisExportResult result;
    const int32_t n =
        ExportDrawingGis(api, d, folder_ / name, 32633, "", nullptr, nullptr, nullptr, &result, &error);
    ASSERT_GT(n, 0) << error;
    std::map<std::string, int> features;
    const bool gpkg = std::string(name) == "plan.gpkg";
    for (const char* layer : {"points", "lines", "polygons"}) {
      const fs::path file = gpkg ? folder_ / name : folder_ / "plan" / (std::string("plan_") + layer + ".shp");
      GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
      if (!ds) continue;  // a layer with no feature is not made
      OGRLayerH l = gpkg ? GDALDatasetGetLayerByName(ds, layer) : GDALDatasetGetLayer(ds, 0);
      if (l) features[layer] = static_cast<int>(OGR_L_GetFeatureCount(l, TRUE));
      GDALClose(ds);
    }
    EXPECT_EQ(features["points"], result.points) << name;
    EXPECT_EQ(features["lines"], result.lines) << name;
    EXPECT_EQ(features["polygons"], result.polygons) << name;
    EXPECT_GT(result.points + result.lines + result.polygons, 0);
  }
  api.CadDelete(d);
  EXPECT_EQ(ExportDrawingGis(api, nullptr, folder_ / "x.kml", 0, "", nullptr, nullptr, nullptr, nullptr, &error), -1);
  EXPECT_EQ(error.rfind("not a .shp or .gpkg target", 0), 0u);
}

}  // namespace
}  // namespace lumetra::cadio

namespace lumetra::cadio {
namespace {

// The attributes gisvex carries as extended data come back with the ids of the
// entities they belong to, on a first import and on a merge, and no entity of
// the project drawing keeps its converter's mark.
TEST_F(CadIoTest, ExtendedDataReachesTheRecordsWithEntityIds) {
  // pyshp/blockgroups.shp: pyshp's test shapefile of census block groups (data/gis/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(shp, "data/gis/pyshp/blockgroups.shp");
  for (int round = 0; round < 2; ++round) {  // first import, then merge
    qv3d::cad::CadIoImportedImages imported;
    std::string error;
    ASSERT_TRUE(ImportDrawingIntoProject(folder_, "cad/drawing.vec", shp, &error, nullptr, nullptr, &imported, {}))
        << error;
    ASSERT_FALSE(imported.xdataEntities.empty()) << round;
    EXPECT_FALSE(fs::exists(folder_ / "cad" / "_import_temp.vec.xdata.json"));
    DrafcoreApi api = LoadEngineEntriesForTest();
    CadDwg d = api.CadCreate(0);
    ASSERT_TRUE(api.CadFileOpen(d, nullptr, Drawing().c_str(), 1));
    for (const auto& record : imported.xdataEntities) {
      EXPECT_NE(api.CadGetEntityByID(d, record.entityId), nullptr);
      EXPECT_FALSE(record.groups.empty());
    }
    int marked = 0;
    for (CadEnt e = api.CadGetFirstEntity(d); e; e = api.CadGetNextEntity(d, e))
      marked += (static_cast<uint32_t>(api.CadEntityGetUserData(e)) & 0xFF000000u) == 0xA5000000u;
    EXPECT_EQ(marked, 0) << round;
    api.CadDelete(d);
  }
}

}  // namespace
}  // namespace lumetra::cadio

#include "app/cadio/cad_io_jobs.h"

namespace lumetra::cadio {
namespace {

// A DWG comes in through dwgsmith and cartex, leaving no intermediate DXF; the
// drawing goes out again as DWG through the DXF writer and dwgsmith, and
// dwgsmith reads that DWG back (or, while dwgsmith writes no DWG, the export
// fails saying so and leaves no file).
TEST_F(CadIoTest, DwgImportAndExport) {
  // gdal_cad/attribs.dwg: from GDAL's CAD driver test data (data/dwg/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/gdal_cad/attribs.dwg");
  std::string error;
  ASSERT_TRUE(Import(dwg, &error)) << error;
  EXPECT_GT(CountDrawingEntities(Drawing()), 0);
  EXPECT_FALSE(fs::exists(folder_ / "cad" / "_import_temp.from-dwg.dxf"));

  DrafcoreApi api = LoadEngineEntriesForTest();
  CadDwg d = api.CadCreate(0);
  ASSERT_TRUE(api.CadFileOpen(d, nullptr, Drawing().c_str(), 1));
  qv3d::cad::CadIoExportRequest request;
  request.api = &api;
  request.drawing = d;
  // A temporary DXF of an earlier export is overwritten and then removed.
  std::ofstream(folder_ / "out.qv3d-export.dxf") << "stale";
  // A DWG whose DXF cannot be written fails as the DWG step, runs no dwgsmith
  // and leaves no temporary file.
  std::ofstream(folder_ / "a file") << "not a folder";
  request.output = folder_ / "a file" / "out.dwg";
  std::vector<std::string> lines;
  const auto log = [&lines](const std::string& l) { lines.push_back(l); };
  EXPECT_EQ(CadIoExport(request, nullptr, log, &error), -1);
  EXPECT_TRUE(fs::is_regular_file(folder_ / "a file"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[cad-io] ERROR step=write_dwg reason=" + error);
  // The step follows the extension whatever its case.
  const std::pair<const char*, const char*> steps_of[] = {{"OUT.DWG", "write_dwg"}, {"out.DXF", "write_dxf"}};
  for (const auto& [name, step] : steps_of) {
    request.output = folder_ / "a file" / name;
    EXPECT_EQ(CadIoExport(request, nullptr, log, &error), -1) << name;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("[cad-io] ERROR step=") + step + " reason=" + error) << name;
  }
  request.output = folder_ / "out.dwg";
  std::vector<std::pair<std::string, float>> steps;
  const int32_t n = CadIoExport(
      request, [&steps](const std::string& text, float f) { steps.emplace_back(text, f); }, nullptr, &error);
  api.CadDelete(d);
  EXPECT_FALSE(fs::exists(folder_ / "out.qv3d-export.dxf"));
  ASSERT_GT(n, 0) << error;
  // The conversion is the last step, once the writer is through.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().first, "Converting to DWG");
  EXPECT_EQ(steps.back().second, 1.0f);
  const base::ProcessResult info = base::RunProcess({(bin_ / "dwgsmith").string(), "info", request.output.string()});
  EXPECT_TRUE(info.Succeeded()) << info.output << info.errors;
}

}  // namespace
}  // namespace lumetra::cadio

namespace lumetra::cadio {
namespace {

// Codes every entity of even id as a building with its use, a name holding a
// line feed and a value without a name; odd ids have no code.
class EvenIdBuildings : public qv3d::cad::CadEntityAttributeSource {
 public:
  explicit EvenIdBuildings(std::string app = "LUMETRA") : app_(std::move(app)) {}
  std::string ApplicationName() const override { return app_; }
  bool EntityAttributes(uint32_t id, features::FeatureEntry& out) const override {
    if (id % 2 != 0) return false;
    out.code = "EDIFC";
    out.values = {{"EDIFC_USO", "02"}, {"EDIFC_NOME", "Citt\xC3\xA0\nnord"}, {"", "lost"}, {"id", "7"}};
    return true;
  }
  std::vector<qv3d::cad::AttributeColumn> LayerColumns(const std::string&) const override {
    return {{"EDIFC_USO", 0, 2, 0}, {"EDIFC_NOME", 0, 40, 0}, {"id", 1, 4, 0}};
  }

 private:
  std::string app_;
};

// A drawing attached as a reference is converted into a file of its own
// under cad/xrefs; refused inputs leave the caller's path and the folder alone.
TEST_F(CadIoTest, ExternalReferenceBecomesAFileUnderXrefs) {
  // generated/generated_R2000.dxf: written by the ezdxf script make.py beside it (SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/generated/generated_R2000.dxf");
  const fs::path spaced = folder_ / "survey 2019.dxf";
  fs::copy_file(dxf, spaced);
  fs::path reference;
  std::string error;
  std::vector<std::string> stages;
  const StageCallback stage = [&](CadImportStage, int, int, const std::string& t) { stages.push_back(t); };
  ASSERT_TRUE(ImportExternalReference(folder_, spaced, &reference, &error, nullptr, stage, nullptr, {})) << error;
  EXPECT_EQ(reference.parent_path(), folder_ / "cad" / "xrefs");
  const std::string name = reference.filename().string();
  EXPECT_EQ(name.rfind("survey_2019_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".vec");
  EXPECT_GT(SummarizeDrawingFile(reference).entities, 8);
  EXPECT_EQ(stages.back(), "Xref file ready");
  for (const auto& entry : fs::directory_iterator(folder_ / "cad" / "xrefs"))
    EXPECT_EQ(entry.path(), reference) << "left behind";

  const fs::path empty = folder_ / "empty.dxf";
  std::ofstream(empty) << "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
  const std::pair<fs::path, const char*> refused[] = {
      {empty, "the DXF contains no entity"},
      {folder_ / "notes.txt", "supported formats"},
  };
  for (const auto& [input, message] : refused) {
    fs::path kept = reference;
    EXPECT_FALSE(ImportExternalReference(folder_, input, &kept, &error, nullptr, nullptr, nullptr, {}));
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(kept, reference);
  }
  EXPECT_FALSE(ImportExternalReference(folder_, spaced, nullptr, &error, nullptr, nullptr, nullptr, {}));
  EXPECT_EQ(error, "outXrefVecPath is null");
}

// A GIS source becomes a reference like a drawing: its attributes are cleared
// from the file and not handed back; a drawing without entities leaves only
// the folder behind.
TEST_F(CadIoTest, ExternalReferenceFromGisAndFromAnEmptyDrawing) {
  // pyshp/blockgroups.shp: pyshp's test shapefile of census block groups (data/gis/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(shp, "data/gis/pyshp/blockgroups.shp");
  qv3d::cad::CadIoImportedImages imported;
  std::vector<std::string> lines;
  const LogCallback log = [&lines](const std::string& l) { lines.push_back(l); };
  fs::path reference;
  std::string error;
  ASSERT_TRUE(ImportExternalReference(folder_, shp, &reference, &error, log, nullptr, &imported, {})) << error;
  EXPECT_EQ(reference.filename().string().rfind("blockgroups_", 0), 0u) << reference;
  EXPECT_TRUE(imported.xdataEntities.empty());
  EXPECT_EQ(lines.back(), "[cad-xref] step=ready path=" + reference.filename().string());
  DrafcoreApi api = LoadEngineEntriesForTest();
  CadDwg d = api.CadCreate(0);
  ASSERT_TRUE(api.CadFileOpen(d, nullptr, reference.c_str(), 1));
  int entities = 0, marked = 0;
  for (CadEnt e = api.CadGetFirstEntity(d); e; e = api.CadGetNextEntity(d, e), ++entities)
    marked += (static_cast<uint32_t>(api.CadEntityGetUserData(e)) & 0xFF000000u) == 0xA5000000u;
  EXPECT_GT(entities, 0);
  EXPECT_EQ(marked, 0);
  api.CadDelete(d);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(reference.parent_path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{reference});

  const fs::path empty = folder_ / "empty.vec";
  d = api.CadCreate(0);
  ASSERT_NE(api.CadFileSaveAs(d, nullptr, empty.c_str()), 0);
  api.CadDelete(d);
  const fs::path project = folder_ / "other";
  fs::path kept = "untouched";
  EXPECT_FALSE(ImportExternalReference(project, empty, &kept, &error, nullptr, nullptr, nullptr, {}));
  EXPECT_EQ(error, "xref source has 0 entities");
  EXPECT_EQ(kept, fs::path("untouched"));
  ASSERT_TRUE(fs::is_directory(project / "cad" / "xrefs"));
  EXPECT_TRUE(fs::is_empty(project / "cad" / "xrefs"));
}

TEST(CadIoRules, ExtendedDataStringsAndFieldNames) {
  EXPECT_EQ(DxfXdataString("K", "a\tb\r\nc"), "K=a b  c");
  EXPECT_EQ(DxfXdataString("NOME", "Citt\xC3\xA0"), "NOME=Citt\xE0");
  const std::string cut = DxfXdataString("FEATURE_CODE", std::string(300, 'X'));
  EXPECT_EQ(cut, "FEATURE_CODE=" + std::string(242, 'X'));
  // A two-byte character at the cut goes whole; a key too long on its own stays.
  EXPECT_EQ(DxfXdataString("K", std::string(252, 'a') + "\xC3\xA0\xC3\xA0").size(), 255u);
  EXPECT_EQ(DxfXdataString(std::string(300, 'K'), "v"), std::string(300, 'K') + "=");

  struct Columns : qv3d::cad::CadEntityAttributeSource {
    std::string ApplicationName() const override { return "LUMETRA"; }
    bool EntityAttributes(uint32_t, features::FeatureEntry&) const override { return false; }
    std::vector<qv3d::cad::AttributeColumn> LayerColumns(const std::string& layer) const override {
      if (layer == "A") return {{"Length", 2, 10, 2}, {"DESCRIPTION1", 0, 20, 0}, {"WIDTH", 1, 4, 0}, {"NOTE", 0, 20, 0}};
      return {{"DESCRIPTION2", 0, 10, 0}, {"width", 2, 8, 3}, {"note", 0, 0, 0}, {"Profondit\xC3\xA0", 2, 0, 0},
              {"Profondit\xC3\xA0_2", 2, 0, 0}};
    }
  } source;
  std::vector<std::string> notes;
  const auto shp = BuildGisAttributeSchema(source, {"A", "B"}, 1, &notes);
  ASSERT_EQ(shp.size(), 7u);
  EXPECT_EQ(shp[0].fieldName, "Length_A");
  EXPECT_EQ(shp[1].fieldName, "DESCRIPTIO");
  EXPECT_EQ(shp[2].kind, 0);  // WIDTH: Integer on one layer, Real on the other
  EXPECT_EQ(shp[2].width, 0);
  EXPECT_EQ(shp[3].width, 0);  // NOTE: widths 20 and 0
  EXPECT_EQ(shp[4].fieldName, "DESCRIPT_2");
  // "Profondità" is 11 bytes: the Shapefile name stops before the à, not inside it.
  EXPECT_EQ(shp[5].fieldName, "Profondit");
  EXPECT_EQ(shp[6].fieldName, "Profondi_2");
  for (const GisFieldDef& f : shp) EXPECT_TRUE(lumetra::base::IsValidUtf8(f.fieldName)) << f.fieldName;
  EXPECT_NE(std::find(notes.begin(), notes.end(), "field WIDTH is Integer and Real on different layers: written as Text"),
            notes.end());
  const auto gpkg = BuildGisAttributeSchema(source, {"A", "B"}, 2, nullptr);
  EXPECT_EQ(gpkg[1].fieldName, "DESCRIPTION1");
  EXPECT_EQ(gpkg[4].fieldName, "DESCRIPTION2");
  EXPECT_EQ(gpkg[5].fieldName, "Profondit\xC3\xA0");
}

// Coded entities leave as LUMETRA extended data that ezdxf reads, with the
// application registered; importing that DXF again gives the codes and values
// back; an application name DXF cannot register is refused.
TEST_F(CadIoTest, FeatureCodesLeaveAsExtendedDataAndComeBack) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  DxfExportOptions options;
  options.featureSource = std::make_shared<EvenIdBuildings>();
  DxfExportCounts counts;
  const fs::path out = folder_ / "coded.dxf";
  ASSERT_GT(WriteDrawingDxf(api, d, out, options, nullptr, &error, &counts), 0) << error;
  EXPECT_EQ(counts.application, "LUMETRA");
  EXPECT_GT(counts.xdata, 0);
  options.featureSource = std::make_shared<EvenIdBuildings>("LUM ETRA");
  EXPECT_EQ(WriteDrawingDxf(api, d, folder_ / "bad.dxf", options, nullptr, &error, nullptr), -1);
  EXPECT_EQ(error, "invalid XDATA application name 'LUM ETRA'");
  api.CadDelete(d);

  const nlohmann::json read = Python("import sys, json, ezdxf\n"
                                     "doc = ezdxf.readfile(sys.argv[1])\n"
                                     "seen = []\n"
                                     "for e in doc.entitydb.values():\n"
                                     "    if e.has_xdata('LUMETRA'):\n"
                                     "        seen.append([v for c, v in e.get_xdata('LUMETRA')])\n"
                                     "print(json.dumps({'errors': len(doc.audit().errors),\n"
                                     "                  'appid': 'LUMETRA' in doc.appids, 'xdata': seen}))\n",
                                     {out});
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["errors"], 0);
  EXPECT_TRUE(read["appid"].get<bool>());
  ASSERT_EQ(read["xdata"].size(), static_cast<size_t>(counts.xdata));
  const std::vector<std::string> expected = {"FEATURE_CODE=EDIFC", "EDIFC_USO=02", "EDIFC_NOME=Citt\xC3\xA0 nord",
                                             "id=7"};
  for (const auto& groups : read["xdata"]) EXPECT_EQ(groups.get<std::vector<std::string>>(), expected);

  qv3d::cad::CadIoImportedImages imported;
  const fs::path again = folder_ / "again";
  ASSERT_TRUE(ImportDrawingIntoProject(again, "cad/drawing.vec", out, &error, nullptr, nullptr, &imported, {}))
      << error;
  // A text without characters that carries a code is drawn all the same, so
  // every coded entity comes back.
  ASSERT_EQ(imported.xdataEntities.size(), read["xdata"].size());
  for (const auto& record : imported.xdataEntities) {
    EXPECT_EQ(record.app, "LUMETRA");
    std::vector<std::string> texts;
    for (const auto& [code, text] : record.groups) texts.push_back(text);
    EXPECT_EQ(texts, expected);
  }
}

// The GeoPackage and the Shapefile carry the code field and one field per
// catalogue attribute, a name clashing with a fixed field renamed.
TEST_F(CadIoTest, GisExportCarriesCodesAndAttributes) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  const EvenIdBuildings source;
  for (const char* name : {"plan.gpkg", "plan.shp"}) {
    const bool gpkg = std::string(name) == "plan.gpkg";
    GisExportResult result;
    std::vector<std::string> lines;
    ASSERT_GT(ExportDrawingGis(api, d, folder_ / name, 32633, "", &source, nullptr,
                               [&](const std::string& l) { lines.push_back(l); }, &result, &error),
              0)
        << error;
    EXPECT_GT(result.coded, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::string("[cad-io] gis attributes code_field=") + (gpkg ? "FEATURE_CODE" : "FEAT_CODE") +
                            " fields=3"),
              lines.end());
    // The value without a name has no field: one per coded feature, said once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.rfind("[cad-io] WARNING step=gis_attributes reason=", 0) == 0 &&
                                     l.ends_with(" values have no field in their layer's schema: not written");
                            }),
              1);
    int coded = 0, features = 0;
    for (const char* layer : {"points", "lines", "polygons"}) {
      const fs::path file = gpkg ? folder_ / name : folder_ / "plan" / (std::string("plan_") + layer + ".shp");
      GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
      if (!ds) continue;
      OGRLayerH l = gpkg ? GDALDatasetGetLayerByName(ds, layer) : GDALDatasetGetLayer(ds, 0);
      if (!l) {
        GDALClose(ds);
        continue;
      }
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn(l);
      const int code = OGR_FD_GetFieldIndex(defn, gpkg ? "FEATURE_CODE" : "FEAT_CODE");
      const int use = OGR_FD_GetFieldIndex(defn, "EDIFC_USO");
      const int nameField = OGR_FD_GetFieldIndex(defn, gpkg ? "EDIFC_NOME" : "EDIFC_NOME");
      const int idA = OGR_FD_GetFieldIndex(defn, "id_A");
      EXPECT_GE(code, 0);
      EXPECT_GE(use, 0);
      EXPECT_GE(idA, 0);
      OGR_L_ResetReading(l);
      while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        ++features;
        const bool even = OGR_F_GetFieldAsInteger64(f, OGR_FD_GetFieldIndex(defn, "id")) % 2 == 0;
        if (even) {
          ++coded;
          EXPECT_STREQ(OGR_F_GetFieldAsString(f, code), "EDIFC");
          EXPECT_STREQ(OGR_F_GetFieldAsString(f, use), "02");
          EXPECT_STREQ(OGR_F_GetFieldAsString(f, nameField), "Citt\xC3\xA0\nnord");
          EXPECT_EQ(OGR_F_GetFieldAsInteger(f, idA), 7);
        } else {
          EXPECT_FALSE(OGR_F_IsFieldSetAndNotNull(f, code));
        }
        OGR_F_Destroy(f);
      }
      GDALClose(ds);
    }
    EXPECT_GT(coded, 0) << name;
    EXPECT_GT(features, coded) << name;
  }
  api.CadDelete(d);
}

}  // namespace
}  // namespace lumetra::cadio

namespace lumetra::cadio {
namespace {

// A north-up GeoTIFF of 8 x 4 grey pixels of 0.5 units from (left, top).
void WriteGreyTiff(const fs::path& path, double left, double top) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  fs::create_directories(path.parent_path());
  GDALDatasetH d = GDALCreate(driver, path.c_str(), 8, 4, 1, GDT_Byte, nullptr);
  ASSERT_NE(d, nullptr);
  double transform[6] = {left, 0.5, 0, top, 0, -0.5};
  GDALSetGeoTransform(d, transform);
  std::vector<uint8_t> grey(32, 128);
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(d, 1), GF_Write, 0, 0, 8, 4, grey.data(), 8, 4, GDT_Byte, 0, 0), CE_None);
  GDALClose(d);
}

qv3d::cad::CadIoImage ImageOf(const fs::path& file, double left, double top) {
  qv3d::cad::CadIoImage image;
  image.file = file;
  image.width = 8;
  image.height = 4;
  const double t[6] = {left, 0.5, 0, top, 0, -0.5};
  std::copy(t, t + 6, image.geoTransform);
  image.layer = "Ortofoto";
  return image;
}

// Placed orthophotos leave as IMAGE entities with their definitions in the
// DXF 2000 form, their files copied beside the DXF (one name per copy), the
// coded entities keeping their extended data; ezdxf audits the file clean and
// the import brings both images back.
TEST_F(CadIoTest, PlacedImagesLeaveWithTheDxfAndComeBack) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  WriteGreyTiff(folder_ / "a" / "ortho" / "x.tif", 10, 20);
  WriteGreyTiff(folder_ / "b" / "ortho" / "x.tif", 14, 20);
  qv3d::cad::CadIoExportRequest request;
  request.api = &api;
  request.drawing = d;
  request.output = folder_ / "sheet.dxf";
  request.images = {ImageOf(folder_ / "a" / "ortho" / "x.tif", 10, 20),
                    ImageOf(folder_ / "b" / "ortho" / "x.tif", 14, 20)};
  request.options.featureSource = std::make_shared<EvenIdBuildings>();
  // The drawing holds the two orthophotos as image entities at their lower-left
  // corners, as putting them into the drawing leaves them, and one image more.
  ASSERT_NE(api.CadAddImagePlaceA, nullptr);
  for (const auto& [x, y] : {std::pair{10.0, 18.0}, {14.0, 18.0}, {500.0, 500.0}}) {
    const double at[3] = {x, y, 0}, normal[3] = {0, 0, 1}, axis[3] = {1, 0, 0};
    ASSERT_NE(api.CadAddImagePlaceA(d, 1, 8, 4, at, 2, 2, 0, normal, axis, 0, 0), nullptr);
  }
  std::vector<std::string> lines;
  const int32_t written =
      CadIoExport(request, nullptr, [&](const std::string& l) { lines.push_back(l); }, &error);
  ASSERT_GT(written, 2) << error;
  // The log tells what the file holds: the two placed images are written, the
  // image entity that no orthophoto stands for is the one skipped.
  const auto summary = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("[cad-export] dxf ", 0) == 0; });
  ASSERT_NE(summary, lines.end());
  EXPECT_NE(summary->find(" skipped:IMAGE=1 "), std::string::npos) << *summary;
  EXPECT_TRUE(fs::is_regular_file(folder_ / "sheet_ortofoto" / "ortho_x.tif"));
  EXPECT_TRUE(fs::is_regular_file(folder_ / "sheet_ortofoto" / "ortho_2_x.tif"));
  EXPECT_FALSE(fs::exists(folder_ / "sheet_ortofoto" / "ortho_x.tif.part"));

  // A rotated image stops the export before the folder is made; R12 takes no image.
  request.output = folder_ / "rotated.dxf";
  request.images[1].geoTransform[2] = 0.1;
  EXPECT_EQ(CadIoExport(request, nullptr, nullptr, &error), -1);
  EXPECT_EQ(error, "rotated image, not exported: " + (folder_ / "b" / "ortho" / "x.tif").string());
  EXPECT_FALSE(fs::exists(folder_ / "rotated_ortofoto"));
  DxfExportOptions r12;
  r12.images.resize(1);
  EXPECT_EQ(WriteDrawingDxf(api, d, folder_ / "r12.dxf", r12, nullptr, &error), -1);
  EXPECT_EQ(error, "raster images need DXF 2000: R12 has no IMAGE entity");
  api.CadDelete(d);

  const nlohmann::json read = Python(
      "import sys, json, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "a = doc.audit()\n"
      "images = [{'file': i.image_def.dxf.filename, 'layer': i.dxf.layer, 'ins': list(i.dxf.insert)[:2],\n"
      "           'u': list(i.dxf.u_pixel)[:2], 'v': list(i.dxf.v_pixel)[:2], 'size': list(i.dxf.image_size)[:2]}\n"
      "          for i in doc.modelspace().query('IMAGE')]\n"
      "xdata = sum(1 for e in doc.modelspace() if e.has_xdata('LUMETRA'))\n"
      "print(json.dumps({'version': doc.dxfversion, 'errors': [str(e.message) for e in a.errors],\n"
      "                  'fixes': len(a.fixes), 'images': images, 'xdata': xdata,\n"
      "                  'entities': len(doc.modelspace())}))\n",
      {folder_ / "sheet.dxf"});
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["version"], "AC1015");
  EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
  EXPECT_EQ(read["fixes"], 0);
  EXPECT_GT(read["xdata"].get<int>(), 0);
  EXPECT_EQ(read["entities"].get<int>(), written);
  ASSERT_EQ(read["images"].size(), 2u);
  EXPECT_EQ(read["images"][0]["file"], ".\\sheet_ortofoto\\ortho_x.tif");
  EXPECT_EQ(read["images"][1]["file"], ".\\sheet_ortofoto\\ortho_2_x.tif");
  EXPECT_EQ(read["images"][1]["layer"], "Ortofoto");
  EXPECT_EQ(read["images"][1]["ins"], nlohmann::json({14.0, 18.0}));  // the lower-left corner
  EXPECT_EQ(read["images"][1]["u"], nlohmann::json({0.5, 0.0}));
  EXPECT_EQ(read["images"][1]["v"], nlohmann::json({0.0, 0.5}));
  EXPECT_EQ(read["images"][1]["size"], nlohmann::json({8.0, 4.0}));

  qv3d::cad::CadIoImportedImages imported;
  ASSERT_TRUE(ImportDrawingIntoProject(folder_ / "again", "cad/drawing.vec", folder_ / "sheet.dxf", &error, nullptr,
                                       nullptr, &imported, {}))
      << error;
  EXPECT_EQ(imported.images.size(), 2u);
  EXPECT_TRUE(imported.notLoaded.empty());
  EXPECT_FALSE(imported.xdataEntities.empty());
  // A record used again holds the images of the latest import only.
  imported.notLoaded.push_back("left over");
  ASSERT_TRUE(ImportDrawingIntoProject(folder_ / "fourth", "cad/drawing.vec", folder_ / "sheet.dxf", &error, nullptr,
                                       nullptr, &imported, {}))
      << error;
  EXPECT_EQ(imported.images.size(), 2u);
  EXPECT_TRUE(imported.notLoaded.empty());
  // An import whose caller takes no images says what it leaves behind.
  std::vector<std::string> importLines;
  ASSERT_TRUE(ImportDrawingIntoProject(folder_ / "third", "cad/drawing.vec", folder_ / "sheet.dxf", &error,
                                       [&](const std::string& l) { importLines.push_back(l); }, nullptr, nullptr, {}))
      << error;
  EXPECT_NE(std::find(importLines.begin(), importLines.end(),
                      "[cad-io] WARN step=images reason=caller_does_not_load_images images=2 not_loaded=0"),
            importLines.end());
}

// The request's writer options reach the writers whole: a DXF carries the
// provenance line on top, keeps the R12 form it was asked for and makes no
// image folder; a Shapefile target says once that its orthophotos stay out,
// fills the caller's counters, which GDAL's reading of the layers confirms,
// and reports the folder of the layer files; a GeoPackage keeps the
// provenance as its metadata.
TEST_F(CadIoTest, ExportRequestReachesTheWriters) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  qv3d::cad::CadIoExportRequest request;
  request.api = &api;
  request.drawing = d;
  request.output = folder_ / "marked.dxf";
  request.options.provenance = "Lumetra, sheet 12 survey 2026";
  ASSERT_GT(CadIoExport(request, nullptr, nullptr, &error), 0) << error;
  std::ifstream marked(request.output);
  std::string code, text;
  std::getline(marked, code);
  std::getline(marked, text);
  EXPECT_EQ(base::TrimBlanks(code), "999");
  EXPECT_EQ(text, request.options.provenance);
  EXPECT_FALSE(fs::exists(folder_ / "marked_ortofoto"));
  const nlohmann::json version = Python(
      "import sys, json, ezdxf\n"
      "print(json.dumps(ezdxf.readfile(sys.argv[1]).dxfversion))\n",
      {request.output});
  EXPECT_EQ(version, "AC1009");

  WriteGreyTiff(folder_ / "ortho" / "x.tif", 10, 20);
  request.images = {ImageOf(folder_ / "ortho" / "x.tif", 10, 20)};
  request.options.provenance.clear();
  request.output = folder_ / "plan.shp";
  GisExportResult result;
  request.gisResult = &result;
  std::vector<std::string> lines;
  const int32_t written = CadIoExport(request, nullptr, [&](const std::string& l) { lines.push_back(l); }, &error);
  ASSERT_GT(written, 0) << error;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[cad-io] gis images=1 not written (vector only)"), 1);
  EXPECT_FALSE(fs::exists(folder_ / "plan_ortofoto"));
  EXPECT_EQ(result.outputPath, folder_ / "plan");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[cad-io] done op=export entities=" + std::to_string(written) +
                              " file=" + (folder_ / "plan").string());
  const std::pair<const char*, int32_t> layers[] = {
      {"points", result.points}, {"lines", result.lines}, {"polygons", result.polygons}};
  int32_t features = 0;
  for (const auto& [layer, count] : layers) {
    const fs::path file = folder_ / "plan" / (std::string("plan_") + layer + ".shp");
    GDALDatasetH ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    const int64_t read = ds ? OGR_L_GetFeatureCount(GDALDatasetGetLayer(ds, 0), 1) : 0;
    if (ds) GDALClose(ds);
    EXPECT_EQ(read, count) << layer;
    features += count;
  }
  EXPECT_GE(features, written);

  // A GeoPackage keeps the provenance in its metadata.
  request.output = folder_ / "plan.gpkg";
  request.options.provenance = "Lumetra, sheet 12 survey 2026";
  ASSERT_GT(CadIoExport(request, nullptr, nullptr, &error), 0) << error;
  api.CadDelete(d);
  EXPECT_EQ(result.outputPath, request.output);
  GDALDatasetH gpkg = GDALOpenEx(request.output.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(gpkg, nullptr);
  const char* mark = GDALGetMetadataItem(gpkg, "ALVENTOKITS_PROVENANCE", nullptr);
  EXPECT_STREQ(mark ? mark : "(none)", "Lumetra, sheet 12 survey 2026");
  GDALClose(gpkg);
}

// Each unusable orthophoto stops the export with its own reason before the
// image folder exists; usable ones are copied with one progress line per
// block, the share counted over the bytes of all images, before the writer's
// steps.
TEST_F(CadIoTest, OrthophotosAreCheckedThenCopiedWithProgress) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  const fs::path tif = folder_ / "ortho" / "x.tif";
  WriteGreyTiff(tif, 10, 20);
  WriteGreyTiff(folder_ / "other" / "ortho" / "x.tif", 14, 20);
  qv3d::cad::CadIoExportRequest request;
  request.api = &api;
  request.drawing = d;
  request.output = folder_ / "sheet.dxf";
  struct Case {
    const char* what;
    std::function<void(qv3d::cad::CadIoImage&)> spoil;
    std::string reason;
  };
  const std::string name = tif.string();
  const Case cases[] = {
      {"missing", [&](auto& i) { i.file = folder_ / "ortho" / "gone.tif"; },
       "image file missing: " + (folder_ / "ortho" / "gone.tif").string()},
      {"a folder", [&](auto& i) { i.file = folder_ / "ortho"; }, "image file missing: " + (folder_ / "ortho").string()},
      {"column rotation NaN", [](auto& i) { i.geoTransform[4] = std::nan(""); }, "rotated image, not exported: " + name},
      {"no width", [](auto& i) { i.width = 0; }, "image without a usable size or geotransform: " + name},
      {"south-up", [](auto& i) { i.geoTransform[5] = 0.5; }, "image without a usable size or geotransform: " + name},
      {"no pixel width", [](auto& i) { i.geoTransform[1] = 0; }, "image without a usable size or geotransform: " + name},
  };
  for (const Case& c : cases) {
    request.images = {ImageOf(folder_ / "other" / "ortho" / "x.tif", 14, 20), ImageOf(tif, 10, 20)};
    c.spoil(request.images[1]);
    std::vector<std::string> lines;
    EXPECT_EQ(CadIoExport(request, nullptr, [&](const std::string& l) { lines.push_back(l); }, &error), -1) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[cad-io] ERROR step=image reason=" + c.reason) << c.what;
    EXPECT_FALSE(fs::exists(folder_ / "sheet_ortofoto")) << c.what;
  }

  request.images = {ImageOf(folder_ / "other" / "ortho" / "x.tif", 14, 20), ImageOf(tif, 10, 20)};
  // A copy of an earlier export is replaced.
  fs::create_directories(folder_ / "sheet_ortofoto");
  std::ofstream(folder_ / "sheet_ortofoto" / "ortho_2_x.tif") << "stale";
  std::vector<std::pair<std::string, float>> steps;
  ASSERT_GT(CadIoExport(
                request, [&](const std::string& text, float f) { steps.emplace_back(text, f); }, nullptr, &error),
            0)
      << error;
  api.CadDelete(d);
  const double first = static_cast<double>(fs::file_size(folder_ / "other" / "ortho" / "x.tif"));
  const double second = static_cast<double>(fs::file_size(tif));
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0].first, "Copying image x.tif (1/2)");
  EXPECT_FLOAT_EQ(steps[0].second, static_cast<float>(first / (first + second)));
  EXPECT_EQ(steps[1].first, "Copying image x.tif (2/2)");
  EXPECT_FLOAT_EQ(steps[1].second, 1.0f);
  // Then the writer's own steps, each with a text and a share or "unknown".
  for (size_t i = 2; i < steps.size(); ++i) {
    EXPECT_FALSE(steps[i].first.empty() || steps[i].first.starts_with("Copying")) << steps[i].first;
    EXPECT_TRUE(steps[i].second == -1.0f || (steps[i].second >= 0 && steps[i].second <= 1)) << steps[i].first;
  }
  EXPECT_EQ(fs::file_size(folder_ / "sheet_ortofoto" / "ortho_2_x.tif"), fs::file_size(tif));
  EXPECT_FALSE(fs::exists(folder_ / "sheet_ortofoto" / "ortho_2_x.tif.part"));

  // The copy alone: a source it cannot read, a part file it cannot write.
  uint64_t copied = 0;
  EXPECT_FALSE(CopyImageFile(folder_ / "gone.tif", folder_ / "out.tif", copied, 1, "", nullptr, &error));
  EXPECT_EQ(error, "cannot read " + (folder_ / "gone.tif").string());
  EXPECT_FALSE(CopyImageFile(tif, folder_ / "no such" / "out.tif", copied, 1, "", nullptr, &error));
  EXPECT_EQ(error, "cannot write " + (folder_ / "no such" / "out.tif.part").string());
  EXPECT_EQ(copied, 0u);

  // A target in a folder whose name is not UTF-8 (bytes here) is written, its
  // log lines carrying the name's bytes; an image whose name cannot be the
  // drawing's UTF-8 reference is refused before anything is made.
  const fs::path odd = folder_ / "mappe_\xe0";
  fs::create_directories(odd);
  request.drawing = d = ImportAndOpen(dxf, api, &error);
  ASSERT_NE(d, nullptr) << error;
  request.output = odd / "sheet.dxf";
  request.images = {ImageOf(tif, 10, 20)};
  std::vector<std::string> lines;
  ASSERT_GT(CadIoExport(request, nullptr, [&](const std::string& l) { lines.push_back(l); }, &error), 0) << error;
  EXPECT_TRUE(fs::exists(odd / "sheet_ortofoto" / "ortho_x.tif"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[cad-io] begin op=export engine=1 file=" + (odd / "sheet.dxf").native() + " images=1");
  const fs::path oddImage = folder_ / "ortho_\xe9" / "x.tif";
  WriteGreyTiff(oddImage, 10, 20);
  request.output = folder_ / "second.dxf";
  request.images = {ImageOf(oddImage, 10, 20)};
  EXPECT_EQ(CadIoExport(request, nullptr, nullptr, &error), -1);
  EXPECT_EQ(error, "image name is not UTF-8: " + oddImage.native());
  EXPECT_FALSE(fs::exists(folder_ / "second_ortofoto"));
  request.output = odd / "sheet_\xe0.dxf";
  request.images = {ImageOf(tif, 10, 20)};
  EXPECT_EQ(CadIoExport(request, nullptr, nullptr, &error), -1);
  EXPECT_EQ(error, "image name is not UTF-8: " + (odd / "sheet_\xe0_ortofoto").native());
  api.CadDelete(d);
}

}  // namespace
}  // namespace lumetra::cadio

#include "app/cadio/xdata_side_file.h"

namespace lumetra::cadio {
namespace {

// The converters' extended-data side file: groups of a wrong shape are skipped,
// one tag collects every record given for it, and a member of the wrong type
// fails the read, keeps the file and names it in the log.
TEST_F(CadIoTest, ExtendedDataSideFileKeepsItsTypes) {
  const fs::path vec = folder_ / "side.vec";
  const fs::path side = folder_ / "side.vec.xdata.json";
  auto read = [&](const std::string& json, XdataTagMap& map, std::string& logged) {
    std::ofstream(side) << json;
    logged.clear();
    return ReadXdataSideFile(vec, map, [&](const std::string& line) { logged += line; });
  };
  XdataTagMap map;
  std::string logged;
  ASSERT_TRUE(read(R"({"version":1,"entities":[
      {"tag":0,"xdata":[{"app":"A","groups":[[1000,"zero"]]}]},
      {"tag":7,"xdata":[{"app":"GIS","groups":[[1000,"a"],[1000,"b",3],{"c":1},[1.5,"d"],[1071,"e"]]}]},
      {"tag":7.0,"xdata":[{"groups":[[1000,"f"]]}]},
      {"tag":9},
      {"tag":1e300,"xdata":[{"app":"HUGE"}]}]})",
                   map, logged));
  EXPECT_FALSE(fs::exists(side));
  ASSERT_EQ(map.size(), 1u);
  const std::vector<XdataRecord>& seven = map.at(7);
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[0].app, "GIS");
  ASSERT_EQ(seven[0].groups.size(), 2u);
  EXPECT_EQ(seven[0].groups[1].first, 1071);
  EXPECT_EQ(seven[0].groups[1].second, "e");
  EXPECT_EQ(seven[1].app, "");
  for (const char* bad : {R"({"entities":{"tag":1}})", R"({"entities":[{"tag":"7","xdata":[]}]})",
                          R"({"entities":[{"tag":7,"xdata":{"app":"A"}}]})",
                          R"({"entities":[{"tag":7,"xdata":[{"app":5}]}]})",
                          R"({"entities":[{"tag":7,"xdata":[{"app":"A","groups":"1000 a"}]}]})",
                          R"({"entities":[[7]]})", "{\"entities\":[{\"tag\":7,"}) {
    EXPECT_FALSE(read(bad, map, logged)) << bad;
    EXPECT_TRUE(map.empty()) << bad;
    EXPECT_TRUE(fs::exists(side)) << bad;
    EXPECT_EQ(logged.rfind("[cad-import] ERROR step=xdata reason=cannot read " + side.string() + ": ", 0), 0u)
        << logged;
  }
  fs::remove(side);
  map[3] = {};
  EXPECT_TRUE(ReadXdataSideFile(vec, map, nullptr));  // no side file: nothing to read
  EXPECT_TRUE(map.empty());
}

// Every entity marked with a tag loses its mark and is counted, whether or not
// the side file gave records for it; other user data stays as it was.
TEST_F(CadIoTest, ExtendedDataTagsAreClearedFromTheDrawing) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  CadDwg d = api.CadCreate(0);
  ASSERT_NE(d, nullptr);
  const uint32_t marks[] = {0xA5000003u, 0xA5000007u, 0xA6000001u, 0u, 0xA5000003u};
  std::vector<CadEnt> entities;
  for (uint32_t mark : marks) {
    entities.push_back(api.CadAddPoint(d, static_cast<double>(entities.size()), 0, 0));
    ASSERT_NE(entities.back(), nullptr);
    api.CadEntityPutUserData(entities.back(), static_cast<int32_t>(mark));
  }
  XdataTagMap map;
  map[3] = {XdataRecord{"GIS", {{1000, "a"}}}, XdataRecord{"B", {}}};
  std::vector<qv3d::cad::CadXdataRecord> records;
  EXPECT_EQ(ResolveXdataTags(api, d, map, &records), 3);
  const uint32_t after[] = {0u, 0u, 0xA6000001u, 0u, 0u};
  for (size_t i = 0; i < entities.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(api.CadEntityGetUserData(entities[i])), after[i]) << i;
  ASSERT_EQ(records.size(), 4u);  // both records of tag 3, once per entity marked with it
  EXPECT_EQ(records[0].entityId, api.CadEntityGetID(entities[0]));
  EXPECT_EQ(records[0].app, "GIS");
  EXPECT_EQ(records[1].app, "B");
  EXPECT_EQ(records[3].entityId, api.CadEntityGetID(entities[4]));
  EXPECT_EQ(ResolveXdataTags(api, d, {}, &records), 0);  // an empty map: nothing to do
  api.CadDelete(d);
}

}  // namespace
}  // namespace lumetra::cadio
