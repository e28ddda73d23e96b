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

// One keyboard serves the program's one interface window: the state is the
// frame loop's, touched only from the thread that polls the window's events.
struct TapState {
  std::array<bool, GLFW_KEY_LAST + 1> pressedThisBatch{};
  bool otherKeyPressedThisBatch = false;  // a key that is no modifier
  std::vector<HeldRelease> held;
};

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

}  // namespace detail

void KeepQuickKeyTaps(GLFWwindow* window) {
  if (window) glfwSetKeyCallback(window, detail::KeyTapEvent);
}

void ReleaseHeldKeyTaps() {
  TapState& s = State();
  s.pressedThisBatch.fill(false);
  s.otherKeyPressedThisBatch = false;
  std::vector<HeldRelease> held;
  held.swap(s.held);
  for (const HeldRelease& r : held) ImGui_ImplGlfw_KeyCallback(r.window, r.key, r.scancode, GLFW_RELEASE, r.mods);
}

}  // namespace lumetra
