/*
 * Runs one question at a time against the assistant service on a worker thread, while the
 * interface thread polls the outcome. Ask gathers what it needs from the host, appends the
 * question to the conversation and starts the worker, which posts, reads the answer and repeats as
 * long as tools are requested. For each tool call the worker parks on a condition variable until
 * RunPendingTool has produced the result on the calling thread, so someone must keep calling it
 * while a question runs. The mutex guards the polled state and the tool hand-over; the
 * conversation itself is guarded by the busy flag, since Ask and Reset leave it alone while a
 * worker is busy.
 */
#include "app/assistant/assistant_session.h"

#include "app/assistant/assistant_texts.h"
#include "app/assistant/assistant_tools.h"
#include "app/assistant/learn_format.h"

using json = nlohmann::json;

namespace {

// Limits the tool rounds of one question. The count rises after the results are appended, so a
// model that keeps asking for tools gets twelve posts and the twelfth round ends the question.
constexpr int kMaxSteps = 12;

UsageTotals& operator+=(UsageTotals& a, const UsageTotals& b) {
  AddTokenCount(a.inputTokens, b.inputTokens);
  AddTokenCount(a.outputTokens, b.outputTokens);
  AddTokenCount(a.cacheReadInputTokens, b.cacheReadInputTokens);
  AddTokenCount(a.cacheCreationInputTokens, b.cacheCreationInputTokens);
  return a;
}

}  // namespace

// ---- the shared state

std::string AssistantSession::Impl::Text(const std::string& key) const { return AssistantText(key, uiLanguage); }

void AssistantSession::Impl::SetPhase(std::string text) {
  std::lock_guard lock(mutex);
  phaseText = std::move(text);
}

void AssistantSession::Impl::AddEntry(TranscriptKind kind, std::string text) {
  std::lock_guard lock(mutex);
  transcript.push_back({kind, std::move(text)});
}

// Each ending of the worker's loop comes through here. A rollback cuts the conversation back to
// startIndex, so a failed question leaves nothing for the next request to carry; the transcript
// keeps its entries either way.
void AssistantSession::Impl::Finish(AssistantEnd code, const std::string& text, const UsageTotals& usage,
                                    size_t startIndex, bool rollback) {
  // Done before the lock is taken: busy is still true, so the interface thread does not touch the
  // conversation yet.
  if (rollback && conversation.size() > startIndex)
    conversation.erase(conversation.begin() + std::ptrdiff_t(startIndex), conversation.end());
  std::lock_guard lock(mutex);
  if (!text.empty()) transcript.push_back({TranscriptKind::Error, text});
  lastEnd = code;
  lastUsage = usage;
  phaseText.clear();
  // Cleared under the same lock as the results, so a caller that sees Busy() turn false also sees
  // the matching end, usage and transcript.
  busy = false;
}

// ---- the conversation loop

