/*
 * Asks the model, over a bounded number of rounds, for public documents that describe a delivery,
 * and accepts an address only if a search result in the same conversation held it. The delivery's
 * text files go into the opening message, and each answer is appended to the conversation so that
 * a paused search can continue. Result addresses gather across the rounds, and the call to
 * propose_documents is checked against them and ends the search. WebSearchJob runs the same search
 * as background work with its own cancel flag.
 */
#include "app/assistant/web_search.h"

#include <algorithm>

#include "app/assistant/assistant_transport.h"
#include "base/text.h"
#include "pg/import/rpc_text.h"

namespace lumetra {

using json = nlohmann::json;

namespace {

// With full heads, three files take 48000 bytes, a fourth gets the remaining 12000, and a fifth is
// skipped because less than kSearchLeastLeft remains.
constexpr size_t kSearchTextBudget = 60000;
constexpr size_t kSearchFileBytes = 16000;
constexpr size_t kSearchLeastLeft = 1000;

// Gives an empty string for a non-object, a missing key or a value that is not a string, so model
// output of the wrong shape never reaches get, which would throw.
std::string SearchTextOf(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string FileName(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

std::string NormalizeAddress(const std::string& address) {
  std::string a = base::AsciiLower(address);
  a = a.substr(0, a.find('#'));
  for (const char* prefix : {"https://", "http://"}) {
    if (a.rfind(prefix, 0) == 0) a.erase(0, std::string(prefix).size());
  }
  if (a.rfind("www.", 0) == 0) a.erase(0, 4);
  while (!a.empty() && a.back() == '/') a.pop_back();
  return a;
}

// Adds to the set without clearing it, so addresses from earlier rounds stay valid. Blocks of
// another type, or whose content is not an array, add nothing.
void CollectResultAddresses(const json& content, std::set<std::string>& addresses) {
  if (!content.is_array()) return;
  for (const json& block : content) {
    if (SearchTextOf(block, "type") != "web_search_tool_result") continue;
    // A matching type proves that the block is an object, so find is valid here.
    const auto results = block.find("content");
    if (results == block.end() || !results->is_array()) continue;
    for (const json& result : *results) {
      if (result.is_object() && result.contains("url") && result["url"].is_string())
        addresses.insert(result["url"].get<std::string>());
    }
  }
}

std::string BlankInvalidUtf8(const std::string& bytes) { return MendUtf8(bytes, BadByte::kSpace); }

// The rule about addresses is also enforced in code after the answer, so the prompt is not the
// only guard. An empty language code falls back to "en".
std::string SearchSystemPrompt(const std::string& language) {
  return std::string(
             "You are Velmo inside Lumetra, a stereo restitution program by Quorvane Engineering. The user has a "
             "satellite delivery whose geometric model (RPC: rational polynomial coefficients) Lumetra cannot read "
             "from its files alone. Search the web for the PUBLIC documentation that describes this product and, above "
             "all, how its geometric model is delivered: the supplier's product handbook, format "
             "description or user guide, an agency's description of the product levels, a public technical note on "
             "its RPC file. Use the web_search tool (a few precise searches with the satellite, product level and "
             "words like \"product handbook\", \"RPC\", \"metadata\", \"format\"). Then call "
             "propose_documents with the best "
             "documents found (at most 8), most useful first.\n"
             "Rules: only addresses that appeared in your search results, never one written from memory; only "
             "documents anybody can read without an account; prefer the supplier's own documents and PDFs; say for "
             "each what it holds for this delivery. If nothing public describes the format, call propose_documents "
             "with an empty list and say in the explanation what to ask the supplier for. Write the free texts in the "
             "language whose code is: ") +
         (language.empty() ? std::string("en") : language) + ".";
}

// The two tools differ: web_search is run by the service and its results arrive inside the answer,
// while propose_documents is only a structured way to return the list, which the search loop reads
// itself.
std::string SearchToolSchemas() {
  const json text = {{"type", "string"}};
  json propose = {
      {"name", "propose_documents"},
      {"description", "The public documents found for this delivery, most useful first."},
      {"strict", true},
      {"input_schema",
       {{"type", "object"},
        {"additionalProperties", false},
        {"required", {"documents", "explanation"}},
        {"properties",
         {{"documents",
           {{"type", "array"},
            {"items",
             {{"type", "object"},
              {"additionalProperties", false},
              {"required", {"url", "title", "publisher", "why"}},
              {"properties", {{"url", text}, {"title", text}, {"publisher", text}, {"why", text}}}}}}},
          {"explanation", text}}}}}};
  json search = {{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}};
  return json::array({search, propose}).dump();
}

std::string SearchUserMessage(const DeliveryRequest& request) {
  std::string text = "The scene: " + FileName(request.scene) + ", " + std::to_string(request.width) + " x " +
                     std::to_string(request.height) + " pixels";
  if (!request.satellite.empty()) text += "; satellite recognised as " + request.satellite;
  text += ".\nThe small text files of the delivery (their beginning) follow; the PDFs and images are not sent.\n";
  size_t budget = kSearchTextBudget;
  for (const DeliveryDocument& d : request.documents) {
    // Kind 0 is the PDF, which the message says is not sent. Unticked documents stay out too.
    if (!d.ticked || d.kind == 0 || budget < kSearchLeastLeft) continue;
    const std::string head = importers::ReadFileHead(d.path, std::min(budget, kSearchFileBytes));
    text += "\n=== FILE " + FileName(d.path) + " ===\n" + head + "\n";
    // The subtraction is capped because budget is unsigned and would wrap round to a huge value if
    // it went below zero.
    budget -= std::min(budget, head.size());
  }
  text += "\nFind the public documentation of this product's geometric model and call propose_documents.";
  // A head cut at a byte count can split a multi-byte character, and dump throws on invalid UTF-8,
  // so the text is mended first.
  const json message = {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", BlankInvalidUtf8(text)}}})}};
  return message.dump();
}

WebSearchOutcome SearchDeliveryDocuments(const DeliveryRequest& request, const AssistantRoute& route,
                                         IAssistantTransport& transport, const std::atomic<bool>* cancel) {
  const double start = MonotonicSeconds();
  WebSearchOutcome outcome;
  // Captures outcome by reference, so the tokens and searches counted up to the moment of the call
  // are included on failures as well.
  const auto finish = [&](std::string message, std::string status) {
    return FinishOutcome(outcome, start, std::move(message), std::move(status));
  };
  if (route.kind == 0) return finish(kNoRouteMessage, "no_route");

  json conversation = json::array({json::parse(SearchUserMessage(request))});
  const json tools = json::parse(SearchToolSchemas());
  const std::string system = SearchSystemPrompt(request.language);
  std::set<std::string> seen;
  for (int round = 1; round <= kSearchRounds; ++round) {
    // Cancelling is looked at between rounds only; this check does not interrupt a request already
    // under way. A null pointer means the search cannot be cancelled.
    if (cancel && cancel->load()) return finish("cancelled", "cancelled");
    const VelmoRound asked = PostVelmoRound(route, system, tools, conversation, "medium", transport);
    if (!asked.ok) return finish(asked.message, asked.status);
    const AssistantAnswer& answer = asked.answer;
    AddAnswerTokens(answer.usage, outcome.tokensIn, outcome.tokensOut);
    // Parsing without exceptions gives a discarded value on bad text, which fails is_object, so
    // only the search count is skipped.
    const json body = json::parse(asked.body, nullptr, false);
    if (body.is_object() && body.contains("usage") && body["usage"].is_object()) {
      const json& usage = body["usage"];
      if (usage.contains("server_tool_use") && usage["server_tool_use"].is_object()) {
        const json& tool = usage["server_tool_use"];
        if (tool.contains("web_search_requests") && tool["web_search_requests"].is_number_integer())
          outcome.searches += tool["web_search_requests"].get<std::int32_t>();
      }
    }
    // Must come before the proposal is checked, since one answer can hold both the results and the
    // call that cites them.
    CollectResultAddresses(answer.content, seen);
    // The next round sends this turn back, which lets the service resume a paused search where it
    // stopped.
    conversation.push_back({{"role", "assistant"}, {"content", answer.content}});

    const auto call = std::find_if(answer.toolCalls.begin(), answer.toolCalls.end(),
                                   [](const ToolCall& c) { return c.name == "propose_documents"; });
    if (call != answer.toolCalls.end()) {
      // Unparsable input yields an empty explanation and no documents, yet still ends as a
      // successful search.
      const json input = json::parse(call->input, nullptr, false);
      outcome.explanation = SearchTextOf(input, "explanation");
      std::set<std::string> known;
      for (const std::string& address : seen) known.insert(NormalizeAddress(address));
      if (input.is_object() && input.contains("documents") && input["documents"].is_array()) {
        for (const json& element : input["documents"]) {
          ProposedDocument d{SearchTextOf(element, "url"), SearchTextOf(element, "title"), SearchTextOf(element, "publisher"),
                             SearchTextOf(element, "why"), true};
          if (!IsDownloadableAddress(d.url) || known.count(NormalizeAddress(d.url)) == 0) {
            outcome.dropped.push_back(d.url);
          } else if (outcome.documents.size() < kMostProposedDocuments) {
            outcome.documents.push_back(std::move(d));
          }
        }
      }
      // An empty list is also a success: the prompt asks for one when nothing public exists, with
      // the explanation saying what to ask the supplier.
      outcome.ok = true;
      return finish({}, {});
    }
    if (answer.stopReason == "pause_turn") {
      // A pause in the last round leaves no request to resume it.
      if (round == kSearchRounds) return finish("the search did not end", "rounds");
      continue;
    }
    // The model's plain text is kept, so the reason for a missing list is not lost.
    outcome.explanation = answer.text;
    return finish(answer.stopReason == "refusal" ? "Velmo declined to answer" : "Velmo answered without a list",
                  "no_proposal");
  }
  return finish("the search did not end", "rounds");
}

// The work owns its request and route by move, but reads cancel through this, so the job must
// outlive it.
void WebSearchJob::Start(DeliveryRequest request, AssistantRoute route, std::unique_ptr<IAssistantTransport> transport) {
  StartWork(
      std::move(transport),
      [this, request = std::move(request), route = std::move(route)](IAssistantTransport& t) {
        return SearchDeliveryDocuments(request, route, t, &cancel);
      },
      [] {});
}

}  // namespace lumetra
