/*
 * Decodes little-endian numbers and length-prefixed strings from a byte view while one offset
 * moves forward. Numbers go through ReadBytes, and string bodies get a length check of their own,
 * so the offset stays within the data. A failed numeric read yields 0, which is also a valid
 * value: callers look at ok() before they use a result.
 */
#include "pg/import/archive_reader.h"

#include <cstring>

#include "pg/import/reader_common.h"
#include "base/text.h"

namespace lumetra::importers {

// Keeps the first message, as later failures may just follow from it, and returns false so that
// callers can return the call itself.
bool ArchiveReader::Fail(std::string text) {
  if (ok_) {
    ok_ = false;
    error_ = std::move(text);
  }
  return false;
}

bool ArchiveReader::ReadBytes(void* destination, std::uint64_t count, const char* label) {
  if (!ok_) return false;
  // Comparing with what is left, not adding count to the offset, cannot overflow. A refused read
  // leaves the offset where it was.
  if (count > remaining()) {
    return Fail(std::string("file ends inside ") + label + " (offset " + std::to_string(offset_) +
                ")");
  }
  if (count > 0) std::memcpy(destination, data_.data() + offset_, count);
  offset_ += count;
  return true;
}

bool ArchiveReader::CheckCount(std::int64_t count, std::uint64_t minBytes, const char* label) {
  if (!ok_) return false;
  const std::uint64_t left = remaining();
  // Dividing avoids an overflow of count * minBytes: with 100 bytes left and 8 per element, 100 /
  // 8 = 12, so 12 passes and 13 fails.
  if (count >= 0 && (minBytes == 0 || static_cast<std::uint64_t>(count) <= left / minBytes)) {
    return true;
  }
  return Fail(std::string("implausible count of ") + label + " (" + std::to_string(count) +
              ") at offset " + std::to_string(offset_));
}

namespace {

template <typename T>
T ReadLittleEndian(ArchiveReader& reader, const char* label) {
  unsigned char bytes[sizeof(T)] = {};
  if (!reader.ReadBytes(bytes, sizeof(T), label)) return T{};
  std::uint64_t v = 0;
  // Shifts make the result independent of the host's byte order: 2C 01 00 00 gives 300.
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(bytes[i]) << (8 * i);
  T out;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out, &v, 8);
  } else {
    const auto narrow = static_cast<std::uint32_t>(v);
    std::memcpy(&out, &narrow, sizeof(T) == 4 ? 4 : sizeof(T));
  }
  return out;
}

}  // namespace

std::int32_t ArchiveReader::ReadInt32(const char* label) {
  return ReadLittleEndian<std::int32_t>(*this, label);
}

bool ArchiveReader::ReadBool(const char* label) { return ReadInt32(label) != 0; }

std::int64_t ArchiveReader::ReadInt64(const char* label) {
  return ReadLittleEndian<std::int64_t>(*this, label);
}

double ArchiveReader::ReadDouble(const char* label) {
  return ReadLittleEndian<double>(*this, label);
}

std::string ArchiveReader::ReadString(const char* label) {
  auto u8 = [&]() {
    unsigned char b = 0;
    ReadBytes(&b, 1, label);
    return std::uint64_t(b);
  };
  auto u16 = [&]() {
    unsigned char b[2] = {};
    ReadBytes(b, 2, label);
    return std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8;
  };
  std::uint64_t length = u8();
  bool wide = false;
  // FF 2C 01 is single-byte text of 300 characters; FF FE FF 03 is UTF-16 text of 3 units, whose
  // length starts again with one byte.
  if (length == 255) {
    std::uint64_t m = u16();
    bool done = false;
    if (m == 0xFFFE) {
      wide = true;
      const std::uint64_t n = u8();
      if (n < 255) {
        length = n;
        done = true;
      } else {
        m = u16();
      }
    }
    if (!done) {
      if (m < 0xFFFF) {
        length = m;
      } else {
        unsigned char b[4] = {};
        ReadBytes(b, 4, label);
        length = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 | std::uint64_t(b[2]) << 16 |
                 std::uint64_t(b[3]) << 24;
        if (length == 0xFFFFFFFFull) length = static_cast<std::uint64_t>(ReadInt64(label));
      }
    }
  }
  // Failed reads above gave zeros and went on, so this one check covers them.
  if (!ok_) return {};
  const std::uint64_t unit = wide ? 2 : 1;
  // length counts units, not bytes. A negative 64-bit length has become a huge unsigned number and
  // is refused here, before length * unit could wrap.
  if (length > remaining() / unit) {
    Fail(std::string("string longer than the file: ") + label + " at offset " +
         std::to_string(offset_));
    return {};
  }
  const std::string_view bytes = data_.substr(offset_, length * unit);
  offset_ += length * unit;
  if (!wide) return AnsiToUtf8(std::string(bytes));
  std::u16string units(length, u'\0');
  for (std::uint64_t i = 0; i < length; ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return base::Utf16ToUtf8(units);
}

}  // namespace lumetra::importers
