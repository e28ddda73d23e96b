#include "app/selftest/smoke_scenario.h"

#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"

namespace lumetra::selftest {
namespace {

// The scenarios ask for the Overview as its menu entry does: an Overview that
// the operator collapsed comes back open on its next draw, not only focused.
TEST(ScenarioHelpers, ShowOverviewOpensACollapsedOverview) {
  ImGuiTestContext ui;
  AppShell shell;
  ImageStereoPanel panel;
  const auto frame = [&] {
    ui.Frame([&] { DrawOverviewWindow(*shell.stereo.overview, panel, 0, {}, false, false, {}); });
  };
  frame();
  ImGui::SetWindowCollapsed("###Overview", true);
  frame();
  const ImGuiWindow* overview = ImGui::FindWindowByName("###Overview");
  ASSERT_NE(overview, nullptr);
  ASSERT_TRUE(overview->Collapsed);

  ShowOverview(shell);
  frame();
  EXPECT_FALSE(overview->Collapsed);
  frame();
  EXPECT_FALSE(overview->Collapsed);
}

}  // namespace
}  // namespace lumetra::selftest
