// A dense cloud of the sample block shown in the plan, then classified from
// the Cloud menu: the classes land in the octree and the ground model beside
// it; and the dense tools run for the block from the dense panel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "base/process.h"
// Before the desk: its X11 headers define names the terrain types use.
#include "pg/terrain/terrain_check_files.h"
#include "desk.h"
#include "pg/las_file.h"
#include "pg/octree_reader.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tools/octor/test_las.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Where the first frame puts the Cloud menu's "Classify ground..." entry
// and the ground window's Classify button on a 1920 x 1080 work area.
constexpr int kClassifyGroundX = 645, kClassifyGroundY = 107;
constexpr int kGroundRunX = 100, kGroundRunY = 284;
constexpr int kDenseCloudX = 634, kDenseCloudY = 41;
constexpr int kDtmExportX = 104, kDtmExportY = 222;
constexpr int kTerrainCheckX = 639, kTerrainCheckY = 518;  // Cloud menu, last entry

struct Terrain {
  double left = 0, top = 0, cell = 0;
  int width = 0, height = 0;
  std::vector<float> z;
};

bool ReadTerrain(const fs::path& file, Terrain& t) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
  if (!ds) return false;
  double gt[6];
  GDALGetGeoTransform(ds, gt);
  t.left = gt[0], t.top = gt[3], t.cell = gt[1];
  t.width = GDALGetRasterXSize(ds), t.height = GDALGetRasterYSize(ds);
  t.z.resize(static_cast<size_t>(t.width) * t.height);
  const CPLErr e = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, t.width, t.height, t.z.data(), t.width,
                                t.height, GDT_Float32, 0, 0);
  GDALClose(ds);
  return e == CE_None;
}

// The sample project with its active products folder and its true terrain.
struct SampleBlock {
  fs::path project, products;
  Terrain terrain;
};

::testing::AssertionResult MakeSampleBlock(const TestFolder& tmp, SampleBlock& out) {
  project::SetManifestEngineName("Lumetra");
  out.project = MakeSampleProject(tmp / "sample");
  if (out.project.empty()) return ::testing::AssertionFailure() << "the sample maker failed";
  out.products = project::ProjectLayout::ActiveProductsFolder(out.project);
  if (out.products.empty()) return ::testing::AssertionFailure() << "the sample has no active orientation";
  if (!ReadTerrain(out.products.parent_path() / "truth" / "terrain.tif", out.terrain))
    return ::testing::AssertionFailure() << "the sample's terrain cannot be read";
  return ::testing::AssertionSuccess();
}

// From the Cloud menu's terrain check: four clicks on the plan and a right
// click close a fence, and the terrain inside it is rebuilt.
void TraceTerrainFence(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures, const fs::path& layer) {
  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "cloud-menu-terrain");
  desk.Click(kTerrainCheckX, kTerrainCheckY);
  ASSERT_TRUE(run.WaitForLog("[terrain] check window opened on " + layer.string(), seconds(10))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "terrain-check");
  // The window says where its "Correct an area" button is.
  ASSERT_TRUE(run.WaitForLog("[terrain] window: Correct an area at ", seconds(20))) << run.Log();
  int fenceX = 0, fenceY = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), "[terrain] window: Correct an area at ", &fenceX, &fenceY)) << run.Log();
  desk.Click(fenceX, fenceY);
  ASSERT_TRUE(run.WaitForLog("[terrain] fence armed", seconds(10))) << run.Log();
  // The assistant's project window may have come back over the plan once the
  // products changed; its close box lies over the plan's empty toolbar row otherwise.
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  desk.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  for (auto [x, y] : {std::pair{740, 420}, {910, 420}, {910, 570}, {740, 570}}) {
    desk.Click(x, y);
    desk.WaitFrames(4, std::chrono::milliseconds(500));
  }
  pictures.Take(desk, "fence-traced");
  desk.Click(825, 495, 3);
  ASSERT_TRUE(run.WaitForLog("[terrain] fence closed with 4 vertices", seconds(10))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[terrain] 1 corrections on the original, 1 new", seconds(60))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  pictures.Take(desk, "fence-corrected");
}

