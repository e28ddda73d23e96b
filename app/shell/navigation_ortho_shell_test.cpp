// The navigation cloud's orthophoto on the plan: drawn under the drawing over
// its ground rectangle, read for the part in view, and the navigation
// cloud left out of the plan while its orthophoto shows.
#include <gdal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/translate.h"
#include "app/shell/drawing_toolbar.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/fake_stereo_link.h"
#include "app/shell/menu_model.h"
#include "app/terrain/terrain_contours.h"
#include "base/process.h"
#include "pg/mapupdate/map_correction.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tools/octor/test_las.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

class NavigationOrthoShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    const char* bin = std::getenv("LUMETRA_BIN_DIR");
    octor_ = fs::path(bin ? bin : "bin") / "octor";
    if (!fs::exists(octor_)) GTEST_SKIP() << "octor is not built";
    folder_ = projects_ / "navigation";
    fs::path blockJson;
    ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder_, "Navigation", blockJson));
    products_ = Layout::ActiveProductsFolder(folder_);
    layer_ = products_ / "densa_navigazione";
    fs::create_directories(layer_);
  }

  // A cloud of 40 x 40 points over x 1000..1100, y 2000..2100 in the layer
  // folder (the navigation cloud's unless told), shown.
  void WriteCloud(const fs::path& layer = {}) {
    const fs::path folder = layer.empty() ? layer_ : layer;
    std::vector<pg::LasPoint> points;
    for (int i = 0; i < 1600; ++i) {
      pg::LasPoint p;
      p.x = 1001 + (i % 40) * 2.5;
      p.y = 2001 + (i / 40) * 2.5;
      p.z = 100;
      p.red = 60000, p.green = 60000, p.blue = 0;
      points.push_back(p);
    }
    const fs::path las = projects_ / "navigation.las";
    octree::testing::WriteTestLas(las, 2, points);
    const base::ProcessResult built =
        base::RunProcess({octor_.string(), "--input", las.string(), "--output", folder.string()});
    ASSERT_TRUE(built.Succeeded()) << built.output << built.errors;
    std::ofstream(products_ / "shown.txt") << folder.filename().string() << "\n";
  }

  // Its orthophoto: 10 x 10 pixels of 10 m over the same ground, all blue,
  // written a while ago (a file still being written is not read).
  void WriteOrtho(const fs::path& layer = {}) {
    GDALAllRegister();
    const fs::path file = (layer.empty() ? layer_ : layer) / "ortho.tif";
    GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), 10, 10, 3, GDT_Byte, nullptr);
    ASSERT_NE(d, nullptr);
    double g[6] = {1000, 10, 0, 2100, 0, -10};
    GDALSetGeoTransform(d, g);
    for (int b = 1; b <= 3; ++b) {
      std::vector<uint8_t> plane(100, b == 3 ? 230 : 10);
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(d, b), GF_Write, 0, 0, 10, 10, plane.data(), 10, 10, GDT_Byte, 0, 0),
                CE_None);
    }
    GDALClose(d);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(30));
  }

  // The project opened with the cloud layer on and the orthophoto layer as
  // told, one frame drawn (call through ASSERT_NO_FATAL_FAILURE).
  void OpenShowingCloud(bool ortho) {
    shell_.settings.planShowOrtho = ortho;
    shell_.settings.denseShowPlan = true;
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    Frame();
  }

  // Frames until the condition holds (after at least one frame).
  template <class Condition>
  bool FramesUntil(Condition done) {
    Frame();
    return lumetra::testing::WaitUntil(done, [&] { Frame(); }, std::chrono::milliseconds(20));
  }

  fs::path octor_, folder_, products_, layer_;
};

