#include "app/cadhost/panels/entity_properties.h"

#include <gtest/gtest.h>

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
  CadEntityEditHost host;
  ui.Frame([&] {
    ImGui::Begin("props");
    DrawEntityProperties(host, info, info);
    host.hasSelection = true;
    host.setColor = [](int) { return true; };
    host.setClosed = [](bool) { return true; };
    host.openVertexEditor = [] {};
    DrawEntityProperties(host, info, info);
    DrawEntityProperties(host, CadEntityInspectInfo{}, CadEntityInspectInfo{});
    ImGui::End();
  });
}

}  // namespace
}  // namespace qv3d::ui