// Read back: the traced fence in the layer's corrections file, the original
// terrain kept aside before the first correction.
void ExpectOneTracedFence(const fs::path& layer) {
  terrain::DtmFencesFile fences;
  std::string error;
  ASSERT_TRUE(terrain::ReadDtmFences(layer / "dtm_fences.json", fences, error)) << error;
  ASSERT_EQ(fences.fences.size(), 1u);
  EXPECT_EQ(fences.fences[0].origin, "view");
  EXPECT_EQ(fences.fences[0].ring.size(), 4u);
  EXPECT_TRUE(fs::exists(layer / "dtm_uncorrected.tif"));
}

// The desk and the sample block that every case starts from.
class CloudDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.problem().empty()) GTEST_SKIP() << desk.problem();
    ASSERT_TRUE(MakeSampleBlock(tmp, sample));
  }
  VirtualDesk desk;
  TestFolder tmp;
  SampleBlock sample;
};

TEST_F(CloudDesk, TheBlocksCloudShowsInThePlanAndItsGroundIsClassifiedFromTheCloudMenu) {
  const fs::path& project = sample.project;
  const fs::path& products = sample.products;
  const Terrain& terrain = sample.terrain;

  // The cloud a dense run leaves: the block's terrain every 0.5 m with a
  // 12 m square house 8 m high in the middle, read by octor into the layer.
  std::vector<pg::LasPoint> points;
  const double cx = terrain.left + terrain.width * terrain.cell / 2;
  const double cy = terrain.top - terrain.height * terrain.cell / 2;
  size_t house = 0;
  for (double y = terrain.top - terrain.height * terrain.cell + 0.25; y < terrain.top; y += 0.5)
    for (double x = terrain.left + 0.25; x < terrain.left + terrain.width * terrain.cell; x += 0.5) {
      const int c = std::min(terrain.width - 1, static_cast<int>((x - terrain.left) / terrain.cell));
      const int r = std::min(terrain.height - 1, static_cast<int>((terrain.top - y) / terrain.cell));
      pg::LasPoint p;
      p.x = x, p.y = y, p.z = terrain.z[static_cast<size_t>(r) * terrain.width + c];
      const bool onHouse = std::fabs(x - cx) < 6 && std::fabs(y - cy) < 6;
      if (onHouse) p.z += 8, ++house;
      p.red = onHouse ? 50000 : 20000, p.green = 30000, p.blue = onHouse ? 10000 : 40000;
      points.push_back(p);
    }
  const fs::path layer = products / "densa";
  fs::create_directories(layer);
  const fs::path las = tmp / "cloud.las";  // octor writes the octree into <layer>/octree
  // Projected coordinates overflow the records' 32-bit millimetres without
  // the header's offsets: the points are written about the cloud's corner
  // and the offsets and bounds put into the header afterwards.
  const double ox = std::floor(terrain.left), oy = std::floor(terrain.top - terrain.height * terrain.cell);
  for (pg::LasPoint& p : points) p.x -= ox, p.y -= oy;
  octree::testing::WriteTestLas(las, 2, points);
  for (pg::LasPoint& p : points) p.x += ox, p.y += oy;
  {
    std::fstream f(las, std::ios::in | std::ios::out | std::ios::binary);
    double header[9];
    f.seekg(155);
    f.read(reinterpret_cast<char*>(header), sizeof header);
    header[0] = ox, header[1] = oy;          // offsets x, y (z stays 0)
    header[3] += ox, header[4] += ox;        // max x, min x
    header[5] += oy, header[6] += oy;        // max y, min y
    f.seekp(155);
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    ASSERT_TRUE(f.good());
  }
  const base::ProcessResult built = base::RunProcess(
      {(ProgramFolder() / "octor").string(), "--input", las.string(), "--output", layer.string()});
  ASSERT_TRUE(built.Succeeded()) << built.output << built.errors;
  // The surface model of the run (the terrain itself stands in for it).
  GDALDatasetH source = GDALOpen((products.parent_path() / "truth" / "terrain.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(source, nullptr);
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), (layer / "dsm.tif").c_str(), source, FALSE, nullptr,
                           nullptr, nullptr));
  GDALClose(source);
  std::ofstream(products / "shown.txt") << "densa\n";

  // The save dialog answers with the drawing's place.
  const fs::path drawing = tmp / "terrain_tin.dxf";
  const fs::path chooser = tmp / "chooser.sh";
  std::ofstream(chooser) << "#!/bin/sh\necho '" << drawing.string() << "'\n";
  fs::permissions(chooser, fs::perms::owner_all);

  StepPictures pictures("cloud");
  ProgramRun run(desk, tmp / "home");
  ASSERT_TRUE(run.Start({project.string()}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(40))) << run.Log();
  const std::string shownLine = "[dense] layer densa: " + std::to_string(points.size()) + " points";
  ASSERT_TRUE(run.WaitForLog(shownLine, seconds(20))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(30))) << run.Log();
  desk.Click(kAnalysisCloseX, kAnalysisCloseY);
  // The plan draws the nodes as they arrive; a few moves of the mouse over it
  // bring the frames that show them. (The sample's drawing is framed in a
  // frame of its own, so the picture is kept for looking, not measured.)
  for (int i = 0; i < 6; ++i) {
    desk.Move(700 + 40 * i, 500);
    desk.WaitFrames(2, std::chrono::milliseconds(400));
  }
  const std::optional<Picture> plan = pictures.Take(desk, "cloud-shown");
  ASSERT_TRUE(plan.has_value());
  // With the cloud in the plan a frame of the software renderer may take a
  // second or two on a busy machine; each step waits for the frames the
  // program draws, that long at most.
  desk.SetFrameAllowance(std::chrono::milliseconds(2500));
  desk.PaceByFrames(run.window);  // else the allowance alone

  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "cloud-menu");
  desk.Click(kClassifyGroundX, kClassifyGroundY);
  ASSERT_TRUE(run.WaitForLog("[ground] window opened on ", seconds(10))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr("[ground] window opened on " + layer.string()));
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "ground-window");
  desk.Click(kGroundRunX, kGroundRunY);
  ASSERT_TRUE(run.WaitForLog("[ground] classification started on ", seconds(10))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("; saved ", seconds(60))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  pictures.Take(desk, "classified");

  // The new ground model as a drawing of simplified triangles, from the dense panel.
  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  desk.Click(kDenseCloudX, kDenseCloudY);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "dense-panel");
  // The layer's rows are under the new cloud's options: the panel is scrolled
  // to its end, and says where the layer's "DTM to CAD" button is.
  for (int notch = 0; notch < 12; ++notch) desk.Click(250, 400, 5);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  const std::string dtmCadLine = "[dense] panel: DTM to CAD of " + layer.filename().string() + " at ";
  ASSERT_TRUE(run.WaitForLog(dtmCadLine, seconds(20))) << run.Log();
  int dtmCadX = 0, dtmCadY = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), dtmCadLine, &dtmCadX, &dtmCadY)) << run.Log();
  desk.Click(dtmCadX, dtmCadY);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk, "dtm-to-cad");
  desk.Click(kDtmExportX, kDtmExportY);
  ASSERT_TRUE(run.WaitForLog("[dense] export ", seconds(60))) << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr("[dense] DTM simplified: tolerance 0.050 m, "));
  EXPECT_THAT(run.Log(), HasSubstr(" -> " + drawing.string() + ": done ("));
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  pictures.Take(desk, "dtm-exported");

  // A fence traced on the plan in the terrain check.
  TraceTerrainFence(desk, run, pictures, layer);
  if (HasFatalFailure()) return;
  const std::string log = run.Log();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  desk.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();

  // Read back: the octree's classes, the house above the ground.
  EXPECT_TRUE(fs::exists(layer / "dtm.tif"));
  EXPECT_TRUE(fs::exists(layer / "dtm_mask.tif"));
  std::ifstream dxf(drawing);
  const std::string dxfText((std::istreambuf_iterator<char>(dxf)), std::istreambuf_iterator<char>());
  EXPECT_NE(dxfText.find("3DFACE\n8\nDTM_TIN\n"), std::string::npos);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(layer / "octree", &error)) << error;
  size_t ground = 0, houseGround = 0, total = 0;
  for (size_t k = 0; k < reader.nodes.size(); ++k) {
    pg::TilePointData tile;
    ASSERT_TRUE(reader.ReadNode(static_cast<int32_t>(k), tile, &error)) << error;
    for (size_t i = 0; i < tile.classes.size(); ++i, ++total) {
      const double x = tile.positions[3 * i] + reader.sceneOrigin[0];
      const double y = tile.positions[3 * i + 1] + reader.sceneOrigin[1];
      const bool onHouse = std::fabs(x - cx) < 5.5 && std::fabs(y - cy) < 5.5;
      if (tile.classes[i] == 2) ++ground, houseGround += onHouse ? 1 : 0;
    }
  }
  EXPECT_EQ(total, points.size());
  EXPECT_GT(ground, (points.size() - house) * 9 / 10);
  EXPECT_EQ(houseGround, 0u);

  ExpectOneTracedFence(layer);
}

