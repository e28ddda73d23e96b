/*
 * Draws the image window frame by frame in a test ImGui context, feeds it mouse and key state
 * through ImGuiIO, and watches what reaches the fake stereo link and the host's callbacks. Input
 * has to be set before the frame that should see it.
 */
#include "app/shell/mono_image_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/foundation/settings.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/fake_stereo_link.h"

namespace lumetra {
namespace {

// The image window over a stereo view that is ready: what the wheel and the
// middle button do to the view.
class MonoImageWindowTest : public ::testing::Test {
 protected:
  // The host is filled by position, so the order must follow the fields of Host. The null one is
  // drawingKeys, which Draw tests before calling.
  MonoImageWindowTest()
      : window_({[this]() -> StereoLink& { return stereo_; }, settings_, open_,
                 [this](double factor) { zooms_.push_back(factor); }, [] {}, [] { return false; },
                 [](const std::string&) {}, [] {}, nullptr, [this] { ++heightChanges_; }}) {
    stereo_.pair = true;
    stereo_.geometry.ready = true;
  }

  void Frame() {
    ui_.Frame([this] { window_.Draw(); });
  }

  // The mouse in the middle of the window's picture, long enough to hover it.
  void MouseOverPicture() {
    Frame();
    // The part from ### on alone makes the window's id, so it is found whatever the language of
    // its title.
    const ImGuiWindow* window = ImGui::FindWindowByName("###ImageMono");
    ASSERT_NE(window, nullptr);
    ImGui::GetIO().MousePos = ImVec2(window->Pos.x + 0.5f * window->Size.x, window->Pos.y + 0.6f * window->Size.y);
    Frame();
    Frame();
  }

  ImGuiTestContext ui_;
  AppSettings settings_;
  bool open_ = true;
  FakeStereoLink stereo_;
  std::vector<double> zooms_;
  int heightChanges_ = 0;
  // Declared last, since its host refers to the settings and the open flag above.
  MonoImageWindow window_;
};

TEST_F(MonoImageWindowTest, AWheelTurnZoomsAndKeepsTheViewWhereTheOperatorPutIt) {
  ASSERT_NO_FATAL_FAILURE(MouseOverPicture());
  ASSERT_EQ(stereo_.viewsHeld, 0);
  ImGui::GetIO().MouseWheel = 1;
  Frame();
  ImGui::GetIO().MouseWheel = 0;
  // One notch gives 2 to the power 1, so 2.0. It arrives here because the default settings keep
  // the plan in step; otherwise Draw would change the magnification itself.
  ASSERT_EQ(zooms_, std::vector<double>{2.0});
  EXPECT_GE(stereo_.viewsHeld, 1);
}

TEST_F(MonoImageWindowTest, ShiftAndTheWheelMoveTheMarkAndSayItsHeightChanged) {
  ASSERT_NO_FATAL_FAILURE(MouseOverPicture());
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = true;
  io.MouseWheel = 1;
  Frame();
  io.MouseWheel = 0;
  io.KeyShift = false;
  Frame();
  EXPECT_TRUE(zooms_.empty()) << "Shift turns the wheel into the mark's height, not a zoom";
  EXPECT_EQ(heightChanges_, 1) << "the automatic elevation must learn that the operator moved the mark";
}

TEST_F(MonoImageWindowTest, AMiddleDragPansAndKeepsTheViewWhereTheOperatorPutIt) {
  ASSERT_NO_FATAL_FAILURE(MouseOverPicture());
  ImGuiIO& io = ImGui::GetIO();
  io.MouseDown[ImGuiMouseButton_Middle] = true;
  Frame();
  // Counted after the press, so the increase must come from the 30 pixel move: a press without
  // movement holds nothing.
  const int before = stereo_.viewsHeld;
  io.MousePos.x += 30;
  Frame();
  io.MouseDown[ImGuiMouseButton_Middle] = false;
  Frame();
  EXPECT_GT(stereo_.viewsHeld, before);
  EXPECT_TRUE(zooms_.empty());
}

}  // namespace
}  // namespace lumetra
