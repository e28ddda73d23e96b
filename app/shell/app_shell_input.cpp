// The shell's actions: RunAction (what every key, device button and toolbar
// entry ends in), the keyboard shortcuts of each frame and the mark's
// elevation steps. The devices themselves are InputDeviceWindows.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/display/action_dispatch.h"
#include "app/features/feature_coding.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// The shell as the actions see it.
class ShellActionTarget : public ActionTarget {
 public:
  // Holds only a reference to the shell, so the shell must outlive the target. RunAction meets
  // this by building one on the stack for each call; nothing is kept here between actions, and any
  // lasting change lands in the shell's own members.
  explicit ShellActionTarget(AppShell& shell) : s_(shell) {}

  AppSettings& Settings() override { return s_.settings; }
  void SetStatus(const std::string& text) override { s_.SetStatus(text); }
  void SaveSettings(const char* reason) override { s_.SaveSettings(reason); }

  void ToggleShortcutsWindow() override { s_.inputDevices.ToggleShortcutsWindow(); }
  void TogglePhotoMouseDialog() override { s_.inputDevices.TogglePhotoMouseDialog(); }
  void ToggleSpaceMousePanel() override { s_.inputDevices.ToggleSpaceMousePanel(); }
  void OpenManual() override { s_.OpenManual(""); }

  bool ModalJobRunning() const override { return s_.modalJob != nullptr; }
  void BeginNewProject() override { s_.newProjectFlow.Request(); }
  void RequestOpenProject() override { s_.RequestOpenProjectDialog(); }
  bool DrawingReady() const override { return s_.DrawingReady(); }

  void OpenProjectTriage() override { s_.triageWindow.Open(); }
  void StartVisit() override { s_.visit.Start(); }
  void RequestCodePicker() override { s_.drawingWindows.coding.Coding().pickerRequest = true; }
  void EditSelectionAttributes() override { s_.drawingWindows.coding.Coding().EditSelection(s_.drawingWindows.coding.Target()); }
  void RunTerrain(TerrainAction action) override { s_.terrainWindows.RunAction(action); }
  void SaveProject() override { s_.SaveProject(); }
  void RequestSaveProjectAs() override { s_.saveAs.Request(); }
  // Undo (301) and redo (302) are dropped silently when there is nothing to undo or redo. Other
  // command numbers go straight to Run without a check here.
  void RunCadCommand(int command) override {
    if ((command == 301 && !s_.drawingWindows.cadCommands.CanUndo()) || (command == 302 && !s_.drawingWindows.cadCommands.CanRedo())) return;
    s_.drawingWindows.cadCommands.Run(command);
  }
  void RepeatLastCommand() override {
    s_.drawingWindows.cadLine.RepeatLastCommand();
  }
  // The press is stamped with the current ImGui frame number. ActionKeysStep passes the same
  // counter to ReleaseDue, so both sides must keep using ImGui::GetFrameCount().
  void Synthesize(SyntheticInput in) override {
    s_.inputDevices.Synthetic().Press(s_.window, in, ImGui::GetFrameCount());
  }

  // Also the guard for the snap and polar calls below: they dereference View() directly, so they
  // need a CAD view to exist. SetSnapOnlyPlanimetric does its own checks instead.
  bool HasSnapApi() const override { return View() && View()->HasSnapApi(); }
  bool SnapOn() const override { return View()->IsSnapOn(); }
  void SetSnapOn(bool on) override { View()->SetSnapOn(on); }
  bool PolarOn() const override { return View()->IsPolarOn(); }
  void SetPolarOn(bool on) override { View()->SetPolarOn(on); }
  uint32_t SnapMode() const override { return View()->GetSnapMode(); }
  void SetSnapMode(uint32_t mode) override { View()->SetSnapMode(mode); }
  void SetSnapOnlyPlanimetric(bool on) override {
    const DrafcoreApi* api = View() ? View()->Api() : nullptr;
    // The entry point is a function pointer that may be null, and the call needs an open drawing.
    // If either is absent the request has no effect.
    if (api && api->CadSnapSetOnlyPlanimetric && View()->Drawing()) {
      api->CadSnapSetOnlyPlanimetric(View()->Drawing(), on ? 1 : 0);
    }
  }

  bool View3dOn() const override { return s_.view3d.On(); }
  void ToggleView3d() override { s_.view3d.Toggle(); }

