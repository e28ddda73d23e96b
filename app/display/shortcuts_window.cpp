/*
 * Draws the shortcut table and turns a pressed key into a stored binding. While an action id waits
 * in state.captureId, DrawShortcutsWindow first hands the frame's keys to CaptureShortcutKey, then
 * draws the presets, the message and the action rows, whose buttons start or cancel a capture or
 * change a binding at once. KeyFromGlfwKey links the GLFW codes that index the key state to the
 * program's own codes, for capture and for BindingPressed alike. The frame number left in
 * keysFrame lets CaptureHoldsKeys claim the keys even after the capture has ended.
 */
#include "app/display/shortcuts_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <string_view>

#include "app/display/action_combo.h"
#include "app/foundation/action_registry.h"
#include "app/foundation/key_names.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace {

const ImVec4 kMessageColour(1.0f, 0.8f, 0.2f, 1.0f);

const char* PresetName(int preset) {
  return Translate(preset == 1 ? "lmtr.shortcuts.preset_lumetra64" : "lmtr.shortcuts.preset_lumetra");
}

bool HasOverrides(const AppSettings& s) { return !s.keyBindings.empty(); }

}  // namespace

bool CaptureHoldsKeys(const ShortcutsWindowState& state, int frame) {
  // A capture that succeeds clears captureId within the frame, so the first half turns false at
  // once; keysFrame keeps the answer true until the frame number moves on.
  return (state.open && !state.captureId.empty()) || state.keysFrame == frame;
}

bool BindingPressed(const KeyBinding& binding, bool ctrl, bool shift, bool alt,
                    const std::function<bool(int glfwKey)>& pressed) {
  // An unbound action must stop here: KeyFromGlfwKey also gives kKeyNone for codes it does not
  // know, and those would match it below. Modifiers must be equal, not merely included, so
  // Ctrl+Shift+S does not run a Ctrl+S binding.
  if (binding.key == kKeyNone || ctrl != binding.ctrl || shift != binding.shift || alt != binding.alt) return false;
  // The mapping goes one way only, so the GLFW code is found by trying each one; pressed is asked
  // only about codes that map to the bound key.
  for (int g = GLFW_KEY_SPACE; g <= GLFW_KEY_LAST; ++g)
    if (KeyFromGlfwKey(g) == binding.key && pressed(g)) return true;
  return false;
}

// The four ranges work by offset and need both numberings to run without gaps there: GLFW_KEY_F7
// gives kKeyF1 + 6. A key missing from the ranges and the switch can be neither captured nor
// matched.
int KeyFromGlfwKey(int k) {
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return kKey0 + (k - GLFW_KEY_0);
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return kKeyA + (k - GLFW_KEY_A);
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F24) return kKeyF1 + (k - GLFW_KEY_F1);
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return kKeyKeypad0 + (k - GLFW_KEY_KP_0);
  switch (k) {
    case GLFW_KEY_TAB: return kKeyTab;
    case GLFW_KEY_LEFT: return kKeyLeftArrow;
    case GLFW_KEY_RIGHT: return kKeyRightArrow;
    case GLFW_KEY_UP: return kKeyUpArrow;
    case GLFW_KEY_DOWN: return kKeyDownArrow;
    case GLFW_KEY_PAGE_UP: return kKeyPageUp;
    case GLFW_KEY_PAGE_DOWN: return kKeyPageDown;
    case GLFW_KEY_HOME: return kKeyHome;
    case GLFW_KEY_END: return kKeyEnd;
    case GLFW_KEY_INSERT: return kKeyInsert;
    case GLFW_KEY_DELETE: return kKeyDelete;
    case GLFW_KEY_BACKSPACE: return kKeyBackspace;
    case GLFW_KEY_SPACE: return kKeySpace;
    case GLFW_KEY_ENTER: return kKeyEnter;
    case GLFW_KEY_ESCAPE: return kKeyEscape;
    case GLFW_KEY_LEFT_CONTROL: return kKeyLeftCtrl;
    case GLFW_KEY_LEFT_SHIFT: return kKeyLeftShift;
    case GLFW_KEY_LEFT_ALT: return kKeyLeftAlt;
    case GLFW_KEY_LEFT_SUPER: return kKeyLeftSuper;
    case GLFW_KEY_RIGHT_CONTROL: return kKeyRightCtrl;
    case GLFW_KEY_RIGHT_SHIFT: return kKeyRightShift;
    case GLFW_KEY_RIGHT_ALT: return kKeyRightAlt;
    case GLFW_KEY_RIGHT_SUPER: return kKeyRightSuper;
    case GLFW_KEY_MENU: return kKeyMenu;
    case GLFW_KEY_APOSTROPHE: return kKeyApostrophe;
    case GLFW_KEY_COMMA: return kKeyComma;
    case GLFW_KEY_MINUS: return kKeyMinus;
    case GLFW_KEY_PERIOD: return kKeyPeriod;
    case GLFW_KEY_SLASH: return kKeySlash;
    case GLFW_KEY_SEMICOLON: return kKeySemicolon;
    case GLFW_KEY_EQUAL: return kKeyEqual;
    case GLFW_KEY_LEFT_BRACKET: return kKeyLeftBracket;
    case GLFW_KEY_BACKSLASH: return kKeyBackslash;
    case GLFW_KEY_RIGHT_BRACKET: return kKeyRightBracket;
    case GLFW_KEY_GRAVE_ACCENT: return kKeyGraveAccent;
    case GLFW_KEY_CAPS_LOCK: return kKeyCapsLock;
    case GLFW_KEY_SCROLL_LOCK: return kKeyScrollLock;
    case GLFW_KEY_NUM_LOCK: return kKeyNumLock;
    case GLFW_KEY_PRINT_SCREEN: return kKeyPrintScreen;
    case GLFW_KEY_PAUSE: return kKeyPause;
    case GLFW_KEY_KP_DECIMAL: return kKeyKeypadDecimal;
    case GLFW_KEY_KP_DIVIDE: return kKeyKeypadDivide;
    case GLFW_KEY_KP_MULTIPLY: return kKeyKeypadMultiply;
    case GLFW_KEY_KP_SUBTRACT: return kKeyKeypadSubtract;
    case GLFW_KEY_KP_ADD: return kKeyKeypadAdd;
    case GLFW_KEY_KP_ENTER: return kKeyKeypadEnter;
    case GLFW_KEY_KP_EQUAL: return kKeyKeypadEqual;
    default: return kKeyNone;
  }
}

