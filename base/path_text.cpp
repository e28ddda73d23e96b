/*
 * Passes paths and UTF-8 text into each other without changing a byte; the strict directions check
 * first and throw, PathText returns what is there.
 */
#include "base/path_text.h"

#include <climits>
#include <system_error>

#include "base/text.h"

namespace lumetra::base {

namespace {

[[noreturn]] void ThrowInvalidText(const char* what) {
  throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), what);
}

}  // namespace

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::string& s = path.native();
  if (!IsValidUtf8(s)) ThrowInvalidText("PathToUtf8: the path is not valid UTF-8");
  return s;
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  if (utf8.size() > static_cast<size_t>(INT_MAX)) ThrowInvalidText("PathFromUtf8: text too long");
  if (!IsValidUtf8(utf8)) ThrowInvalidText("PathFromUtf8: the text is not valid UTF-8");
  return std::filesystem::path(utf8);
}

// Native paths are bytes here: valid UTF-8 is returned as it is, and so is
// anything else.
std::string PathText(const std::filesystem::path& path) { return path.native(); }

// "/a/b/" has an empty filename, and its parent_path is "/a/b", where the loop ends. The filename
// of "/" is empty too and its parent is "/" itself, so without has_relative_path the loop would
// never end there.
std::filesystem::path WithoutTrailingSeparators(std::filesystem::path path) {
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

}  // namespace lumetra::base
