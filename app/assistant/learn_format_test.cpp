/*
 * Drives the learning conversation against scripted answers, so that no request leaves the
 * machine. Most tests build a small delivery on disk, queue the answers that Velmo would give,
 * call LearnFormat and then compare the outcome with the request bodies the transport recorded.
 * The helpers Answer, Call and Proposal nest: a proposal becomes the input of a call, and calls
 * make up the content of an answer. The later tests go through LearnJob instead, where the
 * conversation runs on a worker thread and the test has to wait before it reads a result. The
 * message, repair and proposal-reading functions are also called directly.
 */
#include "app/assistant/learn_format.h"

#include <gtest/gtest.h>
#include "base/json.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <thread>

#include "app/assistant/scripted_transport_test.h"
#include "app/assistant/rpc_fixture_test.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumetra::DeliveryDocument;
using lumetra::DeliveryRequest;
using lumetra::LearnOutcome;

// Each answer carries the same usage. Input and cache-read tokens are summed by the learning, so
// one answer adds 100 + 5 = 105 to tokensIn and 20 to tokensOut; the totals expected in the tests
// are multiples of these.
PostResult Answer(json content, const char* stop = "tool_use") {
  json body = {{"content", content}, {"stop_reason", stop},
               {"usage", {{"input_tokens", 100}, {"output_tokens", 20}, {"cache_read_input_tokens", 5}}}};
  return Answered(body.dump());
}

// The id matters: the result sent back in the next request names it as tool_use_id, which is how a
// refusal is tied to its call.
json Call(const std::string& id, const std::string& name, json input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

// Only the file pattern decides here whether a proposal passes. "{stem}" stands for the scene's
// name without extension, so for scene.tif "{stem}_GEOM.DAT" finds scene_GEOM.DAT, while
// "{stem}.NOPE" finds nothing and is refused.
json Proposal(const std::string& file, const std::string& explanation = "from the guide") {
  return {{"id", "odd-rpc"}, {"title", "Odd RPC"}, {"sensors", json::array()}, {"files", {file}},
          {"section", ""}, {"names", json::array()}, {"order", "B"}, {"firstPixel", "center0"},
          {"heights", "ellipsoid"}, {"provenance", ""}, {"explanation", explanation}};
}


// A delivery with one RPC text that passes the checks once a description names its file, and a
// route that LearnFormat accepts.
class LearnFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene lies two folders below DELIVERY, which makes DELIVERY the delivery folder; file
    // names in the messages therefore start with PROD.
    fs::create_directories(folder / "DELIVERY" / "PROD" / "IMG");
    scene = folder / "DELIVERY" / "PROD" / "IMG" / "scene.tif";
    // The scene is no real image. The learning takes the image size from the request, so width and
    // height below must suit the RPC text.
    WriteWholeFile(scene, "not read");
    WriteWholeFile(scene.parent_path() / "scene_GEOM.DAT", CubicRpcText());
    request.scene = scene;
    request.width = 12000;
    request.height = 10000;
    // The size is stated, not measured: the file's heading in the first message repeats it as "100
    // bytes".
    request.documents = {DeliveryDocument{scene.parent_path() / "scene_GEOM.DAT", 1, 100, 0, true}};
    // A default AssistantRoute ends the conversation with "no_route" before anything is sent, so
    // these fields must be filled in.
    route.kind = 1;
    route.url = "https://velmo.example/v1/messages";
    route.bearerToken = "t";
  }
  TestFolder folder;
  fs::path scene;
  DeliveryRequest request;
  AssistantRoute route;
};

