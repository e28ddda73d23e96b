#include "base/atomic_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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
  part_ = PartPathFor(target);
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
  fs::remove_all(part_, ec);
  if (ec) return Status::Fail("cannot remove the stale " + part_.string() + ": " + ec.message());
  if (!fs::create_directory(part_, ec) || ec) {
    return Status::Fail("cannot create the folder " + part_.string() + ": " +
                        (ec ? ec.message() : std::string("it exists")));
  }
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
  return {};
}

void AtomicFolder::Abandon() {
  if (!open_) return;
  open_ = false;
  std::error_code ignored;
  fs::remove_all(part_, ignored);
}

}  // namespace lumetra::base
