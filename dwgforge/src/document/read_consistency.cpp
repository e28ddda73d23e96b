/*
 * Brings a freshly read document into a consistent state: handles are filled in and made distinct,
 * references follow the moved objects, and data held in dictionaries is copied onto the objects it
 * describes. One closing pass runs the steps in a fixed order, since the later ones find objects
 * by handle and need the handles settled. The material step works in two phases, first collecting
 * settings and checker colours from the dictionaries, then writing them to the materials that own
 * those dictionaries.
 */
#include "document/read_consistency.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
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

// Folds only ASCII letters, so "acad" and "Acad" match while a longer name such as "ACAD_X" fails
// on its length.
bool is_acad_name(const std::string& name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (c != "ACAD"[i]) return false;
  }
  return true;
}

}  // namespace

// Leaves the table untouched when it is empty, already starts with this record or has no such
// record. Otherwise the table is rebuilt with the record in front and the others in their former
// order.
void move_acad_app_id_first(CadDocument& d) {
  if (d.app_ids.empty() || is_acad_name(d.app_ids.begin()->record.name)) return;
  // Taking the entry out of the table, not just reading it, keeps the loop below from inserting it
  // a second time.
  std::optional<AppIdRecord> acad = d.app_ids.take_entry_by_name("ACAD");
  if (!acad) return;
  auto old = std::move(d.app_ids);
  decltype(d.app_ids) rebuilt;
  // The table's own handle is not part of any entry, so it has to be carried over separately.
  rebuilt.handle = old.handle;
  rebuilt.insert_with_key("ACAD", std::move(*acad));
  for (const auto& e : old) rebuilt.insert_with_key(e.key, e.record);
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
  // Sorting by handle and then name makes the result independent of the order in which
  // dictionaries are visited. A record listed as both "A" and "B" is named twice below and ends up
  // as "B".
  std::sort(listed.begin(), listed.end());
  for (auto& [target, name] : listed) {
    CadObject* o = d.object_mut(target);
    if (XRecord* x = o != nullptr ? o->get_if<XRecord>() : nullptr) x->name = std::move(name);
  }
}

namespace {

// The map channels a material's dictionary may describe, in the material's order.
constexpr std::string_view kMaterialChannels[] = {"DIFFUSE", "SPECULAR", "REFLECTION", "OPACITY",
                                                  "BUMP",    "REFRACTION", "NORMAL"};

// The array must follow the order of kMaterialChannels, because the index found there selects the
// map here; channel must be below 7.
MaterialMap* material_channel(Material& m, std::size_t channel) {
  MaterialMap* maps[] = {&m.diffuse_map, &m.specular_map, &m.reflection_map, &m.opacity_map,
                         &m.bump_map,    &m.refraction_map, &m.normal_map};
  return maps[channel];
}

// Takes the first entry whose name matches without regard to case. Null covers a missing entry, a
// handle with no object behind it and a target of another type.
const XRecord* dictionary_xrecord(const CadDocument& d, const Dictionary& dict, std::string_view name) {
  const auto entry = std::find_if(dict.entries.begin(), dict.entries.end(), [&](const auto& e) {
    return e.first.size() == name.size() && eq_ignore_ascii_case(e.first, name);
  });
  if (entry == dict.entries.end()) return nullptr;
  const CadObject* target = d.object(entry->second);
  return target != nullptr ? target->get_if<XRecord>() : nullptr;
}

// The two colours of a checker map record: 300 "map1" and "map2" open a slot, "mapper"
// closes it, a 420 gives the open slot its colour (one with no slot open is passed
// over). None unless the record names the checker (301) and both slots got a colour.
std::optional<std::pair<std::uint32_t, std::uint32_t>> checker_colors(const XRecord& x) {
  const bool checker = std::any_of(x.values.begin(), x.values.end(), [](const XRecordValue& v) {
    return v.code == 301 && v.type == XRecordValue::Type::Text && eq_ignore_ascii_case(v.text, "checker");
  });
  if (!checker) return std::nullopt;
  std::optional<std::uint32_t> colors[2];
  // For example, 300 "map1", 420 = 5, 300 "map2", 420 = 9, 300 "mapper" yields {5, 9}. Other 300
  // texts leave the open slot as it is, and a second 420 in a slot replaces the first.
  int slot = 0;  // 1 or 2 while a slot is open
  for (const XRecordValue& v : x.values) {
    if (v.code == 300 && v.type == XRecordValue::Type::Text) {
      if (eq_ignore_ascii_case(v.text, "map1")) slot = 1;
      else if (eq_ignore_ascii_case(v.text, "map2")) slot = 2;
      else if (eq_ignore_ascii_case(v.text, "mapper")) slot = 0;
    } else if (v.code == 420 && v.type == XRecordValue::Type::Integer) {
      // With no slot open the index would be -1, hence the test.
      if (slot != 0) colors[slot - 1] = static_cast<std::uint32_t>(v.integer);
    }
  }
  if (!colors[0] || !colors[1]) return std::nullopt;
  return std::pair{*colors[0], *colors[1]};
}

}  // namespace

