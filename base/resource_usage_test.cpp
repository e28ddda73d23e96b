#include "base/resource_usage.h"

#include <gtest/gtest.h>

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
