#include "io/dwg/roundtrip_records.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dwgforge::io::dwg {
namespace {

constexpr std::size_t kFirstLater = 28, kLastLater = 57, kOperationSlots = 63;

bool acts_on(DwgVersion target) { return target == DwgVersion::AC1018 || target == DwgVersion::AC1021; }

XRecordValue text_entry(std::int16_t code, std::string text) {
  XRecordValue v;
  v.code = code;
  v.type = XRecordValue::Type::Text;
  v.text = std::move(text);
  return v;
}

XRecordValue integer_entry(std::int16_t code, std::int64_t value) {
  XRecordValue v;
  v.code = code;
  v.type = XRecordValue::Type::Integer;
  v.integer = value;
  return v;
}

XRecordValue real_entry(std::int16_t code, double value) {
  XRecordValue v;
  v.code = code;
  v.type = XRecordValue::Type::Real;
  v.real = value;
  return v;
}

std::vector<XRecordValue> later_properties(const std::vector<VisualStyleProperty>& properties) {
  std::vector<XRecordValue> out;
  for (std::size_t i = kFirstLater; i <= kLastLater; ++i) {
    const VisualStyleProperty& p = properties[i];
    const std::string key = "RTVSPost2010Prop" + std::to_string(i);
    const PropertyValue& v = p.value;
    switch (v.kind) {
      case PropertyValue::Kind::Color: {
        out.push_back(text_entry(102, key + "ColorIndex"));
        out.push_back(integer_entry(90, v.color.to_aci()));
        out.push_back(text_entry(102, key + "ColorRGB"));
        const std::uint32_t rgb = v.color.kind == ColorKind::Rgb
                                      ? (std::uint32_t(v.color.r) << 16) | (std::uint32_t(v.color.g) << 8) | v.color.b
                                      : 0xFF000000u;
        out.push_back(integer_entry(90, static_cast<std::int32_t>(rgb)));
        break;
      }
      case PropertyValue::Kind::Int16:
      case PropertyValue::Kind::Int32:
        out.push_back(text_entry(102, key));
        out.push_back(integer_entry(90, v.integer));
        break;
      case PropertyValue::Kind::Double:
        out.push_back(text_entry(102, key));
        out.push_back(real_entry(140, v.real));
        break;
      case PropertyValue::Kind::Bool:
        out.push_back(text_entry(102, key));
        out.push_back(integer_entry(280, v.boolean ? 1 : 0));
        break;
      case PropertyValue::Kind::Text:
        out.push_back(text_entry(102, key));
        out.push_back(text_entry(1, v.text));
        break;
    }
    out.push_back(text_entry(102, "RTVSPost2010PropOp" + std::to_string(i)));
    out.push_back(integer_entry(70, p.operation));
  }
  for (std::size_t j = 0; j < kOperationSlots; ++j) {
    out.push_back(text_entry(102, "RTVSPropertyOp" + std::to_string(j)));
    out.push_back(integer_entry(70, j < properties.size() ? properties[j].operation : 1));
  }
  return out;
}

bool is_rtvs_key(const XRecordValue& v) {
  return v.code == 102 && v.type == XRecordValue::Type::Text && v.text.size() >= 4 && v.text.compare(0, 4, "RTVS") == 0;
}

}  // namespace

bool needs_visual_style_roundtrip(const CadDocument& doc, DwgVersion target) {
  if (!acts_on(target)) return false;
  return std::any_of(doc.objects().begin(), doc.objects().end(), [](const auto& entry) {
    const auto* s = entry.second.template get_if<VisualStyle>();
    return s != nullptr && s->properties.size() > kLastLater;
  });
}

void add_visual_style_roundtrip(CadDocument& doc, DwgVersion target) {
  if (!acts_on(target)) return;
  std::vector<std::pair<Handle, std::vector<VisualStyleProperty>>> styles;
  for (const auto& [handle, o] : doc.objects()) {
    if (const auto* s = o.get_if<VisualStyle>(); s != nullptr && s->properties.size() > kLastLater) {
      styles.emplace_back(handle, s->properties);
    }
  }
  std::sort(styles.begin(), styles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [handle, properties] : styles) {
    std::vector<XRecordValue> added = later_properties(properties);
    const Handle record = doc.ensure_roundtrip_xrecord(handle);
    // The style's own record names its extension dictionary.
    if (CadObject* o = doc.object_mut(handle); o != nullptr && o->get_if<VisualStyle>() != nullptr) {
      o->get_if<VisualStyle>()->xdictionary_handle = doc.xdictionary_of(handle);
    }
    CadObject* o = doc.object_mut(record);
    XRecord* x = o != nullptr ? o->get_if<XRecord>() : nullptr;
    if (x == nullptr) continue;
    std::vector<XRecordValue> kept;
    for (std::size_t i = 0; i < x->values.size(); ++i) {
      if (is_rtvs_key(x->values[i])) {
        ++i;  // the value after the key goes with it
        continue;
      }
      kept.push_back(x->values[i]);
    }
    kept.insert(kept.end(), added.begin(), added.end());
    x->values = std::move(kept);
  }
}

}  // namespace dwgforge::io::dwg
