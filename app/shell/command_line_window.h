#pragma once
// The CAD command-line window: the messages of the drawing work, the running
// tool's prompt and one input line that runs commands by name or gives the
// running tool its typed values. After a Return the line gives up the
// keyboard; the keys typed until it has it again are kept for it.
#include <cstddef>
#include <functional>
#include <string>

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class CadCommandLine;

class CommandLineWindow {
 public:
  struct Host {
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null without an open drawing
    // What a typed line does; false when it went nowhere.
    std::function<bool(const std::string&)> submit;
    // Esc on the line ended a command or a selection (the stereo's Esc waits after it).
    std::function<void()> commandEscaped;
  };
  CommandLineWindow(CadCommandLine& model, Host host);

  // Once per frame while a drawing is open.
  void Draw();
  // Characters typed over the drawing go to the line's input, which asks for the keyboard.
  void TypeInto();
  // The line takes the keyboard on the next frame.
  void RequestFocus() { focusRequested_ = true; }
  bool FocusRequested() const { return focusRequested_; }
  // The text typed and not yet entered.
  const char* Text() const { return buffer_; }
  // The line had the keyboard on the last frame.
  bool WasActive() const { return wasActive_; }
  // From a Return until the line has the keyboard again.
  bool Regaining() const { return regaining_; }

 private:
  // Takes the keys typed while the line takes the keyboard back; false once
  // it no longer does (it has the keyboard, another window or field took it,
  // or nothing was typed in time and no tool asks for a value).
  bool TakeKeysWhileRegaining(bool lineActive, bool toolRunning);

  CadCommandLine& model_;
  Host host_;
  char buffer_[256] = {};
  bool focusRequested_ = false;
  size_t shownLines_ = 0;
  bool wasActive_ = false;
  bool regaining_ = false;
  int regainFrames_ = 0;
  double returnAt_ = 0;
  unsigned focusedAtReturn_ = 0;  // the window that had the keyboard then
  bool cursorToEnd_ = false;
};

}  // namespace lumetra
