/*
 * Stores class definitions as rows in insertion order, with a map from upper-cased DXF name to row
 * position. Lookups go through the map, so add and push must change both together, and a row's DXF
 * name must not be altered through the returned pointer. Such a pointer may dangle after the next
 * add or push, because the vector can move its rows.
 */
#include "classes/class_table.h"

#include "tables/name_key.h"

namespace dwgforge {

ClassDefinition ClassDefinition::make(std::string dxf_name, std::string cpp_class_name) {
  ClassDefinition d;
  d.dxf_name = std::move(dxf_name);
  d.cpp_class_name = std::move(cpp_class_name);
  d.application_name = "ObjectDBX Classes";
  d.item_class_id = kObjectClassId;
  return d;
}

const ClassDefinition* ClassTable::get_by_name(std::string_view dxf_name) const {
  auto it = index_.find(upper_key(dxf_name));
  return it == index_.end() ? nullptr : &rows_[it->second];
}

ClassDefinition* ClassTable::get_by_name(std::string_view dxf_name) {
  auto it = index_.find(upper_key(dxf_name));
  return it == index_.end() ? nullptr : &rows_[it->second];
}

void ClassTable::add(ClassDefinition definition) {
  std::string key = upper_key(definition.dxf_name);
  auto it = index_.find(key);
  if (it != index_.end()) {
    rows_[it->second].instance_count = definition.instance_count;
    return;
  }
  if (definition.class_number < 500) definition.class_number = static_cast<std::int16_t>(500 + rows_.size());
  // The size before the append is the position the new row will get, so this must precede
  // push_back.
  index_.emplace(std::move(key), rows_.size());
  rows_.push_back(std::move(definition));
}

void ClassTable::push(ClassDefinition definition) {
  index_[upper_key(definition.dxf_name)] = rows_.size();
  rows_.push_back(std::move(definition));
}

}  // namespace dwgforge
