/*
 * Drives the web search end to end without a network: each test queues answer bodies in a Script,
 * runs the search against it, then checks both the outcome and the requests the script recorded.
 * Paused builds a turn that carries search results and asks to be continued, and Proposes builds
 * the turn that ends a search with a list. Because answers are consumed in order, the queue's
 * length and order decide how many rounds a test plays. The later tests call the message builder
 * and the text helpers directly, with files written to a temporary folder.
 */
#include "app/assistant/web_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "app/assistant/scripted_transport_test.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumetra::DeliveryDocument;
using lumetra::DeliveryRequest;
using lumetra::WebSearchOutcome;

// The script of answer bodies; what was posted goes to `sent`.
struct Script {
  // The transport keeps a pointer to `seen`, so a Script has to stay where it was built: moved
  // elsewhere, its transport would go on recording into the old object's vector.
  explicit Script(std::deque<std::string> bodies) {
    std::deque<PostResult> answers;
    for (std::string& b : bodies) answers.push_back(Answered(std::move(b)));
    transport = std::make_unique<ScriptedTransport>(std::move(answers), &seen);
  }
  // Lets a test hand the Script itself to SearchDeliveryDocuments and still read `seen`
  // afterwards.
  operator IAssistantTransport&() { return *transport; }
  std::vector<ScriptedTransport::Seen> seen;
  std::unique_ptr<ScriptedTransport> transport;
};

// One paused turn reports 2 searches and 10 input tokens, the figures the totals below are built
// from. Besides the result list it holds an error block whose content is an object instead of an
// array, so the code that collects addresses has to cope with both shapes.
std::string Paused(const std::vector<std::string>& urls) {
  json results = json::array();
  for (const std::string& u : urls) results.push_back({{"type", "web_search_result"}, {"url", u}, {"title", "t"}});
  return json({{"content", {{{"type", "server_tool_use"}, {"id", "s"}, {"name", "web_search"}, {"input", {{"query", "q"}}}},
                            {{"type", "web_search_tool_result"}, {"tool_use_id", "s"}, {"content", results}},
                            {{"type", "web_search_tool_result"}, {"tool_use_id", "e"},
                             {"content", {{"type", "web_search_tool_result_error"}}}}}},
               {"stop_reason", "pause_turn"},
               {"usage", {{"input_tokens", 10}, {"output_tokens", 1}, {"server_tool_use", {{"web_search_requests", 2}}}}}})
      .dump();
}

// The proposing turn counts 5 input tokens and gives no number of web searches, so it adds nothing
// to the outcome's searches.
std::string Proposes(const std::vector<std::string>& urls, const std::string& explanation = "ask for the RPC") {
  json documents = json::array();
  for (const std::string& u : urls)
    documents.push_back({{"url", u}, {"title", "T " + u}, {"publisher", "P"}, {"why", "W"}});
  return json({{"content", {{{"type", "tool_use"}, {"id", "p"}, {"name", "propose_documents"},
                             {"input", {{"documents", documents}, {"explanation", explanation}}}}}},
               {"stop_reason", "tool_use"},
               {"usage", {{"input_tokens", 5}, {"output_tokens", 3}}}})
      .dump();
}

// A default-constructed route ends a search with "no_route", as EndsOfTheSearch shows; the
// searches meant to reach the transport use this one.
AssistantRoute Route() {
  AssistantRoute r;
  r.kind = 1;
  r.url = "https://velmo.example/v1";
  return r;
}

