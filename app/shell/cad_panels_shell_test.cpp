// The CAD panels in the shell over this build's engine: what the toolbars and
// the command strip are told while a command runs, the general strip at the
// start of the toolbar row, the property combos' stack at the drawing area's
// right edge, the drafting aids and point symbol of the settings on a drawing
// that opens, a tool's alias and its command dialog, the layer panel command,
// and a GIS reference drawing placed in the project's coordinate system.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <ogr_spatialref.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/command_strip.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/translate.h"
#include "app/assistant/project_triage_panel.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/reference_import.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class CadPanelsShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
  }
  void Open() {
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    // The project analysis shows itself over a new project; it counts as handed over.
    shell_.projectWindows.triageWindow.Panel().folder = shell_.ProjectFolder();
    shell_.projectWindows.triageWindow.Made()->open = false;
    for (int i = 0; i < 4; ++i) Frame();
  }
  // A left click at a screen point, frame by frame.
  void ClickAt(const ImVec2& at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
  }
  ImGuiWindow* WindowNamed(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, part) && w->WasActive) return w;
    return nullptr;
  }

  fs::path folder_;
};

TEST_F(CadPanelsShellTest, ToolbarsAndStripKnowTheRunningCommandOnlyWhileItRuns) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(Open());
  CadPanels& panels = shell_.drawingWindows.cadPanels;
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(205, "LINE"));
  ASSERT_TRUE(shell_.CadView()->HasActiveTool());
  qv3d::ui::CadFloatingToolbarsHost floating = panels.FloatingToolbarsHost();
  EXPECT_EQ(floating.lastCommandId, 205);
  EXPECT_TRUE(floating.toolActive) << "the running command's button is highlighted";
  EXPECT_TRUE(floating.commandRunning) << "the other buttons are disabled";
  EXPECT_EQ(panels.CommandBarHost().activeCommand, 205);

  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(911, "Reset"));
  ASSERT_FALSE(shell_.CadView()->HasActiveTool());
  floating = panels.FloatingToolbarsHost();
  EXPECT_EQ(floating.lastCommandId, 205);
  EXPECT_FALSE(floating.toolActive);
  EXPECT_FALSE(floating.commandRunning);
  EXPECT_EQ(panels.CommandBarHost().activeCommand, 0) << "the strip highlights nothing once LINE ended";
  // The Flow toolbar's OK is Enter to the engine: with no tool running it
  // starts nothing (an empty command line would run LINE again).
  ASSERT_TRUE(floating.pressEnter);
  floating.pressEnter();
  Frame();
  EXPECT_FALSE(shell_.CadView()->HasActiveTool());
}


TEST_F(CadPanelsShellTest, ThePropertyCombosStackAtTheDrawingAreasRightEdge) {
  if (IsSkipped()) return;
  CadUiState& ui = shell_.drawingWindows.cadUi.State();
  ui.layerCombo = ui.lineweightCombo = true;
  ui.colorCombo = ui.linetypeCombo = ui.dimStyleCombo = ui.pointStyleCombo = false;
  ui.autoCombos = true;
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int i = 0; i < 3; ++i) Frame();
  ImGuiWindow* layer = WindowNamed("###CadComboToolbar.Layer");
  ImGuiWindow* lineweight = WindowNamed("###CadComboToolbar.Lineweight");
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(lineweight, nullptr);
  const DrawingPanelState& p = shell_.plan.panel.State();
  ASSERT_GT(p.canvasRight - p.canvasLeft, 200);
  EXPECT_FLOAT_EQ(layer->Pos.x, p.canvasRight - layer->Size.x - 8);
  EXPECT_FLOAT_EQ(lineweight->Pos.x, p.canvasRight - lineweight->Size.x - 8);
  EXPECT_FLOAT_EQ(lineweight->Pos.y, layer->Pos.y + layer->Size.y + 4);
  EXPECT_TRUE(ui.autoCombos);
}

TEST_F(CadPanelsShellTest, AnOpenedDrawingTakesTheStoredDraftingAidsAndPointSymbol) {
  if (IsSkipped()) return;
  AppSettings& s = shell_.settings;
  s.snapOnlyXY = true;
  s.snapEdgeVertex = 2;
  s.cadPointStyleOn = true;
  s.cadPointMode = 34;
  s.cadPointSize = 3;
  s.cadPointSizeMetres = true;
  ASSERT_NO_FATAL_FAILURE(Open());
  const DrafcoreApi* api = shell_.CadView()->Api();
  CadDwg d = shell_.CadView()->Drawing();
  ASSERT_TRUE(api->CadSnapGetOnlyPlanimetric && api->CadSnapGetEdgeVertex && api->CadGetPointMode &&
              api->CadGetPointSize);
  EXPECT_EQ(api->CadSnapGetOnlyPlanimetric(d), 1);
  EXPECT_EQ(api->CadSnapGetEdgeVertex(d), 2);
  EXPECT_EQ(api->CadGetPointMode(d), 34);
  EXPECT_DOUBLE_EQ(api->CadGetPointSize(d), 3);
}

