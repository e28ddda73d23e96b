#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace lumetra::base {
namespace {

std::string SystemText(int err) { return std::strerror(err); }

void MakeParent(const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
}

}  // namespace

fs::path TempPathFor(const fs::path& target) {
  fs::path temp = target;
  temp += ".tmp";
  return temp;
}

Status WriteFileAtomic(const fs::path& target, std::string_view bytes, AtomicWriteError* detail) {
  AtomicFile file;
  Status s = file.Open(target);
  if (s) s = file.Write(bytes);
  if (s) s = file.Commit();
  if (detail) *detail = file.failure();
  return s;
}

Status AtomicFile::Fail(AtomicWriteStep step, const std::string& what, int code, const std::string& system) {
  failure_ = {step, system, code};
  error_ = Status::Fail(what + ": " + system);
  return error_;
}

AtomicFile::~AtomicFile() { Abandon(); }

Status AtomicFile::Open(const fs::path& target) {
  Abandon();
  target_ = target;
  temp_ = TempPathFor(target);
  error_ = {};
  failure_ = {};
  MakeParent(target);
  // A stale temporary (or a link planted under its name) is removed first, and
  // the new one is created afresh, never through a link.
  ::unlink(temp_.c_str());
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      const int err = errno;
      ::close(fd);
      ::unlink(temp_.c_str());
      errno = err;
    }
  }
  if (!file_) {
    const int code = errno;
    const std::string system = SystemText(code);
    return Fail(AtomicWriteStep::kCreateTemp, "cannot create " + temp_.string(), code, system);
  }
  return {};
}

Status AtomicFile::Write(const void* data, size_t size) {
  if (!error_) return error_;
  if (!file_) return error_ = Status::Fail("write to a file that is not open");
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
  if (fseeko(file_, 0, SEEK_END) != 0) {
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot seek in " + temp_.string(), code, system);
  }
  return error_;
}

Status AtomicFile::Commit() {
  if (!file_) return error_.ok() ? Status::Fail("commit of a file that is not open") : error_;
  bool ok = error_.ok();
  if (ok && (std::fflush(file_) != 0 || std::ferror(file_))) {
    ok = false;
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string(), code, system);
  }
  if (ok && ::fsync(fileno(file_)) != 0) {
    ok = false;
    const int code = errno;
    const std::string system = SystemText(code);
    Fail(AtomicWriteStep::kWriteTemp, "cannot write " + temp_.string() + " to disk", code, system);
  }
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
    fs::rename(temp_, target_, ec);
    if (ec) {
      ok = false;
      Fail(AtomicWriteStep::kReplace, "cannot replace " + target_.string(), ec.value(), ec.message());
    }
  }
  if (!ok) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
  return error_;
}

void AtomicFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    fs::remove(temp_, ignored);
  }
}

}  // namespace lumetra::base
