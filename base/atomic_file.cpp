/*
 * Writes a file under a temporary name and renames it over the target once its data is on disk.
 * Open draws a name and locks it, Write and WriteAt fill it, and Commit publishes it or cleans up;
 * Abandon, also run by the destructor and by Open, drops what was not published. The first error
 * sticks in error_ and makes later writes return at once. The lock tells other writers, which
 * sweep for leftovers in Open, that a temporary is still in use. Failures requested by tests are
 * held in process-wide variables and taken up by Open.
 */
#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "base/unique_name.h"

namespace fs = std::filesystem;

namespace lumetra::base {
namespace {

std::string SystemText(int err) { return std::strerror(err); }

// The error is not reported here: if the folder is still missing, creating the temporary fails and
// Open reports that.
void MakeParent(const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
}

constexpr char kTempInfix[] = ".tmp.";

std::atomic<int> g_injectedCount{0};
std::atomic<int> g_injectedStep{0};
std::atomic<int> g_injectedCode{0};

std::mutex g_injectedMutex;
std::string g_injectedName;

// The step at which an injected failure strikes this writer, if any.
AtomicWriteStep TakeInjectedFailure(const fs::path& target, int* code) {
  if (g_injectedCount.load() <= 0) return AtomicWriteStep::kNone;
  {
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    // Checked before the count is touched, so writers to other targets do not use up the failures
    // meant for this name.
    if (!g_injectedName.empty() && target.filename() != g_injectedName) return AtomicWriteStep::kNone;
  }
  int left = g_injectedCount.load();
  // A failed exchange reloads `left`, so two threads cannot both take the last failure: with a
  // count of 1 the loser sees 0 and writes normally.
  while (left > 0 && !g_injectedCount.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) return AtomicWriteStep::kNone;
  *code = g_injectedCode.load();
  return static_cast<AtomicWriteStep>(g_injectedStep.load());
}

fs::path FolderOf(const fs::path& target) {
  const fs::path parent = target.parent_path();
  // A bare name such as "out.bin" has an empty parent, which stat and opendir would not accept;
  // "." stands for the current folder.
  return parent.empty() ? fs::path(".") : parent;
}

// Whether an Open looks for stale temporaries in folder: always in a folder
// of ordinary size, where the listing costs next to nothing; in a large one
// (a cache of one file per image or per pair, written file after file) once
// per process, so that writing n files there never costs n listings.
bool ShouldSweep(const fs::path& folder) {
  constexpr off_t kSmallFolderBytes = 64 * 1024;  // a few thousand names
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  // This is the size of the directory itself, not of the files in it, so one stat call answers
  // without a listing.
  if (st.st_size <= kSmallFolderBytes) return true;
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> swept;
  std::lock_guard<std::mutex> lock(mutex);
  // Keyed by device and inode, so one folder reached by different paths counts once; insert
  // reports true only the first time.
  return swept.insert({st.st_dev, st.st_ino}).second;
}

}  // namespace

void InjectAtomicWriteFailure(AtomicWriteStep step, int code, int count, const std::string& onlyNamed) {
  {
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    g_injectedName = onlyNamed;
  }
  g_injectedStep.store(static_cast<int>(step));
  g_injectedCode.store(code);
  // Stored last, because a positive count is what makes writers look at the name, step and code
  // set above.
  g_injectedCount.store(count);
}

bool IsTempNameOf(const fs::path& target, const std::string& fileName) {
  return HasUniqueTail(fileName, target.filename().string() + kTempInfix);
}

int RemoveStaleTemps(const fs::path& target) {
  const fs::path folder = FolderOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Only names built from this target's own file name match: the temporaries of "b.bin" are left
    // alone when "a.bin" is written.
    if (!IsTempNameOf(target, entry->d_name)) continue;
    const fs::path path = folder / entry->d_name;
    struct stat st {};
    // Only plain files of killed writers.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && RemoveIfAbandoned(path)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Status WriteFileAtomic(const fs::path& target, std::string_view bytes, AtomicWriteError* detail) {
  // If Write fails, Commit is not reached and the destructor removes the temporary; the failure is
  // copied out before that.
  AtomicFile file;
  Status s = file.Open(target);
  if (s) s = file.Write(bytes);
  if (s) s = file.Commit();
  if (detail) *detail = file.failure();
  return s;
}

// Sets both records together: failure_ for callers that ask for the step and errno, error_ for the
// status that later calls return.
Status AtomicFile::Fail(AtomicWriteStep step, const std::string& what, int code, const std::string& system) {
  failure_ = {step, system, code, temp_};
  error_ = Status::Fail(what + ": " + system);
  return error_;
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::ReleaseLock() {
  // Closing the descriptor gives up the lock; the reset to -1 makes a second call harmless.
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

Status AtomicFile::Open(const fs::path& target) {
  // A writer opened again first drops a temporary it has not published.
  Abandon();
  target_ = target;
  error_ = {};
  failure_ = {};
  injected_ = TakeInjectedFailure(target, &injectedCode_);
  MakeParent(target);
  if (ShouldSweep(FolderOf(target))) RemoveStaleTemps(target);
  // A name of our own, created afresh (never through a link, never one that
  // exists); a clash with another writer's name just draws again.
  int fd = -1;
  // Set after the folder work above, which could change errno; the loop is then skipped and the
  // code is reported below like a real failure.
  if (injected_ == AtomicWriteStep::kCreateTemp) errno = injectedCode_;
  for (int attempt = 0; attempt < 100 && fd < 0 && injected_ != AtomicWriteStep::kCreateTemp; ++attempt) {
    temp_ = target;
    temp_ += kTempInfix + UniqueTail();
    // O_EXCL refuses a name that exists, even as a link, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name clash is worth another try; a full disk or a refused folder would fail the same
    // way each time.
    if (fd < 0 && errno != EEXIST) break;
    if (fd >= 0) {
      lock_ = LockOwnTemporary(temp_, fd);
      if (lock_ < 0) {  // another writer's cleaning took it: a new name
        ::close(fd);
        fd = -1;
        errno = EEXIST;
      }
    }
  }
  if (fd >= 0) {
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      // Saved because the clean-up calls may overwrite errno, which the message below is made
      // from.
      const int err = errno;
      ::close(fd);
      ::unlink(temp_.c_str());
      ReleaseLock();
      errno = err;
    }
  }
  if (!file_) {
    const int code = errno;
    const std::string system = SystemText(code);
    // No file of the drawn name exists: the message names the kind of name.
    temp_ = target;
    temp_ += ".tmp";
    return Fail(AtomicWriteStep::kCreateTemp, "cannot create " + temp_.string(), code, system);
  }
  return {};
}

Status AtomicFile::Write(const void* data, size_t size) {
  if (!error_) return error_;
  if (!file_) return error_ = Status::Fail("write to a file that is not open");
  if (injected_ == AtomicWriteStep::kWriteTemp) {
    errno = injectedCode_;
    return Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string(), injectedCode_, SystemText(injectedCode_));
  }
  // stdio buffers the bytes, so a full disk may show only when Commit flushes; an empty write
  // skips fwrite and may pass a null pointer.
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string(), code, system);
  }
  return error_;
}

