/*
 * Drives the session from the test thread with scripted transports and a fixed host, so no network
 * is involved. Most tests ask a question, pump the tool calls until the session is no longer busy,
 * then compare the ending, the transcript and the request bodies that were sent. A gated transport
 * holds a post open to test cancelling and destroying the session in mid-request. Hosts and lists
 * of sent bodies are declared before the sessions that point to them, so they are destroyed later.
 */
#include "app/assistant/assistant_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/assistant/assistant_texts.h"
#include "tests/support/wait_until.h"

namespace {

using json = nlohmann::json;

// Answers the posts from a script and keeps what was sent.
class RepeatingTransport : public IAssistantTransport {
 public:
  explicit RepeatingTransport(std::deque<PostResult> script, std::vector<std::string>* sent)
      : script_(std::move(script)), sent_(sent) {}
  // Called on the worker thread. The tests read the sent bodies without a lock, which works
  // because they first see Busy() turn false under the session's mutex.
  PostResult Post(const std::string&, const std::vector<std::string>&, const std::string& body, int32_t) override {
    sent_->push_back(body);
    // This answer has no stop reason, which the loop treats as a finished answer.
    if (script_.empty()) return {true, 200, R"({"content":[{"type":"text","text":"done"}]})", ""};
    PostResult r = script_.front();
    // Keeping the last entry lets a script with a single tool request stand for a model that asks
    // for tools forever.
    if (script_.size() > 1) script_.pop_front();  // the last answer repeats
    return r;
  }