  bool PairOpen() const override { return s_.stereo->HasPair(); }
  bool StereoShown() const override { return s_.StereoLinked(); }
  // An open pair is not enough: the geometry must exist and have its ready flag set.
  // DispatchShortcutKeys applies the same test for its stereoShown, so the two should change
  // together.
  bool ViewGeometryShown() const override {
    const imagestereo::StereoViewGeometry* g = s_.stereo->Geometry();
    return s_.stereo->HasPair() && g && g->ready;
  }
  void ApplyAutoZMode() override { s_.ApplyAutoZSettings(); }
  void MeasureNow() override { s_.stereo->MeasureNow(); }
  bool NavigationOnCloud() const override { return s_.stereo->Navigation() == StereoNavigation::Cloud; }
  // Either source is enough: with no cloud available from the surfaces, a reference grid in the
  // stereo still allows this navigation.
  bool CloudNavigationAvailable() const override {
    return s_.surfaces.CloudNavigationAvailable() || s_.stereo->HasReferenceGrid();
  }
  bool SetNavigationOnCloud(bool on) override {
    return s_.stereo->SetNavigation(on ? StereoNavigation::Cloud : StereoNavigation::Images);
  }
  bool CadOverlay() const override { return s_.stereo->CadOverlay(); }
  void SetCadOverlay(bool on) override { s_.stereo->SetCadOverlay(on); }
  void SaveStereoState() override { s_.stereo->SaveState(); }
  bool Roaming() const override { return s_.planStereo.Roaming(); }
  void SetRoaming(bool on, const char* reason) override { s_.planStereo.SetRoaming(on, reason); }
  void ToggleFinePointing() override { s_.planStereo.ToggleFinePointing(); }
  bool CtrlHeld() const override { return ImGui::GetIO().KeyCtrl; }
  // Moves by the plain step, factor 1.0, whereas AppShell::StepMarkElevation may scale it to the
  // 3D view. Without a geometry nothing moves, but the cursor point is still flagged to be
  // remembered.
  void StepParallax(double pixels, bool fine) override {
    if (imagestereo::StereoViewGeometry* g = s_.stereo->Geometry()) g->StepParallax(pixels, fine, 1.0);
    s_.rememberCursorPoint = true;
  }
  void ZoomStereo(double factor) override { s_.planStereo.ZoomStereoStep(factor); }
  void ZoomOneToOne() override { s_.planStereo.StereoOneToOne(); }
  void ResetStereoView() override { s_.stereo->FitView(); }
  bool PairLocked() const override { return s_.stereo->PairLocked(); }
  void SetPairLocked(bool on) override { s_.stereo->SetPairLocked(on); }
  void ChangePair() override { s_.stereo->NextPairAtCursor(); }

 private:
  // Asked from the shell on every call rather than stored, so a view that is replaced or closed is
  // noticed. It may be null.
  qv3d::cadviews::MainMonoWcsView* View() const { return s_.CadView(); }
  void NotYet() { s_.SetStatus(Translate("lmtr.feature.unavailable")); }
  AppShell& s_;
};

}  // namespace

bool AppShell::RunAction(const std::string& id) {
  ShellActionTarget target(*this);
  return RunActionOn(target, id);
}

