// The stereo side hears of the project from the session: the block is held
// for the project that opened and forgotten when it closes, and on an
// ordinary monitor the image window comes with the project's drawing.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/display/space_mouse_poll.h"
#include "app/shell/blocked_job_test.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/shell/stereo_presenter.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_panel_fixture.h"
#include "app/stereo/stereo_navigation.h"
#include "app/foundation/display_layout.h"
#include "app/foundation/settings.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

class StereoWindowsShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
  }
  std::filesystem::path folder_;
};

// A stereo output that presents its frames (a stereo monitor in use).
class PresentingOutput : public FakeStereoLink {
 public:
  bool Presenting() const override { return true; }
};

TEST_F(StereoWindowsShellTest, TheBlockFollowsTheProjectAndTheImageWindowComesWithItsDrawing) {
  ASSERT_FALSE(shell_.stereo.imageViewOpen);
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  EXPECT_EQ(shell_.stereo.blockFolder, folder_);
  EXPECT_TRUE(shell_.stereo.imageViewOpen);
  shell_.CloseProject();
  EXPECT_TRUE(shell_.stereo.blockFolder.empty());
  // Closed between two projects, it comes again with the next one's drawing.
  shell_.stereo.imageViewOpen = false;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  EXPECT_TRUE(shell_.stereo.imageViewOpen);
}

TEST_F(StereoWindowsShellTest, AnOutputThatPresentsKeepsTheImageWindowClosed) {
  PresentingOutput output;
  shell_.stereo.outputLink = &output;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  EXPECT_FALSE(shell_.stereo.imageViewOpen);
  EXPECT_FALSE(shell_.frameActions.Pending("image-window-choice"));
  shell_.CloseProject();
  shell_.stereo.outputLink = &stereo_;
}

TEST_F(StereoWindowsShellTest, AModalJobAtTheOpenMakesTheImageWindowWaitForItsEnd) {
  std::atomic<bool> release{false};
  shell_.modalJob = BlockedJob(release);
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  EXPECT_FALSE(shell_.stereo.imageViewOpen);
  EXPECT_TRUE(shell_.frameActions.Pending("image-window-choice"));
  release = true;
  lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); }, std::chrono::milliseconds(2));
  ASSERT_EQ(shell_.modalJob, nullptr);
  Frame();
  EXPECT_TRUE(shell_.stereo.imageViewOpen);
  EXPECT_FALSE(shell_.frameActions.Pending("image-window-choice"));
}

// A project left navigating on the cloud asks for it again when it opens: the
// request waits for the stereo to show a pair and for a cloud to navigate on.
TEST_F(StereoWindowsShellTest, TheCloudNavigationAskedByTheStereoStateWaitsForAPairAndACloud) {
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  stereo_.pair = stereo_.output = true;
  stereo_.cloudRequested = true;
  Frame();  // the stereo is off
  EXPECT_TRUE(stereo_.cloudRequested);
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  Frame();  // no view yet
  EXPECT_TRUE(stereo_.cloudRequested);
  stereo_.geometry.ready = true;
  Frame();  // nothing to navigate on
  EXPECT_TRUE(stereo_.cloudRequested);
  EXPECT_FALSE(stereo_.cloud);
  stereo_.grid = true;
  Frame();
  EXPECT_TRUE(stereo_.cloud);
  EXPECT_FALSE(stereo_.cloudRequested);
  shell_.stereo.switches.SetOn(false, "test");
}

// The 3D mouse moves the stereo model when it is the view in use: a pan and
// a whole zoom step both leave the view as the operator placed it, so a
// later refit of the panel keeps it.
TEST_F(StereoWindowsShellTest, TheThreeDMouseHoldsTheStereoViewItPansOrZooms) {
  shell_.stereo.imageViewOpen = true;
  stereo_.pair = true;
  stereo_.geometry.ready = true;
  const SpaceMouseHost space = shell_.InputDevicesHost().space;
  ASSERT_TRUE(space.stereoInUse());
  struct Case {
    const char* name;
    double px, py, zoomSteps;
  };
  for (const Case& c : {Case{"pan", 12, -4, 0}, Case{"zoom in", 0, 0, 1}, Case{"zoom out", 0, 0, -2}}) {
    const int before = stereo_.viewsHeld;
    space.panZoom(c.px, c.py, c.zoomSteps);
    EXPECT_GT(stereo_.viewsHeld, before) << c.name;
  }
}

// An output presenting eyes of 1920 x 1080 pixels.
class FullHdOutput : public FakeStereoLink {
 public:
  bool EyeSize(int& w, int& h) const override {
    w = 1920;
    h = 1080;
    return true;
  }
};

