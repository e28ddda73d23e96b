#pragma once
// Path tests shared by the project storage, the archive and the folder layout.
// Names and relative paths that come from files (the manifest, marker files,
// archive entries) pass through these before they touch the disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumetra::project {

// True when both exist and are the same file, or, when either does not exist,
// when their absolute, lexically normalised forms are equal.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// True when every component of the absolute, lexically normalised base equals
// the leading components of the absolute, lexically normalised path (the path
// may equal the base). Purely lexical: symbolic links are not followed.
bool IsPathWithin(const std::filesystem::path& base, const std::filesystem::path& path);

// True for one plain folder or file name: not empty, not "." or "..", no "/",
// "\" or NUL, and valid UTF-8. Block ids and orientation names must be such names.
bool IsPlainName(const std::string& utf8);

// The folder joined with a relative, "/"-separated UTF-8 path, when the result
// stays inside the folder; nothing (with the reason in `error`) for an absolute
// path, a drive or network root, invalid UTF-8 or ".." parts that leave it.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& folder,
                                                   const std::string& relativeUtf8,
                                                   std::string* error = nullptr);

}  // namespace lumetra::project
