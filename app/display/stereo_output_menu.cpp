/*
 * Draws the stereo controls anew in each frame and turns clicks into changes of the settings or
 * calls to the controller. DrawDisplayLayoutMenu is the centre: it reads the layout in force and
 * the monitor facts, lists the layouts and nests the mirror and active-shutter options below them.
 * Simple choices are written straight into AppSettings; those that affect a running output also go
 * through the controller, with the setting stored first. The returned flags are gathered up to the
 * caller, which has to save when they are true. The trial window also acts without a click, since
 * its timeout is noticed only while it is being drawn.
 */
#include "app/display/stereo_output_menu.h"

#include <imgui.h>

#include <cstdio>
#include <vector>

#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace {

const ImVec4 kWarning(1.0f, 0.75f, 0.3f, 1.0f);

// Label and description are translation keys, not texts; they go through Translate each time they
// are drawn.
struct LayoutItem {
  DisplayLayout layout;
  const char* label;
  const char* description;
};

// The order is that of the menu. Mono must stay first, because ItemOf falls back to the first
// entry.
constexpr LayoutItem kLayouts[] = {
    {DisplayLayout::Mono, "menu.stereo.layout_mono", "menu.stereo.layout_mono_desc"},
    {DisplayLayout::SideBySide, "menu.stereo.layout_sbs", "menu.stereo.layout_sbs_desc"},
    {DisplayLayout::TopBottom, "menu.stereo.layout_tb", "menu.stereo.layout_tb_desc"},
    {DisplayLayout::BeamSplitterMirror, "menu.stereo.layout_pluraview", "menu.stereo.layout_pluraview_desc"},
    {DisplayLayout::ActiveShutter, "menu.stereo.nvidia_3d_vision", "menu.stereo.layout_3dvision_desc"},
};

// Gives an entry for any layout: MirrorSimulator shares the one of SideBySide, and a layout
// missing from the table, such as Anaglyph, gets Mono. The reference stays valid, as the table
// lives as long as the program.
const LayoutItem& ItemOf(DisplayLayout layout) {
  const DisplayLayout l = layout == DisplayLayout::MirrorSimulator ? DisplayLayout::SideBySide : layout;
  for (const LayoutItem& item : kLayouts) {
    if (item.layout == l) return item;
  }
  return kLayouts[0];
}

// The width is given in font heights so that it grows with the font: 26 at a 16 pixel font wraps
// after 416 pixels. The wrap position counts from the window's left edge, hence the cursor
// position in the sum. The text is drawn unformatted, so a percent sign in it does no harm.
void WrappedText(const char* text, float fontHeights) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * fontHeights);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

void WarningText(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
  WrappedText(text.c_str(), 26);
  ImGui::PopStyleColor();
}

// Tooltips also over disabled items.
void Tooltip(const std::string& text) {
  // This asks about the item submitted last, so Tooltip has to follow its item directly.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  WrappedText(text.c_str(), 24);
  ImGui::EndTooltip();
}

// The translated text is itself the format, so it may hold one integer placeholder at most; a text
// without one ignores the value. Longer results are cut to limit - 1 characters, 511 by default,
// and limit must be at least 1 to leave room for the terminator.
std::string Formatted(const char* key, int value, size_t limit = 512) {
  std::vector<char> buffer(limit);
  std::snprintf(buffer.data(), buffer.size(), Translate(key), value);
  return buffer.data();
}

// Gives a std::string so that texts can be joined with +, which two plain character pointers do
// not allow.
std::string T(const char* key) { return Translate(key); }

