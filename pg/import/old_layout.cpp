/*
 * Converts a project of the old layout in place, in three stages. It first reads the old block and
 * descriptions and plans a unique folder name for each orientation found, then picks an owner for
 * each folder of dense products. Next it moves the files, and last it rewrites the paths stored in
 * the block, the image list and the manifest. The plan must be complete before the first move,
 * because names and owners come from file times and texts at the old places. One flag carries
 * failure through the moves, and the rewrites start only when all moves succeeded.
 */
#include "pg/import/old_layout.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "base/json.h"
#include "base/text.h"

#include "pg/import/orientation_folders.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

// The error code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A missing key and a value that is not a string both give an empty text, so callers test for
// emptiness alone.
std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Collects the whole listing first, so callers can move entries out of the folder while they loop.
// The order is whatever the file system gives, and an error ends the list early.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

// The first line of a short text file (a fingerprint); no more than its first
// kLongestLine bytes are read, whatever the file holds.
constexpr std::streamsize kLongestLine = 4096;

std::string FirstLine(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The buffer starts as zeros, so a file that cannot be opened gives an empty line, and the
  // resize below cuts at the terminator that getline writes.
  std::string line(kLongestLine, '\0');
  in.getline(line.data(), kLongestLine);
  line.resize(std::char_traits<char>::length(line.c_str()));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Builds the description saved with an orientation. The presence of "replacedUtc" is what tells a
// previous orientation from the current one.
json OrientationJson(const OrientationMove& m, const std::string& origin) {
  json j{{"createdUtc", m.madeUtc}, {"id", m.name}, {"madeUtc", m.madeUtc}, {"migrated", true}, {"origin", origin}};
  if (!m.isCurrent) j["replacedUtc"] = m.archivedUtc;
  return j;
}

std::string Backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// An origin or a folder name read from the old files becomes part of an
// orientation's folder name: separators in it would place the orientation
// outside the orientations folder, and a name the layout refuses (bytes of
// another code page, a NUL) would have no folder at all.
std::string PlainNamePart(const std::string& text) {
  // Cleaning the encoding comes first, so the loop works on valid UTF-8, where a separator byte
  // cannot be part of a longer character. "../../escape" becomes ".._.._escape".
  std::string part = base::SanitizeUtf8(text);
  for (char& c : part)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  return part;
}

void RemoveIfEmpty(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(p, ec) && fs::is_empty(p, ec)) fs::remove(p, ec);
}

}  // namespace

// Keeps the digits and ignores the punctuation: "2024-05-06T07:08:09Z" gives 20240506070809 and
// then "20240506-070809". Digits after the fourteenth, such as fractions of a second, are dropped.
std::string TimeStampFromUtcText(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() < 14) return {};
  return digits.substr(0, 8) + "-" + digits.substr(8, 6);
}

// Sees only the names already in the plan, so each orientation must be added before the next name
// is asked for.
std::string UniqueOrientationName(const std::vector<OrientationMove>& plan, const std::string& base) {
  const auto taken = [&plan](const std::string& name) {
    return std::any_of(plan.begin(), plan.end(), [&name](const OrientationMove& m) { return m.name == name; });
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    const std::string candidate = base + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// Compares whole path elements, so "photos/cache" does not match "photo/cache". For
// "/p/photo/cache/sub/a.tif" and "cache" the pair is found at "photo", and "sub/a.tif" is joined
// to the new folder. The first matching pair decides.
fs::path RebaseUnderPhotoFolder(const fs::path& path, const std::string& name, const fs::path& newFolder) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  std::vector<std::string> elements;
  for (const fs::path& e : fs::path(text)) elements.push_back(e.string());
  // The bound i + 1 keeps the look at the next element inside the list, also when the path is
  // empty.
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    if (elements[i] != "photo" || elements[i + 1] != name) continue;
    fs::path out = newFolder;
    for (size_t j = i + 2; j < elements.size(); ++j) out /= elements[j];
    return out;
  }
  return {};
}

