#include "app/cadhost/panels/command_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace {

TEST(CommandStrip, TablesAndGroupHighlight) {
  EXPECT_EQ(StripDimensionCommands().size(), 6u);
  EXPECT_EQ(StripModifyCommands().size(), 15u);
  EXPECT_EQ(StripPolylineCommands().size(), 6u);
  EXPECT_EQ(StripSelectionCommands().size(), 7u);
  EXPECT_EQ(StripMeasureCommands().size(), 3u);
  EXPECT_EQ(StripMeasureCommands()[2].commandId, 963);  // the areas of regions
  EXPECT_EQ(StripZoomCommands().size(), 4u);
  EXPECT_TRUE(StripGroupHighlighted(StripDimensionCommands(), true, 292));
  EXPECT_FALSE(StripGroupHighlighted(StripDimensionCommands(), false, 292));
  EXPECT_TRUE(StripGroupHighlighted(StripDimensionCommands(), false, 290));
  EXPECT_FALSE(StripGroupHighlighted(StripDimensionCommands(), true, 0));
}

// Modify's submenus of the program's tools: each item is its own tool, with
// its own label and typed name (Elevations: constant height, interpolate,
// level to the contour interval, drape on the terrain).
TEST(CommandStrip, EachToolOfTheModifySubmenusHasItsOwnLabel) {
  struct Expected {
    const char* titleKey;
    std::vector<std::string> labels;
  };
  const Expected expected[] = {
      {"lmtr.menu.trim_tools", {"cad.cmd.lengthen", "cad.cmd.splitx", "cad.cmd.fenceclip", "cad.cmd.reshape"}},
      {"lmtr.menu.cleanup_tools", {"cad.cmd.densify", "cad.cmd.smooth", "cad.cmd.simplify", "cad.cmd.dedupe"}},
      {"lmtr.menu.z_tools", {"cad.cmd.zconst", "cad.cmd.zinterp", "cad.cmd.zcontour", "cad.cmd.zdrape"}},
  };
  const std::span<const CadHostToolGroup> groups = StripHostToolGroups();
  ASSERT_EQ(groups.size(), std::size(expected));
  for (size_t g = 0; g < groups.size(); ++g) {
    EXPECT_STREQ(groups[g].titleKey, expected[g].titleKey);
    std::vector<std::string> labels;
    for (int tool : groups[g].tools) labels.push_back(lumetra::cadtools::HostToolTitleKey(tool));
    EXPECT_EQ(labels, expected[g].labels) << groups[g].titleKey;
  }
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

// A menu item is checked while its command runs, Paste (which waits for the
// insertion point) as much as a drawing command.
TEST(CommandStrip, TheRunningCommandIsCheckedInItsMenu) {
  ImGuiTestContext ui;
  CadCommandBarHost host;
  host.enabled = true;
  host.runCommand = [](int) {};
  auto draw = [&] {
    if (ImGui::BeginMainMenuBar()) {
      DrawCadMenus(host);
      ImGui::EndMainMenuBar();
    }
  };
  ui.Frame(draw);
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  // The menus of a menu bar stand under its "##menubar" scope.
  const ImGuiID menu = ImHashStr(Translate("lmtr.menu.modify"), 0, ImHashStr("##menubar", 0, bar->ID));
  const ImVec2 at = ui.FindItemById("##MainMenuBar", menu, draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);
  // The open menu's drawing, with and without a command that has an item in it.
  auto vertices = [&](int active) {
    host.activeCommand = active;
    ui.Frame(draw);
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    return menu && menu->Active ? menu->DrawList->VtxBuffer.Size : -1;
  };
  const int idle = vertices(0);
  ASSERT_GT(idle, 0) << "the Modify menu is open";
  for (int id : {305, 303, 311}) EXPECT_GT(vertices(id), idle) << id;
  EXPECT_EQ(vertices(0), idle);
}

// Entity Properties in the Modify menu waits for a selection: with nothing
// selected a click opens nothing, with one entity it opens the window.
TEST(CommandStrip, EntityPropertiesItemWaitsForASelection) {
  ImGuiTestContext ui;
  CadCommandBarHost host;
  host.selectionCount = 1;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("modify", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    DrawCadEntityWindowItems(host);
    ImGui::End();
  };
  const ImVec2 at = ui.FindItem("modify", Translate("menu.cad.entity_properties"), draw);
  ASSERT_GE(at.x, 0);
  qv3d::app::EntityWindows().propertiesOpen = false;
  host.selectionCount = 0;
  ui.Click(at, draw);
  EXPECT_FALSE(qv3d::app::EntityWindows().propertiesOpen);
  host.selectionCount = 1;
  ui.Click(at, draw);
  EXPECT_TRUE(qv3d::app::EntityWindows().propertiesOpen);
  qv3d::app::EntityWindows() = {};
}

// The command window's commands stand in the Modify menu itself, after the
// entity windows' items, not behind a submenu of their own.
TEST(CommandStrip, ModifyMenuListsTheCommandWindowCommands) {
  ImGuiTestContext ui;
  qv3d::app::CadRivevHost rivev;
  rivev.ready = true;
  qv3d::app::RememberCadRivevHost(rivev);
  CadCommandBarHost host;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::Begin("modify", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    DrawCadHostMenuItems(host);
    ImGui::End();
  };
  // The window takes its size from its items on the frames after the first.
  for (int i = 0; i < 3; ++i) ui.Frame(draw);
  EXPECT_GE(ui.FindItem("modify", Translate("cad.cmd.addvertices"), draw).x, 0);
  EXPECT_GE(ui.FindItem("modify", Translate("cad.cmd.reshape"), draw).x, 0);
}

}  // namespace
