#include "app/shell/simulated_input.h"

#include <imgui.h>

namespace lumetra {

void SimulatedInput::Apply(ImGuiIO& io) {
  if (mouse) {
    io.MousePos = ImVec2(mouseX, mouseY);
    io.MouseDown[ImGuiMouseButton_Left] = leftDown;
    io.MouseDown[ImGuiMouseButton_Right] = rightDown;
    io.MouseDown[ImGuiMouseButton_Middle] = middleButton;
  }
  // The simulated Esc is let go as well: no key event of the window would do it.
  if (escape || escapeHeld_) {
    io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = escape;
    escapeHeld_ = escape;
  }
  // The simulated Shift likewise: the window library only sets the modifier
  // on its own key events, so a let-go Shift would stay down.
  if (shift || shiftHeld_) {
    io.KeyShift = shift;
    shiftHeld_ = shift;
  }
  io.MouseWheel += wheel;
  wheel = 0;
}

}  // namespace lumetra
