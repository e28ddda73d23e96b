/*
 * Forks a child for each crash case, lets it install the handler on a fresh folder and die, and
 * then checks from the surviving parent what the child left behind. The wait status shows that the
 * signal still ended the process, while the log, the dump and the pending folder show what the
 * handler wrote before that. Each case writes its log before the crash, because the handler opens
 * the log for appending without creating it. Standard error is captured before the fork, so the
 * child inherits the redirected descriptor. The last test needs no crash and feeds the field
 * reader a fixed text.
 */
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
    // Not expected to return. If it does, the exit below gives a normal status, so the caller's
    // WIFSIGNALED check fails, and the child never runs on into the parent's remaining tests.
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Gives texts and dump copies alike, in no particular order. The error code overload turns a
// missing pending folder into an empty list instead of an exception.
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
  // The two sizes lie on either side of the 98,304 bytes the report keeps: 200,000 forces a cut,
  // 1,000 leaves room for the crash lines as well. An exception that leaves a thread's function
  // calls std::terminate, which aborts, hence SIGABRT.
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
    // WTERMSIG means something only for a child ended by a signal, so this check has to stop the
    // test.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    EXPECT_THAT(err, HasSubstr("ERROR [crash] ")) << c.name;

    std::vector<fs::path> reports;
    for (const fs::path& file : PendingReports(folder.path()))
      if (file.extension() == ".txt") reports.push_back(file);
    ASSERT_EQ(reports.size(), 1u) << c.name;
    // The extension is replaced on a copy, as reports[0] is still read below.
    EXPECT_TRUE(fs::exists(fs::path(reports[0]).replace_extension(".dmp"))) << c.name;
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
    // The handler appends its stack lines before it copies the tail and adds none afterwards, so
    // the log read now is the one it copied from. The minimum keeps the start of the substring at
    // 0 when the log is shorter than the tail.
    const size_t expected = std::min<size_t>(logNow.size(), 98304);
    EXPECT_EQ(tail, logNow.substr(logNow.size() - expected)) << c.name;
  }
}

// Crashes of their own, with names that the stack lines must show.
__attribute__((noinline)) void WriteToAddressSixteenOnPurpose() {
  // The volatile access keeps the compiler from dropping a store that has no visible use.
  volatile int* bad = reinterpret_cast<volatile int*>(0x10);
  *bad = 1;
}

__attribute__((noinline)) void CallThroughABadPointerOnPurpose() {
  // The volatile pointer is loaded at run time, so the call really goes to 0x18. The PC then lies
  // in no mapping, and only the return address on the stack leads back to this function.
  void (*volatile bad)() = reinterpret_cast<void (*)()>(0x18);
  bad();
}

__attribute__((noinline)) void CallThroughANullPointerOnPurpose() {
  void (*volatile bad)() = nullptr;
  bad();
}

