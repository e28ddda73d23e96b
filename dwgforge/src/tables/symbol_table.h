// An insertion-ordered map from key text to table record, with the handle of the
// table's control object. Keys are normally the record's name upper-cased
// (upper_key); a record whose name is taken may live under a private key that holds
// a zero character, which no lookup by name can produce.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/cad_error.h"
#include "model/handle.h"
#include "tables/name_key.h"

namespace dwgforge {

// Keys made for records whose name is taken: the upper-cased name, a zero
// character, a suffix derived from the handle (or the record count).
std::string derive_private_key(std::string_view upper_name, Handle handle, std::size_t record_count, int attempt);

// The key of a text style or viewport whose name is taken: the upper-cased name, a
// zero character and the handle in hexadecimal (the record count when the handle is
// 0), then from the second attempt (1) "-attempt" after it.
std::string duplicate_entry_key(std::string_view upper_name, Handle handle, std::size_t record_count, int attempt);

// The key a re-keyed record takes when its name upper-cased is held: the name, a zero
// character, the handle in hexadecimal and, from the second attempt (1), "-attempt".
std::string disambiguated_key(std::string_view upper_name, Handle handle, int attempt);

// Whether `key` is a valid key for a record named `name`: the name upper-cased, or
// that followed by a zero character and anything.
bool key_matches_name(std::string_view key, std::string_view name);

template <typename Record>
class SymbolTable {
 public:
  struct Entry {
    std::string key;
    Record record;
    bool operator==(const Entry&) const = default;
  };

  Handle handle = kNoHandle;  // the table's control object

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

  bool contains_key(std::string_view key) const { return index_.find(std::string(key)) != index_.end(); }

  // The record stored under the name upper-cased, or nullptr.
  const Record* get(std::string_view name) const { return get_by_key(upper_key(name)); }
  Record* get(std::string_view name) { return get_by_key(upper_key(name)); }
  const Record* get_by_key(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].record;
  }
  Record* get_by_key(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].record;
  }
  // True when the table holds a record under the name upper-cased.
  bool has_name(std::string_view name) const { return get(name) != nullptr; }

  // Stores the record under its name upper-cased; a record already under that key
  // is replaced in place (keeping its position) and returned.
  std::optional<Record> insert(Record record);

  std::optional<Record> insert_with_key(std::string key, Record record);

  // Appends the record under its name upper-cased; when that key is held the record
  // is dropped and the table stays as it was.
  std::optional<CadError> add(Record record);

  // Adds the record without replacing any: under its name upper-cased when free,
  // else under a private key. Returns the key used.
  std::string insert_unique(Record record);
  // The same for the text styles and viewports files repeat (several "*Active"
  // viewports, shape files without a name), with the keys of duplicate_entry_key.
  std::string insert_keeping_duplicates(Record record);

  // True when some record's key no longer fits its name (a name changed in place).
  bool has_stale_keys() const;

  // Removes the record stored under the name's key (the name upper-cased), keeping
  // the order of the others; nothing, the table unchanged, when none is stored there.
  std::optional<Record> take_entry_by_name(std::string_view name);

  // Gives every record whose key no longer fits its name a fitting one, in table
  // order and in place: the name upper-cased when free, else that, a zero character
  // and the handle in hexadecimal, then with "-1", "-2", ... appended. Returns the
  // (former key, name) of each record re-keyed, in that order.
  std::vector<std::pair<std::string, std::string>> rekey_stale();

  bool operator==(const SymbolTable& o) const;

 private:
  using DeriveKey = std::string (*)(std::string_view, Handle, std::size_t, int);
  // Under the name upper-cased when free, else under the first key `derive` makes for
  // attempts 0, 1, 2, ... that no record holds.
  std::string insert_under_free_key(Record record, DeriveKey derive);
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Defined apart from the class so that the tables of the document, instantiated once
// in cad_document.cpp, are not compiled again in every file that uses them.
template <typename Record>
std::optional<Record> SymbolTable<Record>::insert(Record record) {
  std::string key = upper_key(record.name);
  return insert_with_key(std::move(key), std::move(record));
}