void AssistantConversation(const std::shared_ptr<AssistantSession::Impl>& state, AssistantRoute route,
                           std::string system, json tools, ServiceContext context) {
  AssistantSession::Impl& s = *state;
  const std::string url = AssistantRequestUrl(route);
  const std::vector<std::string> headers = AssistantRequestHeaders(route);
  // Ask has already appended the question, so its index is size minus one. With two messages kept
  // from before, the question is at index 2 and a rollback erases from 2 on, leaving those two.
  const size_t start = s.conversation.empty() ? 0 : s.conversation.size() - 1;
  UsageTotals usage;
  const auto end = [&](AssistantEnd code, const std::string& text, bool rollback) {
    s.Finish(code, text, usage, start, rollback);
  };
  for (int step = 0;;) {
    s.SetPhase(s.Text("phase.asking"));
    const std::string body =
        SerializeAssistantRequest(BuildAssistantRequest(route, system, tools, s.conversation, s.effort, context));
    // Posted without the mutex, so the interface can go on polling. A cancel does not interrupt
    // the post; it is noticed when the post returns.
    const PostResult post = s.transport->Post(url, headers, body, route.timeoutMs);
    // Tested before the post's outcome, so a cancelled question ends as Cancelled even when the
    // post failed or brought a good answer.
    if (s.cancel.load()) return end(AssistantEnd::Cancelled, s.Text("err.cancelled"), true);
    if (!post.ok) return end(AssistantEnd::TransportFailed, s.Text("err.transport") + " (" + post.error + ")", true);
    if (post.status == 401 || post.status == 403) return end(AssistantEnd::SessionRefused, s.Text("err.session"), true);
    if (post.status != 200)
      return end(AssistantEnd::ServerError, s.Text("err.server") + " (HTTP " + std::to_string(post.status) + ")", true);
    AssistantAnswer answer = ParseAssistantAnswer(post.body);
    if (!answer.ok) return end(AssistantEnd::BadAnswer, s.Text("err.bad_answer"), true);
    // Added before the refusal check, so the tokens of a refused answer are counted too.
    usage += answer.usage;
    if (answer.stopReason == "refusal") return end(AssistantEnd::Refused, s.Text("err.refusal"), true);
    // The whole content is kept, tool calls included, because the results sent next refer to those
    // calls by id.
    s.conversation.push_back({{"role", "assistant"}, {"content", answer.content}});
    if (!answer.text.empty()) s.AddEntry(TranscriptKind::Answer, answer.text);
    // Any stop reason other than a tool request or the token limit counts as a finished answer, as
    // does a tool request that names no tool.
    if (answer.stopReason != "tool_use" || answer.toolCalls.empty()) {
      // A cut-off answer with plain text stays in the conversation. One that already holds tool
      // calls is rolled back, since those calls would stand there without results and the service
      // expects a result for each.
      if (answer.stopReason == "max_tokens")
        return end(AssistantEnd::Truncated, s.Text("err.truncated"), !answer.toolCalls.empty());
      return end(AssistantEnd::Answered, "", false);
    }
    json results = json::array();
    for (const ToolCall& call : answer.toolCalls) {
      std::string phase;
      if (call.name == "read_project_state") {
        phase = s.Text("phase.reading");
      } else if (call.name == "read_log") {
        phase = s.Text("phase.log");
      } else {
        const auto label = s.toolLabels.find(call.name);
        phase = label != s.toolLabels.end() && !label->second.empty() ? label->second : s.Text("phase.tool");
      }
      s.SetPhase(std::move(phase));
      // The call and both flags change under one lock, so RunPendingTool never sees a new call
      // paired with the ready flag of the previous one.
      std::unique_lock lock(s.mutex);
      s.toolCall = call;
      s.toolPending = true;
      s.toolReady = false;
      // The predicate also covers a result or cancel that arrives before the wait begins, so no
      // wake-up is lost.
      s.wake.wait(lock, [&] { return s.toolReady || s.cancel.load(); });
      s.toolPending = false;
      // A result that is ready wins over a cancel set at the same time; the cancel is then met at
      // the next tool call or after the next post.
      if (!s.toolReady) {
        // Finish locks the same mutex, which is not recursive, so it must be released first. The
        // unlock before AddEntry below has the same reason.
        lock.unlock();
        return end(AssistantEnd::Cancelled, s.Text("err.cancelled"), true);
      }
      const bool ok = s.toolResult.ok;
      std::string content = std::move(s.toolResult.content);
      std::string note = std::move(s.toolResult.note);
      lock.unlock();
      if (!note.empty()) s.AddEntry(TranscriptKind::ToolNote, std::move(note));
      json result = {{"type", "tool_result"}, {"tool_use_id", call.id}, {"content", content}};
      if (!ok) result["is_error"] = true;
      results.push_back(std::move(result));
    }
    // The results of one answer travel together in a single user message, in the order of the
    // calls.
    s.conversation.push_back({{"role", "user"}, {"content", results}});
    if (++step >= kMaxSteps) return end(AssistantEnd::TooManySteps, s.Text("err.too_many_steps"), true);
  }
}

// ---- the session

AssistantSession::AssistantSession(IAssistantHost* host, std::unique_ptr<IAssistantTransport> transport)
    : host_(host), state_(std::make_shared<Impl>()) {
  state_->transport = transport ? std::move(transport) : MakeWinHttpTransport("Alventokits-Assistant/1.0");
  state_->uiLanguage = host_->UiLanguage();
}

// Does not wait for a post in flight. The worker holds its own reference to the shared state, so
// transport and mutex live until it has finished.
AssistantSession::~AssistantSession() {
  {
    // Setting the flag under the mutex keeps it from falling between the worker's predicate check
    // and its sleep, where the notification would be missed.
    std::lock_guard lock(state_->mutex);
    state_->cancel = true;
  }
  state_->wake.notify_all();
  state_->worker.Detach();
}

void AssistantSession::SetRoute(AssistantRoute route) {
  // Only a kind 2 route that names an effort changes it; otherwise the earlier value stays,
  // "medium" at first.
  if (route.kind == 2 && !route.effort.empty()) state_->effort = route.effort;
  route_ = std::move(route);
}

