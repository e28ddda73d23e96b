// The engine's block pool while a thread of its own takes slabs ahead of a reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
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

// Each thread keeps the blocks it frees for itself only until it has a batch of
// them, and gives back the rest as it ends: a drawing freed on one thread serves
// one read on another instead of taking fresh memory. (A size no other test takes,
// so that every block of its class comes from the thread.)
TEST(EntityPool, BlocksFreedOnAnEndedThreadServeAnother) {
  constexpr std::size_t kSize = 1040, kCount = 1000;  // not a multiple of the batch
  std::set<void*> freed;
  std::thread([&] {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kCount; ++i) blocks.push_back(vdPoolTake(kSize));
    for (void* p : blocks) {
      freed.insert(p);
      vdPoolGive(p, kSize);
    }
  }).join();
  ASSERT_EQ(freed.size(), kCount);
  // The thread's fresh blocks that it never took come back with them (fewer than
  // one run of fresh blocks, 16 KiB).
  std::vector<void*> again;
  for (std::size_t i = 0; i < kCount + 16; ++i) again.push_back(vdPoolTake(kSize));
  const std::set<void*> served(again.begin(), again.end());
  EXPECT_EQ(served.size(), again.size());
  for (void* p : freed) EXPECT_EQ(served.count(p), 1u) << p;
  for (void* p : again) vdPoolGive(p, kSize);
}

// Threads that take blocks, fill them, and free the blocks that another thread
// took: no block is handed to two owners, and none loses its bytes to another.
TEST(EntityPool, ThreadsFreeingEachOthersBlocksNeverShareOne) {
  constexpr int kThreads = 4, kRounds = 3, kPerRound = 20000;
  constexpr std::size_t kSizes[] = {48, 176, 336};
  using Blocks = std::vector<std::pair<uint8_t*, std::size_t>>;
  std::vector<Blocks> kept(kThreads);
  std::vector<int> bad(kThreads, 0);
  for (int round = 0; round < kRounds; ++round) {
    // Each round, thread t frees what thread t + 1 took in the round before.
    std::vector<Blocks> handed(kThreads);
    for (int t = 0; t < kThreads; ++t) handed[t] = std::move(kept[(t + 1) % kThreads]);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.emplace_back([&, t] {
        const auto mark = static_cast<uint8_t>(t * 16 + round + 1);
        Blocks taken;
        for (int i = 0; i < kPerRound; ++i) {
          const std::size_t size = kSizes[i % 3];
          auto* p = static_cast<uint8_t*>(vdPoolTake(size));
          std::memset(p, mark, size);
          taken.emplace_back(p, size);
          if (static_cast<std::size_t>(i) < handed[t].size()) vdPoolGive(handed[t][i].first, handed[t][i].second);
        }
        for (const auto& [p, size] : taken)
          if (p[0] != mark || p[size - 1] != mark) ++bad[t];
        kept[t] = std::move(taken);
      });
    for (std::thread& w : workers) w.join();
  }
  std::set<uint8_t*> distinct;
  std::size_t total = 0;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(bad[t], 0) << "thread " << t;
    for (const auto& [p, size] : kept[t]) distinct.insert(p);
    total += kept[t].size();
  }
  EXPECT_EQ(distinct.size(), total);
  for (const Blocks& b : kept)
    for (const auto& [p, size] : b) vdPoolGive(p, size);
}

}  // namespace