TEST_F(NavigationOrthoShellTest, TheOrthophotoIsDrawnUnderThePlanInPlaceOfTheNavigationCloud) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  ASSERT_NO_FATAL_FAILURE(WriteOrtho());
  ASSERT_NO_FATAL_FAILURE(OpenShowingCloud(true));
  ASSERT_TRUE(shell_.CadView());
  shell_.CadView()->SetViewRect(900, 1900, 1200, 2200);
  ASSERT_TRUE(shell_.denseWindows.Controller());
  ASSERT_TRUE(FramesUntil([&] { return shell_.plan.NavOrthoDrawn(); }));
  EXPECT_TRUE(shell_.denseWindows.Controller()->IsNavigationCloudShown());
  EXPECT_EQ(shell_.denseWindows.Controller()->NavigationOrthoPath(), layer_ / "ortho.tif");
  const cadio::DrawingOrthophotos& photos = shell_.drawingWindows.drawingOrthophotos.Photos();
  // The whole file is in view: its whole pixel window, at no more texels than it has.
  const cadio::OrthoTexture* shown = photos.CachedTexture(-1);
  ASSERT_NE(shown, nullptr);
  const unsigned ortho = shown->texture;
  ASSERT_NE(ortho, 0u);
  EXPECT_EQ(shown->firstColumn, 0);
  EXPECT_EQ(shown->firstRow, 0);
  EXPECT_EQ(shown->columns, 10);
  EXPECT_EQ(shown->rows, 10);
  EXPECT_LE(shown->textureWidth, 10);
  EXPECT_LE(shown->textureHeight, 10);
  EXPECT_FALSE(photos.HasDrawingOrthophotos()) << "the navigation orthophoto is not one of the drawing's";
  // A few more frames with the cloud loaded: the plan shows the orthophoto, not the cloud.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_TRUE(shell_.plan.NavOrthoDrawn());
  EXPECT_GE(PlanCommandsWith(ortho), 1);
  const unsigned cloud = shell_.denseWindows.Controller()->Points().PlanTexture();
  EXPECT_EQ(PlanCommandsWith(cloud), 0);

  // With the orthophoto layer off the navigation cloud is drawn again, through the card.
  shell_.settings.planShowOrtho = false;
  ASSERT_TRUE(FramesUntil([&] {
    const DenseCloudController* dense = shell_.denseWindows.Controller();
    return dense->Points().DrawnPoints() > 0 && PlanCommandsWith(dense->Points().PlanTexture()) >= 1;
  }));
  EXPECT_FALSE(shell_.plan.NavOrthoDrawn());
  EXPECT_EQ(PlanCommandsWith(ortho), 0);
  EXPECT_EQ(shell_.denseWindows.Controller()->Points().DrawnPoints(), 1600u);
  // On again: the cloud's picture leaves the plan.
  const unsigned drawnCloud = shell_.denseWindows.Controller()->Points().PlanTexture();
  shell_.settings.planShowOrtho = true;
  Frame();
  Frame();
  EXPECT_TRUE(shell_.plan.NavOrthoDrawn());
  EXPECT_GE(PlanCommandsWith(ortho), 1);
  EXPECT_EQ(PlanCommandsWith(drawnCloud), 0);
}

// The navigation orthophoto is read only for the visible part, and it is
// closed before densor rewrites its folder, then read afresh.
TEST_F(NavigationOrthoShellTest, TheOrthophotoIsReadForTheViewAndClosedWhileItsFolderIsRewritten) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  ASSERT_NO_FATAL_FAILURE(WriteOrtho());
  shell_.settings.planShowOrtho = true;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  ASSERT_TRUE(shell_.CadView());
  shell_.CadView()->SetViewRect(1041, 2041, 1059, 2059);
  ASSERT_TRUE(FramesUntil([&] { return shell_.plan.NavOrthoDrawn(); }));
  cadio::DrawingOrthophotos& photos = shell_.drawingWindows.drawingOrthophotos.Photos();
  ASSERT_TRUE(FramesUntil([&] { return photos.CachedTexture(-1) != nullptr; }));
  const cadio::OrthoTexture* part = photos.CachedTexture(-1);
  EXPECT_GT(part->firstColumn, 0);
  EXPECT_GT(part->firstRow, 0);
  EXPECT_LT(part->firstColumn + part->columns, 10);
  EXPECT_LT(part->firstRow + part->rows, 10);
  const cadio::OrthoTexture inView = *part;

  // A map whose drawing lies 30 m west of the world: the same ground in view
  // reads the same window of the file.
  mapupdate::MapCorrection c;
  c.plan.valid = true;
  c.plan.kind = "traslazione";
  c.plan.a = {30, 1, 0, 0, 0, 1};
  const fs::path correction = projects_ / "correction.json";
  ASSERT_TRUE(mapupdate::WriteMapCorrection(correction.string(), c));
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(correction.string()));
  shell_.CadView()->SetViewRect(1011, 2041, 1029, 2059);
  ASSERT_TRUE(FramesUntil([&] {
    const cadio::OrthoTexture* t = photos.CachedTexture(-1);
    return t && t->firstColumn == inView.firstColumn && t->columns == inView.columns &&
           t->firstRow == inView.firstRow && t->rows == inView.rows;
  })) << "window from column " << photos.CachedTexture(-1)->firstColumn;
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));

  // Released for a rewrite: its picture goes, and with no job running it is
  // read again from the file.
  photos.ReleaseOrthophotosUnder(layer_, true);
  EXPECT_EQ(photos.CachedTexture(-1), nullptr);
  EXPECT_TRUE(FramesUntil([&] { return shell_.plan.NavOrthoDrawn() && photos.CachedTexture(-1) != nullptr; }));

  // The project closed: nothing of it is kept.
  photos.SetNavigationOrthophoto({});
  EXPECT_FALSE(photos.HasNavigationOrthophoto());
  EXPECT_EQ(photos.CachedTexture(-1), nullptr);
}

