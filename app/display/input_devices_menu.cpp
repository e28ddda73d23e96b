/*
 * Draws three toggles, two in a sub-menu and the last directly in the menu the caller has open.
 * Each item shows its window's open flag as a check mark and flips that flag when clicked. The
 * flags live in the objects passed in, so nothing is kept here between frames.
 */
#include "app/display/input_devices_menu.h"

#include <imgui.h>

#include "app/display/photo_mouse_poll.h"
#include "app/display/shortcuts_window.h"
#include "app/display/space_mouse_poll.h"
#include "app/foundation/key_names.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

void DrawInputDevicesMenu(SpaceMousePoller& spaceMouse, PhotoMousePoller& photoMouse,
                          ShortcutsWindowState& shortcuts, const AppSettings& settings) {
  // IsItemHovered asks about the item submitted last, so this must follow its MenuItem directly,
  // before EndMenu or another item.
  auto tip = [](const char* key) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate(key));
  };
  if (ImGui::BeginMenu(Translate("menu.tools.pointing_devices"))) {
    if (ImGui::MenuItem(Translate("panel.spacemouse"), nullptr, spaceMouse.panelOpen)) {
      spaceMouse.panelOpen = !spaceMouse.panelOpen;
    }
    // Held in a local because c_str() must stay valid through the MenuItem call.
    const std::string photoKey = BindingText(settings.EffectiveBinding("tools.photoMouse"));
    if (ImGui::MenuItem(Translate("lmtr.photomouse.title"), photoKey.c_str(), photoMouse.dialogOpen)) {
      photoMouse.dialogOpen = !photoMouse.dialogOpen;
    }
    tip("lmtr.photomouse.menu_tip");
    ImGui::EndMenu();
  }
  const std::string shortcutKey = BindingText(settings.EffectiveBinding("tools.shortcuts"));
  if (ImGui::MenuItem(Translate("lmtr.shortcuts.title"), shortcutKey.c_str(), shortcuts.open)) {
    shortcuts.open = !shortcuts.open;
  }
  tip("lmtr.shortcuts.menu_tip");
}

}  // namespace lumetra
