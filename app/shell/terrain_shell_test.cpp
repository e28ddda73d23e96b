// The terrain check and the accuracy layers reached from the Cloud menu of a
// shell on this build's engine.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/terrain_check_tool.h"
#include "project/layout.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class TerrainShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    const fs::path folder = projects_ / "terrain";
    fs::create_directories(folder);
    ASSERT_TRUE(project::Qv3dProject::Create(folder, "Terrain"));
    shell_.projectWindows.FinishOpenProject(folder, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
};

TEST_F(TerrainShellTest, CloudMenuOpensTheTerrainCheckWithItsPlanSection) {
  if (IsSkipped()) return;
  Frame();
  const std::vector<MenuEntry> cloud = shell_.mainMenu.CloudMenuEntries();
  // No shown cloud with confidence values: both confidence items disabled,
  // the filter unchecked whatever the setting.
  shell_.settings.denseConfFilter = true;
  for (const MenuEntry& e : shell_.mainMenu.CloudMenuEntries()) {
    if (e.key == std::string("lmtr.dense.color_conf") || e.key == std::string("lmtr.dense.conf_filter")) {
      EXPECT_FALSE(e.enabled) << e.key;
      if (e.key == std::string("lmtr.dense.conf_filter")) EXPECT_FALSE(e.checked);
    }
  }
  // Without the base cloud or any product the contours and the terrain check
  // wait for a cloud and say so.
  for (const char* key : {"lmtr.contours.menu", "lmtr.terrain.menu"}) {
    const MenuEntry* item = FindMenuEntry(cloud, key);
    ASSERT_NE(item, nullptr) << key;
    EXPECT_FALSE(item->enabled) << key;
    EXPECT_FALSE(item->checked) << key;
    EXPECT_EQ(item->tooltip, "lmtr.contours.menu_no_cloud") << key;
  }
  EXPECT_FALSE(shell_.terrainWindows.BaseCloudLoaded());
  EXPECT_FALSE(shell_.terrainWindows.ContourCloudShown());
  EXPECT_FALSE(shell_.terrainWindows.OpenContoursOnShownCloud());
  EXPECT_FALSE(FindMenuEntry(cloud, "lmtr.terrain.menu")->shortcut.empty());
  // The terrain check's keys reach it all the same.
  shell_.terrainWindows.OpenTerrainCheck();
  ASSERT_TRUE(shell_.terrainWindows.Check());
  EXPECT_TRUE(shell_.terrainWindows.Check()->windowOpen);
  // Bands asked for without any surface model: the plan keeps drawing.
  shell_.settings.planBands = true;
  Frame();
  Frame();
  EXPECT_EQ(shell_.terrainWindows.Check()->host.settings, &shell_.settings);
  EXPECT_EQ(shell_.terrainWindows.Check()->BandsStatus(0), "idle");

  // The accuracy layers: offered once there is something to show.
  ASSERT_TRUE(shell_.terrainWindows.Accuracy());
  const std::vector<MenuEntry> again = shell_.mainMenu.CloudMenuEntries();
  const MenuEntry* reference = FindMenuEntry(again, "lmtr.layers.reference");
  // No comparison yet: the entry that opens the accuracy window, disabled without references.
  const MenuEntry* difference = FindMenuEntry(again, "lmtr.layers.difference_open");
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(difference, nullptr);
  EXPECT_FALSE(reference->enabled);
  EXPECT_FALSE(difference->enabled);

  // With a reference and a product it opens the window, and an open window stays open.
  AccuracyController& accuracy = *shell_.terrainWindows.Accuracy();
  for (bool openBefore : {false, true}) {
    shell_.terrainWindows.SetAccuracyOpen(openBefore);
    accuracy.references.assign(1, ReferenceEntry{});
    accuracy.products.assign(1, {"densa", "dsm.tif"});
    const std::vector<MenuEntry> offered = shell_.mainMenu.CloudMenuEntries();
    const MenuEntry* open = FindMenuEntry(offered, "lmtr.layers.difference_open");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->enabled);
    open->action();
    EXPECT_TRUE(shell_.terrainWindows.AccuracyOpen()) << "open before: " << openBefore;
  }
  accuracy.references.clear();
  accuracy.products.clear();
}

// The dense cloud and accuracy windows come and go from the Cloud menu, ticked while shown.
TEST_F(TerrainShellTest, CloudMenuTogglesTheDenseAndAccuracyWindows) {
  if (IsSkipped()) return;
  Frame();
  const auto item = [this](const char* key) {
    const std::vector<MenuEntry> cloud = shell_.mainMenu.CloudMenuEntries();
    const MenuEntry* found = FindMenuEntry(cloud, key);
    return found ? std::optional<MenuEntry>(*found) : std::nullopt;
  };
  for (const char* key : {"lmtr.dense.menu", "lmtr.acc.menu"}) {
    SCOPED_TRACE(key);
    const auto shown = [&] {
      return key == std::string("lmtr.dense.menu") ? shell_.denseWindows.PanelOpen() : shell_.terrainWindows.AccuracyOpen();
    };
    for (bool expected : {true, false}) {
      const std::optional<MenuEntry> entry = item(key);
      ASSERT_TRUE(entry);
      EXPECT_TRUE(entry->enabled);
      EXPECT_EQ(entry->checked, !expected);
      entry->action();
      EXPECT_EQ(shown(), expected);
    }
  }
}