// The dense tools run for the sample block from the dense panel: densor's
// cloud goes through octor into the layer, the plan shows it, a ground
// classification from the Cloud menu lands in its octree, and a fence traced
// in the terrain check over its ground model is kept in the layer.
TEST_F(CloudDesk, TheDenseToolsRunForTheSampleBlockAndTheirCloudIsShownAndClassified) {
  if (!fs::exists(ProgramFolder() / "densor")) GTEST_SKIP() << "densor is not built";
  const fs::path& project = sample.project;
  const fs::path& products = sample.products;
  const Terrain& terrain = sample.terrain;

  // The points coloured by height, so that the plan tells them from the grey
  // orthophoto beneath.
  fs::create_directories(tmp / "home" / "Lumetra");
  std::ofstream(tmp / "home" / "Lumetra" / "settings.json") << "{\"denseAskOnOpen\": false, \"denseColorMode\": 1}\n";
  // Pixels of the plan whose channels differ by more than 60: the coloured points.
  auto colouredPlanPixels = [](const Picture& p) {
    int n = 0;
    for (int y = 300; y < std::min(p.height, 700); ++y)
      for (int x = 450; x < std::min(p.width, 1200); ++x) {
        const unsigned char* c = p.At(x, y);
        n += std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 60;
      }
    return n;
  };
  StepPictures pictures("dense-run");
  ProgramRun run(desk, tmp / "home");
  ASSERT_TRUE(run.Start({project.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(40))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(30))) << run.Log();
  // Opening the block makes its navigation cloud first; Generate waits for it.
  ASSERT_TRUE(run.WaitForLog("[dense] navigation orthophoto: exit 0", seconds(120))) << run.Log();
  desk.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  desk.Click(kDenseCloudX, kDenseCloudY);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  const std::optional<Picture> before = pictures.Take(desk, "dense-panel");
  ASSERT_TRUE(before.has_value());
  // The block has its navigation cloud, so the new cloud's options are closed:
  // the panel says where their node is, and then, opened and scrolled to the
  // end, where its Generate button is.
  const std::string newNodeLine = "[dense] panel: New dense cloud at ";
  ASSERT_TRUE(run.WaitForLog(newNodeLine, seconds(20))) << run.Log();
  {
    int nodeX = 0, nodeY = 0;
    ASSERT_TRUE(LoggedPlace(run.Log(), newNodeLine, &nodeX, &nodeY));
    desk.Click(nodeX, nodeY);
  }
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  for (int notch = 0; notch < 12; ++notch) desk.Click(250, 400, 5);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  ASSERT_TRUE(run.WaitForLog("[dense] panel: Generate at ", seconds(20))) << run.Log();
  int generateX = 0, generateY = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), "[dense] panel: Generate at ", &generateX, &generateY)) << run.Log();
  desk.Click(generateX, generateY);
  // The first run of a block goes into the products' "densa" folder.
  const fs::path layer = products / "densa";
  ASSERT_TRUE(run.WaitForLog("/densor " + project.string() + " --out " + layer.string() + " ", seconds(10)))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("[dense] job end: exit 0 ", seconds(240))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[dense] layer densa: ", seconds(60))) << run.Log();
  std::string log = run.Log();
  ASSERT_TRUE(fs::is_directory(layer / "octree")) << log;
  desk.SetFrameAllowance(std::chrono::milliseconds(2500));
  desk.PaceByFrames(run.window);  // else the allowance alone
  // The cloud appears in the plan: a good share of it in height colours. The
  // plan draws the nodes as they arrive and the mouse's moves over it bring
  // the frames that show them: the screen is looked at after each move until
  // the cloud is there, for three minutes at most (a busy machine).
  const int colouredBefore = colouredPlanPixels(*before);
  std::optional<Picture> shown;
  const auto end = std::chrono::steady_clock::now() + seconds(180);
  for (int i = 0;; ++i) {
    desk.Move(700 + 40 * (i % 6), 500);
    shown = desk.Grab();
    if (!shown || colouredPlanPixels(*shown) > colouredBefore + 20000 || std::chrono::steady_clock::now() > end) break;
  }
  ASSERT_TRUE(shown.has_value());
  pictures.Keep(*shown, "dense-cloud-shown");
  EXPECT_GT(colouredPlanPixels(*shown), colouredBefore + 20000);

  desk.Click(kCloudMenuX, kCloudMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  desk.Click(kClassifyGroundX, kClassifyGroundY);
  ASSERT_TRUE(run.WaitForLog("[ground] window opened on " + layer.string(), seconds(10))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  desk.Click(kGroundRunX, kGroundRunY);
  ASSERT_TRUE(run.WaitForLog("[ground] classification started on ", seconds(10))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("; saved ", seconds(120))) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(500));
  pictures.Take(desk, "dense-cloud-classified");

  // A fence traced over the new ground model in the terrain check: the
  // terrain inside is rebuilt and the fence kept in the layer.
  TraceTerrainFence(desk, run, pictures, layer);
  if (HasFatalFailure()) return;

  // The run's orthophoto went into the drawing, so the drawing has changes:
  // save them, as the operator would, before closing.
  ASSERT_TRUE(run.WaitForLog("/densa/ortho.tif nel disegno", seconds(10))) << run.Log();
  desk.CtrlKey('s');
  ASSERT_TRUE(run.WaitForLog("[project] saved " + project.string(), seconds(10))) << run.Log();
  log = run.Log();
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  desk.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();

  // Read back: every point of densor's cloud is in the octree, on the
  // sample's terrain, and the classification wrote ground classes into it.
  pg::LasFileReader las;
  std::string error;
  ASSERT_TRUE(las.Open(layer / "cloud.las", &error)) << error;
  const uint64_t reported = las.info().pointCount;
  pg::OctreeReader reader;
  ASSERT_TRUE(reader.Open(layer / "octree", &error)) << error;
  EXPECT_GT(reported, 10000u);
  EXPECT_EQ(reader.pointCount, reported);
  size_t ground = 0, total = 0, onTerrain = 0, inside = 0;
  for (size_t k = 0; k < reader.nodes.size(); ++k) {
    pg::TilePointData tile;
    ASSERT_TRUE(reader.ReadNode(static_cast<int32_t>(k), tile, &error)) << error;
    for (size_t i = 0; i < tile.positions.size() / 3; ++i, ++total) {
      const double x = tile.positions[3 * i] + reader.sceneOrigin[0];
      const double y = tile.positions[3 * i + 1] + reader.sceneOrigin[1];
      const double z = tile.positions[3 * i + 2] + reader.sceneOrigin[2];
      if (i < tile.classes.size() && tile.classes[i] == 2) ++ground;
      const int c = static_cast<int>((x - terrain.left) / terrain.cell);
      const int r = static_cast<int>((terrain.top - y) / terrain.cell);
      if (c < 0 || r < 0 || c >= terrain.width || r >= terrain.height) continue;
      ++inside;
      if (std::fabs(z - terrain.z[static_cast<size_t>(r) * terrain.width + c]) < 1.0) ++onTerrain;
    }
  }
  EXPECT_EQ(total, reported);
  EXPECT_GT(inside, total * 9 / 10);
  EXPECT_GT(onTerrain, inside * 8 / 10);
  EXPECT_GT(ground, total / 2);
  EXPECT_TRUE(fs::exists(layer / "dtm.tif"));
  ExpectOneTracedFence(layer);
}

}  // namespace
}  // namespace lumetra::e2e
