/*
 * Drives the stereo output controller on a fake desk and checks the traces it leaves: the settings
 * it changes, the lines it logs and the reasons it gives when it asks for a save. The desk is set
 * up first, since the layout in force follows from the preferred layout and the monitors present.
 * The tests go from applying and choosing layouts to display recovery, the timed active-shutter
 * trial and the reasons a layout is blocked. The start-up test needs a real GL window, because it
 * runs Init in full.
 */
#include "app/display/stereo_output_controller.h"

#include <gtest/gtest.h>

#include "app/display/desk_fixture.h"
#include "app/foundation/gl_test_context.h"

namespace lumetra {
namespace {

using Saves = std::vector<std::string>;

// Preference and layout in force are two things. With one monitor the session runs in Mono, yet
// SideBySide stays in the settings, and as nothing stored has changed no save is asked for.
TEST(StereoOutputController, ApplyLayoutReportsAndNormalises) {
  FakeDesk desk;
  RecordingController r;
  r.settings.displayLayout = DisplayLayout::SideBySide;
  r.c.ApplyLayout();
  EXPECT_TRUE(r.Logged(std::string("Display layout: preferred ") + DisplayLayoutName(DisplayLayout::SideBySide) +
                       "; with 1 monitor(s) using " + DisplayLayoutName(DisplayLayout::Mono) + " this session."));
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::SideBySide);
  EXPECT_TRUE(r.saves.empty());

  // MirrorSimulator is replaced in the settings themselves, not just for the session, so this case
  // does need one save.
  RecordingController legacy;
  legacy.settings.displayLayout = DisplayLayout::MirrorSimulator;
  legacy.c.ApplyLayout();
  EXPECT_EQ(legacy.settings.displayLayout, DisplayLayout::SideBySide);
  EXPECT_EQ(legacy.saves, Saves{"legacy display layout remapped"});
}

// An old anaglyph layout never leaves the anaglyph profile in the settings,
// however often the layout is applied (the profile written the last time was
// already the normalised one).
TEST(StereoOutputController, ApplyLayoutKeepsTheAnaglyphProfileNormalised) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  r.settings.displayLayout = DisplayLayout::Anaglyph;
  // The second pass starts from PassiveDualPane, the value the first one ended with, and still
  // expects one save: it is asked for even when the profile already equals the result.
  for (StereoHardwareProfile before : {StereoHardwareProfile::AnaglyphSingle, StereoHardwareProfile::PassiveDualPane}) {
    r.settings.stereoHardwareProfile = before;
    r.saves.clear();
    r.c.ApplyLayout();
    EXPECT_EQ(r.settings.stereoHardwareProfile, StereoHardwareProfile::PassiveDualPane);
    EXPECT_EQ(r.saves, Saves{"anaglyph hardware profile remapped"});
    EXPECT_EQ(r.settings.displayLayout, DisplayLayout::Anaglyph);
  }
  // Any other layout stores its own profile without a save.
  r.settings.displayLayout = DisplayLayout::TopBottom;
  // Without this the save of the loop's last pass would still be in the list and the check for an
  // empty one would fail.
  r.saves.clear();
  r.c.ApplyLayout();
  EXPECT_EQ(r.settings.stereoHardwareProfile, StereoHardwareProfile::PassiveDualPaneTopBottom);
  EXPECT_TRUE(r.saves.empty());
}

TEST(StereoOutputController, DisplayRecovery) {
  FakeDesk desk;
  RecordingController r;
  // Clearing while no recovery is active must stay silent, so this comes before the first entry.
  r.c.ClearDisplayRecovery();
  EXPECT_TRUE(r.lines.empty());
  r.c.EnterDisplayRecovery("test");
  // Entering again during a recovery adds no second save; the list below holds one entry for two
  // calls.
  r.c.EnterDisplayRecovery("test");
  EXPECT_EQ(r.saves, Saves{"display recovery"});
  EXPECT_TRUE(r.settings.displayRecoveryPending);
  EXPECT_TRUE(r.Logged("Display recovery: stereo output disabled (test). Re-enable it from the Stereo menu when ready."));
  // Recovery outranks the operator's wish: with stereo enabled and a stereo layout chosen, no
  // output is wanted and the desk check stays at level 0.
  r.c.stereoEnabled = true;
  r.settings.displayLayout = DisplayLayout::ActiveShutter;
  EXPECT_FALSE(r.c.StereoWanted());
  EXPECT_EQ(r.c.DeskCheckLevel(), 0);
  r.c.ClearDisplayRecovery();
  EXPECT_FALSE(r.c.displayRecovery);
  EXPECT_FALSE(r.settings.displayRecoveryPending);
  EXPECT_EQ(r.saves.back(), "display recovery cleared");
}

