#include "base/atomic_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/unique_name.h"

namespace fs = std::filesystem;

namespace lumetra::base {
namespace {

// fsync of a folder, so the names in it survive a power loss.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path ParentOf(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

fs::path PartPathFor(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

AtomicFolder::~AtomicFolder() { Abandon(); }

Status AtomicFolder::Open(const fs::path& target) {
  Abandon();
  target_ = target;
  part_.clear();
  std::error_code ec;
  const fs::path parent = ParentOf(target);
  fs::create_directories(parent, ec);
  if (ec || !fs::is_directory(parent)) {
    return Status::Fail("cannot create the folder " + parent.string() + ": " +
                        (ec ? ec.message() : std::string("a file of that name is in the way")));
  }
  if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(target, ec)) {
    return Status::Fail(target.string() + " exists and is not a folder");
  }
  // Staging folders of killed runs: the fixed name of earlier versions, and
  // unlocked ones of today's naming.
  const fs::path legacy = PartPathFor(target);
  if (fs::is_directory(fs::symlink_status(legacy, ec))) {
    fs::remove_all(legacy, ec);
    if (ec) return Status::Fail("cannot remove the stale " + legacy.string() + ": " + ec.message());
  }
  const std::string stem = legacy.filename().string() + ".";
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    if (HasUniqueTail(it->path().filename().string(), stem) && !it->is_symlink(ec) && it->is_directory(ec)) {
      RemoveIfAbandoned(it->path());
    }
  }
  for (int attempt = 0; attempt < 100 && lock_ < 0; ++attempt) {
    fs::path part = legacy;
    part += "." + UniqueTail();
    if (::mkdir(part.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return Status::Fail("cannot create the folder " + part.string() + ": " + std::strerror(errno));
    }
    const int fd = ::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    lock_ = LockOwnTemporary(part, fd);  // -1: another run's cleaning took it
    ::close(fd);
    if (lock_ >= 0) part_ = part;
  }
  if (lock_ < 0) return Status::Fail("cannot create a staging folder beside " + target.string());
  open_ = true;
  return {};
}

Status AtomicFolder::Commit() {
  if (!open_) return Status::Fail("commit of a folder that is not open");
  SyncFolder(part_);
  std::error_code ec;
  const bool replacing = fs::exists(fs::symlink_status(target_, ec));
  if (!replacing) {
    fs::rename(part_, target_, ec);
    if (ec) return Status::Fail("cannot move " + part_.string() + " to " + target_.string() + ": " + ec.message());
  } else if (::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      return Status::Fail("cannot swap " + part_.string() + " into " + target_.string() + ": " + std::strerror(errno));
    }
    // No exchange on this file system: move the old folder aside, then the
    // new one in. A kill between the two leaves the old one at "<target>.old".
    fs::path old = target_;
    old += ".old";
    fs::remove_all(old, ec);
    fs::rename(target_, old, ec);
    if (ec) return Status::Fail("cannot move " + target_.string() + " aside: " + ec.message());
    fs::rename(part_, target_, ec);
    if (ec) {
      std::error_code ignored;
      fs::rename(old, target_, ignored);
      return Status::Fail("cannot move " + part_.string() + " to " + target_.string() + ": " + ec.message());
    }
    fs::remove_all(old, ec);
  }
  open_ = false;
  SyncFolder(ParentOf(target_));
  // After an exchange the part name holds the previous contents.
  fs::remove_all(part_, ec);
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  return {};
}

void AtomicFolder::Abandon() {
  if (open_) {
    open_ = false;
    std::error_code ignored;
    fs::remove_all(part_, ignored);
  }
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

namespace {

constexpr char kStagingStem[] = ".staging.";
constexpr char kRecordName[] = ".publish";
constexpr size_t kMaxRecordBytes = 16u << 20;

// A path of the record that stays inside the folder.
bool IsSafeRelative(const fs::path& rel) {
  if (rel.empty() || rel.is_absolute()) return false;
  for (const fs::path& part : rel) {
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}

// Moves staging/rel over folder/rel, making the folders on the way.
bool MoveOver(const fs::path& staging, const fs::path& folder, const fs::path& rel, std::string* why) {
  std::error_code ec;
  const fs::path to = folder / rel;
  if (rel.has_parent_path()) fs::create_directories(to.parent_path(), ec);
  if (::rename((staging / rel).c_str(), to.c_str()) != 0) {
    if (why && why->empty()) *why = "cannot move " + (staging / rel).string() + " to " + to.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// With the folder's lock held: a record left by a killed commit is carried
// out. It is carried out only when the set can be made whole from what is
// there: every file of the record still staged or already moved. When it
// cannot (a file of the set gone, a record that names no staging folder)
// nothing is changed and the failure's kind is Corrupt; when a move fails the
// record stays, so the set is completed by a later attempt, and the kind is Io.
Status FinishLocked(const fs::path& folder) {
  const fs::path record = folder / kRecordName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(record, ec))) return {};
  Result<std::string> read = ReadFile(record, kMaxRecordBytes);
  if (!read) return Status::Fail(read.message(), ErrorKind::Corrupt);
  const std::string& text = *read;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  if (lines.empty() || !HasUniqueTail(lines[0], kStagingStem)) {
    return Status::Fail(record.string() + " names no staging folder", ErrorKind::Corrupt);
  }
  const fs::path staging = folder / lines[0];
  std::vector<fs::path> removed, moved;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].size() < 2 || (lines[i][0] != '+' && lines[i][0] != '-')) continue;
    const fs::path rel = fs::path(lines[i].substr(1)).lexically_normal();
    if (!IsSafeRelative(rel)) continue;
    if (lines[i][0] == '-') {
      removed.push_back(rel);
      continue;
    }
    if (fs::exists(fs::symlink_status(staging / rel, ec))) {
      moved.push_back(rel);
    } else if (!fs::exists(fs::symlink_status(folder / rel, ec))) {
      return Status::Fail((folder / rel).string() + " is neither published nor in " + staging.string(),
                          ErrorKind::Corrupt);
    }  // else moved before the kill
  }
  for (const fs::path& rel : removed) {
    if (!fs::is_directory(fs::symlink_status(folder / rel, ec))) fs::remove(folder / rel, ec);
  }
  std::string why;
  std::set<fs::path> parents;
  for (const fs::path& rel : moved) {
    if (MoveOver(staging, folder, rel, &why)) parents.insert((folder / rel).parent_path());
  }
  for (const fs::path& p : parents) SyncFolder(p);
  if (!why.empty()) return Status::Fail(why, ErrorKind::Io);
  fs::remove_all(staging, ec);
  fs::remove(record, ec);
  SyncFolder(folder);
  return {};
}

Status FinishPublication(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder / kRecordName, ec))) return {};
  PathLock lock(folder);
  if (!lock.held()) {
    return Status::Fail("cannot lock the folder " + folder.string() + ": " + std::strerror(errno), ErrorKind::Io);
  }
  return FinishLocked(folder);
}

}  // namespace

