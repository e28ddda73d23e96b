#include "app/shell/stereo_switches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/fake_stereo_link.h"
#include "app/shell/shell_clock.h"

namespace lumetra {
namespace {

// Seconds until the edge pan rolls with the mouse resting in a band.
double SecondsToRoll(bool freeZone) {
  EdgePanTracker tracker;
  const double dt = 0.01;
  for (int frame = 1; frame < 200; ++frame) {
    if (tracker.Update(true, freeZone, dt, 0)) return frame * dt;
  }
  return -1;
}

TEST(StereoSwitchesTest, EdgePanRollsAfterTheMouseRests) {
  EXPECT_NEAR(SecondsToRoll(false), 0.41, 0.011);
  EXPECT_NEAR(SecondsToRoll(true), 0.21, 0.011);
  EdgePanTracker tracker;
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(tracker.Update(true, false, 0.01, 0));  // 0.3 s
  // Leaving the band forgets the rest.
  EXPECT_FALSE(tracker.Update(false, false, 0.01, 0));
  EXPECT_EQ(tracker.stillTime(), 0);
  // A moving mouse keeps it from rolling.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(tracker.Update(true, false, 0.01, 5));
}

TEST(StereoSwitchesTest, EdgePanLogsTheStartOfARollOnce) {
  // Both the plan and the 3D view roll through the tracker: each roll is logged
  // when it starts, not in the frames it goes on.
  for (const bool freeZone : {false, true}) {
    EdgePanTracker tracker;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 80; ++i) tracker.Update(true, freeZone, 0.01, 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, ::testing::ContainsRegex(std::string("\\[edge-pan\\] rolling: mouse still 0\\.(2|4)[0-9] s in the ") +
                                              (freeZone ? "free zone's band" : "edge band")))
        << log;
    EXPECT_EQ(log.find("[edge-pan]"), log.rfind("[edge-pan]")) << log;
  }
}

TEST(StereoSwitchesTest, TripSendsTheMarkBackOnlyAfterARecentSlowPoint) {
  struct Case {
    const char* name;
    double leftAfter;  // seconds after the slow point
    double distance;   // metres from the slow point when the mouse leaves
    bool held;
    bool back;
  };
  const Case cases[] = {
      {"jerk out after 1 s", 1.0, 10, false, true},
      {"jerk out after 1.6 s", 1.6, 10, false, false},
      {"shorter than three stereo pixels", 1.0, 0.29, false, false},
      {"held mark", 1.0, 10, true, false},
  };
  for (const Case& c : cases) {
    StereoTrip trip;
    trip.Over(100, 100, 0.016, 0.0, {5, 5, 1});
    const auto back = trip.Left(true, StereoTrip::Point{5 + c.distance, 5, 1}, c.held, c.leftAfter, 0.1);
    EXPECT_EQ(back.has_value(), c.back) << c.name;
    if (back) {
      EXPECT_EQ(back->x, 5) << c.name;
    }
    EXPECT_FALSE(trip.tracking()) << c.name;
  }
}

TEST(StereoSwitchesTest, PlanWidthOnTheCursor) {
  // A plan 30 times wider than the footprint goes back to 1.2 times it.
  EXPECT_DOUBLE_EQ(PlanWidthOnCursor(100, 50, 1.0, 3000), 120);
  EXPECT_DOUBLE_EQ(PlanWidthOnCursor(100, 50, 1.0, 500), 500);
  EXPECT_DOUBLE_EQ(PlanWidthOnCursor(100, 50, 4.0, 0), 240);
  EXPECT_DOUBLE_EQ(PlanWidthOnCursor(0, 0, 1.0, 70), 70);
}

TEST(StereoSwitchesTest, DenseCloudUnderTheStereoWithHysteresis) {
  // The points come in above 3 pixels apart and go out below 2.5.
  DenseUnderStereo flags;
  std::vector<bool> drawn;
  for (const double ratio : {2.7, 3.1, 2.7, 2.4}) {
    flags = NextDenseUnderStereo(flags, true, ratio, true, false);
    drawn.push_back(flags.cloud);
  }
  EXPECT_EQ(drawn, (std::vector<bool>{false, true, true, false}));
  // An unknown scale or a cloud without points never draws them.
  EXPECT_FALSE(NextDenseUnderStereo({true, true}, true, 0, false, false).cloud);
  EXPECT_FALSE(NextDenseUnderStereo({true, true}, false, 5, false, false).cloud);

  // The surface model: left out only under a cloud of the project's own whose
  // points are not drawn; the navigation cloud or the navigation surface
  // alone bring it.
  struct Case {
    bool cloudPoints;
    double ratio;
    bool otherCloud, surfaceNodes, surface;
  };
  for (const Case& c : {Case{true, 1.0, true, true, false}, Case{true, 4.0, true, false, true},
                        Case{true, 1.0, false, false, true}, Case{false, 0, false, true, true},
                        Case{false, 0, false, false, false}}) {
    EXPECT_EQ(NextDenseUnderStereo({}, c.cloudPoints, c.ratio, c.otherCloud, c.surfaceNodes).surface, c.surface)
        << c.ratio << " " << c.otherCloud;
  }
}

TEST(StereoSwitchesTest, KeysAndCharactersForTheEngine) {
  EXPECT_EQ(EngineKeyCode(ImGuiKey_Enter), 13);
  EXPECT_EQ(EngineKeyCode(ImGuiKey_KeyPadEnter), 13);
  EXPECT_EQ(EngineKeyCode(ImGuiKey_Escape), 27);
  EXPECT_EQ(EngineKeyCode(ImGuiKey_PageDown), 34);
  EXPECT_EQ(EngineKeyCode(ImGuiKey_Space), 0);
  EXPECT_FALSE(CommandLineCharacter(' '));
  EXPECT_TRUE(CommandLineCharacter('!'));
  EXPECT_TRUE(CommandLineCharacter('~'));
  EXPECT_FALSE(CommandLineCharacter(127));
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

class StereoEscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stereo_.pair = true;
    shell_.stereo.link = &stereo_;
    shell_.stereo.outputLink = &stereo_;
    shell_.stereo.switches.Put(true);
  }
  FakeStereoLink stereo_;
  AppShell shell_;
};

