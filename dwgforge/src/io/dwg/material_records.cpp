/*
 * Turns XRECORD and MATERIAL objects that were kept as raw DXF pairs into typed objects, then lets
 * the shared material pass read them. The document pass first walks all dictionaries and only
 * notes handles, next replaces the noted records, then the noted materials, and runs the material
 * pass last, when both are typed. Each replacement is built in full from the kept pairs before it
 * takes over the same handle.
 */
#include "io/dwg/material_records.h"

#include <string>
#include <utility>

#include "document/read_consistency.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/xrecord_codes.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/material_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

// Retypes one value in place by its group code. A number or handle that does not parse leaves the
// value as it was, so code 70 with "abc" stays Text.
void type_value(XRecordValue& v) {
  if (v.type != XRecordValue::Type::Text) return;  // points are joined already
  const std::string_view t = io::dxf::str_trim(v.text);
  auto integer = [&](int bits) {
    if (const std::optional<std::int64_t> n = io::dxf::parse_decimal(t, bits)) {
      v.type = XRecordValue::Type::Integer;
      v.integer = *n;
    }
  };
  switch (xvalue_kind(static_cast<std::uint16_t>(v.code))) {
    case XValue::Real:
      if (const std::optional<double> r = io::dxf::parse_real(t)) {
        v.type = XRecordValue::Type::Real;
        v.real = *r;
      }
      break;
    case XValue::Int16: integer(16); break;
    case XValue::Int32: integer(32); break;
    case XValue::Int64: integer(64); break;
    case XValue::Byte: integer(16); break;
    case XValue::Bool:
      integer(32);
      // Any nonzero number counts as true, so "2" is stored as 1.
      if (v.type == XRecordValue::Type::Integer) v.integer = v.integer != 0 ? 1 : 0;
      break;
    case XValue::Handle:
      if (const std::optional<Handle> h = io::dxf::parse_handle_text(t)) {
        v.type = XRecordValue::Type::Handle;
        v.handle = *h;
      }
      break;
    case XValue::Binary:
      v.type = XRecordValue::Type::Bytes;
      io::dxf::append_hex_bytes(t, v.bytes);
      break;
    case XValue::None: case XValue::Text: case XValue::Point: break;
  }
  // Must come last: the trimmed view parsed above looks into this text.
  if (v.type != XRecordValue::Type::Text) v.text.clear();
}

}  // namespace

XRecord typed_xrecord_of(const UnknownObject& kept) {
  XRecord x = xrecord_of(kept);
  for (XRecordValue& v : x.values) type_value(v);
  return x;
}

Material material_of_kept_pairs(const UnknownObject& u) {
  std::vector<io::dxf::DxfPair> parsed;
  bool in_group = false;
  if (u.raw_dxf_codes) {
    for (const auto& [code, t] : *u.raw_dxf_codes) {
      if (code == 102) {
        const std::string_view g = io::dxf::str_trim(t);
        // Only the reactor and dictionary groups are skipped. Another group name leaves the state
        // alone, so that group's contents are kept, though its 102 lines are not.
        in_group = g == "{ACAD_REACTORS" || g == "{ACAD_XDICTIONARY" ? true : g == "}" ? false : in_group;
        continue;
      }
      // Extended data starts at 1001, and its pairs must not be read as material settings.
      if (code == 1001) break;
      if (!in_group) parsed.push_back(io::dxf::parse_group_value(code, t));
    }
  }
  // Pointers are taken only once the vector is full, since growth would move the pairs.
  std::vector<const io::dxf::DxfPair*> body;
  body.reserve(parsed.size());
  for (const io::dxf::DxfPair& p : parsed) body.push_back(&p);
  Material m = io::dxf::material_of_pairs(body);
  copy_object_head(m, u);
  return m;
}

void apply_dwg_material_data(CadDocument& doc) {
  auto kept_as = [&](Handle h, std::string_view name) -> const UnknownObject* {
    const CadObject* o = doc.object(h);
    const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    return u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == name ? u : nullptr;
  };
  // Handles are gathered first so that no object is replaced while the object map is being walked.
  std::vector<std::pair<Handle, std::string>> records;  // record, its entry's name
  std::vector<Handle> materials;                          // kept materials with one
  for (const auto& [h, o] : doc.objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    if (dict == nullptr) continue;
    const CadObject* owner = doc.object(dict->owner_handle);
    const bool kept_material = kept_as(dict->owner_handle, "MATERIAL") != nullptr;
    if (owner == nullptr || (owner->get_if<Material>() == nullptr && !kept_material)) continue;
    bool any = false;
    for (const auto& [name, target] : dict->entries) {
      if (!is_material_record_name(name)) continue;
      if (kept_as(target, "XRECORD") != nullptr) records.emplace_back(target, name);
      const CadObject* t = doc.object(target);
      // A record that is already typed counts too, so its kept material is still converted.
      any = any || (t != nullptr && (t->get_if<XRecord>() != nullptr || kept_as(target, "XRECORD") != nullptr));
    }
    if (any && kept_material) materials.push_back(dict->owner_handle);
  }
  // When two entries list one record, the first entry's name stays.
  for (auto& [h, name] : records) {
    const UnknownObject* u = kept_as(h, "XRECORD");
    if (u == nullptr) continue;  // listed twice, typed already
    XRecord typed = typed_xrecord_of(*u);
    typed.name = std::move(name);
    doc.set_object(h, std::move(typed));
  }
  for (Handle h : materials) {
    if (const UnknownObject* u = kept_as(h, "MATERIAL")) doc.set_object(h, material_of_kept_pairs(*u));
  }
  apply_advanced_material_data(doc);
}

}  // namespace dwgforge::io::dwg
