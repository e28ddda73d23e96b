#pragma once
// Writing a whole file under "<path>.tmp" and renaming it over the path, so a
// reader sees either the old file or the new one. Callers turn the failure
// into their own error line or text.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumetra::project {

enum class AtomicWriteFailure { kNone, kTempNotCreated, kTempWriteFailed, kReplaceFailed };

struct AtomicWriteResult {
  AtomicWriteFailure failure = AtomicWriteFailure::kNone;
  std::filesystem::path tempPath;  // "<path>.tmp"
  std::string systemMessage;       // for kReplaceFailed
  bool ok() const { return failure == AtomicWriteFailure::kNone; }
};

// Creates the parent folder when missing (failure ignored), writes the bytes to
// "<path>.tmp" and renames it over the path. On any failure the temporary file
// is removed and an existing file at the path is untouched.
AtomicWriteResult WriteFileViaTemp(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumetra::project
