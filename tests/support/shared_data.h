#pragma once
// Where tests find the real files of other projects and the fault reproducers:
// the folder "shared" beside the source tree (LUMETRA_SHARED_DIR overrides).
// Tests run in the build folder, so the folder is found by walking up from it;
// nothing absolute is compiled in, which keeps the compiler cache shared
// between clones.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumetra::testing {

inline std::filesystem::path SharedDir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("LUMETRA_SHARED_DIR"); env && *env) return env;
  std::error_code ec;
  for (fs::path dir = fs::current_path(ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    // A folder that is not there sets its own error code; it must not end the walk.
    std::error_code missing;
    if (fs::is_directory(dir / "shared" / "data", missing)) return dir / "shared";
    if (dir == dir.root_path()) break;
  }
  return {};
}

// A file below shared/ ("data/las/x.las", "repro/las_file/y.las"); empty when
// the shared folder is not there (tests skip then, saying so).
inline std::filesystem::path SharedFile(const std::string& relative) {
  const auto root = SharedDir();
  if (root.empty()) return {};
  auto p = root / relative;
  return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

}  // namespace lumetra::testing

// Skips the current test when a shared file is missing.
#define LUMETRA_REQUIRE_SHARED(var, relative)                                        \
  const std::filesystem::path var = ::lumetra::testing::SharedFile(relative);      \
  if (var.empty()) GTEST_SKIP() << "shared file not found: " << (relative)
