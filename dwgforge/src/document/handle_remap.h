// Old handle -> new handle for objects that had to move, and the rewriting of the
// references that named them.
#pragma once
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

class CadDocument;

using HandleRemap = std::unordered_map<Handle, Handle>;

// A handle the map holds takes its new value; any other (0 included) keeps its own.
inline void remap_handle(Handle& h, const HandleRemap& map) {
  if (map.empty()) return;
  if (auto it = map.find(h); it != map.end()) h = it->second;
}
inline void remap_handle(std::optional<Handle>& h, const HandleRemap& map) {
  if (h) remap_handle(*h, map);
}
inline void remap_handle(std::vector<Handle>& list, const HandleRemap& map) {
  if (map.empty()) return;
  for (Handle& h : list) remap_handle(h, map);
}

// Makes the references of objects (nested ones and kept DXF pairs included, see
// record_remap.h), the per-handle tables, the header's dictionary and
// multiline style handles, the layout/background/visual style/sun references of table
// records and the object references of entities follow the moved objects. Owners and
// reactors of entities, layer/linetype/material/plot style references and the UCS
// references of views and viewports are left as they are. Nothing when the map is empty.
void remap_moved_object_references(CadDocument& document, const HandleRemap& map);

// The header's dictionary and multiline style handles and the block records' layouts,
// for moved objects.
void remap_standard_object_references(CadDocument& document, const HandleRemap& map);

}  // namespace dwgforge
