#pragma once
// The input file: its size, taken once, and exact reads at absolute offsets. Reads
// name their own offset, so any number of threads may read at once without a lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecw_error.h"

namespace lumetra::tilewave {

class FileSource {
 public:
  FileSource() = default;
  // Opens `path` for reading; the error reads "I/O error: <system text> (os error N)".
  static Result<FileSource> Open(const std::string& path);
  // A source over bytes held in memory (tests, and small embedded streams).
  static FileSource FromBytes(std::vector<uint8_t> bytes);

  uint64_t size() const { return size_; }
  // Reads exactly `length` bytes at `offset` into `dest`. "read beyond end of file"
  // when the range passes the end (a zero-length read at the very end succeeds).
  Status ReadAt(uint64_t offset, uint8_t* dest, uint64_t length) const;
  // The same range into a new zero-filled buffer ("out of memory" when it cannot be made).
  Result<std::vector<uint8_t>> ReadExactAt(uint64_t offset, uint64_t length) const;

 private:
  struct Handle;
  std::shared_ptr<const Handle> handle_;
  uint64_t size_ = 0;
};

// "<system text> (os error N)" for an errno value.
std::string SystemErrorText(int err);

}  // namespace lumetra::tilewave
