#pragma once
// Small text helpers shared by the shell's files.
#include <filesystem>
#include <string>

#include "app/foundation/paths.h"

namespace lumetra {

// The path as UTF-8 for logs and the status line; its native bytes when they
// are not UTF-8.
inline std::string PathText(const std::filesystem::path& path) {
  try {
    return PathToUtf8(path);
  } catch (const std::exception&) {
    return path.string();
  }
}

}  // namespace lumetra
