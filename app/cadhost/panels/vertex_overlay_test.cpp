/*
 * Checks arrow geometry, the pick radius, the Ctrl rules and a drawing pass, using a projection
 * that takes drawing coordinates as pixels, so expected values can be read off the vertices. Only
 * the last test needs an ImGui frame; the others work on plain data.
 */
#include "app/cadhost/panels/vertex_overlay.h"

#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"

namespace {

// Drawing units are pixels, everything visible.
const VertexProjection kIdentity = [](const std::array<double, 3>& p, float& x, float& y) {
  x = static_cast<float>(p[0]);
  y = static_cast<float>(p[1]);
  return true;
};

CadEntityInspectInfo Polyline(std::vector<std::array<double, 3>> vertices, bool closed) {
  CadEntityInspectInfo info;
  info.valid = true;
  // The tests below rely on this id when they look up marks and set the current entity.
  info.entityId = 7;
  info.typeName = "Polyline";
  info.vertices = std::move(vertices);
  info.properties = {{"Closed", closed ? "yes" : "no"}};
  return info;
}

TEST(VertexOverlay, ArrowsOnLongSegmentsAndTheClosingOneOfAClosedEntity) {
  const auto info = Polyline({{0, 0, 0}, {100, 0, 0}, {100, 30, 0}}, false);
  const auto points = ProjectVertices(info, kIdentity);
  const auto open = VertexArrows(points, false);
  ASSERT_EQ(open.size(), 1u);  // the 30 px side is too short
  // The midpoint at 50 plus the 7 px to the tip.
  EXPECT_FLOAT_EQ(open[0].tipX, 57);
  EXPECT_FLOAT_EQ(open[0].ay, 5.25f);
  EXPECT_EQ(VertexArrows(points, true).size(), 2u);  // and the 104 px closing side
}

TEST(VertexOverlay, PickWithinTwelvePixelsTheLaterOnATie) {
  std::vector<ScreenVertex> points = {{0, 0, true}, {0, 0, true}, {50, 50, true}};
  // Both points at the origin are exactly 12 px away, so this covers the inclusive limit as well
  // as the tie.
  EXPECT_EQ(NearestVertex(points, 0, 12), 1);
  EXPECT_EQ(NearestVertex(points, 0, 12.1f), -1);
  // With the later point hidden, the earlier one at the same place has to be found.
  points[1].visible = false;
  EXPECT_EQ(NearestVertex(points, 3, 3), 0);
}

TEST(VertexOverlay, CtrlTogglesOnlyOnTheMarkedEntity) {
  CadVertexState state;
  state.windowOpen = true;
  const auto info = Polyline({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, false);
  EXPECT_TRUE(PickVertex(100, 2, false, kIdentity, state, info));
  EXPECT_EQ(state.currentVertex, 1);
  EXPECT_TRUE(PickVertex(200, 0, true, kIdentity, state, info));
  EXPECT_EQ(state.marks.For(7), (std::vector<int>{1, 2}));
  auto other = info;
  other.entityId = 8;
  // Ctrl is held, but the marks belong to entity 7, so they are replaced instead of extended.
  EXPECT_TRUE(PickVertex(0, 0, true, kIdentity, state, other));
  EXPECT_EQ(state.marks.For(8), (std::vector<int>{0}));
  EXPECT_TRUE(state.marks.For(7).empty());
  EXPECT_FALSE(PickVertex(500, 500, false, kIdentity, state, info));
}

TEST(VertexOverlay, OpeningTellsWhatItFoundAndTheOverlayDraws) {
  CadVertexState state;
  EXPECT_FALSE(OpenVertexEditor(state, CadEntityInspectInfo{}).empty());
  EXPECT_TRUE(state.windowOpen);
  ImGuiTestContext ui;
  ui.Frame([&] {
    ImGui::Begin("view");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int before = dl->VtxBuffer.Size;
    // Has to match the id given by Polyline, or the overlay would draw no current vertex.
    state.currentEntity = 7;
    state.currentVertex = 1;
    DrawVertexOverlay(dl, 0, 0, 800, 600, kIdentity, state, Polyline({{10, 10, 0}, {200, 10, 0}}, true));
    // A grown vertex buffer shows that something was drawn, not what it looks like.
    EXPECT_GT(dl->VtxBuffer.Size, before);
    EXPECT_TRUE(state.lastProjection);
    ImGui::End();
  });
}

}  // namespace
