/*
 * Turns a project folder into the paths of its blocks and orientations, and records in small
 * marker files which block is current and which orientation is active in each block. Most path
 * functions read those markers first: the current block picks the block folder, that folder's own
 * marker picks the orientation, and fixed names are appended below it. The answers are kept in two
 * process-wide caches, each behind its own mutex and checked against the marker's stamp on every
 * call. Because orientations belong to the current block, the block has to be set before an
 * orientation is created or made active. An empty id means the first block, which lives directly
 * in the dataset folder, and an empty path means there is no such place.
 */
#include "project/layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/text.h"
#include "project/error_line.h"
#include "project/path_rules.h"

namespace fs = std::filesystem;

namespace lumetra::project::ProjectLayout {
namespace {

// These names are the on-disk format, so changing one hides the data of existing projects.
// RootOrientationDrawingRef spells out the dataset and orientation folder names again and has to
// change with them.
constexpr const char* kDataset = "dataset";
constexpr const char* kBlocks = "blocchi";
constexpr const char* kOrientations = "orientamenti";
constexpr const char* kCurrentBlockMarker = "blocco_corrente.txt";
constexpr const char* kActiveMarker = "attivo.txt";

// What identifies one version of a marker file. The last-write time alone can
// repeat when a marker is rewritten within the file system's clock tick; the
// inode (each write renames a new file into place) and size tell them apart.
// All three come from the one status query.
struct MarkerStamp {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool operator==(const MarkerStamp&) const = default;
};

// The value is the answer after all checks, not the raw marker text. It may be empty, and an empty
// answer is as valid a hit as a name.
struct CacheEntry {
  MarkerStamp stamp;
  std::string value;
};

// The mutex covers one lookup or one store, not the file reading between them. Two threads that
// miss together both read the marker, and the later store stays.
struct MarkerCache {
  std::mutex mutex;
  std::map<fs::path, CacheEntry> entries;
};

// Keyed by project folder, while the orientation cache is keyed by block folder, as each block has
// its own active orientation.
MarkerCache& CurrentBlockCache() {
  static MarkerCache cache;
  return cache;
}

MarkerCache& ActiveOrientationCache() {
  static MarkerCache cache;
  return cache;
}

// Follows symbolic links, and gives nothing when the status query fails for whatever reason;
// callers take that as an unset marker.
std::optional<MarkerStamp> StampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return MarkerStamp{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                     static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size)};
}

// The first line without trailing carriage returns and spaces; nothing when the
// file cannot be opened or holds no line.
std::optional<std::string> ReadMarkerLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in.is_open()) return std::nullopt;
  std::string line;
  // An empty file gives nothing here, while a file holding just a line break gives an empty
  // string. ActiveOrientation caches the second and not the first.
  if (!std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A name read from a marker is used only when it is a plain name; anything
// else (for example "../elsewhere") would lead outside the project folder.
bool AcceptMarkerName(const std::string& name, const fs::path& marker) {
  // An empty name passes because it is a real setting: the first block, or no active orientation.
  if (name.empty() || IsPlainName(name)) return true;
  ProjectErrorLine("[project] ERROR step=read_marker reason=outside_project path=" + Quoted(marker) + " name=" + Quoted(name));
  return false;
}

// Gives nothing on a miss, which keeps a miss apart from a cached empty answer.
std::optional<std::string> Cached(MarkerCache& cache, const fs::path& key, const MarkerStamp& stamp) {
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(key);
  if (it != cache.entries.end() && it->second.stamp == stamp) return it->second.value;
  return std::nullopt;
}

void Store(MarkerCache& cache, const fs::path& key, const MarkerStamp& stamp, const std::string& value) {
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = CacheEntry{stamp, value};
}

// Throws std::system_error for a name that is not UTF-8.
fs::path Utf8Component(const std::string& name) {
  // Checked here so that a bad name fails with one known error before any path is built from it.
  if (!base::IsValidUtf8(name)) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "the name is not valid UTF-8");
  }
  return fs::path(name);
}

// What a marker's write says when it fails: without a reason (the write
// itself failed) and before the system's reason (the rename failed).
struct MarkerFailure {
  const char* failed;
  const char* failedBecause;
};
constexpr MarkerFailure kCurrentBlockFailure{"cannot write the current block", "cannot write the current block: "};
constexpr MarkerFailure kActiveFailure{"cannot write the active orientation",
                                       "cannot write the active orientation: "};

