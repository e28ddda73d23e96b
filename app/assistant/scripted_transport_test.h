#pragma once
// Test helper: a transport that answers from a script, in turn, and records
// what was posted. An empty script answers as a service that timed out.
#include <deque>
#include <string>
#include <vector>

#include "base/json.h"

#include "app/assistant/assistant_transport.h"

class ScriptedTransport : public IAssistantTransport {
 public:
  struct Seen {
    std::string url;
    std::vector<std::string> headers;
    nlohmann::json body;
    int32_t timeoutMs;
  };
  explicit ScriptedTransport(std::deque<PostResult> answers, std::vector<Seen>* seen = nullptr)
      : answers_(std::move(answers)), seen_(seen) {}
  PostResult Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                  int32_t timeoutMs) override {
    if (seen_) seen_->push_back({url, headers, nlohmann::json::parse(body), timeoutMs});
    if (answers_.empty()) return PostResult{false, 0, {}, "timed out"};
    PostResult r = answers_.front();
    answers_.pop_front();
    return r;
  }

 private:
  std::deque<PostResult> answers_;
  std::vector<Seen>* seen_;
};

// An answer of status 200 with the body.
inline PostResult Answered(std::string body) { return PostResult{true, 200, std::move(body), {}}; }
