// Little-endian fields and length-prefixed strings over the bytes of a whole
// file, as the predecessor program's archives store them. The first failure
// sticks: later reads return 0, false or an empty text and change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra::importers {

class ArchiveReader {
 public:
  // data must outlive the reader.
  explicit ArchiveReader(std::string_view data) : data_(data) {}

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t remaining() const { return data_.size() - offset_; }

  bool ReadBytes(void* destination, std::uint64_t count, const char* label);
  // True when count elements of at least minBytes each can still fit.
  bool CheckCount(std::int64_t count, std::uint64_t minBytes, const char* label);
  std::int32_t ReadInt32(const char* label);
  bool ReadBool(const char* label);  // a non-zero int32
  std::int64_t ReadInt64(const char* label);
  double ReadDouble(const char* label);
  // One length byte (255: a 16-bit length follows, 0xFFFE announcing UTF-16,
  // 0xFFFF a 32-bit and then 64-bit length); single-byte text is read as
  // Windows-1252. Returned as UTF-8.
  std::string ReadString(const char* label);

 private:
  bool Fail(std::string text);

  std::string_view data_;
  std::uint64_t offset_ = 0;
  bool ok_ = true;
  std::string error_;
};

}  // namespace lumetra::importers