// What the overview draws over the block comes from the rest of the program:
// the point the mark measured last while it is recent, the output's eye size
// for the stereo's footprint; and its "Visit point..." opens the visit.
TEST_F(StereoWindowsShellTest, TheOverviewShowsTheRecentMeasuredPointAndItsMenuOpensTheVisit) {
  std::filesystem::path blockJson;
  ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(projects_ / "two", "two", blockJson));
  shell_.projectWindows.FinishOpenProject(projects_ / "two", "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(shell_.stereo.panel->block);

  ImageStereoPanel& panel = *shell_.stereo.panel;
  const auto now = std::chrono::steady_clock::now();
  panel.cursorRemembered = true;
  panel.rememberedCursor = {512.5, -40.25};
  for (const int age : {0, 23, 25}) {
    panel.rememberedCursorTime = now - std::chrono::seconds(age);
    const OverviewOverlay overlay = shell_.stereo.OverviewOverlayAt(now);
    EXPECT_EQ(overlay.rememberedShown, age < 24) << age << " s";
    if (overlay.rememberedShown) EXPECT_DOUBLE_EQ(overlay.rememberedPoint.x, 512.5);
  }
  panel.cursorRemembered = false;
  EXPECT_FALSE(shell_.stereo.OverviewOverlayAt(now).rememberedShown);

  EXPECT_EQ(shell_.stereo.OverviewOverlayAt(now).outputWidth, 0);  // no output presents
  FullHdOutput output;
  shell_.stereo.outputLink = &output;
  const OverviewOverlay presented = shell_.stereo.OverviewOverlayAt(now);
  EXPECT_EQ(presented.outputWidth, 1920);
  EXPECT_EQ(presented.outputHeight, 1080);
  shell_.stereo.outputLink = &stereo_;

  ASSERT_FALSE(shell_.stereo.navigator->visitWindowOpen);
  shell_.stereo.overview->visitRequested = true;
  Frame();
  EXPECT_FALSE(shell_.stereo.overview->visitRequested);
  EXPECT_TRUE(shell_.stereo.navigator->visitWindowOpen);
  shell_.CloseProject();
}

// A pointer resting on the overview carries the mark only while the operator
// has not held it: held, the pointer may rest there as long as it likes.
TEST_F(StereoWindowsShellTest, ARestingPointerOnTheOverviewLeavesAHeldMarkWhereItIs) {
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ImageStereoPanel& panel = *shell_.stereo.panel;
  imagestereo::testing::OpenAndFit(panel);
  if (HasFatalFailure()) return;
  stereo_.pair = true;
  stereo_.geometry.ready = true;
  shell_.stereo.switches.Put(true);
  OverviewWindowState& overview = *shell_.stereo.overview;
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&](ImVec2 pointer) {
    io.MousePos = pointer;
    ui_.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 500));
      shell_.stereo.OverviewStep();
    });
  };
  frame(ImVec2(1, 1));
  ASSERT_TRUE(overview.fitted);
  // A point of the open model away from the mark.
  const pg::Polygon area = panel.currentPair->ModelArea(panel.geometry.MarkHeight(), 0.2);
  ASSERT_GE(area.size(), 3u);
  const pg::Vec2 at = OverviewWorldToCanvas(overview, area[0], {overview.canvasOrigin[0], overview.canvasOrigin[1]},
                                            overview.canvasWidth, overview.canvasHeight);
  const ImVec2 pointer(static_cast<float>(at.x), static_cast<float>(at.y));
  const std::optional<pg::Vec3> before = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(before);

  shell_.stereo.switches.PutHeld(true);
  for (int i = 0; i < 60; ++i) frame(pointer);
  EXPECT_FALSE(overview.driving);
  const std::optional<pg::Vec3> held = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(held);
  EXPECT_NEAR(held->x, before->x, 1e-9);
  EXPECT_NEAR(held->y, before->y, 1e-9);

  shell_.stereo.switches.PutHeld(false);
  for (int i = 0; i < 60 && !overview.driving; ++i) frame(pointer);
  EXPECT_TRUE(overview.driving);
  frame(pointer);
  const std::optional<pg::Vec3> driven = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(driven);
  EXPECT_LT(std::hypot(driven->x - area[0].x, driven->y - area[0].y), overview.scale);
  shell_.stereo.switches.Put(false);
}