TEST(StereoOutputController, ActiveShutterTrial) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  r.settings.displayLayout = DisplayLayout::TopBottom;
  // Layout and hardware profile are set as a matching pair, because the rollback further down has
  // to bring back both.
  r.settings.stereoHardwareProfile = StereoHardwareProfile::PassiveDualPaneTopBottom;
  r.c.ChooseLayout(DisplayLayout::ActiveShutter);
  r.c.ChooseLayout(DisplayLayout::ActiveShutter);  // no second trial
  EXPECT_TRUE(r.c.trialActive);
  EXPECT_TRUE(r.settings.displayRecoveryPending);
  // The trial is saved before the layout. The second choice saves the layout once more but starts
  // no trial, hence three entries. While the trial runs the recovery marker is pending, so a run
  // that ends in the middle of it leaves the marker for the next launch.
  EXPECT_EQ(r.saves, (Saves{"active-shutter trial started", "display layout", "display layout"}));
  EXPECT_DOUBLE_EQ(r.c.TrialSecondsLeft(), 15.0);
  // 20 of 15 seconds have passed: the time left stops at 0 instead of going to -5. Asking for it
  // ends nothing; the rollback is a call of its own.
  desk.now += 20;
  EXPECT_DOUBLE_EQ(r.c.TrialSecondsLeft(), 0.0);
  r.c.RollbackTrial("confirmation timeout");
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::TopBottom);
  EXPECT_EQ(r.settings.stereoHardwareProfile, StereoHardwareProfile::PassiveDualPaneTopBottom);
  EXPECT_FALSE(r.settings.displayRecoveryPending);
  EXPECT_EQ(r.saves.back(), "active-shutter trial rolled back");
  EXPECT_TRUE(r.Logged("Stereo output trial rolled back: confirmation timeout"));
  const size_t saves = r.saves.size();
  r.c.RollbackTrial(nullptr);  // no trial: nothing
  EXPECT_EQ(r.saves.size(), saves);

  // Another layout during the trial ends it without restoring anything.
  r.c.ChooseLayout(DisplayLayout::ActiveShutter);
  r.c.ChooseLayout(DisplayLayout::TopBottom);
  EXPECT_FALSE(r.c.trialActive);
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::TopBottom);
  EXPECT_FALSE(r.settings.displayRecoveryPending);

  r.c.ChooseLayout(DisplayLayout::ActiveShutter);
  // Confirming keeps the layout and drops the marker, so the next launch does not take the trial
  // for a failed one.
  r.c.ConfirmTrial();
  EXPECT_FALSE(r.c.trialActive);
  EXPECT_FALSE(r.settings.displayRecoveryPending);
  EXPECT_EQ(r.saves.back(), "active-shutter trial confirmed");
}

TEST(StereoOutputController, ChooseLayoutReportsFallback) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  // The mirror layout falls back to side by side on two monitors. The settings keep the mirror as
  // preference, so it can come into force on a desk that has enough monitors.
  r.c.ChooseLayout(DisplayLayout::BeamSplitterMirror);
  EXPECT_TRUE(r.Logged(std::string("Display layout: ") + DisplayLayoutName(DisplayLayout::BeamSplitterMirror) +
                       " unavailable with 2 monitor(s) - using " + DisplayLayoutName(DisplayLayout::SideBySide) +
                       " this session (preference kept)."));
  EXPECT_EQ(r.settings.displayLayout, DisplayLayout::BeamSplitterMirror);
  EXPECT_TRUE(r.settings.externalStereoSbsOnMonitor);
  EXPECT_EQ(r.c.configGeneration, 1);

  r.c.ChooseLayout(DisplayLayout::Mono);
  EXPECT_EQ(r.lines.back(), "Display layout: Mono");
  // A null reason is allowed and logged as "?". After a rebuild the layout counts as not applied.
  r.c.Rebuild(nullptr);
  EXPECT_EQ(r.lines.back(), "[stereo-output] rebuilding the output: ?");
  EXPECT_FALSE(r.c.layoutApplied);
}

TEST(StereoOutputController, BlockedLayouts) {
  FakeDesk desk;
  desk.monitors = 1;
  // Two connected outputs with the same numbers 1 and 0 make a cloned desk. The reason given is
  // then the cloning, not just the lack of a second monitor, and the count is 1.
  desk.paths = {FakePath("HDMI-1", 1, "BMTP024", 0, true), FakePath("DP-1", 1, "DELL", 0, true)};
  desk.Refresh();
  RecordingController r;
  int count = 0;
  EXPECT_STREQ(r.c.LayoutBlockedReason(DisplayLayout::TopBottom, &count), "stereo.blocked.stereo_monitor_cloned");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(r.c.LayoutBlockedReason(DisplayLayout::Mono, &count), nullptr);  // the layout in force
  EXPECT_STREQ(r.c.LayoutBlockedReason(DisplayLayout::BeamSplitterMirror, &count),
               "stereo.blocked.needs_three_monitors");
  // The same question gets another answer as soon as the desk has three monitors, without a new
  // controller or a rebuild.
  desk.monitors = 3;
  EXPECT_EQ(r.c.LayoutBlockedReason(DisplayLayout::BeamSplitterMirror, &count), nullptr);
}

