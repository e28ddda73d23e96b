#include "app/support/crash_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Runs the crash in a child process and gives its wait status.
int CrashInChild(const fs::path& folder, const std::function<void()>& crash) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    InstallCrashHandler(folder, "9.8.7");
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::vector<fs::path> PendingReports(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "crash" / "pending", ec)) out.push_back(entry.path());
  return out;
}

struct CrashCase {
  const char* name;
  int signal;
  size_t logBytes;
  std::function<void()> crash;
};

TEST(CrashHandler, FatalSignalLeavesAReportWithTheLogTailAndStillEndsTheProcess) {
  const CrashCase cases[] = {
      {"segmentation fault, long log", SIGSEGV, 200000, [] { ::raise(SIGSEGV); }},
      {"uncaught exception, short log", SIGABRT, 1000, [] { std::thread([] { throw std::runtime_error("boom"); }).join(); }},
  };
  for (const CrashCase& c : cases) {
    TestFolder folder;
    std::string log;
    for (size_t i = 0; log.size() < c.logBytes; ++i) log += "line " + std::to_string(i) + "\n";
    log.resize(c.logBytes);
    WriteWholeFile(folder / "Lumetra.log", log);

    ::testing::internal::CaptureStderr();
    const int status = CrashInChild(folder.path(), c.crash);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    EXPECT_THAT(err, HasSubstr("ERROR [crash] ")) << c.name;

    const auto reports = PendingReports(folder.path());
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const std::string report = ReadWholeFile(reports[0]);
    const std::string id = ReadReportField(report, "reportId");
    EXPECT_THAT(id, MatchesRegex("lmtr-[0-9]{8}-[0-9]{6}-[0-9]+")) << c.name;
    EXPECT_EQ(reports[0].filename().string(), id + ".txt");
    EXPECT_EQ(ReadReportField(report, "kind"), "lumetra-crash");
    EXPECT_EQ(ReadReportField(report, "softwareVersion"), "Lumetra 9.8.7");
    EXPECT_THAT(ReadReportField(report, "timestampUtc"),
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    EXPECT_THAT(ReadReportField(report, "exceptionName"), StartsWith(c.signal == SIGSEGV ? "SIGSEGV at " : "SIGABRT at "));
    EXPECT_THAT(ReadReportField(report, "os"), StartsWith("Linux "));

    // The tail is taken from the log as it was at the crash, the stack lines
    // the handler appended included.
    const std::string marker = "--- log (end) ---\n";
    const size_t at = report.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string tail = report.substr(at + marker.size());
    const std::string logNow = ReadWholeFile(folder / "Lumetra.log");
    EXPECT_THAT(logNow, HasSubstr("ERROR [crash] "));
    const size_t expected = std::min<size_t>(logNow.size(), 98304);
    EXPECT_EQ(tail, logNow.substr(logNow.size() - expected)) << c.name;
  }
}

TEST(CrashHandler, ReportFieldsAreReadAboveTheMarkerOnly) {
  const std::string text = "reportId=lmtr-1\r\nkind=\nx=1=2\n--- log (end) ---\nos=in the log\n";
  EXPECT_EQ(ReadReportField(text, "reportId"), "lmtr-1");
  EXPECT_EQ(ReadReportField(text, "kind"), "");
  EXPECT_EQ(ReadReportField(text, "x"), "1=2");
  EXPECT_EQ(ReadReportField(text, "os"), "");
  EXPECT_EQ(ReadReportField(text, "missing"), "");
}

}  // namespace