// Returns true once the worker has started. A busy session or a blank question returns false
// without touching LastEnd; the other refusals record their cause there.
bool AssistantSession::Ask(const std::string& question) {
  if (Busy()) return false;
  // Busy turns false slightly before the thread itself ends, so the old worker is joined before a
  // new one is started.
  if (state_->worker.Running()) state_->worker.Join();
  // Reset only after the busy check, otherwise a question refused meanwhile would undo a pending
  // cancel.
  state_->cancel = false;
  state_->uiLanguage = host_->UiLanguage();
  std::string trimmed = question;
  // Trims the end only: "Why?  \n" becomes "Why?", while leading spaces stay.
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n' || trimmed.back() == '\r'))
    trimmed.pop_back();
  if (trimmed.empty()) return false;
  if (!host_->ConsentGiven()) {
    std::lock_guard lock(state_->mutex);
    state_->lastEnd = AssistantEnd::ConsentMissing;
    return false;
  }
  if (route_.kind == 0) {
    std::lock_guard lock(state_->mutex);
    state_->lastEnd = AssistantEnd::NoRoute;
    state_->transcript.push_back({TranscriptKind::Error, state_->Text("err.no_route")});
    return false;
  }
  const std::vector<HostToolSpec> hostTools = host_->ToolSchemas();
  json tools;
  std::string error;
  if (!AssistantToolSchemas(hostTools, tools, error)) {
    std::lock_guard lock(state_->mutex);
    state_->lastEnd = AssistantEnd::BadAnswer;
    state_->transcript.push_back({TranscriptKind::Error, error});
    return false;
  }
  state_->toolLabels.clear();
  for (const HostToolSpec& tool : hostTools) state_->toolLabels[tool.name] = tool.phaseLabel;
  {
    // Busy is set before the host is asked for its texts, so the elapsed time includes gathering
    // them.
    std::lock_guard lock(state_->mutex);
    state_->busy = true;
    state_->lastEnd = AssistantEnd::Answered;
    state_->phaseText = state_->Text("phase.reading");
    state_->startTime = std::chrono::steady_clock::now();
    state_->transcript.push_back({TranscriptKind::Question, trimmed});
  }
  const std::string logTail = host_->LogTail(40);
  const std::string projectState = host_->ProjectState();
  // Must come before the start, because the worker takes the last message as the question and as
  // its rollback point.
  state_->conversation.push_back(BuildContextMessage(projectState, logTail, trimmed));
  ServiceContext context;
  context.present = true;
  context.language = state_->uiLanguage;
  context.work = host_->ProductDescription();
  context.terms = host_->ProjectTopics();
  const std::string system = WrapManualText(host_->ManualText());
  const lumetra::base::Status started =
      state_->worker.Start("assistant", [state = state_, route = route_, system, tools = std::move(tools),
                                         context = std::move(context)]() mutable {
        AssistantConversation(state, std::move(route), system, std::move(tools), std::move(context));
      });
  // No worker ran, so Finish will not be called and the busy flag has to be cleared here.
  if (!started) {
    // The question was not sent: it leaves the conversation, the transcript says why.
    state_->conversation.erase(state_->conversation.size() - 1);
    std::lock_guard lock(state_->mutex);
    state_->busy = false;
    state_->lastEnd = AssistantEnd::TransportFailed;
    state_->transcript.push_back({TranscriptKind::Error, lumetra::RefusedWorkMessage(started)});
    return false;
  }
  return true;
}

bool AssistantSession::Busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->busy;
}

void AssistantSession::Cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancel = true;
  }
  state_->wake.notify_all();
}

std::vector<TranscriptEntry> AssistantSession::Transcript() const {
  std::lock_guard lock(state_->mutex);
  return state_->transcript;
}

size_t AssistantSession::TranscriptSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->transcript.size();
}

AssistantEnd AssistantSession::LastEnd() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastEnd;
}

UsageTotals AssistantSession::LastUsage() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastUsage;
}

std::string AssistantSession::PhaseText() const {
  std::lock_guard lock(state_->mutex);
  return state_->phaseText;
}

double AssistantSession::ElapsedSeconds() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->busy) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->startTime).count();
}

// Meant to be called repeatedly; it does nothing unless a call is waiting. The ready check stops a
// second run of the same call before the worker has woken to collect the result.
void AssistantSession::RunPendingTool() {
  ToolCall call;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->toolPending || state_->toolReady) return;
    call = state_->toolCall;
  }
  // Runs with the mutex released, so a tool that reads the session's state does not deadlock. If
  // the question is cancelled meanwhile, the result is stored but not used, and the next hand-over
  // clears the ready flag.
  HostToolResult result = RunAssistantTool(*host_, call.name, call.input);
  {
    std::lock_guard lock(state_->mutex);
    state_->toolResult = std::move(result);
    state_->toolReady = true;
  }
  state_->wake.notify_all();
}

// Ignored while busy. The join comes first so that the conversation is cleared with no worker
// left; route and effort are kept.
void AssistantSession::Reset() {
  if (Busy()) return;
  if (state_->worker.Running()) state_->worker.Join();
  state_->conversation = json::array();
  std::lock_guard lock(state_->mutex);
  state_->transcript.clear();
  state_->lastEnd = AssistantEnd::Answered;
  state_->lastUsage = {};
}

// The host's own wording wins over the table. The worker uses Impl::Text instead, which reads the
// language stored by Ask and does not call the host.
std::string AssistantSession::Text(const std::string& key) const {
  const std::string own = host_->HostText(key);
  if (!own.empty()) return own;
  return AssistantText(key, host_->UiLanguage());
}
