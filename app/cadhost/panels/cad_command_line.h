#pragma once
// The model behind the CAD command-line window: the scrolling history, the
// running engine tool's prompt, the command an empty Enter repeats, and the
// classification of each typed line (a pending one-shot request, a value for
// the running tool, a repeat, a host word of the program, an engine command).
//
// One instance for the run, user-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

// What a typed line needs of the engine. Each empty member answers "no"
// (sendValue: -1, no tool).
struct CadLineEngine {
  std::function<bool()> hasWaitTool;  // a selection tool waits for its end
  std::function<bool()> toolActive;
  // Gives the running tool a value (empty with isDefault: accept its default);
  // -1 no drawing or tool, -2 engine without value input, 1 accepted, 0 refused.
  std::function<int(const std::string& value, bool isDefault)> sendValue;
};

// The engine seam of a view; a null view answers "no" to everything.
CadLineEngine CadLineEngineOf(qv3d::cadviews::MainMonoWcsView* view);

class CadCommandLine {
 public:
  using RunCommandFn = std::function<bool(int id, const char* name)>;

  RunCommandFn runCommand;
  // Offered each typed (upper-cased) first word before the engine commands;
  // true when the program took it. Empty: nothing is offered.
  std::function<bool(const std::string& word)> hostWord;
  // One-shot request for the next line typed while no engine tool runs.
  std::function<void(const std::string& line)> pendingInput;
  std::vector<std::string> history;  // oldest first; "> " lines echo what was typed
  std::string prompt;                 // the running tool's prompt, empty when none
  int32_t lastCommandId = 0;          // 0: nothing to repeat
  std::string lastCommandName;

  explicit CadCommandLine(RunCommandFn run);

  // Over 300 lines, the oldest 100 go.
  void AppendHistory(std::string line);
  // The command an empty Enter repeats; a null name is stored empty.
  void SetLastCommand(int id, const char* name);
  bool RunCommand(int id, const char* name);
  // False when nothing was recorded; else what runCommand answers.
  bool RepeatLastCommand();

  // Once per frame while the view has a bound engine: follows the engine's prompt.
  void PollPrompt(qv3d::cadviews::MainMonoWcsView* view);

  // Classifies and runs one typed line; true when something took it.
  bool Submit(qv3d::cadviews::MainMonoWcsView* view, const std::string& text);
  bool Submit(const CadLineEngine& engine, const std::string& text);
};

}  // namespace lumetra