TEST_F(LearnFormatTest, ARefusedProposalGoesBackAndTheCorrectedOnePasses) {
  std::vector<ScriptedTransport::Seen> seen;
  // The text block before the call checks that the tool call is found at any place in the content,
  // not just at the first.
  ScriptedTransport transport({Answer({{{"type", "text"}, {"text", "Trying."}}, Call("c1", "propose_rpc_format",
                                                                                      Proposal("{stem}.NOPE"))}),
                               Answer({Call("c2", "propose_rpc_format", Proposal("{stem}_GEOM.DAT", "page 12"))})},
                              &seen);
  std::atomic<int32_t> attempt{0}, phase{0};
  const LearnOutcome out = lumetra::LearnFormat(request, route, transport, nullptr, &attempt, &phase);
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.status, "");
  EXPECT_EQ(out.message, "");
  EXPECT_EQ(out.attempts, 2);
  EXPECT_EQ(attempt.load(), 2);
  // LearnFormat leaves the phase at checking. The finished phase is seen only through LearnJob, in
  // the test that runs one learning at a time.
  EXPECT_EQ(phase.load(), lumetra::kLearnChecking);
  ASSERT_TRUE(out.description);
  EXPECT_EQ(out.description->id, "odd-rpc");
  // Proposal sends an empty provenance; reading the proposal puts this fixed text in its place.
  EXPECT_EQ(out.description->provenance, "Velmo, from the delivery's documents");
  EXPECT_EQ(out.rpcFile.filename(), "scene_GEOM.DAT");
  EXPECT_TRUE(out.check.passed);
  EXPECT_LT(out.check.roundTripPx, 0.01);
  EXPECT_EQ(out.explanation, "page 12");
  // Two answers: 2 x (100 + 5) = 210 tokens in and 2 x 20 = 40 out. The refused round counts too.
  EXPECT_EQ(out.tokensIn, 210);
  EXPECT_EQ(out.tokensOut, 40);
  ASSERT_EQ(out.log.size(), 2u);
  // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
  // detail after it free to change.
  EXPECT_EQ(out.log[0].rfind("attempt 1: refused - no description reads an RPC that passes the checks", 0), 0u);
  EXPECT_EQ(out.log[1], "attempt 2: odd-rpc read scene_GEOM.DAT and passed the checks");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url, route.url);
  EXPECT_EQ(seen[0].timeoutMs, 300000);
  EXPECT_EQ(seen[0].body["output_config"]["effort"], "high");
  EXPECT_FALSE(seen[0].body.contains("model"));
  const json& first = seen[0].body["messages"][0]["content"];
  // The scene's description, one block for the ticked file, and the closing instruction.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NE(first[0]["text"].get<std::string>().find("The scene: scene.tif, 12000 x 10000 pixels.\nWhat Lumetra's "
                                                     "readers said: no description reads"),
            std::string::npos);
  EXPECT_EQ(first[1]["text"].get<std::string>().rfind("=== FILE PROD\\IMG\\scene_GEOM.DAT (a file of the scene, 100 "
                                                      "bytes) ===\nlineOffset",
                                                      0),
            0u);
  // The second request carries the answer and the refusal as the tool's error.
  const json& messages = seen[1].body["messages"];
  // The conversation grows by two messages a round: the first user message, the assistant's
  // answer, then the user message with the tool results.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1]["role"], "assistant");
  const json& result = messages[2]["content"][0];
  EXPECT_EQ(result["tool_use_id"], "c1");
  EXPECT_EQ(result["is_error"], true);
  EXPECT_EQ(result["content"].get<std::string>().rfind("Lumetra could not use this description: no description", 0),
            0u);
  EXPECT_NE(result["content"].get<std::string>().find("\nCorrect it and call propose_rpc_format again."),
            std::string::npos);
  EXPECT_EQ(result["cache_control"]["type"], "ephemeral");
}

