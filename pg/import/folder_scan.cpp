/*
 * Indexes the files below given folders and then finds the folder that best fits a project's image
 * references. Walk and AddFile fill the folder and file tables, keyed by PathKey and holding
 * lower-case names; the Find functions only read them, so the scan has to be complete first. The
 * two image searches credit candidate folders in Roots, which picks the winner.
 */
#include "pg/import/folder_scan.h"

#include <algorithm>

#include "base/text.h"
#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

std::string Stem(const std::string& lowerName) {
  // "a.b.jpg" gives "a.b"; a name whose only dot comes first, such as ".tif", is kept whole.
  const size_t dot = lowerName.rfind('.');
  return dot == std::string::npos || dot == 0 ? lowerName : lowerName.substr(0, dot);
}

// Collects, for each candidate root, the distinct references found under it; a set is used so that
// a reference met twice counts once.
struct Roots {
  std::map<std::string, std::pair<fs::path, std::set<std::string>>> byKey;
  void Credit(const fs::path& root, const std::string& reference) {
    auto& entry = byKey[PathKey(root)];
    if (entry.first.empty()) entry.first = root;
    entry.second.insert(reference);
  }
  FolderSearchResult Best() const {
    FolderSearchResult best;
    int bestDepth = -1;
    for (const auto& [key, entry] : byKey) {
      const int count = static_cast<int>(entry.second.size());
      const int depth = PathDepth(entry.first);
      // The higher count wins, then the deeper path: with five hits each, /p/a beats /p. If both
      // are equal, the first in key order stays.
      if (count > best.count || (count == best.count && count > 0 && depth > bestDepth)) {
        best = {entry.first, count};
        bestDepth = depth;
      }
    }
    return best;
  }
};

}  // namespace

bool FolderScan::AskCancel() {
  // The query runs only when the entry count is a multiple of 64, which keeps it cheap on large
  // trees. Once set, cancelled stays set.
  if (cancelQuery && *cancelQuery && entries % 64 == 0 && (*cancelQuery)()) cancelled = true;
  return cancelled;
}

bool FolderScan::IsCancelled() { return cancelled || AskCancel(); }

void FolderScan::AddFolder(const std::string& key, const fs::path& path) {
  // A folder given with a trailing separator ("block/") is kept by its name,
  // which the searches compare with the references' folder parts.
  folders.emplace(key, path.has_filename() || !path.has_relative_path() ? path : path.parent_path());
}

void FolderScan::AddFile(const fs::path& file) {
  const std::string key = PathKey(file);
  // Overlapping walks can meet the same file again; dropping it here keeps it from being listed
  // twice in its folder.
  if (!fileKeys.insert(key).second) return;
  files.push_back(file);
  const fs::path folder = file.parent_path();
  const std::string folderKey = PathKey(folder);
  AddFolder(folderKey, folder);
  filesByFolder[folderKey].push_back(LowerFileName(file));
}

void FolderScan::Walk(const fs::path& folder, int depth, int depthLimit) {
  if (truncated || cancelled) return;
  if (AskCancel()) return;
  const std::string key = PathKey(folder);
  AddFolder(key, folder);
  // The key includes the remaining depth: a folder reached again with more levels left must be
  // walked again to get further down, while a repeat with the same number is cut off.
  if (!visited.insert(key + "|" + std::to_string(depthLimit - depth)).second) return;
  std::vector<fs::path> list;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    list.push_back(it->path());
  // Directory order is unspecified; sorting makes it predictable which entries are taken before
  // the cap ends the walk.
  std::sort(list.begin(), list.end(),
            [](const fs::path& a, const fs::path& b) { return LowerFileName(a) < LowerFileName(b); });
  for (const fs::path& entry : list) {
    if (truncated || cancelled) break;
    if (AskCancel()) break;
    if (entries >= kEntryCap) {
      truncated = true;
      break;
    }
    ++entries;
    const fs::file_status status = fs::status(entry, ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (depth >= depthLimit) continue;
      const std::string name = LowerFileName(entry);
      if (!name.empty() && name[0] == '.') continue;
      // A subfolder with a manifest.json is counted as a project and not entered. The starting
      // folder is not tested, so a walk may begin inside one.
      if (fs::is_regular_file(entry / "manifest.json", ec)) {
        ++skippedProjects;
        continue;
      }
      Walk(entry, depth + 1, depthLimit);
    } else if (fs::is_regular_file(status)) {
      AddFile(entry);
    }
  }
}