bool CaptureShortcutKey(ShortcutsWindowState& state, AppSettings& settings, int key, bool escape, bool ctrl,
                        bool shift, bool alt) {
  // The id stays set after a key that is refused, so the user can try another; only Escape and a
  // successful binding end the capture here.
  if (state.captureId.empty()) return false;
  // Escape comes before the other checks, so it cancels even when another key went down in the
  // same frame.
  if (escape) {
    state.captureId.clear();
    return false;
  }
  // A modifier pressed alone has no name and is passed over. Ctrl+S thus works as two steps: Ctrl
  // is ignored, then S arrives with ctrl true.
  if (key == kKeyNone || KeyName(key).empty()) return false;
  const KeyBinding binding{key, ctrl, shift, alt};
  const std::string text = BindingText(binding);
  if (IsReservedKey(binding)) {
    state.message = TranslateFormat("lmtr.shortcuts.reserved", text.c_str());
    return false;
  }
  // The result is the action that had the key until now, or "" if there was none. Giving F7 to
  // "stereo.roam" when "stereo.autoZ" holds it returns "stereo.autoZ", which is then left without
  // a key.
  const std::string loser = settings.AssignBinding(state.captureId, binding);
  if (!loser.empty()) {
    state.message = TranslateFormat("lmtr.shortcuts.moved", text.c_str(), ActionLabel(loser).c_str());
  } else {
    state.message.clear();
  }
  // Logged before the id is cleared, because the line prints it.
  LogInfo("[shortcuts] %s = %s%s%s", state.captureId.c_str(), text.c_str(), loser.empty() ? "" : ", taken from ",
          loser.c_str());
  state.captureId.clear();
  return true;
}

