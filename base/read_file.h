#pragma once
// Whole files read into memory, with the two failures a caller must tell a user
// about: a file that cannot be opened or read (the system's words), and one
// larger than the caller is willing to hold. A read that stops early is a
// failure, never a shorter text.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "base/status.h"

namespace lumetra::base {

inline constexpr uint64_t kAnyFileSize = std::numeric_limits<uint64_t>::max();

// The file's bytes. Refuses, before reading, a file of more than max_bytes
// ("<path>: the file is larger than N bytes").
Result<std::string> ReadFile(const std::filesystem::path& path, uint64_t max_bytes = kAnyFileSize);

// The same for callers that only need to know whether it worked.
bool ReadFile(const std::filesystem::path& path, std::string& out, uint64_t max_bytes = kAnyFileSize);

// True when both paths name one existing file (through links and other
// spellings too): a writer's guard against writing the file it was given to read.
inline bool SameFileOnDisk(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace lumetra::base
