#pragma once
// Files that appear whole or not at all. A writer puts the bytes under a
// temporary name in the target's own folder (so the final rename never crosses
// a file system), checks every write and the close, syncs the data to disk and
// only then renames over the target. On any failure the temporary is removed
// and an existing file at the target is untouched.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"

namespace lumetra::base {

// Each writer gets a temporary of its own, "<target>.tmp.XXXXXX" (six random
// letters or digits), created exclusively and never through a link, so two
// writers to one target never share or remove each other's file: each
// publishes only what it wrote itself, and the last rename wins. The writer
// holds a lock on its temporary until it is renamed or removed; a temporary
// left by a killed writer carries no lock and is removed by the next writer
// to the same target (in a very large folder, by the first of a process).
bool IsTempNameOf(const std::filesystem::path& target, const std::string& fileName);
// Removes the stale temporaries of target (of the form above, unlocked).
// Returns how many went.
int RemoveStaleTemps(const std::filesystem::path& target);

// The step at which an atomic write failed, for callers whose error lines
// name it, with the system's words for the cause.
enum class AtomicWriteStep { kNone, kCreateTemp, kWriteTemp, kReplace };
struct AtomicWriteError {
  AtomicWriteStep step = AtomicWriteStep::kNone;
  std::string systemMessage;
  int systemCode = 0;  // the errno value
  std::filesystem::path tempPath;  // the temporary the writer used (or tried to create)
};

// For tests of callers' failure paths (a full disk, a folder refused to us),
// where an unprivileged test cannot make the system fail: the next `count`
// atomic writes of this process (to a target of that file name, when one is
// given) fail at `step` with the errno `code`.
void InjectAtomicWriteFailure(AtomicWriteStep step, int code, int count = 1, const std::string& onlyNamed = {});

// Writes the whole file at once. Creates the parent folder when missing. On
// failure *detail (when given) says at which step.
Status WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                       AtomicWriteError* detail = nullptr);

// A file written piece by piece and published by Commit(). Destroying the
// writer without a successful Commit() removes the temporary and leaves the
// target as it was. Not copyable; one thread at a time.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates a temporary of its own beside target for writing (and removes
  // the stale ones of killed writers). Creates the parent folder when missing.
  Status Open(const std::filesystem::path& target);
  // Appends bytes; a failure sticks and is reported again by Commit().
  Status Write(const void* data, size_t size);
  Status Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Writes at an absolute offset of the temporary (headers patched at the end).
  Status WriteAt(uint64_t offset, const void* data, size_t size);
  // Flushes, syncs, closes and renames over the target.
  Status Commit();
  // Removes the temporary; the target stays as it was.
  void Abandon();

  bool is_open() const { return file_ != nullptr; }
  // The stream, for writers that need stdio (seek, tell); errors on it are
  // caught by Commit() through ferror and the checked close.
  std::FILE* stream() { return file_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  // Where the last failure happened (kNone while all is well).
  const AtomicWriteError& failure() const { return failure_; }

 private:
  std::FILE* file_ = nullptr;
  int lock_ = -1;
  AtomicWriteStep injected_ = AtomicWriteStep::kNone;  // a failure a test asked for
  int injectedCode_ = 0;  // a second descriptor of the temporary, holding its lock until it is renamed or removed
  std::filesystem::path target_;
  std::filesystem::path temp_;
  Status error_;
  AtomicWriteError failure_;

  Status Fail(AtomicWriteStep step, const std::string& what, int code, const std::string& system);
  void ReleaseLock();
};

}  // namespace lumetra::base
