/*
 * Turns cap deflection and key presses into view movements and actions, once per frame. Poll
 * chooses a path, keeps the HID reader running and passes new presses to RunKey; it then has
 * SpaceMouseAxisMix turn a state snapshot into rates, which it scales by the frame time and hands
 * to the host's callbacks. DrawPanel edits the same settings that Poll reads, and while it is open
 * Poll holds key functions back. A 3D orbit spans many polls: interaction3d remembers that one is
 * running until a rest, a lost precondition or leaving the 3D view ends it.
 */
#include "app/display/space_mouse_poll.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/display/host_answer.h"
#include "app/display/space_mouse_hid.h"
#include "app/foundation/action_registry.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace {

struct KeyFunction {
  const char* id;
  const char* label;
};

// The ids are what the settings store per key, and the empty one means no function. RunKey handles
// the dialog and the rotation lock itself and looks the others up in the action registry. This
// list limits only what the panel offers: a registered id that is not listed here still runs.
constexpr KeyFunction kKeyFunctions[12] = {
    {"", "spacemouse.action_none"},
    {"spacemouse.dialog", "panel.spacemouse"},
    {"spacemouse.rotationLock", "spacemouse.action_rotation_lock"},
    {"view.plan", "lmtr.spacemouse.action.plan"},
    {"view.toggle3d", "lmtr.spacemouse.action.toggle3d"},
    {"stereo.resetView", "lmtr.spacemouse.action.reset_view"},
    {"stereo.oneToOne", "lmtr.spacemouse.action.one_to_one"},
    {"stereo.changePair", "lmtr.spacemouse.action.change_pair"},
    {"stereo.autoZ", "lmtr.spacemouse.action.autoz"},
    {"stereo.finePointing", "lmtr.spacemouse.action.fine_pointing"},
    {"cad.escape", "lmtr.spacemouse.action.escape"},
    {"cad.repeatLast", "lmtr.spacemouse.action.repeat_last"},
};

// Indexed by SpaceMouseFunction, so the order must follow the enum's values 0 to 6.
constexpr const char* kFunctionKeys[7] = {"spacemouse.fn_none",    "spacemouse.fn_pan_h",  "spacemouse.fn_pan_v",
                                          "spacemouse.fn_zoom",    "spacemouse.fn_heading", "spacemouse.fn_tilt",
                                          "lmtr.spacemouse.fn_elevation"};
// Same order as SpaceMouseState::axes.
constexpr const char* kAxisKeys[6] = {"spacemouse.axis_tx", "spacemouse.axis_ty", "spacemouse.axis_tz",
                                      "spacemouse.axis_rx", "spacemouse.axis_ry", "spacemouse.axis_rz"};

}  // namespace

// The failure sends Poll to the HID path, and Poll logs the reason given here.
bool NavlibConnector::Open(const char*, std::string* reason) {
  if (reason) *reason = "built_without_navlib_sdk (LUMETRA_SPACEMOUSE_NAVLIB OFF)";
  return false;
}

