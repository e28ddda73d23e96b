// The terrain of the sample block from the menus: contour lines drawn from
// the saved ground model of its base cloud into the project drawing and saved
// with it, then an old map of the same ground analysed in the map-update
// window and its report handed to the desktop's viewer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <drafcore.h>
#include <gdal.h>

#include <fstream>
#include <iterator>

// Before the desk: its X11 headers define names the terrain types use.
#include "pg/terrain/dtm_raster.h"
#include "desk.h"
#include "project/layout.h"
#include "project/storage.h"
#include "synthetic_old_map.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// Where the first frame puts the menus and windows on a 1920 x 1080 work area.
constexpr int kMapUpdateX = 90, kMapUpdateY = 245;  // File > Update an existing map...
constexpr int kContoursX = 639, kContoursY = 496;   // Cloud > Contour lines..., above the terrain check
constexpr int kIntervalX = 129, kIntervalY = 154;  // the window's Interval field
constexpr int kContoursRunX = 148, kContoursRunY = 512;  // the window's Draw button
constexpr int kMapBrowseX = 633, kMapBrowseY = 187;  // the map row's Browse...
constexpr int kAnalyseX = 174, kAnalyseY = 306;
constexpr int kOpenReportX = 133, kOpenReportY = 502;

// The block's true terrain as the ground model a dense run leaves beside its
// surface model (dtm.tif with its provenance mask).
bool SaveTruthAsTerrain(const fs::path& truth, const fs::path& layer, std::string& error) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(truth.c_str(), GA_ReadOnly);
  if (!ds) {
    error = "the truth terrain does not open";
    return false;
  }
  double gt[6];
  GDALGetGeoTransform(ds, gt);
  terrain::GroundDtmRaster r;
  r.valid = true;
  r.width = GDALGetRasterXSize(ds);
  r.height = GDALGetRasterYSize(ds);
  r.cellSize = gt[1];
  r.originX = gt[0];
  r.originY = gt[3] + r.height * gt[5];
  std::vector<float> north(static_cast<size_t>(r.width) * r.height);
  const CPLErr e = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, r.width, r.height, north.data(), r.width,
                                r.height, GDT_Float32, 0, 0);
  GDALClose(ds);
  if (e != CE_None) {
    error = "the truth terrain does not read";
    return false;
  }
  r.heights.resize(north.size());
  for (int row = 0; row < r.height; ++row)
    std::copy_n(&north[static_cast<size_t>(r.height - 1 - row) * r.width], r.width,
                &r.heights[static_cast<size_t>(row) * r.width]);
  r.provenance.assign(r.heights.size(), static_cast<uint8_t>(terrain::DtmProvenance::Measured));
  fs::create_directories(layer);
  return terrain::SaveTerrain(layer, r, {}, nullptr, error);
}

int LayerEntities(CadDwg dwg, const char* name) {
  CadLayer layer = CadGetLayerByName(dwg, name);
  return layer ? CadLayerCountEntities(layer) : 0;
}

