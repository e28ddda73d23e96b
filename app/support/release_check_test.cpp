/*
 * Tests the version functions on plain strings and the release lookup over real HTTP against a
 * loopback server, so request building and answer parsing run without an outside service.
 * QueryLatestRelease is called directly and returns its result, while ReleaseChecker is polled
 * through Done() before its info is read.
 */
#include "app/support/release_check.h"

#include "app/foundation/product_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/loopback_http_server.h"
#include "tests/support/wait_until.h"

namespace {

using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

TEST(ReleaseCheck, VersionsCompareNumberByNumber) {
  const std::pair<const char*, bool> offered[] = {
      {"1.5.11", false}, {"1.5.12", true}, {"1.6", true},      {"2", true},     {"1.5.11.1", true},
      {"1.5.10", false}, {"1.4.99", false}, {"1.5.12-beta", true}, {"abc", false}, {"", false},
  };
  for (const auto& [version, newer] : offered) EXPECT_EQ(IsNewerVersion(version, "1.5.11"), newer) << version;
  // Digits behind a suffix's letters are collected too, so rc2 adds a fourth number, 2. Fewer than
  // three numbers are filled up with zeros.
  EXPECT_EQ(ParseVersionNumbers("1.5.11-rc2"), (std::vector<int32_t>{1, 5, 11, 2}));
  EXPECT_EQ(ParseVersionNumbers("2.0b"), (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(ParseVersionNumbers("none"), (std::vector<int32_t>{0, 0, 0}));
}

TEST(ReleaseCheck, AnswersOfTheServiceBecomeTheReleaseInfo) {
  std::string body;
  int status = 200;
  // The handler holds status and body by reference: assigning them before a query sets its answer.
  // Both are declared before the server so that they outlive it.
  LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer{status, body}; });
  const std::string base = server.BaseUrl() + "/";

  body = R"({"version":"1.6.0","downloadUrl":"https://x/dl","releaseNotes":"a;b","installer":)"
         R"({"url":"https://x/Lumetra-1.6.0.run","sha256":")" + std::string(64, 'a') + R"(","bytes":1234}})";
  ReleaseInfo info = QueryLatestRelease(base, "1.5.11", "lumetra pro");
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.error, "");
  EXPECT_TRUE(info.updateAvailable);
  EXPECT_TRUE(info.InstallerOffered());
  EXPECT_EQ(info.installerBytes, 1234);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The base URL ends in a slash, yet the path starts with a single one; the space in the product
  // arrives as %20.
  EXPECT_EQ(requests[0].path, "/api/release/latest?ui=2&from=1.5.11&product=lumetra%20pro");
  EXPECT_NE(requests[0].head.find("User-Agent: " + MainProductProfile().userAgent + "\r\n"), std::string::npos);

  struct Case {
    const char* body;
    int status;
    bool ok;
    const char* error;  // prefix; nullptr: any non-empty text
  };
  // A 200 answer keeps ok true even when its body is unusable, and only error tells. The installer
  // without a sha256 is no error, but it is not offered.
  const Case cases[] = {
      {"{}", 200, true, "missing version in release payload"},
      {"[]", 200, true, nullptr},
      {"not json", 200, true, nullptr},
      {R"({"version":"2","installer":"text"})", 200, true, ""},
      {R"({"version":"2","installer":{"url":"https://x/Lumetra-2.run","bytes":5}})", 200, true, ""},
      {"", 503, false, "update check HTTP 503"},
  };
  for (const Case& c : cases) {
    body = c.body;
    status = c.status;
    info = QueryLatestRelease(base, "1.5.11", "lumetra");
    EXPECT_EQ(info.ok, c.ok) << c.body;
    if (c.error)
      EXPECT_EQ(info.error, c.error) << c.body;
    else
      EXPECT_FALSE(info.error.empty()) << c.body;
    EXPECT_FALSE(info.InstallerOffered()) << c.body;
  }
  EXPECT_EQ(QueryLatestRelease("", "1.5.11", "lumetra").error, "missing server URL or version");
}

TEST(ReleaseCheck, TheCheckRunsOncePerRunOnItsOwnThread) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{200, R"({"version":"1.5.11"})"}; });
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  checker.StartCheck(server.BaseUrl());
  checker.StartCheck(server.BaseUrl());
  lumetra::testing::WaitUntil([&] { return checker.Done(); });
  // Stops the test if the wait ran out, before info is read.
  ASSERT_TRUE(checker.Done());
  EXPECT_TRUE(checker.info.ok);
  EXPECT_FALSE(checker.info.updateAvailable);
  // One request for two StartCheck calls shows that the second was ignored.
  EXPECT_EQ(server.Requests().size(), 1u);

  ReleaseChecker offline("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  offline.StartCheck("");
  // No wait is needed: without a URL the check is done when StartCheck returns.
  EXPECT_TRUE(offline.Done());
  EXPECT_FALSE(offline.info.updateAvailable);
  EXPECT_EQ(offline.info.error, "no update service is configured");
}

}  // namespace

namespace {

TEST(ReleaseNotes, HeadingsAreVersionsAloneOrFollowedByADash) {
  // A heading needs all three numbers, so "1.6" is ordinary text.
  const std::pair<const char*, bool> lines[] = {
      {"1.6.0", true}, {"1.6.0 - winter 2026", true}, {"1.6.0: fixes", false}, {"1.6", false}, {"faster", false},
  };
  for (const auto& [line, heading] : lines) EXPECT_EQ(IsReleaseNotesHeading(line), heading) << line;
}

}  // namespace