// The terrain check's keys (F4 fence, F9 DSM / DTM) work without its window:
// the fence is armed on the plan once the project has a terrain model, and
// each refusal says what is missing.
TEST_F(TerrainShellTest, TheFenceAndFlickerKeysArmOrSayWhatIsMissing) {
  if (IsSkipped()) return;
  Frame();
  ASSERT_TRUE(shell_.RunAction("terrain.fence"));
  EXPECT_EQ(shell_.statusText, Translate("lmtr.terrain.need_dtm"));
  ASSERT_TRUE(shell_.terrainWindows.Check());
  EXPECT_FALSE(shell_.terrainWindows.Check()->fenceTrace.tracing);

  const bool dsmShown = shell_.settings.planShowDsm, dtmShown = shell_.settings.planShowDtm;
  // The switch needs both models: its key says so, as the disabled button's tooltip would.
  ASSERT_TRUE(shell_.RunAction("terrain.flicker"));
  EXPECT_EQ(shell_.statusText, Translate("lmtr.terrain.flicker_need"));
  EXPECT_EQ(shell_.settings.planShowDsm, dsmShown);
  EXPECT_EQ(shell_.settings.planShowDtm, dtmShown);

  // A dense product with its terrain model, shown in the plan: F4 arms the
  // fence, and again stops it. A product that is not shown is not checked.
  const fs::path folder = projects_ / "terrain";
  std::string error;
  const std::string orientation = project::ProjectLayout::CreateOrientation(folder, "first", &error);
  ASSERT_FALSE(orientation.empty()) << error;
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(folder, orientation, &error)) << error;
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(folder);
  ASSERT_FALSE(products.empty());
  fs::create_directories(products / "densa");
  std::ofstream(products / "densa" / "dsm.tif") << "II*";
  std::ofstream(products / "densa" / "dtm.tif") << "II*";
  ASSERT_TRUE(shell_.RunAction("terrain.fence"));
  EXPECT_FALSE(shell_.terrainWindows.Check()->fenceTrace.tracing);
  EXPECT_EQ(shell_.statusText, Translate("lmtr.terrain.need_dtm"));
  Frame();
  ASSERT_TRUE(shell_.denseWindows.Controller());
  shell_.denseWindows.Controller()->ShowLayer(products / "densa");
  Frame();
  EXPECT_EQ(shell_.terrainWindows.Check()->folder, products / "densa");
  // The dense area being traced ends when the fence trace starts: clicks go to
  // one trace only. Switching the plan between DSM and DTM leaves it running.
  AreaPolygonTool& area = shell_.denseWindows.Controller()->area;
  area.BeginTrace();
  ASSERT_TRUE(area.tracing);
  ASSERT_TRUE(shell_.terrainWindows.Check()->host.layersChanged);
  shell_.terrainWindows.Check()->host.layersChanged();
  EXPECT_TRUE(area.tracing);
  ASSERT_TRUE(shell_.RunAction("terrain.fence"));
  EXPECT_TRUE(shell_.terrainWindows.Check()->fenceTrace.tracing) << shell_.statusText;
  EXPECT_FALSE(area.tracing);
  EXPECT_EQ(shell_.statusText, Translate("dtmfence.armed"));
  ASSERT_TRUE(shell_.RunAction("terrain.fence"));
  EXPECT_FALSE(shell_.terrainWindows.Check()->fenceTrace.tracing);
  EXPECT_EQ(shell_.statusText, Translate("dtmfence.stopped"));
}

// The selected closed polylines the check takes as fences: each closed
// polyline of at least three vertices, in selection order and world
// coordinates; an open polyline, a line and a closed polyline of two vertices
// are passed over.
TEST_F(TerrainShellTest, OnlyClosedPolylinesOfThreeVerticesComeAsSelectedRings) {
  if (IsSkipped()) return;
  Frame();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  const DrafcoreApi* api = view->Api();
  CadDwg d = view->Drawing();
  ASSERT_TRUE(api && api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadAddLine &&
              api->CadSelectEntity);
  const auto polyline = [&](std::initializer_list<std::array<double, 3>> points, bool closed) {
    api->CadClearVertices();
    for (const auto& p : points) api->CadAddVertex(p[0], p[1], p[2], 0);
    return api->CadAddPolyline(d, 0, closed ? 1 : 0);
  };
  CadEnt twoClosed = polyline({{0, 0, 1}, {10, 0, 1}}, true);
  CadEnt open = polyline({{0, 0, 1}, {10, 0, 1}, {10, 10, 1}}, false);
  CadEnt line = api->CadAddLine(d, 0, 0, 0, 5, 5, 0);
  CadEnt square = polyline({{100, 200, 7}, {110, 200, 7}, {110, 210, 8}, {100, 210, 8}}, true);
  ASSERT_TRUE(open && line && square);
  for (CadEnt e : {twoClosed, open, line, square})
    if (e) api->CadSelectEntity(d, e, 1);

  const std::vector<std::vector<pg::Vec3>> rings = shell_.drawingWindows.SelectedClosedPolylines();
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_EQ(rings[0].size(), 4u);
  const PlanPoint corner = shell_.plan.DrawingToWorldXY(110, 210);
  EXPECT_DOUBLE_EQ(rings[0][2].x, corner.x);
  EXPECT_DOUBLE_EQ(rings[0][2].y, corner.y);
  EXPECT_DOUBLE_EQ(rings[0][2].z, 8);
}

}  // namespace
}  // namespace lumetra
