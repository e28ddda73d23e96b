/*
 * Checks the lineweight and colour helpers directly, then draws the form in a test ImGui context.
 * One test runs through the form's branches without comparing output; the other clicks through the
 * lineweight list and records what reaches the host.
 */
#include "app/cadhost/panels/entity_properties.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/platform/imgui_test_frame.h"

namespace qv3d::ui {
namespace {

TEST(EntityProperties, LineweightsAndColours) {
  EXPECT_EQ(LineweightLabel(-1), "ByLayer");
  EXPECT_EQ(LineweightLabel(-2), "ByBlock");
  EXPECT_EQ(LineweightLabel(25), "0.25 mm");
  EXPECT_EQ(MarkedEntityLineweight(-2), -1);
  EXPECT_EQ(MarkedEntityLineweight(53), 53);
  EXPECT_EQ(EntityLineweightChoices().size(), 25u);
  EXPECT_EQ(ClampEntityAci(300), 256);
  EXPECT_EQ(ClampEntityAci(-5), 0);
}

// Has no expectations of its own: it passes when the drawing code gets through each state without
// a crash or a failed ImGui check.
TEST(EntityProperties, DrawsWithAndWithoutSelectionOrCallbacks) {
  ImGuiTestContext ui;
  CadEntityInspectInfo info;
  info.valid = true;
  info.typeName = "Polyline";
  info.layer = "roads";
  info.color = 256;
  info.lineweight = -2;
  info.properties = {{"Vertices", "3"}, {"Closed", "yes"}};
  info.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  // Without callbacks or a selection, the first call takes the plain text branches; ByLayer and
  // ByBlock are covered by the colour 256 and lineweight -2 set above.
  CadEntityEditHost host;
  ui.Frame([&] {
    ImGui::Begin("props");
    DrawEntityProperties(host, info, info);
    host.hasSelection = true;
    host.setColor = [](int) { return true; };
    host.setClosed = [](bool) { return true; };
    host.openVertexEditor = [] {};
    DrawEntityProperties(host, info, info);
    // Records that are not valid lead to the hint alone, even though the host has a selection.
    DrawEntityProperties(host, CadEntityInspectInfo{}, CadEntityInspectInfo{});
    ImGui::End();
  });
}

TEST(EntityProperties, ByBlockLineweightCanBeSetToByLayer) {
  ImGuiTestContext ui;
  CadEntityInspectInfo info;
  info.valid = true;
  info.typeName = "Line";
  info.lineweight = -2;
  std::vector<int> handed;
  CadEntityEditHost host;
  host.hasSelection = true;
  host.setLineweight = [&](int value) {
    handed.push_back(value);
    return true;
  };
  // Position and size are fixed, so the point found in one frame still lies on the same item when
  // it is clicked in a later one.
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("props");
    DrawEntityProperties(host, info, info);
    ImGui::End();
  };
  const ImVec2 combo = ui.FindItem("props", "##entLweight", draw);
  ASSERT_GE(combo.x, 0);
  ui.Click(combo, draw);
  // ImGui names the popup of a first-level combo "##Combo_00", so the list item is searched there
  // and not in "props".
  const ImVec2 byLayer = ui.FindItem("##Combo_00", "ByLayer", draw);
  ASSERT_GE(byLayer.x, 0);
  ui.Click(byLayer, draw);
  // ByLayer is already marked for a ByBlock width, yet choosing it must hand on -1 exactly once;
  // opening the list must hand on nothing.
  EXPECT_EQ(handed, std::vector<int>{-1});
}

}  // namespace
}  // namespace qv3d::ui
