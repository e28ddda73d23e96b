#include "app/display/key_taps.h"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <array>
#include <vector>

namespace lumetra {
namespace {

struct HeldRelease {
  GLFWwindow* window;
  int key, scancode, mods;
};

// A key or character event kept for a later batch.
struct LaterEvent {
  GLFWwindow* window;
  bool character;
  unsigned int codepoint;
  int key, scancode, action, mods;
};

// One keyboard serves the program's one interface window: the state is the
// frame loop's, touched only from the thread that polls the window's events.
struct TapState {
  std::array<bool, GLFW_KEY_LAST + 1> pressedThisBatch{};
  bool otherKeyPressedThisBatch = false;  // a key that is no modifier
  std::vector<HeldRelease> held;
  // A line ended in this batch (Return pressed or let go): what follows waits
  // for the next batch.
  bool lineEnded = false;
  std::vector<LaterEvent> later;
};

bool EndsLine(int key) { return key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER; }

bool IsModifier(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
      return true;
    default:
      return false;
  }
}

TapState& State() {
  static TapState state;
  return state;
}

}  // namespace

namespace detail {

void KeyTapEvent(GLFWwindow* window, int key, int scancode, int action, int mods) {
  TapState& s = State();
  if (s.lineEnded) {
    s.later.push_back({window, false, 0, key, scancode, action, mods});
    return;
  }
  if (EndsLine(key) && action != GLFW_REPEAT) {
    // The line goes as typed up to its Return; what was typed after it comes
    // in the frames after the one that takes the line.
    s.lineEnded = true;
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    return;
  }
  const bool known = key >= 0 && key <= GLFW_KEY_LAST;
  if (known && action == GLFW_PRESS) {
    s.pressedThisBatch[key] = true;
    if (!IsModifier(key)) s.otherKeyPressedThisBatch = true;
  }
  // A modifier let go after a key pressed in the same batch (Alt held from
  // an earlier frame, then 4 and the release of Alt while one frame was
  // drawn) is held back too: the chord reads with its modifier.
  const bool chord = IsModifier(key) && s.otherKeyPressedThisBatch;
  if (known && action == GLFW_RELEASE && (s.pressedThisBatch[key] || chord)) {
    s.held.push_back({window, key, scancode, mods});
    return;
  }
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

void CharTapEvent(GLFWwindow* window, unsigned int codepoint) {
  TapState& s = State();
  if (s.lineEnded) {
    s.later.push_back({window, true, codepoint, 0, 0, 0, 0});
    return;
  }
  ImGui_ImplGlfw_CharCallback(window, codepoint);
}

}  // namespace detail

void KeepQuickKeyTaps(GLFWwindow* window) {
  if (!window) return;
  glfwSetKeyCallback(window, detail::KeyTapEvent);
  glfwSetCharCallback(window, detail::CharTapEvent);
}

bool KeyTapsWaiting() { return !State().later.empty(); }

void ReleaseHeldKeyTaps() {
  TapState& s = State();
  s.pressedThisBatch.fill(false);
  s.otherKeyPressedThisBatch = false;
  s.lineEnded = false;
  std::vector<HeldRelease> held;
  held.swap(s.held);
  for (const HeldRelease& r : held) ImGui_ImplGlfw_KeyCallback(r.window, r.key, r.scancode, GLFW_RELEASE, r.mods);
  // What came after a Return goes on as a batch of its own, up to the next
  // Return or the release of this one.
  std::vector<LaterEvent> later;
  later.swap(s.later);
  for (const LaterEvent& e : later) {
    if (e.character) {
      detail::CharTapEvent(e.window, e.codepoint);
    } else {
      detail::KeyTapEvent(e.window, e.key, e.scancode, e.action, e.mods);
    }
  }
}

}  // namespace lumetra
