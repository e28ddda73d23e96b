/*
 * Checks the report folder functions and the sender against real files and an HTTP server on the
 * loopback address. Each test points the crash folder at a temporary one, fills "pending", and
 * judges the result by which folder the files end in, what the server saw and how the sender's
 * counters moved. The sender's state belongs to the process and outlives a test, so a started run
 * is waited for and joined before its results are read, and counts are compared as differences.
 */
#include "app/support/crash_report_sender.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include "base/json.h"
#include <thread>

#include "app/foundation/product_profile.h"
#include "app/support/crash_handler.h"
#include "app/support/crash_reports.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

// The crash folder of the test, removed with it.
class CrashFolderScope {
 public:
  CrashFolderScope() { SetCrashFolderOverride(folder_ / "crash"); }
  // Runs before folder_ is destroyed, so the override never names a folder that is already gone.
  ~CrashFolderScope() { SetCrashFolderOverride({}); }
  fs::path Pending() const { return folder_ / "crash" / "pending"; }
  fs::path Sub(const char* name) const { return folder_ / "crash" / name; }
  const TestFolder& folder() const { return folder_; }

 private:
  TestFolder folder_;
};

// Writes a small report text and, unless dumpBytes is left at npos, a dump of that many bytes; 0
// would give an empty dump, not a missing one. The extra text lands after the log line.
void AddReport(const fs::path& pending, const std::string& id, const std::string& extra = "",
               size_t dumpBytes = std::string::npos) {
  fs::create_directories(pending);
  WriteWholeFile(pending / (id + ".txt"), "reportId=" + id + "\nkind=lumetra-crash\n--- log (end) ---\n" + extra);
  if (dumpBytes != std::string::npos) WriteWholeFile(pending / (id + ".dmp"), std::string(dumpBytes, 'd'));
}

// Id(2026, 3) gives "lmtr-20260101-120003-1". The padding to two digits keeps the order of the
// names equal to the order of n, on which the newest-first listing rests; it holds for n up to 99.
std::string Id(int year, int n) { return "lmtr-" + std::to_string(year) + "0101-1200" + (n < 10 ? "0" : "") + std::to_string(n) + "-1"; }

// Stops only after the run has reported its own end, since an earlier stop would cut it short. The
// stop is still needed: the flag falls just before the thread ends, and the join makes sure that
// it has.
void WaitForSender() {
  lumetra::testing::WaitUntil([] {
    bool running = true;
    GetCrashReportSenderStatus(nullptr, nullptr, &running);
    return !running;
  });
  StopCrashReportSender();
}

// Follows two reports, one with a dump and one without, through listing, single moves and the move
// of all that remain.
TEST(CrashReports, ListingKeepsReportTextsNewestFirstAndMovesKeepTheirDumps) {
  CrashFolderScope scope;
  EXPECT_EQ(CountPendingCrashReports(), 0u);  // no crash folder yet
  AddReport(scope.Pending(), "lmtr-20250101-000000-1", "", 10);
  AddReport(scope.Pending(), "lmtr-20260101-000000-1");
  // Three entries that the listing must pass over: a suffix in capitals, a dump without a text,
  // and a folder whose name ends in .txt.
  WriteWholeFile(scope.Pending() / "a.TXT", "x");
  WriteWholeFile(scope.Pending() / "b.dmp", "x");
  fs::create_directories(scope.Pending() / "c.txt");
  const auto list = ListPendingCrashReports();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].filename(), "lmtr-20260101-000000-1.txt");
  EXPECT_EQ(list[1].filename(), "lmtr-20250101-000000-1.txt");

  // The text moves alone when its dump is missing; a second move replaces.
  MoveCrashReport(list[0], "kept");
  EXPECT_TRUE(fs::exists(scope.Sub("kept") / "lmtr-20260101-000000-1.txt"));
  // The same name is pending again with other text. list[0] is only a path, so it names this new
  // file as well.
  AddReport(scope.Pending(), "lmtr-20260101-000000-1", "again");
  MoveCrashReport(list[0], "kept");
  EXPECT_NE(ReadWholeFile(scope.Sub("kept") / "lmtr-20260101-000000-1.txt").find("again"), std::string::npos);
  // Only the report of 2025 is still pending here; its dump of 10 bytes must travel with it.
  KeepPendingCrashReports();
  EXPECT_EQ(CountPendingCrashReports(), 0u);
  EXPECT_TRUE(fs::exists(scope.Sub("kept") / "lmtr-20250101-000000-1.dmp"));
}

// Takes a report from a real crash all the way to the server, so that the fields the handler
// writes and the ones the request reads are checked against each other.
TEST(CrashReportSender, AForcedCrashIsPostedWithItsFieldsAndMovedToSent) {
  CrashFolderScope scope;
  WriteWholeFile(scope.folder() / "Lumetra.log", "started\nbad bytes \xFF\xFE in the log\n");
  // The crash happens in a child, which inherits the folder override; the test process lives on to
  // read what was left behind.
  const pid_t pid = ::fork();
  if (pid == 0) {
    InstallCrashHandler(scope.folder().path(), "1.5.11");
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The handler must still let the signal end the process: a child that came as far as _exit(0)
  // would count as exited, not as signaled.
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto pending = ListPendingCrashReports();
  ASSERT_EQ(pending.size(), 1u);
  // Read before the sending, which moves the file out of "pending".
  const std::string text = ReadWholeFile(pending[0]);

  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{201, "{}"}; });
  // The two extra slashes must not reach the request path, which is compared below.
  StartCrashReportSender(server.BaseUrl() + "//");
  WaitForSender();

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/crash-report");
  // The product's own agent, the one the release check sends as well.
  EXPECT_NE(requests[0].head.find("User-Agent: " + MainProductProfile().userAgent + "\r\n"), std::string::npos);
  const auto request = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(request["reportId"], ReadReportField(text, "reportId"));
  EXPECT_EQ(request["reportKind"], "lumetra-crash");
  EXPECT_EQ(request["softwareVersion"], "Lumetra 1.5.11");
  EXPECT_EQ(request["timestampUtc"], ReadReportField(text, "timestampUtc"));
  EXPECT_EQ(request["exceptionName"], ReadReportField(text, "exceptionName"));
  EXPECT_EQ(request["osSummary"], ReadReportField(text, "os"));
  // The log tail's bytes that are no UTF-8 arrive as U+FFFD.
  EXPECT_NE(request["reportText"].get<std::string>().find("bad bytes \xEF\xBF\xBD\xEF\xBF\xBD in the log"),
            std::string::npos);
  // Keys go out sorted.
  EXPECT_LT(requests[0].body.find("\"exceptionName\""), requests[0].body.find("\"osSummary\""));
  EXPECT_EQ(CountPendingCrashReports(), 0u);
  EXPECT_TRUE(fs::exists(scope.Sub("sent") / pending[0].filename()));
}

