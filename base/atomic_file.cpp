#include "base/atomic_file.h"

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

Status Replace(const fs::path& temp, const fs::path& target) {
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Status::Fail("cannot replace " + target.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

fs::path TempPathFor(const fs::path& target) {
  fs::path temp = target;
  temp += ".tmp";
  return temp;
}

Status WriteFileAtomic(const fs::path& target, std::string_view bytes) {
  AtomicFile file;
  if (Status s = file.Open(target); !s) return s;
  if (Status s = file.Write(bytes); !s) return s;
  return file.Commit();
}

AtomicFile::~AtomicFile() { Abandon(); }

Status AtomicFile::Open(const fs::path& target) {
  Abandon();
  target_ = target;
  temp_ = TempPathFor(target);
  error_ = {};
  MakeParent(target);
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    error_ = Status::Fail("cannot create " + temp_.string() + ": " + SystemText(errno));
    return error_;
  }
  return {};
}

Status AtomicFile::Write(const void* data, size_t size) {
  if (!error_) return error_;
  if (!file_) return error_ = Status::Fail("write to a file that is not open");
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    error_ = Status::Fail("cannot write " + temp_.string() + ": " + SystemText(errno));
  }
  return error_;
}

Status AtomicFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!error_) return error_;
  if (!file_) return error_ = Status::Fail("write to a file that is not open");
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    return error_ = Status::Fail("cannot seek in " + temp_.string() + ": " + SystemText(errno));
  }
  if (Status s = Write(data, size); !s) return s;
  if (fseeko(file_, 0, SEEK_END) != 0) {
    error_ = Status::Fail("cannot seek in " + temp_.string() + ": " + SystemText(errno));
  }
  return error_;
}

Status AtomicFile::Commit() {
  if (!file_) return error_.ok() ? Status::Fail("commit of a file that is not open") : error_;
  Status result = error_;
  if (result && (std::fflush(file_) != 0 || std::ferror(file_))) {
    result = Status::Fail("cannot write " + temp_.string() + ": " + SystemText(errno));
  }
  if (result && ::fsync(fileno(file_)) != 0) {
    result = Status::Fail("cannot write " + temp_.string() + " to disk: " + SystemText(errno));
  }
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (result && closed != 0) {
    result = Status::Fail("cannot close " + temp_.string() + ": " + SystemText(errno));
  }
  if (!result) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
    return error_ = result;
  }
  return Replace(temp_, target_);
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