Status OpenOutputSetForReading(const fs::path& folder) {
  Status finished = FinishPublication(folder);
  if (finished) return finished;
  return Status::Fail("the results in " + folder.string() +
                          " were left half published by a run that was stopped, and they cannot be completed (" +
                          finished.message() + "): run it again to make them anew",
                      finished.kind());
}

Status PrepareOutputFolder(const fs::path& folder) {
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return Status::Fail(folder.string() + " exists and is not a folder");
  if (!fs::exists(status)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
      return Status::Fail("cannot create the folder " + folder.string() + ": " +
                          (ec ? ec.message() : std::string("a file of that name is in the way")));
    }
  }
  // The folder takes files: one is made and removed again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path probe = folder / (".probe." + UniqueTail());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return {};
    }
    if (errno != EEXIST) break;
  }
  return Status::Fail("cannot write in the folder " + folder.string() + ": " + std::strerror(errno));
}

OutputSet::~OutputSet() { Abandon(); }

Status OutputSet::Open(const fs::path& folder) {
  Abandon();
  folder_ = folder.empty() ? fs::path(".") : folder;
  if (Status ready = PrepareOutputFolder(folder_); !ready) return ready;
  std::error_code ec;
  // A set that cannot be made whole stays recorded, so readers refuse it,
  // until this run's commit puts a whole set in its place.
  if (Status finished = FinishPublication(folder_); !finished && finished.kind() != ErrorKind::Corrupt) {
    return finished;
  }
  // Staging folders of killed runs.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (HasUniqueTail(name, kStagingStem) && !it->is_symlink(ec) && it->is_directory(ec)) {
      RemoveIfAbandoned(it->path());
    }
  }
  for (int attempt = 0; attempt < 100 && lock_ < 0; ++attempt) {
    staging_ = folder_ / (kStagingStem + UniqueTail());
    if (::mkdir(staging_.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      const int err = errno;
      staging_.clear();
      return Status::Fail("cannot write in the folder " + folder_.string() + ": " + std::strerror(err));
    }
    const int fd = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    lock_ = LockOwnTemporary(staging_, fd);  // -1: another run's cleaning took it
    ::close(fd);
  }
  if (lock_ < 0) {
    staging_.clear();
    return Status::Fail("cannot write in the folder " + folder_.string() + ": no staging folder could be made");
  }
  return {};
}

