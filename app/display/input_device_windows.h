#pragma once
// The window program's input devices between frames: the photogrammetric
// mouse and the 3D mouse with their windows, the keyboard shortcuts window,
// the synthetic key presses whose release is due in the next frame, and the
// Tools menu that opens those windows.
// One for the whole run; constructing it opens no device and starts no
// thread (the first Step attaches the photogrammetric mouse, the 3D mouse's
// reader starts when its settings enable it).
#include <cstdint>
#include <functional>
#include <memory>

#include "app/display/photo_mouse_poll.h"
#include "app/display/space_mouse_poll.h"

struct GLFWwindow;

namespace lumetra {

struct AppSettings;
class SyntheticInputQueue;

class InputDeviceWindows {
 public:
  // What the devices need of the program around them. The photo and space
  // records are handed to the pollers as they stand; the photo record's
  // window is set from `window` each frame.
  struct Host {
    AppSettings* settings = nullptr;  // photoMouse, spaceMouse and the key bindings
    std::function<GLFWwindow*()> window;  // the main window; null before it exists
    std::function<void(const char*)> saveSettings;
    PhotoMouseHost photo;
    SpaceMouseHost space;
    // The Tools menu's entries after the input devices' own.
    std::function<void()> drawMoreTools;
  };
  explicit InputDeviceWindows(Host host);
  ~InputDeviceWindows();
  InputDeviceWindows(const InputDeviceWindows&) = delete;
  InputDeviceWindows& operator=(const InputDeviceWindows&) = delete;

  // Once per frame with a window: both devices polled, then their open
  // windows and the shortcuts window drawn.
  void Step();
  // The Tools menu of the main menu bar.
  void DrawToolsMenu();
  // The photogrammetric mouse lets the window go and the 3D mouse's reader
  // stops; while the window still exists.
  void Shutdown();

  // While the photogrammetric mouse holds the pointer, the pointer is held at
  // the window point from now on and the answer is true; otherwise false, and
  // the caller places the pointer itself.
  bool MoveHeldPointer(int32_t x, int32_t y);

  bool ShortcutsWindowOpen() const;
  bool PhotoMouseDialogOpen() const;
  bool SpaceMousePanelOpen() const;
  void ToggleShortcutsWindow();
  void TogglePhotoMouseDialog();
  void ToggleSpaceMousePanel();
  // The shortcuts window waits for a new key, or took this frame's key: the
  // shortcuts stay quiet.
  bool CapturingShortcut() const;
  SyntheticInputQueue& Synthetic();

 private:
  struct Devices;
  Host host_;
  std::unique_ptr<Devices> d_;
};

}  // namespace lumetra