TEST(TerrainDesk, ContoursDrawnAndSavedThenAMapUpdateReportOpenedFromTheMenus) {
  VirtualDesk desk;
  if (!desk.problem().empty()) GTEST_SKIP() << desk.problem();
  project::SetManifestEngineName("Lumetra");
  TestFolder tmp;
  const fs::path project = MakeSampleProject(tmp / "sample");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(project);
  ASSERT_FALSE(products.empty());
  const fs::path truth = products.parent_path() / "truth" / "terrain.tif";
  const fs::path layer = products / "densa";
  std::string error;
  ASSERT_TRUE(SaveTruthAsTerrain(truth, layer, error)) << error;
  // The surface model of the run: the terrain itself stands in for it.
  fs::copy_file(truth, layer / "dsm.tif");
  // The contours work on the project's base cloud, which the program makes
  // as the project opens.
  const fs::path base = products / "nuvola_base";

  // An old map of the same ground: every height 0.6 m low, two spot heights
  // displaced further.
  synthetic::SyntheticOldMap oldMap;
  const fs::path map = tmp / "oldmap.dxf";
  ASSERT_TRUE(synthetic::WriteSyntheticOldMap(truth, map, oldMap, &error)) << error;
  // The file dialog answers with the map; the desktop's viewer notes what it is given.
  const fs::path chooser = tmp / "chooser.sh";
  std::ofstream(chooser) << "#!/bin/sh\necho '" << map.string() << "'\n";
  fs::permissions(chooser, fs::perms::owner_all);
  const fs::path bin = tmp / "bin", opened = tmp / "opened.txt";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The program's stroke fonts in a folder of this run (none in a fresh build:
  // the engine makes its own there): the font answer below is kept in that
  // folder's replacement table, so a second run meets the same question.
  const fs::path fonts = tmp / "fonts";
  fs::create_directories(fonts);
  std::error_code ec;
  for (fs::directory_iterator e(ProgramFolder() / "FONTS", ec), end; !ec && e != end; e.increment(ec))
    if (e->path().extension() == ".vcf") fs::copy_file(e->path(), fonts / e->path().filename());

  StepPictures pictures("terrain");
  ProgramRun run(desk, tmp / "home");
  ASSERT_TRUE(run.Start({project.string()}, {"LUMETRA_FILE_CHOOSER=" + chooser.string(),
                                             "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                                             "DRAFCORE_FONT_DIR=" + fonts.string()}))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(40))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(30))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[dense] layer nuvola_base: ", seconds(60))) << run.Log();
  // The ground an earlier filtering saved beside the base cloud: the block's
  // true terrain stands in for it.
  ASSERT_TRUE(SaveTruthAsTerrain(truth, base, error)) << error;
  desk.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "open");

  // Cloud > Contour lines...: the base cloud's saved ground is read and an interval proposed.
  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "cloud-menu");
  desk.Click(kContoursX, kContoursY);
  ASSERT_TRUE(run.WaitForLog("[contours] panel opened on the shown cloud " + base.string(), seconds(10)))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("; proposed interval ", seconds(30))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr("[contours] ground: saved terrain read on " + base.string()));
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "contours-window");
  // Every 2 m: the proposed half metre over the block's rough ground would
  // write lines for minutes with the software renderer.
  desk.Click(kIntervalX, kIntervalY);
  desk.CtrlKey('a');
  desk.Type("2\n");
  desk.WaitFrames(4, std::chrono::milliseconds(400));
  pictures.Take(desk, "interval-typed");
  desk.Click(kContoursRunX, kContoursRunY);
  // The label style asks for a font this desk lacks: the engine draws it
  // with its own stroke font and asks nothing.
  ASSERT_TRUE(run.WaitForLog("[contours] interval=2.00 index=4 ", seconds(120))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr("[cad-font] Courier New is not among the drawing engine's fonts: drawn with romans"));
  EXPECT_THAT(run.Log(), Not(HasSubstr("dialog 1996")));
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "contours-drawn");
  desk.CtrlKey('s');
  ASSERT_TRUE(run.WaitForLog("[project] saved " + project.string(), seconds(20))) << run.Log();

  // File > Update an existing map...: the map chosen, analysed on the layer's model, the report opened.
  desk.Click(kFileMenuX, kFileMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "file-menu");
  desk.Click(kMapUpdateX, kMapUpdateY);
  ASSERT_TRUE(run.WaitForLog("[mapupdate] open: crs EPSG:", seconds(10))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr(", 1 DSM layers, "));
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "map-update-window");
  desk.Click(kMapBrowseX, kMapBrowseY);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "map-chosen");
  desk.Click(kAnalyseX, kAnalyseY);
  ASSERT_TRUE(run.WaitForLog("[mapupdate] analyse " + map.string() + " on " + (layer / "dsm.tif").string(),
                             seconds(10)))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("; plan: ", seconds(120))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "map-analysed");
  desk.Click(kOpenReportX, kOpenReportY);
  const fs::path report = project / "aggiornamento_cartografia" / "oldmap" / "report.html";
  ASSERT_TRUE(run.WaitForLog("[mapupdate] report " + report.string() + " opened", seconds(20))) << run.Log();
  pictures.Take(desk, "report-opened");
  const std::string log = run.Log();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  desk.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();

  // The viewer was handed the report, which names the displaced features' layer.
  EXPECT_EQ(ReadText(opened), report.string() + "\n");
  EXPECT_THAT(ReadText(report), HasSubstr("<html"));
  // The contours are in the saved drawing, on their layers.
  CadDwg dwg = CadCreate(0);
  ASSERT_TRUE(dwg);
  ASSERT_TRUE(CadFileOpen(dwg, nullptr, (project / "cad" / "drawing.vec").c_str(), 0));
  EXPECT_GT(LayerEntities(dwg, "CURVE_LIVELLO"), 0);
  EXPECT_GT(LayerEntities(dwg, "CURVE_DIRETTRICI"), 0);
  CadDelete(dwg);
}

}  // namespace
}  // namespace lumetra::e2e
