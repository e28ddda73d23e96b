#pragma once
// The arrangement of the CAD interface (dialogs, toolbars, panels, combo boxes,
// command rivev), kept in settings.json as the object "cadUi".
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/foundation/dialog_layout.h"

struct CadUiState {
  std::map<std::string, DialogLayout> dialogLayouts;
  // "toolbars"
  bool drawToolbar = true;
  bool modifyToolbar = true;
  bool circleToolbar = false;
  bool arcToolbar = false;
  bool dimensionToolbar = false;
  bool flowToolbar = false;
  bool snapToolbar = true;
  std::set<std::string> autoToolbars;
  // "panels"
  bool layersPanel = true;
  bool layerOrderPanel = false;
  bool toolbarsPanel = false;
  // "combos"
  bool layerCombo = true;
  bool colorCombo = false;
  bool linetypeCombo = false;
  bool lineweightCombo = false;
  bool dimStyleCombo = false;
  bool pointStyleCombo = true;
  bool autoCombos = true;
  // "rivev"
  bool commandDialogs = true;
  bool commandInfoOpen = false;
  int32_t groupsCollapsed = 0;
  bool groupColorsOn = true;
  std::array<uint32_t, 8> groupColors{};
  float toolsWidth = 150;
};

// Updates the record from the JSON text; whatever is missing, of the wrong type
// or unparsable keeps its current value. Never fails.
void ParseCadUiState(CadUiState& state, const std::string& jsonText);

// The compact JSON text of the whole record (members sorted, UTF-8 unescaped).
std::string CadUiStateToJson(const CadUiState& state);

// Sets value from object[key] only when object is an object holding that key as
// a JSON boolean.
void ReadJsonBool(const nlohmann::json& object, const char* key, bool& value);
