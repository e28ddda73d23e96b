#pragma once
// Whole-file writes of the project model through the suite's atomic writer,
// with the step that failed: the model's error lines and texts name it.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumetra::project {

enum class WriteStep { kDone, kCreateTemp, kWriteTemp, kReplace };

struct WholeFileWrite {
  WriteStep failedStep = WriteStep::kDone;
  std::filesystem::path tempPath;  // "<path>.tmp"
  std::string reason;              // the system's message for the failure
  bool ok() const { return failedStep == WriteStep::kDone; }
};

// Creates the parent folder when missing, writes the bytes to "<path>.tmp",
// syncs them and renames the temporary over the path. On any failure the
// temporary is removed and an existing file at the path is untouched.
WholeFileWrite WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumetra::project
