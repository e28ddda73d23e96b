#pragma once
// The remembered place of the CAD dialogs, as kept in the settings.
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct DialogLayout {
  float x = 0, y = 0;  // position in pixels
  float w = 0, h = 0;  // size in pixels; 0 when no size is remembered
  bool collapsed = false;
  bool vertical = false;
  float scale = 1;  // 1 is the normal size
};

// Positions must lie within +-16,384; sizes within 120 (w) or 80 (h) to 16,384;
// scales within 0.25 to 2.5. A bad position clears position and size, a bad
// size clears the size, a scale is clamped (not finite: 1).
void NormalizeDialogLayout(DialogLayout& layout);

// When value is an object: replaces the map with its object members (read with
// defaults, normalised, kept when the position is valid). Otherwise no change.
void ReadDialogLayouts(const nlohmann::json& value, std::map<std::string, DialogLayout>& layouts);

// One member per layout with a valid position; "collapsed"/"vertical" only when
// true, "scale" only when it differs from 1 by more than 0.001.
nlohmann::json DialogLayoutsToJson(const std::map<std::string, DialogLayout>& layouts);
