#pragma once
// Replacing a file only with a complete temporary file.
#include <filesystem>
#include <string>
#include <system_error>

namespace lumetra::cadtools {

// Moves from onto to, replacing it; across file systems it copies and removes.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Writes the bytes to tmp in one write, then moves tmp onto target. Errors:
// "non si scrive: <tmp>", "scrittura interrotta: <tmp>", "non si sostituisce
// <target>: <system text>" (tmp is then deleted). The target is unchanged on failure.
bool WriteFileReplacing(const std::filesystem::path& target, const std::filesystem::path& tmp, const std::string& bytes,
                        std::string* error);

}  // namespace lumetra::cadtools
