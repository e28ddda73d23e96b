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
  std::vector<HeldRelease> held;
};

TapState& State() {
  static TapState state;
  return state;
}

}  // namespace

namespace detail {

void KeyTapEvent(GLFWwindow* window, int key, int scancode, int action, int mods) {
  TapState& s = State();
  const bool known = key >= 0 && key <= GLFW_KEY_LAST;
  if (known && action == GLFW_PRESS) s.pressedThisBatch[key] = true;
  if (known && action == GLFW_RELEASE && s.pressedThisBatch[key]) {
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
  std::vector<HeldRelease> held;
  held.swap(s.held);
  for (const HeldRelease& r : held) ImGui_ImplGlfw_KeyCallback(r.window, r.key, r.scancode, GLFW_RELEASE, r.mods);
}

}  // namespace lumetra