// Each case gives the server's answer by call number and the counts expected after one run. The
// last part covers an address where nobody listens and an empty one.
TEST(CrashReportSender, RunsStopAtTenAttemptsAtA429AndAtATransportFailure) {
  struct Case {
    const char* name;
    int reports;
    std::function<int(int)> statusOfCall;  // by call number from 0
    int sent, failedMore, pendingAfter, calls;
  };
  // Reports left are those not sent. In the second case one 500 and nine 200 make the ten
  // attempts, and 12 - 9 = 3 stay, the refused one among them. In the third, two go, the 429
  // counts as failed and ends the run after 3 calls, and 5 - 2 = 3 stay.
  const Case cases[] = {
      {"twelve accepted: the ten newest go", 12, [](int) { return 200; }, 10, 0, 2, 10},
      {"the newest refused with 500: the next nine go", 12, [](int n) { return n == 0 ? 500 : 200; }, 9, 1, 3, 10},
      {"429 for the third: the rest wait", 5, [](int n) { return n == 2 ? 429 : 200; }, 2, 1, 3, 3},
  };
  for (const Case& c : cases) {
    CrashFolderScope scope;
    for (int i = 0; i < c.reports; ++i) AddReport(scope.Pending(), Id(2026, i));
    // Declared before the server, whose handler refers to it, so that it outlives the server.
    std::atomic<int> call{0};
    LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer{c.statusOfCall(call++), ""}; });
    // The counters are not reset between runs, so each case measures from where the one before it
    // ended.
    int sentBefore = 0, failedBefore = 0;
    GetCrashReportSenderStatus(&sentBefore, &failedBefore, nullptr);
    StartCrashReportSender(server.BaseUrl());
    WaitForSender();
    int sent = 0, failed = 0;
    GetCrashReportSenderStatus(&sent, &failed, nullptr);
    EXPECT_EQ(sent - sentBefore, c.sent) << c.name;
    EXPECT_EQ(failed - failedBefore, c.failedMore) << c.name;
    EXPECT_EQ(int(CountPendingCrashReports()), c.pendingAfter) << c.name;
    EXPECT_EQ(int(server.Requests().size()), c.calls) << c.name;
  }

  // No service at all: one failed attempt ends the run.
  CrashFolderScope scope;
  AddReport(scope.Pending(), Id(2026, 1));
  AddReport(scope.Pending(), Id(2026, 2));
  // The server lives only inside the inner block: its address is kept, but nothing answers there
  // any more.
  std::string closedUrl;
  { LoopbackHttpServer gone([](const HttpRequestSeen&) { return HttpAnswer{}; }); closedUrl = gone.BaseUrl(); }
  StartCrashReportSender(closedUrl);
  WaitForSender();
  EXPECT_EQ(CountPendingCrashReports(), 2u);

  // An empty address starts nothing.
  StartCrashReportSender("");
  // Starts as true so that the check can pass only if the call really writes false.
  bool running = true;
  GetCrashReportSenderStatus(nullptr, nullptr, &running);
  EXPECT_FALSE(running);
}

TEST(CrashReportSender, TheMinidumpGoesAlongUpToItsSizeLimit) {
  CrashFolderScope scope;
  AddReport(scope.Pending(), "at-limit", "", 10485760);
  AddReport(scope.Pending(), "over-limit", "", 10485761);
  AddReport(scope.Pending(), "small", "", 4);
  const auto at = nlohmann::json::parse(BuildCrashReportRequest(scope.Pending() / "at-limit.txt"));
  // Base64 turns 3 bytes into 4 characters: 10485760 is 3495253 groups and 1 byte over, which
  // takes a padded group of its own, 13981016 characters in all.
  EXPECT_EQ(at["minidumpBase64"].get<std::string>().size(), 10485760u / 3 * 4 + 4);
  EXPECT_FALSE(nlohmann::json::parse(BuildCrashReportRequest(scope.Pending() / "over-limit.txt")).contains("minidumpBase64"));
  // The four bytes "dddd" give "ZGRk" for the first three and "ZA==" for the last.
  EXPECT_EQ(nlohmann::json::parse(BuildCrashReportRequest(scope.Pending() / "small.txt"))["minidumpBase64"], "ZGRkZA==");
  // A report without its own id line takes the file's name.
  WriteWholeFile(scope.Pending() / "bare.txt", "");
  EXPECT_EQ(nlohmann::json::parse(BuildCrashReportRequest(scope.Pending() / "bare.txt"))["reportId"], "bare");
}

}  // namespace