// Refuses a name that the readers would reject, so a bad value never replaces a good marker. An
// empty value is allowed and writes a lone line break, which reads back as an empty name.
bool WriteMarker(const fs::path& folder, const char* marker, const std::string& value,
                 const MarkerFailure& texts, std::string* error) {
  if (!value.empty() && !IsPlainName(value)) {
    if (error) *error = texts.failedBecause + ("\"" + value + "\" leaves the project folder");
    return false;
  }
  std::error_code ec;
  // The result is not checked here: without the folder the write below fails and reports it.
  fs::create_directories(folder, ec);
  base::AtomicWriteError failure;
  if (base::WriteFileAtomic(folder / marker, value + "\n", &failure)) return true;
  if (error) {
    *error = failure.step == base::AtomicWriteStep::kReplace ? texts.failedBecause + failure.systemMessage
                                                             : std::string(texts.failed);
  }
  return false;
}

// Gives the names of the direct sub-folders, links to folders included. A folder that cannot be
// opened gives an empty list, but a walk that breaks off midway throws, so a partial list is never
// taken for the whole.
std::vector<std::string> SortedFolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code, so an entry whose type cannot be read is skipped without ending the
    // walk.
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    const std::string raw = it->path().filename().string();
    // A name that is not UTF-8 cannot be carried as a block id or orientation name.
    if (!base::IsValidUtf8(raw)) continue;
    names.push_back(raw);
  }
  if (ec) throw fs::filesystem_error("directory iteration", folder, ec);
  // Byte order, not number order: "blocco_10" comes before "blocco_2".
  std::sort(names.begin(), names.end());
  return names;
}

// Works byte by byte, so a letter outside ASCII becomes one underscore per UTF-8 byte: "Nord 1"
// gives "Nord_1" and "Caffè" gives "Caff__". The result is never empty, which matters because an
// empty id would mean the first block.
std::string Sanitise(const std::string& wanted) {
  std::string out;
  out.reserve(wanted.size());
  for (unsigned char c : wanted) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out.empty() ? "blocco" : out;
}

std::string NarrowPath(const fs::path& p) { return p.string(); }

}  // namespace

// ---- paths ------------------------------------------------------------------

Path DatasetFolder(const Path& project) { return project / kDataset; }

// Callers must test for an empty result before appending to it, since an empty path plus a name is
// a path relative to the working directory. A plain name that is not UTF-8 throws instead.
Path BlockFolder(const Path& project, const std::string& blockId) {
  if (blockId.empty()) return DatasetFolder(project);
  if (!IsPlainName(blockId)) return {};
  return DatasetFolder(project) / kBlocks / Utf8Component(blockId);
}

Path CurrentBlockFolder(const Path& project) { return BlockFolder(project, CurrentBlockId(project)); }

Path OrientationsFolder(const Path& project) { return CurrentBlockFolder(project) / kOrientations; }

Path OrientationFolder(const Path& project, const std::string& name) {
  if (!IsPlainName(name)) return {};
  return OrientationsFolder(project) / Utf8Component(name);
}

Path ActiveOrientationMarker(const Path& project) { return CurrentBlockFolder(project) / kActiveMarker; }

Path ActiveOrientationFolder(const Path& project) {
  const std::string name = CurrentActiveOrientation(project);
  if (name.empty()) return {};
  return OrientationsFolder(project) / Utf8Component(name);
}

// Works for any block, current or not, and leaves the current block marker alone.
Path BlockActiveOrientationFolder(const Path& project, const std::string& blockId) {
  const std::string name = ActiveOrientation(project, blockId);
  const Path block = BlockFolder(project, blockId);
  if (name.empty() || block.empty()) return {};
  return block / kOrientations / Utf8Component(name);
}

// The function is called only with a real folder. Given an empty one, AtFolder would return the
// relative path "at" instead of nothing.
Path InActiveOrientation(const Path& project, PathFunction fn) {
  const Path folder = ActiveOrientationFolder(project);
  if (folder.empty()) return {};
  return fn(folder);
}

Path OrientationJsonPath(const Path& folder) { return folder / "orientation.json"; }
Path BlockJsonPath(const Path& folder) { return folder / "block.json"; }
Path AtFolder(const Path& folder) { return folder / "at"; }
Path ProductsFolder(const Path& folder) { return folder / "prodotti"; }
Path CacheFolder(const Path& folder) { return folder / "cache"; }
Path DatasetJsonPath(const Path& folder) { return folder / "dataset.json"; }
Path SurfaceJsonPath(const Path& folder) { return folder / "surface.json"; }
Path DrawingPath(const Path& folder) { return folder / "cad" / "drawing.vec"; }