// "How to move around" from the Stereo menu shows the card at once, also on
// the welcome screen and while the drawing is not open yet.
TEST_F(StereoWindowsShellTest, TheNavigationCardAskedFromTheMenuComesWithoutADrawing) {
  ASSERT_FALSE(shell_.ProjectOpen());
  const std::vector<MenuEntry> menu = shell_.mainMenu.StereoMenuEntries();
  const MenuEntry* item = FindMenuEntry(menu, "lmtr.menu.stereo.nav_card");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->enabled);
  item->action();
  Frame();
  Frame();
  const ImGuiWindow* card = ImGui::FindWindowByName("###NavCard");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->Active && !card->Hidden);
  EXPECT_TRUE(shell_.stereo.navigator->cardRequested);
}

// While roaming is on, a pointer that reaches the stereo monitor is taken back
// to the centre of the view; without that, nothing asks for the centre.
TEST_F(StereoWindowsShellTest, APointerOnTheStereoMonitorWhileRoamingIsTakenBackToTheCentre) {
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  imagestereo::testing::OpenAndFit(*shell_.stereo.panel);
  if (HasFatalFailure()) return;
  stereo_.pair = true;
  stereo_.geometry.ready = true;
  shell_.stereo.switches.Put(true);
  StereoNavigator& navigator = *shell_.stereo.navigator;
  ASSERT_TRUE(navigator.StereoLive());
  shell_.plan.coupler.SetRoaming(true, "test");
  ASSERT_TRUE(shell_.plan.coupler.Roaming());
  EXPECT_TRUE(shell_.plan.coupler.TakePointerToCentre()) << "the switch's own request";

  shell_.stereo.RoamStep();
  EXPECT_FALSE(shell_.plan.coupler.TakePointerToCentre()) << "the pointer is not on the stereo monitor";
  navigator.roamingOnMonitorRequest = true;
  shell_.stereo.RoamStep();
  EXPECT_TRUE(navigator.roaming);
  EXPECT_TRUE(shell_.plan.coupler.TakePointerToCentre());
  shell_.stereo.switches.Put(false);
}

// The mark on the beam-splitter mirror: the default small point becomes a
// larger point cross while that output is active; any other output, an
// output not active, or a look the operator chose keeps the look.
TEST(MarkStyleOnOutputTest, TheMirrorTakesALargerCrossInPlaceOfTheDefaultPoint) {
  const int mirror = static_cast<int>(DisplayLayout::BeamSplitterMirror);
  const StereoMarkStyle defaults;
  const StereoMarkStyle shown = MarkStyleOnOutput(defaults, true, mirror);
  EXPECT_EQ(shown.shape, MarkShape::PointCross);
  EXPECT_FLOAT_EQ(shown.radiusPx, 3);
  EXPECT_FLOAT_EQ(shown.crossArmHalfPx, 20);
  EXPECT_FLOAT_EQ(shown.thicknessPx, 3);
  EXPECT_EQ(shown.color, defaults.color);
  StereoMarkStyle chosen;
  chosen.thicknessPx = 4;
  struct Case {
    StereoMarkStyle style;
    bool active;
    int layout;
  };
  for (const Case& c : {Case{defaults, false, mirror}, Case{defaults, true, static_cast<int>(DisplayLayout::SideBySide)},
                        Case{chosen, true, mirror}}) {
    const StereoMarkStyle kept = MarkStyleOnOutput(c.style, c.active, c.layout);
    EXPECT_EQ(kept.shape, c.style.shape);
    EXPECT_FLOAT_EQ(kept.crossArmHalfPx, c.style.crossArmHalfPx);
    EXPECT_FLOAT_EQ(kept.thicknessPx, c.style.thicknessPx);
  }
}

// The hint's text in eye pixels, scaled with the eye to its target and set
// low in it, centred across.
TEST(StereoHintPlaceTest, TheHintScalesWithTheEyeAndSitsLowInTheTarget) {
  EXPECT_EQ(HintFontHeight(360), 16);   // small eyes: at least 16
  EXPECT_EQ(HintFontHeight(1080), 30);  // 1080 / 36
  EXPECT_EQ(HintFontHeight(2160), 48);  // at most 48
  // An eye of 1920 x 1080 shown in a target half as wide (side by side).
  const PixelRect place = HintPlace(PixelRect{960, 0, 960, 1080}, 1920, 1080, 400, 60);
  EXPECT_EQ(place, (PixelRect{960 + 380, 1080 - 65 - 60, 200, 60}));
  EXPECT_TRUE(HintPlace(PixelRect{0, 0, 100, 100}, 0, 100, 10, 10).Empty());
}

}  // namespace
}  // namespace lumetra