bool DrawShortcutsWindow(ShortcutsWindowState& state, AppSettings& settings) {
  if (!state.open) {
    // Without this, a capture left waiting would take the first key pressed after the window is
    // opened again.
    state.captureId.clear();
    return false;
  }
  bool changed = false;
  // Capture runs before the drawing, so the rows below already show the new key. A capture started
  // by a button below reads its first keys in the next frame.
  if (!state.captureId.empty()) {
    // The first named key pressed this frame, in code order.
    const ImGuiIO& io = ImGui::GetIO();
    state.keysFrame = ImGui::GetFrameCount();
    int pressed = kKeyNone;
    bool escape = false;
    for (int g = 0; g < IM_ARRAYSIZE(io.KeysDown); ++g) {
      // The false turns key repeat off, so a key held down counts once.
      if (!ImGui::IsKeyPressed(g, false)) continue;
      const int key = KeyFromGlfwKey(g);
      if (key == kKeyEscape) escape = true;
      // The lowest program code wins when several keys go down together. Nameless keys are skipped
      // here as well, or a modifier could hide the real key beside it.
      if (key != kKeyNone && !KeyName(key).empty() && (pressed == kKeyNone || key < pressed)) pressed = key;
    }
    // With no key pressed this passes kKeyNone, which changes nothing and leaves the capture
    // waiting.
    changed |= CaptureShortcutKey(state, settings, pressed, escape, io.KeyCtrl, io.KeyShift, io.KeyAlt);
  }
  const float fh = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(40 * fh, 34 * fh), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part after "###", so its place and size survive a
  // change of the translated title.
  const std::string title = std::string(Translate("lmtr.shortcuts.title")) + "###KeyboardShortcuts";
  if (ImGui::Begin(title.c_str(), &state.open)) {
    ImGui::TextWrapped("%s", Translate("lmtr.shortcuts.intro"));
    ImGui::SetNextItemWidth(16 * fh);
    if (ImGui::BeginCombo(Translate("lmtr.shortcuts.preset"), PresetName(settings.keyPreset))) {
      for (int preset = 0; preset < 2; ++preset) {
        // Picking the preset already in use does nothing, so it neither reports a change nor
        // touches the bindings.
        if (ImGui::Selectable(PresetName(preset), preset == settings.keyPreset) && preset != settings.keyPreset) {
          settings.SetKeyPreset(preset);
          state.message = TranslateFormat("lmtr.shortcuts.preset_applied", PresetName(preset));
          LogInfo("[shortcuts] preset %d", preset);
          changed = true;
        }
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.shortcuts.preset_tip"));
    ImGui::SameLine();
    ImGui::BeginDisabled(!HasOverrides(settings));
    if (ImGui::Button(Translate("lmtr.shortcuts.reset_all"))) {
      // The reset is done by applying the current preset again. A waiting capture is dropped with
      // it.
      settings.SetKeyPreset(settings.keyPreset);
      state.captureId.clear();
      changed = true;
    }
    ImGui::EndDisabled();
    if (!state.message.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, kMessageColour);
      ImGui::TextWrapped("%s", state.message.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    // The negative height ends the table two text lines above the window's bottom, leaving room
    // for the note on fixed keys.
    const float below = ImGui::GetTextLineHeightWithSpacing() * 2;
    if (ImGui::BeginTable("##keys", 4, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg,
                          ImVec2(0, -below))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn(Translate("lmtr.shortcuts.col_command"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(Translate("lmtr.shortcuts.col_key"), ImGuiTableColumnFlags_WidthFixed, 9 * fh);
      ImGui::TableSetupColumn("##set", ImGuiTableColumnFlags_WidthFixed, 5.5f * fh);
      ImGui::TableSetupColumn("##reset", ImGuiTableColumnFlags_WidthFixed, 8 * fh);
      ImGui::TableHeadersRow();
      int count = 0;
      const ActionDef* actions = Actions(&count);
      std::string_view section;
      for (int i = 0; i < count; ++i) {
        const ActionDef& a = actions[i];
        // A heading is drawn whenever the section differs from the row before, so actions of one
        // section must stand together in the list or their heading repeats.
        if (section != a.section) {
          section = a.section;
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::TextDisabled("%s", Translate(ShortcutSectionKey(section).c_str()));
        }
        // The buttons have the same labels in every row; the action id keeps their ImGui
        // identities apart.
        ImGui::PushID(a.id);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(ActionLabel(a.id).c_str());
        ImGui::TableNextColumn();
        const KeyBinding binding = settings.EffectiveBinding(a.id);
        if (state.captureId == a.id) {
          ImGui::TextColored(kMessageColour, "%s", Translate("lmtr.shortcuts.press_key"));
          ImGui::TableNextColumn();
          if (ImGui::SmallButton(Translate("lmtr.shortcuts.cancel"))) state.captureId.clear();
        } else {
          const std::string text = BindingText(binding);
          ImGui::TextUnformatted(text.empty() ? Translate("lmtr.shortcuts.no_key") : text.c_str());
          ImGui::TableNextColumn();
          if (ImGui::SmallButton(Translate("lmtr.shortcuts.change"))) {
            // There is one captureId for the whole window, so starting here ends a capture waiting
            // in another row.
            state.captureId = a.id;
            state.message.clear();
          }
        }
        ImGui::TableNextColumn();
        ImGui::BeginDisabled(binding.key == kKeyNone);
        if (ImGui::SmallButton(Translate("lmtr.shortcuts.clear"))) {
          settings.AssignBinding(a.id, KeyBinding{});
          changed = true;
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        // An action without an entry in keyBindings has nothing to go back from.
        ImGui::BeginDisabled(settings.keyBindings.count(a.id) == 0);
        if (ImGui::SmallButton(Translate("lmtr.shortcuts.default"))) {
          settings.AssignBinding(a.id, DefaultBinding(a, settings.keyPreset));
          changed = true;
        }
        ImGui::EndDisabled();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::TextWrapped("%s", Translate("lmtr.shortcuts.fixed_keys"));
  }
  // ImGui wants End after every Begin, even one that returned false, whereas EndTable is called
  // only when BeginTable returned true.
  ImGui::End();
  // The close button clears open inside Begin, after the check at the top, so the capture is ended
  // here in the same frame.
  if (!state.open) state.captureId.clear();
  return changed;
}

}  // namespace lumetra