TEST(WebSearch, OnlySeenAndDownloadableAddressesAreKept) {
  DeliveryRequest request;
  request.scene = "/data/scene.tif";
  request.width = 10;
  request.height = 20;
  // Each of these five entries tests one rule by itself. The fourth fails because no result named
  // it, whereas the fifth does appear in the results and fails on its plain http alone.
  std::vector<std::string> proposed = {
      "HTTPS://Supplier.example/Spec.pdf#page=3",   // case, fragment: kept
      "https://supplier.example/guide/",            // trailing slash, www. and http:// in the result: kept
      "https://supplier.example/rpc.pdf?v=2",       // another query: dropped
      "https://memory.example/a.pdf",               // never in a result: dropped
      "http://plain.example/a.pdf",                 // plain http outside: dropped
  };
  // Seven more valid addresses bring the valid ones to nine, one above the limit of eight.
  for (int i = 0; i < 7; ++i) proposed.push_back("https://many.example/" + std::to_string(i));
  std::vector<std::string> results = {"https://supplier.example/spec.pdf", "http://www.supplier.example/guide",
                                      "https://supplier.example/rpc.pdf?v=1", "http://plain.example/a.pdf"};
  for (int i = 0; i < 7; ++i) results.push_back("https://many.example/" + std::to_string(i));
  // The results are split over two turns, so addresses must accumulate from round to round; the
  // empty third turn must not clear them. The proposal comes in the fourth request, the last that
  // kSearchRounds allows.
  Script script({Paused({results.begin(), results.begin() + 4}), Paused({results.begin() + 4, results.end()}),
                 Paused({}), Proposes(proposed)});
  const WebSearchOutcome out = lumetra::SearchDeliveryDocuments(request, Route(), script);
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.status, "");
  ASSERT_EQ(out.documents.size(), 8u);
  // The address is kept as Velmo wrote it, capitals and fragment included; the normalised form
  // serves for comparison only.
  EXPECT_EQ(out.documents[0].url, proposed[0]);
  EXPECT_EQ(out.documents[0].title, "T " + proposed[0]);
  EXPECT_TRUE(out.documents[0].ticked);
  EXPECT_EQ(out.documents[1].url, proposed[1]);
  // Two supplier pages and many.example/0 to /5 make eight.
  EXPECT_EQ(out.documents[7].url, "https://many.example/5");  // the ninth valid one is neither kept nor dropped
  EXPECT_EQ(out.dropped, (std::vector<std::string>{proposed[2], proposed[3], proposed[4]}));
  // Three paused turns of 2 searches each.
  EXPECT_EQ(out.searches, 6);
  // Three paused turns of 10 and the proposal's 5: usage is summed over the rounds, not taken from
  // the last answer.
  EXPECT_EQ(out.tokensIn, 35);
  EXPECT_EQ(out.explanation, "ask for the RPC");
  ASSERT_EQ(script.seen.size(), 4u);
  EXPECT_EQ(script.seen[0].body["output_config"]["effort"], "medium");
  EXPECT_EQ(script.seen[0].body["tools"][0]["type"], "web_search_20250305");
  // The first user message plus the three paused answers sent back.
  EXPECT_EQ(script.seen[3].body["messages"].size(), 4u);  // paused turns go on without a new user message

  // An empty list is a successful search, not a failure: ok stays true and the explanation carries
  // the advice.
  Script empty({Proposes({}, "ask the supplier for the RPC file")});
  const WebSearchOutcome none = lumetra::SearchDeliveryDocuments(request, Route(), empty);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.documents.empty());
  EXPECT_TRUE(none.dropped.empty());
  EXPECT_EQ(none.explanation, "ask the supplier for the RPC file");
}

TEST(WebSearch, EndsOfTheSearch) {
  DeliveryRequest request;
  // Exactly as many pauses as kSearchRounds, so the search gives up after the fourth answer and
  // posts no fifth request.
  Script paused({Paused({}), Paused({}), Paused({}), Paused({})});
  const WebSearchOutcome rounds = lumetra::SearchDeliveryDocuments(request, Route(), paused);
  EXPECT_EQ(rounds.status, "rounds");
  EXPECT_EQ(rounds.message, "the search did not end");
  EXPECT_EQ(paused.seen.size(), 4u);
  // This answer has no usage member either, so the token counts must not depend on one. Its plain
  // text ends up as the explanation.
  Script plain({json({{"content", {{{"type", "text"}, {"text", "Nothing."}}}}, {"stop_reason", "end_turn"}}).dump()});
  const WebSearchOutcome text = lumetra::SearchDeliveryDocuments(request, Route(), plain);
  EXPECT_EQ(text.status, "no_proposal");
  EXPECT_EQ(text.message, "Velmo answered without a list");
  EXPECT_EQ(text.explanation, "Nothing.");
  // An empty script separates the two failures: without a route nothing is posted, while with one
  // the missing answer shows as a transport failure.
  Script silent({});
  EXPECT_EQ(lumetra::SearchDeliveryDocuments(request, AssistantRoute{}, silent).status, "no_route");
  EXPECT_TRUE(silent.seen.empty());
  EXPECT_EQ(lumetra::SearchDeliveryDocuments(request, Route(), silent).status, "transport");
  // The flag is set before the call. The same empty script gave "transport" a moment ago, so
  // "cancelled" shows that the flag takes precedence.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(lumetra::SearchDeliveryDocuments(request, Route(), silent, &cancel).status, "cancelled");

  lumetra::WebSearchJob job;
  job.Start(request, Route(), std::make_unique<ScriptedTransport>(std::deque<PostResult>{Answered(Proposes({}))}));
  // The job works in the background, so its result is taken after `running` has dropped.
  lumetra::testing::WaitUntil([&] { return !job.running.load(); });
  const auto taken = job.Take();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->ok);
}

