/*
 * Turns key presses into action ids and action ids into calls on an ActionTarget.
 * DispatchShortcuts compares the pressed keys with the bindings in the settings and passes
 * matching ids to a callback; RunActionOn takes an id and decides whether it may run now. Both use
 * the returned bool in the same sense: false means that nothing was done, and the key is then not
 * reported as used. SyntheticInputQueue feeds Enter, Backspace and clicks to ImGui as if they came
 * from the device, and needs ReleaseDue called in a later frame to let the keys go.
 */
#include "app/display/action_dispatch.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <cctype>

#include "app/display/action_combo.h"
#include "app/display/shortcuts_window.h"
#include "app/foundation/key_names.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace {

bool HasIdPrefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

struct CadCommandOf {
  std::string_view id;
  int command;
};

// Ids that map straight to a drawing command number. RunActionOn searches this table before its
// remaining "cad." cases.
constexpr CadCommandOf kCadCommands[] = {
    {"cad.undo", 301},      {"cad.redo", 302},       {"cad.cut", 303},         {"cad.copy", 304},
    {"cad.paste", 305},     {"cad.escape", 911},     {"cad.break", 5060},      {"cad.drawPoint", 201},
    {"cad.drawLine", 205},  {"cad.drawPolyline", 209}, {"cad.drawMline", 208},
};

void ShowOnOff(ActionTarget& t, std::string_view id, bool on) {
  t.SetStatus(TranslateFormat(on ? "lmtr.shortcuts.now_on" : "lmtr.shortcuts.now_off",
                              ActionLabel(std::string(id)).c_str()));
}

// The drafting aids: object snap, polar tracking, the planimetric snap and
// the eight snap modes. Nothing is found for another "snap." id.
bool RunSnap(ActionTarget& t, std::string_view id) {
  if (!t.HasSnapApi()) return false;
  AppSettings& s = t.Settings();
  bool on = false;
  if (id == "snap.toggle") {
    on = !t.SnapOn();
    t.SetSnapOn(on);
    s.snapEnabled = on;
  } else if (id == "snap.polar") {
    on = !t.PolarOn();
    t.SetPolarOn(on);
    s.polarEnabled = on;
  } else if (id == "snap.onlyXY") {
    // The setting itself holds this state, so it is flipped first and the drawing is told
    // afterwards.
    on = s.snapOnlyXY = !s.snapOnlyXY;
    if (t.DrawingReady()) t.SetSnapOnlyPlanimetric(on);
  } else if (const uint32_t bit = SnapModeBit(id)) {
    // XOR flips just the one mode and leaves the others alone: 0101 with bit 0100 gives 0001, and
    // the same again restores 0101.
    const uint32_t mode = t.SnapMode() ^ bit;
    t.SetSnapMode(mode);
    // Touching a mode also switches snapping on, even when that mode was just removed. The status
    // line reports the mode, not snapping as a whole.
    t.SetSnapOn(true);
    s.snapMode = static_cast<int32_t>(mode);
    s.snapEnabled = true;
    on = (mode & bit) != 0;
  } else {
    return false;
  }
  ShowOnOff(t, id, on);
  t.SaveSettings("drafting aid switched by a key or a button");
  return true;
}