// Works in two passes, because the dominant axis is known only after all six have been shaped.
// Axes that share a function add up, so an entry can exceed a single axis's speed.
std::array<double, 7> SpaceMouseAxisMix(const SpaceMouseState& state, const SpaceMouseSettings& s,
                                        bool* rotationUsed) {
  std::array<double, 7> out{};
  double v[6] = {};
  int dominant = -1;
  for (int i = 0; i < 6; ++i) {
    const int f = s.axisFunction[i];
    // Also keeps the index into out within its seven entries: a skipped axis leaves v at 0, and
    // the second pass ignores it.
    if (f < 1 || f > 6) continue;
    // Locked axes drop out before dominance is decided, so a strong twist with rotation locked
    // cannot suppress a pan.
    if ((f == kFnHeading || f == kFnTilt) && !s.rotationEnabled) continue;
    const double r = state.axes[i];
    if (std::abs(r) <= s.deadZone) continue;
    // Stretches the travel beyond the dead zone over 0..1, so that motion starts from zero at its
    // edge instead of jumping. With a dead zone of 0.06, a deflection of 0.53 gives 0.47 / 0.94 =
    // 0.5, and a response of 2 turns that into 0.25. A deflection of at most 1 that passed the
    // test above implies a dead zone below 1, so the divisor is positive.
    const double x = std::min(1.0, (std::abs(r) - s.deadZone) / (1 - s.deadZone));
    v[i] = (r < 0 ? -1 : 1) * std::pow(x, s.response);
    // Compares raw deflections, so an axis's speed setting does not help it win; on a tie the
    // lower index stays.
    if (v[i] != 0 && (dominant < 0 || std::abs(r) > std::abs(state.axes[dominant]))) dominant = i;
  }
  bool rotation = false;
  for (int i = 0; i < 6; ++i) {
    if (v[i] == 0 || (s.dominantAxis && i != dominant)) continue;
    const int f = s.axisFunction[i];
    out[f] += v[i] * s.axisSpeed[i] * (s.axisInvert[i] ? -1 : 1);
    if (f == kFnHeading || f == kFnTilt) rotation = true;
  }
  if (rotationUsed) *rotationUsed = rotation;
  return out;
}

// Keys 12 to 21 read "1" to "10". A key without a name shows its number counted from one, so key 7
// is "#8".
std::string SpaceMouseKeyName(int key) {
  static const char* const kNames[6] = {"Menu", "Fit", "T", "L", "R", "F"};
  if (key >= 0 && key < 6) return kNames[key];
  if (key == 8 || key == 9) return Translate("spacemouse.key_roll");
  if (key >= 12 && key <= 21) return std::to_string(key - 11);
  switch (key) {
    case 22: return "Esc";
    case 23: return "Alt";
    case 24: return "Shift";
    case 25: return "Ctrl";
    case 26: return Translate("spacemouse.key_rotation_lock");
    default: return "#" + std::to_string(key + 1);
  }
}

// Reports the end only while an orbit is running, so Poll can call this on every idle frame and
// the host still hears of each orbit's end once.
void SpaceMousePoller::EndInteraction(const SpaceMouseHost& host) {
  if (interaction3d && host.endInteraction3d) host.endInteraction3d();
  interaction3d = false;
  heading = tilt = 0;
}

// A key outside 0..31 is treated like an unassigned one. An id that is neither handled here nor
// registered is logged and nothing runs.
void SpaceMousePoller::RunKey(int key, SpaceMouseSettings& s, const SpaceMouseHost& host) {
  const std::string id = key >= 0 && key < 32 ? s.keys[key] : std::string();
  const std::string name = SpaceMouseKeyName(key);
  if (id.empty()) {
    LogInfo("[spacemouse] key %s has no function assigned", name.c_str());
  } else if (id == "spacemouse.dialog") {
    panelOpen = !panelOpen;
  } else if (id == "spacemouse.rotationLock") {
    s.rotationEnabled = !s.rotationEnabled;
    if (host.setStatus) {
      host.setStatus(Translate(s.rotationEnabled ? "spacemouse.rotation_unlocked" : "spacemouse.rotation_locked"));
    }
    if (host.saveSettings) host.saveSettings("spacemouse rotation lock");
  } else if (FindAction(id)) {
    if (host.runAction) host.runAction(id);
  } else {
    LogError("spacemouse", "key %s: unknown action '%s'", name.c_str(), id.c_str());
  }
}

