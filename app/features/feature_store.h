#pragma once
// The feature code and attribute values of each coded entity of a drawing,
// kept in "<drawing file>.features.json" beside the drawing. User-interface
// thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::features {

struct FeatureEntry {
  std::string code;  // never empty in a stored record
  std::vector<std::pair<std::string, std::string>> values;  // as written: order and duplicates kept
};

// One entity's extended data as the CAD import collected it.
struct ExtendedDataGroup {
  int code = 0;
  std::string text;
};
struct EntityExtendedData {
  uint32_t entityId = 0;
  std::string application;
  std::vector<ExtendedDataGroup> groups;
};

class FeatureStore {
 public:
  const FeatureEntry* Find(uint32_t id) const;
  // Replaces the record; an identical record changes nothing (not even the flag).
  void Set(uint32_t id, FeatureEntry entry);
  bool Erase(uint32_t id);
  void Clear();
  // Removes the records whose id `exists` rejects; returns how many.
  size_t DropErasedEntities(const std::function<bool(uint32_t)>& exists);
  // Records the codes and values of "LUMETRA" extended data; returns how many
  // entities got a record.
  size_t ImportExtendedData(const std::vector<EntityExtendedData>& records);

  // A missing file is an empty store. After a failure the store is empty and
  // must not be saved over the file.
  bool Load(const std::filesystem::path& path, std::string& error);
  // An empty store deletes the file; otherwise written through "<name>.tmp".
  bool Save(const std::filesystem::path& path, std::string& error);

  const std::map<uint32_t, FeatureEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool changed = false;
  std::string library;

 private:
  std::map<uint32_t, FeatureEntry> entries_;
};

// "<folder>/<drawing file name>.features.json".
std::filesystem::path FeatureStorePath(const std::filesystem::path& drawing);

}  // namespace lumetra::features
