/*
 * Formats numbers as text, splits stored paths into folder, name and extension, and looks files up
 * by name when the stored path leads nowhere. Lookups run from vdReadFileSection through
 * vdResolvePath to vdFindFile, which tries a fixed order of folders and reports which kind of
 * folder matched. The search folders live in the engine context under its mutex, and
 * vdAddSearchFolder must have run before a lookup can find a file there.
 */
#include "db/file_utils.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "db/codepage.h"
#include "db/engine_context.h"

namespace fs = std::filesystem;

std::string vdNumToStr(double value, unsigned decimals, bool trim, int keep_point_zero, char sep, char format) {
  char buf[400];
  if (decimals == 0) {
    // Adding half a unit away from zero and then cutting gives 2.5 -> 3 and -2.5 -> -3. The int
    // cast below also turns -0.4, which becomes a negative zero here, into "0" instead of "-0".
    const double r = std::trunc(value >= 0 ? value + 0.5 : value - 0.5);
    // Whole numbers beyond the int range (coordinates in millimetres, say) are
    // written in full rather than wrapped.
    if (r >= -2147483648.0 && r <= 2147483647.0) std::snprintf(buf, sizeof buf, "%d", static_cast<int>(r));
    else std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
  }
  char fmt[16];
  // Builds the format itself, such as "%.5f", with at most 8 decimals, so 1/3 asked for with 12
  // comes out as 0.33333333.
  std::snprintf(fmt, sizeof fmt, "%%.%u%c", decimals > 8 ? 8u : decimals, format);
  std::snprintf(buf, sizeof buf, fmt, value);
  std::string s(buf);
  // Without the test for a point, a text such as "100" would lose its own zeros. With 4 decimals,
  // 2.0 goes from "2.0000" to "2." and ends as "2.0" or "2".
  if (trim && s.find('.') != std::string::npos) {
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') {
      if (keep_point_zero) s += '0';
      else s.pop_back();
    }
  }
  // Runs last because the trimming above looks for '.', which sep may replace.
  for (char& c : s)
    if (c == '.' || c == ',') c = sep;
  return s;
}

std::string vdIntToStr(int value) { return vdNumToStr(value, 0, true, 0, '.'); }

std::string vdGetModulePath() {
  // Found once: the loader may name the module relative to the folder current at
  // start, which the program can change later.
  static const std::string folder = [] {
    Dl_info info;
    std::error_code ec;
    // The address of this very function identifies the library that contains it. If the loader or
    // the file system cannot resolve it, the current folder stands in.
    if (dladdr(reinterpret_cast<void*>(&vdGetModulePath), &info) && info.dli_fname) {
      fs::path p = fs::canonical(info.dli_fname, ec);
      if (!ec) return p.parent_path().string();
    }
    return fs::current_path(ec).string();
  }();
  return folder;
}

static size_t LastSep(const std::string& p) { return p.find_last_of("\\/"); }

std::string vdGetFilePath(const std::string& path, bool keep_sep) {
  size_t k = LastSep(path);
  if (k == std::string::npos) return {};
  return path.substr(0, keep_sep ? k + 1 : k);
}

std::string vdGetFileExt(const std::string& path) {
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string e = path.substr(dot + 1, 7);
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return e;
}

std::string vdGetFileName(const std::string& path, bool keep_ext) {
  size_t k = LastSep(path);
  std::string n = k == std::string::npos ? path : path.substr(k + 1);
  if (!keep_ext) {
    size_t dot = n.find_last_of('.');
    // A name that came with a folder loses whatever follows its last dot. A bare name does so when
    // that ending has at most four characters, so "archive.tar.gz" gives "archive.tar" but
    // "part.section" stays whole.
    if (dot != std::string::npos && (k != std::string::npos || n.size() - dot <= 5)) n.resize(dot);
  }
  return n;
}

namespace {
bool Exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}
std::string Local(const std::string& p) {
  std::string r = p;
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}
}  // namespace

