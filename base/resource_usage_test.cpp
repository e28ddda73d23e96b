#include "base/resource_usage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lumetra::base {
namespace {

TEST(ResourceUsage, ThePeakGrowsWithMemoryTouched) {
  const uint64_t before = PeakResidentBytes();
  ASSERT_GT(before, 0u);
  std::vector<char> block(96u << 20);
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i);
  const uint64_t after = PeakResidentBytes();
  // The peak never shrinks; it covers what is resident now.
  EXPECT_GE(after, before);
  EXPECT_GE(after, uint64_t{90} << 20);
  EXPECT_EQ(PeakResidentMiB(), (PeakResidentBytes() + (1u << 19)) >> 20);
  EXPECT_NE(block[4096], 1);
}

// The memory programs can have counts the caches the kernel can drop, as its
// "MemAvailable" says; a file without that line gives the free pages.
TEST(ResourceUsage, AvailableMemoryIsWhatTheKernelCanGive) {
  std::string folder = (std::filesystem::temp_directory_path() / "lumetra-meminfo-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string with = folder + "/with", without = folder + "/without";
  std::ofstream(with) << "MemTotal:       24678056 kB\nMemFree:        11820876 kB\n"
                         "MemAvailable:   23828688 kB\nBuffers:          281732 kB\n";
  std::ofstream(without) << "MemTotal:       24678056 kB\nMemFree:        11820876 kB\n";
  EXPECT_EQ(AvailableMemoryBytes(with.c_str()), uint64_t{23828688} * 1024);
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  const uint64_t freePages = static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
  const uint64_t fallback = AvailableMemoryBytes(without.c_str());
  EXPECT_GT(fallback, 0u);
  EXPECT_LT(fallback > freePages ? fallback - freePages : freePages - fallback, uint64_t{1} << 30);
  const uint64_t total = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(size);
  EXPECT_GT(AvailableMemoryBytes(), 0u);
  EXPECT_LE(AvailableMemoryBytes(), total);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST(ResourceUsage, StatusFieldsOfThisAndOtherProcesses) {
  const long resident = ProcessStatusKiB("VmRSS");
  EXPECT_GT(resident, 0);
  EXPECT_GE(ProcessStatusKiB("VmHWM"), resident);
  const double highWater = HighWaterResidentBytes();  // the same field, in bytes
  EXPECT_GE(highWater, resident * 1024.0);
  EXPECT_LE(highWater, ProcessStatusKiB("VmHWM") * 1024.0);
  EXPECT_EQ(ProcessStatusKiB("NoSuchField"), -1);
  EXPECT_EQ(ProcessStatusKiB("VmRSS", -5), -1);  // no such process
  EXPECT_EQ(ProcessStatusKiB("VmRS"), -1);       // a field is matched whole, up to its colon
}

}  // namespace
}  // namespace lumetra::base
