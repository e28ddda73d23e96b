/*
 * Holds the coded entities in a map by id and turns that map into JSON text and back. Set, Erase
 * and DropErasedEntities raise the changed flag when they alter a record, while Clear, Load and a
 * successful Save lower it. Load empties the map before it reads and leaves it empty when it
 * returns false. Save deletes the file when the map is empty, which is why a Save after a failed
 * Load would remove the very file that could not be read.
 */
#include "app/features/feature_store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include "base/json.h"

#include "app/features/code_catalogue.h"
#include "base/atomic_file.h"

namespace lumetra::features {
namespace fs = std::filesystem;

namespace {

// The "version" of a store as text when it is 2 or more, else empty. A number
// beyond the signed range is a newer store too, not a negative one.
std::string NewerVersion(const nlohmann::json& root) {
  const auto it = root.find("version");
  if (it == root.end()) return {};
  // Tested before the signed read at the end, which would turn 18446744073709551615 into -1 and
  // let a newer store pass as an old one.
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    return v >= 2 ? std::to_string(v) : std::string();
  }
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!(v >= 2)) return {};
    // 9.2e18 lies just below the largest int64_t; casting a larger double would be undefined, so
    // such a number is printed as JSON instead. 2.5 is cut to "2".
    return v < 9.2e18 ? std::to_string(static_cast<int64_t>(v)) : it->dump();
  }
  const int64_t v = it->get<int64_t>();  // another kind throws: not a store
  return v >= 2 ? std::to_string(v) : std::string();
}

}  // namespace

const FeatureEntry* FeatureStore::Find(uint32_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void FeatureStore::Set(uint32_t id, FeatureEntry entry) {
  auto it = entries_.find(id);
  // Values are compared in order, so the same pairs in another order count as a change.
  if (it != entries_.end() && it->second.code == entry.code && it->second.values == entry.values) return;
  entries_[id] = std::move(entry);
  changed = true;
}

bool FeatureStore::Erase(uint32_t id) {
  if (entries_.erase(id) == 0) return false;
  changed = true;
  return true;
}

void FeatureStore::Clear() {
  entries_.clear();
  changed = false;
}

size_t FeatureStore::DropErasedEntities(const std::function<bool(uint32_t)>& exists) {
  size_t n = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!exists(it->first)) {
      // erase hands back the next iterator; advancing the erased one would be undefined. The
      // predicate must not alter this store while the loop runs.
      it = entries_.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  if (n > 0) changed = true;
  return n;
}

bool FeatureStore::Load(const fs::path& path, std::string& error) {
  entries_.clear();
  changed = false;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return true;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    error = "cannot open " + path.string();
    return false;
  }
  const std::string name = path.filename().string();
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    error = name + " is not valid JSON: " + e.what();
    return false;
  }
  // A second try block, so that valid JSON of the wrong shape gets its own message. A member of
  // the wrong type, such as a numeric "library", makes value() throw and ends here too.
  try {
    if (!root.is_object() || root.value("format", "") != "lumetra-feature-store") {
      error = name + " is not a Lumetra feature store";
      return false;
    }
    const std::string newer = NewerVersion(root);
    if (!newer.empty()) {
      error = name + " was written by a newer Lumetra (version " + newer + ")";
      return false;
    }
    library = root.value("library", "");
    const nlohmann::json entities = root.value("entities", nlohmann::json::object());
    if (!entities.is_object()) throw nlohmann::json::type_error::create(302, "\"entities\" is not an object", nullptr);
    for (auto it = entities.begin(); it != entities.end(); ++it) {
      const std::string& key = it.key();
      // strtoul sets errno on overflow but never resets it, so an older ERANGE would make a good
      // key look oversized.
      errno = 0;
      char* end = nullptr;
      const unsigned long id = std::strtoul(key.c_str(), &end, 10);
      // A negative or oversized number cannot be an engine id.
      if (end != key.c_str() + key.size() || errno == ERANGE || id > UINT32_MAX) continue;
      if (!it->is_object()) continue;
      FeatureEntry entry;
      // An entity without a code is skipped, but a code that is not a string throws and refuses
      // the whole file.
      entry.code = it->value("code", "");
      if (entry.code.empty()) continue;
      for (const auto& v : it->value("values", nlohmann::json::array())) {
        if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string())
          entry.values.emplace_back(v[0].get<std::string>(), v[1].get<std::string>());
      }
      entries_[static_cast<uint32_t>(id)] = std::move(entry);
    }
  } catch (const nlohmann::json::exception& e) {
    // Entities read before the exception are dropped, so that no half-read store remains.
    entries_.clear();
    error = name + " is not a Lumetra feature store: " + e.what();
    return false;
  }
  changed = false;
  return true;
}

bool FeatureStore::Save(const fs::path& path, std::string& error) {
  if (entries_.empty()) {
    std::error_code ec;
    fs::remove(path, ec);
    changed = false;
    return true;
  }
  nlohmann::json root;
  root["format"] = "lumetra-feature-store";
  root["version"] = 1;
  root["library"] = library;
  nlohmann::json entities = nlohmann::json::object();
  for (const auto& [id, entry] : entries_) {
    nlohmann::json values = nlohmann::json::array();
    // Each pair becomes a two-element array, as in [["h","1"],["h","2"]]; an object would lose the
    // order and the repeated name.
    for (const auto& [k, v] : entry.values) values.push_back({k, v});
    entities[std::to_string(id)] = {{"code", entry.code}, {"values", std::move(values)}};
  }
  root["entities"] = std::move(entities);
  std::string text;
  try {
    // dump throws on invalid UTF-8. Building the whole text first means that the existing file is
    // still untouched at that point.
    text = root.dump(1) + "\n";
  } catch (const nlohmann::json::exception&) {
    error = "cannot write " + path.string() + ": a code or value is not valid UTF-8";
    return false;
  }
  base::AtomicWriteError failure;
  if (!base::WriteFileAtomic(path, text, &failure)) {
    error = failure.step == base::AtomicWriteStep::kReplace
                ? "cannot replace " + path.string() + ": " + failure.systemMessage
                : "cannot write " + failure.tempPath.string();
    return false;
  }
  changed = false;
  return true;
}

fs::path FeatureStorePath(const fs::path& drawing) {
  fs::path p = drawing;
  // Appends to the full name instead of replacing the extension, so drawings that differ only in
  // extension get separate stores.
  p += ".features.json";
  return p;
}

}  // namespace lumetra::features
