#pragma once
// One frame of the interface, kept whole against what can break it: the
// window library's events taken in the middle of a frame, and a failed check
// of the interface library (interface_checks.h).
//
// The interface reads its modifier flags once, when a frame starts, and
// refuses a frame whose modifier keys changed before it ended; a blocking
// dialog (the desktop's file chooser) takes the window library's events when
// it returns, so Ctrl, Shift or Alt pressed meanwhile come in mid-frame.
#include <functional>

struct GLFWwindow;

namespace lumetra::platform {

// Runs one interface frame (from the back ends' NewFrame to Render). A failed
// check inside it has been logged; the frame's open windows and stacks are
// closed and the frame is ended without drawing: false then.
bool RunInterfaceFrame(const std::function<void()>& frame);

// The interface's keys set to what the window library holds for the window
// now (a key it let go on losing the focus is up), with the merged modifier
// flags to match. For the return of a blocking dialog.
void TakeWindowKeyState(GLFWwindow* window);

// Just before the frame ends: when a modifier key came or went during the
// frame, the frame's merged flags follow it.
void KeepModifierFlagsInStep();

}  // namespace lumetra::platform
