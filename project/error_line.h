#pragma once
// The storage's own failure lines: one line on standard error, written as
// given; each begins "[project] ERROR " and names the step, e.g.
//   [project] ERROR step=write_manifest reason=temp_not_created path="/p/manifest.json.tmp" what=Permission denied
#include <cstdio>
#include <filesystem>
#include <string>

namespace lumetra::project {

inline void ProjectErrorLine(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
inline std::string Quoted(const std::filesystem::path& path) { return Quoted(path.string()); }

}  // namespace lumetra::project