TEST(CrashHandler, TheStackOfTheCrashingThreadIsNamedAndTheDumpKept) {
  // The same two paths the installation tries. Without the tool the frames show "?" for the
  // function, so the checks on names are skipped.
  const bool named = ::access("/usr/bin/addr2line", X_OK) == 0 || ::access("/bin/addr2line", X_OK) == 0;
  struct StackCase {
    const char* name;
    std::function<void()> crash;
    const char* access;  // the access word and address of the first line
    bool pcInNoModule;
    const char* caller;  // the function that made the bad call, found on the stack
  };
  const StackCase cases[] = {
      {"a write to 0x10 on a worker thread", [] { std::thread(WriteToAddressSixteenOnPurpose).join(); }, "(write 0x10)",
       false, ""},
      {"a call through a bad pointer", CallThroughABadPointerOnPurpose, "(execute 0x18)", true,
       "CallThroughABadPointerOnPurpose"},
      {"a call through a null pointer", CallThroughANullPointerOnPurpose, "(execute 0x0)", true,
       "CallThroughANullPointerOnPurpose"},
  };
  for (const StackCase& c : cases) {
    TestFolder folder;
    // The line feed also matters to the pattern below, which wants one right before the first
    // crash line's time.
    WriteWholeFile(folder / "Lumetra.log", "start\n");
    ::testing::internal::CaptureStderr();
    const int status = CrashInChild(folder.path(), c.crash);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << c.name;
    const std::string log = ReadWholeFile(folder / "Lumetra.log");
    EXPECT_THAT(log, HasSubstr(std::string(c.access) + ", thread ")) << c.name << "\n" << log;
    // The crash lines have the shape of every other line of the log: the time first.
    EXPECT_THAT(log, ::testing::ContainsRegex("\n[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ERROR \\[crash\\] exception SIGSEGV"))
        << log;
    EXPECT_THAT(log, HasSubstr("; dump " + (folder.path() / "Lumetra-crash.dmp").string() + "\n")) << c.name;
    if (c.pcInNoModule) {
      EXPECT_THAT(log, HasSubstr("ERROR [crash]   the PC is in no module: return addresses found on the stack\n"))
          << c.name << "\n" << log;
      EXPECT_THAT(log, ::testing::ContainsRegex("\\[sp\\+[0-9]+\\] lumetra_support_tests\\+0x")) << c.name;
      // The handler's own frames are no part of the crash's stack.
      EXPECT_THAT(log, ::testing::Not(HasSubstr("#00 "))) << c.name << "\n" << log;
      // The caller's name comes from its return address, found by scanning the stack words upward
      // from the stack pointer.
      if (named) {
        EXPECT_THAT(log, HasSubstr(c.caller)) << log;
      }
    } else {
      // The first frame is the faulting function itself, not the handler.
      EXPECT_THAT(log, HasSubstr("ERROR [crash]   #00 lumetra_support_tests+0x")) << log;
      if (named) {
        EXPECT_THAT(log, ::testing::ContainsRegex("#00 lumetra_support_tests\\+0x[0-9A-F]+ "
                                                  "[^\n]*WriteToAddressSixteenOnPurpose\\(\\)  "
                                                  "[^\n]*crash_handler_test.cpp:[0-9]+"))
            << log;
      }
    }
    // The dump: registers, the mappings and the stack, copied beside the report.
    const std::string dump = ReadWholeFile(folder / "Lumetra-crash.dmp");
    EXPECT_THAT(dump, StartsWith("LMTRDUMP 1\nsignal=11\n")) << c.name;
    EXPECT_THAT(dump, ::testing::ContainsRegex("\nrip=0x[0-9A-F]{16}\nrsp=0x[0-9A-F]{16}\n"));
    EXPECT_THAT(dump, HasSubstr("lumetra_support_tests\n"));
    // The leading digit 1 to 9 demands that some of the stack could be read.
    EXPECT_THAT(dump, ::testing::ContainsRegex("--- stack 0x[0-9A-F]{16} [1-9][0-9]* ---\n"));
    const auto reports = PendingReports(folder.path());
    ASSERT_EQ(reports.size(), 2u) << c.name;  // the text and the dump's copy
    for (const fs::path& file : reports) {
      if (file.extension() == ".dmp") {
        EXPECT_EQ(ReadWholeFile(file), dump) << c.name;
      } else {
        // The report names the faulting instruction, as the log's first line does.
        const size_t at = log.find("exception SIGSEGV (11) at 0x");
        ASSERT_NE(at, std::string::npos);
        // The searched text is 28 characters long, and the PC follows as 16 padded hex digits. For
        // the call to 0x18 that gives "0000000000000018", which the report repeats without the
        // "0x".
        const std::string pc = log.substr(at + 28, 16);
        EXPECT_EQ(ReadReportField(ReadWholeFile(file), "exceptionName"), "SIGSEGV at " + pc) << c.name;
      }
    }
  }
}

TEST(CrashHandler, ReportFieldsAreReadAboveTheMarkerOnly) {
  // One line for each rule: a carriage return is stripped, an empty value is kept, only the first
  // "=" separates key from value, and a field below the marker is not seen. An empty field and a
  // missing one both read as "".
  const std::string text = "reportId=lmtr-1\r\nkind=\nx=1=2\n--- log (end) ---\nos=in the log\n";
  EXPECT_EQ(ReadReportField(text, "reportId"), "lmtr-1");
  EXPECT_EQ(ReadReportField(text, "kind"), "");
  EXPECT_EQ(ReadReportField(text, "x"), "1=2");
  EXPECT_EQ(ReadReportField(text, "os"), "");
  EXPECT_EQ(ReadReportField(text, "missing"), "");
}

}  // namespace
