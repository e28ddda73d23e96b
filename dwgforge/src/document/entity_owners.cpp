/*
 * Completes entities from what the rest of the document says about them. For owners, one scan of
 * the block records builds a lookup by entity handle, and a pass over the entities then settles
 * each owner and derives the space code from it. Image paths work alike, with a lookup built from
 * the definitions. Both passes read entities as const and ask for a mutable one only when a value
 * is to be written.
 */
#include "document/entity_owners.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "tables/name_key.h"

namespace dwgforge {

bool is_paper_space_block_name(std::string_view name) {
  // "*Paper_Space" and "*Paper_Space12" pass; "*Paper_Space1a" fails at the letter.
  constexpr std::string_view kPrefix = "*PAPER_SPACE";
  if (name.size() < kPrefix.size() || !eq_ignore_ascii_case(name.substr(0, kPrefix.size()), kPrefix)) return false;
  for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

void assign_entity_owners(CadDocument& d) {
  std::unordered_set<Handle> paper_records;
  for (const auto& entry : d.block_records) {
    if (is_paper_space_block_name(entry.record.name)) paper_records.insert(entry.record.handle);
  }
  // The first block record listing each entity that has no owner yet.
  std::unordered_map<Handle, Handle> listed_owner;
  for (const auto& entry : d.block_records) {
    for (Handle h : entry.record.entity_handles) {
      const Entity* e = d.entity(h);
      // emplace leaves a key it already holds alone, so a later record listing the same entity
      // changes nothing.
      if (e != nullptr && e->common().owner_handle == kNoHandle) listed_owner.emplace(h, entry.record.handle);
    }
  }
  const Handle model = d.header.model_space_block_handle;
  const Handle paper = d.header.paper_space_block_handle;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const EntityCommon& c = d.entity_at(i).common();
    Handle owner = c.owner_handle;
    if (owner == kNoHandle) {
      // The index names one entity per handle: only that one takes a listing owner.
      auto listed = listed_owner.find(c.handle);
      if (listed != listed_owner.end() && d.entity(c.handle) == &d.entity_at(i)) {
        owner = listed->second;
      } else {
        owner = c.entity_mode == std::optional<std::uint8_t>(1) ? paper : model;
      }
    }
    // The code follows the owner and not the mode read: an entity marked 1 but owned by the model
    // space record becomes 2.
    const std::uint8_t mode = owner == model ? 2 : (paper_records.count(owner) != 0 ? 1 : 0);
    // An absent mode equals no code, so such an entity is written even when its owner stands.
    if (owner == c.owner_handle && c.entity_mode == std::optional<std::uint8_t>(mode)) continue;
    EntityCommon& changed = d.entity_mut_at(i)->common();
    changed.owner_handle = owner;
    changed.entity_mode = mode;
  }
}

void fill_raster_image_paths(CadDocument& d) {
  std::unordered_map<Handle, std::string> files;
  for (const auto& [h, o] : d.objects()) {
    const ImageDefinition* def = o.get_if<ImageDefinition>();
    if (def != nullptr && !def->file_name.empty()) files.emplace(h, def->file_name);
  }
  if (files.empty()) return;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const RasterImage* image = d.entity_at(i).get_if<RasterImage>();
    if (image == nullptr || !image->file_path.empty() || !image->definition_handle) continue;
    auto it = files.find(*image->definition_handle);
    if (it == files.end()) continue;
    d.entity_mut_at(i)->get_if<RasterImage>()->file_path = it->second;
  }
}

}  // namespace dwgforge