int PathDepth(const fs::path& path) {
  int n = 0;
  // A trailing separator yields an empty element, which is not counted: "/a/b/" has depth 3, with
  // the root as one.
  for (const auto& e : path.lexically_normal())
    if (!e.empty()) ++n;
  return n;
}

FolderSearchResult FindImagesFolder(const FolderScan& scan, const std::vector<std::string>& references) {
  std::map<std::string, std::vector<std::vector<std::string>>> index;
  for (const std::string& reference : references) {
    const fs::path p = NormalPath(reference);
    std::vector<std::string> elements;
    for (const auto& e : p.parent_path())
      if (!e.empty()) elements.push_back(lumetra::base::AsciiLower(e.string()));
    index[LowerFileName(p)].push_back(std::move(elements));
  }
  Roots roots;
  for (const auto& [key, names] : scan.filesByFolder) {
    const auto folder = scan.folders.find(key);
    if (folder == scan.folders.end()) continue;
    for (const std::string& name : names) {
      const auto hit = index.find(name);
      if (hit == index.end()) continue;
      for (const std::vector<std::string>& elements : hit->second) {
        fs::path current = folder->second;
        bool matched = true;
        // Compares the reference's folders with the real path from the innermost outwards. For
        // "f1/x.jpg" and a file in /data/f1, the part f1 matches and /data is credited as the
        // root.
        for (auto e = elements.rbegin(); e != elements.rend(); ++e) {
          if (LowerFileName(current) != *e) {
            matched = false;
            break;
          }
          current = current.parent_path();
        }
        if (!matched) continue;
        std::string text;
        for (const std::string& e : elements) text += e + "/";
        // Credited with its folder part, so that "a/x.jpg" and "b/x.jpg" count as two references.
        roots.Credit(current, text + name);
      }
    }
  }
  return roots.Best();
}

FolderSearchResult FindImagesFolderByStem(const FolderScan& scan, const std::vector<std::string>& stems) {
  std::set<std::string> wanted;
  for (const std::string& s : stems) wanted.insert(lumetra::base::AsciiLower(s));
  Roots roots;
  for (const auto& [key, names] : scan.filesByFolder) {
    const auto folder = scan.folders.find(key);
    if (folder == scan.folders.end()) continue;
    for (const std::string& name : names) {
      if (!IsImageFileName(name)) continue;
      const std::string stem = Stem(name);
      if (!wanted.count(stem)) continue;
      fs::path current = folder->second;
      // Credits the folder and its scanned ancestors. With three images in /p/a and three others
      // in /p/b, /p wins with six; with all six in /p/a both have six and the deeper /p/a wins.
      while (scan.folders.count(PathKey(current))) {
        roots.Credit(current, stem);
        const fs::path parent = current.parent_path();
        // The file system root is its own parent, so without this the loop would not end.
        if (parent == current) break;
        current = parent;
      }
    }
  }
  return roots.Best();
}

fs::path FindObservationFolder(const FolderScan& scan, const std::vector<std::string>& references) {
  std::set<std::string> wanted;
  // "IMG_1.JPG" is looked for as "img_1_obs.txt".
  for (const std::string& r : references) wanted.insert(Stem(LowerFileName(NormalPath(r))) + "_obs.txt");
  fs::path best;
  size_t bestCount = 0;
  for (const auto& [key, names] : scan.filesByFolder) {
    const size_t count = static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                                            [&wanted](const std::string& n) { return wanted.count(n) > 0; }));
    // Strictly greater, so the first folder in key order wins a tie, and no match at all leaves
    // the path empty.
    if (count > bestCount) {
      bestCount = count;
      const auto f = scan.folders.find(key);
      best = f == scan.folders.end() ? fs::path() : f->second;
    }
  }
  return best;
}

fs::path FindCameraFileForFolder(const fs::path& folder, const std::vector<fs::path>& cameraFiles) {
  const std::string key = PathKey(folder);
  for (const fs::path& c : cameraFiles)
    if (PathKey(c.parent_path()) == key) return c;
  const std::string name = LowerFileName(folder);
  // An empty name is contained in every file name and would match the first camera file.
  if (name.empty()) return {};
  for (const fs::path& c : cameraFiles)
    if (LowerFileName(c).find(name) != std::string::npos) return c;
  return {};
}

bool CameraDistanceBefore(const std::pair<int, fs::path>& a, const std::pair<int, fs::path>& b) {
  if (a.first != b.first) return a.first < b.first;
  // The path key settles equal distances, so the order does not depend on how the files were
  // found.
  return PathKey(a.second) < PathKey(b.second);
}

}  // namespace lumetra::photoimport