// What every request asks of Velmo: the supplier's product handbook and format
// description with the search words to use, the free texts in the request's
// language (English when it has none), a time-out of at least five minutes, and
// neither a model nor an answer length.
TEST(WebSearch, TheRequestAsksForTheProductHandbookInTheRequestsLanguage) {
  for (const auto& [language, ending] : {std::pair<std::string, std::string>{"fr", "whose code is: fr."}, {"", "whose code is: en."}}) {
    DeliveryRequest request;
    request.language = language;
    Script script({Proposes({})});
    lumetra::SearchDeliveryDocuments(request, Route(), script);
    ASSERT_EQ(script.seen.size(), 1u);
    const json& body = script.seen[0].body;
    const std::string system = body["system"][0]["text"].get<std::string>();
    EXPECT_NE(system.find("the supplier's product handbook, format description or user guide,"),
              std::string::npos);
    EXPECT_NE(system.find("words like \"product handbook\", \"RPC\", \"metadata\", \"format\")"),
              std::string::npos);
    // One line break means the prompt is exactly two lines; the language sentence must close the
    // second.
    EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 1);
    EXPECT_EQ(system.substr(system.size() - ending.size()), ending);
    EXPECT_EQ(body["output_config"]["effort"], "medium");
    EXPECT_FALSE(body.contains("model"));
    EXPECT_FALSE(body.contains("max_tokens"));
    // 300000 milliseconds are the five minutes.
    EXPECT_GE(script.seen[0].timeoutMs, 300000);
  }
}

TEST(WebSearch, TheMessageSendsTheBeginningOfSmallTextFilesOnly) {
  TestFolder folder;
  // The sizes exercise both limits, 16,000 bytes a file and 60,000 in all: 16,000 + 16,000 + 5,000
  // + 16,000 = 53,000, which leaves 7,000 for the last file.
  const size_t sizes[] = {50000, 20000, 5000, 16000, 16000};
  DeliveryRequest request;
  request.scene = folder / "IMG.TIF";
  request.width = 3;
  request.height = 4;
  request.satellite = "K3A";
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const fs::path p = folder / ("f" + std::to_string(i) + ".txt");
    // Every file repeats a letter of its own, so a run of that letter in the message shows how
    // much of which file was sent.
    WriteWholeFile(p, std::string(sizes[i], char('a' + i)));
    request.documents.push_back(DeliveryDocument{p, 1, std::int64_t(sizes[i]), 0, true});
  }
  WriteWholeFile(folder / "doc.pdf", "%PDF");
  request.documents.insert(request.documents.begin(), DeliveryDocument{folder / "doc.pdf", 0, 4, 2, true});
  // This second entry for f0.txt differs in its last value, false, and must use up none of the
  // total. Had it taken 16,000 bytes, f3.txt would get 7,000 and f4.txt nothing.
  request.documents.insert(request.documents.begin(), DeliveryDocument{folder / "f0.txt", 1, 50000, 0, false});
  const json message = json::parse(lumetra::SearchUserMessage(request));
  const std::string text = message["content"][0]["text"];
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(text.rfind("The scene: IMG.TIF, 3 x 4 pixels; satellite recognised as K3A.\nThe small text files", 0), 0u);
  EXPECT_NE(text.find("=== FILE f0.txt ===\n" + std::string(16000, 'a') + "\n"), std::string::npos);
  // Together with the line before, this pins the cut at exactly 16,000 bytes.
  EXPECT_EQ(text.find(std::string(16001, 'a')), std::string::npos);
  EXPECT_NE(text.find("=== FILE f1.txt ===\n" + std::string(16000, 'b') + "\n"), std::string::npos);
  EXPECT_EQ(text.find("doc.pdf"), std::string::npos);
  EXPECT_NE(text.find("=== FILE f2.txt ===\n" + std::string(5000, 'c') + "\n"), std::string::npos);
  EXPECT_NE(text.find("=== FILE f3.txt ===\n" + std::string(16000, 'd') + "\n"), std::string::npos);
  EXPECT_NE(text.find("=== FILE f4.txt ===\n" + std::string(7000, 'e') + "\n"), std::string::npos);
  // Files of 16,000 bytes: the fourth gets the 12,000 left, a fifth nothing.
  request.documents.clear();
  // The same path five times also shows that repeated files are not merged.
  for (int i = 0; i < 5; ++i) request.documents.push_back(DeliveryDocument{folder / "f3.txt", 1, 16000, 0, true});
  const std::string even = json::parse(lumetra::SearchUserMessage(request))["content"][0]["text"];
  size_t sections = 0;
  for (size_t at = even.find("=== FILE"); at != std::string::npos; at = even.find("=== FILE", at + 1)) ++sections;
  EXPECT_EQ(sections, 4u);
  // The heading's end before the run and the closing text after it make the length exact: 60,000 -
  // 3 x 16,000 = 12,000.
  EXPECT_NE(even.find("===\n" + std::string(12000, 'd') + "\n\nFind"), std::string::npos);
  // The length 7 is given because the NUL would otherwise end the literal. \xE9 announces a
  // three-byte character, but "z" cannot continue it, so that one byte becomes a space and "z"
  // survives.
  EXPECT_EQ(lumetra::BlankInvalidUtf8(std::string("a\0b\xE9z\xC3\xA9", 7)), "a b z\xC3\xA9");
  // The slash before the query stays, since it does not end the address.
  EXPECT_EQ(lumetra::NormalizeAddress("HTTPS://WWW.A.example/x/?q=1#f"), "a.example/x/?q=1");
}

