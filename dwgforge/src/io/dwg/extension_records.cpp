#include "io/dwg/extension_records.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "entities/entity.h"
#include "objects/cad_object.h"
#include "objects/dictionary.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {

namespace {

constexpr std::array<std::string_view, 9> kGradientNames = {
    "SPHERICAL", "HEMISPHERICAL", "CURVED", "CYLINDER", "INVSPHERICAL", "INVHEMISPHERICAL", "INVCURVED", "INVCYLINDER",
    "LINEAR"};
// Gradient ids 123 to 131.
constexpr std::array<std::string_view, 9> kGradientById = {
    "LINEAR", "CYLINDER", "INVCYLINDER", "SPHERICAL", "HEMISPHERICAL", "CURVED", "INVSPHERICAL", "INVHEMISPHERICAL",
    "INVCURVED"};

const ExtendedDataValue* first_int16(const ExtendedData& x, std::string_view application) {
  for (const ExtendedDataRecord& r : x.records) {
    if (r.application_name != application) continue;
    for (const ExtendedDataValue& v : r.values)
      if (v.kind == ExtendedDataKind::Integer16) return &v;
    return nullptr;
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The binary items of an xrecord, joined: typed from a DXF read, or the hexadecimal
// pairs the DWG reader keeps.
std::vector<std::uint8_t> xrecord_binary(const CadObject& object) {
  std::vector<std::uint8_t> out;
  if (const auto* x = object.get_if<XRecord>()) {
    for (const XRecordValue& v : x->values)
      if (v.type == XRecordValue::Type::Bytes) out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  } else if (const auto* u = object.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "XRECORD" && u->raw_dxf_codes) {
    for (const auto& [code, text] : *u->raw_dxf_codes) {
      if (code < 310 || code > 319) continue;
      for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      }
    }
  }
  return out;
}

bool is_xrecord(const CadObject& object) {
  if (object.get_if<XRecord>() != nullptr) return true;
  const auto* u = object.get_if<UnknownObject>();
  return u != nullptr && u->dxf_name == "XRECORD";
}

std::string gradient_name(const CadDocument& doc, Handle xrecord) {
  const CadObject* object = doc.object(xrecord);
  if (object == nullptr || !is_xrecord(*object)) return "LINEAR";
  const std::vector<std::uint8_t> data = xrecord_binary(*object);
  std::string text(data.size(), ' ');
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(std::toupper(b));
  }
  std::string_view best;
  for (const std::string_view name : kGradientNames)
    if (name.size() > best.size() && text.find(name) != std::string::npos) best = name;
  if (!best.empty()) return std::string(best);
  if (data.size() >= 4) {
    const std::uint32_t id = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (id >= 123 && id <= 131) return std::string(kGradientById[id - 123]);
  }
  return "LINEAR";
}

Color index_color(int index) { return index == 0 ? Color::by_block() : Color::from_index(static_cast<std::uint8_t>(index)); }

Color background_color(std::uint32_t v) {
  switch (v >> 24) {
    case 0xC0: return Color::by_layer();
    case 0xC1: return Color::by_block();
    case 0xC3: return index_color(static_cast<int>(v & 0xFF));
    default: return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
}

}  // namespace

void restore_hatch_gradients(CadDocument& doc) {
  struct Found {
    Handle hatch;
    int first, second;
    std::string name;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const auto* h = e.get_if<Hatch>();
    if (h == nullptr || h->gradient_color.enabled || !h->is_solid || h->common.extended_data.records.empty()) continue;
    const ExtendedDataValue* c1 = first_int16(h->common.extended_data, "GradientColor1ACI");
    const ExtendedDataValue* c2 = first_int16(h->common.extended_data, "GradientColor2ACI");
    if (c1 == nullptr || c2 == nullptr || !h->common.xdictionary_handle) continue;
    const CadObject* dict_object = doc.object(*h->common.xdictionary_handle);
    const Dictionary* dict = dict_object != nullptr ? dict_object->get_if<Dictionary>() : nullptr;
    if (dict == nullptr) continue;
    for (const auto& [entry, target] : dict->entries) {
      if (entry.size() <= 18 || entry.compare(0, 19, "ACAD_XREC_ROUNDTRIP") != 0) continue;
      found.push_back({h->common.handle, c1->integer & 0xFF, c2->integer & 0xFF, gradient_name(doc, target)});
      break;
    }
  }
  for (const Found& f : found) {
    Entity* e = doc.entity_mut(f.hatch);
    Hatch* h = e != nullptr ? e->get_if<Hatch>() : nullptr;
    if (h == nullptr) continue;
    HatchGradientPattern& g = h->gradient_color;
    g.enabled = true;
    g.is_single_color = f.first == f.second;
    g.colors.clear();
    g.colors.push_back({0.0, index_color(f.first), std::nullopt, std::nullopt});
    g.colors.push_back({1.0, index_color(f.second), std::nullopt, std::nullopt});
    g.name = f.name;
  }
}

void restore_mtext_backgrounds(CadDocument& doc) {
  struct Found {
    Handle mtext;
    double scale;
    Color color;
    std::int32_t flags, transparency;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const auto* m = doc.entity_at(i).get_if<MText>();
    if (m == nullptr || m->background_fill_flags != 0) continue;
    const auto acad = std::find_if(m->common.extended_data.records.begin(), m->common.extended_data.records.end(),
                                   [](const ExtendedDataRecord& r) {
                                     return lumetra::base::EqualsIgnoreCaseAscii(r.application_name, "ACAD");
                                   });
    if (acad == m->common.extended_data.records.end()) continue;
    const std::vector<ExtendedDataValue>& v = acad->values;
    const auto begin = std::find_if(v.begin(), v.end(), [](const ExtendedDataValue& x) {
      return x.kind == ExtendedDataKind::String && x.text == "ACAD_MTEXT_BBRT";
    });
    if (begin == v.end() || v.end() - begin < 3) continue;
    Found f{m->common.handle, 1.0, Color::by_layer(), 0, 0};
    for (std::size_t k = static_cast<std::size_t>(begin - v.begin()) + 1; k + 1 < v.size();) {
      const ExtendedDataValue& x = v[k];
      if (x.kind == ExtendedDataKind::String && x.text == "ACAD_MTEXT_BERT") break;
      if (x.kind != ExtendedDataKind::Integer16) {
        ++k;
        continue;
      }
      const ExtendedDataValue& value = v[k + 1];
      if (x.integer == 46 && value.kind == ExtendedDataKind::Real) f.scale = value.real;
      if (value.kind == ExtendedDataKind::Integer32) {
        if (x.integer == 64) f.color = background_color(static_cast<std::uint32_t>(value.integer));
        if (x.integer == 91) f.flags = value.integer;
        if (x.integer == 442) f.transparency = value.integer;
      }
      k += 2;
    }
    if (f.flags != 0) found.push_back(f);
  }
  for (const Found& f : found) {
    Entity* e = doc.entity_mut(f.mtext);
    MText* m = e != nullptr ? e->get_if<MText>() : nullptr;
    if (m == nullptr) continue;
    m->background_fill_flags = f.flags;
    m->background_scale = f.scale;
    m->background_color = f.color;
    m->background_transparency = f.transparency;
  }
}

}  // namespace dwgforge::io::dwg
