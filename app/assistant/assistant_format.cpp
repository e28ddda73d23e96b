/*
 * Turns a question into the service's JSON request and reads the service's replies back into plain
 * structures. The route's kind decides what goes out: kind 1 alone gets a URL, a bearer header and
 * the program's context. On the way back, parsing runs with exceptions off and each member's type
 * is checked before it is read, so a malformed body ends in an error text or empty fields. Token
 * counts are held at the 64-bit limits both when read and when summed.
 */
#include "app/assistant/assistant_format.h"

#include <cmath>
#include <cstdint>

namespace {

using json = nlohmann::json;

const json kEphemeral = {{"type", "ephemeral"}};

// A missing or non-numeric count is 0, and a fraction is cut toward zero: 12.9 gives 12.
int64_t Counter(const json& usage, const char* key) {
  if (!usage.contains(key) || !usage[key].is_number()) return 0;
  if (usage[key].is_number_float()) {
    // A count beyond the 64-bit range (a damaged answer) is held at its end.
    const double v = std::trunc(usage[key].get<double>());
    // As a double this constant rounds up to 2^63, one past INT64_MAX. Hence >= in the test below:
    // converting 2^63 itself to int64_t would be undefined.
    constexpr double kLimit = 9223372036854775807.0;
    return v >= kLimit ? INT64_MAX : v <= -kLimit ? INT64_MIN : int64_t(v);
  }
  // The JSON library stores non-negative integers as unsigned, so 18446744073709551615 arrives
  // intact and would turn into -1 in the plain conversion below.
  if (usage[key].is_number_unsigned() && usage[key].get<uint64_t>() > uint64_t(INT64_MAX)) return INT64_MAX;
  return usage[key].get<int64_t>();
}

// A member that is a text, or "" when absent; nullopt-like false when of another type.
bool TextMember(const json& object, const char* key, std::string& out) {
  // Cleared first, so an absent member and a wrong type both leave "". A JSON null counts as a
  // wrong type.
  out.clear();
  if (!object.contains(key)) return true;
  if (!object[key].is_string()) return false;
  out = object[key].get<std::string>();
  return true;
}

}  // namespace

void AddTokenCount(int64_t& a, int64_t b) {
  // Two numbers can overflow only when their signs agree, so the sign of b tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &a)) a = b > 0 ? INT64_MAX : INT64_MIN;
}

void AddAnswerTokens(const UsageTotals& usage, int64_t& in, int64_t& out) {
  AddTokenCount(in, usage.inputTokens);
  AddTokenCount(in, usage.cacheReadInputTokens);
  AddTokenCount(in, usage.cacheCreationInputTokens);
  AddTokenCount(out, usage.outputTokens);
}

std::string AssistantRequestUrl(const AssistantRoute& route) { return route.kind == 1 ? route.url : std::string(); }

std::vector<std::string> AssistantRequestHeaders(const AssistantRoute& route) {
  std::vector<std::string> headers = {"Content-Type: application/json"};
  if (route.kind == 1) headers.push_back("Authorization: Bearer " + route.bearerToken);
  return headers;
}

// Puts a cache mark on the system text and on the last content block of the last message. A last
// message without a non-empty content array of objects goes out unmarked.
json BuildAssistantRequest(const AssistantRoute& route, const std::string& system, const json& tools,
                           const json& messages, const std::string& effort, const ServiceContext& context) {
  json request = json::object();
  request["system"] = json::array({{{"type", "text"}, {"text", system}, {"cache_control", kEphemeral}}});
  request["tools"] = tools;
  // The mark is set on a copy, so the caller's conversation does not gather marks from one request
  // to the next.
  json copy = messages;
  if (copy.is_array() && !copy.empty()) {
    json& last = copy.back();
    if (last.is_object() && last.contains("content") && last["content"].is_array() && !last["content"].empty() &&
        last["content"].back().is_object())
      last["content"].back()["cache_control"] = kEphemeral;
  }
  request["messages"] = copy;
  request["output_config"] = {{"effort", effort.empty() ? std::string("medium") : effort}};
  if (route.kind == 1 && context.present)
    request["qv3d"] = {{"rules", 1}, {"locale", context.language}, {"work", context.work}, {"terms", context.terms}};
  return request;
}

std::string SerializeAssistantRequest(const json& request) {
  // With the library's default handler, invalid UTF-8 in a log or project text would throw here.
  return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Joins the text blocks and collects the tool calls in order, while content keeps every block as
// received, including types not handled here. ok is set last, so each early return reports a
// failure.
AssistantAnswer ParseAssistantAnswer(const std::string& body) {
  AssistantAnswer answer;
  const json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    answer.error = "answer is not JSON";
    return answer;
  }
  if (!parsed.contains("content") || !parsed["content"].is_array()) {
    answer.error = "answer without content";
    return answer;
  }
  answer.content = parsed["content"];
  // A member of an unexpected type makes the whole answer unusable.
  const auto unusable = [&] {
    // A fresh object, so text or calls gathered before the bad block do not reach the caller.
    AssistantAnswer bad;
    bad.error = "answer without content";
    return bad;
  };
  if (!TextMember(parsed, "stop_reason", answer.stopReason)) return unusable();
  int texts = 0;
  for (const json& block : answer.content) {
    if (!block.is_object()) return unusable();
    std::string type;
    if (!TextMember(block, "type", type)) return unusable();
    if (type == "text" && block.contains("text") && block["text"].is_string()) {
      // Counts blocks rather than testing for empty text, so an empty first block still gets its
      // separator.
      if (texts++ > 0) answer.text += "\n\n";
      answer.text += block["text"].get<std::string>();
    } else if (type == "tool_use") {
      ToolCall call;
      if (!TextMember(block, "id", call.id) || !TextMember(block, "name", call.name)) return unusable();
      call.input = block.contains("input") ? block["input"].dump(-1, ' ', false, json::error_handler_t::replace) : "{}";
      answer.toolCalls.push_back(std::move(call));
    }
  }
  if (parsed.contains("usage") && parsed["usage"].is_object()) {
    const json& usage = parsed["usage"];
    answer.usage = {Counter(usage, "input_tokens"), Counter(usage, "output_tokens"),
                    Counter(usage, "cache_read_input_tokens"), Counter(usage, "cache_creation_input_tokens")};
  }
  answer.ok = true;
  return answer;
}

// A body that is no JSON object, such as a proxy's HTML page, becomes the message, cut to 300
// bytes. An object without an error object leaves both fields empty.
AssistantError ParseAssistantError(const std::string& body) {
  AssistantError error;
  const json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error.message = body.substr(0, 300);
    return error;
  }
  if (!parsed.contains("error") || !parsed["error"].is_object()) return error;
  const json& e = parsed["error"];
  if (e.contains("message") && e["message"].is_string()) error.message = e["message"].get<std::string>();
  // Only a text is taken as the code; with a numeric code such as 429 the type is used instead.
  if (e.contains("code") && e["code"].is_string())
    error.code = e["code"].get<std::string>();
  else if (e.contains("type") && e["type"].is_string())
    error.code = e["type"].get<std::string>();
  return error;
}
