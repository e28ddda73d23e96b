/*
 * Builds the value list to write for an "ADVMATERIAL" record out of the material that the record
 * belongs to. The record leads to its owner dictionary, which must file it under that name, and
 * the dictionary's handle then leads to the material. The material's values are laid over a copy
 * of the record's own, so codes outside the ten pass through.
 */
#include "document/advanced_material.h"

#include <algorithm>

#include "document/cad_document.h"
#include "objects/material.h"
#include "tables/name_key.h"

namespace dwgforge {

bool is_advanced_material_entry(const Dictionary& dictionary, Handle record) {
  return std::any_of(dictionary.entries.begin(), dictionary.entries.end(), [&](const auto& e) {
    return e.second == record && e.first.size() == 11 && eq_ignore_ascii_case(e.first, "ADVMATERIAL");
  });
}

std::optional<std::vector<XRecordValue>> merge_advanced_material_values(const CadDocument& document,
                                                                         const XRecord& record) {
  const CadObject* owner = document.object(record.owner_handle);
  const Dictionary* dictionary = owner != nullptr ? owner->get_if<Dictionary>() : nullptr;
  if (dictionary == nullptr || !is_advanced_material_entry(*dictionary, record.handle)) return std::nullopt;
  const Material* material = nullptr;
  for (const auto& [h, o] : document.objects()) {
    const Material* m = o.get_if<Material>();
    if (m == nullptr || !m->has_advanced_values()) continue;
    // The material's own field is compared first; the one-argument `xdictionary_of` walks all
    // objects of the document on each call.
    if (m->xdictionary_handle == record.owner_handle || document.xdictionary_of(h) == record.owner_handle) {
      material = m;
      break;
    }
  }
  if (material == nullptr) return std::nullopt;
  const Material& m = *material;
  // The four scales are factors in the material and percentages in the record, so 0.5 becomes 50.
  const XRecordValue values[] = {
      XRecordValue::of_real(460, m.color_bleed_scale * 100.0), XRecordValue::of_real(461, m.indirect_bump_scale * 100.0),
      XRecordValue::of_real(462, m.reflectance_scale * 100.0), XRecordValue::of_real(463, m.transmittance_scale * 100.0),
      XRecordValue::of_integer(290, m.two_sided ? 1 : 0),      XRecordValue::of_integer(270, m.luminance_mode),
      XRecordValue::of_real(464, m.luminance),                  XRecordValue::of_integer(293, m.anonymous ? 1 : 0),
      XRecordValue::of_integer(272, m.global_illumination_mode), XRecordValue::of_integer(273, m.final_gather_mode)};
  std::vector<XRecordValue> merged = record.values;
  for (const XRecordValue& v : values) {
    const auto it =
        std::find_if(merged.begin(), merged.end(), [&](const XRecordValue& held) { return held.code == v.code; });
    if (it == merged.end()) {
      merged.push_back(v);
      continue;
    }
    // Not rounded again through the scale.
    const bool percent = v.code >= 460 && v.code <= 463;
    // Both sides are divided back to a scale, since a product with 100 can differ from the held
    // percentage in its last bits. A percentage held as another type than Real is replaced.
    if (percent && it->type == XRecordValue::Type::Real && it->real / 100.0 == v.real / 100.0) continue;
    *it = v;
  }
  return merged;
}

}  // namespace dwgforge
