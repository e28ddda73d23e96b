// Kept bytes in chunks: the form in which compound-file payloads and their streams
// hold the bytes they do not interpret.
#pragma once
#include <cstdint>
#include <type_traits>
#include <span>
#include <vector>

#include "base/byte_reader.h"

namespace dwgforge {

// A chunk of kept bytes; lists are joined in ascending `sequence` (stable).
struct BinaryRecord {
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const BinaryRecord&) const = default;
};

// Chunks of 4096 bytes numbered from 0 (the last one shorter); no bytes, no chunks.
std::vector<BinaryRecord> binary_records_from_bytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> concat_binary_records(const std::vector<BinaryRecord>& records);

// Appends an integer in little-endian order.
template <typename T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  static_assert(std::is_integral_v<T>);
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  lumetra::base::StoreLE(out.data() + at, value);
}

}  // namespace dwgforge
