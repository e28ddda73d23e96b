#pragma once
// The input-device entries of the Tools menu: the pointing-devices sub-menu
// (3D mouse panel, photogrammetric mouse dialog) and the keyboard shortcuts
// window, each toggling its window. Drawn inside the shell's open Tools menu.

namespace lumetra {

struct AppSettings;
class SpaceMousePoller;
class PhotoMousePoller;
struct ShortcutsWindowState;

void DrawInputDevicesMenu(SpaceMousePoller& spaceMouse, PhotoMousePoller& photoMouse,
                          ShortcutsWindowState& shortcuts, const AppSettings& settings);

}  // namespace lumetra