// A GeoJSON in longitude and latitude, loaded as a reference drawing of a
// project in UTM zone 33 north, lands where GDAL puts its points.
TEST_F(CadPanelsShellTest, AGisReferenceDrawingIsPlacedInTheProjectsSystem) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(Open());
  project::CrsInfo crs;
  crs.epsg = 32633;
  shell_.project->manifest.crs = crs;
  const double lon[2] = {15.0, 15.01}, lat[2] = {45.0, 45.005};
  const fs::path source = projects_ / "roads.geojson";
  std::ofstream(source) << "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                           "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[["
                        << lon[0] << "," << lat[0] << "],[" << lon[1] << "," << lat[1] << "]]}}]}";
  DrawingLevelsPanel().pendingImportFile = source;
  Frame();
  ASSERT_TRUE(IsDrawingLevelImportRunning());
  for (int i = 0; i < 3000 && IsDrawingLevelImportRunning(); ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(IsDrawingLevelImportRunning());
  ASSERT_EQ(shell_.statusText, "roads loaded as reference: visible and snappable, left unchanged.");
  const alventokits::drawingstack::DrawingTree stored = alventokits::drawingstack::LoadDrawingTree(folder_, nullptr);
  ASSERT_EQ(stored.levels.size(), 2u);
  const fs::path levelFile = folder_ / stored.levels[1].file;

  OGRSpatialReference wgs84, utm;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.importFromEPSG(32633);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
  ASSERT_TRUE(toUtm);
  double x[2] = {lon[0], lon[1]}, y[2] = {lat[0], lat[1]};
  ASSERT_TRUE(toUtm->Transform(2, x, y));

  const DrafcoreApi* api = shell_.CadView()->Api();
  CadDwg d = api->CadCreate(0);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(api->CadFileOpen(d, nullptr, levelFile.c_str(), 0), 0) << levelFile;
  std::vector<std::array<double, 3>> points;
  for (CadEnt e = api->CadGetFirstEntity(d); e; e = api->CadGetNextEntity(d, e)) {
    const int type = api->CadEntityGetType(e);
    double px = 0, py = 0, pz = 0;
    if (type == 2) {
      api->CadLineGetPoint1(e, &px, &py, &pz);
      points.push_back({px, py, pz});
      api->CadLineGetPoint2(e, &px, &py, &pz);
      points.push_back({px, py, pz});
    } else if (type == 3) {
      for (int i = 0; i < api->CadPlineGetNumVers(e); ++i) {
        api->CadPlineGetVer(e, i, &px, &py, &pz, nullptr);
        points.push_back({px, py, pz});
      }
    }
  }
  api->CadDelete(d);
  ASSERT_EQ(points.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(points[i][0], x[i], 0.01) << i;
    EXPECT_NEAR(points[i][1], y[i], 0.01) << i;
  }
}

TEST_F(CadPanelsShellTest, TheLayerPanelCommandOpensThePanelAndKeepsTheInterface) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(Open());
  CadUiState& ui = shell_.drawingWindows.cadUi.State();
  ui.layersPanel = false;
  Frame();
  ASSERT_FALSE(shell_.drawingWindows.cadUi.Changed());
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(801, "LAYER"));
  EXPECT_TRUE(ui.layersPanel);
  EXPECT_TRUE(shell_.drawingWindows.cadUi.Changed()) << "the settings keep the panel open";
  EXPECT_FALSE(shell_.CadView()->HasActiveTool()) << "the engine did not hear the command";
}



// A tool's typed alias opens its command dialog also when the dialogs do not
// open by themselves.
TEST_F(CadPanelsShellTest, AToolsAliasOpensItsCommandDialogWithTheDialogsOff) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(Open());
  shell_.drawingWindows.cadUi.State().commandDialogs = false;
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("clip"));
  EXPECT_EQ(qv3d::app::CurrentCadDialogCommand(), -303);
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("QUOTAZ"));
  EXPECT_EQ(qv3d::app::CurrentCadDialogCommand(), -101);
}

// The drawing panel's toolbar row starts with the general command strip: its
// first button is the linear dimension.
TEST_F(CadPanelsShellTest, TheToolbarRowStartsWithTheGeneralCommandStrip) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(Open());
  ImGuiWindow* panel = WindowNamed("###Drawing");
  ASSERT_NE(panel, nullptr);
  const DrawingPanelState& p = shell_.plan.panel.State();
  ClickAt(ImVec2(panel->WorkRect.Min.x + 20, p.toolbarTop + 25));
  EXPECT_EQ(shell_.drawingWindows.cadLine.lastCommandId, 290);
  EXPECT_TRUE(shell_.CadView()->HasActiveTool());
  shell_.drawingWindows.cadCommands.Run(911, "Reset");
}

}  // namespace
}  // namespace lumetra
