#pragma once
// Running the application actions by id, and the keyboard's share of them.
//
// RunActionOn is the one place that decides what an action id does: the keys,
// the photogrammetric mouse, the 3D mouse, toolbars and menus all end there.
// The shell answers through ActionTarget; every member has a harmless default
// ("nothing there"), so a target only overrides what it has.
//
// DispatchShortcuts matches the keys of one frame against the effective
// bindings and runs the matching actions of one scope.
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/action_registry.h"

struct GLFWwindow;

namespace lumetra {

struct AppSettings;

enum class TerrainAction { Fence, NextTile, Flicker };
enum class SyntheticInput { LeftClick, EnterKey, BackspaceKey };

class ActionTarget {
 public:
  virtual ~ActionTarget() = default;

  virtual AppSettings& Settings() = 0;
  virtual void SetStatus(const std::string& /*text*/) {}
  virtual void SaveSettings(const char* /*reason*/) {}

  // Windows that toggle whatever the state.
  virtual void ToggleShortcutsWindow() {}
  virtual void TogglePhotoMouseDialog() {}
  virtual void ToggleSpaceMousePanel() {}
  virtual void OpenManual() {}

  virtual bool ModalJobRunning() const { return false; }
  virtual void BeginNewProject() {}
  virtual void RequestOpenProject() {}
  virtual bool DrawingReady() const { return false; }

  // Commands that need an open project.
  virtual void OpenProjectTriage() {}
  virtual void StartVisit() {}
  virtual void RequestCodePicker() {}
  virtual void EditSelectionAttributes() {}
  virtual void RunTerrain(TerrainAction) {}
  virtual void SaveProject() {}
  virtual void RequestSaveProjectAs() {}
  virtual void RunCadCommand(int /*command*/) {}
  virtual void RepeatLastCommand() {}
  // Queued into the interface's input so the next frame sees it as the operator's.
  virtual void Synthesize(SyntheticInput) {}

  // Object snap through the engine; false when its entry points are not bound.
  virtual bool HasSnapApi() const { return false; }
  virtual bool SnapOn() const { return false; }
  virtual void SetSnapOn(bool) {}
  virtual bool PolarOn() const { return false; }
  virtual void SetPolarOn(bool) {}
  virtual uint32_t SnapMode() const { return 0; }
  virtual void SetSnapMode(uint32_t) {}
  // Only when a drawing is open and the engine has the entry.
  virtual void SetSnapOnlyPlanimetric(bool) {}

  virtual bool View3dOn() const { return false; }
  virtual void ToggleView3d() {}

  // The stereo view.
  virtual bool PairOpen() const { return false; }
  // The stereo view is on, its geometry exists and it is being shown.
  virtual bool StereoShown() const { return false; }
  virtual bool ViewGeometryShown() const { return false; }  // geometry and shown, stereo view on or not
  // Applies settings().stereoAutoZMode and its at-click switch to the automatic elevation.
  virtual void ApplyAutoZMode() {}
  virtual void MeasureNow() {}
  virtual bool NavigationOnCloud() const { return false; }
  virtual bool CloudNavigationAvailable() const { return false; }
  // False when the panel refuses the mode.
  virtual bool SetNavigationOnCloud(bool) { return false; }
  virtual bool CadOverlay() const { return false; }
  virtual void SetCadOverlay(bool) {}
  virtual void SaveStereoState() {}
  virtual bool Roaming() const { return false; }
  virtual void SetRoaming(bool /*on*/, const char* /*reason*/) {}
  virtual void ToggleFinePointing() {}
  virtual bool CtrlHeld() const { return false; }
  // Parallax in screen pixels; the target also marks the mark as moved.
  virtual void StepParallax(double /*pixels*/, bool /*fine*/) {}
  virtual void ZoomStereo(double /*factor*/) {}
  // 1:1 with the plan following when the settings keep them in step.
  virtual void ZoomOneToOne() {}
  virtual void ResetStereoView() {}
  virtual bool PairLocked() const { return false; }
  virtual void SetPairLocked(bool) {}
  virtual void ChangePair() {}
};

// Runs the action; true when it was carried out, false when refused or unknown.
bool RunActionOn(ActionTarget& target, std::string_view id);

// The presses that actions make (the pick's left click, Enter, Backspace):
// each enters the interface's input through the window system's callbacks as
// if the operator had made it, is seen down by the next frame and released
// after it, so one action is exactly one press and one release.
class SyntheticInputQueue {
 public:
  // frame: the interface's frame counter now.
  void Press(GLFWwindow* window, SyntheticInput input, int frame);
  // Releases the keys pressed in an earlier frame; once per frame.
  void ReleaseDue(GLFWwindow* window, int frame);

 private:
  std::vector<int> keys_;  // window-system key codes held down
  int frame_ = -1;
};

// What the keyboard did in one frame, as the shortcuts see it.
struct ShortcutFrame {
  // A window-system key (GLFW code) went down in this frame, auto-repeat not counted.
  std::function<bool(int glfwKey)> pressed;
  // A window-system key is held.
  std::function<bool(int glfwKey)> down;
  bool ctrl = false, shift = false, alt = false;
  bool capturing = false;           // the shortcuts window waits for a new key
  bool wantTextInput = false;       // some text field takes the typed text
  bool commandLineFocused = false;  // that field is the drawing's command line
  bool commandLineEmpty = true;
  bool stereoShown = false;         // view geometry present and stereo shown
};

// The shell's state between frames: keypad + and - keep out of text fields
// for a few frames after they were held over the stereo view.
struct ShortcutDispatchState {
  int plusMinusGuard = 0;
};

// What one call did: the ids run, and the characters to take out of the
// interface's queue of typed characters.
struct ShortcutOutcome {
  std::vector<std::string> ran;
  std::vector<unsigned> dropCharacters;
};

ShortcutOutcome DispatchShortcuts(ShortcutDispatchState& state, const ShortcutFrame& frame,
                                  const AppSettings& settings, ActionScope scope,
                                  const std::function<bool(const std::string&)>& run);

}  // namespace lumetra
