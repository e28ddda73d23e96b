/*
 * Cuts a payload counted in bits into records of at most 127 bytes, and joins such records again.
 * Joining goes by sequence number and places each record by its bit offset, not by its position in
 * the list.
 */
#include "xdata/proxy_payload.h"

#include <algorithm>
#include <numeric>

namespace dwgforge {
namespace {

constexpr std::size_t kChunk = 127;

}  // namespace

ProxyPayload ProxyPayload::from_bytes(std::span<const std::uint8_t> bytes, std::uint32_t bit_count,
                                      ProxyEncoding encoding) {
  ProxyPayload p;
  p.encoding = encoding;
  p.bit_count = bit_count;
  std::uint32_t offset = 0;
  std::uint32_t sequence = 0;
  for (std::size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - pos);
    // For 200 bytes and 1100 bits the records get 1016 and 84 bits; bytes beyond the bit count are
    // still stored, in records of 0 bits.
    const std::uint64_t remaining = offset < bit_count ? bit_count - offset : 0;
    const auto bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(8 * n, remaining));
    p.records.push_back(ProxyPayloadRecord{sequence, offset, bits, {bytes.begin() + pos, bytes.begin() + pos + n}});
    offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{offset} + bits, UINT32_MAX));
    ++sequence;
  }
  return p;
}

std::vector<std::uint8_t> ProxyPayload::to_bytes(const ProxyPayload& payload) {
  const std::size_t n = (std::size_t{payload.bit_count} + 7) / 8;
  std::vector<std::uint8_t> out(n, 0);
  if (n == 0) return out;
  std::vector<std::size_t> order(payload.records.size());
  std::iota(order.begin(), order.end(), 0);
  // Later copies overwrite earlier ones where they overlap; a stable sort lets list order decide
  // between equal sequences.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return payload.records[a].sequence < payload.records[b].sequence;
  });
  for (std::size_t i : order) {
    const ProxyPayloadRecord& r = payload.records[i];
    const std::size_t p = r.bit_offset / 8;
    if (p >= n) continue;
    const std::size_t count = std::min({r.data.size(), (std::size_t{r.bit_count} + 7) / 8, n - p});
    std::copy_n(r.data.begin(), count, out.begin() + static_cast<std::ptrdiff_t>(p));
  }
  if (const unsigned rest = payload.bit_count % 8; rest != 0) {
    // Bits fill a byte from the top: 1100 bits leave 4, so the mask is 0xF0.
    out.back() &= static_cast<std::uint8_t>(0xFF << (8 - rest));
  }
  return out;
}

}  // namespace dwgforge
