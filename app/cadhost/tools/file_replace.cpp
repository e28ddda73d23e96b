/*
 * Renames in one step and falls back to copying only when the two paths lie on different file
 * systems; other errors are returned unchanged.
 */
#include "app/cadhost/tools/file_replace.h"

namespace lumetra::cadtools {

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  std::filesystem::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return !ec;
  ec.clear();
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  // The target is complete by now, so failing to remove the source does not fail the move.
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  return true;
}

}  // namespace lumetra::cadtools
