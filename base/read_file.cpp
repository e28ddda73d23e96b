/*
 * Reads a file through a raw descriptor into a string and turns each failure into a Status that
 * names the path. The size limit is checked against fstat before reading and against the running
 * total in the loop. The bool overload wraps the Result one and drops its message.
 */
#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumetra::base {

namespace {

Status SystemFailure(const std::filesystem::path& path, const char* what, int code) {
  return Status::Fail(path.string() + ": " + what + ": " + std::strerror(code));
}

// Owns one descriptor, so each early return in ReadFile closes it. Copying is deleted because two
// owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadFile(const std::filesystem::path& path, uint64_t max_bytes) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return SystemFailure(path, "cannot open", errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SystemFailure(path, "cannot read", errno);
  // Opening a folder read-only succeeds on Linux, so it has to be caught here to get a message of
  // its own.
  if (S_ISDIR(st.st_mode)) return Status::Fail(path.string() + ": is a folder, not a file");
  // Only a regular file's st_size is used as a length; for a pipe or device the check in the loop
  // is the sole limit.
  const bool sized = S_ISREG(st.st_mode);
  const auto too_large = [&] {
    return Status::Fail(path.string() + ": the file is larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (sized && static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();

  std::string bytes;
  try {
    if (sized) bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        return SystemFailure(path, "cannot read", errno);
      }
      if (got == 0) break;
      // A file may grow while it is read, and a pipe has no size up front.
      if (bytes.size() + static_cast<uint64_t>(got) > max_bytes) return too_large();
      bytes.append(chunk, static_cast<size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    return Status::Fail(path.string() + ": not enough memory to read the file");
  }
  return bytes;
}

bool ReadFile(const std::filesystem::path& path, std::string& out, uint64_t max_bytes) {
  Result<std::string> bytes = ReadFile(path, max_bytes);
  if (!bytes) return false;
  // Reached only after a complete read, so a failure leaves the caller's string as it was.
  out = std::move(*bytes);
  return true;
}

}  // namespace lumetra::base
