#include "app/display/stereo_output_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>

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
