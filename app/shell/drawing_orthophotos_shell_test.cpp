// Orthophotos put into the project drawing: from the Cloud menu on the shown
// dense layer, and the images a finished drawing import queued; drawn on the
// plan under the drawing.
#include <gdal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/translate.h"
#include "app/shell/drawing_transfer.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "project/layout.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// 10 x 10 pixels of 10 m from (1000, 2100) down to (1100, 2000); without a
// geotransform when gt is null.
void WriteOrtho(const fs::path& file, const double* gt) {
  GDALAllRegister();
  fs::create_directories(file.parent_path());
  GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 10, 10, 3, GDT_Byte, nullptr);
  ASSERT_NE(d, nullptr);
  if (gt) GDALSetGeoTransform(d, const_cast<double*>(gt));
  for (int b = 1; b <= 3; ++b) {
    std::vector<uint8_t> plane(100, b == 2 ? 200 : 20);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(d, b), GF_Write, 0, 0, 10, 10, plane.data(), 10, 10, GDT_Byte, 0, 0),
              CE_None);
  }
  GDALClose(d);
}

constexpr double kGt[6] = {1000, 10, 0, 2100, 0, -10};

// A line and an image of "ortho.tif" beside the drawing, on its ground.
constexpr const char* kLineAndImageDxf =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\nRoads\n10\n1010\n20\n2010\n30\n0\n11\n1090\n21\n2090\n31\n0\n"
    "0\nIMAGE\n8\nImg\n10\n1000\n20\n2000\n30\n0\n11\n10\n21\n0\n31\n0\n12\n0\n22\n10\n32\n0\n"
    "13\n10\n23\n10\n340\n2F\n0\nENDSEC\n"
    "0\nSECTION\n2\nOBJECTS\n0\nIMAGEDEF\n5\n2F\n1\northo.tif\n0\nENDSEC\n0\nEOF\n";

class DrawingOrthophotosShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    folder_ = projects_ / "orthophotos";
    fs::path blockJson;
    ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder_, "Orthophotos", blockJson));
    layer_ = Layout::ActiveProductsFolder(folder_) / "densa";
    ASSERT_NO_FATAL_FAILURE(WriteOrtho(layer_ / "ortho.tif", kGt));
    std::ofstream(Layout::ActiveProductsFolder(folder_) / "shown.txt") << "densa\n";
  }

  // Opens the project with its drawing (call through ASSERT_NO_FATAL_FAILURE).
  void OpenIt() {
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    Frame();
  }

  // Points the import at this build's cartex; false when it is not built.
  bool UseCartex() {
    const fs::path bin = fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin");
    if (!fs::exists(bin / "cartex")) return false;
    ::setenv("QV3D_CARTEX", (bin / "cartex").c_str(), 1);
    return true;
  }

  // Writes the DXF, opens the project and runs the shell's import job of the
  // DXF to its end (call through ASSERT_NO_FATAL_FAILURE).
  void OpenAndImport(const fs::path& dxf, const char* text) {
    fs::create_directories(dxf.parent_path());
    std::ofstream(dxf) << text;
    ASSERT_NO_FATAL_FAILURE(OpenIt());
    shell_.drawingWindows.transferDialogs.SetTransfer(CadIoTransfer(shell_));
    ASSERT_TRUE(shell_.drawingWindows.transferDialogs.StartImport(dxf)) << shell_.statusText;
    lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); });
    ASSERT_FALSE(shell_.modalJob);
  }

  void TearDown() override {
    ::unsetenv("QV3D_CARTEX");
    EngineShellTest::TearDown();
  }

  int DrawingImages() {
    const DrafcoreApi* api = shell_.CadView()->Api();
    CadDwg d = shell_.CadView()->Drawing();
    int n = 0;
    for (CadEnt e = api->CadGetFirstEntity(d); e; e = api->CadGetNextEntity(d, e))
      if (api->CadEntityGetType(e) == 10 && !api->CadEntityGetDeleted(e)) ++n;
    return n;
  }

  fs::path folder_, layer_;
};

