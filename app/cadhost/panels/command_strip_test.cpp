#include "app/cadhost/panels/command_strip.h"

#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"

namespace {

TEST(CommandStrip, TablesAndGroupHighlight) {
  EXPECT_EQ(StripDimensionCommands().size(), 6u);
  EXPECT_EQ(StripModifyCommands().size(), 15u);
  EXPECT_EQ(StripPolylineCommands().size(), 6u);
  EXPECT_EQ(StripSelectionCommands().size(), 7u);
  EXPECT_EQ(StripMeasureCommands().size(), 2u);
  EXPECT_EQ(StripZoomCommands().size(), 4u);
  EXPECT_TRUE(StripGroupHighlighted(StripDimensionCommands(), true, 292));
  EXPECT_FALSE(StripGroupHighlighted(StripDimensionCommands(), false, 292));
  EXPECT_TRUE(StripGroupHighlighted(StripDimensionCommands(), false, 290));
  EXPECT_FALSE(StripGroupHighlighted(StripDimensionCommands(), true, 0));
}

TEST(CommandStrip, BothStripsAndTheMenusDraw) {
  ImGuiTestContext ui;
  CadCommandBarHost host;
  host.runCommand = [](int) {};
  host.hostToolInfo = [](int tool) { return CadHostToolInfo{"T" + std::to_string(tool), "k", "k", "", 45}; };
  ui.Frame([&] {
    ImGui::Begin("strip");
    DrawCadCommandStrip(host, 0);
    host.enabled = true;
    DrawCadCommandStrip(host, 1);
    DrawCadCommandStrip(host, 2);
    ImGui::End();
    if (ImGui::BeginMainMenuBar()) {
      DrawCadMenus(host);
      ImGui::EndMainMenuBar();
    }
  });
}

}  // namespace