// Returns true when a setting changed. The counts come from the caller, so both menus work with
// the same numbers within a frame.
bool MirrorOptionsMenu(StereoOutputController& c, AppSettings& s, DisplayLayout current, int monitors,
                       int mirrorMonitors, bool onlyDisplay) {
  bool changed = false;
  const MirrorStatus facts = MirrorFacts();
  const bool clonedPair = facts.kind == 1;
  const bool notLayout = current != DisplayLayout::BeamSplitterMirror;

  // The permission is a choice only with exactly two mirror monitors. A cloned pair already runs
  // on two, so its item shows a tick and is fixed, whatever is stored, and the stored value stays
  // as it was.
  const bool twoEnabled = mirrorMonitors == 2 && !clonedPair;
  if (ImGui::MenuItem(Translate("menu.stereo.pluraview_allow_two_monitors"), nullptr,
                      s.pluraViewAllowTwoMonitors || clonedPair, twoEnabled)) {
    s.pluraViewAllowTwoMonitors = !s.pluraViewAllowTwoMonitors;
    changed = true;
  }
  std::string tip = T("menu.stereo.pluraview_allow_two_monitors_tooltip");
  if (!twoEnabled) {
    tip += "\n\n" + (monitors > 1 ? Formatted("menu.stereo.pluraview_needs_two_monitors_now", monitors)
                                  : T("lmtr.stereo.mirror_single_monitor"));
  }
  Tooltip(tip);

  if (ImGui::MenuItem(Translate("menu.stereo.quad_buffer_passive"), nullptr, s.pluraViewQuadBufferPassive,
                      !notLayout)) {
    // The old state is kept because the rebuild message depends on it, while the setting must
    // already hold the new one when Rebuild is called.
    const bool wasOn = s.pluraViewQuadBufferPassive;
    s.pluraViewQuadBufferPassive = !wasOn;
    c.Rebuild(wasOn ? "Beam-splitter mirror: dual-window per eye (default)."
                    : "Beam-splitter mirror: quad-buffer passive enabled (driver 3D stereo).");
    changed = true;
  }
  Tooltip(T("menu.stereo.quad_buffer_passive_tooltip") +
          (notLayout ? "\n\n" + T("menu.stereo.pluraview_needs_layout_active") : ""));
  if (ImGui::MenuItem(Translate("menu.stereo.pluraview_software_mirror"), nullptr, s.pluraViewSoftwareMirror,
                      !notLayout)) {
    s.pluraViewSoftwareMirror = !s.pluraViewSoftwareMirror;
    changed = true;
  }
  Tooltip(T("menu.stereo.pluraview_software_mirror_tooltip") +
          (notLayout ? "\n\n" + T("menu.stereo.pluraview_needs_layout_active") : ""));

  ImGui::TextDisabled("%s", Translate("menu.stereo.pluraview_monitors"));
  // Any one of three facts lifts the demand for a third monitor: the mirror is the only display,
  // the operator allowed two, or the pair is cloned.
  const bool enough =
      EnoughMonitorsForMirror(mirrorMonitors, onlyDisplay || s.pluraViewAllowTwoMonitors || clonedPair);
  if (!enough) {
    WarningText(Formatted("lmtr.stereoout.needs_third_monitor", monitors));
  } else if (MirrorRunsOnTwoMonitors(s.pluraViewAllowTwoMonitors, mirrorMonitors)) {
    // On two monitors there are no separate eyes to assign, so one line of text takes the place of
    // the menus.
    ImGui::TextUnformatted(
        EyeMonitorCaption(s, s.pluraViewLeftEyeMonitorStableId, Translate("lmtr.stereoout.quad_monitor_clone")).c_str());
  } else {
    // Each eye's menu also gets the other eye's monitor, which it then refuses to offer. The |=
    // matters: with || a change in an earlier menu would skip drawing the next one for that frame.
    // The ## suffixes keep the two menus apart for the library even if their captions read alike.
    changed |= DrawEyeMonitorMenu(s, s.pluraViewLeftEyeMonitorStableId, s.pluraViewRightEyeMonitorStableId,
                                  Translate("wizard.display.left_eye"), "##pvLeftEye", enough);
    changed |= DrawEyeMonitorMenu(s, s.pluraViewRightEyeMonitorStableId, s.pluraViewLeftEyeMonitorStableId,
                                  Translate("wizard.display.right_eye"), "##pvRightEye", enough);
    if (ImGui::BeginMenu(Translate("wizard.display.mono_ui_position"), enough)) {
      for (int right = 0; right < 2; ++right) {
        // Any stored value other than 1 counts as left, so exactly one of the two items has the
        // tick.
        if (ImGui::MenuItem(Translate(right ? "lmtr.stereoout.mono_right" : "lmtr.stereoout.mono_left"), nullptr,
                            (s.pluraViewMonoPlacement == 1) == (right == 1))) {
          s.pluraViewMonoPlacement = right;
          // Called after the placement is stored, so that the new assignment can take it into
          // account.
          c.AutoAssignEyeMonitors();
          changed = true;
        }
        Tooltip(MonoPlacementDiagram(right == 1));
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem(Translate("wizard.display.auto_assign_eyes"), nullptr, false, enough)) {
      c.AutoAssignEyeMonitors();
      changed = true;
    }
  }
  if (current == DisplayLayout::BeamSplitterMirror) {
    // With neither member set there is no output to report on, and no line is drawn.
    if (c.stereoWindowQuadBuffer) {
      ImGui::TextUnformatted(Translate("lmtr.stereoout.quad_available"));
    } else if (c.stereoWindow) {
      ImGui::TextUnformatted(Translate("lmtr.stereoout.quad_unavailable"));
    }
  }
  return changed;
}

}  // namespace

