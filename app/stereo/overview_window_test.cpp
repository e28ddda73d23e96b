#include "app/stereo/overview_window.h"

#include <gtest/gtest.h>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"

namespace lumetra {
namespace {

using imagestereo::testing::SyntheticPanelProject;

class OverviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagestereo::testing::OpenAndFit(panel);
    if (HasFatalFailure()) return;
  }
  // One frame of the window at a fixed place, with the pointer and buttons given.
  int Frame(ImVec2 mouse, bool left, float wheel = 0, bool driveAllowed = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = left;
    io.MouseWheel = wheel;
    int answer = -1;
    ui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 500));
      answer = DrawOverviewWindow(state, panel, 0, {}, false, driveAllowed, {});
    });
    return answer;
  }
  ImVec2 CanvasCentre() const {
    return ImVec2(state.canvasOrigin[0] + state.canvasWidth / 2, state.canvasOrigin[1] + state.canvasHeight / 2);
  }

  ImGuiTestContext ui;
  ImageStereoPanel panel;
  OverviewWindowState state;
};

TEST_F(OverviewWindowTest, OneStripInOrderAndARebuildOnlyForRealHeightChanges) {
  const double d = *panel.NavigationHeight();
  BuildOverviewFootprints(state, panel, *panel.block, d);
  ASSERT_EQ(state.footprints.size(), 4u);
  ASSERT_EQ(state.strips.size(), 1u);
  EXPECT_EQ(state.strips[0], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_LT(state.minX, state.maxX);
  for (const OverviewFootprint& f : state.footprints) EXPECT_GE(f.polygon.size(), 3u);
  const double flying = panel.block->images[0].pose.center.z - d;
  EXPECT_FALSE(OverviewNeedsRebuild(state, *panel.block, d + 0.009 * flying, nullptr));
  bool newBlock = true;
  EXPECT_TRUE(OverviewNeedsRebuild(state, *panel.block, d + 0.011 * flying, &newBlock));
  EXPECT_FALSE(newBlock);

  state.centreX = 100;
  state.centreY = 200;
  state.scale = 0.5;
  const pg::Vec2 c = OverviewWorldToCanvas(state, {110, 190}, {10, 20}, 400, 300);
  EXPECT_DOUBLE_EQ(c.x, 20 + 200 + 10);
  EXPECT_DOUBLE_EQ(c.y, 150 + 20 + 20);
  const pg::Vec2 back = OverviewCanvasToWorld(state, c, {10, 20}, 400, 300);
  EXPECT_DOUBLE_EQ(back.x, 110);
  EXPECT_DOUBLE_EQ(back.y, 190);
}

// Ten images of one strip listed out of their order along it: one strip,
// its line through the images in their order along the flight.
TEST(OverviewFootprints, AStripListedOutOfOrderIsDrawnInItsOrderAlongTheFlight) {
  pg::PhotoBlock block = pg::testing::StripBlock(1, 10);
  const std::vector<int> listed = {4, 0, 9, 2, 7, 1, 5, 8, 3, 6};
  std::vector<pg::BlockImage> images;
  for (const int i : listed) images.push_back(block.images[static_cast<size_t>(i)]);
  block.images = images;
  ImageStereoPanel panel;
  OverviewWindowState state;
  ::testing::internal::CaptureStderr();
  BuildOverviewFootprints(state, panel, block, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[overview] 10 images, 1 strips, footprints at z 0.00"), std::string::npos) << log;
  ASSERT_EQ(state.strips.size(), 1u);
  ASSERT_EQ(state.strips[0].size(), 10u);
  std::vector<double> along;
  for (const int i : state.strips[0]) along.push_back(state.footprints[static_cast<size_t>(i)].position.x);
  const bool east = along.front() < along.back();
  for (size_t k = 1; k < along.size(); ++k)
    EXPECT_EQ(along[k] > along[k - 1], east) << "image " << k << " of the strip out of its place";
  for (const OverviewFootprint& f : state.footprints) EXPECT_EQ(f.strip, 0);
}

TEST_F(OverviewWindowTest, ClickGoesDragFollowsWheelZooms) {
  EXPECT_EQ(Frame(ImVec2(1, 1), false), kOverviewNothing);
  ASSERT_TRUE(state.fitted);
  const ImVec2 centre = CanvasCentre();
  Frame(centre, false);
  EXPECT_EQ(Frame(centre, true), kOverviewGo);
  EXPECT_TRUE(state.goRequested);
  state.goRequested = false;
  EXPECT_EQ(Frame(centre, true), kOverviewNothing);  // no move, nothing sent
  EXPECT_EQ(Frame(ImVec2(centre.x + 30, centre.y), true), kOverviewFollow);
  EXPECT_NEAR(state.goPoint.x - state.lastSent.x, 0, 1e-9);
  Frame(ImVec2(centre.x + 30, centre.y), false);

  const double scale = state.scale;
  Frame(centre, false, 1);
  EXPECT_NEAR(state.scale, scale * 0.8, 1e-12);
}

TEST_F(OverviewWindowTest, ARestingPointerDrivesTheMark) {
  Frame(ImVec2(1, 1), false);
  // A point of the open model away from the mark.
  const pg::Polygon area = panel.currentPair->ModelArea(panel.geometry.MarkHeight(), 0.2);
  ASSERT_GE(area.size(), 3u);
  const pg::Vec2 target = area[0];
  const pg::Vec2 at = OverviewWorldToCanvas(state, target, {state.canvasOrigin[0], state.canvasOrigin[1]},
                                            state.canvasWidth, state.canvasHeight);
  const ImVec2 pointer(static_cast<float>(at.x), static_cast<float>(at.y));
  int answer = 0;
  for (int frame = 0; frame < 90 && answer != kOverviewFollow; ++frame) answer = Frame(pointer, false, 0, true);
  EXPECT_EQ(answer, kOverviewFollow);
  EXPECT_TRUE(state.driving);
  const std::optional<pg::Vec3> mark = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(mark);
  EXPECT_LT(std::hypot(mark->x - target.x, mark->y - target.y), state.scale);
  // The pointer leaves: driving stops.
  Frame(ImVec2(2000, 2000), false, 0, true);
  EXPECT_FALSE(state.driving);
}

// The mark follows only a pointer that rests (below 60 pixels per second for
// 0.2 s), and a move that finds the mark within half a canvas pixel of the
// pointer sends nothing.
TEST_F(OverviewWindowTest, OnlyARestingPointerArmsTheDriveAndSmallMovesSendNothing) {
  Frame(ImVec2(1, 1), false);
  const pg::Polygon area = panel.currentPair->ModelArea(panel.geometry.MarkHeight(), 0.2);
  ASSERT_GE(area.size(), 3u);
  const pg::Vec2 at = OverviewWorldToCanvas(state, 0.5 * (area[0] + area[2]), {state.canvasOrigin[0], state.canvasOrigin[1]},
                                            state.canvasWidth, state.canvasHeight);
  // The interface takes the pointer at whole pixels.
  ImVec2 pointer(std::floor(static_cast<float>(at.x)) - 60, std::floor(static_cast<float>(at.y)));
  // Three pixels a frame at 60 frames a second: 180 pixels per second.
  for (int frame = 0; frame < 40; ++frame) {
    pointer.x += frame % 2 == 0 ? 3 : -3;
    EXPECT_NE(Frame(pointer, false, 0, true), kOverviewFollow) << "frame " << frame;
    EXPECT_FALSE(state.driving);
  }
  // At rest: a few frames past 0.2 s it drives and sends once.
  int sent = 0, frames = 0;
  for (; frames < 40 && !state.driving; ++frames) sent += Frame(pointer, false, 0, true) == kOverviewFollow;
  EXPECT_TRUE(state.driving);
  EXPECT_GE(frames, 12) << "not before 0.2 s of rest";
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(Frame(pointer, false, 0, true), kOverviewNothing) << "resting on the mark sends nothing more";
  // The mark already under the pointer's next place: that move sends nothing.
  const pg::Vec2 o{state.canvasOrigin[0], state.canvasOrigin[1]};
  const pg::Vec2 next =
      OverviewCanvasToWorld(state, {pointer.x + 1, pointer.y}, o, state.canvasWidth, state.canvasHeight);
  panel.MoveToPlanCursor({next.x, next.y, panel.geometry.MarkHeight()}, false);
  EXPECT_EQ(Frame(ImVec2(pointer.x + 1, pointer.y), false, 0, true), kOverviewNothing);
  EXPECT_EQ(Frame(ImVec2(pointer.x + 4, pointer.y), false, 0, true), kOverviewFollow);
}

TEST_F(OverviewWindowTest, WithoutABlockOnlyAMessage) {
  ImageStereoPanel empty;
  ui.Frame([&] { EXPECT_EQ(DrawOverviewWindow(state, empty, 0, {}, false, true, {}), kOverviewNothing); });
  EXPECT_EQ(state.block, nullptr);
}

// The window's own words, and those of the pair commands its context menu
// shares with the stereo menu, as the operator reads them in English.
TEST(OverviewWindowTexts, TheWindowSpeaksItsOwnWords) {
  const std::pair<const char*, const char*> texts[] = {
      {"lmtr.overview.title", "Overview"},
      {"lmtr.overview.measuring", "Measuring the ground elevation on the images..."},
      {"lmtr.stereo.fit", "Fit"},
      {"lmtr.overview.select_pair", "Select pair"},
      {"lmtr.overview.how", "Click: go - Drag: follow - Wheel: zoom"},
      {"lmtr.overview.not_a_model", "These two images do not form a stereo model."},
      {"lmtr.overview.visit_here", "Stereo here"},
      {"lmtr.menu.stereo.visit_point", "Visit point..."},
      {"lmtr.menu.stereo.lock_pair", "Lock pair"},
      {"lmtr.menu.stereo.change_pair", "Change pair"},
      {"lmtr.menu.stereo.exclude_pair", "Remove pair"},
  };
  ASSERT_EQ(ActiveLanguage(), "en");
  for (const auto& [key, english] : texts) EXPECT_STREQ(Translate(key), english) << key;
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

TEST_F(OverviewWindowTest, TwoClicksInSelectModeOpenThePair) {
  Frame(ImVec2(1, 1), false);
  const pg::Vec2 origin{state.canvasOrigin[0], state.canvasOrigin[1]};
  // Where only one image's position is nearest: its own plan position.
  const auto at = [&](int image) {
    const pg::Vec2 c = OverviewWorldToCanvas(state, state.footprints[static_cast<size_t>(image)].position, origin,
                                             state.canvasWidth, state.canvasHeight);
    return ImVec2(static_cast<float>(c.x), static_cast<float>(c.y));
  };
  const auto click = [&](ImVec2 p) {
    Frame(p, false);
    const int answer = Frame(p, true);
    Frame(p, false);
    return answer;
  };
  state.selecting = true;
  click(at(3));
  EXPECT_EQ(state.firstImage, 3);
  click(at(3));
  EXPECT_EQ(state.firstImage, 3);
  Frame(at(2), false);
  EXPECT_EQ(Frame(at(2), true), kOverviewGo);
  EXPECT_FALSE(state.selecting);
  EXPECT_EQ(panel.currentImages, (pg::ImagePair{2, 3}));
  EXPECT_TRUE(state.message.empty());
}

}  // namespace
}  // namespace lumetra