TEST_F(DrawingOrthophotosShellTest, TheShownLayersOrthophotoGoesIntoTheDrawingFromTheCloudMenu) {
  if (IsSkipped()) return;
  shell_.settings.planShowOrtho = false;
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  ASSERT_TRUE(shell_.denseWindows.Controller());
  ASSERT_EQ(shell_.drawingWindows.drawingOrthophotos.ShownLayerOrthophoto(), layer_ / "ortho.tif");
  const std::vector<MenuEntry> cloud = shell_.mainMenu.CloudMenuEntries();
  const MenuEntry* insert = FindMenuEntry(cloud, "lmtr.dense.ortho_insert");
  ASSERT_NE(insert, nullptr);
  ASSERT_TRUE(insert->enabled);
  insert->action();
  EXPECT_EQ(shell_.statusText, TranslateFormat("lmtr.dense.ortho_inserted", "ortho.tif"));
  EXPECT_TRUE(shell_.settings.planShowOrtho);  // switched on for it
  EXPECT_EQ(DrawingImages(), 1);
  // Beside the project's drawing.
  std::ifstream json(folder_ / "cad" / "images.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(json), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("\"id\": 1"), std::string::npos) << text;
  EXPECT_NE(text.find("/densa/ortho.tif\""), std::string::npos) << text;
  EXPECT_EQ(text.find(folder_.string()), std::string::npos) << text;  // relative to the project

  // The plan draws it under the drawing, the visible part only: a view
  // centred on its right edge reads the columns up to that edge.
  shell_.CadView()->SetViewRect(1075, 1975, 1125, 2025);
  for (int i = 0; i < 3; ++i) Frame();
  const cadio::OrthoTexture* t = shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1);
  ASSERT_NE(t, nullptr);
  EXPECT_GT(t->firstColumn, 0);
  EXPECT_EQ(t->firstColumn + t->columns, 10);
  EXPECT_GE(PlanCommandsWith(t->texture), 1);
  // Off with the orthophoto layer.
  shell_.settings.planShowOrtho = false;
  Frame();
  EXPECT_EQ(PlanCommandsWith(t->texture), 0);

  // Again: already there, nothing added, and the layer goes on again.
  const std::vector<MenuEntry> again = shell_.mainMenu.CloudMenuEntries();
  ASSERT_NE(FindMenuEntry(again, "lmtr.dense.ortho_insert"), nullptr);
  FindMenuEntry(again, "lmtr.dense.ortho_insert")->action();
  EXPECT_EQ(shell_.statusText, Translate("lmtr.dense.ortho_already"));
  EXPECT_TRUE(shell_.settings.planShowOrtho);
  EXPECT_EQ(DrawingImages(), 1);

  // Saved, closed and opened again: the drawing keeps the image on its layer,
  // switched off in the engine, and the plan draws the picture again.
  shell_.SaveProject();
  shell_.CloseProject();
  Frame();
  EXPECT_FALSE(shell_.drawingWindows.drawingOrthophotos.Photos().HasDrawingOrthophotos());
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  ASSERT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos().size(), 1u);
  EXPECT_EQ(DrawingImages(), 1);
  const DrafcoreApi* api = shell_.CadView()->Api();
  CadLayer layer = api->CadGetLayerByName(shell_.CadView()->Drawing(), "Ortofoto");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(api->CadLayerGetVisible(layer), 0);
  shell_.CadView()->SetViewRect(1075, 1975, 1125, 2025);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NE(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  EXPECT_GE(PlanCommandsWith(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1)->texture), 1);
}

// A shown layer with a surface model and no orthophoto offers to make one,
// at normal and at full resolution, only while the drawing is open.
TEST_F(DrawingOrthophotosShellTest, TheCloudMenuMakesAnOrthophotoOnlyWithTheDrawingOpen) {
  if (IsSkipped()) return;
  fs::remove(layer_ / "ortho.tif");
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(layer_ / "dsm.tif", kGt));
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  const DenseCloudController* dense = shell_.denseWindows.Controller();
  ASSERT_NE(dense, nullptr);
  ASSERT_TRUE(dense->CanStartOrtho());
  const auto enabled = [this](const char* key) {
    const std::vector<MenuEntry> cloud = shell_.mainMenu.CloudMenuEntries();
    const MenuEntry* item = FindMenuEntry(cloud, key);
    return item && item->enabled;
  };
  ASSERT_EQ(FindMenuEntry(shell_.mainMenu.CloudMenuEntries(), "lmtr.dense.ortho_insert"), nullptr);
  EXPECT_TRUE(enabled("lmtr.dense.ortho_make"));
  EXPECT_TRUE(enabled("lmtr.dense.ortho_make_full"));

  shell_.drawingWindows.cadView->Close();
  ASSERT_FALSE(shell_.DrawingReady());
  ASSERT_TRUE(dense->CanStartOrtho()) << "the layer could still give one";
  EXPECT_FALSE(enabled("lmtr.dense.ortho_make"));
  EXPECT_FALSE(enabled("lmtr.dense.ortho_make_full"));
}

