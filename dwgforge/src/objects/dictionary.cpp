#include "objects/dictionary.h"

#include <algorithm>

#include "tables/name_key.h"

namespace dwgforge {

void Dictionary::set_hard_owned(std::string_view name, bool hard) {
  std::erase_if(hard_owned_names, [&](const std::string& n) { return eq_ignore_ascii_case(n, name); });
  if (hard) hard_owned_names.emplace_back(name);
}

bool Dictionary::is_listed_hard_owned(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return eq_ignore_ascii_case(n, name); });
}

std::optional<Handle> Dictionary::find_entry(const std::vector<std::pair<std::string, Handle>>& entries,
                                             std::string_view name) {
  for (const auto& [entry_name, h] : entries) {
    if (eq_ignore_ascii_case(entry_name, name)) return h;
  }
  return std::nullopt;
}

bool is_acad_field_name(std::string_view name) { return ascii_upper(name) == "ACAD_FIELD"; }

}  // namespace dwgforge
