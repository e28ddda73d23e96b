#pragma once
// The wire format between the program and the AI service: the URL and header
// lines of a request, its JSON body, and the reading of an answer and of an
// error answer. Bodies are written compactly with sorted keys and UTF-8 text;
// answers are read without exceptions.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_host.h"

struct ToolCall {
  std::string id;
  std::string name;
  std::string input;  // compact JSON; "{}" when the block had none
};

struct UsageTotals {
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t cacheReadInputTokens = 0;
  int64_t cacheCreationInputTokens = 0;
};

// a += b, held at the ends of the 64-bit range rather than wrapping: a damaged
// answer may carry counts near them.
void AddTokenCount(int64_t& a, int64_t b);
// An answer's tokens added to a job's two sums: in takes the input, cache-read
// and cache-creation tokens, out the output tokens.
void AddAnswerTokens(const UsageTotals& usage, int64_t& in, int64_t& out);

struct AssistantAnswer {
  bool ok = false;
  std::string error;  // "answer is not JSON" or "answer without content"
  std::string stopReason;
  nlohmann::json content = nlohmann::json::array();
  std::string text;
  std::vector<ToolCall> toolCalls;
  UsageTotals usage;
};

// What the session tells the service about the program with every request of a question.
struct ServiceContext {
  bool present = false;
  std::string language;
  std::string work;
  std::string terms;
};

struct AssistantError {
  std::string code;
  std::string message;
};

std::string AssistantRequestUrl(const AssistantRoute& route);
std::vector<std::string> AssistantRequestHeaders(const AssistantRoute& route);
nlohmann::json BuildAssistantRequest(const AssistantRoute& route, const std::string& system, const nlohmann::json& tools,
                                     const nlohmann::json& messages, const std::string& effort,
                                     const ServiceContext& context);
// The body as sent: compact, sorted keys, invalid UTF-8 replaced.
std::string SerializeAssistantRequest(const nlohmann::json& request);
AssistantAnswer ParseAssistantAnswer(const std::string& body);
AssistantError ParseAssistantError(const std::string& body);