// Keys are handled before the readiness test, so they work without a connected state or a drawing,
// and a rotation lock toggled by a key already applies to this frame's motion.
void SpaceMousePoller::Poll(SpaceMouseHid& hid, bool& enabled, SpaceMouseSettings& s, const SpaceMouseHost& host) {
  if (!enabled) {
    // True only on the first poll after disabling; once the reader has stopped, later polls skip
    // the release and its log line.
    if (hid.IsRunning() || navlib.Active()) {
      // The orbit has to end here, as the disabled polls that follow return before reaching any
      // other code that would end it.
      EndInteraction(host);
      navlib.Close();
      hid.Stop();
      LogInfo("%s", "[spacemouse] disabled in settings - device released");
    }
    // Makes the next enabling choose the path afresh.
    path = 0;
    return;
  }
  if (path == 0) {
    std::string reason;
    if (navlib.Open("Lumetra", &reason)) {
      path = 1;
      LogInfo("%s", "[spacemouse] path=navlib (3Dconnexion driver: speeds, axes and keys come from the 3Dconnexion settings)");
    } else {
      path = 2;
      LogInfo("[spacemouse] path=hid reason=%s", reason.c_str());
    }
  }
  if (path != 2) return;
  if (!hid.IsRunning()) {
    if (const lumetra::base::Status started = hid.Start(); !started) {
      // Tried again at the next poll; one refusal after another is said once.
      if (!startRefused) LogThreadRefused("spacemouse", "the 3D mouse reader", started.message());
      startRefused = true;
      return;
    }
    startRefused = false;
  }
  // Taken even while the panel is open, so that presses made then do not run after it closes.
  const uint32_t pressed = hid.TakePressedButtons();
  seenKeys |= pressed;
  // Bit 0 is the Menu key; it gets through so that the panel can be closed from the device.
  if (!panelOpen || (pressed & 1u)) {
    for (int k = 0; k < 32; ++k) {
      if (pressed & (1u << k)) RunKey(k, s, host);
    }
  }
  const SpaceMouseState state = hid.GetState();
  // Caps the step at 50 ms, so a frame that took 400 ms does not throw the view far. Without a
  // frameTime callback dt is 0 and the poll counts as not ready.
  const double dt = std::min(0.05, host.frameTime ? host.frameTime() : 0.0);
  const bool ready = state.connected && HostSays(host.drawingReady) && !HostSays(host.modalJob) && !HostSays(host.middleDrag) &&
                     dt > 0;
  if (!ready) {
    // Motion is dropped here, not saved up, so the view does not jump once it is ready again.
    EndInteraction(host);
    stereoZoom = 0;
    return;
  }
  bool rotationUsed = false;
  const std::array<double, 7> out = SpaceMouseAxisMix(state, s, &rotationUsed);
  const double now = host.now ? host.now() : 0;
  // A full push at speed 1 turns by 187.5 orbit pixels a second, which is -9.375 in a 50 ms frame.
  heading += out[kFnHeading] * -187.5 * dt;
  tilt += out[kFnTilt] * -187.5 * dt;
  if (rotationUsed) lastRotation = now;
  // Sent before the view is distinguished, so elevation works in the plan and in 3D alike,
  // provided a stereo pair is open.
  const double m = out[kFnElevation] * 20 * dt;
  if (m != 0 && HostSays(host.stereoPairOpen) && host.stepParallax) host.stepParallax(m);
  const double px = out[kFnPanH] * 900 * dt, py = out[kFnPanV] * 900 * dt;
  // Five steps of 1.25 a second magnify about threefold (1.25^5 is about 3.05).
  double z = out[kFnZoom] * 5 * dt;
  if (!HostSays(host.view3dOn)) {
    // Leaving the 3D view ends its orbit at once, without the rest period, and discards this
    // frame's heading and tilt.
    EndInteraction(host);
    if (HostSays(host.stereoInUse)) {
      // The stereo zooms by whole magnification steps: the cap's share of a
      // step is kept until a whole one is reached, so that a light push
      // zooms slowly instead of a step every frame.
      stereoZoom += z;
      // Truncation goes toward zero, so zooming out works the same way: at -0.25 a frame z is 0
      // three times, then -1, and the remainder returns to 0.
      z = std::trunc(stereoZoom);
      stereoZoom -= z;
    } else {
      // A leftover fraction would otherwise distort the first push when the stereo is used again.
      stereoZoom = 0;
    }
    if ((px != 0 || py != 0 || z != 0) && host.panZoom) host.panZoom(px, py, z);
    return;
  }
  stereoZoom = 0;
  if ((px != 0 || py != 0 || z != 0) && host.panZoom) host.panZoom(px, py, z);
  if (heading != 0 || tilt != 0) {
    // The host decides whether an interaction runs; when it answers false, the flag keeps its
    // value.
    if (host.orbit3d && host.orbit3d(heading, tilt)) interaction3d = true;
  } else if (interaction3d && now - lastRotation >= 0.15) {
    // The wait of 0.15 s since the last rotation lets a brief pause in a turn stay within one
    // orbit.
    if (host.endInteraction3d) host.endInteraction3d();
    interaction3d = false;
  } else {
    return;
  }
  // This frame's rotation has been used; keeping it would apply it again at the next poll.
  heading = tilt = 0;
}

