/*
 * Builds menus as plain values and draws them through ImGui. The small builders each return one
 * entry, and a submenu takes its finished children, so a menu is a tree that can be searched by
 * key without being drawn. Drawing walks that tree, notes the action of the clicked item and runs
 * it only after the walk.
 */
#include "app/shell/menu_model.h"

#include <imgui.h>

#include "app/foundation/key_names.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra {

MenuEntry MenuItem(std::string key, bool enabled, std::function<void()> action, std::string tooltip) {
  MenuEntry e;
  e.key = std::move(key);
  e.enabled = enabled;
  e.action = std::move(action);
  e.tooltip = std::move(tooltip);
  return e;
}

// Takes and returns the entry by value, so it can wrap another builder's call. The text is only
// displayed: ImGui does not react to the keys itself.
MenuEntry WithShortcut(MenuEntry e, std::string shortcut) {
  e.shortcut = std::move(shortcut);
  return e;
}

// The check mark is a snapshot from build time; a click does not flip it, so the action has to
// change the state behind it.
MenuEntry MenuCheck(std::string key, bool checked, bool enabled, std::function<void()> action, std::string tooltip) {
  MenuEntry e = MenuItem(std::move(key), enabled, std::move(action), std::move(tooltip));
  e.checkable = true;
  e.checked = checked;
  return e;
}

MenuEntry MenuSeparator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}

MenuEntry Submenu(std::string key, bool enabled, std::vector<MenuEntry> children, std::string tooltip) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Submenu;
  e.key = std::move(key);
  e.enabled = enabled;
  e.children = std::move(children);
  e.tooltip = std::move(tooltip);
  return e;
}

// Unlike an item's action, draw runs in the middle of the walk, at the entry's place in the menu.
MenuEntry MenuCustom(std::function<void()> draw, std::string tooltip) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Custom;
  e.draw = std::move(draw);
  e.tooltip = std::move(tooltip);
  return e;
}

// Searches depth first, an entry before its children, and returns the first match or null. The
// pointer leads into the given vector, so keep that alive and unchanged while using it.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, const std::string& key) {
  for (const MenuEntry& e : entries) {
    if (e.key == key) return &e;
    if (const MenuEntry* inner = FindMenuEntry(e.children, key)) return inner;
  }
  return nullptr;
}

namespace {

// Must directly follow the entry's widget, because ImGui's hover test refers to the last item
// submitted.
void EntryTooltip(const MenuEntry& e) {
  if (e.tooltip.empty()) return;
  const bool hovered =
      e.tooltipAtOnce ? ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) : ItemHoveredForShortDelay();
  if (!hovered) return;
  ShowTextTooltip(TranslatePlain(e.tooltip.c_str()).c_str());
}

void DrawEntries(const std::vector<MenuEntry>& entries, std::function<void()>& chosen) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    // The index as ID keeps entries with equal labels apart.
    ImGui::PushID(static_cast<int>(i));
    // A ready label is shown as it stands; otherwise the key is translated.
    const std::string label = (e.label.empty() ? std::string(Translate(e.key.c_str())) : e.label);
    switch (e.kind) {
      case MenuEntry::Kind::Separator:
        ImGui::Separator();
        break;
      case MenuEntry::Kind::Custom:
        if (e.draw) e.draw();
        EntryTooltip(e);
        break;
      case MenuEntry::Kind::Submenu:
        // EndMenu may be called only when BeginMenu returned true.
        if (ImGui::BeginMenu(label.c_str(), e.enabled)) {
          DrawEntries(e.children, chosen);
          ImGui::EndMenu();
        }
        EntryTooltip(e);
        break;
      case MenuEntry::Kind::Item:
        if (ImGui::MenuItem(label.c_str(), e.shortcut.empty() ? nullptr : e.shortcut.c_str(), e.checkable && e.checked,
                            e.enabled) &&
            e.action) {
          // Copies the action, so it no longer depends on the entry.
          chosen = e.action;
        }
        EntryTooltip(e);
        break;
    }
    ImGui::PopID();
  }
}

}  // namespace

void DrawMenuEntries(const std::vector<MenuEntry>& entries) {
  std::function<void()> chosen;
  DrawEntries(entries, chosen);
  // By now the ID stack is unwound and the submenus are closed, so the action cannot disturb the
  // walk.
  if (chosen) chosen();
}

// Gives an empty text for a null id or an action without a key, and DrawEntries then shows no
// shortcut.
std::string ActionShortcutText(const AppSettings& settings, const char* actionId) {
  if (!actionId) return {};
  const KeyBinding binding = settings.EffectiveBinding(actionId);
  return binding.key == kKeyNone ? std::string() : BindingText(binding);
}

}  // namespace lumetra