// An orthophoto of the drawing drawn under it gives the plan something to
// show: no footprints and no guide while it is in view.
TEST_F(DrawingOrthophotosShellTest, AnOrthophotoOfTheDrawingInViewEndsThePlansGuide) {
  if (IsSkipped()) return;
  shell_.settings.planShowOrtho = true;
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  shell_.CadView()->SetViewRect(1000, 2000, 1100, 2100);
  Frame();
  ASSERT_TRUE(shell_.plan.guide.PlanNeedsGuide());  // photographs and nothing under the drawing
  shell_.drawingWindows.drawingOrthophotos.Insert(layer_ / "ortho.tif");
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NE(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  EXPECT_FALSE(shell_.plan.guide.PlanNeedsGuide());
  // Out of view, or its layer off: nothing drawn under the drawing again.
  shell_.CadView()->SetViewRect(5000, 6000, 5100, 6100);
  Frame();
  EXPECT_TRUE(shell_.plan.guide.PlanNeedsGuide());
  shell_.CadView()->SetViewRect(1000, 2000, 1100, 2100);
  Frame();
  EXPECT_FALSE(shell_.plan.guide.PlanNeedsGuide());
  shell_.settings.planShowOrtho = false;
  Frame();
  EXPECT_TRUE(shell_.plan.guide.PlanNeedsGuide());
}

TEST_F(DrawingOrthophotosShellTest, ImagesQueuedByAnImportAreInsertedAndARefusalShowsItsReason) {
  if (IsSkipped()) return;
  const fs::path plain = folder_ / "scan.tif";
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(plain, nullptr));
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  shell_.drawingWindows.drawingOrthophotos.QueueImported({layer_ / "ortho.tif", plain}, 2);
  Frame();
  EXPECT_TRUE(shell_.drawingWindows.drawingOrthophotos.Queued().empty());
  EXPECT_EQ(DrawingImages(), 1);
  ASSERT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos().size(), 1u);
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos()[0].path, layer_ / "ortho.tif");
  const std::string reason = "GeoTIFF non leggibile o senza georiferimento: " + plain.string();
  EXPECT_EQ(shell_.statusText, TranslateFormat("lmtr.dense.ortho_failed", reason.c_str()));
}

TEST_F(DrawingOrthophotosShellTest, AProductFolderRewrittenOrDeletedClosesItsOrthophotoFirst) {
  if (IsSkipped()) return;
  shell_.settings.planShowOrtho = true;
  ASSERT_NO_FATAL_FAILURE(OpenIt());
  shell_.drawingWindows.drawingOrthophotos.Insert(layer_ / "ortho.tif");
  shell_.CadView()->SetViewRect(1075, 1975, 1125, 2025);
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_NE(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  ASSERT_TRUE(shell_.denseWindows.Controller() && shell_.denseWindows.Controller()->releaseFolder);
  // Another folder leaves it alone; its own folder closes it, and with no
  // dense job running it is read afresh on the next frames.
  shell_.denseWindows.Controller()->releaseFolder(layer_.parent_path() / "densa_2", true);
  EXPECT_NE(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  shell_.denseWindows.Controller()->releaseFolder(layer_, true);
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_NE(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  // The layer deleted: closed before its files go, and no longer drawn; the
  // drawing keeps it registered.
  std::string error;
  ASSERT_TRUE(shell_.denseWindows.Controller()->DeleteLayer(layer_, &error)) << error;
  EXPECT_FALSE(fs::exists(layer_));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().CachedTexture(1), nullptr);
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos().size(), 1u);
}

TEST_F(DrawingOrthophotosShellTest, AnImportedDrawingsGeoTiffGoesIntoTheDrawingAsAnOrthophoto) {
  if (IsSkipped()) return;
  if (!UseCartex()) GTEST_SKIP() << "cartex is not built";
  // A line and an image of the GeoTIFF beside the DXF, on its ground.
  const fs::path dxf = projects_ / "with image" / "plan.dxf";
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(dxf.parent_path() / "ortho.tif", kGt));
  ASSERT_NO_FATAL_FAILURE(OpenAndImport(dxf, kLineAndImageDxf));
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.LastImportImageCount(), 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(shell_.drawingWindows.drawingOrthophotos.Queued().empty());
  ASSERT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos().size(), 1u) << shell_.statusText;
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.Photos().ListDrawingOrthophotos()[0].path, dxf.parent_path() / "ortho.tif");
  EXPECT_EQ(DrawingImages(), 1) << shell_.statusText;
}

