#include "app/display/stereo_output_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/display/desk_fixture.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"

namespace lumetra {
namespace {

// A frame's drawing: body inside a window of that name at (10, 10), 300 x 200.
template <class Body>
auto InWindow(const char* name, Body body) {
  return [name, body] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin(name);
    body();
    ImGui::End();
  };
}

// Opens the menu of the window, then its sub-menu, and gives where the item
// of the sub-menu lies; (-1, -1) when one of them is not found.
template <class Draw>
ImVec2 ItemTwoMenusDown(ImGuiTestContext& ui, Draw& draw, const char* window, const char* menu, const char* subMenu,
                        const char* item) {
  const ImVec2 first = ui.FindItem(window, Translate(menu), draw);
  if (first.x < 0) return first;
  ui.Click(first, draw);
  const ImVec2 second = ui.FindItem("##Menu_00", Translate(subMenu), draw);
  if (second.x < 0) return second;
  ImGui::GetIO().MousePos = second;
  for (int i = 0; i < 3; ++i) ui.Frame(draw);  // the sub-menu opens on hover
  return ui.FindItem("##Menu_01", Translate(item), draw);
}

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
  ui.Click(target, [&] { DrawTrialWindow(r.c); });
  EXPECT_FALSE(r.c.trialActive);
  EXPECT_EQ(r.lines.back(), "Stereo output trial rolled back: operator rejected mode");
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::TopBottom);
}

// The active-shutter path items, reached through their menus: a stored path
// in another case shows as automatic; choosing "driver" stores it and
// rebuilds; choosing the selected item again changes nothing.
// A desk of two monitors on which the active-shutter layout was chosen.
class ActiveShutterStereoMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.monitors = 2;
    r.c.ChooseLayout(DisplayLayout::ActiveShutter);
    if (r.c.EffectiveLayout() != DisplayLayout::ActiveShutter) GTEST_SKIP() << "active shutter blocked on this desk";
  }
  FakeDesk desk;
  RecordingController r;
};

TEST_F(ActiveShutterStereoMenu, PathItems) {
  r.settings.stereoActiveShutterPath = "Driver";
  ImGuiTestContext ui;
  bool changed = false;
  auto draw = InWindow("stereo menu test", [&] { changed = DrawDisplayLayoutMenu(r.c, r.settings, false, true); });
  // Opens the two menus, then clicks the item: 1 when the menu reported a
  // change, 0 when not, -1 when an item was not found.
  auto choose = [&](const char* item) {
    const ImVec2 at = ItemTwoMenusDown(ui, draw, "stereo menu test", "lmtr.stereoout.3dvision_options",
                                       "panel.shutter_setup.row.path", item);
    if (at.x < 0) return -1;
    ui.Click(at, draw);
    const int result = changed ? 1 : 0;
    ui.Click(ImVec2(600, 600), draw);  // away, so that the menus close
    return result;
  };
  // "Driver" is neither "driver" nor "app": the automatic item is the selected one.
  EXPECT_EQ(choose("lmtr.stereoout.path_auto"), 0);
  EXPECT_EQ(r.settings.stereoActiveShutterPath, "Driver");
  EXPECT_EQ(choose("lmtr.stereoout.path_driver"), 1);
  EXPECT_EQ(r.settings.stereoActiveShutterPath, "driver");
  EXPECT_TRUE(r.Logged("[stereo-output] rebuilding the output: active-shutter path changed"));
  const size_t lines = r.lines.size();
  EXPECT_EQ(choose("lmtr.stereoout.path_driver"), 0);
  EXPECT_EQ(r.settings.stereoActiveShutterPath, "driver");
  EXPECT_EQ(r.lines.size(), lines);
}

// The emitter delay slider runs from 0 to 10000 microseconds, also for a value
// typed into it (Ctrl+click): the delay goes to the emitter as it is typed.
TEST_F(ActiveShutterStereoMenu, TypedEmitterDelayStaysInRange) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  auto draw = InWindow("delay test", [&] { DrawDisplayLayoutMenu(r.c, r.settings, false, true); });
  const struct {
    const char* typed;
    float stored;
  } cases[] = {{"-250", 0.0f}, {"25000", 10000.0f}, {"1234", 1234.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const ImVec2 menu = ui.FindItem("delay test", Translate("lmtr.stereoout.3dvision_options"), draw);
    ASSERT_GE(menu.x, 0);
    ui.Click(menu, draw);
    const ImVec2 slider = ui.FindItem("##Menu_00", Translate("panel.shutter_setup.ir_delay_label"), draw);
    ASSERT_GE(slider.x, 0);
    io.KeyCtrl = true;
    ui.Click(slider, draw);
    io.KeyCtrl = false;
    for (const char* ch = c.typed; *ch; ++ch) io.AddInputCharacter(static_cast<ImWchar>(*ch));
    ui.Frame(draw);
    EXPECT_EQ(r.settings.shutterIrDelayUs, c.stored);
    ui.Click(ImVec2(600, 600), draw);  // away, so that the menu closes
  }
}

