#pragma once
// Names that writers working at the same time never share: a temporary file
// or folder of one writer is "<stem>" followed by six random letters or
// digits, created exclusively. Its writer holds a lock on it for as long as
// it works on it; one left by a killed writer has no lock, and a later writer
// removes it. A writer takes the lock at once after creating its temporary
// and then checks that the name still leads to it, so a cleaner that took an
// unlocked, just-created temporary for a killed writer's only makes that
// writer draw another name.
#include <filesystem>
#include <string>

namespace lumetra::base {

inline constexpr size_t kUniqueTailSize = 6;

// Six random characters of [A-Za-z0-9].
std::string UniqueTail();
// fileName is stem followed by a tail of UniqueTail's form.
bool HasUniqueTail(const std::string& fileName, const std::string& stem);
// The lock of a temporary its writer has just created at path (fd: a
// descriptor of it): a descriptor holding the lock (or, on a file system
// without locks, just open), or -1 when the name no longer leads to that file
// or folder.
int LockOwnTemporary(const std::filesystem::path& path, int fd);
// Removes path (a plain file, or a folder and all it holds; never through a
// link) when no writer holds its lock. True when it went.
bool RemoveIfAbandoned(const std::filesystem::path& path);
// An exclusive lock on path held through the returned descriptor (-1 when it
// cannot be opened); closing the descriptor releases it.
int LockPath(const std::filesystem::path& path, bool wait);

// An exclusive lock on a file or folder for the life of the object, waited
// for (writers of one folder that must not overlap).
class PathLock {
 public:
  explicit PathLock(const std::filesystem::path& path);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace lumetra::base
