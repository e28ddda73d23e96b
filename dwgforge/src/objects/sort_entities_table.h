// The draw order of one block's entities: each listed entity is drawn by its sort
// handle instead of its own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/dwg_version.h"
#include "model/handle.h"

namespace dwgforge {

struct SortEntitiesTable {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;  // the block record's extension dictionary
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  Handle block_owner_handle = kNoHandle;  // the block record whose entities are ordered
  std::vector<std::pair<Handle, Handle>> entries;  // (entity, sort handle), in stored order
  // The pairs of the DXF record it was read from (code 0 aside), in file order, and the
  // version of that drawing: a drawing of the same version gets them back as they stand.
  std::optional<std::vector<std::pair<std::int32_t, std::string>>> raw_dxf_codes;
  std::optional<DwgVersion> dwg_source_version;

  // Replaces the sort handle of a listed entity in place; appends a new one.
  void set_sort_handle(Handle entity, Handle sort) {
    for (auto& e : entries) {
      if (e.first == entity) {
        e.second = sort;
        return;
      }
    }
    entries.emplace_back(entity, sort);
  }
  // The listed entities in the order they are drawn: by their sort handles, those of
  // equal sort handles in list order.
  std::vector<Handle> drawing_order() const {
    std::vector<std::pair<Handle, Handle>> by_sort;
    by_sort.reserve(entries.size());
    for (const auto& [entity, sort] : entries) by_sort.emplace_back(sort, entity);
    std::stable_sort(by_sort.begin(), by_sort.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Handle> order;
    order.reserve(by_sort.size());
    for (const auto& e : by_sort) order.push_back(e.second);
    return order;
  }
  bool operator==(const SortEntitiesTable&) const = default;
};

}  // namespace dwgforge