// Works only while a pair is open. A false result, as for a locked pair or a hidden view, leaves
// the key free for another action bound to it.
bool RunStereo(ActionTarget& t, std::string_view id) {
  if (!t.PairOpen()) return false;
  AppSettings& s = t.Settings();
  if (id == "stereo.snapZ") {
    // From mode 0 the request mode is switched on and saved before measuring; modes 1 and 2 stay
    // as they are.
    if (s.stereoAutoZMode == 0) {
      s.stereoAutoZMode = 1;
      t.ApplyAutoZMode();
      t.SaveSettings("automatic elevation on request (Z)");
    }
    t.MeasureNow();
    return true;
  }
  if (id == "stereo.autoZContinuous") {
    // Toggles between 2 and 1, so from 0 the first press leads to 2.
    s.stereoAutoZMode = s.stereoAutoZMode == 2 ? 1 : 2;
    t.ApplyAutoZMode();
    t.SetStatus(Translate(s.stereoAutoZMode == 2 ? "lmtr.autoz.mode_continuous" : "lmtr.autoz.mode_request"));
    t.SaveSettings("automatic elevation mode (key)");
    return true;
  }
  if (id == "stereo.autoZ") {
    t.MeasureNow();
    return true;
  }
  if (id == "stereo.navToggle" || id == "stereo.cadOverlay" || id == "stereo.roam") {
    if (!t.StereoShown()) return false;
    if (id == "stereo.navToggle") {
      if (t.NavigationOnCloud()) {
        // Going back to the images can fail, so the result of the call picks the message.
        t.SetStatus(Translate(t.SetNavigationOnCloud(false) ? "lmtr.menu.stereo.nav_images"
                                                            : "lmtr.menu.stereo.nav_images_failed"));
      } else if (t.CloudNavigationAvailable() && t.SetNavigationOnCloud(true)) {
        t.SetStatus(Translate("lmtr.menu.stereo.nav_cloud"));
      } else {
        // Reached both when no cloud is available and when switching to it failed.
        t.SetStatus(Translate("lmtr.menu.stereo.nav_cloud_tip_unavailable"));
      }
    } else if (id == "stereo.cadOverlay") {
      const bool on = !t.CadOverlay();
      t.SetCadOverlay(on);
      t.SaveStereoState();
      t.SetStatus(Translate(on ? "lmtr.stereo.cad_overlay_on" : "lmtr.stereo.cad_overlay_off"));
    } else {
      t.SetRoaming(!t.Roaming(), "the operator");
    }
    return true;
  }
  if (id == "stereo.finePointing") {
    t.ToggleFinePointing();
    return true;
  }
  if (id == "stereo.zUp" || id == "stereo.zDown") {
    t.StepParallax(id == "stereo.zUp" ? 1.0 : -1.0, t.CtrlHeld());
    return true;
  }
  if (id == "stereo.zoomIn" || id == "stereo.zoomOut") {
    if (!t.ViewGeometryShown()) return false;
    t.ZoomStereo(id == "stereo.zoomIn" ? 2.0 : 0.5);
    return true;
  }
  if (id == "stereo.oneToOne") {
    t.ZoomOneToOne();
    return true;
  }
  if (id == "stereo.resetView") {
    t.ResetStereoView();
    return true;
  }
  if (id == "stereo.changePair") {
    if (t.PairLocked()) return false;
    t.ChangePair();
    return true;
  }
  if (id == "stereo.lockPair") {
    const bool locked = !t.PairLocked();
    t.SetPairLocked(locked);
    ShowOnOff(t, id, locked);
    return true;
  }
  return false;
}

}  // namespace

// The order of the checks is the rule. Help and tool windows open at any time, new and open only
// need that no modal job is running, and everything further down also needs a drawing that is
// ready. An id moved across one of these checks changes when it is allowed.
bool RunActionOn(ActionTarget& t, std::string_view id) {
  const std::string text(id);
  LogInfo("[action] %s", text.c_str());
  if (id == "tools.shortcuts") {
    t.ToggleShortcutsWindow();
    return true;
  }
  if (id == "tools.photoMouse") {
    t.TogglePhotoMouseDialog();
    return true;
  }
  if (id == "spacemouse.dialog") {
    t.ToggleSpaceMousePanel();
    return true;
  }
  if (id == "help.manual") {
    t.OpenManual();
    return true;
  }
  if (t.ModalJobRunning()) return false;
  if (id == "app.new") {
    t.BeginNewProject();
    return true;
  }
  if (id == "app.open") {
    t.RequestOpenProject();
    return true;
  }
  if (!t.DrawingReady()) return false;
  if (id == "tools.projectTriage") {
    t.OpenProjectTriage();
  } else if (id == "stereo.visitPoint") {
    t.StartVisit();
  } else if (id == "features.pick") {
    t.RequestCodePicker();
  } else if (id == "features.attributes") {
    t.EditSelectionAttributes();
  } else if (id == "terrain.fence") {
    t.RunTerrain(TerrainAction::Fence);
  } else if (id == "terrain.next") {
    t.RunTerrain(TerrainAction::NextTile);
  } else if (id == "terrain.flicker") {
    t.RunTerrain(TerrainAction::Flicker);
  } else if (id == "app.save") {
    t.SaveProject();
  } else if (id == "app.saveAs") {
    t.RequestSaveProjectAs();
  } else {
    for (const CadCommandOf& c : kCadCommands) {
      if (id == c.id) {
        t.RunCadCommand(c.command);
        return true;
      }
    }
    if (id == "cad.repeatLast") {
      t.RepeatLastCommand();
    } else if (id == "cad.pick") {
      t.Synthesize(SyntheticInput::LeftClick);
    } else if (id == "cad.enter") {
      t.Synthesize(SyntheticInput::EnterKey);
    } else if (id == "cad.removeLastVertex") {
      t.Synthesize(SyntheticInput::BackspaceKey);
    } else if (HasIdPrefix(id, "snap.")) {
      return RunSnap(t, id);
    } else if (id == "view.plan") {
      // Only ever leaves the 3D view; when it is already off, the action still counts as done.
      if (t.View3dOn()) t.ToggleView3d();
    } else if (id == "view.toggle3d") {
      t.ToggleView3d();
    } else if (!HasIdPrefix(id, "stereo.")) {
      // Only ids outside "stereo." are logged as unknown here; an unrecognised "stereo." id just
      // returns false from RunStereo.
      LogError("action", "unknown command '%s'", text.c_str());
      return false;
    } else {
      return RunStereo(t, id);
    }
  }
  return true;
}