TEST_F(LearnFormatTest, EveryWayTheConversationEnds) {
  const json error = {{"error", {{"type", "overloaded_error"}, {"message", "busy"}}}};
  const json noRpc = {{"reason", "orbit only"}, {"rigorous_model", "ephemeris"}, {"ask_supplier", "order 42 RPC"}};
  // One refused proposal for each of the kLearnRounds requests, each with another pattern. If that
  // constant changes, this loop and the expected attempts must follow.
  std::deque<PostResult> four;
  for (int i = 0; i < 4; ++i) four.push_back(Answer({Call("c" + std::to_string(i), "propose_rpc_format",
                                                          Proposal("{stem}.X" + std::to_string(i)))}));
  const struct {
    const char* name;
    std::deque<PostResult> answers;
    const char* status;
    const char* message;
    int attempts;
  } cases[] = {
      {"error answer", {PostResult{true, 529, error.dump(), {}}}, "overloaded_error", "Velmo answered 529: busy", 1},
      {"transport", {}, "transport", "Velmo could not be reached: timed out", 1},
      {"not JSON", {PostResult{true, 200, "<html>", {}}}, "answer", "the answer could not be read: answer is not JSON", 1},
      {"refusal", {Answer({{{"type", "text"}, {"text", "No."}}}, "refusal")}, "no_proposal", "Velmo declined to answer", 1},
      {"no tool", {Answer({{{"type", "text"}, {"text", "Hm."}}}, "end_turn")}, "no_proposal",
       "Velmo answered without a proposal", 1},
      {"unknown tool, then no RPC", {Answer({Call("u", "guess", json::object())}), Answer({Call("n", "report_no_rpc", noRpc)})},
       "", "", 2},
      {"four refusals", four, "attempts", "", 4},
  };
  for (const auto& c : cases) {
    std::vector<ScriptedTransport::Seen> seen;
    ScriptedTransport transport(c.answers, &seen);
    const LearnOutcome out = lumetra::LearnFormat(request, route, transport);
    // A report of no RPC is a result but not a success: ok stays false, while noRpc is set and
    // status is empty. An empty status alone therefore does not mean that a description was found.
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.status, c.status) << c.name;
    // An empty expected message skips the comparison; the start of the long reason after four
    // refusals is compared further down.
    if (*c.message) EXPECT_EQ(out.message, c.message) << c.name;
    EXPECT_EQ(out.attempts, c.attempts) << c.name;
    if (std::string(c.name) == "unknown tool, then no RPC") {
      EXPECT_TRUE(out.noRpc);
      EXPECT_EQ(out.explanation, "orbit only");
      EXPECT_EQ(out.rigorous, "ephemeris");
      EXPECT_EQ(out.askSupplier, "order 42 RPC");
      // The unknown tool leaves no line in the log, so the only entry is that of attempt 2.
      EXPECT_EQ(out.log, std::vector<std::string>{"attempt 2: no RPC in the delivery"});
      // The call still gets its result in the next request, with the error as content.
      EXPECT_EQ(seen[1].body["messages"][2]["content"][0]["content"], "unknown tool");
    }
    if (std::string(c.name) == "four refusals") {
      EXPECT_EQ(out.message.rfind("no description reads an RPC that passes the checks", 0), 0u) << out.message;
      EXPECT_EQ(out.log.size(), 4u);
    }
    // The text that came with the refusal is kept as the explanation, so the user can read why.
    if (std::string(c.name) == "refusal") EXPECT_EQ(out.explanation, "No.");
  }

  // No route: nothing is sent.
  std::vector<ScriptedTransport::Seen> seen;
  ScriptedTransport transport({}, &seen);
  const LearnOutcome none = lumetra::LearnFormat(request, AssistantRoute{}, transport);
  EXPECT_EQ(none.status, "no_route");
  EXPECT_TRUE(seen.empty());
  // Stop before a request.
  std::atomic<bool> cancel{true};
  // The flag is looked at before the first request too, so the empty script is never touched.
  EXPECT_EQ(lumetra::LearnFormat(request, route, transport, &cancel).status, "cancelled");
  EXPECT_TRUE(seen.empty());
}