bool MovePath(const fs::path& source, const fs::path& target, std::vector<std::string>* log, std::string* error) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present
  // and is moved.
  if (!fs::exists(fs::symlink_status(source, ec)) || ec) return true;
  fs::create_directories(target.parent_path(), ec);
  // A failure to create the parent is dropped here because the rename then fails as well and
  // reports its own reason.
  ec.clear();
  fs::rename(source, target, ec);
  if (ec) {
    ec.clear();
    // Another volume, or a folder that exists at the target: copy exactly onto
    // the target (a file never lands inside a folder of the target's name).
    if (fs::is_directory(source, ec)) {
      fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    } else if (!ec) {
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    }
    // The source is removed only after a copy without error, so a failed copy leaves it in place.
    if (!ec) fs::remove_all(source, ec);
    if (ec) {
      if (error) *error = "cannot move " + source.string() + " to " + target.string() + ": " + ec.message();
      return false;
    }
  }
  if (log) log->push_back("moved " + source.string() + " -> " + target.string());
  return true;
}

bool ConvertOldProjectLayout(const fs::path& P, std::vector<std::string>* log, std::string* error) {
  const fs::path photo = P / "photo";
  // A converted project stops here on the next opening, since "dataset" then exists.
  if (!PathExists(photo / "block.json") || PathExists(P / "dataset")) return true;
  std::string readError;
  const auto block = pg::ReadPhotoBlock(photo / "block.json", &readError);
  if (!block) {
    if (error) *error = "the project's block cannot be read: " + readError;
    return false;
  }
  if (log) log->push_back("converting " + P.string() + " to dataset/orientamenti");

  // Either sign is enough: the block's format, or a source path that runs through photo/at. The
  // "x" is just a non-empty folder, so that a path ending at photo/at also gives a non-empty
  // result.
  const bool triangulated = block->sourceFormat == "lumetra-at" ||
                            (!block->sourcePath.empty() &&
                             !RebaseUnderPhotoFolder(block->sourcePath, "at", "x").empty());
  // The time that names the current orientation: the run summary for a triangulated block, else
  // dataset.json, else block.json. It is read before the files move.
  std::string madeX = triangulated ? FileTimeUtcText(photo / "at" / "summary.json") : std::string();
  if (madeX.empty())
    madeX = FileTimeUtcText(PathExists(photo / "dataset.json") ? photo / "dataset.json" : photo / "block.json");
  const std::string origin =
      PlainNamePart(triangulated ? "at" : !block->sourceFormat.empty() ? block->sourceFormat : "import");

  // The previous orientations, in listing order, and their origins.
  std::vector<OrientationMove> plan;
  // Runs parallel to the plan: origins[k] belongs to plan[k], so both must grow together.
  std::vector<std::string> origins;
  if (IsFolder(photo / "orientations")) {
    for (const fs::path& entry : Entries(photo / "orientations")) {
      if (!IsFolder(entry)) continue;
      const json j = ReadJsonFile(entry / "orientation.json");
      // A folder without a description object stays out of the plan. Nothing below moves it, and
      // "photo/orientations" then stays as well.
      if (!j.is_object()) continue;
      OrientationMove m;
      m.fingerprint = Text(j, "fingerprint");
      m.madeUtc = Text(j, "madeUtc");
      m.archivedUtc = Text(j, "archivedUtc");
      m.sourceFolder = entry;
      const auto at = j.find("at");
      const bool byAt = at != j.end() && at->is_boolean() && at->get<bool>();
      // A true "at" outranks "sourceFormat"; with neither, the origin is "import".
      std::string o = PlainNamePart(byAt ? "at" : j.contains("sourceFormat") ? Text(j, "sourceFormat") : "import");
      std::string stamp = TimeStampFromUtcText(m.madeUtc.empty() ? m.archivedUtc : m.madeUtc);
      // With no usable time the old folder name takes the place of the stamp, as "plain" with
      // origin "at" gives "plain_at".
      const std::string base = stamp.empty() ? PlainNamePart(entry.filename().string()) : stamp;
      m.name = UniqueOrientationName(plan, base + "_" + o);
      plan.push_back(m);
      origins.push_back(o);
    }
  }
  OrientationMove current;
  current.fingerprint = BlockFingerprint(*block);
  current.madeUtc = madeX;
  current.isCurrent = true;
  const std::string stamp = TimeStampFromUtcText(madeX);
  // Named after all previous ones, so on a clash the current orientation takes the numbered name.
  // It is not added to the plan, and the code below handles it apart.
  current.name = UniqueOrientationName(plan, (stamp.empty() ? "00000000-000000" : stamp) + "_" + origin);

  // Owner of each dense products folder, by fingerprint, else by time.
  std::map<fs::path, std::string> owners;
  if (IsFolder(P / "dense")) {
    for (const fs::path& entry : Entries(P / "dense")) {
      if (!IsFolder(entry)) continue;
      std::string owner;
      const std::string print = FirstLine(entry / "orientation.txt");
      if (!print.empty()) {
        if (print == current.fingerprint) {
          owner = current.name;
        } else {
          for (const OrientationMove& m : plan)
            if (m.fingerprint == print) {
              owner = m.name;
              break;
            }
        }
      }
      if (owner.empty()) {
        // Reached without a fingerprint and also when the fingerprint matches no orientation. The
        // folder's own time stands in for a missing report.
        const std::string w = FileTimeUtcText(PathExists(entry / "report.json") ? entry / "report.json" : entry);
        // The lifetime includes its start and excludes its end. The times are compared as text,
        // which follows time order for UTC texts of one format. An empty archivedUtc never
        // matches.
        for (const OrientationMove& m : plan)
          if (!w.empty() && m.madeUtc <= w && w < m.archivedUtc) {
            owner = m.name;
            break;
          }
      }
      // Products that nobody claims go to the current orientation, so every folder has an owner.
      owners[entry] = owner.empty() ? current.name : owner;
    }
  }

  std::string moveError;
  bool ok = true;
  for (size_t k = 0; k < plan.size(); ++k) {
    const OrientationMove& m = plan[k];
    const fs::path folder = Layout::OrientationFolder(P, m.name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ok) continue;
    for (const fs::path& entry : Entries(m.sourceFolder)) {
      // The old description is not moved: a new one is written below, and the old one goes away
      // with its source folder once that write has succeeded.
      if (entry.filename() == "orientation.json") continue;
      if (!MovePath(entry, folder / entry.filename(), log, &moveError)) {
        ok = false;
        break;
      }
    }
    if (ok) ok = WriteJsonFile(Layout::OrientationJsonPath(folder), OrientationJson(m, origins[k]));
    if (ok) fs::remove_all(m.sourceFolder, ec);
  }

  const fs::path V = Layout::OrientationFolder(P, current.name);
  {
    std::error_code ec;
    fs::create_directories(V, ec);
  }
  std::error_code timeError;
  // Taken before the move and the rewrite, because writing the block would replace its time; it is
  // put back after the rewrite.
  const fs::file_time_type t0 = fs::last_write_time(photo / "block.json", timeError);
  const fs::path datasetFolder = Layout::DatasetFolder(P);
  // The order matters: the gcp files must leave photo/at before that folder is moved whole, or
  // they would go into the orientation instead of the dataset folder. Entries that do not exist
  // count as moved.
  const std::vector<std::pair<fs::path, fs::path>> moves = {
      {photo / "block.json", V / "block.json"},
      {photo / "dataset.json", V / "dataset.json"},
      {photo / "surface.json", V / "surface.json"},
      {photo / "stereo_pairs.json", datasetFolder / "stereo_pairs.json"},
      {photo / "at" / "gcp_points.txt", datasetFolder / "gcp_points.txt"},
      {photo / "at" / "gcp_measures.txt", datasetFolder / "gcp_measures.txt"},
      {photo / "at" / "gcp_marker.txt", datasetFolder / "gcp_marker.txt"},
      {photo / "at" / "gcp_measures.prima_della_correzione.txt",
       datasetFolder / "gcp_measures.prima_della_correzione.txt"},
      {photo / "at", Layout::AtFolder(V)},
      {photo / "cache", Layout::CacheFolder(V)},
      {P / "cad", V / "cad"},
  };
  for (const auto& [from, to] : moves) {
    if (!ok) break;
    ok = MovePath(from, to, log, &moveError);
  }
  if (ok) ok = WriteJsonFile(Layout::OrientationJsonPath(V), OrientationJson(current, origin));

  // Old to new folder of the products moved, relative to the project and with backslashes, as
  // "dense\run1" to "dataset\orientamenti\<name>\prodotti\run1". The image list is rewritten from
  // it.
  std::map<std::string, std::string> relocations;
  // One folder that fails does not stop the others; the flag keeps the failure, and moveError
  // holds the latest reason.
  for (const auto& [folder, owner] : owners) {
    const fs::path target = Layout::ProductsFolder(Layout::OrientationFolder(P, owner)) / folder.filename();
    if (MovePath(folder, target, log, &moveError)) {
      relocations["dense\\" + folder.filename().string()] = Backslashed(target.lexically_relative(P).generic_string());
    } else {
      ok = false;
    }
  }
  if (PathExists(P / "dense" / "shown.txt")) {
    ok = ok && MovePath(P / "dense" / "shown.txt", Layout::ProductsFolder(V) / "shown.txt", log, &moveError);
  }
  if (IsFolder(photo)) {
    // Whatever else the user or a tool left in "photo" follows the current orientation.
    // "orientations" is skipped because its planned folders were handled above.
    for (const fs::path& entry : Entries(photo)) {
      if (!ok) break;
      if (entry.filename() == "orientations") continue;
      ok = MovePath(entry, V / entry.filename(), log, &moveError);
    }
  }
  // Leaves before any stored path is rewritten and before an orientation is made active.
  if (!ok) {
    if (error) *error = moveError;
    return false;
  }

  if (auto moved = pg::ReadPhotoBlock(Layout::BlockJsonPath(V))) {
    for (pg::BlockImage& image : moved->images) {
      // An empty result means the image lies outside photo/cache, and its path stays as it was.
      const fs::path rebased = RebaseUnderPhotoFolder(image.stereoPath, "cache", Layout::CacheFolder(V));
      if (!rebased.empty()) image.stereoPath = rebased.string();
    }
    const fs::path source = RebaseUnderPhotoFolder(moved->sourcePath, "at", Layout::AtFolder(V));
    if (!source.empty()) moved->sourcePath = source.string();
    std::string writeError;
    if (!moved->Write(Layout::BlockJsonPath(V), &writeError)) {
      if (error) *error = writeError;
      return false;
    }
    if (!timeError) {
      std::error_code ec;
      fs::last_write_time(Layout::BlockJsonPath(V), t0, ec);
    }
    if (log) log->push_back("block paths rewritten into " + V.string());
  }

  const fs::path imagesList = V / "cad" / "images.json";
  json images = ReadJsonFile(imagesList);
  if (images.is_array()) {
    for (json& element : images) {
      if (!element.is_object() || !element.contains("file") || !element["file"].is_string()) continue;
      // The slashes are unified for the comparison only; an entry that matches no moved folder
      // keeps its original text.
      const std::string text = Backslashed(element["file"].get<std::string>());
      for (const auto& [old, now] : relocations) {
        // The added backslash makes the match end at a folder name, so "dense\run1" does not catch
        // "dense\run10\x.tif". The rest of the text is taken from that backslash on.
        if (text.rfind(old + "\\", 0) == 0) {
          element["file"] = now + text.substr(old.size());
          break;
        }
      }
    }
    ok = WriteJsonFile(imagesList, images);
  }
  json manifest = ReadJsonFile(P / "manifest.json");
  if (manifest.is_object()) {
    // Indexing a missing "cad" creates a null, which is replaced by an object here, as is a value
    // of another type. The manifest's other keys are kept.
    if (!manifest["cad"].is_object()) manifest["cad"] = json::object();
    manifest["cad"]["path"] = Layout::RelativeDrawingPath(current.name);
    if (ok) ok = WriteJsonFile(P / "manifest.json", manifest);
  }
  std::string activeError;
  // Comes last and only after successful writes, so the project does not point to an orientation
  // whose files were not all written.
  const bool result = ok && Layout::SetActiveOrientation(P, current.name, &activeError);
  // The inner folder goes first, since "photo" cannot be empty while it is there. Folders that
  // still hold something are kept.
  RemoveIfEmpty(photo / "orientations");
  RemoveIfEmpty(photo);
  RemoveIfEmpty(P / "dense");
  if (log) log->push_back(result ? "converted: active orientation " + current.name : "conversion incomplete");
  if (!result && error) *error = activeError.empty() ? "the conversion could not write its files" : activeError;
  return result;
}

}  // namespace lumetra::photoimport
