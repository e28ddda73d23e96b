#include "app/display/key_taps.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lumetra {
namespace {

// What the interface saw of Alt and 4 in each frame.
struct Seen {
  bool fourPressed, fourDown, alt;
};

// Feeds each frame's batch of key events through the keeper, then starts the
// frame as the program's loop does.
// A hidden window with an interface context on it, for the length of a test.
struct InterfaceWindow {
  InterfaceWindow() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(320, 120, "taps", nullptr, nullptr);
    context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui_ImplGlfw_InitForOther(window, false);
  }
  ~InterfaceWindow() {
    ReleaseHeldKeyTaps();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    glfwDestroyWindow(window);
  }
  GLFWwindow *window = nullptr;
  ImGuiContext *context = nullptr;
};

std::vector<Seen>
PlayFrames(const std::vector<std::vector<std::pair<int, int>>> &batches) {
  InterfaceWindow ui;
  GLFWwindow *window = ui.window;
  std::vector<Seen> seen;
  for (const auto &batch : batches) {
    ReleaseHeldKeyTaps();
    for (const auto &[key, action] : batch)
      detail::KeyTapEvent(window, key, 0, action, 0);
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    seen.push_back({ImGui::IsKeyPressed(GLFW_KEY_4, false),
                    ImGui::IsKeyDown(GLFW_KEY_4), ImGui::GetIO().KeyAlt});
    ImGui::Render();
  }
  return seen;
}

TEST(KeyTaps, ATapWithinOneSlowFrameIsOnePressWithItsModifier) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  constexpr int kAlt = GLFW_KEY_LEFT_ALT, kFour = GLFW_KEY_4;
  // Alt+4 pressed and let go while one frame was drawn: the next frame sees
  // it once, with Alt, and the one after sees both up.
  std::vector<Seen> seen = PlayFrames({{},
                                       {{kAlt, GLFW_PRESS},
                                        {kFour, GLFW_PRESS},
                                        {kFour, GLFW_RELEASE},
                                        {kAlt, GLFW_RELEASE}},
                                       {},
                                       {}});
  EXPECT_FALSE(seen[0].fourDown);
  EXPECT_TRUE(seen[1].fourPressed && seen[1].fourDown && seen[1].alt);
  EXPECT_FALSE(seen[2].fourPressed || seen[2].fourDown || seen[2].alt);
  EXPECT_FALSE(seen[3].fourPressed || seen[3].fourDown);
  // A key held over several frames is let go in the frame its release comes,
  // and two taps in two frames are two presses.
  seen = PlayFrames({{{kFour, GLFW_PRESS}},
                     {},
                     {{kFour, GLFW_RELEASE}},
                     {{kFour, GLFW_PRESS}, {kFour, GLFW_RELEASE}},
                     {}});
  EXPECT_TRUE(seen[0].fourPressed && seen[0].fourDown);
  EXPECT_TRUE(seen[1].fourDown && !seen[1].fourPressed);
  EXPECT_FALSE(seen[2].fourDown);
  EXPECT_TRUE(seen[3].fourPressed && seen[3].fourDown);
  EXPECT_FALSE(seen[4].fourDown);
  // Alt went down in an earlier frame; 4 and the release of Alt come during
  // one frame: the chord is seen with Alt. Alt let go before 4 is pressed
  // makes a plain 4.
  seen = PlayFrames(
      {{{kAlt, GLFW_PRESS}},
       {{kFour, GLFW_PRESS}, {kFour, GLFW_RELEASE}, {kAlt, GLFW_RELEASE}},
       {}});
  EXPECT_TRUE(seen[1].fourPressed && seen[1].alt);
  EXPECT_FALSE(seen[2].fourDown || seen[2].alt);
  seen = PlayFrames(
      {{{kAlt, GLFW_PRESS}},
       {{kAlt, GLFW_RELEASE}, {kFour, GLFW_PRESS}, {kFour, GLFW_RELEASE}},
       {}});
  EXPECT_TRUE(seen[1].fourPressed && !seen[1].alt);
}

// Lines typed ahead of a slow frame reach a one-line field one by one: three
// coordinates, each ended by Return, typed while one frame was drawn, are
// three lines, none run into the next.
TEST(KeyTaps, LinesTypedWithinOneSlowFrameAreTakenLineByLine) {
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  const std::vector<std::string> typed = {"500000.000,4999984.822,101.250",
                                          "500020.000,4999979.822,102.250",
                                          "500040.000,4999984.822,103.250"};
  std::vector<std::string> lines;
  char buffer[128] = {};
  {
    InterfaceWindow ui;
    GLFWwindow *window = ui.window;
    for (int frame = 0; frame < 14; ++frame) {
      ReleaseHeldKeyTaps();
      if (frame == 3) { // the field is active by then
        for (const std::string &line : typed) {
          for (char c : line)
            detail::CharTapEvent(window, static_cast<unsigned char>(c));
          detail::KeyTapEvent(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
          detail::KeyTapEvent(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
        }
      }
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("command");
      if (frame == 0)
        ImGui::SetKeyboardFocusHere();
      if (ImGui::InputText("##line", buffer, sizeof buffer,
                           ImGuiInputTextFlags_EnterReturnsTrue)) {
        lines.emplace_back(buffer);
        buffer[0] = '\0';
        ImGui::SetKeyboardFocusHere(-1);
      }
      ImGui::End();
      ImGui::Render();
    }
    EXPECT_FALSE(KeyTapsWaiting());
  }
  EXPECT_EQ(lines, typed);
}

} // namespace
} // namespace lumetra
