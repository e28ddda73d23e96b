/*
 * Checks HttpClient and UrlEncode from the outside: loopback servers answer from a lambda and
 * record the requests they saw, and the test of the default cap uses a fake service. The cases
 * cover statuses, time-outs, the cap on an answer, clients made on several threads at once, and
 * the encoding of single bytes.
 */
#include "app/support/http_client.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/fake_service.h"
#include "tests/support/loopback_http_server.h"

namespace {

using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

TEST(HttpClient, AnswersOfEveryStatusAreReturnedAndRedirectsNotFollowed) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) -> HttpAnswer {
    if (r.path == "/missing") return {404, "no such page"};
    if (r.path == "/moved") return {302, "", "Location: /elsewhere\r\n"};
    return {200, "{\"ok\":true}"};
  });
  const HttpClient client(4000, "Lumetra test");
  const HttpResponse missing = client.Get(server.BaseUrl() + "/missing");
  // libcurl fails on a 4xx only with CURLOPT_FAILONERROR, which Perform leaves unset, so the 404
  // arrives with its body.
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such page");
  EXPECT_EQ(missing.error, "");

  const HttpResponse moved = client.Get(server.BaseUrl() + "/moved");
  EXPECT_TRUE(moved.ok);
  EXPECT_EQ(moved.status, 302);

  // Holds a two-byte UTF-8 character and the six-character escape for a zero, so the exact
  // comparison below would show any re-encoding.
  const std::string body("{\"a\":\"\xC3\xA9\",\"z\":\"\\u0000\"}");
  const HttpResponse posted = client.PostJson(server.BaseUrl() + "/api/x", body);
  EXPECT_EQ(posted.status, 200);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the redirect's target was not fetched
  // Index 2 is the POST, after /missing at 0 and /moved at 1.
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, body);
  EXPECT_NE(requests[2].head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(requests[2].head.find("Accept: application/json"), std::string::npos);
  EXPECT_NE(requests[0].head.find("User-Agent: Lumetra test"), std::string::npos);
}

TEST(HttpClient, AServiceThatNeverAnswersTimesOutAndNoServiceFailsTheTransfer) {
  LoopbackHttpServer silent([](const HttpRequestSeen&) { return HttpAnswer{}; }, /*silent=*/true);
  const HttpResponse late = HttpClient(300, "t").Get(silent.BaseUrl() + "/");
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.status, 0);
  // libcurl's text for an expired time-out contains this word.
  EXPECT_NE(late.error.find("Timeout"), std::string::npos) << late.error;

  // A port nobody listens on (the server above is gone with its scope below).
  std::string closedUrl;
  { LoopbackHttpServer gone([](const HttpRequestSeen&) { return HttpAnswer{}; }); closedUrl = gone.BaseUrl(); }
  const HttpResponse refused = HttpClient(2000, "t").Get(closedUrl + "/");
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.error.empty());
}

TEST(HttpClient, AnAnswerBeyondTheCapFailsTheRequest) {
  // The number passed is 4194304 + 4194304 = 8388608, twice the default cap.
  lumetra::testing::FakeService big("big", std::to_string(kHttpAnswerLimit + (4u << 20)));
  if (!big.Started()) GTEST_SKIP() << "fake service not found";
  const HttpResponse r = lumetra::testing::FakeService::Once<HttpResponse>(
      [&] { return HttpClient(20000, "t").Get(big.Url("/api/release/latest")); },
      [](const HttpResponse& r) { return r.error.find("Couldn't connect") != std::string::npos; });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the answer is larger than " + std::to_string(kHttpAnswerLimit) + " bytes");
  // Perform drops what was gathered before the cap, so no cut-off text is left to parse.
  EXPECT_TRUE(r.body.empty());

  LoopbackHttpServer small([](const HttpRequestSeen&) { return HttpAnswer{200, std::string(1000, 'x')}; });
  // The cap is inclusive: 1000 bytes pass at 1000 and fail at 999.
  EXPECT_TRUE(HttpClient(4000, "t", 1000).Get(small.BaseUrl() + "/").ok);
  EXPECT_EQ(HttpClient(4000, "t", 999).Get(small.BaseUrl() + "/").error, "the answer is larger than 999 bytes");
}

TEST(HttpClient, ClientsMadeOnManyThreadsShareOneInitialisation) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{204, ""}; });
  std::vector<std::thread> threads;
  // Sized up front, so that each thread writes its own element and no lock is needed.
  std::vector<long> status(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { status[size_t(i)] = HttpClient(4000, "t").Get(server.BaseUrl() + "/").status; });
  for (auto& t : threads) t.join();
  for (long s : status) EXPECT_EQ(s, 204);
}

TEST(UrlEncode, KeepsUnreservedBytesAndEncodesTheRest) {
  EXPECT_EQ(UrlEncode("1.5.11"), "1.5.11");
  EXPECT_EQ(UrlEncode("a b&c/d~_-"), "a%20b%26c%2Fd~_-");
  // Encoding works on bytes, not characters: a lone 0xE9 is not valid UTF-8 and still becomes one
  // escape.
  EXPECT_EQ(UrlEncode("\xE9"), "%E9");
}

}  // namespace
