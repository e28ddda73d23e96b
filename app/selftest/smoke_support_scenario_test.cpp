#include "app/selftest/smoke_support_scenario.h"

#include <gtest/gtest.h>

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/support/crash_reports.h"
#include "app/support/support_dialog.h"
#include "app/support/support_package.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

// A package that is never built holds the self-check in its wait; once more than
// two minutes have passed since it started, the next step ends it with one FAIL
// line for the time and no package checks. Before that the same wait goes on.
TEST(SupportSelfCheck, AStalledRunEndsAfterItsTwoMinutes) {
  TestFolder home;
  const fs::path log = home / "run.log";
  OpenLogFile(log);
  AppShell shell;
  SupportSelfCheck check(home / "lavoro", "");
  for (int i = 0; i < 100 && check.phase < 3; ++i) ASSERT_FALSE(check.Step(shell)) << "phase " << check.phase;
  ASSERT_EQ(check.phase, 3);
  // The made-up report and its dump wait in the pending folder.
  const fs::path pending = home / "lavoro" / "settings" / "crash" / "pending";
  EXPECT_EQ(ReadWholeFile(pending / "lmtr-20261028-120000-1.dmp"), "MDMP smoke dump");
  EXPECT_EQ(ReadWholeFile(pending / "lmtr-20261028-120000-1.txt").rfind("reportId=lmtr-20261028-120000-1\n", 0), 0u);
  EXPECT_FALSE(check.Step(shell));
  EXPECT_FALSE(check.finished);

  check.startTime -= std::chrono::seconds(121);
  EXPECT_TRUE(check.Step(shell));
  EXPECT_TRUE(check.finished);
  EXPECT_FALSE(check.verdict);
  EXPECT_EQ(check.failures, 1);
  EXPECT_EQ(check.phase, 3);
  EXPECT_TRUE(check.screenshotRequest.empty());
  CloseLogFile();
  CloseSupportDialog();
  SetSupportDataFolderOverride({});
  SetCrashFolderOverride({});

  const std::string text = ReadWholeFile(log);
  EXPECT_NE(text.find("INFO  [smoke-support] FAIL finished in time\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("package written"), std::string::npos) << text;
}

}  // namespace
}  // namespace lumetra::selftest
