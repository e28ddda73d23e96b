/*
 * Turns the input of the chosen mouse into actions and elevation steps once per frame, and draws
 * the dialog that edits its settings. Poll hands the settings to the device layer as a fresh
 * config, then takes what the layer has gathered: a learned device, button events, wheel and
 * motion. Buttons go through the chord logic to runAction, the rest to stepElevation. DrawDialog
 * writes straight into the same settings, so an edit reaches the layer with the next Poll. The two
 * share dialogOpen, the held shift flags and the buttons seen so far; while the dialog is open,
 * presses are shown but run nothing.
 */
#include "app/display/photo_mouse_poll.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/display/action_combo.h"
#include "app/display/host_answer.h"
#include "app/display/photo_mouse_input.h"
#include "app/display/photo_mouse_settings.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

// The order matters: attach, config, learned device, events, then ring, buttons and elevation.
// Events still waiting at SetConfig are thus handled under this frame's settings.
void PhotoMousePoller::Poll(PhotoMouseInput& input, PhotoMouseSettings& s, const PhotoMouseHost& host) {
  if (!host.window) return;
  // A press learns the device only while the dialog is open: one closed from
  // the menu or by its action is not drawn again to end the learning itself.
  if (!dialogOpen) input.learnArmed = false;
  // The layer stays attached with the mouse switched off as long as the dialog is open, since the
  // dialog lists devices and learns from presses. Once detached no release can arrive, so the
  // shift flags are dropped here and cannot stick.
  if (!s.enabled && !dialogOpen) {
    if (input.IsAttached()) input.Detach();
    heldSl = heldSr = false;
    return;
  }
  if (AutoTrackballModel(s)) {
    heldSl = heldSr = false;
    LogInfo("[photomouse] %s is a trackball: model Trackball, the ball is the elevation", s.deviceName.c_str());
    if (host.saveSettings) host.saveSettings("photogrammetric mouse: trackball model");
  }
  if (!input.IsAttached()) {
    // Set before Attach, which opens the devices and may already report one that cannot be read.
    // The text goes through "%s" because device names in it could contain percent signs.
    input.logSink = [](bool error, const std::string& text) {
      if (error) {
        LogError("photomouse", "%s", text.c_str());
      } else {
        LogInfo("%s", text.c_str());
      }
    };
    input.Attach(host.window);
  }
  // Gates the elevation only. Button actions further down need just s.enabled and a closed dialog,
  // so chords still run when no stereo pair is open. A modalJob callback left unset counts as no
  // job.
  const bool active = s.enabled && HostSays(host.drawingReady) && !HostSays(host.modalJob) && HostSays(host.stereoPairOpen);
  bool ballBlocked = false;
  if (active && s.zSource == 2) {
    // The ball can be the elevation only while another mouse moves the pointer.
    const std::string own = PhotoMouseHardwareKey(s.device);
    bool otherMoved = false;
    for (const PhotoMouseDevice& d : input.ListDevices()) {
      // One input since the program started is enough, however long ago, while that mouse stays
      // listed. Devices are compared by hardware key and not by full name, so an entry sharing the
      // chosen mouse's key does not count as another one.
      if (PhotoMouseHardwareKey(d.name) != own && d.secondsSinceInput >= 0) otherMoved = true;
    }
    ballBlocked = !otherMoved;
    // ballNotice remembers what was last announced, so the message appears once per change and not
    // in every frame.
    if (!otherMoved && !ballNotice) {
      ballNotice = true;
      if (host.setStatus) host.setStatus(Translate("lmtr.photomouse.ball_needs_other_mouse"));
      LogInfo("%s", "[photomouse] no other mouse has moved: the ball stays the pointer, not the elevation");
    } else if (otherMoved && ballNotice) {
      ballNotice = false;
      LogInfo("%s", "[photomouse] another mouse moved: the ball is the elevation");
    }
  }
  PhotoMouseConfig config;
  config.deviceName = (s.enabled || dialogOpen) ? s.device : std::string();
  // Source 3 means no elevation: when inactive or blocked, the ball is left to move the pointer
  // and its motion does not start an elevation hold.
  config.elevationSource = active && !ballBlocked ? s.zSource : 3;
  config.pointerSpeed = s.enabled ? s.xySpeed : 1.0;
  // With the ball as elevation the vertical wheel sets the speed, so the window must not scroll
  // with it as well.
  config.swallowVerticalWheel = config.elevationSource == 2;
  const bool bindButtons = s.enabled && !dialogOpen;
  // The layer keeps this function and calls it after Poll has returned, from the window's
  // callbacks. It refers to s, so the settings must outlive that use; bindButtons is a copy,
  // renewed each frame. With the dialog open no button is bound, and clicks reach the dialog.
  config.isButtonBound = [&s, bindButtons](int button) { return bindButtons && IsButtonUsed(s, button); };
  // Copied out because config is moved into the layer on the next line.
  const int source = config.elevationSource;
  input.SetConfig(std::move(config));

  // This call also reads waiting packets, so a press made since the last frame is learned in this
  // one. The config has already been set, so the layer switches to the new device at the next
  // Poll.
  if (auto learned = input.TakeLearnedDevice()) {
    s.device = *learned;
    for (const PhotoMouseDevice& d : input.ListDevices()) {
      if (d.name == *learned) s.deviceName = d.description;
    }
    LogInfo("[photomouse] device chosen by a press: %s (%s)", s.deviceName.c_str(), s.device.c_str());
    if (host.saveSettings) host.saveSettings("photogrammetric mouse device chosen");
  }
  std::vector<PhotoMouseButtonEvent> events;
  double wheel = 0, sideWheel = 0;
  int32_t motion = 0;
  input.TakeEvents(events, wheel, sideWheel, motion);
  // Called in every frame, also without events, because a hold ends by time after the last motion.
  input.RefreshPointerHold();

  const double now = host.now ? host.now() : 0;
  if (source == 2 && wheel != 0) {
    // The trackball's ring sets the elevation speed.
    const double before = s.zSpeed;
    // At speed 1.0 a turn of 2 gives 1.2. ringRemainder carries parts of a step to later frames,
    // so a fine wheel sending 0.6 twice still gives one step.
    s.zSpeed = AccumulateSteps(ringRemainder, s.zSpeed, wheel, StepRange{0.1, 0.05, 20.0});
    if (s.zSpeed != before) {
      if (host.setStatus) host.setStatus(TranslateFormat("lmtr.photomouse.ring_speed", s.zSpeed));
      // Each change moves the save to one second later, so a long turn is written once at its end.
      // Turning against a limit changes nothing and does not delay it.
      ringSaveTime = now + 1.0;
    }
    wheel = 0;
  }
  // Zero means that no save is pending. This stands before the return for an inactive view, so
  // closing the stereo pair does not hold the save back.
  if (ringSaveTime != 0 && now >= ringSaveTime) {
    ringSaveTime = 0;
    LogInfo("[photomouse] elevation speed %.2f from the trackball ring", s.zSpeed);
    if (host.saveSettings) host.saveSettings("photogrammetric mouse: elevation speed from the ring");
  }
  for (const PhotoMouseButtonEvent& e : events) {
    // The bound keeps the shift below within 64 bits.
    if (e.pressed && e.button >= 0 && e.button < 64) {
      seenButtons |= 1ull << e.button;
      lastButton = e.button;
    }
    // Runs for every event, even with the dialog open, so that heldSl and heldSr follow each press
    // and release; only running the action is held back.
    const std::string action = PhotoButtonEvent(s, heldSl, heldSr, e.button, e.pressed);
    if (!action.empty() && s.enabled && !dialogOpen && host.runAction) host.runAction(action);
  }
  // Wheel and motion were already taken from the layer, so what was turned while inactive is
  // dropped and causes no jump later.
  if (!active) return;
  double steps = 0;
  if (s.zSource == 0) {
    steps = ScaleWheel(s, wheel);
  } else if (s.zSource == 1) {
    steps = ScaleWheel(s, sideWheel);
  } else if (s.zSource == 2) {
    // Upward motion is negative in evdev and raises the steps: -16 counts at speed 1.2 give 2.4.
    steps = BallElevation(s, motion);
  }
  if (steps != 0 && host.stepElevation) host.stepElevation(steps, HostSays(host.ctrlHeld));
}

