#pragma once
// Test helper: the bytes of a binary file built field by field, little-endian,
// no padding.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class LeBytes {
 public:
  LeBytes& Raw(std::string_view s) {
    data_.append(s);
    return *this;
  }
  template <typename T>
  LeBytes& Le(T value) {
    std::uint64_t v = 0;
    if constexpr (sizeof(T) == 8) v = std::bit_cast<std::uint64_t>(value);
    else if constexpr (sizeof(T) == 4) v = std::bit_cast<std::uint32_t>(value);
    else if constexpr (sizeof(T) == 2) v = std::bit_cast<std::uint16_t>(value);
    else v = static_cast<std::uint8_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  LeBytes& U32(std::uint32_t v) { return Le(v); }
  LeBytes& F64(double v) { return Le(v); }
  LeBytes& Byte(std::uint8_t v) { return Le(v); }
  // A text after its length as a 32-bit count.
  LeBytes& Text(std::string_view s) { return U32(static_cast<std::uint32_t>(s.size())).Raw(s); }
  LeBytes& Doubles(std::initializer_list<double> values) {
    for (double v : values) F64(v);
    return *this;
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};
