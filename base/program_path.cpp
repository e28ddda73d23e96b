/*
 * Resolves the /proc/self/exe link with the error_code overload, so a failed lookup gives an empty
 * path.
 */
#include "base/program_path.h"

#include <system_error>

namespace lumetra::base {

std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace lumetra::base
