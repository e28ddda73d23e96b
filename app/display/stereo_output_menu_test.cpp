#include "app/display/stereo_output_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/display/desk_fixture.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"

namespace lumetra {
namespace {

TEST(StereoOutputMenu, LabelsAndCaptions) {
  EXPECT_STREQ(DisplayLayoutLabel(DisplayLayout::MirrorSimulator), Translate("menu.stereo.layout_sbs"));
  EXPECT_STREQ(DisplayLayoutLabel(DisplayLayout::Anaglyph), Translate("menu.stereo.layout_mono"));
  AppSettings s;
  EXPECT_EQ(EyeMonitorCaption(s, "EDID:GONE@HDMI-9", "Left eye"), "Left eye: EDID:GONE@HDMI-9");
  EXPECT_EQ(EyeMonitorCaption(s, "", "Left eye"), std::string("Left eye: ") + Translate("lmtr.stereoout.monitor_unassigned"));
}

TEST(StereoOutputMenu, TrialWindowRollsBackAtTimeout) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  ImGuiTestContext ui;
  r.c.ChooseLayout(DisplayLayout::ActiveShutter);
  ui.Frame([&] { DrawTrialWindow(r.c); });
  EXPECT_TRUE(r.c.trialActive);
  desk.now += 16;
  ui.Frame([&] { DrawTrialWindow(r.c); });
  EXPECT_FALSE(r.c.trialActive);
  EXPECT_EQ(r.lines.back(), "Stereo output trial rolled back: confirmation timeout");
}

// The trial window's rollback button restores the previous layout, with its
// own reason.
TEST(StereoOutputMenu, TrialWindowRollbackButton) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  r.settings.displayLayout = DisplayLayout::TopBottom;
  ImGuiTestContext ui;
  r.c.ChooseLayout(DisplayLayout::ActiveShutter);
  ASSERT_TRUE(r.c.trialActive);
  // The window sizes itself over its first frames; its last line holds the
  // confirm button and, beside it, the rollback button.
  for (int i = 0; i < 3; ++i) ui.Frame([&] { DrawTrialWindow(r.c); });
  const std::string title = std::string(Translate("lmtr.stereoout.trial_title")) + "##stereoOutputTrial";
  const ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(window, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float confirm = ImGui::CalcTextSize(Translate("lmtr.stereoout.trial_confirm")).x + 2 * style.FramePadding.x;
  const float rollback = ImGui::CalcTextSize(Translate("lmtr.stereoout.trial_rollback")).x + 2 * style.FramePadding.x;
  const ImVec2 target(window->Pos.x + style.WindowPadding.x + confirm + style.ItemSpacing.x + rollback / 2,
                      window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = target;
  ui.Frame([&] { DrawTrialWindow(r.c); });
  io.MouseDown[0] = true;
  ui.Frame([&] { DrawTrialWindow(r.c); });
  io.MouseDown[0] = false;
  ui.Frame([&] { DrawTrialWindow(r.c); });
  EXPECT_FALSE(r.c.trialActive);
  EXPECT_EQ(r.lines.back(), "Stereo output trial rolled back: operator rejected mode");
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::TopBottom);
}

TEST(StereoOutputMenu, MenusDrawWithoutChanges) {
  FakeDesk desk;
  RecordingController r;
  ImGuiTestContext ui;
  bool changed = true;
  ui.Frame([&] {
    ImGui::Begin("menu");
    changed = DrawDisplayLayoutMenu(r.c, r.settings, true, true);
    changed |= DrawCalibrationMenuItem(r.c);
    DrawOutputStatus(r.c, r.settings);
    DrawStereoCaption(nullptr, false);
    ImGui::End();
  });
  EXPECT_FALSE(changed);
  EXPECT_TRUE(r.saves.empty());
}

}  // namespace
}  // namespace lumetra
