/*
 * Name lookups here scan a list from the front and ignore ASCII case, so lists stay in stored
 * order and lookups cost time linear in their length. The XRecord readers make one pass over the
 * values and keep their order, giving an empty result when nothing matches.
 */
#include "objects/dictionary.h"

#include <algorithm>

#include "tables/name_key.h"

namespace dwgforge {

void Dictionary::set_hard_owned(std::string_view name, bool hard) {
  // Erasing before appending leaves one spelling however often this is called; a name already
  // listed moves to the end under its new spelling.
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

std::vector<std::pair<Handle, XRecord::Reference>> XRecord::references() const {
  std::vector<std::pair<Handle, Reference>> out;
  for (const XRecordValue& v : values) {
    if (v.type != XRecordValue::Type::Handle || v.code < 330 || v.code > 369) continue;
    // The codes are bounded to 330..369 above, so each ten is one kind: 345 gives HardPointer, and
    // 360 reaches the last branch.
    const Reference kind = v.code < 340   ? Reference::SoftPointer
                           : v.code < 350 ? Reference::HardPointer
                           : v.code < 360 ? Reference::SoftOwner
                                          : Reference::HardOwner;
    out.emplace_back(v.handle, kind);
  }
  return out;
}

std::vector<std::uint8_t> XRecord::binary_data() const {
  std::vector<std::uint8_t> out;
  for (const XRecordValue& v : values)
    if (v.type == XRecordValue::Type::Bytes) out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  return out;
}

}  // namespace dwgforge
