#include "base/unique_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

namespace lumetra::base {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

std::string UniqueTail() {
  thread_local std::mt19937_64 engine{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                                      static_cast<uint64_t>(std::time(nullptr))};
  std::string tail(kUniqueTailSize, 'x');
  for (char& c : tail) c = kLetters[engine() % (sizeof kLetters - 1)];
  return tail;
}

bool HasUniqueTail(const std::string& fileName, const std::string& stem) {
  if (fileName.size() != stem.size() + kUniqueTailSize || fileName.compare(0, stem.size(), stem) != 0) return false;
  for (size_t i = stem.size(); i < fileName.size(); ++i) {
    if (fileName[i] == '\0' || !std::strchr(kLetters, fileName[i])) return false;
  }
  return true;
}

namespace {

bool SameEntry(int fd, const std::filesystem::path& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
         named.st_dev == opened.st_dev;
}

}  // namespace

int LockOwnTemporary(const std::filesystem::path& path, int fd) {
  const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock < 0) return -1;
  // A cleaner holds it only for as long as it takes to check and remove it.
  // On a file system without locks the writer goes on without one (and no
  // cleaner can then take its temporary: it cannot lock it either).
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!SameEntry(lock, path)) {
    ::close(lock);
    return -1;
  }
  return lock;
}

bool RemoveIfAbandoned(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  // Removed with the lock held, so its writer, had it just created it, finds
  // the name gone once it has the lock and draws another.
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameEntry(fd, path)) {
    std::error_code ec;
    removed = S_ISDIR(st.st_mode) ? std::filesystem::remove_all(path, ec) > 0 : ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

int LockPath(const std::filesystem::path& path, bool wait) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR || !wait) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

PathLock::PathLock(const std::filesystem::path& path) : fd_(LockPath(path, true)) {}

PathLock::~PathLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lumetra::base
