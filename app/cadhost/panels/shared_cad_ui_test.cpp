/*
 * Checks three separate pieces of the shared panel code: the rule for when the interface is saved,
 * the panel command handler, and the first position of the entity properties window. The window
 * test runs inside an ImGui test frame and looks the window up afterwards among ImGui's own
 * windows.
 */
#include "app/cadhost/panels/shared_cad_ui.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/windowless_drawing_test.h"
#include "app/platform/imgui_test_frame.h"

namespace {

TEST(SharedCadUi, SavesOnlyOnceTheMouseIsUpAndNoTutorialRuns) {
  EXPECT_TRUE(ShouldSaveCadInterface(true, false, false));
  EXPECT_FALSE(ShouldSaveCadInterface(true, true, false));
  EXPECT_FALSE(ShouldSaveCadInterface(true, false, true));
  EXPECT_FALSE(ShouldSaveCadInterface(false, false, false));
}

using PanelCommandTest = WindowlessDrawingTest;

TEST_F(PanelCommandTest, LayerManagerCommandOpensAndFocusesWithoutTheEngine) {
  bool manager = false;
  CadComboToolbarsHost host;
  host.layerManagerOpen = &manager;
  host.drawingOpen = host.drawingUsable = true;
  host.ref.api = &api_;
  host.ref.drawing = drawing_;
  CadPanelFocus focus;
  EXPECT_FALSE(TryPanelCommand(205, host, focus));
  EXPECT_FALSE(TryPanelCommand(951, host, focus));
  // An accepted command raises both the open flag and its own focus request; layerOrder must stay
  // clear, or another panel would take the focus.
  EXPECT_TRUE(TryPanelCommand(801, host, focus));
  EXPECT_TRUE(manager);
  EXPECT_TRUE(focus.layerManager);
  EXPECT_FALSE(focus.layerOrder);
}

TEST(SharedCadUi, EntityPropertiesFirstOpensBesideTheDrawingArea) {
  ImGuiTestContext ui;
  bool open = true, focus = true;
  qv3d::ui::CadEntityEditHost host;
  ui.Frame([&] { DrawEntityPropertiesWindow(&open, focus, 900, 50, host, CadEntityInspectInfo{}); });
  EXPECT_FALSE(focus);
  ImGuiWindow* w = nullptr;
  for (ImGuiWindow* each : GImGui->Windows) {
    // The name also carries text other than the part after ##, so the search is for a substring.
    if (std::string(each->Name).find("##EntityProperties") != std::string::npos) w = each;
  }
  ASSERT_NE(w, nullptr);
  // 520 + 360 = 880, which is 20 short of the 900 passed in; 170 is 120 below the 50 passed in.
  EXPECT_FLOAT_EQ(w->Pos.x, 520);
  EXPECT_FLOAT_EQ(w->Pos.y, 170);
  EXPECT_FLOAT_EQ(w->Size.x, 360);
}

}  // namespace
