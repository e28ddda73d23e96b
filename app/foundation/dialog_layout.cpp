/*
 * Keeps remembered dialog places within usable limits and converts them to and from JSON. Reader
 * and writer apply the same position test and skip an entry that fails it. The reader also
 * normalises what it keeps, whereas the writer stores sizes and scales as they stand.
 */
#include "app/foundation/dialog_layout.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"

#include "app/foundation/number_conversions.h"

namespace {

constexpr float kMaxPosition = 16384.0f;

bool ValidPosition(float v) { return std::isfinite(v) && v >= -kMaxPosition && v <= kMaxPosition; }

bool ValidExtent(float v, float lo) { return std::isfinite(v) && v >= lo && v <= kMaxPosition; }

float NumberOr(const nlohmann::json& object, const char* key, float fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return SaturatingFloat(it->get<double>());
}

bool BoolOr(const nlohmann::json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

void NormalizeDialogLayout(DialogLayout& layout) {
  // NaN would pass through clamp unchanged, so finiteness is tested first; infinity therefore
  // gives 1, not 2.5.
  layout.scale = std::isfinite(layout.scale) ? std::clamp(layout.scale, 0.25f, 2.5f) : 1.0f;
  if (!ValidPosition(layout.x) || !ValidPosition(layout.y)) {
    layout.x = layout.y = layout.w = layout.h = 0;
  } else if ((layout.w > 0 || layout.h > 0) && (!ValidExtent(layout.w, 120) || !ValidExtent(layout.h, 80))) {
    // One bad extent clears both: 300 by 70 becomes 0 by 0 because 70 is below 80. A size of 0 by
    // 0 means none is remembered and does not get here.
    layout.w = layout.h = 0;
  }
}

void ReadDialogLayouts(const nlohmann::json& value, std::map<std::string, DialogLayout>& layouts) {
  if (!value.is_object()) return;
  // Cleared only after the type check, so an empty object empties the map while a value of another
  // type leaves it alone.
  layouts.clear();
  for (const auto& [name, member] : value.items()) {
    if (!member.is_object()) continue;
    DialogLayout layout;
    layout.x = NumberOr(member, "x", 0);
    layout.y = NumberOr(member, "y", 0);
    layout.w = NumberOr(member, "w", 0);
    layout.h = NumberOr(member, "h", 0);
    layout.collapsed = BoolOr(member, "collapsed", false);
    layout.vertical = BoolOr(member, "vertical", false);
    layout.scale = NumberOr(member, "scale", 1);
    // An entry stored without a usable place is dropped, not moved to 0, 0.
    if (!ValidPosition(layout.x) || !ValidPosition(layout.y)) continue;
    // Must come after the position check, since normalising turns a bad position into 0, 0, which
    // would then pass.
    NormalizeDialogLayout(layout);
    layouts[name] = layout;
  }
}

nlohmann::json DialogLayoutsToJson(const std::map<std::string, DialogLayout>& layouts) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [name, layout] : layouts) {
    if (!ValidPosition(layout.x) || !ValidPosition(layout.y)) continue;
    nlohmann::json entry = {{"x", layout.x}, {"y", layout.y}, {"w", layout.w}, {"h", layout.h}};
    if (layout.collapsed) entry["collapsed"] = true;
    if (layout.vertical) entry["vertical"] = true;
    // A scale such as 1.0005 is left out and reads back as exactly 1.
    if (std::fabs(layout.scale - 1.0f) > 0.001f) entry["scale"] = layout.scale;
    out[name] = std::move(entry);
  }
  return out;
}
