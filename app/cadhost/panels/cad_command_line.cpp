/*
 * Takes each typed line to the first taker that fits: a pending request or the running tool, then
 * the repeat, the layer notice, the host's words and the engine commands. The engine is reached
 * through the small set of functions in CadLineEngine, so Submit also works without a view.
 * PollPrompt separately copies the engine's prompt into the same history that Submit echoes to.
 */
#include "app/cadhost/panels/cad_command_line.h"

#include <utility>

#include "app/cadhost/cad_prompt.h"
#include "app/cadhost/command_catalog.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace {

constexpr size_t kHistoryLimit = 300;
// Dropping in blocks keeps the erase rare: the 301st line cuts the history to 201, and the next
// cut comes 100 lines later.
constexpr size_t kHistoryDrop = 100;

// The line is passed as an argument, so a percent sign in it is not read as a format.
void LogLine(const std::string& line) { LogInfo("%s", line.c_str()); }

// Calling an empty std::function throws, so a missing one counts as "no".
bool Ask(const std::function<bool()>& fact) { return fact && fact(); }

}  // namespace

// The functions hold the bare view pointer, so the result must not be used after the view is gone.
// They ask the view at each call and therefore see a changed drawing.
CadLineEngine CadLineEngineOf(qv3d::cadviews::MainMonoWcsView* view) {
  CadLineEngine engine;
  if (!view) return engine;
  engine.hasWaitTool = [view] {
    const DrafcoreApi* api = view->Api();
    CadDwg drawing = view->Drawing();
    return api && drawing && api->CadHasWaitTool && api->CadHasWaitTool(drawing) != 0;
  };
  engine.toolActive = [view] { return view->HasActiveTool(); };
  engine.sendValue = [view](const std::string& value, bool isDefault) {
    return static_cast<int>(view->PutToolValue(value.c_str(), isDefault));
  };
  return engine;
}

CadCommandLine::CadCommandLine(RunCommandFn run) : runCommand(std::move(run)) {}

void CadCommandLine::AppendHistory(std::string line) {
  history.push_back(std::move(line));
  if (history.size() > kHistoryLimit) {
    history.erase(history.begin(), history.begin() + kHistoryDrop);
  }
}

void CadCommandLine::SetLastCommand(int id, const char* name) {
  lastCommandId = id;
  lastCommandName = name ? name : "";
}

bool CadCommandLine::RunCommand(int id, const char* name) { return runCommand && runCommand(id, name); }

bool CadCommandLine::RepeatLastCommand() {
  if (lastCommandId == 0) return false;
  LogInfo("[cad] repeat last command %d (%s)", lastCommandId, lastCommandName.c_str());
  // Copy first: running the command may record it again.
  const std::string name = lastCommandName;
  return RunCommand(lastCommandId, name.c_str());
}

void CadCommandLine::PollPrompt(qv3d::cadviews::MainMonoWcsView* view) {
  if (!view) return;
  const DrafcoreApi* api = view->Api();
  if (!api || !api->module) return;
  SyncCadPromptHook(*api, LogLine);
  const CadLineEngine engine = CadLineEngineOf(view);
  const bool busy = Ask(engine.hasWaitTool) || Ask(engine.toolActive);
  const CadPromptPoll poll = PollCadPrompt(busy, lastCommandName, LogLine);
  // Clearing comes before the change is read, so a poll that reports both ends with the new
  // prompt.
  if (poll.cleared) prompt.clear();
  if (poll.changed) {
    prompt = CurrentCadPrompt();
    if (!prompt.empty()) AppendHistory(prompt);
  }
}

bool CadCommandLine::Submit(qv3d::cadviews::MainMonoWcsView* view, const std::string& text) {
  return Submit(CadLineEngineOf(view), text);
}

bool CadCommandLine::Submit(const CadLineEngine& engine, const std::string& text) {
  const std::string word = FirstWordUpper(text);
  // A line of blanks echoes as "> " alone.
  AppendHistory(word.empty() ? std::string("> ") : "> " + text);
  // Both states are read before anything runs, since a request or a value can change them.
  const bool waiting = Ask(engine.hasWaitTool);
  const bool toolActive = Ask(engine.toolActive);

  if (!toolActive && pendingInput) {
    // One shot: the request is gone even when it fails.
    auto request = std::move(pendingInput);
    // Emptied before the call, so that a request which asks for another line can set pendingInput
    // again without losing it.
    pendingInput = nullptr;
    request(text);
    return true;
  }

  // While a tool runs, every line is its value, even a command's name, and counts as taken even
  // when refused. "10, 20" is sent as "10,20"; a blank line is sent empty and accepts the default.
  if (toolActive) {
    const std::string value = CompactCadValue(text);
    const bool isDefault = value.empty();
    // Read before sending, so CadValueReply gets the count from before the tool reacted.
    const int32_t before = CadPromptCounter();
    const int result = engine.sendValue ? engine.sendValue(value, isDefault) : -1;
    const std::string reply = CadValueReply(result, isDefault, value, before, Ask(engine.toolActive), LogLine);
    if (!reply.empty()) AppendHistory(reply);
    return true;
  }

  if (word.empty()) {
    if (waiting) LogInfo("[cad-value] Enter ends the selection: command %d restarted on it", lastCommandId);
    return RepeatLastCommand();
  }

  // Comes before hostWord, which therefore never sees these two words.
  if (word == "LA" || word == "LAYER") {
    AppendHistory(Translate("lmtr.cmd.layers_panel"));
    return true;
  }

  if (hostWord && hostWord(word)) {
    LogInfo("> %s -> host tool", word.c_str());
    return true;
  }

  // Searches with the whole text, not just the first word, because a command name may contain
  // blanks. Running it here does not record it for the repeat; SetLastCommand does that.
  if (const auto row = FindCadCommand(text)) {
    LogInfo("> %s -> %s (%d)", word.c_str(), row->name, static_cast<int>(row->number));
    return RunCommand(static_cast<int>(row->number), row->name);
  }

  AppendHistory(TranslateFormat("lmtr.cmd.unknown", word.c_str()));
  LogInfo("[cad] unknown command: %s", word.c_str());
  return false;
}

}  // namespace lumetra