// Several proposals in one answer are all handled: a passed one ends the
// conversation whatever its place, and a refusal after it leaves its reason
// in the message.
TEST_F(LearnFormatTest, APassedProposalEndsTheAnswerItCameInWhateverItsPlace) {
  const json refused = Call("r", "propose_rpc_format", Proposal("{stem}.NOPE", "refused one"));
  const json passed = Call("p", "propose_rpc_format", Proposal("{stem}_GEOM.DAT", "passed one"));
  // The same two calls in both orders. The explanation comes from the proposal handled last,
  // whereas the description and the RPC file stay those of the passed one.
  const struct {
    json calls;
    bool reasonKept;
    const char* explanation;
    std::vector<const char*> log;
  } cases[] = {
      {{refused, passed}, false, "passed one",
       {"attempt 1: refused - no description", "attempt 1: odd-rpc read scene_GEOM.DAT and passed the checks"}},
      {{passed, refused}, true, "refused one",
       {"attempt 1: odd-rpc read scene_GEOM.DAT and passed the checks", "attempt 1: refused - no description"}},
  };
  for (const auto& c : cases) {
    std::vector<ScriptedTransport::Seen> seen;
    ScriptedTransport transport({Answer(c.calls)}, &seen);
    const LearnOutcome out = lumetra::LearnFormat(request, route, transport);
    // ok decides here, not the message: in the second case the message holds the refusal's reason
    // although the learning succeeded.
    EXPECT_TRUE(out.ok) << c.explanation;
    EXPECT_EQ(out.status, "") << c.explanation;
    EXPECT_EQ(out.attempts, 1);
    // A refusal beside a passed proposal starts no further round.
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_TRUE(out.description);
    EXPECT_EQ(out.rpcFile.filename(), "scene_GEOM.DAT");
    EXPECT_EQ(out.explanation, c.explanation);
    EXPECT_EQ(out.message.rfind("no description reads an RPC that passes the checks", 0) == 0, c.reasonKept)
        << out.message;
    ASSERT_EQ(out.log.size(), c.log.size());
    for (size_t k = 0; k < c.log.size(); ++k) EXPECT_EQ(out.log[k].rfind(c.log[k], 0), 0u) << out.log[k];
  }
}

// Stop pressed while a request is in flight: its answer is still handled, and
// the job ends before the next request.
class StoppingTransport : public ScriptedTransport {
 public:
  // Keeps a reference to the flag, so the flag must outlive the transport.
  StoppingTransport(std::deque<PostResult> answers, std::atomic<bool>& cancel, std::vector<Seen>* seen)
      : ScriptedTransport(std::move(answers), seen), cancel_(cancel) {}
  PostResult Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                  int32_t timeoutMs) override {
    // Set on entry to Post, that is after the check that precedes the request; the flag can then
    // take effect only before the next one.
    cancel_ = true;
    return ScriptedTransport::Post(url, headers, body, timeoutMs);
  }

 private:
  std::atomic<bool>& cancel_;
};

TEST_F(LearnFormatTest, StopDuringARequestEndsTheJobBeforeTheNextOne) {
  std::atomic<bool> cancel{false};
  std::vector<ScriptedTransport::Seen> seen;
  StoppingTransport transport({Answer({Call("r", "propose_rpc_format", Proposal("{stem}.NOPE"))})}, cancel, &seen);
  const LearnOutcome out = lumetra::LearnFormat(request, route, transport, &cancel);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.status, "cancelled");
  EXPECT_EQ(out.message, "cancelled");
  // The answered round is counted, logged and its tokens added (100 + 5 = 105); only the second
  // request is left out.
  EXPECT_EQ(out.attempts, 1);
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_EQ(out.log.size(), 1u);
  EXPECT_EQ(out.log[0].rfind("attempt 1: refused - ", 0), 0u);
  EXPECT_EQ(out.tokensIn, 105);
}