const char* DisplayLayoutLabel(DisplayLayout layout) { return Translate(ItemOf(layout).label); }
const char* DisplayLayoutDescription(DisplayLayout layout) { return Translate(ItemOf(layout).description); }

// The texts are literals, so the pointer stays valid for good; they are not translated.
const char* MonoPlacementDiagram(bool monoRight) {
  return monoRight ? "[Left eye] [Right eye] [Mono UI] — Windows primary is the rightmost panel."
                   : "[Mono UI] [Left eye] [Right eye] — Windows primary is the leftmost panel.";
}

// The monitors are listed anew on each call, so the caption follows a monitor that is plugged in
// or pulled out. An id that no monitor has is shown as it is, which lets the operator see what is
// still stored: "Left eye: EDID:GONE@HDMI-9".
std::string EyeMonitorCaption(const AppSettings& settings, const std::string& eyeId, const char* title) {
  const std::vector<MonitorInfo> list = EnumerateMonitors(settings.monitorNicknames);
  if (const MonitorInfo* m = FindMonitorByStableId(list, eyeId)) return std::string(title) + ": " + m->ShortLabel();
  return std::string(title) + ": " + (eyeId.empty() ? T("lmtr.stereoout.monitor_unassigned") : eyeId);
}

// Here eyeId is the settings field itself and is overwritten on a click; the result tells the
// caller to save.
bool DrawEyeMonitorMenu(AppSettings& settings, std::string& eyeId, const std::string& otherId, const char* title,
                        const char* suffix, bool enabled) {
  const std::string caption = EyeMonitorCaption(settings, eyeId, title) + suffix;
  // EndMenu belongs only to a BeginMenu that returned true, so leaving here without it is right.
  if (!ImGui::BeginMenu(caption.c_str(), enabled)) return false;
  bool changed = false;
  for (const MonitorInfo& m : EnumerateMonitors(settings.monitorNicknames)) {
    // The part after ## is not shown but keeps two monitors with the same label apart as items.
    const std::string text = m.ShortLabel() + "##" + m.stableId;
    // The primary monitor is left to the mono interface, as the placement diagram shows, and one
    // monitor cannot serve both eyes. While the other eye has no monitor, it blocks none.
    const bool usable = !m.primary && !(!otherId.empty() && otherId == m.stableId);
    if (ImGui::MenuItem(text.c_str(), nullptr, m.stableId == eyeId, usable)) {
      eyeId = m.stableId;
      changed = true;
    }
  }
  ImGui::EndMenu();
  return changed;
}

