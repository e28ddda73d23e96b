#pragma once
// Reading numbers out of bytes that came from outside: every read is checked
// against the bytes present, so a truncated or hostile file ends in a failed
// read, never a read past the end. Counts read from a file are checked with
// Fits() before anything is allocated for them.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace lumetra::base {

template <typename T>
constexpr T ByteSwap(T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// Loads a little- or big-endian value from at least sizeof(T) bytes at p.
template <typename T>
T LoadLE(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
  return v;
}
template <typename T>
T LoadBE(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
  return v;
}
template <typename T>
void StoreLE(void* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
  std::memcpy(p, &v, sizeof(T));
}
template <typename T>
void StoreBE(void* p, T v) {
  if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
  std::memcpy(p, &v, sizeof(T));
}

// A cursor over a byte range. A read past the end returns false (or a zero
// value for the plain getters), leaves the cursor where it was and marks the
// reader failed; callers check ok() once after a group of reads.
class ByteReader {
 public:
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit ByteReader(std::span<const unsigned char> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  const unsigned char* here() const { return data_ + pos_; }

  // True when `count` records of `recordSize` bytes fit in what is left;
  // safe against multiplication overflow.
  bool Fits(uint64_t count, uint64_t recordSize) const {
    if (recordSize == 0) return true;
    return count <= remaining() / recordSize;
  }

  bool Seek(size_t pos) {
    if (pos > size_) return Fail();
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > remaining()) return Fail();
    pos_ += n;
    return true;
  }
  bool ReadBytes(void* out, size_t n) {
    if (n > remaining()) return Fail();
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool ReadString(std::string& out, size_t n) {
    if (n > remaining()) return Fail();
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

  template <typename T>
  bool LE(T& out) {
    if (sizeof(T) > remaining()) return Fail();
    out = LoadLE<T>(data_ + pos_);
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  bool BE(T& out) {
    if (sizeof(T) > remaining()) return Fail();
    out = LoadBE<T>(data_ + pos_);
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  T LE() {
    T v{};
    LE(v);
    return v;
  }
  template <typename T>
  T BE() {
    T v{};
    BE(v);
    return v;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace lumetra::base