// Without a stereo output the calibration item cannot switch the pattern on,
// but a pattern left on can always be switched off; it is no saved setting.
TEST(StereoOutputMenu, CalibrationItemSwitchesALeftPatternOff) {
  FakeDesk desk;
  RecordingController r;
  ASSERT_FALSE(r.c.HasStereoOutput());
  ImGuiTestContext ui;
  bool changed = true;
  auto draw = InWindow("calibration test", [&] { changed = DrawCalibrationMenuItem(r.c); });
  const char* label = Translate("wizard.display.stereo_calibration");
  const ImVec2 at = ui.FindItem("calibration test", label, draw);
  ASSERT_GE(at.x, 0);
  ui.Click(at, draw);  // disabled
  EXPECT_FALSE(r.c.calibrationPattern);
  EXPECT_TRUE(r.lines.empty());
  r.c.calibrationPattern = true;
  ui.Click(at, draw);
  EXPECT_FALSE(r.c.calibrationPattern);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(r.Logged("[stereo-calibration] pattern OFF"));
  EXPECT_TRUE(r.saves.empty());
}

// A layout the desk cannot run stays in the list, disabled: with one monitor
// the side-by-side item does nothing; with two it is chosen.
TEST(StereoOutputMenu, BlockedLayoutIsShownButCannotBeChosen) {
  FakeDesk desk;
  RecordingController r;
  ImGuiTestContext ui;
  bool changed = false;
  auto draw = InWindow("layout test", [&] { changed = DrawDisplayLayoutMenu(r.c, r.settings, true, false); });
  const ImVec2 at = ui.FindItem("layout test", Translate("menu.stereo.layout_sbs"), draw);
  ASSERT_GE(at.x, 0);
  int count = 0;
  ASSERT_NE(r.c.LayoutBlockedReason(DisplayLayout::SideBySide, &count), nullptr);
  EXPECT_EQ(count, 1);
  ui.Click(at, draw);
  EXPECT_FALSE(changed);
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::Mono);
  desk.monitors = 2;
  ui.Click(at, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::SideBySide);
}

// The text a frame draws from where body begins up to the end of the next
// top-level window it draws (the tooltip of the hovered item, when there is
// one): the interface's text log, which that window's end closes.
template <class Body>
std::string LoggedText(ImGuiTestContext& ui, const char* window, Body body) {
  std::string text;
  ui.Frame(InWindow(window, [&] { text = ImGuiTestContext::LoggedText(body); }));
  return text;
}

// With one monitor the two layouts that need a second one stay in the list;
// hovered, they say why, with the monitors detected.
TEST(StereoOutputMenu, BlockedLayoutTooltipEndsInTheReasonWithTheCount) {
  FakeDesk desk;
  RecordingController r;
  ImGuiTestContext ui;
  auto menu = [&] { DrawDisplayLayoutMenu(r.c, r.settings, true, false); };
  auto draw = InWindow("tooltip test", menu);
  for (const char* layout : {"menu.stereo.layout_sbs", "menu.stereo.layout_tb"}) {
    SCOPED_TRACE(layout);
    ASSERT_GE(ui.FindItem("tooltip test", Translate(layout), draw).x, 0);
    const std::string text = LoggedText(ui, "tooltip test", menu);
    // The tooltip ends in the description, an empty line and the reason.
    const std::string tail = std::string(Translate(layout == std::string("menu.stereo.layout_sbs")
                                                       ? "menu.stereo.layout_sbs_desc"
                                                       : "menu.stereo.layout_tb_desc")) +
                             "\n\nHardware not available: Needs 2 extended displays (Win+P -> Extend). Detected: 1.\n";
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// A mirror recognised as a cloned pair already runs on two monitors: the
// permission item cannot be switched.
TEST(StereoOutputMenu, ClonedMirrorKeepsTheTwoMonitorItemFixed) {
  FakeDesk desk;
  desk.monitors = 2;
  desk.paths = {FakePath("DP-1", 1, "DELL", 0, true), FakePath("HDMI-1", 2, "PV", 1920),
                FakePath("HDMI-2", 2, "PV", 1920)};
  desk.Refresh();
  ASSERT_EQ(MirrorFacts().kind, 1);
  ASSERT_EQ(MirrorMonitorCount(), 2);
  RecordingController r;
  ImGuiTestContext ui;
  bool changed = false;
  auto draw = InWindow("mirror test", [&] { changed = DrawDisplayLayoutMenu(r.c, r.settings, false, true); });
  const ImVec2 item = ItemTwoMenusDown(ui, draw, "mirror test", "menu.stereo.pluraview_options",
                                       "lmtr.stereo.mirror_advanced", "menu.stereo.pluraview_allow_two_monitors");
  ASSERT_GE(item.x, 0);
  ui.Click(item, draw);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(r.settings.pluraViewAllowTwoMonitors);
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