template <typename Record>
std::optional<Record> SymbolTable<Record>::insert_with_key(std::string key, Record record) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    Record old = std::move(entries_[it->second].record);
    entries_[it->second].record = std::move(record);
    return old;
  }
  index_.emplace(key, entries_.size());
  entries_.push_back(Entry{std::move(key), std::move(record)});
  return std::nullopt;
}

template <typename Record>
std::optional<CadError> SymbolTable<Record>::add(Record record) {
  std::string key = upper_key(record.name);
  if (contains_key(key)) return CadError::make(CadErrorKind::Custom, "Entry '" + record.name + "' already exists in table");
  insert_with_key(std::move(key), std::move(record));
  return std::nullopt;
}

template <typename Record>
std::string SymbolTable<Record>::insert_under_free_key(Record record, DeriveKey derive) {
  std::string key = upper_key(record.name);
  if (contains_key(key)) {
    const std::string upper = key;
    const std::size_t count = entries_.size();
    for (int attempt = 0;; ++attempt) {
      key = derive(upper, record.handle, count, attempt);
      if (!contains_key(key)) break;
    }
  }
  insert_with_key(key, std::move(record));
  return key;
}

template <typename Record>
std::string SymbolTable<Record>::insert_unique(Record record) {
  return insert_under_free_key(std::move(record), &derive_private_key);
}

template <typename Record>
std::string SymbolTable<Record>::insert_keeping_duplicates(Record record) {
  return insert_under_free_key(std::move(record), &duplicate_entry_key);
}

template <typename Record>
bool SymbolTable<Record>::has_stale_keys() const {
  for (const Entry& e : entries_) {
    if (!key_matches_name(e.key, e.record.name)) return true;
  }
  return false;
}

template <typename Record>
std::optional<Record> SymbolTable<Record>::take_entry_by_name(std::string_view name) {
  auto it = index_.find(upper_key(name));
  if (it == index_.end()) return std::nullopt;
  const std::size_t pos = it->second;
  Record old = std::move(entries_[pos].record);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  index_.erase(it);
  for (auto& [k, p] : index_) {
    if (p > pos) --p;
  }
  return old;
}

template <typename Record>
std::vector<std::pair<std::string, std::string>> SymbolTable<Record>::rekey_stale() {
  std::vector<std::pair<std::string, std::string>> renamed;
  for (Entry& e : entries_) {
    if (key_matches_name(e.key, e.record.name)) continue;
    auto at = index_.find(e.key);
    const std::size_t pos = at->second;
    index_.erase(at);
    const std::string upper = upper_key(e.record.name);
    std::string key = upper;
    for (int attempt = 0; contains_key(key); ++attempt) key = disambiguated_key(upper, e.record.handle, attempt);
    renamed.emplace_back(std::exchange(e.key, key), e.record.name);
    index_.emplace(std::move(key), pos);
  }
  return renamed;
}

template <typename Record>
bool SymbolTable<Record>::operator==(const SymbolTable& o) const {
  return handle == o.handle && entries_ == o.entries_;
}

// For the writer's name fixes: for each (key, name) pair, the key cut at its first
// zero character maps to the name, unless the table already holds the cut key as a
// name or the name upper-cased equals it. Later pairs replace earlier ones.
template <typename HasName>
std::unordered_map<std::string, std::string> collect_name_remaps(
    const std::vector<std::pair<std::string, std::string>>& pairs, HasName table_has_name) {
  std::unordered_map<std::string, std::string> remaps;
  for (const auto& [key, name] : pairs) {
    const std::string cut = key.substr(0, key.find('\0'));
    if (table_has_name(cut)) continue;
    if (upper_key(name) == cut) continue;
    remaps[cut] = name;
  }
  return remaps;
}

}  // namespace dwgforge