Status AtomicFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!error_) return error_;
  if (!file_) return error_ = Status::Fail("write to a file that is not open");
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    const int code = errno;
    const std::string system = SystemText(code);
    return Fail(AtomicWriteStep::kWriteTemp, "cannot seek in " + temp_.string(), code, system);
  }
  if (Status s = Write(data, size); !s) return s;
  // Back to the end, so the next Write appends: after patching 8 bytes at offset 4 of a 100-byte
  // file it continues at 100.
  if (fseeko(file_, 0, SEEK_END) != 0) {
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot seek in " + temp_.string(), code, system);
  }
  return error_;
}

Status AtomicFile::Commit() {
  if (!file_) return error_.ok() ? Status::Fail("commit of a file that is not open") : error_;
  // A caller that wrote only through stream() has not met the requested failure yet; an empty
  // Write raises it.
  if (error_.ok() && injected_ == AtomicWriteStep::kWriteTemp) Write(nullptr, 0);
  bool ok = error_.ok();
  // ferror also catches errors from writes made directly on the stream.
  if (ok && (std::fflush(file_) != 0 || std::ferror(file_))) {
    ok = false;
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string(), code, system);
  }
  // Must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  if (ok && ::fsync(fileno(file_)) != 0) {
    ok = false;
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string() + " to disk", code, system);
  }
  // Closed even after an error, and file_ is cleared so that Abandon does not close it again.
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (ok && closed != 0) {
    ok = false;
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot close " + temp_.string(), code, system);
  }
  std::error_code ec;
  if (ok) {
    if (injected_ == AtomicWriteStep::kReplace) {
      ec = std::error_code(injectedCode_, std::generic_category());
    } else {
      fs::rename(temp_, target_, ec);
    }
    if (ec) {
      ok = false;
      Fail(AtomicWriteStep::kReplace, "cannot replace " + target_.string(), ec.value(), ec.message());
    }
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
  // Released only after the rename or removal, so another writer's sweep cannot take the temporary
  // in between.
  ReleaseLock();
  return error_;
}

// After a Commit file_ is null, so this removes nothing and can be called any number of times.
void AtomicFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
  ReleaseLock();
}

}  // namespace lumetra::base
