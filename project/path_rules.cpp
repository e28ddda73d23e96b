#include "project/path_rules.h"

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
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool HasDriveOrRoot(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return true;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return text.size() >= 2 && text[1] == ':' &&
         ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;       // overlong
      else if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;       // overlong
      else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (size - i <= need) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (size_t k = 2; k <= need; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += need + 1;
  }
  return true;
}

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec_a, ec_b;
  if (fs::exists(a, ec_a) && fs::exists(b, ec_b)) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  return Normalised(a) == Normalised(b);
}

bool IsPathWithin(const fs::path& base, const fs::path& path) {
  const std::vector<fs::path> base_parts = Components(Normalised(base));
  const std::vector<fs::path> path_parts = Components(Normalised(path));
  if (path_parts.size() < base_parts.size()) return false;
  for (size_t i = 0; i < base_parts.size(); ++i) {
    if (base_parts[i] != path_parts[i]) return false;
  }
  return true;
}

bool IsPlainName(const std::string& utf8) {
  if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
  if (utf8.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return IsValidUtf8(utf8);
}

std::optional<fs::path> ResolveInside(const fs::path& folder, const std::string& relativeUtf8,
                                      std::string* error) {
  auto refuse = [&](const std::string& why) -> std::optional<fs::path> {
    if (error) *error = "path \"" + relativeUtf8 + "\" " + why;
    return std::nullopt;
  };
  if (relativeUtf8.find('\0') != std::string::npos || !IsValidUtf8(relativeUtf8)) {
    return refuse("is not valid UTF-8");
  }
  if (HasDriveOrRoot(relativeUtf8)) return refuse("is not relative to the project folder");
  std::string generic = relativeUtf8;
  for (char& c : generic) {
    if (c == '\\') c = '/';
  }
  const fs::path joined = (folder / fs::path(generic)).lexically_normal();
  if (!IsPathWithin(folder, joined)) return refuse("leaves the project folder");
  return joined;
}

}  // namespace lumetra::project
