/*
 * Checks the wire format in both directions and the assistant's tool helpers: tool schemas, the
 * log line count, manual text and the log tail. Requests are built for a service route and for a
 * default one and compared member by member. Answers are fed in as literal bodies, many of them
 * damaged, to pin down what the readers return in place of throwing. The log tests write real
 * files into a test folder.
 */
#include "app/assistant/assistant_format.h"

#include <gtest/gtest.h>

#include "app/assistant/assistant_tools.h"
#include "tests/support/test_folder.h"

namespace {

using json = nlohmann::json;

TEST(AssistantFormat, RequestsCarryTwoCacheMarksAndTheContextOnlyOnTheServiceRoute) {
  AssistantRoute route;
  route.kind = 1;
  route.url = "https://ai.example/api/ai/chat";
  route.bearerToken = "t0k";
  EXPECT_EQ(AssistantRequestUrl(route), route.url);
  EXPECT_EQ(AssistantRequestHeaders(route),
            (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer t0k"}));
  // The context message has two content blocks; the checks below expect the cache mark on the
  // second, the last one, only.
  const json messages = json::array({BuildContextMessage("{}", "log", "Why?")});
  const ServiceContext context{true, "it", "stereo plotting", "blocks, pairs"};
  const json request = BuildAssistantRequest(route, "<manual>", json::array(), messages, "", context);
  EXPECT_EQ(request["output_config"]["effort"], "medium");
  EXPECT_EQ(request["system"][0]["cache_control"]["type"], "ephemeral");
  EXPECT_EQ(request["messages"][0]["content"][1]["cache_control"]["type"], "ephemeral");
  EXPECT_FALSE(request["messages"][0]["content"][0].contains("cache_control"));
  EXPECT_FALSE(messages[0]["content"][1].contains("cache_control"));  // the caller's copy untouched
  EXPECT_EQ(request["qv3d"]["locale"], "it");
  // Searching backwards from position 0 tests for a prefix. "messages" sorts before
  // "output_config", "qv3d", "system" and "tools", so it must open the body.
  EXPECT_EQ(SerializeAssistantRequest(request).rfind("{\"messages\":", 0), 0u);  // compact, keys sorted

  // The default kind is 0: no URL and no Authorization line. The context below is marked present
  // and must still be left out, since the route decides.
  AssistantRoute none;
  EXPECT_EQ(AssistantRequestUrl(none), "");
  EXPECT_EQ(AssistantRequestHeaders(none).size(), 1u);
  // An empty message list has no last message to mark and must pass through unchanged.
  const json bare = BuildAssistantRequest(none, "s", json::array(), json::array(), "high", context);
  EXPECT_FALSE(bare.contains("qv3d"));
  EXPECT_EQ(bare["messages"], json::array());
  EXPECT_EQ(bare["output_config"]["effort"], "high");
}

TEST(AssistantFormat, AnswersAndErrorsAreReadWithoutThrowing) {
  // The first tool call has no input and the second an empty object; both must read as "{}". The
  // fraction 12.9 is cut to 12, and the absent output count is 0.
  AssistantAnswer a = ParseAssistantAnswer(
      R"({"stop_reason":"tool_use","content":[{"type":"text","text":"A"},{"type":"tool_use","id":"t1","name":"read_log"},)"
      R"({"type":"text","text":"B"},{"type":"tool_use","id":"t2","name":"x","input":{}}],"usage":{"input_tokens":12.9}})");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, "A\n\nB");
  ASSERT_EQ(a.toolCalls.size(), 2u);
  EXPECT_EQ(a.toolCalls[0].input, "{}");
  EXPECT_EQ(a.toolCalls[1].input, "{}");
  EXPECT_EQ(a.usage.inputTokens, 12);
  EXPECT_EQ(a.usage.outputTokens, 0);
  // Counts beyond the 64-bit range, as a damaged answer may hold, stay at its ends.
  const AssistantAnswer huge = ParseAssistantAnswer(
      R"({"content":[],"usage":{"input_tokens":1e300,"output_tokens":-1e300,"cache_read_input_tokens":18446744073709551615}})");
  ASSERT_TRUE(huge.ok);
  EXPECT_EQ(huge.usage.inputTokens, INT64_MAX);
  EXPECT_EQ(huge.usage.outputTokens, INT64_MIN);
  EXPECT_EQ(huge.usage.cacheReadInputTokens, INT64_MAX);

  // "[]" is valid JSON but not an object, so it shares the first error. The last body has a
  // content array, but the numeric type of its block spoils the whole answer.
  const std::pair<const char*, const char*> bad[] = {
      {"<html>busy</html>", "answer is not JSON"},
      {"[]", "answer is not JSON"},
      {R"({"content":"text"})", "answer without content"},
      {R"({"content":[{"type":7}]})", "answer without content"},
  };
  for (const auto& [body, error] : bad) {
    const AssistantAnswer r = ParseAssistantAnswer(body);
    EXPECT_FALSE(r.ok) << body;
    EXPECT_EQ(r.error, error) << body;
  }
  EXPECT_TRUE(ParseAssistantAnswer(R"({"content":[]})").ok);

  // The numeric code is passed over, so the type supplies the text.
  AssistantError e = ParseAssistantError(R"({"error":{"code":429,"type":"rate_limit","message":"slow down"}})");
  EXPECT_EQ(e.code, "rate_limit");
  EXPECT_EQ(e.message, "slow down");
  e = ParseAssistantError(std::string(1000, 'x'));
  EXPECT_EQ(e.message.size(), 300u);
  EXPECT_EQ(e.code, "");
}

// One host tool after the two built-in ones makes three. The schema "[1]" parses as JSON but is
// not an object, and the error must name the tool it belongs to.
TEST(AssistantTools, BuiltInToolsComeFirstAndBadHostSchemasStopTheQuestion) {
  json tools;
  std::string error;
  ASSERT_TRUE(AssistantToolSchemas({{"orient", "d", R"({"type":"object"})", ""}}, tools, error));
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "read_project_state");
  EXPECT_EQ(tools[1]["name"], "read_log");
  EXPECT_EQ(tools[2]["input_schema"]["type"], "object");
  EXPECT_FALSE(AssistantToolSchemas({{"bad", "d", "[1]", ""}}, tools, error));
  EXPECT_EQ(error, "tool bad: input schema is not a JSON object");
  // Requests are held between 20 and 400 lines: 1000 gives 400 and 5 gives 20. A fraction, a
  // missing member or unreadable input gives 100.
  const std::pair<const char*, int> counts[] = {
      {R"({"lines":1000})", 400}, {R"({"lines":5})", 20}, {R"({"lines":50.5})", 100}, {"not json", 100}, {"{}", 100}};
  for (const auto& [input, lines] : counts) EXPECT_EQ(ReadLogLineCount(input), lines) << input;
}

TEST(AssistantTools, ManualPagesBecomePlainLines) {
  // Entities are decoded once: "&amp;lt;" must become "&lt;" and not "<", and the unknown "&copy;"
  // stays as written. An unclosed tag swallows the rest, and a "<" inside a script must not end
  // the skipping early.
  const std::pair<const char*, const char*> pages[] = {
      {"<p>two&nbsp;words</p><p>second</p>", "two words\nsecond"},
      {"<ul><li>one</li><li>two</li></ul>", "- one\n- two"},
      {"<tr><td>a</td><td>b</td></tr>", "ab"},
      {"&amp;lt; &copy;", "&lt; &copy;"},
      {"keep <b unclosed rest", "keep"},
      {"<script>x<y</script><style>p{}</style>text", "text"},
  };
  for (const auto& [html, text] : pages) EXPECT_EQ(ManualTextFromHtml(html), text) << html;
  EXPECT_EQ(WrapManualText("m"), "<manual>\nm\n</manual>\n");
}

TEST(AssistantTools, TheLogTailReadsOnlyTheEndOfTheLog) {
  TestFolder folder;
  std::string log;
  // Written with CRLF ends: the seven characters compared below would end in "\r" if the reader
  // kept them.
  for (int i = 0; i < 10; ++i) log += "line " + std::to_string(i) + "\r\n";
  WriteWholeFile(folder / "a.log", log);
  const std::string tail = ReadLogTail(folder / "a.log", 400);
  EXPECT_EQ(tail.substr(0, 7), "line 0\n");
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 10);
  // The newline at the end of the file must not count as an extra empty line, or only two lines
  // would come back.
  EXPECT_EQ(ReadLogTail(folder / "a.log", 3), "line 7\nline 8\nline 9\n");
  std::string wide;
  // Each line has 301 bytes, 6020 in all. All 20 lines are asked for and fewer must come back, so
  // the tail is limited in bytes as well as in lines.
  for (int i = 0; i < 20; ++i) wide += std::string(300, 'a' + i % 26) + "\n";
  WriteWholeFile(folder / "b.log", wide);
  const std::string cut = ReadLogTail(folder / "b.log", 20);
  EXPECT_LT(std::count(cut.begin(), cut.end(), '\n'), 20);
  EXPECT_EQ(ReadLogTail(folder / "missing.log", 20), "");
}

}  // namespace
