// The mutation engine itself: mutants are reproducible from their number, and
// each kind of misbehaviour in a child is told apart from a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/fuzz_engine.h"

namespace lumetra::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(FuzzEngine, MutantsAreReproducibleAndVaried) {
  const std::vector<Seed> seeds = {
      {"binary", {{"a.bin", std::string(300, '\x11'), false}}},
      {"text", {{"b.txt", "0\nSECTION\n2\nENTITIES\n10\n1.5\n20\n-2\n0\nEOF\n", true}}}};
  int changed = 0;
  for (uint64_t i = 0; i < 200; ++i) {
    const Mutant a = MakeMutant(seeds, 7, i), b = MakeMutant(seeds, 7, i);
    EXPECT_EQ(a.parts[a.partIndex].bytes, b.parts[b.partIndex].bytes) << i;
    EXPECT_EQ(a.log, b.log) << i;
    changed += a.parts[a.partIndex].bytes != seeds[a.seedIndex].parts[a.partIndex].bytes;
  }
  EXPECT_GT(changed, 180);  // a mutation may rarely restore the original bytes
  EXPECT_NE(MakeMutant(seeds, 7, 0).log, MakeMutant(seeds, 8, 0).log);
}

TEST(FuzzEngine, ChildOutcomes) {
  const fs::path log = fs::temp_directory_path() / ("lumetra-fuzz-engine-" + std::to_string(getpid()) + ".txt");
  ChildLimits limits;
  limits.memoryBytes = 256ull << 20;
  struct Case {
    const char* what;
    std::function<void()> body;
    Outcome outcome;
  } cases[] = {
      {"refusal", [] {}, Outcome::kPass},
      {"crash", [] { std::raise(SIGSEGV); }, Outcome::kCrash},
      {"abort", [] { std::abort(); }, Outcome::kCrash},
      {"exception", [] { throw std::runtime_error("bad count"); }, Outcome::kException},
      // Spins until the processor-time limit; an unsigned count wraps
      // without undefined behaviour, which the sanitizer build would report.
      {"timeout",
       [] {
         volatile unsigned spins = 0;
         for (;;) spins = spins + 1u;
       },
       Outcome::kTimeout},
      // The limit is processor time: a child kept waiting longer than it (as
      // on a busy machine) is no finding.
      {"waiting", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }, Outcome::kPass},
      {"allocation", [] { throw std::bad_alloc(); }, Outcome::kMemory},
      {"growth",
       [] {
         std::vector<std::vector<char>> blocks;
         for (;;) blocks.emplace_back(16 << 20, '\1');
       },
       Outcome::kMemory},
  };
  for (const Case& c : cases) {
    limits.seconds = c.outcome == Outcome::kTimeout || std::string(c.what) == "waiting" ? 1 : 20;
    const ChildResult r = RunInChild(c.body, limits, log);
    EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.detail;
  }
  fs::remove(log);
}

}  // namespace
}  // namespace lumetra::fuzz
