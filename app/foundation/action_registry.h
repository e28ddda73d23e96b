#pragma once
// The application actions: every command that a key, a device button, a
// toolbar or a menu can run, by a stable text id ("cad.undo"). The ids are
// stored in settings.json and must never change.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/foundation/key_names.h"

enum class ActionScope : int32_t {
  Global = 0,   // checked every frame
  Drawing = 1,  // checked only by the drawing's keyboard handler
};

struct ActionDef {
  const char* id;
  const char* section;  // "app", "cad", "snap", "stereo", "features", "view", "tools", "help"
  ActionScope scope;
  KeyBinding preset0;  // default key in the program's own preset
  KeyBinding preset1;  // default key in the Lumetra64 preset
};

// The table in its fixed order; count receives 58.
const ActionDef* Actions(int* count);

// The row whose id equals the text byte for byte, else null.
const ActionDef* FindAction(std::string_view id);

// The preset 1 column when preset is 1, else the preset 0 column.
KeyBinding DefaultBinding(const ActionDef& action, int32_t preset);

// "lmtr.action.<id>", or "lmtr.action.none" for the empty id.
std::string ActionLabelKey(std::string_view id);

// "lmtr.shortcuts.section.<section>".
std::string ShortcutSectionKey(std::string_view section);

// The object-snap mode bit of one of the eight snap-mode actions, 0 for other ids.
uint32_t SnapModeBit(std::string_view id);
