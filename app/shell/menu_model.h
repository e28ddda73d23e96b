#pragma once
// Menus as data: each menu of the shell is built as a list of entries for the
// current state and then drawn by one drawer, so what a menu offers in a given
// state can be read without a window.
#include <functional>
#include <string>
#include <vector>

namespace lumetra {

struct MenuEntry {
  enum class Kind { Item, Separator, Submenu, Custom };
  Kind kind = Kind::Item;
  std::string key;       // translation key of the label
  std::string label;     // shown instead of the key's text when not empty
  std::string shortcut;  // shown only; the binding works elsewhere
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  std::string tooltip;  // translation key; empty for none
  bool tooltipAtOnce = false;  // shown on plain hover instead of after the short hover delay
  std::function<void()> action;
  std::vector<MenuEntry> children;  // Submenu
  std::function<void()> draw;       // Custom: draws its own control
};

MenuEntry MenuItem(std::string key, bool enabled, std::function<void()> action, std::string tooltip = {});
MenuEntry MenuCheck(std::string key, bool checked, bool enabled, std::function<void()> action,
                    std::string tooltip = {});
MenuEntry MenuSeparator();
MenuEntry Submenu(std::string key, bool enabled, std::vector<MenuEntry> children, std::string tooltip = {});
// A control drawn by the caller; the tooltip shows over its last item.
MenuEntry MenuCustom(std::function<void()> draw, std::string tooltip = {});
// The entry with the shortcut text shown beside it.
MenuEntry WithShortcut(MenuEntry e, std::string shortcut);

// The first entry with that key, searched depth first; null when none has it.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, const std::string& key);

// Draws the entries inside an open menu; the action of a chosen item runs
// after its menu has been drawn. Tooltips wrap at 24 font heights and show
// after the short hover delay, or at once for an entry that asks so.
void DrawMenuEntries(const std::vector<MenuEntry>& entries);

// The free zone's size from the Stereo menu's percent slider: 0.3..0.9.
double FreeZoneSizeFromPercent(int percent);
// The stereo mouse gain as stored: 0.1..2.
double ClampMouseGain(double gain);

// The shown text of a named action's key binding in the settings, "" for none.
struct AppSettings;
std::string ActionShortcutText(const AppSettings& settings, const char* actionId);

}  // namespace lumetra