TEST_F(StereoEscTest, EscHoldsAndResumesUnlessItFollowsACommandEndingEsc) {
  shell_.plan.coupler.State().lastCommandEsc = SteadySeconds() - 1.5;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(shell_.stereo.switches.Esc());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("the stereo keeps going"));
  EXPECT_FALSE(shell_.stereo.switches.Held());
  shell_.plan.coupler.State().lastCommandEsc = SteadySeconds() - 2.5;
  EXPECT_TRUE(shell_.stereo.switches.Esc());
  EXPECT_TRUE(shell_.stereo.switches.Held());
  EXPECT_EQ(shell_.statusText, Translate("lmtr.status.stereo_held"));
  // Held, the Esc resumes even right after a command-ending one.
  shell_.plan.coupler.State().lastCommandEsc = SteadySeconds();
  EXPECT_TRUE(shell_.stereo.switches.Esc());
  EXPECT_FALSE(shell_.stereo.switches.Held());
  EXPECT_TRUE(shell_.plan.coupler.State().stereoResumed);
  EXPECT_TRUE(shell_.plan.coupler.TakeResume());
}

// Esc on the drawing: a cancelled program tool or line input ends it there,
// an engine tool or selection takes it, either counts as a command-ending Esc;
// only an idle engine lets the stereo's rule have it.
TEST_F(StereoEscTest, DrawingEscGoesToTheCancelTheEngineOrTheStereoInThatOrder) {
  struct Case {
    bool cancelled, busy;
    bool ends, commandEnding, held;
  };
  const Case cases[] = {
      {true, false, true, true, false},
      {true, true, true, true, false},
      {false, true, false, true, false},
      {false, false, true, false, true},
  };
  for (const Case& c : cases) {
    shell_.stereo.switches.PutHeld(false);
    shell_.plan.coupler.State().lastCommandEsc = SteadySeconds() - 10;
    bool escaped = false;
    const bool ends = DrawingEscEnds(
        c.cancelled, c.busy,
        [&] {
          escaped = true;
          shell_.plan.coupler.CommandEscaped();
        },
        [&] { return shell_.stereo.switches.Esc(); });
    EXPECT_EQ(ends, c.ends) << c.cancelled << c.busy;
    EXPECT_EQ(escaped, c.commandEnding) << c.cancelled << c.busy;
    EXPECT_EQ(shell_.stereo.switches.Held(), c.held) << c.cancelled << c.busy;
  }
  // The Esc that cancelled a program tool keeps the next one from holding the stereo.
  shell_.stereo.switches.PutHeld(false);
  DrawingEscEnds(true, false, [&] { shell_.plan.coupler.CommandEscaped(); }, [] { return false; });
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(DrawingEscEnds(false, false, [&] { shell_.plan.coupler.CommandEscaped(); },
                             [&] { return shell_.stereo.switches.Esc(); }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("the stereo keeps going"));
  EXPECT_FALSE(shell_.stereo.switches.Held());
}

TEST_F(StereoEscTest, EscWhileRoamingEndsRoamingAndKeepsTheHold) {
  shell_.plan.coupler.SetRoaming(true, "test");
  EXPECT_TRUE(shell_.stereo.switches.Esc());
  EXPECT_FALSE(shell_.plan.coupler.Roaming());
  EXPECT_FALSE(shell_.stereo.switches.Held());
  // Without a pair (or with the stereo off) the Esc belongs to others.
  stereo_.pair = false;
  EXPECT_FALSE(shell_.stereo.switches.Esc());
}

TEST_F(StereoEscTest, SwitchingTheStereoOffEndsHoldRoamingAndFinePointing) {
  shell_.plan.coupler.SetRoaming(true, "test");
  shell_.stereo.switches.PutHeld(true);
  shell_.plan.coupler.PutFinePointing(true);
  ::testing::internal::CaptureStderr();
  shell_.stereo.switches.SetOn(false, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[roam] off (the stereo is off)"));
  EXPECT_THAT(log, ::testing::HasSubstr("[stereo] off (?)"));
  EXPECT_FALSE(shell_.stereo.switches.Held() || shell_.plan.coupler.Roaming() || shell_.plan.coupler.FinePointing() ||
               shell_.stereo.switches.On());
  // A caller that switches it on (the project analysis, a scenario) has it
  // on, stereo output or not; the menu and the toolbar gate it themselves.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(shell_.stereo.switches.SetOn(true, "smoke run"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("[stereo] on (smoke run)"));
  EXPECT_TRUE(shell_.stereo.switches.On());
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The stereo output draws the cloud's points only while the stereo navigates
// on the cloud, the operator shows the cloud in the stereo, and the cloud's
// shaded relief (points far apart on screen) does not stand for them.
TEST(CloudPointsInStereo, OnTheCloudShownAndNotStoodForByItsRelief) {
  struct Case {
    bool onCloud, shown, relief, drawn;
  };
  const Case cases[] = {
      {true, true, false, true},    // on the cloud, its points fill the view
      {true, true, true, false},    // its relief stands for them
      {false, true, false, false},  // navigating on the photographs
      {true, false, false, false},  // the operator hid the cloud in the stereo
  };
  for (const Case& c : cases) {
    FakeStereoLink stereo;
    AppShell shell;
    shell.stereo.link = &stereo;
    shell.stereo.outputLink = &stereo;
    stereo.cloud = c.onCloud;
    shell.settings.denseShowStereo = c.shown;
    shell.stereo.denseUnder.cloud = c.relief;
    EXPECT_EQ(shell.stereo.CloudPointsInStereo(), c.drawn) << c.onCloud << c.shown << c.relief;
  }
}

}  // namespace
}  // namespace lumetra