// A drawing whose image is gone comes in with its line, and the import's last
// word says how many of its images were not loaded.
TEST_F(DrawingOrthophotosShellTest, AnImportWhoseImageIsGoneEndsSayingSo) {
  if (IsSkipped()) return;
  if (!UseCartex()) GTEST_SKIP() << "cartex is not built";
  ASSERT_NO_FATAL_FAILURE(OpenAndImport(projects_ / "image gone" / "plan.dxf", kLineAndImageDxf));
  EXPECT_EQ(shell_.statusText, TranslateFormat("lmtr.import.images_not_loaded", 1));
  ASSERT_TRUE(shell_.DrawingReady());
  EXPECT_EQ(shell_.CadView()->Api()->CadGetNumEntities(shell_.CadView()->Drawing()), 1);
  EXPECT_EQ(shell_.drawingWindows.drawingOrthophotos.LastImportImageCount(), 0);
  EXPECT_EQ(DrawingImages(), 0);
}

// The drawing's orthophotos leave with a DXF, copied beside it, and never
// with GIS data; a Shapefile export is reported by the stem of its files.
TEST_F(DrawingOrthophotosShellTest, OrthophotosLeaveWithADxfAndNeverWithGisData) {
  if (IsSkipped()) return;
  if (!UseCartex()) GTEST_SKIP() << "cartex is not built";
  ASSERT_NO_FATAL_FAILURE(OpenAndImport(projects_ / "line" / "line.dxf",
                                        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nRoads\n10\n1010\n20\n2010\n30\n0\n"
                                        "11\n1090\n21\n2090\n31\n0\n0\nENDSEC\n0\nEOF\n"));
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) Frame();  // the orthophotos follow the drawing opened again
  shell_.drawingWindows.drawingOrthophotos.Insert(layer_ / "ortho.tif");
  ASSERT_EQ(DrawingImages(), 1) << shell_.statusText;

  const fs::path out = projects_ / "exports";
  fs::create_directories(out);
  const std::pair<const char*, fs::path> targets[] = {
      {"plan.shp", out / "plan"}, {"plan.gpkg", out / "plan.gpkg"}, {"plan.dxf", out / "plan.dxf"}};
  for (const auto& [name, reported] : targets) {
    shell_.modalJob = StartCadExport(shell_, out / name, {});
    ASSERT_TRUE(shell_.modalJob) << name << ": " << shell_.statusText;
    lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); });
    ASSERT_FALSE(shell_.modalJob);
    const std::string& status = shell_.statusText;
    const std::string end = " to " + reported.string();
    EXPECT_EQ(status.rfind("Exported ", 0), 0u) << status;
    EXPECT_TRUE(status.size() > end.size() && status.compare(status.size() - end.size(), end.size(), end) == 0)
        << status;
    const bool withImages = std::string(name) == "plan.dxf";
    EXPECT_EQ(fs::is_regular_file(out / "plan_ortofoto" / "densa_ortho.tif"), withImages) << name;
  }
  std::ifstream written(out / "plan.dxf", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("densa_ortho.tif"), std::string::npos);
}

}  // namespace
}  // namespace lumetra
