/*
 * Serves exact byte ranges from an open descriptor or a buffer in memory. Open and FromBytes both
 * yield a source whose copies share one handle. ReadAt checks a range against the stored size
 * before it looks at the handle, and ReadExactAt allocates a buffer and hands it to ReadAt.
 */
#include "file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace lumetra::tilewave {

// Shared by all copies of a source; the descriptor closes when the last copy goes.
struct FileSource::Handle {
  int fd = -1;
  std::vector<uint8_t> memory;  // used when fd < 0
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

std::string SystemErrorText(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

Result<FileSource> FileSource::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError("I/O error: " + SystemErrorText(errno));
  auto handle = std::make_shared<Handle>();
  // Owned from here on, so the error returns below close it.
  handle->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return IoError("I/O error: " + SystemErrorText(errno));
  // A directory can be opened read-only, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return IoError("I/O error: " + SystemErrorText(EISDIR));
  FileSource source;
  source.handle_ = std::move(handle);
  source.size_ = static_cast<uint64_t>(st.st_size);
  return source;
}

FileSource FileSource::FromBytes(std::vector<uint8_t> bytes) {
  auto handle = std::make_shared<Handle>();
  handle->memory = std::move(bytes);
  FileSource source;
  source.size_ = handle->memory.size();
  source.handle_ = std::move(handle);
  return source;
}

Status FileSource::ReadAt(uint64_t offset, uint8_t* dest, uint64_t length) const {
  // The first test catches a sum that wraps past 64 bits.
  if (offset + length < offset || offset + length > size_) return Corrupt("read beyond end of file");
  if (length == 0) return Ok();
  if (handle_->fd < 0) {
    std::memcpy(dest, handle_->memory.data() + offset, length);
    return Ok();
  }
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
    ssize_t got = ::pread(handle_->fd, dest, want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError("I/O error: " + SystemErrorText(errno));
    }
    // The range fitted the size taken at Open, so the file has become shorter since.
    if (got == 0) return Corrupt("unexpected end of file: unexpected end of file");
    offset += static_cast<uint64_t>(got);
    dest += got;
    length -= static_cast<uint64_t>(got);
  }
  return Ok();
}

Result<std::vector<uint8_t>> FileSource::ReadExactAt(uint64_t offset, uint64_t length) const {
  // Tested before allocating, so a damaged length cannot ask for a huge buffer.
  if (offset + length < offset || offset + length > size_) return Corrupt("read beyond end of file");
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return IoError("out of memory");
  }
  Status st = ReadAt(offset, buffer.data(), length);
  if (!st) return st;
  return buffer;
}

}  // namespace lumetra::tilewave
