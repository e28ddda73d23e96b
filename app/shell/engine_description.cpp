/*
 * Builds one line of text about the CAD engine library from the first candidate path that is a
 * regular file, without loading it. The text of two small files beside the library goes into that
 * line, and a missing or empty one becomes a "?" with the reason.
 */
#include "app/shell/engine_description.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/foundation/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "libdrafcore.so";

// Order is priority: the QV3D_DRAFCORE path, the program's folder, then the bare name, which
// resolves against the working directory. Empty and repeated paths are dropped.
std::vector<fs::path> Candidates() {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& p) {
    if (p.empty()) return;
    for (const fs::path& q : out) {
      if (q == p) return;
    }
    out.push_back(p);
  };
  if (const char* env = std::getenv("QV3D_DRAFCORE")) add(fs::path(env));
  try {
    add(ExecutableFolder() / kLibraryName);
  } catch (const fs::filesystem_error&) {
    // No program folder: the remaining candidates still count.
  }
  add(fs::path(kLibraryName));
  return out;
}

}  // namespace

// Reads at most 255 bytes and trims only the end, so "2.1 \r\n" gives "2.1".
std::string ReadEngineSideFile(const fs::path& path) {
  const std::string name = path.filename().string();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "? (manca " + name + ")";
  std::string text(255, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return "? (" + name + " vuoto)";
  return text;
}

std::string CadEngineDescription() {
  for (const fs::path& candidate : Candidates()) {
    std::error_code ec;
    // The error_code overload makes an unreadable path count as not found instead of throwing.
    if (!fs::is_regular_file(candidate, ec)) continue;
    std::string library;
    try {
      library = PathToUtf8(candidate);
    } catch (const std::exception&) {
      library = candidate.string();
    }
    return "engine=" + ReadEngineSideFile(candidate.string() + ".engine") +
           " stamp=" + ReadEngineSideFile(candidate.string() + ".stamp") + " dll=" + library;
  }
  return std::string("engine=? ") + kLibraryName + " non trovata";
}