// A damaged answer's counts near the top of the range hold the sums there
// instead of wrapping them into negative figures.
TEST_F(LearnFormatTest, TokenSumsHoldAtTheTopOfTheRange) {
  const json huge = std::numeric_limits<std::int64_t>::max();
  // Within one answer the input sum would already overflow: the maximum, plus the maximum from the
  // cache, plus 7. The output sum overflows only when the second answer is added to the first.
  const json usage = {{"input_tokens", huge}, {"output_tokens", huge}, {"cache_read_input_tokens", huge},
                      {"cache_creation_input_tokens", 7}};
  const auto answer = [&](json content) {
    return Answered(json{{"content", content}, {"stop_reason", "tool_use"}, {"usage", usage}}.dump());
  };
  // The unknown tool "lookup" forces a second round, so that the sums across answers are tested as
  // well as those inside one.
  ScriptedTransport transport({answer({Call("u", "lookup", json::object())}),
                               answer({Call("n", "report_no_rpc", {{"reason", "orbit only"}})})});
  const LearnOutcome out = lumetra::LearnFormat(request, route, transport);
  EXPECT_TRUE(out.noRpc);
  EXPECT_EQ(out.attempts, 2);
  EXPECT_EQ(out.tokensIn, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(out.tokensOut, std::numeric_limits<std::int64_t>::max());
}

TEST_F(LearnFormatTest, TheFirstMessageCutsTextsEncodesPdfsAndNamesFilesInTheDelivery) {
  const fs::path big = folder / "DELIVERY" / "notes.txt";
  // Ten bytes over the default textCut, so the heading gives 2097162 bytes and the cut to 2097152.
  WriteWholeFile(big, std::string(2097152 + 10, 'a'));
  const fs::path latin = folder / "DELIVERY" / "PROD" / "caf\xE9.txt";
  // Mixes lone Latin-1 bytes (E9, E0) with a well-formed UTF-8 pair (C3 A9). The first are
  // converted and the pair is kept, so a repair that treated the whole text as Latin-1 would fail
  // here.
  WriteWholeFile(latin, "d\xE9j\xE0 \xC3\xA9");
  const fs::path outside = folder / "elsewhere.pdf";
  WriteWholeFile(outside, "%PDF-1.4 x");
  request.satellite = "K3A";
  // Origin 9 is none of the known values 0 to 2 and gives an empty description, hence "(, 8
  // bytes)" in the heading. The next lines add a PDF outside the delivery, the same one with
  // unknown size, and one that is not ticked.
  request.documents = {DeliveryDocument{big, 1, 2097152 + 10, 2, true}, DeliveryDocument{latin, 1, 8, 9, true},
                       DeliveryDocument{outside, 0, 10, 2, true}, DeliveryDocument{outside, 0, -1, 2, true},
                       DeliveryDocument{outside, 0, 10, 2, false}};
  const json message = json::parse(lumetra::LearnUserMessage(request, ""));
  const json& content = message["content"];
  // The scene's text, four ticked documents and the closing instruction; the unticked PDF makes no
  // block.
  ASSERT_EQ(content.size(), 6u);
  EXPECT_NE(content[0]["text"].get<std::string>().find(", satellite recognised as K3A.\nWhat Lumetra's readers said: "
                                                       "nothing\n"),
            std::string::npos);
  const std::string cut = content[1]["text"];
  EXPECT_EQ(cut.rfind("=== FILE notes.txt (a document of the delivery, 2097162 bytes, cut to its first 2097152 "
                      "bytes) ===\n",
                      0),
            0u);
  // The first "===" directly followed by a line break ends the heading. Taking off its position
  // and those 4 characters leaves the length of the text itself.
  EXPECT_EQ(cut.size() - cut.find("===\n") - 4, 2097152u);
  EXPECT_EQ(content[2]["text"], "=== FILE PROD\\caf\xC3\xA9.txt (, 8 bytes) ===\nd\xC3\xA9j\xC3\xA0 \xC3\xA9");
  EXPECT_EQ(content[3]["type"], "document");
  // The delivery folder is DELIVERY and the PDF lies beside it, so its relative name climbs one
  // level.
  EXPECT_EQ(content[3]["title"], "..\\elsewhere.pdf");
  EXPECT_EQ(content[3]["source"]["data"], "JVBERi0xLjQgeA==");
  // With size -1 the document still gets its block, but with no data.
  EXPECT_EQ(content[4]["source"]["data"], "");
  EXPECT_EQ(content[5]["text"],
            "Write the format description of this scene's RPC and call propose_rpc_format (or report_no_rpc).");

  // The explicit length keeps the NUL inside the string; a plain literal would end at it and test
  // only "a".
  EXPECT_EQ(lumetra::RepairUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  // 80 has no lead byte and C3 has no continuation, so each is taken as a Latin-1 character:
  // U+0080 becomes C2 80, and U+00C3 becomes C3 83.
  EXPECT_EQ(lumetra::RepairUtf8("\x80\xC3"), "\xC2\x80\xC3\x83");
  // The four-byte sequence passes unchanged. F8 cannot begin a UTF-8 sequence and becomes U+00F8,
  // written C3 B8.
  EXPECT_EQ(lumetra::RepairUtf8("\xF0\x9F\x98\x80!\xF8"), "\xF0\x9F\x98\x80!\xC3\xB8");
  // The large text counts as cut, 8 and 10 are the stated sizes, and the unknown size and the
  // unticked file add nothing.
  EXPECT_EQ(lumetra::DocumentBytesToSend(request.documents), 2097152 + 8 + 10);
  const std::string system = lumetra::LearnSystemPrompt("");
  EXPECT_EQ(system.substr(system.size() - 7), "is: en.");
  EXPECT_EQ(json::parse(lumetra::LearnToolSchemas()).size(), 2u);
}

TEST(LearnFormatProposal, ReadsTheToolInputIntoADescription) {
  std::string error;
  EXPECT_FALSE(lumetra::ReadFormatProposal("[1]", &error));
  EXPECT_EQ(error, "the proposal is not a JSON object");
  // The input has no files, title or sensors, and is read all the same: absent fields are no error
  // at this step.
  const json input = {{"id", "x"}, {"order", "auto"}, {"firstPixel", "auto"}, {"heights", "geoid"},
                      {"names", {{{"field", "LINE_OFF"}, {"names", {"A"}}}, {{"field", "LINE_OFF"}, {"names", {"B"}}},
                                 "skipped"}},
                      {"explanation", "not kept"}};
  const auto d = lumetra::ReadFormatProposal(input.dump(), &error);
  ASSERT_TRUE(d) << error;
  // The field named twice yields one entry, with the later list replacing the earlier, and the
  // bare string in the array is passed over.
  ASSERT_EQ(d->names.size(), 1u);
  EXPECT_EQ(d->names[0].second, std::vector<std::string>{"B"});
  EXPECT_EQ(d->provenance, "Velmo, from the delivery's documents");
  EXPECT_EQ(d->heights, lumetra::importers::RpcHeights::Geoid);
}

// Holds every post until released.
class GateTransport : public IAssistantTransport {
 public:
  GateTransport(std::mutex& m, std::condition_variable& cv, bool& open) : m_(m), cv_(cv), open_(open) {}
  PostResult Post(const std::string&, const std::vector<std::string>&, const std::string&, int32_t) override {
    std::unique_lock lock(m_);
    // The predicate is tested before sleeping and after each wake-up, so a gate opened early or a
    // spurious wake-up does no harm.
    cv_.wait(lock, [&] { return open_; });
    return Answer({Call("n", "report_no_rpc", json::object())});
  }

 private:
  std::mutex& m_;
  std::condition_variable& cv_;
  bool& open_;
};

TEST_F(LearnFormatTest, TheJobRunsOneLearningAtATime) {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  lumetra::LearnJob job;
  // Until the gate opens, use EXPECT and not ASSERT: an early return would run the job's
  // destructor, which joins a worker still waiting at the gate, and the test would hang.
  job.Start(request, route, std::make_unique<GateTransport>(m, cv, open));
  // Start sets running on the calling thread before the worker begins, so this needs no wait.
  EXPECT_TRUE(job.running.load());
  std::vector<ScriptedTransport::Seen> seen;
  // The second Start returns without running its transport; the empty record at the end of the
  // test proves it.
  job.Start(request, route, std::make_unique<ScriptedTransport>(std::deque<PostResult>{}, &seen));  // ignored
  EXPECT_FALSE(job.Take());
  // The worker stores the attempt on its own thread, so the test must wait for it. It does so
  // before posting, or the closed gate would keep it at 0.
  lumetra::testing::WaitUntil([&] { return job.attempt.load() != 0; });
  EXPECT_EQ(job.attempt.load(), 1);
  job.cancel = true;  // the request on its way is still answered
  {
    // Changing the flag under the mutex keeps the change from falling between the worker's test of
    // the predicate and its sleep, where the notification would be lost.
    std::lock_guard lock(m);
    open = true;
  }
  cv.notify_all();
  // running turns false as the worker's last step, after the outcome is stored, so phase and
  // outcome can be read from here on.
  lumetra::testing::WaitUntil([&] { return !job.running.load(); });
  ASSERT_FALSE(job.running.load());
  EXPECT_EQ(job.phase.load(), lumetra::kLearnFinished);
  EXPECT_EQ(job.Elapsed(), 0.0);
  const auto out = job.Take();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->noRpc);
  EXPECT_TRUE(seen.empty());
  // Take empties the stored outcome, so a second call finds nothing.
  EXPECT_FALSE(job.Take());
}

TEST_F(LearnFormatTest, AFileNameTheReadersCannotTakeEndsTheJobNotTheProgram) {
  // The byte E9 alone is not valid UTF-8. Whether such a name can be converted depends on the
  // platform, so the end of the test accepts either the normal result or the "internal" failure
  // that StartWork makes of an exception.
  WriteWholeFile(scene.parent_path() / "sc\xE9ne.RPC", "x");
  WriteWholeFile(scene.parent_path() / "sc\xE9ne_RPC.TXT", "x");
  lumetra::LearnJob job;
  job.Start(request, route,
            std::make_unique<ScriptedTransport>(std::deque<PostResult>{Answer({Call("n", "report_no_rpc", json::object())})}));
  lumetra::testing::WaitUntil([&] { return !job.running.load(); });
  const auto out = job.Take();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->noRpc || out->status == "internal") << out->message;
}