void AppShell::DispatchShortcutKeys(int scope) {
  if (!window) return;
  ImGuiIO& io = ImGui::GetIO();
  ShortcutFrame frame;
  // The false turns off key repeat: holding a key down reports one press, not a stream of them.
  frame.pressed = [](int glfwKey) { return ImGui::IsKeyPressed(glfwKey, false); };
  frame.down = [](int glfwKey) { return ImGui::IsKeyDown(glfwKey); };
  frame.ctrl = io.KeyCtrl;
  frame.shift = io.KeyShift;
  frame.alt = io.KeyAlt;
  frame.capturing = inputDevices.CapturingShortcut();
  frame.wantTextInput = io.WantTextInput;
  // WantTextInput is true for any active text field, so the command line's own state is needed to
  // tell it from the others.
  frame.commandLineFocused = io.WantTextInput && drawingWindows.commandLineWindow.WasActive();
  frame.commandLineEmpty = drawingWindows.commandLineWindow.Text()[0] == '\0';
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  frame.stereoShown = stereo->HasPair() && g && g->ready;
  const ShortcutOutcome out =
      DispatchShortcuts(inputDevices.Keys(), frame, settings, static_cast<ActionScope>(scope),
                        [this](const std::string& id) { return RunAction(id); });
  // The characters listed here are taken out of ImGui's queue so that a text field does not also
  // type them. This only works if it runs before the text widgets of the frame read that queue.
  if (out.dropCharacters.empty()) return;
  ImVector<ImWchar>& queue = io.InputQueueCharacters;
  for (int i = 0; i < queue.Size;) {
    if (std::find(out.dropCharacters.begin(), out.dropCharacters.end(), static_cast<unsigned>(queue[i])) !=
        out.dropCharacters.end()) {
      // Erasing moves the next character into slot i, so i must stay put. With the queue a, a, b
      // and a to be dropped, both erasures happen at i = 0 and b is then kept; advancing each time
      // would skip the second a.
      queue.erase(queue.Data + i);
    } else {
      ++i;
    }
  }
}

// The due releases come first so that the early return for the tutorial cannot skip them and leave
// a synthetic key held. When the tutorial handles the keys, no global shortcut runs in that frame.
void AppShell::ActionKeysStep() {
  inputDevices.Synthetic().ReleaseDue(window, ImGui::GetFrameCount());
  if (drawingWindows.tutorial.HandleKeys()) return;
  DispatchShortcutKeys(static_cast<int>(ActionScope::Global));
}

void AppShell::StepMarkElevation(double steps, bool fine) {
  // A zero step must not go on: without the stereo it would still store a height for the plan's
  // cursor, and with it would drop that height.
  if (steps == 0) return;
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  // Stricter than ViewGeometryShown: the stereo or the 3D view must also be on. An open, ready
  // pair with both off takes the plan path at the end.
  const bool stereoShown = stereo->HasPair() && g && g->ready && (stereoSwitches.On() || view3d.On());
  if (stereoShown) {
    // From here the geometry's mark carries the height, so the separate one kept for the plan is
    // discarded and cannot be picked up later as a stale start.
    planStereo.DropHeightSetWithStereoOff();
    // With the stereo off the operator watches the mark in the 3D view: a
    // notch is the step the stereo makes at the 3D view's scale, the scale
    // it takes when it comes on, not the step of its own image window
    // (fitted to the whole image, some fifteen times coarser than a side
    // view looked at closely, so that a few notches would lift the mark out
    // of the view).
    double factor = 1.0;
    if (!stereoSwitches.On() && view3d.On() && view3d.View() && g->metresPerPixel > 0) {
      const std::optional<double> shown = view3d.View()->MetresPerPixel();
      const double ratio = stereo->PlanToStereoRatio();
      // Dividing the 3D view's metres per pixel by the plan-to-stereo ratio gives the stereo's
      // scale; dividing by the geometry's own scale gives the factor. With 0.02 shown, ratio 2 and
      // 0.1 in the geometry, it is 0.02 / 2 / 0.1 = 0.1, a tenth of the normal step. Any missing
      // or non-positive value leaves the factor at 1.0, which also avoids a division by zero.
      if (shown && *shown > 0 && ratio > 0) factor = *shown / ratio / g->metresPerPixel;
    }
    g->StepParallax(steps, fine, factor);
    rememberCursorPoint = true;
    return;
  }
  // Without the stereo the plan's cursor keeps a height of its own.
  std::optional<double> z = planStereo.HeightSetWithStereoOff();
  // The start height is the one already kept, else the cursor's, else the mark's, else 0. Once
  // stored, it wins over the cursor, so repeated steps add up.
  if (!z) {
    const auto cursor = drawingWindows.CursorPoint();
    // A NaN or infinite height would survive every addition and be stored as the start of the next
    // step, so it is refused here.
    if (cursor && std::isfinite((*cursor)[2])) {
      z = (*cursor)[2];
    } else {
      z = g ? g->MarkHeight() : 0.0;
    }
  }
  // One step is 0.1, or 0.01 when fine, and negative steps lower the height. From 100.0, three
  // steps give 100.3, or 100.03 when fine.
  planStereo.SetHeightWithStereoOff(*z + steps * 0.1 * (fine ? 0.1 : 1.0));
}

}  // namespace lumetra
