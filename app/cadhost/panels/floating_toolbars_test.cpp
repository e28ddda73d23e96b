/*
 * Draws the toolbars in an ImGui test context and checks what the host hears back: the button
 * count and height reported through toolbarDrawn, and the commands and Enter presses that clicks
 * set off. The fixture binds one host to one CadUiState, so a test changes a flag or a stored
 * layout, runs a frame and reads the result from the maps or from the layouts. The last two tests
 * need no frame: they call the stacking function and the command tables directly.
 */
#include "app/cadhost/panels/floating_toolbars.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/platform/imgui_test_frame.h"

namespace qv3d::ui {
namespace {

class FloatingToolbarsTest : public ::testing::Test {
 protected:
  FloatingToolbarsTest() {
    layouts_.circleToolbar = layouts_.arcToolbar = layouts_.dimensionToolbar = layouts_.flowToolbar = true;
    host_.layouts = &layouts_;
    BindFloatingToolbars(host_, layouts_);
    host_.drawingOpen = host_.drawingUsable = true;
    host_.drawModifyDocked = false;
    host_.areaLeft = 100;
    host_.areaTop = 60;
    host_.toolbarDrawn = [this](const char* name, int count, float height) {
      drawn_[name] = count;
      heights_[name] = height;
    };
  }
  // Clearing drawn_ first makes a missing key mean that the toolbar reported nothing in this very
  // frame. heights_ is not cleared and keeps values of earlier frames.
  void Frame() {
    drawn_.clear();
    ui_.Frame([&] { DrawCadFloatingToolbars(host_); });
  }
  ImGuiTestContext ui_;
  CadUiState layouts_;
  CadFloatingToolbarsHost host_;
  std::map<std::string, int> drawn_;
  std::map<std::string, float> heights_;
};

TEST_F(FloatingToolbarsTest, ButtonCountsPerToolbar) {
  Frame();
  // Circle and arc report one button more than their tables have rows: 4 + 1 and 11 + 1.
  EXPECT_EQ(drawn_, (std::map<std::string, int>{
                        {"draw", 9}, {"circle", 5}, {"arc", 12}, {"dimension", 5}, {"modify", 14}, {"flow", 4}}));
  // An empty callback is enough to raise the Flow count from 4 to 5: its presence counts, not what
  // it draws.
  host_.drawFlowExtras = [](ToolbarWindowState&) {};
  host_.drawModifyDocked = true;
  Frame();
  EXPECT_EQ(drawn_.count("draw"), 0u);
  EXPECT_EQ(drawn_.count("modify"), 0u);
  EXPECT_EQ(drawn_["flow"], 5);
}

TEST_F(FloatingToolbarsTest, ReportedButtonHeightFollowsTheToolbarsOwnScale) {
  DialogLayout scaled{300, 300};
  scaled.scale = 1.5f;
  layouts_.dialogLayouts["cadDimensionToolbar"] = scaled;
  Frame();
  EXPECT_FLOAT_EQ(heights_["draw"], 56);
  // 56 * 1.5 = 84, while the unscaled Draw toolbar still reports 56.
  EXPECT_FLOAT_EQ(heights_["dimension"], 84);
}

TEST_F(FloatingToolbarsTest, NothingWithoutLayoutsAndMinimisedToolbarsDrawNoButtons) {
  // The fifth value, true, is what minimises the toolbar.
  layouts_.dialogLayouts["cadArcToolbar"] = DialogLayout{300, 300, 0, 0, true};
  Frame();
  EXPECT_EQ(drawn_.count("arc"), 0u);
  EXPECT_EQ(drawn_.count("circle"), 1u);
  host_.layouts = nullptr;
  Frame();
  EXPECT_TRUE(drawn_.empty());
}

TEST_F(FloatingToolbarsTest, StoredPlacesLeftOfTheAreaMargin) {
  // The margin is the drawing area's left edge + 12.
  layouts_.dialogLayouts["cadCircleToolbar"] = DialogLayout{111.5f, 200};
  // The margin is 100 + 12 = 112. A place half a pixel short of it (111.5) stays, one two pixels
  // short (110) is moved to 112, and x = 0 is left as stored.
  layouts_.dialogLayouts["cadArcToolbar"] = DialogLayout{110, 300};
  layouts_.dialogLayouts["cadDrawToolbar"] = DialogLayout{0, 300};
  Frame();
  EXPECT_FLOAT_EQ(layouts_.dialogLayouts["cadCircleToolbar"].x, 111.5f);
  EXPECT_FLOAT_EQ(layouts_.dialogLayouts["cadArcToolbar"].x, 112);
  EXPECT_FLOAT_EQ(layouts_.dialogLayouts["cadDrawToolbar"].x, 0);
}

// Where a toolbar's button lies, found while every button is usable.
ImVec2 FindButton(ImGuiTestContext& ui, const char* window, const char* button,
                  const std::function<void()>& draw) {
  for (int i = 0; i < 3; ++i) ui.Frame(draw);  // auto-sized windows take their size
  ImGuiWindow* w = ImGui::FindWindowByName(window);
  // The negative x fails the callers' ASSERT_GE, so a missing window ends the test before any
  // click.
  if (!w) return ImVec2(-1, -1);
  // The icon's ID is hashed with the button's ID as seed, which matches an item "##icon" submitted
  // inside PushID(button).
  return ui.HoverScan(w, ImHashStr("##icon", 0, w->GetID(button)), draw);
}

TEST_F(FloatingToolbarsTest, ARunningCommandLeavesItsOwnButtonAndTheFlowUsable) {
  std::vector<int> ran;
  int enters = 0;
  host_.runCommand = [&](int id, const char*) {
    ran.push_back(id);
    return true;
  };
  host_.pressEnter = [&] { ++enters; };
  const std::function<void()> draw = [&] { DrawCadFloatingToolbars(host_); };
  const ImVec2 line = FindButton(ui_, "###cadTbDraw", "cmd_205", draw);
  const ImVec2 circle = FindButton(ui_, "###cadTbCircle", "default_circle", draw);
  const ImVec2 ok = FindButton(ui_, "###cadTbFlow", "flow_ok", draw);
  ASSERT_GE(line.x, 0);
  ASSERT_GE(circle.x, 0);
  ASSERT_GE(ok.x, 0);

  // 220 is what the default circle button runs, so of the two command buttons only that one may
  // answer; the line button must stay silent.
  host_.lastCommandId = 220;
  host_.toolActive = host_.commandRunning = true;
  ui_.Click(line, draw);
  ui_.Click(circle, draw);
  ui_.Click(ok, draw);
  EXPECT_EQ(ran, std::vector<int>{220}) << "only the running command's button answers";
  EXPECT_EQ(enters, 1) << "the Flow buttons stay usable";

  // Without a usable drawing every button, the Flow ones too, is disabled.
  host_.toolActive = host_.commandRunning = false;
  host_.drawingUsable = false;
  // Only ran is emptied; enters keeps its 1, so the last check proves that the second click on OK
  // added nothing.
  ran.clear();
  ui_.Click(circle, draw);
  ui_.Click(ok, draw);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(enters, 1);
}

TEST(FloatingToolbarStacking, ColumnsOf400WhenTheWorkAreaIsFull) {
  // Two slots fit: slots 0,1 in the first column, 2,3 in the next.
  EXPECT_FLOAT_EQ(DefaultToolbarPosition(1, 10, 100, 100, 320).y, 200);
  // The height 320 - 100 = 220 holds two slots of 100, so slot 2 starts the second column at 10 +
  // 400 = 410, back at the top.
  EXPECT_FLOAT_EQ(DefaultToolbarPosition(2, 10, 100, 100, 320).x, 410);
  EXPECT_FLOAT_EQ(DefaultToolbarPosition(2, 10, 100, 100, 320).y, 100);
  // Not even one slot fits: one toolbar per column.
  EXPECT_FLOAT_EQ(DefaultToolbarPosition(3, 10, 100, 100, 150).x, 1210);
  // Only 50 px are free, yet a column takes one slot, which puts slot 3 at 10 + 3 * 400 = 1210.
  EXPECT_FLOAT_EQ(DefaultToolbarPosition(3, 10, 100, 100, 150).y, 100);
}

TEST(FloatingToolbarTables, RowCounts) {
  EXPECT_EQ(CadDrawCommands().size(), 9u);
  EXPECT_EQ(CadCircleCommands().size(), 4u);
  EXPECT_EQ(CadArcCommands().size(), 11u);
  EXPECT_EQ(CadDimensionCommands().size(), 5u);
  EXPECT_EQ(CadModifyCommands().size(), 14u);
}

}  // namespace
}  // namespace qv3d::ui
