// The built-in self-tests run whole (tens of seconds each): the GNSS block, the
// incremental orientation and the systematic models must pass in a correct build.
#include <algorithm>
#include <cstdlib>
#include <optional>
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

TEST(SelfTests, IncrementalBlockPasses) {
  unsetenv("AT_SELFTEST_VERBOSE");  // the cases' own lines only, no adjustment line
  std::vector<std::string> lines;
  EXPECT_TRUE(RunIncrementalSelfTest([&lines](const std::string& line) { lines.push_back(line); }, 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("synthetic block for the incremental orientation: 78 images, ", 0), 0u) << lines.front();
  for (const std::string& line : lines) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    EXPECT_NE(line.rfind("  ", 0), 0u) << line;
  }
  // Each of the three cases reports under its own label.
  for (const char* label : {"incremental without GNSS: ", "incremental + GNSS: ",
                            "incremental + GNSS, two separate blocks: "})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(label, 0) == 0; }))
        << label;
  EXPECT_EQ(lines.back(), "INCREMENTAL SELFTEST PASSED");
}

// AT_SYS_MODELS narrows the models of the "with" run by their words; unset, all
// four are on. The strips are found in every run with the models.
TEST(SelfTests, SystematicModelsFollowTheirWords) {
  const char* before = std::getenv("AT_SYS_MODELS");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  const DroneBlock block = MakeDroneBlock(1, 3000);
  struct Case {
    bool withModels;
    const char* models;  // nullptr: unset
    bool lever, imu, rs, drift, strips;
  };
  const Case cases[] = {
      {false, nullptr, false, false, false, false, false},
      {true, nullptr, true, true, true, true, true},
      {true, "imu", false, true, false, false, true},
      {true, "none of them", false, false, false, false, true},
      {true, "rs,strips", false, false, true, true, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.withModels ? "with " : "without ") + (c.models ? c.models : "(unset)");
    if (c.models)
      setenv("AT_SYS_MODELS", c.models, 1);
    else
      unsetenv("AT_SYS_MODELS");
    std::vector<std::string> lines;
    const Outcome o = Adjust(block, c.withModels, [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(o.ok) << what << ": " << (lines.empty() ? "" : lines.back());
    ASSERT_EQ(o.adjustedCameras.size(), 1u) << what;
    const AtCamera& camera = o.adjustedCameras[0];
    EXPECT_EQ(camera.leverEstimated, c.lever) << what;
    EXPECT_EQ(camera.boresightEstimated, c.imu) << what;
    EXPECT_EQ(camera.rollingShutter, c.rs) << what;
    const bool motion = std::any_of(o.adjustedImages.begin(), o.adjustedImages.end(), [](const AtImage& im) {
      return std::any_of(im.rsSigma.begin(), im.rsSigma.end(), [](double s) { return s > 0; });
    });
    EXPECT_EQ(motion, c.rs) << what;
    EXPECT_EQ(!o.adjustedStrips.empty(), c.strips) << what;
    const bool drift = std::any_of(o.adjustedStrips.begin(), o.adjustedStrips.end(), [](const Strip& s) {
      return std::any_of(s.sigmas.begin(), s.sigmas.end(), [](double v) { return v > 0; });
    });
    EXPECT_EQ(drift, c.drift) << what;
    // The adjustment's detail lines stay out; its stage lines come indented.
    for (const std::string& line : lines) EXPECT_NE(line.rfind("    ", 0), 0u) << what << ": " << line;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("  ", 0) == 0; }))
        << what;
  }
  if (saved)
    setenv("AT_SYS_MODELS", saved->c_str(), 1);
  else
    unsetenv("AT_SYS_MODELS");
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