// A map whose drawing lies 500 m west of the world: the cloud is drawn on the
// plan where its ground lies in the drawing, not where its world
// coordinates would fall if they were the drawing's.
TEST_F(NavigationOrthoShellTest, TheCloudOnThePlanFollowsTheMapsPlanCorrection) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  ASSERT_NO_FATAL_FAILURE(OpenShowingCloud(false));
  mapupdate::PlanCorrection west;
  west.valid = true;
  west.kind = "traslazione";
  west.a = {500, 1, 0, 0, 0, 1};
  ASSERT_NO_FATAL_FAILURE(MapSystemShiftingHeights(0, west));
  const PlanPoint corner = shell_.plan.WorldToDrawing(1000, 2000);
  ASSERT_NEAR(corner.x, 500, 1e-9);
  shell_.CadView()->SetViewRect(450, 1950, 650, 2150);
  ASSERT_TRUE(shell_.denseWindows.Controller());
  EXPECT_TRUE(FramesUntil([&] { return shell_.denseWindows.Controller()->Points().DrawnPoints() == 1600; }))
      << shell_.denseWindows.Controller()->Points().DrawnPoints() << " points drawn";
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));
}

// A dense layer with its cloud and orthophoto, opened with the cloud layer
// off: the plan has nothing under the drawing (its orthophoto is the dense
// layer's, not one put into the drawing), so the cloud comes on by itself,
// once, with the navigation surface in place.
TEST_F(NavigationOrthoShellTest, TheCloudLayerComesOnWhenTheDrawingHoldsNoOrthophoto) {
  if (IsSkipped()) return;
  const fs::path dense = products_ / "densa";
  fs::create_directories(dense);
  ASSERT_NO_FATAL_FAILURE(WriteCloud(dense));
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(dense));
  ASSERT_NO_FATAL_FAILURE(WriteSurfaceAndMosaic(Layout::ActiveBlockJsonPath(folder_), true));
  shell_.settings.denseShowPlan = false;
  shell_.settings.planShowOrtho = true;
  shell_.settings.planShowDsm = false;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(FramesUntil([&] {
    const DenseCloudController* d = shell_.denseWindows.Controller();
    return d && d->ShownOctree() && shell_.stereo.surfaces.NavigationCoarseSurface();
  }));
  Frame();
  EXPECT_FALSE(shell_.drawingWindows.drawingOrthophotos.Photos().HasDrawingOrthophotos());
  EXPECT_TRUE(shell_.settings.denseShowPlan);
  EXPECT_EQ(shell_.statusText, Translate("lmtr.plan.cloud_turned_on"));
  // Switched off again by the operator: the same project does not turn it on twice.
  shell_.settings.denseShowPlan = false;
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(shell_.settings.denseShowPlan);
}

