#pragma once
// JSON helpers of this area's file readers (include only from .cpp files).
#include "base/json.h"

#include <map>
#include <string>
#include <vector>

namespace lumetra::features {

// The string members of an object; empty for anything else.
inline std::map<std::string, std::string> ReadNames(const nlohmann::json& value) {
  std::map<std::string, std::string> names;
  if (!value.is_object()) return names;
  for (auto it = value.begin(); it != value.end(); ++it)
    if (it->is_string()) names[it.key()] = it->get<std::string>();
  return names;
}

inline const nlohmann::json& Member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// A string member of an object; the fallback when it is absent or holds
// another JSON type.
inline std::string StringMember(const nlohmann::json& object, const char* key, const std::string& fallback = {}) {
  const nlohmann::json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : fallback;
}

// The non-empty string elements of an array member.
inline std::vector<std::string> NonEmptyStrings(const nlohmann::json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& e : value)
    if (e.is_string() && !e.get_ref<const std::string&>().empty()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace lumetra::features
