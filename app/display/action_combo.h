#pragma once
// A combo box over the action table: "(none)" first, then every action under
// its section heading. True when the id changed in this frame.
#include <string>

namespace lumetra {

bool ActionCombo(const char* label, std::string& id, float width);
std::string ActionLabel(const std::string& id);

}  // namespace lumetra
