#pragma once
// Paths as the suite's UTF-8 text and back. Text inside the suite is UTF-8; a
// path is its native bytes. The strict conversions refuse bytes that are not
// UTF-8; PathText never fails, for logs and messages. All are thread-safe.
#include <filesystem>
#include <string>

namespace lumetra::base {

// The path's text as UTF-8; throws std::system_error when it is not valid UTF-8.
std::string PathToUtf8(const std::filesystem::path& path);

// The path as UTF-8 for logs and messages; its native bytes when they are not
// UTF-8. Never throws.
std::string PathText(const std::filesystem::path& path);

// The path named by UTF-8 text; throws std::system_error on invalid UTF-8 or on
// text longer than 2,147,483,647 bytes.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// The path without its trailing separators ("/a/b/" is "/a/b"), so that its
// last element names it; a root stays as it is.
std::filesystem::path WithoutTrailingSeparators(std::filesystem::path path);

}  // namespace lumetra::base
