/*
 * Draws a combo box over the action table and writes the chosen id back to the caller's string,
 * with the empty id as the first entry.
 */
#include "app/display/action_combo.h"

#include <imgui.h>

#include <string_view>

#include "app/foundation/action_registry.h"
#include "app/foundation/translate.h"

namespace lumetra {

std::string ActionLabel(const std::string& id) {
  return Translate(ActionLabelKey(id).c_str());
}

bool ActionCombo(const char* label, std::string& id, float width) {
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  if (!ImGui::BeginCombo(label, ActionLabel(id).c_str())) return false;
  if (ImGui::Selectable(ActionLabel("").c_str(), id.empty()) && !id.empty()) {
    id.clear();
    changed = true;
  }
  int count = 0;
  const ActionDef* actions = Actions(&count);
  // A heading appears whenever the section changes, so actions of one section must be adjacent in
  // the table.
  std::string_view section;
  for (int i = 0; i < count; ++i) {
    if (section != actions[i].section) {
      section = actions[i].section;
      ImGui::TextDisabled("%s", Translate(ShortcutSectionKey(section).c_str()));
    }
    // ImGui hides what follows "##" but uses it for identity, keeping equal labels distinct.
    if (ImGui::Selectable((ActionLabel(actions[i].id) + "##" + actions[i].id).c_str(), id == actions[i].id) &&
        id != actions[i].id) {
      id = actions[i].id;
      changed = true;
    }
  }
  ImGui::EndCombo();
  return changed;
}

}  // namespace lumetra