// Latin-1 and CP1252 texts hold byte pairs shaped like UTF-8 that no UTF-8
// text may hold (overlong forms, surrogates, code points past U+10FFFF): each
// of their bytes arrives as a space, and the message is still sent.
TEST(WebSearch, BytesThatFormNoUtf8CharacterArriveAsSpaces) {
  // `sent` has as many bytes as `bytes`: a bad sequence becomes one space per byte, not one per
  // sequence. The last case holds U+0800, U+D7FF, U+10000, U+10FFFF and U+0080, which lie right at
  // the borders of the forbidden ranges and must pass unchanged.
  const struct {
    std::string bytes, sent;
  } cases[] = {
      {"\xC0\xB0", "  "},                  // "À°"
      {"\xC1\xBF", "  "},                  // "Á¿"
      {"\xE0\x92\xB0", "   "},            // "à’°"
      {"\xED\xA0\x80", "   "},            // a surrogate
      {"\xF4\x90\x80\x80", "    "},      // past U+10FFFF
      {"\xF5\x80\x80\x80", "    "},      // "õ" and three C1 bytes
      {"\xF0\x8F\xBF\xBF", "    "},      // overlong four-byte form
      {"\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xC2\x80",
       "\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xC2\x80"},  // the edges that are UTF-8
  };
  TestFolder folder;
  DeliveryRequest request;
  request.scene = folder / "IMG.TIF";
  for (const auto& c : cases) {
    // The angle brackets show that the bytes next to a bad sequence are neither swallowed nor
    // altered.
    EXPECT_EQ(lumetra::BlankInvalidUtf8("<" + c.bytes + ">"), "<" + c.sent + ">") << testing::PrintToString(c.bytes);
    WriteWholeFile(folder / "meta.txt", "<" + c.bytes + ">");
    // The two extra bytes are the brackets.
    request.documents = {DeliveryDocument{folder / "meta.txt", 1, std::int64_t(c.bytes.size() + 2), 0, true}};
    std::string message;
    // The JSON library throws by default when it writes a string that is not UTF-8, so one byte
    // left unblanked would lose the whole message.
    ASSERT_NO_THROW(message = lumetra::SearchUserMessage(request)) << testing::PrintToString(c.bytes);
    const std::string text = json::parse(message)["content"][0]["text"];
    EXPECT_NE(text.find("=== FILE meta.txt ===\n<" + c.sent + ">\n"), std::string::npos);
  }
  // Here each bad byte is read as a Latin-1 character and kept: \xC0 becomes \xC3\x80 and \xB0
  // becomes \xC2\xB0.
  EXPECT_EQ(lumetra::RepairUtf8("\xC0\xB0"), "\xC3\x80\xC2\xB0");  // the Latin-1 reading of the same walk
}

}  // namespace
