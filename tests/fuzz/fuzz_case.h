#pragma once
// The GoogleTest side of a mutation run: the seeds' shared folder, the limits
// from the environment, and a case that fails with one line per finding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/fuzz/fuzz_engine.h"
#include "tests/support/shared_data.h"

namespace lumetra::fuzz {

// A folder of ../shared/data, or empty when the clone has no shared folder.
inline std::filesystem::path SharedData(const std::string& folder) {
  const std::filesystem::path root = testing::SharedDir();
  return root.empty() ? std::filesystem::path{} : root / "data" / folder;
}

// The child limits, with LUMETRA_FUZZ_SECONDS in place of the time limit when set.
inline ChildLimits Limits() {
  ChildLimits limits;
  if (const char* s = std::getenv("LUMETRA_FUZZ_SECONDS"); s && std::atoi(s) > 0)
    limits.seconds = static_cast<unsigned>(std::atoi(s));
  return limits;
}

// Runs the campaign and fails the case with one line per finding.
inline void Expect(Campaign campaign) {
  // Most seeds are the real files of ../shared/data; a clone without that
  // folder skips the cases that have no seeds of their own.
  if (campaign.seeds.empty() && testing::SharedDir().empty())
    GTEST_SKIP() << campaign.reader << ": shared data not found, no seeds";
  ASSERT_FALSE(campaign.seeds.empty()) << campaign.reader << ": no seeds";
  campaign.limits = Limits();
  const CampaignReport report = RunCampaign(campaign);
  std::cout << campaign.reader << ": " << report.seedsChecked << " seeds, " << report.run << " mutants, "
            << report.findings.size() << " findings\n";
  for (const std::string& f : report.findings)
    ADD_FAILURE() << campaign.reader << " finding (kept in " << (FindingsRoot() / campaign.reader).string()
                  << "):\n" << f;
}

}  // namespace lumetra::fuzz
