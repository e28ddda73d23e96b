/*
 * Proposes a project name from dropped paths and makes a name usable as a folder. The suggestion
 * starts at the first dropped folder, or at the deepest folder shared by the dropped files, climbs
 * past names that tell nothing and cleans the first telling one. Finding a free name is a separate
 * step that tests the disk but does not clean the name it is given.
 */
#include "pg/import/project_name.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// The slash added to the container keeps names that merely begin alike apart: /Job/block is not
// inside /Job/bl.
bool Inside(const fs::path& folder, const fs::path& container) {
  const std::string f = PathKey(folder), c = PathKey(container);
  if (f == c) return true;
  const std::string prefix = c.back() == '/' ? c : c + "/";
  return f.rfind(prefix, 0) == 0;
}

// Up to three digits, such as 001, are passed over as a mere number; 2019 has four and is kept.
bool IsGeneric(const std::string& name) {
  if (name.empty()) return true;
  if (name.size() <= 3 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return GenericFolderNames().count(lumetra::base::AsciiLower(name)) > 0;
}

bool Reserved(const std::string& part) {
  const std::string p = lumetra::base::AsciiLower(part);
  if (p == "con" || p == "prn" || p == "aux" || p == "nul") return true;
  return p.size() == 4 && (p.rfind("com", 0) == 0 || p.rfind("lpt", 0) == 0) && p[3] >= '1' && p[3] <= '9';
}

}  // namespace

const std::set<std::string>& GenericFolderNames() {
  static const std::set<std::string> names = {
      "images", "image", "img", "imgs", "photos", "photo", "pictures", "pics", "foto", "fotogrammi", "frames",
      "sparse", "sparse_refined", "sparse_gps", "params", "1_initial", "2_densification", "extracted", "data",
      "dataset", "input", "inputs", "at", "eo", "camera", "cameras", "orientation", "orientations", "release",
      "debug", "x64", "bin", "export", "exports", "output", "outputs", "jpg", "tif", "tiff", "raw", "dcim"};
  return names;
}

std::string SanitizeFileName(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    // As a signed char a UTF-8 byte above 0x7F would be negative, pass the test below 0x20 and be
    // replaced.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  if (s.size() > 100) {
    // Byte 100 is the first one dropped; while it continues a character, the cut moves back to
    // that character's first byte.
    size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  // Comes after the trimming, since "con " with its blank would pass the test and then be trimmed
  // to a reserved name.
  if (!s.empty()) {
    const size_t dot = s.find('.');
    const std::string part = s.substr(0, dot);
    if (Reserved(part)) s.insert(part.size(), "_");
  }
  return s;
}

std::string SuggestProjectName(const std::vector<fs::path>& dropped) {
  fs::path start;
  std::vector<fs::path> files;
  for (const fs::path& p : dropped) {
    std::error_code ec;
    // "." and ".." are resolved first, so that ".../Block/./" or ".../Block/sub/.."
    // names the folder Block.
    const fs::path absolute = fs::absolute(p, ec).lexically_normal();
    if (ec) {
      // A path that cannot be made absolute (an empty one) counts as a file.
      files.push_back(p);
      continue;
    }
    if (fs::is_directory(absolute, ec)) {
      start = absolute;
      break;
    }
    files.push_back(absolute);
  }
  if (start.empty() && !files.empty()) {
    start = files[0].parent_path();
    for (const fs::path& f : files) {
      while (!start.empty() && !Inside(f.parent_path(), start)) {
        const fs::path parent = start.parent_path();
        start = parent == start ? fs::path() : parent;
      }
    }
  }
  if (!start.empty() && start.filename().empty() && start.has_parent_path() && start.parent_path() != start)
    start = start.parent_path();
  for (fs::path p = start; !p.empty();) {
    const std::string name = p.filename().string();
    if (!IsGeneric(name)) return SanitizeFileName(name);
    const fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  // No folder on the way up was telling, so the start folder is used even though its name is
  // generic: /images/a.jpg gives images.
  return start.empty() ? std::string() : SanitizeFileName(start.filename().string());
}

std::string UniqueName(const fs::path& folder, const std::string& name) {
  const auto taken = [&folder](const std::string& n) {
    std::error_code ec;
    const fs::path p = folder / n;
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) return false;
    return !fs::is_directory(status) || !fs::is_empty(p, ec);
  };
  if (!taken(name)) return name;
  for (int i = 2; i <= 999; ++i) {
    const std::string candidate = name + "_" + std::to_string(i);
    if (!taken(candidate)) return candidate;
  }
  // With all 999 names taken the name comes back unchanged, so the result is not certain to be
  // free.
  return name;
}

}  // namespace lumetra::photoimport
