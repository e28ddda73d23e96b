// Small lookups the DWG document builder uses while it assembles a drawing: the base
// of a numbered layer copy, the most frequent key of a count map, the records whose
// handle list names a handle, and the underlay definitions marked as not loaded.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/handle.h"

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dwg {

namespace names {
// The base of a name of the form base, " @ ", digits ("WALLS @ 12" gives "WALLS");
// nothing when the name has no such end or nothing stands before the separator.
std::optional<std::string> strip_numbered_suffix(std::string_view name);
}  // namespace names

namespace counts {
// The entry with the greatest count, in the map's iteration order; among equal counts
// the one visited last. Nothing for an empty map.
template <typename Map>
std::optional<std::pair<typename Map::key_type, typename Map::mapped_type>> most_frequent_key(Map counts) {
  std::optional<std::pair<typename Map::key_type, typename Map::mapped_type>> best;
  for (auto& [key, count] : counts) {
    if (!best || count >= best->second) best.emplace(key, count);
  }
  return best;
}
}  // namespace counts

namespace handles {
// Every key whose list holds the handle, in the map's iteration order.
template <typename Map>
std::vector<Handle> keys_listing(const Map& lists, Handle handle) {
  std::vector<Handle> out;
  out.reserve(4);
  for (const auto& [key, list] : lists) {
    for (Handle h : list) {
      if (h == handle) {
        out.push_back(key);
        break;
      }
    }
  }
  return out;
}
}  // namespace handles

namespace underlays {
// The PDF, DWF and DGN underlay definitions whose "ACAD" extended data is one value
// alone, the text "NOLOAD" in any letter case, in the order the objects are held.
std::vector<Handle> unloaded_definitions(const CadDocument& doc);
}  // namespace underlays

}  // namespace dwgforge::io::dwg