// A real delivery whose RPC text no built-in reader looks for: a Pléiades crop
// of the s2p test data (satellite/SOURCES.md: 1024 x 1024 pixels, the 90 RPC
// values of its TIFF tags as a text beside it, "LINE_OFF: 18339.5"). The learnt
// pattern finds the text and every field is read; the numbers are those of the
// whole scene (offsets near 18,000 lines and samples, scale 512): GDAL 3.6's RPC
// transformer (gdaltransform -rpc -i) puts the validity centre at column
// 13351.6, row -4332.7, off the crop. The check refuses them on the crop, and
// the reason goes back to Velmo every round.
TEST(LearnFormatRealData, APleiadesCropIsReadWithTheLearntPatternAndCheckedOnTheCrop) {
  LUMETRA_REQUIRE_SHARED(image, "data/satellite/s2p/input_triplet/img_01.tif");
  LUMETRA_REQUIRE_SHARED(rpc, "data/satellite/s2p/input_triplet/img_01_RPC_from_tiff_tags.txt");
  TestFolder folder;
  // The copies give the scene a folder of its own, where its only neighbour is the RPC text.
  fs::copy_file(image, folder / "img_01.tif");
  fs::copy_file(rpc, folder / "img_01_RPC_from_tiff_tags.txt");
  DeliveryRequest request;
  request.scene = folder / "img_01.tif";
  request.width = 1024;
  request.height = 1024;
  request.documents = {DeliveryDocument{folder / "img_01_RPC_from_tiff_tags.txt", 1, 3000, 0, true}};
  AssistantRoute route;
  route.kind = 1;
  route.url = "https://velmo.example/v1";
  std::deque<PostResult> answers;
  // The pattern is in capitals while the file on disk is not; the message expected below shows
  // that it is found and named as it is on disk. All kLearnRounds answers propose the same, so the
  // job ends with "attempts".
  for (int i = 0; i < 4; ++i)
    answers.push_back(Answer({Call("p" + std::to_string(i), "propose_rpc_format", Proposal("{stem}_RPC_FROM_TIFF_TAGS.TXT"))}));
  std::vector<ScriptedTransport::Seen> seen;
  ScriptedTransport transport(answers, &seen);
  const LearnOutcome out = lumetra::LearnFormat(request, route, transport);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.status, "attempts");
  EXPECT_NE(out.message.find("odd-rpc on img_01_RPC_from_tiff_tags.txt: the validity box does not project onto the image"),
            std::string::npos)
      << out.message;
  EXPECT_EQ(out.message.find("not found"), std::string::npos) << out.message;  // every field was read
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_NE(seen[1].body.dump().find("the validity box does not project onto the image"), std::string::npos);
  // The readers' text of the first message says why no built-in reader took it.
  EXPECT_NE(seen[0].body["messages"][0]["content"][0]["text"].get<std::string>().find(
                "What Lumetra's readers said: no description reads an RPC that passes the checks"),
            std::string::npos);
}

}  // namespace
