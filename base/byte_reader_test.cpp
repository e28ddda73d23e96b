#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include "base/parallel_for.h"

#include <atomic>
#include <vector>

using lumetra::base::ByteReader;

TEST(ByteReader, ReadsBothByteOrdersAndStopsAtTheEnd) {
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.LE<uint16_t>(), 0x0201);
  EXPECT_EQ(r.BE<uint16_t>(), 0x0304);
  uint32_t v = 0;
  EXPECT_FALSE(r.LE(v));  // one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.position(), 4u);
}

TEST(ByteReader, FitsRefusesCountsBeyondTheBytesEvenWhenTheProductOverflows) {
  std::vector<unsigned char> bytes(100);
  ByteReader r(bytes.data(), bytes.size());
  EXPECT_TRUE(r.Fits(10, 10));
  EXPECT_FALSE(r.Fits(11, 10));
  EXPECT_FALSE(r.Fits(UINT64_MAX / 2 + 1, 4));  // product wraps to a small number
}

TEST(ParallelFor, VisitsEveryIndexOnceAndRethrows) {
  std::vector<std::atomic<int>> seen(1000);
  lumetra::base::ParallelFor(seen.size(), 4, [&](size_t i) { seen[i]++; });
  for (auto& s : seen) ASSERT_EQ(s.load(), 1);
  EXPECT_THROW(lumetra::base::ParallelFor(100, 3,
                                          [](size_t i) {
                                            if (i == 50) throw std::runtime_error("x");
                                          }),
               std::runtime_error);
  EXPECT_EQ(lumetra::base::ResolveThreadCount(3), 3u);
  EXPECT_GE(lumetra::base::ResolveThreadCount(0), 1u);
  const unsigned cores = lumetra::base::ResolveThreadCount(0);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(0), cores);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(-1), cores);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(1), 1u);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(static_cast<int>(cores) + 3), cores);
}
