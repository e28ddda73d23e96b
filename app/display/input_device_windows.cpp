/*
 * Wires the pollers, their device objects and the shortcuts state to the program through the host
 * record. Step drives them once a frame and draws what is open. The menu and the toggles only
 * change or pass on that same shared state, so a window toggled after Step is first drawn by the
 * next Step.
 */
#include "app/display/input_device_windows.h"

#include <imgui.h>

#include "app/display/action_dispatch.h"
#include "app/display/input_devices_menu.h"
#include "app/display/photo_mouse_input.h"
#include "app/display/shortcuts_window.h"
#include "app/display/space_mouse_hid.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

struct InputDeviceWindows::Devices {
  PhotoMouseInput photoInput;
  PhotoMousePoller photo;
  SpaceMouseHid spaceHid;
  SpaceMousePoller space;
  ShortcutsWindowState shortcuts;
  SyntheticInputQueue synthetic;
};

InputDeviceWindows::InputDeviceWindows(Host host) : host_(std::move(host)), d_(std::make_unique<Devices>()) {}

// Defaulted here because the unique_ptr can delete Devices only where that type is complete.
InputDeviceWindows::~InputDeviceWindows() = default;

void InputDeviceWindows::Step() {
  GLFWwindow* window = host_.window ? host_.window() : nullptr;
  if (!window || !host_.settings) return;
  AppSettings& settings = *host_.settings;
  // Set before the poll and the dialog, which both receive this record.
  host_.photo.window = window;
  d_->photo.Poll(d_->photoInput, settings.photoMouse, host_.photo);
  d_->space.Poll(d_->spaceHid, settings.spaceMouse.enabled, settings.spaceMouse, host_.space);

  if (d_->photo.dialogOpen) d_->photo.DrawDialog(d_->photoInput, settings.photoMouse, host_.photo);
  if (d_->space.panelOpen) {
    d_->space.DrawPanel(d_->spaceHid, settings.spaceMouse.enabled, settings.spaceMouse, host_.space);
  }
  // The draw call stands first in the condition: with the operands swapped, a host without
  // saveSettings would never get the window drawn.
  if (DrawShortcutsWindow(d_->shortcuts, settings) && host_.saveSettings) {
    host_.saveSettings("keyboard shortcuts changed");
  }
}

void InputDeviceWindows::DrawToolsMenu() {
  // ImGui wants EndMenu only after a BeginMenu that returned true, so both early exits come before
  // any menu is open.
  if (!host_.settings || !ImGui::BeginMenu(Translate("menu.tools"))) return;
  DrawInputDevicesMenu(d_->space, d_->photo, d_->shortcuts, *host_.settings);
  if (host_.drawMoreTools) host_.drawMoreTools();
  ImGui::EndMenu();
}

void InputDeviceWindows::Shutdown() {
  if (d_->photoInput.IsAttached()) d_->photoInput.Detach();
  d_->spaceHid.Stop();
}

bool InputDeviceWindows::MoveHeldPointer(int32_t x, int32_t y) { return d_->photoInput.MoveHeldPointer(x, y); }

bool InputDeviceWindows::ShortcutsWindowOpen() const { return d_->shortcuts.open; }
bool InputDeviceWindows::PhotoMouseDialogOpen() const { return d_->photo.dialogOpen; }
bool InputDeviceWindows::SpaceMousePanelOpen() const { return d_->space.panelOpen; }
void InputDeviceWindows::ToggleShortcutsWindow() { d_->shortcuts.open = !d_->shortcuts.open; }
void InputDeviceWindows::TogglePhotoMouseDialog() { d_->photo.dialogOpen = !d_->photo.dialogOpen; }
void InputDeviceWindows::ToggleSpaceMousePanel() { d_->space.panelOpen = !d_->space.panelOpen; }
// The frame number lets a key captured earlier in this same frame still count; it needs a current
// ImGui context.
bool InputDeviceWindows::CapturingShortcut() const {
  return CaptureHoldsKeys(d_->shortcuts, ImGui::GetFrameCount());
}
SyntheticInputQueue& InputDeviceWindows::Synthetic() { return d_->synthetic; }

}  // namespace lumetra