void vdAddSearchFolder(const std::string& path) {
  std::string folder = Local(vdGetFilePath(path, false));
  if (folder.empty()) return;
  EngineContext& engine = vdEngine();
  // Held over both the scan and the append, so two threads adding the same folder cannot both find
  // it absent.
  std::lock_guard<std::mutex> lock(engine.search_folders_mutex);
  for (const std::string& f : engine.search_folders)
    if (vdStrICmp(f.c_str(), folder.c_str()) == 0) return;
  engine.search_folders.push_back(folder);
}

int vdFindFile(const std::string& path, std::string* found) {
  if (found) found->clear();
  if (path.empty()) return -1;
  auto hit = [&](const std::string& p, int where) {
    if (found) *found = p;
    return where;
  };
  // The path is tried unchanged first, since a backslash is an ordinary file name character on
  // this platform. From here on just the name counts, and the first folder that has it wins.
  if (Exists(path)) return hit(path, 0);
  if (Exists(Local(path))) return hit(Local(path), 0);
  std::string name = vdGetFileName(path, true);
  std::error_code ec;
  std::string cur = fs::current_path(ec).string();
  if (Exists(cur + "/" + name)) return hit(cur + "/" + name, 1);
  std::string lib = vdGetModulePath();
  if (Exists(lib + "/" + name)) return hit(lib + "/" + name, 2);
  {
    EngineContext& engine = vdEngine();
    std::lock_guard<std::mutex> lock(engine.search_folders_mutex);
    for (const std::string& f : engine.search_folders)
      if (Exists(f + "/" + name)) return hit(f + "/" + name, 3);
  }
  // The folders of the library's folder listing, its parent ("..") among them.
  const std::string parent = fs::path(lib).parent_path().string();
  if (!parent.empty() && parent != lib && Exists(parent + "/" + name)) return hit(parent + "/" + name, 5);
  // Looks one level deep. If the library folder cannot be listed, ec takes the error and the loop
  // has nothing to visit.
  for (const auto& e : fs::directory_iterator(lib, ec)) {
    if (e.is_directory(ec) && Exists(e.path().string() + "/" + name)) return hit(e.path().string() + "/" + name, 5);
  }
  if (const char* env = std::getenv("PATH")) {
    std::string list(env);
    size_t pos = 0;
    // Cuts PATH at its colons: "/a:/b" gives "/a", then "/b", where the missing colon ends the
    // loop. Empty entries are skipped.
    while (pos <= list.size()) {
      size_t c = list.find(':', pos);
      std::string f = list.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
      if (!f.empty() && Exists(f + "/" + name)) return hit(f + "/" + name, 6);
      if (c == std::string::npos) break;
      pos = c + 1;
    }
  }
  return -1;
}

std::string vdResolvePath(const std::string& path) {
  std::string found;
  if (vdFindFile(path, &found) >= 0) return found;
  return Local(path);
}

std::string vdReadFileSection(const std::string& file, const std::string& name) {
  std::string path = file;
  // A bare file name is tied to the library folder, so a copy there wins over one in the current
  // folder. If it is absent there, vdResolvePath still searches by name.
  if (LastSep(path) == std::string::npos) path = vdGetModulePath() + "/" + path;
  std::ifstream in(vdResolvePath(path));
  if (!in) return {};
  // A header names its section up to its first comma; so does the name asked for
  // (a header line's whole text, description and all, finds its own section).
  const std::string key = name.substr(0, name.find(','));
  std::string out, line;
  bool begun = false;
  // A line longer than the layout's 254 characters is kept whole: a pattern line
  // cut short would change its dash values.
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == ';') continue;
    bool empty_line = line.empty() || line[0] == '\r';
    // A blank line or the next header closes the section. Comment lines were skipped before this
    // test, so they do not end it.
    if (begun && (empty_line || line[0] == '*')) break;
    if (!line.empty() && line[0] == '*') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t comma = line.find(',');
      // For "*A1,first" the comma is at 3 and the two characters from 1 are compared with the key,
      // so "A" does not match. A header without a comma matches nothing.
      if (comma != std::string::npos && line.compare(1, comma - 1, key) == 0 && comma - 1 == key.size())
        begun = true;
      continue;
    }
    if (begun) out += line + "\n";
  }
  return out.size() > 3 ? out : std::string();
}
