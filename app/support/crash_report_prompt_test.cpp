#include "app/support/crash_report_prompt.h"

#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/settings.h"
#include "app/support/crash_reports.h"
#include "tests/support/test_folder.h"

namespace {

TEST(CrashReportPrompt, AsksOncePerPersistentRunWhenReportsWait) {
  TestFolder folder;
  SetCrashFolderOverride(folder / "crash");
  std::filesystem::create_directories(folder / "crash" / "pending");
  WriteWholeFile(folder / "crash" / "pending" / "lmtr-20261201-101010-7.txt", "reportId=lmtr-20261201-101010-7\n");
  ImGuiTestContext ui;
  lumetra::AppSettings settings;

  // A run without persistent settings (a self-test) is not asked.
  CrashReportPrompt selfTest;
  ui.Frame([&] { selfTest.Draw(settings, false, nullptr); });
  EXPECT_FALSE(selfTest.Shown());

  CrashReportPrompt prompt;
  ui.Frame([&] { prompt.Draw(settings, true, nullptr); });
  EXPECT_TRUE(prompt.Shown());

  // Nothing pending: no question.
  KeepPendingCrashReports();
  CrashReportPrompt none;
  ui.Frame([&] { none.Draw(settings, true, nullptr); });
  EXPECT_FALSE(none.Shown());
  // A self-test shows the question after the run has looked already, and
  // takes it away unanswered.
  none.Force();
  ui.Frame([&] { none.Draw(settings, true, nullptr); });
  EXPECT_TRUE(none.Shown());
  none.Dismiss();
  ui.Frame([&] { none.Draw(settings, true, nullptr); });
  EXPECT_FALSE(none.Shown());
  ui.Frame([&] { none.Draw(settings, true, nullptr); });
  EXPECT_FALSE(none.Shown());
  SetCrashFolderOverride({});
}

}  // namespace
