#include "app/cadhost/panels/toolbar_auto_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/foundation/cad_ui_state.h"
#include "app/platform/imgui_test_frame.h"

namespace {

ToolbarPlacementProblem Area(float w, float h) {
  ToolbarPlacementProblem p;
  p.bounds = {8, 8, w - 8, h - 8};
  p.limits = {0, 0, w, h};
  return p;
}

TEST(ToolbarAutoPlacement, ToolbarsStackFromTheTopLeftWithoutOverlap) {
  ToolbarPlacementProblem p = Area(1000, 800);
  p.toPlace = {{1, 200, 60}, {2, 300, 60}};
  const auto at = SolveToolbarPlacement(p);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_FLOAT_EQ(at[0].second, 8);
  EXPECT_FLOAT_EQ(at[1].second, 8);
  // Side by side on the top row, 4 px apart.
  const float left = std::min(at[0].first, at[1].first);
  EXPECT_FLOAT_EQ(left, 8);
  EXPECT_TRUE(at[1].first >= at[0].first + 200 + 4 || at[0].first >= at[1].first + 300 + 4);
}

TEST(ToolbarAutoPlacement, OverlappingAnotherWindowIsPreferredToOverlappingAToolbarOrLeaving) {
  // Room for one toolbar only: the second covers the other window rather than the first toolbar.
  ToolbarPlacementProblem p = Area(216, 146);
  p.others = {{8, 70, 208, 138}};
  p.toPlace = {{1, 200, 60}, {2, 200, 60}};
  const auto at = SolveToolbarPlacement(p);
  ASSERT_EQ(at.size(), 2u);
  const float lower = std::max(at[0].second, at[1].second);
  const float upper = std::min(at[0].second, at[1].second);
  EXPECT_FLOAT_EQ(upper, 8);
  EXPECT_GE(lower, 72);
}

TEST(ToolbarAutoPlacement, ShownToolbarsWithoutAUsablePlaceReturnToAutomatic) {
  CadUiState layouts;
  layouts.circleToolbar = layouts.arcToolbar = layouts.flowToolbar = true;
  layouts.dimensionToolbar = false;
  layouts.autoToolbars.clear();
  layouts.dialogLayouts["cadCircleToolbar"] = DialogLayout{50, 50};
  layouts.dialogLayouts["cadArcToolbar"] = DialogLayout{std::numeric_limits<float>::infinity(), 50};
  CadAutoPlacement placement;
  EXPECT_TRUE(placement.RefreshAutoToolbars(layouts));
  EXPECT_EQ(layouts.autoToolbars, (std::set<std::string>{"cadArcToolbar", "cadFlowToolbar"}));
  EXPECT_FALSE(placement.RefreshAutoToolbars(layouts));
}

// A fixed-size window of that name at its place of the first frame.
void SizedWindow(const char* name, ImVec2 size, ImVec2 firstPlace) {
  ImGui::SetNextWindowPos(firstPlace, ImGuiCond_Once);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
  ImGui::End();
}

TEST(ToolbarAutoPlacement, ADraggedToolbarStaysWhereTheOperatorPutsIt) {
  ImGuiTestContext ui;
  CadUiState layouts;
  layouts.circleToolbar = layouts.arcToolbar = true;
  layouts.autoToolbars = {"cadCircleToolbar", "cadArcToolbar"};
  const CadDrawingArea area{0, 1000, 40, 700};
  CadAutoPlacement placement;
  bool changed = false;
  const auto draw = [&] {
    SizedWindow("###cadTbCircle", ImVec2(200, 60), ImVec2(500, 500));
    SizedWindow("###cadTbArc", ImVec2(300, 60), ImVec2(500, 600));
    placement.PlaceAutoToolbars(layouts, area, changed);
  };
  for (int i = 0; i < 3; ++i) ui.Frame(draw);
  ImGuiWindow* circle = ImGui::FindWindowByName("###cadTbCircle");
  ImGuiWindow* arc = ImGui::FindWindowByName("###cadTbArc");
  ASSERT_TRUE(circle && arc);
  // Side by side on the drawing area's top row, 8 px in, 4 px apart.
  EXPECT_FLOAT_EQ(circle->Pos.y, 48);
  EXPECT_FLOAT_EQ(arc->Pos.y, 48);
  EXPECT_FLOAT_EQ(std::min(circle->Pos.x, arc->Pos.x), 8);
  EXPECT_FLOAT_EQ(std::fabs(circle->Pos.x - arc->Pos.x), circle->Pos.x < arc->Pos.x ? 204 : 304);
  EXPECT_FALSE(changed);

  // Dragged by its body: out of the automatic set with a log line, and never moved back.
  ImGuiIO& io = ImGui::GetIO();
  testing::internal::CaptureStderr();
  io.MousePos = ImVec2(circle->Pos.x + 100, circle->Pos.y + 30);
  ui.Frame(draw);
  io.MouseDown[0] = true;
  ui.Frame(draw);
  io.MousePos.y += 250;
  ui.Frame(draw);
  ui.Frame(draw);
  io.MouseDown[0] = false;
  for (int i = 0; i < 3; ++i) ui.Frame(draw);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[cad-ui] toolbar cadCircleToolbar moved by hand: no longer placed automatically"),
            std::string::npos)
      << log;
  EXPECT_TRUE(changed);
  EXPECT_EQ(layouts.autoToolbars, (std::set<std::string>{"cadArcToolbar"}));
  EXPECT_GT(circle->Pos.y, 250);
  // The arc toolbar, still placed automatically, keeps clear of the one put by hand.
  EXPECT_FLOAT_EQ(arc->Pos.y, 48);
  EXPECT_FLOAT_EQ(arc->Pos.x, 8);
}

