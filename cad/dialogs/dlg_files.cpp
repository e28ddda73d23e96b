/*
 * Turns linetype and hatch pattern files into bounded lists for the dialogs and settles the path a
 * user picks. The two readers load the file through ReadHead and hand the bytes to their parser,
 * which needs no file and can be called on text alone. A file that cannot be opened gives the same
 * empty list as one without entries. vdOpenEngineFile passes the chosen path through
 * vdWithDefaultExt before handing it back.
 */
#include "dialogs/dlg_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "db/codepage.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"

namespace {
constexpr size_t kMaxEntries = 300;
constexpr size_t kMaxLine = 509;
constexpr size_t kMaxFileBytes = 16u << 20;  // a linetype file is text of a few kilobytes

// s[n] is the first byte dropped; while it is a continuation byte the cut moves back, so no
// character is split. With max 63 and a two-byte character at bytes 62 and 63, 62 bytes remain.
std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}
}  // namespace

std::vector<vdLinFileEntry> vdParseLinText(const std::string& text, bool sort) {
  std::vector<vdLinFileEntry> out;
  bool waiting = false;
  vdLinFileEntry header;
  size_t pos = 0;
  while (pos < text.size() && out.size() < kMaxEntries) {
    const size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // a line without its end is not taken
    // Only the first 509 bytes of a line count: pos moves past the whole line below, so the rest
    // is dropped.
    std::string line = TrimEnd(text.substr(pos, std::min(nl - pos, kMaxLine)));
    pos = nl + 1;
    if (!line.empty() && line[0] == '*') {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      header.name = CutUtf8(TrimEnd(line.substr(1, comma - 1)), 127);
      header.description = CutUtf8(line.substr(comma + 1), 63);
      waiting = !header.name.empty();
      continue;
    }
    if (!waiting) continue;
    // Cleared before the length test, so a blank or very short line right after a header uses that
    // header up and no entry comes of it.
    waiting = false;
    if (line.size() < 3) continue;
    header.definition = CutUtf8(line, 499);
    out.push_back(header);
  }
  if (sort) {
    std::stable_sort(out.begin(), out.end(), [](const vdLinFileEntry& a, const vdLinFileEntry& b) {
      return vdStrICmp(a.name.c_str(), b.name.c_str()) < 0;
    });
  }
  return out;
}

namespace {
// The first bytes of a text file (a pattern or linetype file is a few kilobytes).
bool ReadHead(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->resize(kMaxFileBytes);
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  text->resize(static_cast<size_t>(in.gcount()));
  return true;
}
}  // namespace

std::vector<vdLinFileEntry> vdReadLinFile(const std::string& path, bool sort) {
  std::string text;
  return ReadHead(path, &text) ? vdParseLinText(text, sort) : std::vector<vdLinFileEntry>{};
}

std::vector<std::string> vdParsePatternNames(const std::string& text) {
  constexpr size_t kMaxPatterns = 5000, kPatternLine = 255;
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size() && out.size() < kMaxPatterns) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const size_t len = std::min(end - pos, kPatternLine);
    std::string line = TrimEnd(text.substr(pos, len));
    // A line over the limit goes on at the cut, without skipping a byte: 300 bytes are read as 255
    // and 45, and a "*" at the start of the second piece counts as a header.
    pos = (len < end - pos) ? pos + len : end + 1;
    if (line.size() > 1 && line[0] == '*') out.push_back(CutUtf8(line.substr(1), 63));
  }
  return out;
}

std::vector<std::string> vdReadPatternNames(const std::string& path) {
  std::string text;
  return ReadHead(path, &text) ? vdParsePatternNames(text) : std::vector<std::string>{};
}

std::string vdWithDefaultExt(const std::string& path, const char* ext) {
  if (!ext || !ext[0] || path.empty()) return path;
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  const std::string with = path + "." + ext;
  return std::filesystem::is_regular_file(with, ec) ? with : path;
}

bool vdOpenEngineFile(HWND wnd, const std::string& title, const std::string& filter, const char* ext,
                      size_t capacity, std::string* chosen) {
  if (capacity < 2 || !chosen) return false;
  std::vector<char> path(capacity, 0);
  const std::string folder = vdGetModulePath();
  // The size test leaves room for the slash and the closing zero; a longer folder leaves the path
  // empty.
  if (!folder.empty() && folder.size() + 1 < capacity) std::snprintf(path.data(), capacity, "%s/", folder.c_str());
  if (!vdHostOpenFile(wnd, title.c_str(), filter.c_str(), path.data(), int(capacity))) return false;
  path.back() = 0;
  std::string with = vdWithDefaultExt(path.data(), ext);
  *chosen = with.size() < capacity ? with : std::string(path.data());
  return true;
}
