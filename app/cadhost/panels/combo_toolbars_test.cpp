#include "app/cadhost/panels/combo_toolbars.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/windowless_drawing_test.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace {

TEST(ComboToolbars, LabelsAndPointSizes) {
  EXPECT_EQ(ColorChoiceLabel(12), "ACI 12");
  EXPECT_EQ(ColorChoiceLabel(0), "ByBlock");
  EXPECT_EQ(ComboLineweightLabel(-3), "Default");
  EXPECT_EQ(ComboLineweightLabel(211), "2.11 mm");
  EXPECT_EQ(ComboLineweightChoices().size(), 27u);
  double size = 3;
  EXPECT_TRUE(AcceptPointSize(75, size));
  EXPECT_DOUBLE_EQ(size, 50);
  EXPECT_TRUE(AcceptPointSize(0.001, size));
  EXPECT_DOUBLE_EQ(size, 0.01);
  EXPECT_FALSE(AcceptPointSize(-2, size));
  EXPECT_DOUBLE_EQ(size, 0.01);
}

class ComboToolbarsTest : public WindowlessDrawingTest {
 protected:
  // The toolbars of the layouts' switches over the open drawing.
  CadComboToolbarsHost HostOf(CadUiState& layouts) {
    CadComboToolbarsHost host;
    host.drawingOpen = host.drawingUsable = true;
    host.ref.api = &api_;
    host.ref.drawing = drawing_;
    host.visible = CadComboSwitchesOf(layouts);
    host.layouts = &layouts;
    return host;
  }
};

TEST_F(ComboToolbarsTest, PanelCommandsOpenTheLayerPanelsOnly) {
  bool manager = false, order = false;
  CadComboToolbarsHost host;
  host.layerManagerOpen = &manager;
  host.layerOrderOpen = &order;
  EXPECT_FALSE(OpenPanelForCommand(host, 801));  // no drawing
  host.drawingUsable = true;
  host.ref.api = &api_;
  host.ref.drawing = drawing_;
  EXPECT_FALSE(OpenPanelForCommand(host, 951));
  EXPECT_TRUE(OpenPanelForCommand(host, 801));
  EXPECT_TRUE(manager);
  EXPECT_TRUE(OpenPanelForCommand(host, 802));
  EXPECT_TRUE(order);
  EXPECT_TRUE(IsLayerPanelCommand(951));
  EXPECT_FALSE(IsLayerPanelCommand(800));
}

TEST_F(ComboToolbarsTest, TheStackStartsBelowTheWorkAreaTop) {
  CadUiState layouts;
  layouts.colorCombo = true;
  layouts.lineweightCombo = true;
  const CadComboToolbarsHost host = HostOf(layouts);
  ImGuiTestContext ui;
  ui.Frame([&] { DrawCadComboToolbars(host); });
  ImGuiWindow* layer = ImGui::FindWindowByName("###CadComboToolbar.Layer");
  ImGuiWindow* lw = ImGui::FindWindowByName("###CadComboToolbar.Lineweight");
  ASSERT_TRUE(layer && lw);
  EXPECT_FLOAT_EQ(layer->Pos.y, 28);
  // Each toolbar sits 4 pixels below the one before it.
  ImGuiWindow* color = ImGui::FindWindowByName("###CadComboToolbar.Color");
  ASSERT_NE(color, nullptr);
  EXPECT_FLOAT_EQ(color->Pos.y, layer->Pos.y + layer->Size.y + 4);
  EXPECT_FLOAT_EQ(lw->Pos.y, color->Pos.y + color->Size.y + 4);
}

TEST_F(ComboToolbarsTest, AHiddenLayerToolbarTakesNoRoomInTheStack) {
  for (const bool hidden : {false, true}) {
    CadUiState layouts;
    layouts.lineweightCombo = true;
    const CadComboToolbarsHost host = HostOf(layouts);
    ImGuiTestContext ui;
    for (int frame = 0; frame < 3; ++frame) {
      ui.Frame([&] {
        // The layer toolbar, the first of the stack, is hidden in this frame
        // (its window cannot be collapsed).
        if (hidden && frame > 0) ImGui::FindWindowByName("###CadComboToolbar.Layer")->HiddenFramesCanSkipItems = 2;
        DrawCadComboToolbars(host);
      });
    }
    ImGuiWindow* lw = ImGui::FindWindowByName("###CadComboToolbar.Lineweight");
    ASSERT_NE(lw, nullptr);
    if (hidden) {
      EXPECT_FLOAT_EQ(lw->Pos.y, 28) << "the lineweight toolbar takes the hidden layer toolbar's place";
    } else {
      EXPECT_GT(lw->Pos.y, 28 + 4);
    }
  }
}

// With no current layer among the rows the list shows the first row; picking
// it makes it current (the pick changes the current layer), as any other pick.
TEST_F(ComboToolbarsTest, PickingTheShownLayerWhenNoneIsCurrentMakesItCurrent) {
  CadUiState layouts;
  layouts.layerCombo = true;
  DrafcoreApi api = api_;
  api.CadGetCurLayer = [](CadDwg) -> CadLayer { return nullptr; };
  CadComboToolbarsHost host = HostOf(layouts);
  host.ref.api = &api;
  int regenerated = 0;
  host.ref.regenerate = [&] { ++regenerated; };
  ImGuiTestContext ui;
  auto draw = [&] { DrawCadComboToolbars(host); };
  ui.Frame(draw);
  const ImVec2 combo = ui.FindItem("###CadComboToolbar.Layer", "##layer", draw);
  ASSERT_GE(combo.x, 0);
  ui.Click(combo, draw);
  ui.Frame(draw);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_NE(g.NavWindow, nullptr);
  ASSERT_TRUE(g.NavWindow->Flags & ImGuiWindowFlags_Popup) << "the list is open";
  ImGuiWindow* list = g.NavWindow;
  const ImGuiID first = ImGuiTestContext::IdInScope(list, 0, "0");  // the first row
  const ImVec2 at = ui.HoverScan(list, first, draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  EXPECT_EQ(regenerated, 1);
}

// An opened list puts the keyboard on the entry shown, as every other combo of
// the stack does: the shape in use, or "as in the drawing" when none is.
TEST_F(ComboToolbarsTest, ThePointShapeListOpensOnTheShapeInUse) {
  for (const bool custom : {true, false}) {
    CadUiState layouts;
    layouts.layerCombo = false;
    bool on = custom, metres = false;
    int shape = 33;
    double size = 2;
    CadComboToolbarsHost host = HostOf(layouts);
    host.pointStyle = CadPointStyleBinding{&on, &shape, &size, &metres, {}};
    ImGuiTestContext ui;
    auto draw = [&] { DrawCadComboToolbars(host); };
    ui.Frame(draw);  // an auto-sized window takes its size in its second frame
    const ImVec2 at = ui.FindItem("###CadComboToolbar.PointStyle", "##pointShape", draw);
    ASSERT_GE(at.x, 0);
    ui.Click(at, draw);
    for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_NE(g.NavWindow, nullptr);
    ASSERT_TRUE(g.NavWindow->Flags & ImGuiWindowFlags_Popup) << "the list is open";
    const char* expected = custom ? "cad.point_style.circle" : "cad.point_style.from_drawing";
    EXPECT_EQ(g.NavId, g.NavWindow->GetID(Translate(expected))) << expected;
  }
}

}  // namespace
