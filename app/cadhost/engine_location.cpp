/*
 * Builds the ordered list of places for the engine library, takes the first one that exists on
 * disk, and turns it and its two side files into one log line. Each step calls the one before it
 * and keeps no result, so a change of the environment or of the disk shows at the next call. The
 * file size checks stand apart from that path and share only the rule that a failed query becomes
 * a value, not an exception.
 */
#include "app/cadhost/engine_location.h"

#include <cstdlib>
#include <fstream>

#include "app/foundation/paths.h"
#include "base/program_path.h"

namespace fs = std::filesystem;

std::vector<fs::path> FindCadEngineCandidates() {
  std::vector<fs::path> out;
  // A repeat keeps its first, higher place: a variable naming the program folder's own library
  // gives four entries, not five.
  auto add = [&](const fs::path& p) {
    if (p.empty()) return;
    for (const fs::path& q : out) {
      if (q == p) return;
    }
    out.push_back(p);
  };
  if (const char* env = std::getenv("QV3D_DRAFCORE")) add(fs::path(env));
  // The program's own folder; when the program's file cannot be read the step
  // is left out (the bare names below already stand for the current folder).
  const fs::path program = lumetra::base::ProgramPath();
  if (!program.empty()) {
    const fs::path folder = program.parent_path();
    add(folder / kCadEngineLibraryName);
    add(folder / kCadEngineLibraryCapitalised);
  }
  add(fs::path(kCadEngineLibraryName));
  add(fs::path(kCadEngineLibraryCapitalised));
  return out;
}

std::optional<fs::path> FindCadEngineLibrary() {
  for (const fs::path& candidate : FindCadEngineCandidates()) {
    std::error_code ec;
    // The error code form turns a missing or unreadable path into false, so the search goes on to
    // the next candidate.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::string ReadEngineSideFile(const fs::path& path) {
  const std::string name = path.filename().string();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "? (manca " + name + ")";
  std::string text(255, '\0');
  // A file shorter than 255 bytes ends this read early; gcount then gives the real length.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return "? (" + name + " vuoto)";
  return text;
}

std::string DescribeCadEngine() {
  const std::optional<fs::path> library = FindCadEngineLibrary();
  if (!library) return std::string("engine=? ") + kCadEngineLibraryName + " non trovata";
  std::string shown;
  try {
    shown = PathToUtf8(*library);
  } catch (const std::exception&) {
    shown = library->string();
  }
  // The suffix is added to the whole file name, giving "libdrafcore.so.engine", not put in place
  // of ".so".
  return "engine=" + ReadEngineSideFile(library->string() + ".engine") +
         " stamp=" + ReadEngineSideFile(library->string() + ".stamp") + " dll=" + shown;
}

uint64_t RegularFileSize(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return 0;
  const uintmax_t size = fs::file_size(path, ec);
  // All ones passes the 64-byte test in IsUsableDrawingFile, so an unreadable size does not make a
  // file count as empty.
  if (ec) return ~uint64_t{0};
  return static_cast<uint64_t>(size);
}

bool IsUsableDrawingFile(const fs::path& path) { return RegularFileSize(path) >= 64; }