// Matches dictionaries to materials through the dictionary's owner handle; owners that turn out
// not to be materials are passed over in the writing loops.
void apply_advanced_material_data(CadDocument& d) {
  std::unordered_map<Handle, std::vector<XRecordValue>> advanced;  // material -> its settings
  // (material, channel) -> the checker's two colours
  std::map<std::pair<Handle, std::size_t>, std::pair<std::uint32_t, std::uint32_t>> checkers;
  for (const auto& [h, o] : d.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    if (dict == nullptr) continue;
    // The values are copied, so the writing phase does not depend on the source record. If two
    // dictionaries share an owner, the one visited later wins.
    if (const XRecord* x = dictionary_xrecord(d, *dict, "ADVMATERIAL")) advanced[dict->owner_handle] = x->values;
    for (std::size_t c = 0; c < std::size(kMaterialChannels); ++c) {
      const XRecord* x = dictionary_xrecord(d, *dict, kMaterialChannels[c]);
      if (x == nullptr) continue;
      if (auto colors = checker_colors(*x)) checkers[{dict->owner_handle, c}] = *colors;
    }
  }
  for (const auto& [h, values] : advanced) {
    CadObject* o = d.object_mut(h);
    Material* m = o != nullptr ? o->get_if<Material>() : nullptr;
    if (m == nullptr) continue;
    m->advanced_present = true;
    for (const XRecordValue& v : values) {
      // A value whose type does not fit its code is ignored, and the material keeps what it had
      // for that field.
      const bool integer = v.type == XRecordValue::Type::Integer;
      const bool real = v.type == XRecordValue::Type::Real;
      const auto i16 = static_cast<std::int16_t>(v.integer);
      switch (v.code) {
        case 270: if (integer) m->luminance_mode = i16; break;
        case 272: if (integer) m->global_illumination_mode = i16; break;
        case 273: if (integer) m->final_gather_mode = i16; break;
        case 290: if (integer) m->two_sided = v.integer != 0; break;
        case 293: if (integer) m->anonymous = v.integer != 0; break;
        // Codes 460 to 463 are divided by 100, so 250 becomes 2.5, whereas 464 is taken unscaled.
        case 460: if (real) m->color_bleed_scale = v.real / 100.0; break;
        case 461: if (real) m->indirect_bump_scale = v.real / 100.0; break;
        case 462: if (real) m->reflectance_scale = v.real / 100.0; break;
        case 463: if (real) m->transmittance_scale = v.real / 100.0; break;
        case 464: if (real) m->luminance = v.real; break;
        default: break;
      }
    }
  }
  // A checker map becomes the channel's procedure: two colour slots given outright.
  for (const auto& [key, colors] : checkers) {
    CadObject* o = d.object_mut(key.first);
    Material* m = o != nullptr ? o->get_if<Material>() : nullptr;
    if (m == nullptr) continue;
    MaterialMap& map = *material_channel(*m, key.second);
    map.source = 2;
    MaterialProcedure p;
    p.first_color = {1, 1.0, colors.first};
    p.second_color = {1, 1.0, colors.second};
    // Replaces whatever procedure the map held before.
    map.procedure = std::move(p);
  }
}

// Accepts, in any letter case, exactly the entry names that apply_advanced_material_data looks up.
bool is_material_record_name(std::string_view name) {
  auto same = [&](std::string_view n) { return n.size() == name.size() && eq_ignore_ascii_case(n, name); };
  return same("ADVMATERIAL") || std::any_of(std::begin(kMaterialChannels), std::end(kMaterialChannels), same);
}

// The order matters: missing handles are drawn above the seed, so the seed comes first, and the
// collision step returns the old-to-new map that the reference remapping consumes. Naming records
// and applying material data follow dictionary entries and owner handles, so they run after that
// remapping.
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
  // Computed again because the steps above may have handed out new handles.
  d.compute_handle_seed();
  // Taking the maximum means a larger seed already in the header is never lowered.
  d.header.handseed = std::max<Handle>(d.header.handseed, d.next_handle);
}

}  // namespace dwgforge
