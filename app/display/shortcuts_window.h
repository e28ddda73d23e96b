#pragma once
// The keyboard shortcuts window: the key preset, and per action its key,
// changed by pressing the new key, cleared or returned to the preset. The
// shell keeps the state and saves the settings when the window reports a
// change ("keyboard shortcuts changed").
#include <functional>
#include <string>

#include "app/foundation/key_names.h"

namespace lumetra {

struct AppSettings;

struct ShortcutsWindowState {
  bool open = false;
  std::string captureId;  // the action waiting for its new key; "" when none
  std::string message;
  int keysFrame = -1;  // the last frame whose keys the capture read
};

// The keys of this frame belong to the capture: one is running, or it read
// this frame's keys and ended on them, so that the key pressed for it runs no
// shortcut later in the same frame.
bool CaptureHoldsKeys(const ShortcutsWindowState& state, int frame);

// The program's key code (512..666) of a GLFW key, 0 for keys without one.
int KeyFromGlfwKey(int glfwKey);

// The bound key was pressed: the modifiers held equal the binding's and one of
// the window system's keys that stand for its key reads as pressed. The
// interface library indexes its key state by the window system's (GLFW) codes,
// so the binding's program key code is matched through KeyFromGlfwKey.
bool BindingPressed(const KeyBinding& binding, bool ctrl, bool shift, bool alt,
                    const std::function<bool(int glfwKey)>& pressed);

// One captured key press: key is a program key code (0 for none this frame).
// Returns true when the settings changed.
bool CaptureShortcutKey(ShortcutsWindowState& state, AppSettings& settings, int key, bool escape, bool ctrl,
                        bool shift, bool alt);

// The window of one frame (ends any capture when closed); true when the
// settings changed.
bool DrawShortcutsWindow(ShortcutsWindowState& state, AppSettings& settings);

}  // namespace lumetra
