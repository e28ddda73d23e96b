/*
 * Writes a file by filling a temporary one beside it and renaming that over the target, so a
 * failure before the rename leaves the old contents in place. Once the temporary file is open, a
 * failing step removes it and sets its own failure kind.
 */
#include "app/project/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra::project {
namespace {

// Writes everything and flushes it to the disk, so that the rename never
// publishes a file whose data is still only in memory.
bool WriteAllAndSync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes; the rest goes in the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ::fsync(fd) == 0;
}

}  // namespace

AtomicWriteResult WriteFileViaTemp(const fs::path& path, std::string_view bytes) {
  AtomicWriteResult result;
  std::error_code ec;
  // ec is not checked here: without the directory the open below fails.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  result.tempPath = path;
  result.tempPath += ".tmp";

  const int fd = ::open(result.tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.failure = AtomicWriteFailure::kTempNotCreated;
    return result;
  }
  const bool written = WriteAllAndSync(fd, bytes);
  // Closed even after a failed write, and an error from close counts as a failed write too.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    fs::remove(result.tempPath, ec);
    result.failure = AtomicWriteFailure::kTempWriteFailed;
    return result;
  }
  fs::rename(result.tempPath, path, ec);
  if (ec) {
    result.systemMessage = ec.message();
    std::error_code ignored;
    fs::remove(result.tempPath, ignored);
    result.failure = AtomicWriteFailure::kReplaceFailed;
  }
  return result;
}

}  // namespace lumetra::project