Path ActiveBlockJsonPath(const Path& project) { return InActiveOrientation(project, BlockJsonPath); }
Path ActiveAtFolder(const Path& project) { return InActiveOrientation(project, AtFolder); }
Path ActiveProductsFolder(const Path& project) { return InActiveOrientation(project, ProductsFolder); }
Path ActiveCacheFolder(const Path& project) { return InActiveOrientation(project, CacheFolder); }
Path ActiveDatasetJsonPath(const Path& project) { return InActiveOrientation(project, DatasetJsonPath); }
Path ActiveSurfaceJsonPath(const Path& project) { return InActiveOrientation(project, SurfaceJsonPath); }

std::string ProjectDrawingRef() { return "cad/drawing.vec"; }

// A reference relative to the project folder, for orientations of the first block only, as it has
// no "blocchi" part. The name is inserted unchecked.
std::string RootOrientationDrawingRef(const std::string& name) {
  return "dataset/orientamenti/" + name + "/cad/drawing.vec";
}

// ---- markers ------------------------------------------------------------------

std::string CurrentBlockId(const Path& project) {
  const fs::path marker = DatasetFolder(project) / kCurrentBlockMarker;
  // The stamp is taken before the marker is read. If the marker is replaced in between, the new
  // text is stored under the old stamp, so the next call misses and reads again; the other order
  // could keep old text under a new stamp.
  const std::optional<MarkerStamp> stamp = StampOf(marker);
  if (!stamp) return {};
  MarkerCache& cache = CurrentBlockCache();
  // A hit skips the name and folder checks below, which run only when the marker is read.
  if (auto cached = Cached(cache, project, *stamp)) return *cached;

  // An unreadable marker reads as the first block and is cached like any answer.
  std::string id = ReadMarkerLine(marker).value_or("");
  if (!AcceptMarkerName(id, marker)) id.clear();
  if (!id.empty()) {
    std::error_code ec;
    // A marker that names a block without a folder falls back to the first block.
    if (!fs::is_directory(BlockFolder(project, id), ec)) id.clear();
  }
  Store(cache, project, *stamp, id);
  return id;
}

// Empty when the block id is not a plain name, when the block has no marker, or when the named
// orientation has no folder.
std::string ActiveOrientation(const Path& project, const std::string& blockId) {
  const fs::path block = BlockFolder(project, blockId);
  if (block.empty()) return {};
  const fs::path marker = block / kActiveMarker;
  const std::optional<MarkerStamp> stamp = StampOf(marker);
  if (!stamp) return {};
  MarkerCache& cache = ActiveOrientationCache();
  if (auto cached = Cached(cache, block, *stamp)) return *cached;

  // Unlike the current block, an unreadable attivo.txt is tried again next time.
  std::optional<std::string> line = ReadMarkerLine(marker);
  if (!line) return {};
  std::string name = *line;
  if (!AcceptMarkerName(name, marker)) name.clear();
  if (!name.empty()) {
    std::error_code ec;
    if (!fs::is_directory(block / kOrientations / Utf8Component(name), ec)) name.clear();
  }
  Store(cache, block, *stamp, name);
  return name;
}

std::string CurrentActiveOrientation(const Path& project) {
  return ActiveOrientation(project, CurrentBlockId(project));
}

// Does not check that the block exists; CurrentBlockId does so when it reads the marker.
bool SetCurrentBlock(const Path& project, const std::string& blockId, std::string* error) {
  return WriteMarker(DatasetFolder(project), kCurrentBlockMarker, blockId, kCurrentBlockFailure, error);
}

// Writes into the folder of whichever block is current at the time of the call.
bool SetActiveOrientation(const Path& project, const std::string& name, std::string* error) {
  return WriteMarker(CurrentBlockFolder(project), kActiveMarker, name, kActiveFailure, error);
}

// ---- lists and creation ---------------------------------------------------------

std::vector<std::string> ListBlocks(const Path& project) {
  // The first block is listed even when the project has no dataset folder yet, so the list is
  // never empty.
  std::vector<std::string> ids{""};
  const fs::path blocks = DatasetFolder(project) / kBlocks;
  std::error_code ec;
  if (!fs::is_directory(blocks, ec)) return ids;
  for (std::string& name : SortedFolderNames(blocks)) ids.push_back(std::move(name));
  return ids;
}