 private:
  std::deque<PostResult> script_;
  // Borrowed from the test, so the list must outlive the last post.
  std::vector<std::string>* sent_;
};

// RunTool fails for any name and leaves a note, so a result reading "no ..." shows that the call
// reached the host and not a built-in tool.
class TestHost : public IAssistantHost {
 public:
  std::string ProductName() override { return "Lumetra"; }
  std::string ProductDescription() override { return "stereo plotting"; }
  std::string ProjectTopics() override { return "blocks, pairs"; }
  std::string HostText(const std::string& key) override { return key == "help.body" ? "own help" : ""; }
  std::string UiLanguage() override { return language; }
  std::string ManualText() override { return "manual"; }
  std::string ProjectState() override { return "{\"blocks\":1}"; }
  std::string LogTail(int lines) override { return "tail of " + std::to_string(lines); }
  std::vector<HostToolSpec> ToolSchemas() override { return tools; }
  HostToolResult RunTool(const std::string& name, const std::string&) override { return {false, "no " + name, "note"}; }
  bool ConsentGiven() override { return consent; }
  void GiveConsent() override { consent = true; }
  std::vector<std::string> SampleQuestions() override { return {}; }
  std::string language = "en";
  bool consent = true;
  std::vector<HostToolSpec> tools;
};

PostResult Ok(const std::string& body) { return {true, 200, body, ""}; }
// Names a built-in tool, so the scripts that use it need no host tools.
const std::string kToolUse =
    R"({"stop_reason":"tool_use","content":[{"type":"tool_use","id":"t","name":"read_log","input":{"lines":5}}]})";

AssistantRoute ServiceRoute() {
  AssistantRoute r;
  r.kind = 1;
  r.url = "https://ai.example/api/ai/chat";
  return r;
}

// Runs the session's tool calls until the question has ended.
void Pump(AssistantSession& session) {
  // Without the RunPendingTool calls a question that asks for a tool would never end, as the
  // worker waits for the result.
  lumetra::testing::WaitUntil([&] { return !session.Busy(); }, [&] { session.RunPendingTool(); },
                              std::chrono::milliseconds(1));
}

TEST(AssistantSession, EndingsOfAQuestion) {
  struct Case {
    const char* name;
    std::deque<PostResult> script;
    AssistantEnd end;
    std::string error;         // the Error entry's text, "" when none
    // Two stands for question and answer; four adds the tool request and its results between them;
    // zero means the question was rolled back.
    size_t conversationAfter;  // messages kept
    // One post per model answer: a tool round and its answer make two, and the endless tool
    // requests stop at the limit of twelve.
    size_t requests;
  };
  const std::string en = "en";
  const Case cases[] = {
      {"answer", {Ok(R"({"stop_reason":"end_turn","content":[{"type":"text","text":"Do this."}]})")},
       AssistantEnd::Answered, "", 2, 1},
      {"a tool, then the answer", {Ok(kToolUse), Ok(R"({"content":[{"type":"text","text":"ok"}]})")},
       AssistantEnd::Answered, "", 4, 2},
      {"credentials refused", {{true, 403, "{}", ""}}, AssistantEnd::SessionRefused, AssistantText("err.session", en), 0, 1},
      {"server error", {{true, 500, "{}", ""}}, AssistantEnd::ServerError, AssistantText("err.server", en) + " (HTTP 500)", 0, 1},
      {"no connection", {{false, 0, "", "timed out"}}, AssistantEnd::TransportFailed,
       AssistantText("err.transport", en) + " (timed out)", 0, 1},
      {"unreadable", {Ok("<html>")}, AssistantEnd::BadAnswer, AssistantText("err.bad_answer", en), 0, 1},
      {"refusal", {Ok(R"({"stop_reason":"refusal","content":[]})")}, AssistantEnd::Refused, AssistantText("err.refusal", en), 0, 1},
      {"cut off without tools", {Ok(R"({"stop_reason":"max_tokens","content":[{"type":"text","text":"par"}]})")},
       AssistantEnd::Truncated, AssistantText("err.truncated", en), 2, 1},
      {"tools without end", {Ok(kToolUse)}, AssistantEnd::TooManySteps, AssistantText("err.too_many_steps", en), 0, 12},
  };
  // Each case gets a session of its own, so the counts start from an empty conversation.
  for (const Case& c : cases) {
    TestHost host;
    std::vector<std::string> sent;
    AssistantSession session(&host, std::make_unique<RepeatingTransport>(c.script, &sent));
    session.SetRoute(ServiceRoute());
    // The trailing spaces and line break must be gone from the transcript entry compared below.
    ASSERT_TRUE(session.Ask("How do I orient the block?  \n")) << c.name;
    Pump(session);
    EXPECT_FALSE(session.Busy()) << c.name;
    EXPECT_EQ(session.LastEnd(), c.end) << c.name;
    EXPECT_EQ(sent.size(), c.requests) << c.name;
    const auto transcript = session.Transcript();
    ASSERT_FALSE(transcript.empty()) << c.name;
    EXPECT_EQ(transcript[0].text, "How do I orient the block?") << c.name;
    // A successful ending adds no Error entry, while a failed one puts its message last.
    if (c.error.empty())
      EXPECT_NE(transcript.back().kind, TranscriptKind::Error) << c.name;
    else
      EXPECT_EQ(transcript.back().text, c.error) << c.name;
    // The next question carries what the conversation kept.
    sent.clear();
    // The conversation is private to the session, so its length is read from the next request:
    // after a plain answer that is 2 kept messages plus the new question, 3 in all.
    session.Ask("next");
    Pump(session);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(json::parse(sent[0])["messages"].size(), c.conversationAfter + 1) << c.name;
  }
}

TEST(AssistantSession, ToolResultsGoBackAndTheHostRunsOnTheCallingThread) {
  TestHost host;
  // A host tool named like a built-in one is described, but the built-in one runs.
  host.tools = {{"open_window", "opens", R"({"type":"object"})", "Opening"},
                {"read_log", "the host's own", R"({"type":"object"})", ""}};
  std::vector<std::string> sent;
  // One answer with two calls: the first goes to the host, the second to the built-in tool. Both
  // must be answered before the next post.
  const std::string hostToolUse =
      R"({"stop_reason":"tool_use","content":[{"type":"tool_use","id":"a","name":"open_window"},)"
      R"({"type":"tool_use","id":"b","name":"read_log","input":{"lines":1000}}]})";
  AssistantSession session(&host, std::make_unique<RepeatingTransport>(
                                      std::deque<PostResult>{Ok(hostToolUse), Ok(R"({"content":[]})")}, &sent));
  session.SetRoute(ServiceRoute());
  ASSERT_TRUE(session.Ask("q"));
  Pump(session);
  ASSERT_EQ(sent.size(), 2u);
  const json described = json::parse(sent[0])["tools"];
  // The built-in description and the host's are both sent, hence two of the same name.
  EXPECT_EQ(std::count_if(described.begin(), described.end(), [](const json& t) { return t["name"] == "read_log"; }), 2);
  const json results = json::parse(sent[1])["messages"].back()["content"];
  ASSERT_EQ(results.size(), 2u);
  // Results keep the order of the calls. The host's failure is marked as an error, while the
  // successful result has no such field at all.
  EXPECT_EQ(results[0]["content"], "no open_window");
  EXPECT_EQ(results[0]["is_error"], true);
  // The model asked for 1000 lines and the built-in tool caps this at 400. The text comes from
  // LogTail, which proves that RunTool was not used for this name.
  EXPECT_EQ(results[1]["content"], "tail of 400");
  EXPECT_FALSE(results[1].contains("is_error"));
  const auto transcript = session.Transcript();
  // The second answer has empty content and adds no Answer entry, so a tool note is still the last
  // one.
  EXPECT_EQ(transcript.back().kind, TranscriptKind::ToolNote);
}

TEST(AssistantSession, QuestionsThatNeverStartAndACancelDuringATool) {
  TestHost host;
  std::vector<std::string> sent;
  AssistantSession session(&host, std::make_unique<RepeatingTransport>(std::deque<PostResult>{Ok(kToolUse)}, &sent));
  // Blank after trimming, so it is dropped without a trace; the single transcript entry checked
  // below comes from the missing route.
  EXPECT_FALSE(session.Ask("  \n\r\n"));
  EXPECT_FALSE(session.Ask("no route yet"));
  EXPECT_EQ(session.LastEnd(), AssistantEnd::NoRoute);
  ASSERT_EQ(session.TranscriptSize(), 1u);
  EXPECT_EQ(session.Transcript()[0].text, AssistantText("err.no_route", "en"));
  session.SetRoute(ServiceRoute());
  host.consent = false;
  EXPECT_FALSE(session.Ask("no consent"));
  EXPECT_EQ(session.LastEnd(), AssistantEnd::ConsentMissing);
  // Missing consent is recorded in LastEnd but adds nothing to the transcript.
  EXPECT_EQ(session.TranscriptSize(), 1u);
  host.consent = true;
  // The schema text cannot be parsed, so the question is turned down before a worker starts.
  host.tools = {{"broken", "d", "not json", ""}};
  EXPECT_FALSE(session.Ask("bad tools"));
  EXPECT_EQ(session.LastEnd(), AssistantEnd::BadAnswer);
  host.tools.clear();

  ASSERT_TRUE(session.Ask("wait for the tool"));
  // This phase is set just before the call is handed over, so the worker is at the tool or about
  // to reach it. The cancel works in both cases, because the wait checks the flag before sleeping.
  lumetra::testing::WaitUntil([&] { return session.PhaseText() == AssistantText("phase.log", "en"); });
  EXPECT_FALSE(session.Ask("while busy"));
  session.Cancel();  // the tool is never run
  lumetra::testing::WaitUntil([&] { return !session.Busy(); });
  EXPECT_EQ(session.LastEnd(), AssistantEnd::Cancelled);
  // A session that is not busy reports zero and not the time since the last question.
  EXPECT_EQ(session.ElapsedSeconds(), 0);
  session.Reset();
  EXPECT_EQ(session.TranscriptSize(), 0u);
  EXPECT_EQ(session.Text("help.body"), "own help");
}

// A transport whose post waits until the test lets it answer; it tells when
// it is posting and when it was destroyed.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // The two atomics are polled by the test without taking the mutex.
  std::atomic<bool> posting{false};
  std::atomic<bool> destroyed{false};
  void Open() {
    {
      // Set under the mutex so that a post about to wait cannot miss the notification. The gate
      // stays open afterwards, and later posts pass straight through.
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

class GatedTransport : public IAssistantTransport {
 public:
  explicit GatedTransport(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  // Runs when the session's shared state is released, on whichever thread drops the last
  // reference. The gate is shared, so the test can still read the flag after the transport is
  // gone.
  ~GatedTransport() override { gate_->destroyed = true; }
  PostResult Post(const std::string&, const std::vector<std::string>&, const std::string&, int32_t) override {
    // Raised before the wait, so a test that sees it knows the request is in flight.
    gate_->posting = true;
    std::unique_lock lock(gate_->mutex);
    gate_->opened.wait(lock, [&] { return gate_->open; });
    return Ok(R"({"stop_reason":"end_turn","content":[{"type":"text","text":"late"}]})");
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// While a post is in flight: a question asked meanwhile is refused and leaves
// the cancel standing; the session goes away without waiting, and the worker
// destroys the transport once the post has returned.
TEST(AssistantSession, ARequestInFlightIsCancelledOrOutlivesTheSession) {
  // The sessions keep only a plain pointer to the host, so it is declared outside both parts of
  // the test.
  TestHost host;
  {
    const auto gate = std::make_shared<Gate>();
    AssistantSession session(&host, std::make_unique<GatedTransport>(gate));
    session.SetRoute(ServiceRoute());
    ASSERT_TRUE(session.Ask("first"));
    ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return gate->posting.load(); }));
    const UsageTotals before = session.LastUsage();
    session.Cancel();
    // The session stays busy after Cancel until the post returns, so a new question is still
    // turned down and the clock keeps running.
    EXPECT_FALSE(session.Ask("while busy"));
    EXPECT_GT(session.ElapsedSeconds(), 0);
    gate->Open();
    ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return !session.Busy(); }));
    // The transport did deliver a valid answer, but the cancel is checked first, so "late" does
    // not reach the transcript.
    EXPECT_EQ(session.LastEnd(), AssistantEnd::Cancelled);
    EXPECT_EQ(session.LastUsage().inputTokens, before.inputTokens);
    EXPECT_EQ(session.Transcript().back().text, AssistantText("err.cancelled", "en"));
  }
  const auto gate = std::make_shared<Gate>();
  // Held by pointer so that the test can destroy the session while the post is still waiting.
  auto session = std::make_unique<AssistantSession>(&host, std::make_unique<GatedTransport>(gate));
  session->SetRoute(ServiceRoute());
  ASSERT_TRUE(session->Ask("left behind"));
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return gate->posting.load(); }));
  session.reset();  // returns with the post still waiting
  // The worker's reference to the shared state keeps the transport alive during its own call; it
  // goes only after the gate opens and the worker ends.
  EXPECT_FALSE(gate->destroyed.load());
  gate->Open();
  EXPECT_TRUE(lumetra::testing::WaitUntil([&] { return gate->destroyed.load(); }));
}

// The language is matched by its lowercase beginning: "it_IT" selects Italian, while "IT" and an
// empty string fall back to English. An unknown key comes back unchanged.
TEST(AssistantTexts, LanguagesAndUnknownKeys) {
  EXPECT_EQ(AssistantText("err.cancelled", "it_IT"), "Annullato.");
  EXPECT_EQ(AssistantText("err.cancelled", "IT"), "Cancelled.");
  EXPECT_EQ(AssistantText("err.cancelled", ""), "Cancelled.");
  EXPECT_EQ(AssistantText("lmtr.menu.file", "it"), "lmtr.menu.file");
}

}  // namespace