bool DrawDisplayLayoutMenu(StereoOutputController& c, AppSettings& s, bool showLayouts, bool showOptions) {
  // Read once, before any click is handled: after a choice the ticks and enabled items of this
  // frame still follow the old layout and catch up in the next one.
  const DisplayLayout current = c.EffectiveLayout();
  const int monitors = MonitorCount();
  const int mirrorMonitors = MirrorMonitorCount();
  const bool onlyDisplay = MirrorIsOnlyDisplay();
  bool changed = false;
  if (c.displayRecovery) {
    WarningText(T("lmtr.stereoout.recovery_active"));
    if (ImGui::MenuItem(Translate("lmtr.stereoout.recovery_clear"))) {
      c.ClearDisplayRecovery();
      changed = true;
    }
  }
  if (showLayouts) {
    for (const LayoutItem& item : kLayouts) {
      // Preset so that the text below has a number even if the call leaves count alone.
      int count = monitors;
      const char* reason = c.LayoutBlockedReason(item.layout, &count);
      // A null reason means the layout can be chosen. A blocked one stays in the list, disabled,
      // so its tooltip can say why; a disabled item does not report clicks, so ChooseLayout is not
      // reached for it.
      if (ImGui::MenuItem(Translate(item.label), nullptr, item.layout == current, reason == nullptr)) {
        c.ChooseLayout(item.layout);
        changed = true;
      }
      std::string tip = T(item.description);
      if (reason) {
        tip += "\n\n" + T("menu.stereo.unavailable_prefix") + ": " + Formatted(reason, count);
        const CapabilityFacts& facts = c.CapabilityFactsNow(false);
        // Compared as a string, since comparing the pointers would compare addresses. The renderer
        // is added for this one reason only, and only when its name is known.
        if (std::string(reason) == "stereo.blocked.3dvision.no_driver_stereo" && !facts.renderer.empty()) {
          char measured[192];
          std::snprintf(measured, sizeof measured, Translate("stereo.blocked.3dvision.measured_on"),
                        facts.renderer.c_str());
          tip += std::string("\n") + measured;
        }
      } else if (item.layout == DisplayLayout::SideBySide || item.layout == DisplayLayout::TopBottom) {
        if (const auto note = IdentifiedModelNote(); note && !note->empty()) tip += "\n\n" + *note;
      }
      Tooltip(tip);
    }
  }
  // Everything above has already been handled, so the flag so far is the whole result.
  if (!showOptions) return changed;
  if (showLayouts) ImGui::Separator();
  // When the mirror is the only display the item is ticked and fixed, while the stored choice
  // stays untouched for another desk.
  if (ImGui::MenuItem(Translate("lmtr.stereo.windowed_3d"), nullptr, onlyDisplay || s.externalStereoWindowed,
                      !onlyDisplay)) {
    c.SetResizable3DWindow(!s.externalStereoWindowed);
    changed = true;
  }
  std::string tip = T("lmtr.stereo.windowed_3d_tip");
  if (onlyDisplay) {
    tip += "\n\n" + T("lmtr.stereo.windowed_mirror_only");
  } else if (s.externalStereoWindowed && c.HasStereoOutput() && !c.ThreeDWindowIsWindowed()) {
    tip += "\n\n" + T("lmtr.stereo.windowed_unavailable");
  }
  Tooltip(tip);
  ImGui::Separator();
  if (ImGui::BeginMenu(Translate("menu.stereo.pluraview_options"))) {
    const MirrorStatus facts = MirrorFacts();
    char status[512];
    // Kind 3 is the mirror as only display and 0 no mirror; any other kind is a mirror beside
    // other monitors. The last text takes no model name and is passed through "%s", so that it is
    // not read as a format.
    if (facts.kind == 3) {
      std::snprintf(status, sizeof status, Translate("lmtr.stereo.mirror_status_only"), facts.modelName.c_str());
    } else if (facts.kind != 0) {
      std::snprintf(status, sizeof status, Translate("lmtr.stereo.mirror_status_desk"), facts.modelName.c_str());
    } else {
      std::snprintf(status, sizeof status, "%s", Translate("lmtr.stereo.mirror_status_none"));
    }
    WrappedText(status, 26);
    // Both conditions are needed: the controller's flag alone does not warn once another display
    // is there.
    if (c.mirrorOnlyNoQuad && onlyDisplay) WarningText(T("lmtr.stereo.blocked.mirror_only_no_quad"));
    if (ImGui::BeginMenu(Translate("lmtr.stereo.mirror_advanced"))) {
      changed |= MirrorOptionsMenu(c, s, current, monitors, mirrorMonitors, onlyDisplay);
      ImGui::EndMenu();
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(Translate("lmtr.stereoout.3dvision_options"))) {
    const bool enabled = current == DisplayLayout::ActiveShutter;
    const std::string needs = enabled ? "" : "\n\n" + T("lmtr.stereoout.needs_3dvision_layout");
    if (ImGui::BeginMenu(Translate("panel.shutter_setup.row.path"), enabled)) {
      struct Path {
        const char* value;
        const char* key;
      };
      // A reference, so an item drawn after the clicked one already sees the new value: with
      // "driver" stored and a click on automatic, the driver item loses its tick in the same
      // frame.
      const std::string& stored = s.stereoActiveShutterPath;
      // Any value but exactly "driver" or "app" counts as automatic. Case matters: "Driver" ticks
      // the automatic item and stays stored until another item is chosen.
      const bool automatic = stored != "driver" && stored != "app";
      for (const Path& p : {Path{"auto", "lmtr.stereoout.path_auto"}, Path{"driver", "lmtr.stereoout.path_driver"},
                            Path{"app", "lmtr.stereoout.path_app"}}) {
        const bool selected = std::string(p.value) == "auto" ? automatic : stored == p.value;
        // Choosing the path in force must not rebuild the output. MenuItem has to stand first in
        // the condition, or the selected item would not be drawn at all.
        if (ImGui::MenuItem(Translate(p.key), nullptr, selected) && !selected) {
          s.stereoActiveShutterPath = p.value;
          c.Rebuild("active-shutter path changed");
          changed = true;
        }
      }
      ImGui::EndMenu();
    }
    Tooltip(T("lmtr.stereoout.path_tooltip") + needs);
    // Must be matched by EndDisabled whether or not the layout is active; the argument alone
    // decides if the slider is greyed.
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 12);
    // A typed value (Ctrl+click) stays inside the range, as a dragged one does.
    ImGui::SliderFloat(Translate("panel.shutter_setup.ir_delay_label"), &s.shutterIrDelayUs, 0.0f, 10000.0f,
                       "%.0f us", ImGuiSliderFlags_AlwaysClamp);
    // The slider writes into the settings while it is dragged, but this is true only in the frame
    // the edit ends, so one drag leads to one save. It refers to the last item and must stay right
    // behind the slider.
    const bool released = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::EndDisabled();
    Tooltip(T("lmtr.stereoout.ir_delay_help") + needs);
    ImGui::EndMenu();
    // Leaves from here because released exists only inside this menu; changes made further up are
    // carried along.
    return released || changed;
  }
  return changed;
}

