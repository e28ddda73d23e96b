/*
 * Converts the interface record to JSON text and back. Tables pair each JSON key with a pointer to
 * a bool member, and reader and writer walk the same tables, so a flag added there is both stored
 * and restored. Parsing updates the record in place, checking the type of each value before it is
 * taken, while the dialog places are left to the dialog layout functions.
 */
#include "app/foundation/cad_ui_state.h"

#include "base/json.h"

#include "app/foundation/number_conversions.h"

using nlohmann::json;

namespace {

// The flags of one JSON group, by member name, shared by the reader and writer.
struct Flag {
  const char* key;
  bool CadUiState::*member;
};

// The keys are the stored format: after a rename, the value saved under the old key is no longer
// found and the flag keeps its current value. "auto" is not listed here because in this group it
// is an array of names, handled separately; among the combos it is a plain flag.
const Flag kToolbarFlags[] = {
    {"draw", &CadUiState::drawToolbar},      {"modify", &CadUiState::modifyToolbar},
    {"circle", &CadUiState::circleToolbar},  {"arc", &CadUiState::arcToolbar},
    {"dimension", &CadUiState::dimensionToolbar}, {"flow", &CadUiState::flowToolbar},
    {"snap", &CadUiState::snapToolbar},
};
const Flag kPanelFlags[] = {
    {"layers", &CadUiState::layersPanel},
    {"layerOrder", &CadUiState::layerOrderPanel},
    {"toolbars", &CadUiState::toolbarsPanel},
};
const Flag kComboFlags[] = {
    {"layer", &CadUiState::layerCombo},           {"color", &CadUiState::colorCombo},
    {"linetype", &CadUiState::linetypeCombo},     {"lineweight", &CadUiState::lineweightCombo},
    {"dimStyle", &CadUiState::dimStyleCombo},     {"pointStyle", &CadUiState::pointStyleCombo},
    {"auto", &CadUiState::autoCombos},
};
// "groupColors" is the on/off flag, while the similar key "groupColor" holds the array of colours.
const Flag kRivevFlags[] = {
    {"commandDialogs", &CadUiState::commandDialogs},
    {"commandInfoOpen", &CadUiState::commandInfoOpen},
    {"groupColors", &CadUiState::groupColorsOn},
};

// The table is taken by reference to array so that N is deduced and the loop covers every entry.
template <size_t N>
void ReadFlags(const json& group, const Flag (&flags)[N], CadUiState& state) {
  for (const Flag& f : flags) ReadJsonBool(group, f.key, state.*f.member);
}

template <size_t N>
json FlagsToJson(const Flag (&flags)[N], const CadUiState& state) {
  json group = json::object();
  for (const Flag& f : flags) group[f.key] = state.*f.member;
  return group;
}

// The pointer refers into parent, so it is valid only while that JSON value lives; null stands for
// both a missing member and one of another type.
const json* ObjectMember(const json& parent, const char* key) {
  const auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

// Numbers are not converted: {"layers": 1} leaves the flag as it was.
void ReadJsonBool(const json& object, const char* key, bool& value) {
  if (!object.is_object()) return;
  const auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) value = it->get<bool>();
}

void ParseCadUiState(CadUiState& state, const std::string& jsonText) {
  if (jsonText.empty()) return;
  // With exceptions turned off, bad text gives a discarded value, which is not an object and so
  // ends at the next check.
  const json root = json::parse(jsonText, nullptr, false);
  if (!root.is_object()) return;
  if (const auto it = root.find("dialogLayouts"); it != root.end()) ReadDialogLayouts(*it, state.dialogLayouts);
  if (const json* toolbars = ObjectMember(root, "toolbars")) {
    ReadFlags(*toolbars, kToolbarFlags, state);
    // Names are added to the set and none are removed: {"arc"} read with ["snap", "snap", 3]
    // becomes {"arc", "snap"}.
    if (const auto it = toolbars->find("auto"); it != toolbars->end() && it->is_array())
      for (const json& name : *it)
        if (name.is_string()) state.autoToolbars.insert(name.get<std::string>());
  }
  if (const json* panels = ObjectMember(root, "panels")) ReadFlags(*panels, kPanelFlags, state);
  if (const json* rivev = ObjectMember(root, "rivev")) {
    ReadFlags(*rivev, kRivevFlags, state);
    // Only the low 32 bits are kept: 4294967297 is 2^32 + 1 and gives 1.
    if (const auto it = rivev->find("groupsCollapsed"); it != rivev->end() && it->is_number_integer())
      state.groupsCollapsed = static_cast<int32_t>(it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>())
                                                                            : it->get<int64_t>());
    // Colours are matched by index. A negative or non-integer entry is skipped and its slot keeps
    // the current colour; entries after the eighth are ignored.
    if (const auto it = rivev->find("groupColor"); it != rivev->end() && it->is_array())
      for (size_t i = 0; i < it->size() && i < state.groupColors.size(); ++i)
        if ((*it)[i].is_number_unsigned()) state.groupColors[i] = static_cast<uint32_t>((*it)[i].get<uint64_t>());
    if (const auto it = rivev->find("toolsWidth"); it != rivev->end() && it->is_number())
      state.toolsWidth = SaturatingFloat(it->get<double>());
  }
  if (const json* combos = ObjectMember(root, "combos")) ReadFlags(*combos, kComboFlags, state);
}

std::string CadUiStateToJson(const CadUiState& state) {
  json toolbars = FlagsToJson(kToolbarFlags, state);
  toolbars["auto"] = json::array();
  for (const std::string& name : state.autoToolbars) toolbars["auto"].push_back(name);
  json rivev = FlagsToJson(kRivevFlags, state);
  rivev["groupsCollapsed"] = static_cast<int64_t>(state.groupsCollapsed);
  rivev["groupColor"] = json::array();
  // Written as unsigned, the only number type the reader accepts for a colour.
  for (const uint32_t c : state.groupColors) rivev["groupColor"].push_back(static_cast<uint64_t>(c));
  rivev["toolsWidth"] = state.toolsWidth;
  const json root = {
      {"dialogLayouts", DialogLayoutsToJson(state.dialogLayouts)},
      {"toolbars", std::move(toolbars)},
      {"panels", FlagsToJson(kPanelFlags, state)},
      {"combos", FlagsToJson(kComboFlags, state)},
      {"rivev", std::move(rivev)},
  };
  // The replace handler substitutes invalid UTF-8 in a name; the default handler would throw.
  return root.dump(-1, ' ', false, json::error_handler_t::replace);
}
