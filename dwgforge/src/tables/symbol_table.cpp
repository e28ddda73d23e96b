/*
 * Makes and checks the keys of records whose plain upper-cased name is already held. Callers pass
 * attempts 0, 1, 2 and so on until a key is free, so each attempt must give a different text.
 */
#include "tables/symbol_table.h"

namespace dwgforge {

std::string derive_private_key(std::string_view upper_name, Handle handle, std::size_t record_count, int attempt) {
  std::string key(upper_name);
  // Pushed as a character, since appending the literal "\0" would add nothing.
  key.push_back('\0');
  if (attempt == 0) {
    key += handle != kNoHandle ? handle_hex(handle) : std::to_string(record_count);
  } else {
    // Retries write the handle in decimal, not hexadecimal: handle 31 at attempt 1 ends in "31-1".
    key += std::to_string(handle);
    key += '-';
    key += std::to_string(attempt);
  }
  return key;
}

std::string duplicate_entry_key(std::string_view upper_name, Handle handle, std::size_t record_count, int attempt) {
  std::string key(upper_name);
  key.push_back('\0');
  key += handle != kNoHandle ? handle_hex(handle) : std::to_string(record_count);
  if (attempt > 0) key += "-" + std::to_string(attempt);
  return key;
}

std::string disambiguated_key(std::string_view upper_name, Handle handle, int attempt) {
  std::string key(upper_name);
  key.push_back('\0');
  key += handle_hex(handle);
  if (attempt > 0) key += "-" + std::to_string(attempt);
  return key;
}

bool key_matches_name(std::string_view key, std::string_view name) {
  const std::string upper = upper_key(name);
  if (key == upper) return true;
  // Demanding the zero character keeps "WALLS" from passing as a key for "Wall".
  return key.size() > upper.size() && key.substr(0, upper.size()) == upper && key[upper.size()] == '\0';
}

}  // namespace dwgforge
