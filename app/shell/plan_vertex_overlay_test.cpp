// The vertex markers' projection that the overlay publishes: there while a
// view draws the markers of the selection, gone once no view draws them.
#include "app/shell/plan_vertex_overlay.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "tests/support/imgui_test_context.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using qv3d::cadviews::MainMonoWcsView;

class VertexOverlayTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    ASSERT_TRUE(OpenWithSelectedPolyline(view_, folder_.path(), {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}}, &id_));
    qv3d::app::EntityWindows() = qv3d::app::CadEntityWindowsState{};
  }
  void TearDown() override {
    qv3d::app::EntityWindows() = qv3d::app::CadEntityWindowsState{};
    view_.Close();
    EngineGlTest::TearDown();
  }

  TestFolder folder_;
  MainMonoWcsView view_;
  uint32_t id_ = 0;
};

// One frame of the interface; the view draws the overlay when asked.
void Frame(PlanVertexOverlay& overlay, bool drawn) {
  ImGui::NewFrame();
  const PlanVertexOverlay::Projection identity = [](const std::array<double, 3>& p, float& x, float& y) {
    x = static_cast<float>(p[0]);
    y = static_cast<float>(p[1]);
    return true;
  };
  if (drawn) overlay.DrawWith(ImGui::GetForegroundDrawList(), 0, 0, 200, 100, identity);
  ImGui::Render();
}

TEST_F(VertexOverlayTest, TheProjectionIsThatOfTheMarkersDrawnNow) {
  if (NotReady()) return;
  testing::ImGuiTestContext ui;
  PlanVertexOverlay overlay({[this] { return &view_; }, {}, {}});
  float x = 0, y = 0;

  // The Vertices window closed: no view draws markers, none is published.
  Frame(overlay, true);
  EXPECT_FALSE(overlay.LastProjection());

  // Open, with the polyline selected: the view that drew them publishes its projection.
  qv3d::app::EntityWindows().verticesOpen = true;
  Frame(overlay, true);
  ASSERT_TRUE(overlay.LastProjection());
  ASSERT_TRUE(overlay.LastProjection()({10, 0, 2}, x, y));
  EXPECT_FLOAT_EQ(x, 10);

  // Frames in which no view drew them (the plan not painted, the 3D view
  // not open): the old projection finds no vertex any more.
  Frame(overlay, false);
  Frame(overlay, false);
  EXPECT_FALSE(overlay.LastProjection());

  // Nothing selected: the window is open but draws no marker.
  Frame(overlay, true);
  ASSERT_TRUE(overlay.LastProjection());
  api_.CadSelClear(view_.Drawing());
  Frame(overlay, true);
  Frame(overlay, true);
  EXPECT_FALSE(overlay.LastProjection());
}

}  // namespace
}  // namespace lumetra
