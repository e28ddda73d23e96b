#include "document/read_consistency.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/book_colors.h"
#include "document/cad_document.h"
#include "document/entity_owners.h"
#include "document/handle_remap.h"
#include "document/handle_repair.h"
#include "tables/name_key.h"

namespace dwgforge {
namespace {

bool is_acad_name(const std::string& name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != "ACAD"[i]) return false;
  }
  return true;
}

}  // namespace

void move_acad_app_id_first(CadDocument& d) {
  if (d.app_ids.empty() || is_acad_name(d.app_ids.begin()->record.name)) return;
  auto acad = std::find_if(d.app_ids.begin(), d.app_ids.end(), [](const auto& e) { return e.key == "ACAD"; });
  if (acad == d.app_ids.end()) return;
  auto old = std::move(d.app_ids);
  decltype(d.app_ids) rebuilt;
  rebuilt.handle = old.handle;
  rebuilt.insert_with_key("ACAD", *old.get_by_key("ACAD"));
  for (const auto& e : old) {
    if (e.key != "ACAD") rebuilt.insert_with_key(e.key, e.record);
  }
  d.app_ids = std::move(rebuilt);
}

void name_xrecords_from_dictionaries(CadDocument& d) {
  if (d.objects().empty()) return;
  std::vector<std::pair<Handle, std::string>> listed;
  for (const auto& [h, o] : d.objects()) {
    if (const Dictionary* dict = o.get_if<Dictionary>()) {
      for (const auto& [name, target] : dict->entries) listed.emplace_back(target, name);
    }
  }
  std::sort(listed.begin(), listed.end());
  for (auto& [target, name] : listed) {
    CadObject* o = d.object_mut(target);
    if (XRecord* x = o != nullptr ? o->get_if<XRecord>() : nullptr) x->name = std::move(name);
  }
}

void apply_advanced_material_data(CadDocument& d) {
  std::unordered_map<Handle, std::vector<XRecordValue>> advanced;  // material -> its settings
  for (const auto& [h, o] : d.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    if (dict == nullptr) continue;
    const auto entry = std::find_if(dict->entries.begin(), dict->entries.end(),
                                    [](const auto& e) { return eq_ignore_ascii_case(e.first, "ADVMATERIAL"); });
    if (entry == dict->entries.end()) continue;
    const CadObject* target = d.object(entry->second);
    if (const XRecord* x = target != nullptr ? target->get_if<XRecord>() : nullptr) advanced[dict->owner_handle] = x->values;
  }
  if (advanced.empty()) return;
  for (const auto& [h, values] : advanced) {
    CadObject* o = d.object_mut(h);
    Material* m = o != nullptr ? o->get_if<Material>() : nullptr;
    if (m == nullptr) continue;
    m->advanced_present = true;
    for (const XRecordValue& v : values) {
      const bool integer = v.type == XRecordValue::Type::Integer;
      const bool real = v.type == XRecordValue::Type::Real;
      const auto i16 = static_cast<std::int16_t>(v.integer);
      switch (v.code) {
        case 270: if (integer) m->luminance_mode = i16; break;
        case 272: if (integer) m->global_illumination_mode = i16; break;
        case 273: if (integer) m->final_gather_mode = i16; break;
        case 290: if (integer) m->two_sided = v.integer != 0; break;
        case 293: if (integer) m->anonymous = v.integer != 0; break;
        case 460: if (real) m->color_bleed_scale = v.real / 100.0; break;
        case 461: if (real) m->indirect_bump_scale = v.real / 100.0; break;
        case 462: if (real) m->reflectance_scale = v.real / 100.0; break;
        case 463: if (real) m->transmittance_scale = v.real / 100.0; break;
        case 464: if (real) m->luminance = v.real; break;
        default: break;
      }
    }
  }
}

void normalize_document_after_read(CadDocument& d) {
  d.compute_handle_seed();
  assign_missing_handles(d);
  move_acad_app_id_first(d);
  const HandleRemap moved = resolve_handle_collisions(d);
  remap_moved_object_references(d, moved);
  assign_entity_owners(d);
  fill_raster_image_paths(d);
  link_entity_book_colors(d);
  name_xrecords_from_dictionaries(d);
  apply_advanced_material_data(d);
  d.compute_handle_seed();
  d.header.handseed = std::max<Handle>(d.header.handseed, d.next_handle);
}

}  // namespace dwgforge
