/*
 * Checks ByteReader's bounds handling and the parallel loop helpers built on threads. The reader
 * cases run over small in-memory buffers, so cursor positions and limits can be worked out by
 * hand. The loop cases record what each body call received and compare that after the loop has
 * returned; since bodies may run at once, the records are atomics or sit behind a mutex.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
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
  // Two 2-byte reads brought the cursor to 4; the refused 4-byte read must not move it.
  EXPECT_EQ(r.position(), 4u);
}

TEST(ByteReader, FitsRefusesCountsBeyondTheBytesEvenWhenTheProductOverflows) {
  std::vector<unsigned char> bytes(100);
  ByteReader r(bytes.data(), bytes.size());
  EXPECT_TRUE(r.Fits(10, 10));
  EXPECT_FALSE(r.Fits(11, 10));
  // The count is 2^63, and times 4 it wraps to 0 in 64 bits. Fits divides instead: 100 / 4 = 25,
  // which the count exceeds.
  EXPECT_FALSE(r.Fits(UINT64_MAX / 2 + 1, 4));  // product wraps to a small number
}

TEST(ParallelFor, VisitsEveryIndexOnceAndRethrows) {
  // A count of exactly 1 catches skipped indices as well as repeated ones.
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
  // The core count differs between machines, so the limits below are expressed relative to it.
  const unsigned cores = lumetra::base::ResolveThreadCount(0);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(0), cores);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(-1), cores);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(1), 1u);
  EXPECT_EQ(lumetra::base::ThreadCountWithinCores(static_cast<int>(cores) + 3), cores);
}

TEST(ParallelFor, RunsComeInGrainsAndOneRunStaysOnTheCaller) {
  using lumetra::base::ParallelForRuns;
  const std::thread::id caller = std::this_thread::get_id();
  struct Case {
    size_t count, grain;
    unsigned threads;
    std::vector<std::pair<size_t, size_t>> runs;  // in order of their start
    unsigned workers;
  };
  const Case cases[] = {
      {0, 4, 8, {}, 0},                          // nothing to do: the body is never called
      {3, 4, 8, {{0, 3}}, 1},                    // one short run, on the calling thread
      {3, 0, 1, {{0, 1}, {1, 2}, {2, 3}}, 1},    // a grain of 0 counts as 1
      {10, 4, 8, {{0, 4}, {4, 8}, {8, 10}}, 3},  // never more workers than runs; the last run is short
  };
  for (const Case& k : cases) {
    std::mutex m;
    std::vector<std::pair<size_t, size_t>> seen;
    bool offCaller = false;
    const unsigned used = ParallelForRuns(k.count, k.threads, k.grain, [&](size_t b, size_t e, unsigned) {
      std::lock_guard<std::mutex> lock(m);
      seen.emplace_back(b, e);
      offCaller = offCaller || std::this_thread::get_id() != caller;
    });
    // Runs can finish in any order; sorting by start makes them comparable with the table.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, k.runs) << k.count << " by " << k.grain;
    EXPECT_EQ(used, k.workers) << k.count << " by " << k.grain;
    // With several workers, which thread takes a run is left open.
    if (k.workers <= 1) {
      EXPECT_FALSE(offCaller) << k.count << " by " << k.grain;
    }
  }
}
