// The opaque class data of proxy records and of registered classes the model does
// not interpret: the bytes cut into records of at most 127 bytes, each with its place
// in the bit stream, so that DWG (bit stream) and DXF (binary chunks) can both be
// written back.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace dwgforge {

enum class ProxyEncoding : std::uint8_t { Bytes = 0, Bits = 1 };

struct ProxyPayloadRecord {
  std::uint32_t sequence = 0;
  std::uint32_t bit_offset = 0;
  std::uint32_t bit_count = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ProxyPayloadRecord&) const = default;
};

struct ProxyPayload {
  ProxyEncoding encoding = ProxyEncoding::Bytes;
  std::uint32_t bit_count = 0;
  std::vector<ProxyPayloadRecord> records;

  // Records of at most 127 bytes; each counts the payload's bits it still covers.
  static ProxyPayload from_bytes(std::span<const std::uint8_t> bytes, std::uint32_t bit_count,
                                 ProxyEncoding encoding);
  // ceil(bit_count / 8) bytes: records placed by bit offset in sequence order, the
  // bits past bit_count cleared.
  static std::vector<std::uint8_t> to_bytes(const ProxyPayload& payload);

  bool operator==(const ProxyPayload&) const = default;
};

}  // namespace dwgforge