void SyntheticInputQueue::Press(GLFWwindow* window, SyntheticInput input, int frame) {
  if (!window) return;
  if (input == SyntheticInput::LeftClick) {
    // The button reads as down for the next frame only; the frame after
    // reads the real button, which is up.
    ImGui_ImplGlfw_MouseButtonCallback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    return;
  }
  const int key = input == SyntheticInput::EnterKey ? GLFW_KEY_ENTER : GLFW_KEY_BACKSPACE;
  ImGui_ImplGlfw_KeyCallback(window, key, 0, GLFW_PRESS, 0);
  keys_.push_back(key);
  // Remembers the frame of the press so that the release cannot come in the same one.
  frame_ = frame;
}

void SyntheticInputQueue::ReleaseDue(GLFWwindow* window, int frame) {
  // A key pressed in frame 10 stays down through frame 10 and is released by the first call with
  // frame 11 or later.
  if (!window || keys_.empty() || frame <= frame_) return;
  for (int key : keys_) ImGui_ImplGlfw_KeyCallback(window, key, 0, GLFW_RELEASE, 0);
  keys_.clear();
}

namespace {

// Several GLFW keys may translate to the same key value, so the whole range is tried instead of
// stopping at the first translation. An empty test counts as nothing pressed.
bool AnyKeyOf(int key, const std::function<bool(int)>& test) {
  if (!test) return false;
  for (int g = GLFW_KEY_SPACE; g <= GLFW_KEY_LAST; ++g) {
    if (KeyFromGlfwKey(g) == key && test(g)) return true;
  }
  return false;
}

bool IsPlusMinus(int key) { return key == kKeyKeypadAdd || key == kKeyKeypadSubtract; }

}  // namespace

ShortcutOutcome DispatchShortcuts(ShortcutDispatchState& state, const ShortcutFrame& frame,
                                  const AppSettings& settings, ActionScope scope,
                                  const std::function<bool(const std::string&)>& run) {
  ShortcutOutcome out;
  // While a new binding is being captured no action may fire, and the guard below does not count
  // down either.
  if (frame.capturing) return out;
  if ((AnyKeyOf(kKeyKeypadAdd, frame.down) || AnyKeyOf(kKeyKeypadSubtract, frame.down)) &&
      frame.commandLineEmpty && frame.stereoShown) {
    // Rearmed on each frame the key is held. The same call already uses one of the 8, so the
    // characters are still dropped for 7 more calls after release, which catches late ones. It
    // sits before the text input check so that it also works while the command line has the
    // keyboard.
    state.plusMinusGuard = 8;
  }
  if (state.plusMinusGuard > 0) {
    --state.plusMinusGuard;
    out.dropCharacters.push_back('+');
    out.dropCharacters.push_back('-');
  }
  bool restricted = false;
  if (frame.wantTextInput) {
    // Another text field has the keyboard, so no shortcut may run.
    if (!frame.commandLineFocused) return out;
    restricted = true;
  }
  int count = 0;
  const ActionDef* actions = Actions(&count);
  for (int i = 0; i < count; ++i) {
    const ActionDef& a = actions[i];
    if (a.scope != scope) continue;
    const KeyBinding b = settings.EffectiveBinding(a.id);
    if (b.key == kKeyNone) continue;
    if (!BindingPressed(b, frame.ctrl, frame.shift, frame.alt, frame.pressed)) continue;
    const std::string name = KeyName(b.key);
    const bool singleCharacter = !b.ctrl && !b.alt && name.size() == 1;
    // With text already on the command line, a plain letter or digit continues that text. Shift
    // does not count as a modifier here, so Shift+L is held back like L.
    if (scope == ActionScope::Drawing && singleCharacter && !frame.commandLineEmpty) continue;
    if (IsPlusMinus(b.key) && !frame.commandLineEmpty) continue;
    if (restricted) {
      // The command line has the keyboard: only the function keys F1 to F12,
      // and the keypad zoom on an empty line; every other key, Ctrl and Alt
      // ones too, is the line's own typing and editing.
      const bool functionKey = b.key >= kKeyF1 && b.key <= kKeyF1 + 11;
      if (!functionKey && !(IsPlusMinus(b.key) && frame.commandLineEmpty)) continue;
    }
    // A refused action is not recorded and its character is not dropped. The loop goes on in
    // either case, so a second action with the same binding can still run.
    if (!run || !run(a.id)) continue;
    out.ran.push_back(a.id);
    if (singleCharacter) {
      const unsigned char c = static_cast<unsigned char>(name[0]);
      // Both cases are dropped because Shift or Caps Lock decides which one arrives: a binding on
      // L removes 'l' and 'L'.
      out.dropCharacters.push_back(static_cast<unsigned>(std::tolower(c)));
      out.dropCharacters.push_back(static_cast<unsigned>(std::toupper(c)));
    }
  }
  return out;
}

}  // namespace lumetra
