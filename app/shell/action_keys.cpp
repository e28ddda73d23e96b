/*
 * Gathers the frame's ImGui keys and the host's answers into one ShortcutFrame, lets
 * DispatchShortcuts start actions through Run, then takes the characters named in the outcome out
 * of ImGui's text queue. Step releases due synthetic presses first, even on frames whose keys the
 * tutorial took.
 */
#include "app/shell/action_keys.h"

#include <imgui.h>

#include <algorithm>

namespace lumetra {

bool ActionKeys::Run(const std::string& id) { return RunActionOn(*host_.target, id); }

void ActionKeys::Dispatch(ActionScope scope) {
  GLFWwindow* window = host_.window();
  if (!window) return;
  ImGuiIO& io = ImGui::GetIO();
  ShortcutFrame frame;
  // The false turns off key repeat, so a held key counts as pressed once.
  frame.pressed = [](int glfwKey) { return ImGui::IsKeyPressed(glfwKey, false); };
  frame.down = [](int glfwKey) { return ImGui::IsKeyDown(glfwKey); };
  frame.ctrl = io.KeyCtrl;
  frame.shift = io.KeyShift;
  frame.alt = io.KeyAlt;
  frame.capturing = host_.capturingShortcut();
  frame.wantTextInput = io.WantTextInput;
  frame.commandLineFocused = io.WantTextInput && host_.commandLineActive();
  frame.commandLineEmpty = host_.commandLineEmpty();
  frame.stereoShown = host_.stereoShown();
  const ShortcutOutcome out =
      DispatchShortcuts(state_, frame, *host_.settings, scope, [this](const std::string& id) { return Run(id); });
  if (out.dropCharacters.empty()) return;
  ImVector<ImWchar>& queue = io.InputQueueCharacters;
  // The index advances only when nothing is erased, because erasing moves the next character into
  // slot i.
  for (int i = 0; i < queue.Size;) {
    if (std::find(out.dropCharacters.begin(), out.dropCharacters.end(), static_cast<unsigned>(queue[i])) !=
        out.dropCharacters.end()) {
      queue.erase(queue.Data + i);
    } else {
      ++i;
    }
  }
}

void ActionKeys::Step() {
  host_.synthetic().ReleaseDue(host_.window(), ImGui::GetFrameCount());
  if (host_.tutorialKeys()) return;
  Dispatch(ActionScope::Global);
}

}  // namespace lumetra
