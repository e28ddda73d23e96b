#pragma once
// A small deterministic mutation engine for the readers of outside files.
// Seeds are real files and fixtures; every mutant is a pure function of the
// campaign seed and its index, so a finding is reproduced by its number alone.
// Each mutant is fed to the reader in a forked child under a memory limit and
// a time limit: a signal, an uncaught exception, a timeout or running out of
// memory is a finding, and the mutant is written below the findings folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::fuzz {

// One file of an input. An input may span several files (a folder of model
// files); a mutant changes one of them.
struct Part {
  std::string name;  // file name inside the input folder
  std::string bytes;
  bool text = false;  // text mutations (numbers, lines) besides the byte ones
};

struct Seed {
  std::string label;  // where the seed came from, for reports
  std::vector<Part> parts;
};

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint64_t Below(uint64_t bound);  // 0 when bound is 0
  bool Chance(unsigned percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Applies one to four mutations to `bytes`; `log` gets one line per mutation.
void MutateBinary(std::string& bytes, Rng& rng, std::string& log);
void MutateText(std::string& bytes, Rng& rng, std::string& log);

// The mutant `index` of a campaign: a seed chosen by the index, one part of it
// mutated. Deterministic in (campaignSeed, index).
struct Mutant {
  size_t seedIndex = 0;
  size_t partIndex = 0;
  std::vector<Part> parts;
  std::string log;
};
Mutant MakeMutant(const std::vector<Seed>& seeds, uint64_t campaignSeed, uint64_t index);

enum class Outcome { kPass, kCrash, kException, kTimeout, kMemory };
const char* OutcomeName(Outcome outcome);

struct ChildLimits {
  uint64_t memoryBytes = 2ull << 30;  // address space outside AddressSanitizer builds
  unsigned seconds = 10;
};

struct ChildResult {
  Outcome outcome = Outcome::kPass;
  std::string detail;  // signal or exception text, and the tail of the child's error output
};

// Runs `body` in a forked child. The child's standard output is discarded and
// its error output is kept in `errorLog` (the tail comes back in detail).
ChildResult RunInChild(const std::function<void()>& body, const ChildLimits& limits,
                       const std::filesystem::path& errorLog);

// A reader under test: `feed` gets the folder where the mutant's parts were
// written and must return normally whether or not the reader accepted them.
struct Campaign {
  std::string reader;  // also the findings sub-folder
  std::vector<Seed> seeds;
  uint64_t seed = 1;
  uint64_t mutants = 200;  // before the budget scale
  ChildLimits limits;
  std::function<void(const std::filesystem::path& folder)> feed;
};

struct CampaignReport {
  uint64_t run = 0;
  uint64_t seedsChecked = 0;
  std::vector<std::string> findings;  // one line each: index, outcome, mutation, detail
};

// Feeds every seed unchanged first (a seed must pass), then the mutants. Each
// finding is saved as <findings>/<reader>/<index>/<part files> with a
// finding.txt beside them.
CampaignReport RunCampaign(const Campaign& campaign);

// LUMETRA_FUZZ_SCALE (default 1) multiplies every budget; `make fuzz` raises it.
uint64_t ScaledBudget(uint64_t base);
// LUMETRA_FUZZ_FINDINGS, else "fuzz-findings" in the working folder (the build folder under ctest).
std::filesystem::path FindingsRoot();

// Seeds from the files below `folder` whose extension (lower case, with the
// dot) is in `extensions` and whose size is at most maxBytes, in path order;
// at most maxFiles, taken evenly over the sorted list.
std::vector<Seed> SeedsFromFolder(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
                                  uint64_t maxBytes, size_t maxFiles, bool text);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace lumetra::fuzz