TEST(StereoOutputController, InitWithoutSettingsStaysOff) {
  FakeDesk desk;
  // A bare controller, because Init gets neither window, settings nor save callback here. The
  // queries must still answer after that: no output, no eye image size and Mono as the layout.
  StereoOutputController c;
  std::vector<std::string> lines;
  c.Init(nullptr, nullptr, [&](const std::string& l) { lines.push_back(l); }, nullptr);
  EXPECT_TRUE(lines.empty());  // the error goes to the log, no facts lines
  EXPECT_FALSE(c.HasStereoOutput());
  int32_t w = 0, h = 0;
  EXPECT_FALSE(c.EyeImageSize(&w, &h));
  EXPECT_EQ(c.EffectiveLayout(), DisplayLayout::Mono);
}

// The recovery marker a launch finds: stale without the active-shutter
// layout, consumed with it (this run then starts with the output off and
// without the start-up probe); then the desk's monitors are written down.
class StereoOutputStart : public GlTest {};

TEST_F(StereoOutputStart, RecoveryMarkerAndDeskFacts) {
  struct Case {
    bool pending;
    DisplayLayout layout;
    Saves saves;
    bool recovery;
  };
  const Case cases[] = {
      {true, DisplayLayout::TopBottom, {"stale display recovery marker"}, false},
      {true, DisplayLayout::ActiveShutter, {"display recovery", "display recovery marker consumed"}, true},
      {false, DisplayLayout::ActiveShutter, {}, false},
  };
  for (const Case& k : cases) {
    // The cases expect 1, 2 and 0 saves, so this number tells which of them failed.
    SCOPED_TRACE(k.saves.size());
    FakeDesk desk;
    desk.monitors = 2;
    RecordingController r;
    r.settings.displayRecoveryPending = k.pending;
    r.settings.displayLayout = k.layout;
    // The callbacks write into the recorder's own lists, so Logged, LoggedStart and saves also
    // cover what happens during Init.
    r.c.Init(
        window_, &r.settings, [&r](const std::string& l) { r.lines.push_back(l); },
        [&r](const char* reason) { r.saves.push_back(reason); });
    // The marker is gone in every case, also where it started a recovery: it holds for one launch,
    // and the recovery itself goes on in displayRecovery.
    EXPECT_FALSE(r.settings.displayRecoveryPending);
    EXPECT_EQ(r.c.displayRecovery, k.recovery);
    // Here the start-up probe runs. Either of two line starts is accepted and the saves are not
    // compared.
    if (k.layout == DisplayLayout::ActiveShutter && !k.recovery) {
      EXPECT_TRUE(r.LoggedStart("[3d-vision]") || r.LoggedStart("Active shutter layout saved"));
    } else {
      EXPECT_FALSE(r.LoggedStart("[3d-vision]") || r.LoggedStart("Active shutter layout saved"));
      EXPECT_EQ(r.saves, k.saves);
    }
    EXPECT_EQ(r.Logged("Display recovery: cleared stale non-NVIDIA recovery marker."),
              k.pending && !k.recovery);
    EXPECT_EQ(r.Logged("Display recovery: persisted marker consumed by this launch - the next one starts normally."),
              k.recovery);
    EXPECT_TRUE(r.LoggedStart("[display-desk] monitors=")) << (r.lines.empty() ? "" : r.lines.front());
    EXPECT_TRUE(r.LoggedStart("[display-desk] display=1 id=")) << ::testing::PrintToString(r.lines);
    // The passes share one window, so each controller lets go of its output before the next Init
    // gets that window.
    r.c.Shutdown();
  }
}

TEST(StereoOutputController, SimulationKeepsLaunchSettings) {
  FakeDesk desk;
  EnableMirrorSimulation();
  RecordingController r;
  r.settings.displayLayout = DisplayLayout::TopBottom;
  // The copy is taken while the layout is still TopBottom; taken after the choice below, it would
  // hold SideBySide and there would be nothing to bring back.
  r.c.simulationSettings = std::make_shared<AppSettings>(r.settings);
  r.c.ChooseLayout(DisplayLayout::SideBySide);
  EXPECT_TRUE(r.saves.empty());  // only logged
  AppSettings copy = r.settings;
  // A nickname is no stereo setting, so it must survive, while the layout goes back from
  // SideBySide to the TopBottom of the launch.
  copy.monitorNicknames["x"] = "y";
  r.c.KeepLaunchStereoSettings(copy);
  EXPECT_EQ(copy.displayLayout, DisplayLayout::TopBottom);
  EXPECT_EQ(copy.monitorNicknames.size(), 1u);
}

}  // namespace
}  // namespace lumetra