// Edits go straight into the settings, so the next Poll already uses them. Clearing the enable box
// does not stop the device here; that poll releases it.
void SpaceMousePoller::DrawPanel(SpaceMouseHid& hid, bool& enabled, SpaceMouseSettings& s,
                                 const SpaceMouseHost& host) {
  if (!panelOpen) return;
  bool changed = false;
  const float fh = ImGui::GetFontSize();
  // ImGui takes the window's identity from the part after ###, so its position survives a change
  // of language.
  const std::string title = std::string(Translate("panel.spacemouse")) + "###SpaceMouseDialog";
  if (ImGui::Begin(title.c_str(), &panelOpen, ImGuiWindowFlags_AlwaysAutoResize)) {
    const std::string device = navlib.Active() ? "3Dconnexion 3DxWare (navlib)" : hid.DeviceName();
    if (!enabled) {
      ImGui::TextUnformatted(Translate("spacemouse.status_disabled"));
    } else if (!device.empty()) {
      ImGui::Text("%s: %s", Translate("spacemouse.status_connected"), device.c_str());
    } else {
      ImGui::TextUnformatted(Translate("spacemouse.status_absent"));
    }
    // The |= always evaluates its right side, so the widget is drawn even when something has
    // already changed.
    changed |= ImGui::Checkbox(Translate("spacemouse.enable"), &enabled);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.enable_tooltip"));
    ImGui::SameLine();
    changed |= ImGui::Checkbox(Translate("spacemouse.rotation_enabled"), &s.rotationEnabled);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.rotation_enabled_tooltip"));
    ImGui::PushTextWrapPos(32 * fh);
    ImGui::TextUnformatted(Translate("lmtr.spacemouse.views_help"));
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("spacemouse.section_axes"));
    const SpaceMouseState state = hid.GetState();
    if (ImGui::BeginTable("##smAxes", 5)) {
      for (const char* col : {"spacemouse.col_axis", "spacemouse.col_live", "spacemouse.col_function",
                              "spacemouse.col_invert", "spacemouse.col_speed"}) {
        ImGui::TableSetupColumn(Translate(col));
      }
      ImGui::TableHeadersRow();
      for (int i = 0; i < 6; ++i) {
        // Gives each row its own id scope; the labels such as ##fn and ##speed repeat in every
        // row.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(Translate(kAxisKeys[i]));
        ImGui::TableNextColumn();
        char live[16];
        std::snprintf(live, sizeof live, "%+.2f", state.axes[i]);
        // Maps -1..1 to 0..1, so a cap at rest shows a half-filled bar.
        ImGui::ProgressBar(static_cast<float>(state.axes[i] * 0.5 + 0.5), ImVec2(5 * fh, 0), live);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(11 * fh);
        // A stored value outside the range would index past the labels. Only this copy is clamped;
        // the setting changes when the user picks an entry.
        const int f = std::clamp(s.axisFunction[i], 0, 6);
        if (ImGui::BeginCombo("##fn", Translate(kFunctionKeys[f]))) {
          for (int k = 0; k < 7; ++k) {
            if (ImGui::Selectable(Translate(kFunctionKeys[k]), k == f) && k != f) {
              s.axisFunction[i] = k;
              changed = true;
            }
          }
          ImGui::EndCombo();
        }
        ImGui::TableNextColumn();
        changed |= ImGui::Checkbox("##inv", &s.axisInvert[i]);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(6 * fh);
        if (ImGui::InputDouble("##speed", &s.axisSpeed[i], 0.1, 0.5, "%.2f")) {
          // The lower limit keeps the speed positive: reversing an axis is left to its invert box,
          // and switching it off to the empty function.
          s.axisSpeed[i] = std::clamp(s.axisSpeed[i], 0.1, 10.0);
          changed = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.speed_tooltip"));
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::SetNextItemWidth(6 * fh);
    if (ImGui::InputDouble(Translate("spacemouse.dead_zone"), &s.deadZone, 0.01, 0.05, "%.2f")) {
      // The upper limit keeps the mix's divisor, 1 - deadZone, at 0.5 or more.
      s.deadZone = std::clamp(s.deadZone, 0.0, 0.5);
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.dead_zone_tooltip"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(6 * fh);
    if (ImGui::InputDouble(Translate("spacemouse.response"), &s.response, 0.1, 0.5, "%.1f")) {
      // 1 is linear; at 3, half the travel gives only 0.125 of the speed.
      s.response = std::clamp(s.response, 1.0, 3.0);
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.response_tooltip"));
    changed |= ImGui::Checkbox(Translate("spacemouse.dominant_axis"), &s.dominantAxis);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("spacemouse.dominant_axis_tooltip"));
    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("spacemouse.section_keys"));
    ImGui::PushTextWrapPos(32 * fh);
    ImGui::TextUnformatted(Translate("spacemouse.keys_help"));
    ImGui::PopTextWrapPos();
    // Keys listed from the start; any other key gets its row once it has been pressed, through
    // seenKeys.
    constexpr uint32_t kFixed = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 12) |
                                (1u << 13) | (1u << 14) | (1u << 15) | (1u << 22) | (1u << 23) | (1u << 24) |
                                (1u << 25) | (1u << 26);
    if (ImGui::BeginTable("##smKeys", 2)) {
      for (int k = 0; k < 32; ++k) {
        if (!((seenKeys | kFixed) & (1u << k))) continue;
        ImGui::PushID(k);
        ImGui::TableNextRow();
        if (state.buttons & (1u << k)) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(ImVec4(0.2f, 0.5f, 0.2f, 0.6f)));
        }
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(SpaceMouseKeyName(k).c_str());
        ImGui::TableNextColumn();
        // An id that is not in the list is shown as it stands, so an unusual assignment remains
        // visible.
        std::string preview = s.keys[k];
        for (const KeyFunction& f : kKeyFunctions) {
          if (s.keys[k] == f.id) preview = Translate(f.label);
        }
        ImGui::SetNextItemWidth(16 * fh);
        if (ImGui::BeginCombo("##action", preview.c_str())) {
          for (const KeyFunction& f : kKeyFunctions) {
            // Picking the entry already assigned counts as no change and causes no save.
            if (ImGui::Selectable(Translate(f.label), s.keys[k] == f.id) && s.keys[k] != f.id) {
              s.keys[k] = f.id;
              changed = true;
            }
          }
          ImGui::EndCombo();
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (ImGui::Button(Translate("spacemouse.restore_defaults"))) {
      // The defaults would overwrite the stored on/off choice too, so it is carried across the
      // reset.
      const bool keepEnabled = s.enabled;
      s = SpaceMouseSettings{};
      s.enabled = keepEnabled;
      changed = true;
    }
  }
  // ImGui requires End even when Begin returned false, whereas EndTable and EndCombo go only with
  // a true result.
  ImGui::End();
  // One save covers all the edits of a frame.
  if (changed && host.saveSettings) host.saveSettings("spacemouse settings");
}

}  // namespace lumetra
