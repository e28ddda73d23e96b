// Kept bytes in chunks: the form in which compound-file payloads and their streams
// hold the bytes they do not interpret.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace dwgforge
