/*
 * After a DWG read, fills in what an object's own record lacks by walking the document's tables.
 * One entry point works in a fixed order: kept groups become typed, dictionary entries then name
 * groups and extended records, and image definitions lend their file names. The typing has to come
 * first, since the naming pass finds only typed groups. The other entry point copies names and
 * base points from block records into their BLOCK entities.
 */
#include "io/dwg/referenced_names.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "document/read_consistency.h"
#include "entities/entity.h"
#include "io/dxf/reader/kept_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {

namespace {

// The file name of an image definition, typed or kept as its pairs (the 1 of its body).
std::optional<std::string> image_file_name(const CadObject& o) {
  if (const auto* def = o.get_if<ImageDefinition>()) return def->file_name;
  const UnknownObject* u = o.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes || !eq_ignore_ascii_case(u->dxf_name, "IMAGEDEF")) return std::nullopt;
  // A 1 ahead of the first 100 is passed over, as it stands outside the body.
  bool body = false;
  for (const auto& [code, text] : *u->raw_dxf_codes) {
    if (code == 100) body = true;
    if (body && code == 1) return text;
  }
  return std::nullopt;
}

}  // namespace

void copy_referenced_names(CadDocument& doc) {
  // Gathered first and stored after the walk, so the objects are not replaced while they are being
  // iterated.
  std::vector<Group> typed;
  for (const auto& [h, o] : doc.objects()) {
    const UnknownObject* u = o.get_if<UnknownObject>();
    if (u == nullptr) continue;
    if (std::optional<Group> g = io::dxf::group_of_kept_pairs(*u)) typed.push_back(std::move(*g));
  }
  for (Group& g : typed) {
    // Taken before the move, because the order in which call arguments are evaluated is not fixed.
    const Handle h = g.handle;
    doc.set_object(h, std::move(g));
  }

  // When several dictionaries list one group, the entry visited last gives the name.
  std::unordered_map<Handle, std::string> group_names;
  for (const auto& [h, o] : doc.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    if (dict == nullptr) continue;
    for (const auto& [name, target] : dict->entries) {
      const CadObject* t = doc.object(target);
      if (t != nullptr && t->get_if<Group>() != nullptr) group_names[target] = name;
    }
  }
  // No null check is needed: a handle got in only after it resolved to a typed group.
  for (auto& [h, name] : group_names) doc.object_mut(h)->get_if<Group>()->name = std::move(name);
  name_xrecords_from_dictionaries(doc);

  std::unordered_map<Handle, std::string> files;
  for (const auto& [h, o] : doc.objects()) {
    std::optional<std::string> name = image_file_name(o);
    if (name && !name->empty()) files.emplace(h, std::move(*name));
  }
  if (files.empty()) return;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const RasterImage* image = doc.entity_at(i).get_if<RasterImage>();
    if (image == nullptr || !image->file_path.empty() || !image->definition_handle) continue;
    auto it = files.find(*image->definition_handle);
    if (it != files.end()) doc.entity_mut_at(i)->get_if<RasterImage>()->file_path = it->second;
  }
}

void take_block_entities_from_records(CadDocument& doc) {
  // The entity is taken for change whatever it holds: its stored record no longer
  // stands for it once the record's name and base point are its own.
  for (const auto& entry : doc.block_records) {
    const BlockRecord& r = entry.record;
    if (r.block_entity_handle == kNoHandle) continue;
    Entity* writable = doc.entity_mut(r.block_entity_handle);
    Block* changed = writable != nullptr ? writable->get_if<Block>() : nullptr;
    if (changed == nullptr) continue;
    changed->name = r.name;
    changed->base_point = r.base_point;
  }
}

}  // namespace dwgforge::io::dwg
