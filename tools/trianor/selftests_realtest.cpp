// The built-in self-tests run whole (tens of seconds each): the GNSS block and
// the systematic models must pass in a correct build.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/trianor/selftests.h"

namespace lumetra::at {
namespace {

TEST(SelfTests, GnssBlockPasses) {
  std::vector<std::string> lines;
  EXPECT_TRUE(RunGnssSelfTest([&lines](const std::string& line) { lines.push_back(line); }, 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "SELFTEST PASSED");
}

TEST(SelfTests, SystematicModelsPass) {
  std::vector<std::string> lines;
  EXPECT_TRUE(RunSystematicsSelfTest([&lines](const std::string& line) { lines.push_back(line); }, 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "nadir rule: nadir 1, oblique 1, gimbal at 10 deg 1, corners 1");
  EXPECT_EQ(lines.back(), "SYSTEMATICS SELFTEST PASSED");
}

}  // namespace
}  // namespace lumetra::at
