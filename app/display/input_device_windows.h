#pragma once
// What the window program keeps of its input devices between frames: the
// photogrammetric mouse and the 3D mouse with their windows, the keyboard
// shortcuts window and the shortcut dispatch, and the synthetic key presses
// whose release is due in the next frame.
#include "app/display/action_dispatch.h"
#include "app/display/photo_mouse_input.h"
#include "app/display/photo_mouse_poll.h"
#include "app/display/shortcuts_window.h"
#include "app/display/space_mouse_hid.h"
#include "app/display/space_mouse_poll.h"

namespace lumetra {

struct InputDeviceWindows {
  PhotoMouseInput photoInput;
  PhotoMousePoller photo;
  SpaceMouseHid spaceHid;
  SpaceMousePoller space;
  ShortcutsWindowState shortcuts;
  ShortcutDispatchState keys;
  SyntheticInputQueue synthetic;
};

}  // namespace lumetra