// The combos stack at the drawing area's right edge: in the band right of the
// snap bar when the whole stack fits above the drawing area, else 8 px below
// its top and below the plan's show strip; nothing moves in a narrow area.
TEST(ToolbarAutoPlacement, TheCombosStackBesideTheSnapBarOnlyWhenTheyFit) {
  struct Case {
    CadDrawingArea area;
    float layerX, layerY;  // -1: not moved
  };
  // Layer 150 x 40 and Color 120 x 40: a stack 88 high, 150 wide; the show strip ends at y 120.
  const Case cases[] = {
      {{0, 1000, 96, 700, 10, 300}, 842, 10},   // 98 >= 10 + 88: beside the snap bar
      {{0, 1000, 90, 700, 10, 300}, 842, 126},  // 92 < 98: below the strip
      {{0, 460, 96, 700, 10, 300}, 302, 126},   // 460 < 300 + 16 + 150: below the strip
      {{0, 1000, 96, 700, 10, 0}, 842, 126},    // no snap bar measured
      {{800, 1000, 96, 700, 10, 0}, -1, -1},    // 200 px wide: left alone
  };
  for (const Case& c : cases) {
    ImGuiTestContext ui;
    CadUiState layouts;
    CadAutoPlacement placement;
    bool changed = false;
    const auto draw = [&] {
      SizedWindow("###CadComboToolbar.Layer", ImVec2(150, 40), ImVec2(5, 400));
      SizedWindow("###CadComboToolbar.Color", ImVec2(120, 40), ImVec2(5, 500));
      SizedWindow("##PlanShow", ImVec2(300, 60), ImVec2(300, 60));
      placement.PlaceComboToolbars(layouts, c.area, changed);
    };
    for (int i = 0; i < 3; ++i) ui.Frame(draw);
    const ImGuiWindow* layer = ImGui::FindWindowByName("###CadComboToolbar.Layer");
    const ImGuiWindow* color = ImGui::FindWindowByName("###CadComboToolbar.Color");
    ASSERT_TRUE(layer && color);
    const float x = c.layerX < 0 ? 5 : c.layerX, y = c.layerY < 0 ? 400 : c.layerY;
    EXPECT_FLOAT_EQ(layer->Pos.x, x) << c.area.right << " " << c.area.top;
    EXPECT_FLOAT_EQ(layer->Pos.y, y) << c.area.right << " " << c.area.top;
    if (c.layerX >= 0) {
      EXPECT_FLOAT_EQ(color->Pos.x, c.area.right - 120 - 8);
      EXPECT_FLOAT_EQ(color->Pos.y, y + 44);
    }
    EXPECT_TRUE(layouts.autoCombos);
    EXPECT_FALSE(changed);
  }
}

}  // namespace
