#pragma once
// Replacing a file only with a complete temporary file that another writer made.
#include <filesystem>
#include <string>
#include <system_error>

namespace lumetra::cadtools {

// Moves from onto to, replacing it; across file systems it copies and removes.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace lumetra::cadtools
