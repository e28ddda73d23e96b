#include "io/dwg/referenced_names.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "document/entity_owners.h"
#include "document/read_consistency.h"
#include "entities/entity.h"
#include "io/dwg/material_records.h"
#include "io/dxf/reader/kept_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {

void copy_referenced_names(CadDocument& doc) {
  std::vector<std::pair<Handle, CadObject>> typed;
  for (const auto& [h, o] : doc.objects()) {
    const UnknownObject* u = o.get_if<UnknownObject>();
    if (u == nullptr || !u->raw_dxf_codes) continue;
    if (eq_ignore_ascii_case(u->dxf_name, "XRECORD")) {
      typed.emplace_back(h, CadObject(typed_xrecord_of(*u)));
    } else if (std::optional<CadObject> t = io::dxf::typed_object_of_kept_pairs(*u)) {
      typed.emplace_back(h, std::move(*t));
    }
  }
  for (auto& [h, o] : typed) doc.set_object(h, std::move(o));

  std::unordered_map<Handle, std::string> group_names;
  for (const auto& [h, o] : doc.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    if (dict == nullptr) continue;
    for (const auto& [name, target] : dict->entries) {
      const CadObject* t = doc.object(target);
      if (t != nullptr && t->get_if<Group>() != nullptr) group_names[target] = name;
    }
  }
  for (auto& [h, name] : group_names) doc.object_mut(h)->get_if<Group>()->name = std::move(name);
  name_xrecords_from_dictionaries(doc);
  fill_raster_image_paths(doc);
}

void take_block_entities_from_records(CadDocument& doc) {
  for (const auto& entry : doc.block_records) {
    const BlockRecord& r = entry.record;
    if (r.block_entity_handle == kNoHandle) continue;
    const Entity* e = doc.entity(r.block_entity_handle);
    const Block* b = e != nullptr ? e->get_if<Block>() : nullptr;
    if (b == nullptr || (b->name == r.name && b->base_point == r.base_point)) continue;
    Block* changed = doc.entity_mut(r.block_entity_handle)->get_if<Block>();
    changed->name = r.name;
    changed->base_point = r.base_point;
  }
}

}  // namespace dwgforge::io::dwg
