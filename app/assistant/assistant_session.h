#pragma once
// The object through which the interface talks to the assistant. Each accepted
// question runs on a worker thread of its own (the conversation loop); the
// interface polls a snapshot every frame, runs the tool calls the worker hands
// over (so host tools run on the interface thread), cancels, and starts anew.
// The worker never calls the host and never touches the interface.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/worker.h"

#include "app/assistant/assistant_format.h"
#include "app/assistant/assistant_host.h"
#include "app/assistant/assistant_transport.h"
#include "app/assistant/assistant_window.h"

enum class TranscriptKind : int32_t { Question = 0, Answer = 1, ToolNote = 2, Error = 3 };

struct TranscriptEntry {
  TranscriptKind kind = TranscriptKind::Question;
  std::string text;
};

enum class AssistantEnd : int32_t {
  Answered = 0,
  NoRoute = 1,
  ConsentMissing = 2,
  SessionRefused = 4,
  Refused = 5,
  TransportFailed = 6,
  ServerError = 7,
  BadAnswer = 8,
  TooManySteps = 9,
  Truncated = 10,
  Cancelled = 11,
};

class AssistantSession {
 public:
  // A null transport makes the session use the system's transport.
  AssistantSession(IAssistantHost* host, std::unique_ptr<IAssistantTransport> transport);
  ~AssistantSession();
  AssistantSession(const AssistantSession&) = delete;
  AssistantSession& operator=(const AssistantSession&) = delete;

  void SetRoute(AssistantRoute route);
  const AssistantRoute& Route() const { return route_; }
  bool Ask(const std::string& question);
  bool Busy() const;
  void Cancel();
  std::vector<TranscriptEntry> Transcript() const;
  size_t TranscriptSize() const;
  AssistantEnd LastEnd() const;
  UsageTotals LastUsage() const;
  std::string PhaseText() const;
  double ElapsedSeconds() const;
  void RunPendingTool();
  void Reset();
  std::string Text(const std::string& key) const;

  // The window (assistant_window.cpp): tool calls handed over by the worker
  // run first; the window is drawn while state.open.
  void DrawWindow(IAssistantHost& host, AssistantWindowState& state);
  // The main menu bar's button that opens and closes the window; true when pressed.
  bool DrawMenuButton(AssistantWindowState& state);
  // The parts of the window, drawn inside it.
  void DrawConsent(IAssistantHost& host);
  void DrawHelp(IAssistantHost& host, AssistantWindowState& state);
  void DrawHistory(IAssistantHost& host, AssistantWindowState& state, float height);
  void DrawInput(AssistantWindowState& state, float height);
  // A small copy button that reads "copy.done" for 1.5 s after its press;
  // true when pressed. index tells the buttons apart (an answer's entry, or
  // the number of entries for "Copy all").
  bool CopyButton(AssistantWindowState& state, uint64_t index, const char* labelKey, const char* tipKey,
                  const char* id);
  // The width of the Send / Cancel column.
  float ButtonColumnWidth() const;

  // The state shared with the worker.
  struct Impl {
    std::unique_ptr<IAssistantTransport> transport;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> cancel{false};
    lumetra::base::Worker worker;
    bool busy = false;
    std::string phaseText;
    std::chrono::steady_clock::time_point startTime;
    std::vector<TranscriptEntry> transcript;
    AssistantEnd lastEnd = AssistantEnd::Answered;
    UsageTotals lastUsage;
    bool toolPending = false;
    bool toolReady = false;
    ToolCall toolCall;
    HostToolResult toolResult{true, "", ""};
    nlohmann::json conversation = nlohmann::json::array();
    std::string uiLanguage;
    std::string effort = "medium";
    std::map<std::string, std::string> toolLabels;

    std::string Text(const std::string& key) const;
    void SetPhase(std::string text);
    void AddEntry(TranscriptKind kind, std::string text);
    void Finish(AssistantEnd code, const std::string& text, const UsageTotals& usage, size_t startIndex,
                bool rollback);
  };

 private:
  IAssistantHost* host_;
  AssistantRoute route_;
  std::shared_ptr<Impl> state_;
};

// One question to its end, on the worker thread.
void AssistantConversation(const std::shared_ptr<AssistantSession::Impl>& state, AssistantRoute route,
                           std::string system, nlohmann::json tools, ServiceContext context);
