/*
 * Checks that bytes cut into records join again unchanged, and what happens when the bit count is
 * shorter or longer than the data. Payloads come from from_bytes or are built by hand, and
 * to_bytes turns them back.
 */
#include "xdata/proxy_payload.h"

#include <gtest/gtest.h>

#include <numeric>

namespace dwgforge {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{1});
  for (auto& b : v) b |= 0x0F;  // low bits set, so clearing shows
  return v;
}

TEST(ProxyPayload, CutsIntoRecordsOf127Bytes) {
  // 300 bytes give 127 + 127 + 46. Offsets count bits, so the second record starts at 127 * 8 =
  // 1016 and the last covers 2400 - 2032 = 368 bits.
  const ProxyPayload p = ProxyPayload::from_bytes(bytes(300), 2400, ProxyEncoding::Bits);
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.records[2].data.size(), 46u);
  EXPECT_EQ(p.records[1].bit_offset, 1016u);
  EXPECT_EQ(p.records[2].bit_offset, 2032u);
  EXPECT_EQ(p.records[2].bit_count, 368u);
  EXPECT_EQ(p.records[2].sequence, 2u);
  EXPECT_EQ(ProxyPayload::to_bytes(p), bytes(300));
  EXPECT_TRUE(ProxyPayload::from_bytes({}, 0, ProxyEncoding::Bytes).records.empty());
}

TEST(ProxyPayload, BitCountShorterThanData) {
  const auto data = bytes(10);
  const ProxyPayload p = ProxyPayload::from_bytes(data, 75, ProxyEncoding::Bits);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].bit_count, 75u);
  auto out = ProxyPayload::to_bytes(p);
  ASSERT_EQ(out.size(), 10u);
  // 75 bits are nine bytes and three bits, counted from the high end, so 0xE0 keeps the top three.
  EXPECT_EQ(out[9], data[9] & 0xE0);

  const auto more = bytes(200);
  const ProxyPayload q = ProxyPayload::from_bytes(more, 100, ProxyEncoding::Bits);
  ASSERT_EQ(q.records.size(), 2u);
  // The first record already covers all 100 bits, so the second has none left and its offset stops
  // at 100, not 1016.
  EXPECT_EQ(q.records[1].bit_count, 0u);
  EXPECT_EQ(q.records[1].bit_offset, 100u);
  out = ProxyPayload::to_bytes(q);
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(out[12], more[12] & 0xF0);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, more.begin()));
}

// A bit count beyond the data stays the payload's: the records cover the data only,
// and the bytes past them come out as zeros.
TEST(ProxyPayload, BitCountLongerThanData) {
  const auto data = bytes(10);
  const ProxyPayload p = ProxyPayload::from_bytes(data, 200, ProxyEncoding::Bytes);
  EXPECT_EQ(p.bit_count, 200u);
  EXPECT_EQ(p.encoding, ProxyEncoding::Bytes);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].bit_count, 80u);
  std::vector<std::uint8_t> want = data;
  want.resize(25, 0);
  EXPECT_EQ(ProxyPayload::to_bytes(p), want);
}

TEST(ProxyPayload, ToBytesOrdersBySequenceAndIgnoresZeroBitCount) {
  ProxyPayload p;
  p.bit_count = 16;
  p.records = {{1, 0, 8, {0xBB}}, {0, 0, 16, {0xAA, 0xCC}}, {2, 8, 8, {0xDD}}, {3, 900, 8, {0xEE}}};
  // Sequence 0 writes AA CC, 1 puts BB over AA, 2 puts DD over CC, and 3 starts at bit 900, past
  // the 16 bits, so it adds nothing.
  EXPECT_EQ(ProxyPayload::to_bytes(p), (std::vector<std::uint8_t>{0xBB, 0xDD}));
  p.bit_count = 0;
  EXPECT_TRUE(ProxyPayload::to_bytes(p).empty());
}

}  // namespace
}  // namespace dwgforge
