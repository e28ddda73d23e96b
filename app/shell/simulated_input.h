#pragma once
// A self-test's input, put into the interface's input by the frame loop
// before every frame: while `mouse` is on, the pointer (screen pixels) and the
// left, right and middle buttons; Esc and Shift held while set; the wheel
// notches gathered since the last frame (taken by that frame).
struct ImGuiIO;

namespace lumetra {

struct SimulatedInput {
  bool mouse = false;
  float mouseX = 0, mouseY = 0;
  bool leftDown = false;
  bool rightDown = false;
  bool middleButton = false;
  bool escape = false;  // the Esc key held
  bool shift = false;
  float wheel = 0;

  // Replaces what the window reported for this frame; a simulated Esc or
  // Shift let go is let go in the interface too.
  void Apply(ImGuiIO& io);

 private:
  bool escapeHeld_ = false;
  bool shiftHeld_ = false;
};

}  // namespace lumetra
