#include "app/display/shortcuts_window.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/display/action_dispatch.h"
#include "app/foundation/action_registry.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/key_names.h"
#include "app/foundation/settings.h"

namespace lumetra {
namespace {

constexpr int F(int n) { return kKeyF1 + n - 1; }

TEST(ShortcutsWindow, GlfwKeys) {
  EXPECT_EQ(KeyFromGlfwKey(GLFW_KEY_F7), F(7));
  EXPECT_EQ(KeyFromGlfwKey(GLFW_KEY_A), kKeyA);
  EXPECT_EQ(KeyFromGlfwKey(GLFW_KEY_KP_ADD), kKeyKeypadAdd);
  EXPECT_EQ(KeyFromGlfwKey(GLFW_KEY_WORLD_1), kKeyNone);
}

// Every key of both presets is one that a keyboard can press: the window
// system's key that the user presses matches the stored binding, and the
// modifiers must be the binding's.
TEST(ShortcutsWindow, EveryPresetBindingMatchesThePressedKey) {
  int count = 0;
  const ActionDef* actions = Actions(&count);
  for (int i = 0; i < count; ++i)
    for (const KeyBinding& b : {actions[i].preset0, actions[i].preset1}) {
      if (b.key == kKeyNone) continue;
      int pressedKey = 0;
      const auto press = [&](int g) { return KeyFromGlfwKey(g) == b.key && (pressedKey = g) != 0; };
      EXPECT_TRUE(BindingPressed(b, b.ctrl, b.shift, b.alt, press)) << actions[i].id;
      EXPECT_FALSE(BindingPressed(b, !b.ctrl, b.shift, b.alt, press)) << actions[i].id;
    }
  const KeyBinding ctrlS{kKeyA + ('S' - 'A'), true, false, false};
  EXPECT_TRUE(BindingPressed(ctrlS, true, false, false, [](int g) { return g == GLFW_KEY_S; }));
  // The interface library's own key numbering is not what it indexes by.
  EXPECT_FALSE(BindingPressed(ctrlS, true, false, false, [](int g) { return g == kKeyA + ('S' - 'A'); }));
  EXPECT_FALSE(BindingPressed(KeyBinding{}, false, false, false, [](int) { return true; }));
}

TEST(ShortcutsWindow, Capture) {
  AppSettings s;
  ShortcutsWindowState state;
  state.captureId = "stereo.roam";
  // Ctrl alone has no name: nothing taken.
  EXPECT_FALSE(CaptureShortcutKey(state, s, kKeyLeftCtrl, false, true, false, false));
  EXPECT_EQ(state.captureId, "stereo.roam");
  // Enter is reserved: refused, still waiting.
  EXPECT_FALSE(CaptureShortcutKey(state, s, kKeyEnter, false, false, false, false));
  EXPECT_FALSE(state.message.empty());
  EXPECT_EQ(state.captureId, "stereo.roam");
  // F7 belongs to "stereo.autoZ" in preset 0: moved.
  EXPECT_TRUE(CaptureShortcutKey(state, s, F(7), false, false, false, false));
  EXPECT_TRUE(state.captureId.empty());
  EXPECT_NE(state.message.find("F7"), std::string::npos);
  EXPECT_EQ(s.EffectiveBinding("stereo.roam"), (KeyBinding{F(7), false, false, false}));
  EXPECT_EQ(s.EffectiveBinding("stereo.autoZ").key, kKeyNone);

  state.captureId = "help.manual";
  EXPECT_TRUE(CaptureShortcutKey(state, s, F(7), false, true, true, false));
  EXPECT_EQ(s.EffectiveBinding("help.manual"), (KeyBinding{F(7), true, true, false}));
  state.captureId = "help.manual";
  EXPECT_FALSE(CaptureShortcutKey(state, s, kKeyNone, true, false, false, false));  // Esc
  EXPECT_TRUE(state.captureId.empty());
}

TEST(ShortcutsWindow, ClosedWindowEndsCapture) {
  ImGuiTestContext ui;
  AppSettings s;
  ShortcutsWindowState state;
  state.captureId = "help.manual";
  bool changed = true;
  ui.Frame([&] { changed = DrawShortcutsWindow(state, s); });
  EXPECT_FALSE(changed);
  EXPECT_TRUE(state.captureId.empty());
  state.open = true;
  ui.Frame([&] { changed = DrawShortcutsWindow(state, s); });
  EXPECT_FALSE(changed);
}

// The key pressed for a capture runs nothing else: the drawing's shortcuts,
// checked after the window in the same frame, stay quiet though the capture
// has just ended and bound that very key; on the next press the key runs the
// action.
TEST(ShortcutsWindow, CapturedKeyRunsNoShortcutInItsFrame) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  AppSettings s;
  ShortcutsWindowState state;
  state.open = true;
  state.captureId = "stereo.snapZ";
  std::vector<std::string> ran;
  const auto frame = [&] {
    ui.Frame([&] {
      DrawShortcutsWindow(state, s);
      ShortcutDispatchState dispatch;
      ShortcutFrame f;
      f.pressed = [](int g) { return ImGui::IsKeyPressed(g, false); };
      f.down = [](int g) { return ImGui::IsKeyDown(g); };
      f.ctrl = io.KeyCtrl;
      f.capturing = CaptureHoldsKeys(state, ImGui::GetFrameCount());
      const ShortcutOutcome out = DispatchShortcuts(dispatch, f, s, ActionScope::Drawing,
                                                    [](const std::string&) { return true; });
      ran.insert(ran.end(), out.ran.begin(), out.ran.end());
    });
  };
  frame();
  io.KeysDown[GLFW_KEY_F9] = true;
  frame();
  EXPECT_TRUE(state.captureId.empty());
  EXPECT_EQ(s.EffectiveBinding("stereo.snapZ"), (KeyBinding{F(9), false, false, false}));
  EXPECT_TRUE(ran.empty());
  io.KeysDown[GLFW_KEY_F9] = false;
  frame();
  io.KeysDown[GLFW_KEY_F9] = true;
  frame();
  EXPECT_EQ(ran, std::vector<std::string>{"stereo.snapZ"});

  // Esc ends a capture with nothing changed, and is no shortcut in its frame.
  io.KeysDown[GLFW_KEY_F9] = false;
  state.captureId = "stereo.snapZ";
  frame();
  io.KeysDown[GLFW_KEY_ESCAPE] = true;
  frame();
  EXPECT_TRUE(state.captureId.empty());
  EXPECT_EQ(s.EffectiveBinding("stereo.snapZ").key, F(9));
  EXPECT_FALSE(CaptureHoldsKeys(state, ImGui::GetFrameCount() + 1));
}

}  // namespace
}  // namespace lumetra
