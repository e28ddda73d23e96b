// The engine's block pool while a thread of its own takes slabs ahead of a reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "db/pool_alloc.h"

namespace {

// Blocks of several sizes, many slabs' worth (so that the reader uses up what the
// filler stocked, again and again), each filled and checked before any is given
// back; then the same once more, served by the freed blocks.
TEST(EntityPool, BlocksTakenWhileFillingAheadAreDistinctAndKeepTheirBytes) {
  constexpr std::size_t kSizes[] = {48, 176, 336, 2048};
  for (int round = 0; round < 2; ++round) {
    vdPoolFillAhead fill(256ll << 20);
    vdPoolFillAhead second(256ll << 20);  // one reader is served at a time: no effect
    std::vector<std::pair<uint8_t*, std::size_t>> blocks;
    for (int i = 0; i < 60000; ++i) {
      const std::size_t size = kSizes[i % 4];
      auto* p = static_cast<uint8_t*>(vdPoolTake(size));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      std::memset(p, static_cast<int>(i & 0xFF), size);
      blocks.emplace_back(p, size);
    }
    std::set<uint8_t*> distinct;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto [p, size] = blocks[i];
      distinct.insert(p);
      ASSERT_EQ(p[0], static_cast<uint8_t>(i & 0xFF)) << "block " << i;
      ASSERT_EQ(p[size - 1], static_cast<uint8_t>(i & 0xFF)) << "block " << i;
    }
    EXPECT_EQ(distinct.size(), blocks.size());
    for (const auto& [p, size] : blocks) vdPoolGive(p, size);
  }
  // A small read starts no thread; a guard that never saw a slab taken still ends.
  { vdPoolFillAhead small(1 << 20); }
  { vdPoolFillAhead idle(256ll << 20); }
}

}  // namespace
