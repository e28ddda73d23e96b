/*
 * Looks once for proj/proj.db under the executable's folder and keeps the answer for later calls.
 */
#include "app/shell/proj_data.h"

#include <cstdlib>
#include <filesystem>

#include "app/foundation/paths.h"

std::string ConfigureProjData() {
  static const std::string folder = [] {
    try {
      const std::filesystem::path proj = ExecutableFolder() / "proj";
      std::error_code ec;
      if (!std::filesystem::is_regular_file(proj / "proj.db", ec)) return std::string();
      // Converted before either variable is set, so a throw here leaves the environment untouched.
      const std::string text = PathToUtf8(proj);
      ::setenv("PROJ_DATA", proj.c_str(), 1);
      ::setenv("PROJ_LIB", proj.c_str(), 1);
      return text;
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  return folder;
}