namespace {

// Asks about the item drawn last, so it must directly follow its widget.
bool Tip(const char* key) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate(key));
  return false;
}

// Indexed by the model number that is stored in the settings and passed to ApplyModelDefaults, so
// the order is fixed.
const char* const kModels[4] = {"lmtr.photomouse.model_generic", "lmtr.photomouse.model_stealth_v",
                                "lmtr.photomouse.model_stealth_z", "lmtr.photomouse.model_trackball"};
// Same order as PhotoMouseConfig::elevationSource, with 3 for none.
const char* const kSources[4] = {"lmtr.photomouse.z_wheel", "lmtr.photomouse.z_hwheel", "lmtr.photomouse.z_ball",
                                 "lmtr.photomouse.z_none"};

// Returns true only for a real change: Selectable also reports a click on the current entry. A
// negative button means none, and button 0, the left one, is not offered.
bool PhotoButtonCombo(const char* label, int32_t& button, uint64_t mask, int model) {
  bool changed = false;
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 8);
  const std::string preview = button < 0 ? Translate("lmtr.photomouse.none") : PhotoButtonName(model, button);
  if (ImGui::BeginCombo(label, preview.c_str())) {
    if (ImGui::Selectable(Translate("lmtr.photomouse.none"), button < 0) && button >= 0) {
      button = -1;
      changed = true;
    }
    for (int b = 1; b <= 36; ++b) {
      if (!(mask & (1ull << b))) continue;
      // The ##b suffix keeps the ImGui ids distinct even if two buttons carry the same name.
      if (ImGui::Selectable((PhotoButtonName(model, b) + "##b" + std::to_string(b)).c_str(), button == b) &&
          button != b) {
        button = b;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

void PhotoMousePoller::DrawDialog(PhotoMouseInput& input, PhotoMouseSettings& s, const PhotoMouseHost& host) {
  if (!dialogOpen) return;
  const float fh = ImGui::GetFontSize();
  bool changed = false;
  ImGui::SetNextWindowSize(ImVec2(44 * fh, 36 * fh), ImGuiCond_FirstUseEver);
  // The part after ### alone makes the window id, so position and size survive a change of
  // language.
  const std::string title = std::string(Translate("lmtr.photomouse.title")) + "###PhotoMouseDialog";
  if (ImGui::Begin(title.c_str(), &dialogOpen)) {
    changed |= ImGui::Checkbox(Translate("lmtr.photomouse.enable"), &s.enabled);
    Tip("lmtr.photomouse.enable_tip");
    ImGui::TextWrapped("%s", Translate("lmtr.photomouse.intro"));

    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("lmtr.photomouse.section_device"));
    std::string preview = s.device.empty() ? Translate("lmtr.photomouse.no_device") : s.deviceName;
    // selectedDevice comes from the layer's last scan, so a device picked in this frame is judged
    // from the next Poll on.
    if (!s.device.empty() && input.selectedDevice < 0) {
      preview += std::string(" - ") + Translate("lmtr.photomouse.not_connected");
    }
    ImGui::SetNextItemWidth(24 * fh);
    if (ImGui::BeginCombo(Translate("lmtr.photomouse.device"), preview.c_str())) {
      for (const PhotoMouseDevice& d : input.ListDevices()) {
        // The star lasts half a second after input, so moving a mouse shows which entry it is.
        const bool recent = d.secondsSinceInput >= 0 && d.secondsSinceInput < 0.5;
        const std::string item = std::string(recent ? "* " : "  ") + d.description + "##" + d.name;
        if (ImGui::Selectable(item.c_str(), d.name == s.device)) {
          s.device = d.name;
          s.deviceName = d.description;
          changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", d.name.c_str());
      }
      ImGui::EndCombo();
    }
    Tip("lmtr.photomouse.device_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate(input.learnArmed ? "lmtr.photomouse.learning" : "lmtr.photomouse.learn"))) {
      // Only arms or disarms; Poll collects the device, and the layer disarms itself after a
      // successful press.
      input.learnArmed = !input.learnArmed;
    }
    Tip("lmtr.photomouse.learn_tip");

    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("lmtr.photomouse.section_model"));
    ImGui::SetNextItemWidth(18 * fh);
    // The clamp keeps a model number outside 0 to 3 from reading past the table.
    if (ImGui::BeginCombo(Translate("lmtr.photomouse.model"), Translate(kModels[std::clamp(s.model, 0, 3)]))) {
      for (int m = 0; m < 4; ++m) {
        if (ImGui::Selectable(Translate(kModels[m]), m == s.model) && m != s.model) {
          ApplyModelDefaults(s, m);
          // The new defaults can give the shift role to other buttons, so a shift held under the
          // old ones is forgotten.
          heldSl = heldSr = false;
          changed = true;
        }
      }
      ImGui::EndCombo();
    }
    Tip("lmtr.photomouse.model_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.photomouse.model_defaults"))) {
      ApplyModelDefaults(s, s.model);
      changed = true;
    }
    Tip("lmtr.photomouse.model_defaults_tip");
    ImGui::SetNextItemWidth(18 * fh);
    if (ImGui::BeginCombo(Translate("lmtr.photomouse.z_source"), Translate(kSources[std::clamp(s.zSource, 0, 3)]))) {
      for (int z = 0; z < 4; ++z) {
        if (ImGui::Selectable(Translate(kSources[z]), z == s.zSource) && z != s.zSource) {
          s.zSource = z;
          changed = true;
        }
      }
      ImGui::EndCombo();
    }
    Tip("lmtr.photomouse.z_source_tip");
    ImGui::SetNextItemWidth(7 * fh);
    if (ImGui::InputDouble(Translate("lmtr.photomouse.z_speed"), &s.zSpeed, 0.1, 1.0, "%.2f")) {
      // The same limits as the ring's StepRange in Poll; change both together. A typed 50 becomes
      // 20.
      s.zSpeed = std::clamp(s.zSpeed, 0.05, 20.0);
      changed = true;
    }
    Tip("lmtr.photomouse.z_speed_tip");
    changed |= ImGui::Checkbox(Translate("lmtr.photomouse.z_invert"), &s.zInvert);
    Tip("lmtr.photomouse.z_invert_tip");
    ImGui::SetNextItemWidth(7 * fh);
    if (ImGui::InputDouble(Translate("lmtr.photomouse.xy_speed"), &s.xySpeed, 0.1, 0.5, "%.2f")) {
      s.xySpeed = std::clamp(s.xySpeed, 0.1, 5.0);
      changed = true;
    }
    Tip("lmtr.photomouse.xy_speed_tip");

    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("lmtr.photomouse.section_buttons"));
    ImGui::TextWrapped("%s", Translate("lmtr.photomouse.buttons_help"));
    uint64_t mask = seenButtons | 0x1Eull;  // buttons 1 to 4 always
    // 0x7FE0 has bits 5 to 14 set, so these models show those buttons before any has been pressed.
    if (s.model == kModelStealthV || s.model == kModelStealthZ) mask |= 0x7FE0ull;
    for (const auto& [chord, action] : s.buttons) {
      // atoi takes the leading button number of the chord and stops at the first character that is
      // not a digit. Buttons with a stored action thus get a row even if unseen in this run.
      const int b = std::atoi(chord.c_str());
      if (b > 0 && b <= 36) mask |= 1ull << b;
    }
    if (s.shiftLeft > 0) mask |= 1ull << s.shiftLeft;
    if (s.shiftRight > 0) mask |= 1ull << s.shiftRight;
    mask &= ~1ull;
    // The |= always evaluates its right side, so the combo is drawn even when changed is already
    // true; a short-circuiting || would skip it.
    changed |= PhotoButtonCombo(Translate("lmtr.photomouse.shift_left"), s.shiftLeft, mask, s.model);
    Tip("lmtr.photomouse.shift_tip");
    ImGui::SameLine();
    changed |= PhotoButtonCombo(Translate("lmtr.photomouse.shift_right"), s.shiftRight, mask, s.model);
    Tip("lmtr.photomouse.shift_tip");
    // Worked out after the combos, so choosing a first shift button adds the three columns in the
    // same frame.
    const bool shifts = s.shiftLeft >= 0 || s.shiftRight >= 0;
    const int columns = shifts ? 5 : 2;
    if (ImGui::BeginTable("##photoButtons", columns, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg,
                          ImVec2(0, 14 * fh))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn(Translate("lmtr.photomouse.col_button"));
      ImGui::TableSetupColumn(Translate("lmtr.photomouse.col_alone"));
      if (shifts) {
        ImGui::TableSetupColumn("+SL");
        ImGui::TableSetupColumn("+SR");
        ImGui::TableSetupColumn("+SL+SR");
      }
      ImGui::TableHeadersRow();
      const float width = (shifts ? 9 : 16) * fh;
      for (int b = 1; b <= 36; ++b) {
        if (!(mask & (1ull << b))) continue;
        ImGui::TableNextRow();
        if (input.heldButtons & (1ull << b)) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImVec4(0.2f, 0.5f, 0.2f, 0.6f)));
        }
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(PhotoButtonName(s.model, b).c_str());
        ImGui::TableNextColumn();
        // A button serving as shift has no chords of its own; its remaining cells stay empty.
        if (b == s.shiftLeft || b == s.shiftRight) {
          ImGui::TextUnformatted(b == s.shiftLeft ? "SL" : "SR");
          continue;
        }
        // The bits of c are the shifts: 0 alone, 1 with SL, 2 with SR, 3 with both, in the order
        // of the columns. Without shift buttons only c = 0 is drawn, and stored shift chords stay
        // untouched.
        for (int c = 0; c < (shifts ? 4 : 1); ++c) {
          if (c > 0) ImGui::TableNextColumn();
          const std::string chord = PhotoButtonChord(b, c & 1, c & 2);
          auto it = s.buttons.find(chord);
          std::string id = it == s.buttons.end() ? std::string() : it->second;
          if (ActionCombo(("##" + chord).c_str(), id, width)) {
            // Choosing no action removes the entry, so this table leaves no empty actions in the
            // map.
            if (id.empty()) {
              s.buttons.erase(chord);
            } else {
              s.buttons[chord] = id;
            }
            changed = true;
          }
        }
      }
      ImGui::EndTable();
    }
    if (lastButton >= 0) {
      // The translated text is itself the format here, so in each language it may contain one %s
      // and no other conversion.
      ImGui::Text(Translate("lmtr.photomouse.last_button"), PhotoButtonName(s.model, lastButton).c_str());
    }
  }
  // ImGui wants End after every Begin, also when Begin returned false for a collapsed window.
  ImGui::End();
  // Begin clears dialogOpen when the close box is clicked, and the learning ends in that same
  // frame.
  if (!dialogOpen) input.learnArmed = false;
  if (changed && host.saveSettings) host.saveSettings("photogrammetric mouse settings");
}

}  // namespace lumetra
