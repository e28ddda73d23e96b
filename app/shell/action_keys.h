#pragma once
// The application actions by id and the keys that run them: what every key,
// device button, toolbar entry and scripted step ends in (RunActionOn, with
// the target the shell lends), the keyboard shortcuts of each frame, and the
// synthetic presses released on the frame after theirs.
#include <functional>
#include <memory>
#include <string>

#include "app/display/action_dispatch.h"

struct GLFWwindow;

namespace lumetra {

struct AppSettings;

class ActionKeys {
 public:
  // What the keys need of the program around them.
  struct Host {
    AppSettings* settings = nullptr;  // the key bindings
    std::function<GLFWwindow*()> window;  // the main window; null before it exists
    // What the actions do: the program's answer to each of them.
    std::unique_ptr<ActionTarget> target;
    // The synthetic presses of the actions (the input devices' queue).
    std::function<SyntheticInputQueue&()> synthetic;
    // The shortcuts window waits for a new key: the shortcuts stay quiet.
    std::function<bool()> capturingShortcut;
    // The command line's field was active on the last frame, and it is empty.
    std::function<bool()> commandLineActive;
    std::function<bool()> commandLineEmpty;
    // The stereo view has a pair and a valid geometry.
    std::function<bool()> stereoShown;
    // The CAD tutorial took this frame's keys.
    std::function<bool()> tutorialKeys;
  };
  explicit ActionKeys(Host host) : host_(std::move(host)) {}
  ActionKeys(const ActionKeys&) = delete;
  ActionKeys& operator=(const ActionKeys&) = delete;

  // Runs an application action by its id ("cad.undo"); true when it was
  // carried out, false when refused or unknown.
  bool Run(const std::string& id);
  // The shortcuts of one scope in this frame's keys (nothing without a window).
  void Dispatch(ActionScope scope);
  // Once per frame: the synthetic presses of the last frame released, then
  // the tutorial's keys or else the global shortcuts.
  void Step();

 private:
  Host host_;
  ShortcutDispatchState state_;
};

}  // namespace lumetra