std::string OutputSet::Unstaged(std::string text) const {
  if (staging_.empty()) return text;
  const std::string from = staging_.string(), to = folder_.string();
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void OutputSet::PublishLast(const fs::path& relative) { last_.push_back(relative.lexically_normal()); }

void OutputSet::Remove(const fs::path& relative) {
  const fs::path rel = relative.lexically_normal();
  if (IsSafeRelative(rel) && rel.string().find('\n') == std::string::npos) removed_.push_back(rel);
}

fs::path OutputSet::Published(const fs::path& staged) const {
  const fs::path rel = staged.lexically_relative(staging_);
  if (IsSafeRelative(rel)) return folder_ / rel;
  return folder_ / staged.filename();
}

Status OutputSet::Commit() {
  if (!is_open()) return Status::Fail("commit of an output set that is not open");
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(staging_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const fs::path rel = it->path().lexically_relative(staging_);
    if (rel.string().find('\n') != std::string::npos) return Status::Fail("a file name with a line break: " + rel.string());
    files.push_back(rel);
  }
  if (ec) return Status::Fail("cannot list " + staging_.string() + ": " + ec.message());
  // The files named to go last go last, in the order named.
  std::stable_sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
    auto rank = [&](const fs::path& f) {
      const auto at = std::find(last_.begin(), last_.end(), f);
      return at == last_.end() ? -1 : static_cast<int>(at - last_.begin());
    };
    return rank(a) < rank(b);
  });
  // Everything on disk before the record says it is complete.
  for (const fs::path& rel : files) {
    const int fd = ::open((staging_ / rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::fsync(fd) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return Status::Fail("cannot write " + Published(staging_ / rel).string() + " to disk: " + std::strerror(err));
    }
    ::close(fd);
  }
  std::set<fs::path> parents;
  for (const fs::path& rel : files) {
    const fs::path to = folder_ / rel;
    if (fs::is_directory(fs::symlink_status(to, ec))) {
      return Status::Fail("cannot replace " + to.string() + ": a folder of that name is in the way");
    }
    parents.insert(rel.parent_path());
  }
  for (const fs::path& p : parents) SyncFolder(staging_ / p);
  PathLock lock(folder_);
  // The folders on the way exist before the moves, which are then renames
  // alone, back to back: the window in which a kill leaves part of the set
  // moved (completed from the record by the next run) stays as short as the
  // file system allows.
  for (const fs::path& p : parents) {
    if (!p.empty()) fs::create_directories(folder_ / p, ec);
  }
  std::vector<std::pair<std::string, std::string>> moves;
  moves.reserve(files.size());
  for (const fs::path& rel : files) moves.emplace_back((staging_ / rel).string(), (folder_ / rel).string());
  if (!lock.held()) return Status::Fail("cannot lock the folder " + folder_.string() + ": " + std::strerror(errno));
  if (Status finished = FinishLocked(folder_); !finished && finished.kind() != ErrorKind::Corrupt) return finished;
  std::string record = staging_.filename().string() + "\n";
  for (const fs::path& rel : removed_) record += "-" + rel.string() + "\n";
  for (const fs::path& rel : files) record += "+" + rel.string() + "\n";
  AtomicWriteError detail;
  if (Status written = WriteFileAtomic(folder_ / kRecordName, record, &detail); !written) return written;
  // From here the new set is the one that stands: the moves go on past a
  // failure and a killed run's are completed by the next Open.
  for (const fs::path& rel : removed_) {
    if (!fs::is_directory(fs::symlink_status(folder_ / rel, ec))) fs::remove(folder_ / rel, ec);
  }
  std::string why;
  for (const auto& [from, to] : moves) {
    if (::rename(from.c_str(), to.c_str()) != 0 && why.empty()) {
      why = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
    }
  }
  for (const fs::path& p : parents) SyncFolder(folder_ / p);
  if (!why.empty()) {
    // The record and the files not moved stay: readers refuse the set until
    // a later run or reader completes it.
    removed_.clear();
    last_.clear();
    staging_.clear();
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    return Status::Fail(why, ErrorKind::Io);
  }
  fs::remove(folder_ / kRecordName, ec);
  SyncFolder(folder_);
  Abandon();
  return {};
}

void OutputSet::Abandon() {
  removed_.clear();
  last_.clear();
  if (!staging_.empty()) {
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
    staging_.clear();
  }
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

}  // namespace lumetra::base
