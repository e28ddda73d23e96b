/*
 * Answers an exporter's questions about the code and attribute values of an entity and the
 * attribute columns of a layer, and reads codes back from extended data into the feature store.
 * The constructor turns the library into lookup maps keyed by upper-case names, and the queries
 * then use only those maps and the copied records. Later changes to the library or the store
 * therefore need a new source.
 */
#include "app/features/feature_attribute_source.h"

#include <algorithm>

#include "base/text.h"

namespace lumetra::features {
namespace {

qv3d::cad::AttributeColumn ColumnOf(const AttributeDef& a) {
  qv3d::cad::AttributeColumn c;
  c.name = a.name;
  switch (a.type) {
    case AttributeType::Integer: c.kind = 1; c.width = 10; break;
    case AttributeType::Real: c.kind = 2; c.width = 19; c.decimals = a.precision >= 1 ? a.precision : 3; break;
    case AttributeType::Boolean: c.kind = 3; break;
    case AttributeType::Date: c.kind = 4; break;
    case AttributeType::Enum:
      c.width = 1;
      // The width is the longest listed value in bytes, and at least 1 for an empty list.
      for (const auto& v : a.values) c.width = std::max<int>(c.width, static_cast<int>(v.value.size()));
      break;
    default: c.width = a.width >= 1 ? a.width : 254; break;
  }
  return c;
}

}  // namespace

FeatureAttributeSource::FeatureAttributeSource(const CodeLibrary& library,
                                               const std::map<uint32_t, FeatureEntry>& records,
                                               std::map<uint32_t, std::string> layerCodes)
    : records_(records), layerCodes_(std::move(layerCodes)) {
  // Each code's attribute order is kept under its own name, while the columns below are merged by
  // layer.
  for (const auto& code : library.codes) {
    auto& order = attributeOrder_[base::AsciiUpper(code.code)];
    for (const auto& a : code.attributes) order.push_back(a.name);
  }
  for (const auto& code : library.codes) {
    if (code.attributes.empty()) continue;
    // The code's own layer and its aliases receive the same columns, so a drawing that uses either
    // name exports alike.
    std::vector<std::string> layers = {code.layer};
    layers.insert(layers.end(), code.aliases.begin(), code.aliases.end());
    for (const auto& layer : layers) {
      auto& columns = layerColumns_[base::AsciiUpper(layer)];
      for (const auto& a : code.attributes) {
        const auto column = ColumnOf(a);
        // Codes that share a layer share one column per attribute name, whatever its case. The
        // first definition fixes the spelling and the position, and a later one of the same kind
        // can only widen it.
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const auto& c) { return base::AsciiUpper(c.name) == base::AsciiUpper(a.name); });
        if (it == columns.end())
          columns.push_back(column);
        else if (it->kind == column.kind)
          it->width = std::max(it->width, column.width);
        else
          it->kind = 0;
      }
    }
  }
}

bool FeatureAttributeSource::EntityAttributes(uint32_t id, FeatureEntry& out) const {
  out = FeatureEntry{};
  if (auto r = records_.find(id); r != records_.end()) {
    out.code = r->second.code;
    // Works on a copy from which placed values are removed. With the order A, B and stored B, x,
    // a, A, the result is a, B, then the leftovers x, A; a duplicate name is kept, not dropped.
    auto rest = r->second.values;
    if (auto order = attributeOrder_.find(base::AsciiUpper(out.code)); order != attributeOrder_.end()) {
      for (const auto& name : order->second) {
        auto it = std::find_if(rest.begin(), rest.end(),
                               [&](const auto& p) { return base::AsciiUpper(p.first) == base::AsciiUpper(name); });
        if (it == rest.end()) continue;
        out.values.push_back(*it);
        rest.erase(it);
      }
    }
    out.values.insert(out.values.end(), rest.begin(), rest.end());
    return true;
  }
  // Reached only without a stored record, so a record wins over the layer. The entity then has a
  // code but no values.
  if (auto l = layerCodes_.find(id); l != layerCodes_.end()) {
    out.code = l->second;
    return true;
  }
  return false;
}

std::vector<qv3d::cad::AttributeColumn> FeatureAttributeSource::LayerColumns(const std::string& layer) const {
  auto it = layerColumns_.find(base::AsciiUpper(layer));
  return it == layerColumns_.end() ? std::vector<qv3d::cad::AttributeColumn>{} : it->second;
}

size_t FeatureStore::ImportExtendedData(const std::vector<EntityExtendedData>& records) {
  size_t count = 0;
  for (const auto& r : records) {
    if (base::AsciiUpper(r.application) != kExtendedDataApplication || r.entityId == 0) continue;
    FeatureEntry entry;
    for (const auto& g : r.groups) {
      if (g.code != 1000) continue;
      // Splits at the first '=', so "K=a=b" gives the value "a=b". Text without '=' or with
      // nothing before it is skipped.
      const size_t eq = g.text.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      std::string key = g.text.substr(0, eq), value = g.text.substr(eq + 1);
      if (base::AsciiUpper(key) == "FEATURE_CODE")
        entry.code = std::move(value);
      else
        entry.values.emplace_back(std::move(key), std::move(value));
    }
    // Tested after all groups are read, since the code may come after the values. Data without a
    // code never reaches the store.
    if (entry.code.empty()) continue;
    Set(r.entityId, std::move(entry));
    // Counts the records handed to Set, including those that leave the store unchanged.
    ++count;
  }
  return count;
}

}  // namespace lumetra::features