// The open's progress names the dense cloud the project shows: its row is
// done, and no mesh is shown beside it.
TEST_F(NavigationOrthoShellTest, TheOpenProgressTellsTheShownCloud) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  ::testing::internal::CaptureStderr();
  shell_.projectWindows.BeginOpenProject(folder_, "");
  const OpenProgress& progress = shell_.projectWindows.openProgress;
  const auto stateOf = [&](const char* id) {
    for (const OpenProgress::PhaseTiming& t : progress.timings)
      if (t.id == id) return t.state;
    return OpenStageState::Waiting;
  };
  const bool shown = FramesUntil([&] {
    return !shell_.projectWindows.opening.Pending() && StageFinished(stateOf("cloud")) &&
           StageFinished(stateOf("mesh"));
  });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(shown) << log;
  EXPECT_EQ(stateOf("cloud"), OpenStageState::Done) << log;
  EXPECT_EQ(stateOf("mesh"), OpenStageState::Absent) << log;
  EXPECT_THAT(log, ::testing::ContainsRegex("\\[open-project\\] cloud: [0-9.]+ s\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("[open-project] mesh: none\n"));
}

// A dense cloud is enough to navigate on: the Stereo menu offers the cloud
// navigation before any reference surface exists, as the key does.
TEST_F(NavigationOrthoShellTest, TheStereoMenuOffersTheCloudNavigationOverADenseCloud) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(FramesUntil([&] {
    const DenseCloudController* d = shell_.denseWindows.Controller();
    return d && d->HasCloud();
  }));
  FakeStereoLink stereo;
  stereo.pair = stereo.output = true;
  stereo.geometry.ready = true;
  StereoLink* const link = shell_.stereo.link;
  StereoOutputLink* const output = shell_.stereo.outputLink;
  shell_.stereo.link = &stereo;
  shell_.stereo.outputLink = &stereo;
  shell_.stereo.switches.Put(true);
  const std::vector<MenuEntry> menu = shell_.mainMenu.StereoMenuEntries();
  const MenuEntry* cloud = FindMenuEntry(menu, "lmtr.menu.stereo.nav_cloud");
  ASSERT_NE(cloud, nullptr);
  EXPECT_TRUE(cloud->enabled) << "no reference surface, but a dense cloud to navigate on";
  EXPECT_EQ(cloud->tooltip, "lmtr.menu.stereo.nav_cloud_tip");
  // The toolbar's cloud button agrees with the menu.
  const std::vector<DrawingToolbarItem> buttons = DrawingToolbarItems(shell_.plan.toolbar.State());
  const auto button = std::find_if(buttons.begin(), buttons.end(),
                                   [](const DrawingToolbarItem& item) { return item.id == "##tbNuvora"; });
  ASSERT_NE(button, buttons.end());
  EXPECT_TRUE(button->enabled) << "the toolbar refuses the cloud navigation over a dense cloud";
  EXPECT_STREQ(button->tooltip, "lmtr.menu.stereo.nav_cloud_tip");
  shell_.stereo.switches.Put(false);
  shell_.stereo.link = link;
  shell_.stereo.outputLink = output;
}

// What the contour tool says reaches the status line and the command line's
// history, as the map update's messages do.
TEST_F(NavigationOrthoShellTest, TheContourToolsMessagesGoToTheCommandLinesHistory) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(WriteCloud());
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(FramesUntil([&] { return shell_.terrainWindows.ContourCloudShown(); }));
  ASSERT_TRUE(shell_.terrainWindows.OpenContoursOnShownCloud());
  TerrainContours& contours = *shell_.terrainWindows.Contours();
  // The terrain is filtered from the cloud first.
  ASSERT_TRUE(FramesUntil([&] { return !contours.job; })) << contours.message;
  ASSERT_TRUE(contours.terrain) << contours.message;
  contours.StartTrace({});
  ASSERT_TRUE(FramesUntil([&] { return !contours.job; })) << contours.message;
  ASSERT_FALSE(contours.message.empty());
  EXPECT_EQ(shell_.statusText, contours.message);
  const std::vector<std::string>& history = shell_.drawingWindows.cadLine.history;
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), contours.message);
}

}  // namespace
}  // namespace lumetra
