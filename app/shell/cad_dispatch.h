#pragma once
// Running engine commands by number and the lines typed on the command line:
// the host's own refusals and commands, then the engine; the rules that need
// no drawing (which commands the host refuses and which become the "last
// command" that Space repeats) are free functions.
#include <functional>
#include <string>

struct CadUiState;

namespace qv3d::cadviews {
class MainMonoWcsView;
}
namespace qv3d::app {
struct CadShellServices;
}

namespace lumetra {

class CadCommandLine;
class DrawingPanel3d;
struct HostWordChain;
namespace cadtools {
struct HostToolEnv;
}

// Engine command numbers the shell handles itself.
enum CadCommandId : int {
  kCadCancel = -1,
  kCadZoomExtents = 102,
  kCadZoomIn = 103,
  kCadZoomOut = 104,
  kCadZoomPrevious = 105,
  kCadZoomWindow = 106,
  kCadZoomSelection = 108,
  kCadPan = 112,
  kCadUndo = 301,
  kCadRedo = 302,
  kCadPaste = 305,
  kCadSelectByLayer = 508,
  kCadSelectByText = 509,
  kCadReset = 911,
  kCadSquaring = 5019,
};

// Ids 200..300, 303..399, 500..899 and from 1000 on are remembered for repeating.
bool RemembersAsLastCommand(int command);

// The translation key of the host's refusal of a command, null when it goes
// on: undo without an undo step, redo without a redo step, paste without CAD
// objects on the engine's clipboard.
const char* CadCommandRefusal(int command, bool canUndo, bool canRedo);

class CadCommands {
 public:
  struct Host {
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null without a drawing
    std::function<bool()> modalJobRunning;
    CadCommandLine* line = nullptr;  // the command line's model, never null
    std::function<DrawingPanel3d&()> view3d;
    // After a framing the drawing panel goes into the 3D view again.
    std::function<void()> reenterView3d;
    std::function<void()> zoomExtents;
    // The plan's own view commands; false when the command is not one.
    std::function<bool(int command)> planViewCommand;
    std::function<CadUiState&()> layouts;
    // The CAD panels' places or switches changed: the settings keep them.
    std::function<void()> layoutsChanged;
    std::function<void(const std::string& window)> focusWindow;
    std::function<void()> focusCommandLine;
    std::function<void(const std::string&)> status;
    // The program's editing tools and the CAD panels' services.
    std::function<cadtools::HostToolEnv()> hostEnv;
    std::function<void(int tool)> startTool;
    std::function<qv3d::app::CadShellServices()> shellServices;
    std::function<void()> openVertexEditor;
    std::function<void()> openTutorials;
    // A word of the feature coding's commands; false when it is none.
    std::function<bool(const std::string& word)> codingWord;
  };
  explicit CadCommands(Host host);

  // Runs an engine command by number (-1 cancels); false when it was refused
  // or no drawing is open. Name may be null.
  bool Run(int command, const char* name = nullptr);
  // The open drawing has an undo (redo) step and no modal job runs.
  bool CanUndo() const;
  bool CanRedo() const;
  // A line of the CAD messages (the command line's history).
  void Message(const std::string& text);
  // What a line typed on the command line does (the command line's model
  // classifies it); false when the line went nowhere.
  bool SubmitLine(const std::string& line);
  // The command line's host-word hook: the program's words before the engine's.
  bool TakeHostWord(const std::string& word);

 private:
  // The one-line answer to select-by-text: selects what carries the text.
  void SelectByText(const std::string& text);
  // The words the command line takes before the engine: typed aliases and the
  // program's own editing tools.
  HostWordChain HostWords();

  Host host_;
};

}  // namespace lumetra
