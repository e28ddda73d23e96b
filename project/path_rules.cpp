/*
 * Compares paths and keeps relative ones inside a folder. ResolveInside refuses bad text and
 * rooted paths first, then joins, normalises and asks IsPathWithin, which decides from the
 * spelling alone, so the target need not exist. Only SamePath looks at the files themselves.
 */
#include "project/path_rules.h"

#include "base/text.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace lumetra::project {
namespace {

fs::path Normalised(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) absolute = p;
  return absolute.lexically_normal();
}

// Components without the empty one that a trailing separator leaves.
std::vector<fs::path> Components(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const fs::path& part : p) {
    // A base of "/p/" would otherwise end in an empty part that matches no real name.
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Tests the text itself because "C:x" is an ordinary relative name to std::filesystem outside
// Windows.
bool HasDriveOrRoot(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return true;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return text.size() >= 2 && text[1] == ':' &&
         ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
}

}  // namespace

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  if (fs::exists(a, ec_a) && fs::exists(b, ec_b)) {
    std::error_code ec;
    // Finds two spellings or links of one file equal; on an error the normalised texts decide.
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return Normalised(a) == Normalised(b);
}

bool IsPathWithin(const fs::path& base, const fs::path& path) {
  const std::vector<fs::path> base_parts = Components(Normalised(base));
  const std::vector<fs::path> path_parts = Components(Normalised(path));
  // Also keeps path_parts[i] below within bounds. Comparing whole parts means "/proj-old" is not
  // within "/proj", while the base counts as within itself.
  if (path_parts.size() < base_parts.size()) return false;
  for (size_t i = 0; i < base_parts.size(); ++i) {
    if (base_parts[i] != path_parts[i]) return false;
  }
  return true;
}

bool IsPlainName(const std::string& utf8) {
  if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the string would end there.
  if (utf8.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return base::IsValidUtf8(utf8);
}

std::optional<fs::path> ResolveInside(const fs::path& folder, const std::string& relativeUtf8,
                                      std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<fs::path> {
    if (error) *error = "path \"" + relativeUtf8 + "\" " + why;
    return std::nullopt;
  };
  if (relativeUtf8.find('\0') != std::string::npos || !base::IsValidUtf8(relativeUtf8)) {
    return refuse("is not valid UTF-8");
  }
  if (HasDriveOrRoot(relativeUtf8)) return refuse("is not relative to the project folder");
  // Where a backslash is an ordinary character, "..\x" would pass as a single name, so it becomes
  // a slash before the path is normalised.
  std::string generic = relativeUtf8;
  for (char& c : generic) {
    if (c == '\\') c = '/';
  }
  const fs::path joined = (folder / fs::path(generic)).lexically_normal();
  // Checked after normalising: "a/../b" stays inside and is accepted, "../b" is refused.
  if (!IsPathWithin(folder, joined)) return refuse("leaves the project folder");
  return joined;
}

}  // namespace lumetra::project