bool DrawCalibrationMenuItem(StereoOutputController& c) {
  const bool output = c.HasStereoOutput();
  // Enabled by an output or by the pattern itself, so a pattern left on after the output has gone
  // can still be switched off.
  if (ImGui::MenuItem(Translate("wizard.display.stereo_calibration"), nullptr, c.calibrationPattern,
                      output || c.calibrationPattern)) {
    c.SetCalibrationPattern(!c.calibrationPattern);
  }
  Tooltip(T("lmtr.stereoout.calibration_tooltip") + (output ? "" : "\n\n" + T("lmtr.stereoout.calibration_needs_output")));
  return false;
}

void DrawOutputStatus(StereoOutputController& c, AppSettings& s) {
  const DisplayLayout layout = c.EffectiveLayout();
  const MirrorStatus facts = MirrorFacts();
  // The texts below insert a model name, so a mirror recognised without one still needs a word
  // there.
  const std::string model = facts.modelName.empty() ? "PluraView" : facts.modelName;
  char text[512];
  // The order of the cases decides. A mirror as only display comes first, whatever the layout; a
  // mirror beside other monitors is named only while its own layout is in force. With SideBySide
  // on such a desk the text names the layout instead.
  if (facts.kind == 3) {
    std::snprintf(text, sizeof text, Translate("lmtr.stereo.mirror_status_only"), model.c_str());
  } else if (facts.kind != 0 && layout == DisplayLayout::BeamSplitterMirror) {
    std::snprintf(text, sizeof text, Translate("lmtr.stereo.mirror_status_desk"), model.c_str());
  } else if (layout == DisplayLayout::Mono || layout == DisplayLayout::Anaglyph) {
    std::snprintf(text, sizeof text, "%s", Translate("lmtr.stereo.goes_nowhere"));
  } else {
    std::snprintf(text, sizeof text, Translate("lmtr.stereo.goes_to"), DisplayLayoutLabel(layout));
  }
  WrappedText(text, 26);
  const bool only = MirrorIsOnlyDisplay();
  if (c.mirrorOnlyNoQuad && only) {
    WarningText(Formatted("lmtr.stereo.blocked.mirror_only_no_quad", MonitorCount()));
  } else if (!only && NormaliseLayout(s.displayLayout) != layout) {
    int count = 0;
    if (const char* reason = c.LayoutBlockedReason(s.displayLayout, &count)) WarningText(Formatted(reason, count));
  }
}

// The controller may be null; the caption then names the mono layout.
void DrawStereoCaption(StereoOutputController* c, bool on) {
  char text[256];
  std::snprintf(text, sizeof text, Translate(on ? "lmtr.stereo.caption_on" : "lmtr.stereo.caption_off"),
                c ? DisplayLayoutLabel(c->EffectiveLayout()) : Translate("menu.stereo.layout_mono"));
  ImGui::TextUnformatted(text);
}

void DrawTrialWindow(StereoOutputController& c) {
  if (!c.trialActive) return;
  const double left = c.TrialSecondsLeft();
  // The timeout takes effect here, as part of drawing: 16 seconds after a 15 second trial began,
  // the next call finds 0 left, rolls back and draws no window.
  if (left <= 0) {
    c.RollbackTrial("confirmation timeout");
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot (0.5, 0) puts the middle of the window's top edge at this point: centred, and 120
  // pixels down on a display 1000 pixels high.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.12f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.96f);
  const std::string title = T("lmtr.stereoout.trial_title") + "##stereoOutputTrial";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings)) {
    WrappedText(Translate("lmtr.stereoout.trial_text"), 26);
    ImGui::Text(Translate("lmtr.stereoout.trial_countdown"), left);
    if (ImGui::Button(Translate("lmtr.stereoout.trial_confirm"))) c.ConfirmTrial();
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.stereoout.trial_rollback"))) c.RollbackTrial("operator rejected mode");
  }
  // Unlike EndMenu, End has to be called even when Begin returned false, so it stands outside the
  // condition.
  ImGui::End();
}

}  // namespace lumetra