std::vector<std::string> OrientationNames(const Path& project) {
  const fs::path folder = OrientationsFolder(project);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  return SortedFolderNames(folder);
}

// Returns the id actually used, which may differ from the wanted name, or an empty string on
// failure. The new block does not become current; that takes SetCurrentBlock.
std::string CreateBlock(const Path& project, const std::string& wantedName, std::string* error) {
  const std::string base = Sanitise(wantedName);
  std::string candidate = base;
  std::error_code ec;
  // Numbering starts at 2, the unnumbered folder being the first: with "nord" and "nord_2" present
  // the result is "nord_3".
  for (int n = 2; fs::exists(BlockFolder(project, candidate), ec); ++n) {
    candidate = base + "_" + std::to_string(n);
  }
  // Creates the block folder and its parents along with the orientation folder.
  fs::create_directories(BlockFolder(project, candidate) / kOrientations, ec);
  if (ec) {
    if (error) *error = "cannot create the block " + candidate + ": " + ec.message();
    return {};
  }
  return candidate;
}

// Makes the folder and its orientation.json in the current block and returns the folder name. It
// does not make the orientation active; that takes SetActiveOrientation.
std::string CreateOrientation(const Path& project, const std::string& origin, std::string* error) {
  // Read once, so the stamp in the folder name and createdUtc in the record give the same second.
  const auto now = std::chrono::system_clock::now();
  const std::string stamp = UtcStamp(now, true);
  std::string candidate = stamp + "_" + (origin.empty() ? "import" : origin);
  const fs::path orientations = OrientationsFolder(project);
  if (!IsPlainName(candidate)) {
    // The origin becomes part of a folder name; one that adds separators or
    // parent steps would place the orientation somewhere else.
    if (error) *error = "cannot create " + NarrowPath(orientations / candidate) + ": the origin is not a plain name";
    return {};
  }
  std::error_code ec;
  for (int n = 2; fs::exists(orientations / Utf8Component(candidate), ec); ++n) {
    candidate = stamp + "_" + origin + "_" + std::to_string(n);
  }
  const fs::path folder = orientations / Utf8Component(candidate);
  fs::create_directories(folder, ec);
  if (ec) {
    if (error) *error = "cannot create " + NarrowPath(folder) + ": " + ec.message();
    return {};
  }
  const nlohmann::json record{{"createdUtc", UtcStamp(now, false)}, {"id", candidate}, {"origin", origin}};
  const fs::path json_path = OrientationJsonPath(folder);
  std::string text;
  try {
    text = record.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    text.clear();  // origin not valid UTF-8: reported as a failed write below
  }
  // The folder stays when its record cannot be written; the caller is told
  // which file failed.
  if (text.empty() || !base::WriteFileAtomic(json_path, text)) {
    if (error) *error = "cannot write " + NarrowPath(json_path);
    return {};
  }
  return candidate;
}

bool DiscardBlock(const Path& project, const std::string& blockId) {
  // The first block's folder is the whole dataset folder, with all other blocks inside it, so it
  // must never reach the removal below.
  if (blockId.empty()) return false;
  const fs::path block = BlockFolder(project, blockId);
  if (block.empty()) return false;
  std::error_code ec;
  // An active marker means the block is in use, even when the marker holds an empty name.
  if (fs::exists(block / kActiveMarker, ec)) return false;
  // Removing a folder that does not exist is no error, so an unknown plain id returns true.
  fs::remove_all(block, ec);
  return !ec;
}

std::string BlockIdFromFolderName(const std::string& blockId) {
  if (blockId.empty()) return "1";
  static const std::string kPrefix = "blocco_";
  // The size test keeps a bare "blocco_" whole instead of giving an empty result. "blocco_2" gives
  // "2", "nord" stays "nord", and the first block gives "1".
  if (blockId.size() > kPrefix.size() && blockId.compare(0, kPrefix.size(), kPrefix) == 0) {
    return blockId.substr(kPrefix.size());
  }
  return blockId;
}

// The compact form, such as 20240305-070809, has no colons and serves in folder names, where byte
// order is also time order. The other form gives 2024-03-05T07:08:09Z. Fractions of a second are
// dropped.
std::string UtcStamp(std::chrono::system_clock::time_point time, bool compact) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  const size_t n = std::strftime(buffer, sizeof buffer, compact ? "%Y%m%d-%H%M%S" : "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, n);
}

}  // namespace lumetra::project::ProjectLayout
