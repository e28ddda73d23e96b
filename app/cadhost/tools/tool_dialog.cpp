/*
 * Draws the option window of one tool at a time, frame by frame, from a small state: whether it is
 * open, which tool it shows and how wide the label column is. OpenToolDialog and CloseToolDialog
 * only change that state; DrawToolDialog does the drawing. The option rows edit ToolSettings() in
 * place and call MarkToolSettingsChanged, so the apply button needs to pass only the tool number
 * to RunHostTool. The label width must be computed before the options are drawn, since each row
 * places its control by it.
 */
#include "app/cadhost/tools/tool_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

bool g_open = false;
// Keeps its value after the dialog closes; g_open alone tells whether it is showing.
int g_tool = 0;
// Recomputed in every frame that draws the window contents, as labels change with the tool and the
// language.
float g_labelWidth = 0;

const ImVec4 kAmber(1.0f, 0.75f, 0.3f, 1.0f);

using Choices = std::vector<std::pair<const char*, const char*>>;  // canonical text, label key

// Refers to the item drawn last, so it must directly follow that item. It also works on disabled
// items, and a null key shows nothing. The text goes through "%s" so that a percent sign in a
// translation is not read as a format.
void Tooltip(const char* key) {
  if (key && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

// Without a key of its own an option uses its label key plus "_tip": "cadcarvendo.opt.min_dz"
// gives "cadcarvendo.opt.min_dz_tip".
std::string TipOf(const char* label, const char* tip) { return tip ? tip : std::string(label) + "_tip"; }

// Starts an option row and leaves the cursor on the same line at the label column, where the
// caller draws the control.
void Label(const char* label, const std::string& tip) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate(label));
  Tooltip(tip.c_str());
  ImGui::SameLine(g_labelWidth);
}

// Edit buffers of the number fields, kept while a field is being typed into.
std::unordered_map<ImGuiID, std::array<char, 64>>& Buffers() {
  static std::unordered_map<ImGuiID, std::array<char, 64>> buffers;
  return buffers;
}

}  // namespace

// Turns typed text into a value within the limits, or nothing if it does not start with a number.
// With maximum > minimum both limits hold; otherwise only a positive minimum does, and 0, 0 means
// no limit. So 0.001 with limits 0.01, 0 becomes 0.01, while -3 with 0, 0 stays -3.
std::optional<double> ParseOptionNumber(const std::string& text, double minimum, double maximum, bool integer) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // A value past the range of a double (1e999) is no length a tool can use.
  if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
  if (maximum > minimum) {
    v = std::clamp(v, minimum, maximum);
  } else if (minimum > 0) {
    v = std::max(v, minimum);
  }
  // Rounding comes after clamping, which stays in range because the whole-number options have
  // whole limits. Halves go away from zero: 2.5 becomes 3.
  if (integer) v = std::round(v);
  return v;
}

namespace {

// A number option: the value is taken when the field loses focus after an edit.
bool OptionNumber(const HostToolEnv& env, const char* label, const char* tip, double& value, const char* unit,
                  double minimum, double maximum, bool integer) {
  const std::string tipKey = TipOf(label, tip);
  ImGui::PushID(label);
  Label(label, tipKey);
  // Must use the same string under the same PushID as the InputText below; only then is this the
  // field's own id, which the activity test compares.
  const ImGuiID id = ImGui::GetID("##v");
  // A first visit creates a zero-filled buffer, which is an empty string. The reference stays
  // valid if the map grows.
  std::array<char, 64>& buffer = Buffers()[id];
  // The field shows the setting except while it is typed into and in the
  // frame it lets go: an item drawn before it (another panel, the option
  // above) that takes the click is already active then, and what was typed
  // must still be in the field to be taken.
  const ImGuiContext& ui = *ImGui::GetCurrentContext();
  if (ui.ActiveId != id && ui.ActiveIdPreviousFrame != id) {
    if (integer) {
      std::snprintf(buffer.data(), buffer.size(), "%d", int(std::lround(value)));
    } else {
      // Four significant digits are for display: 12.3456 shows as 12.35, and the setting keeps its
      // full value as long as the field is not edited.
      std::snprintf(buffer.data(), buffer.size(), "%.4g", value);
    }
  }
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6);
  // The flags only filter characters, so text such as a lone "-" can still be entered;
  // ParseOptionNumber refuses it.
  ImGui::InputText("##v", buffer.data(), buffer.size(),
                   integer ? ImGuiInputTextFlags_CharsDecimal : ImGuiInputTextFlags_CharsScientific);
  Tooltip(tipKey.c_str());
  bool changed = false;
  // True only in the frame the field lets go after an edit, so a value is taken once and not at
  // each keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    if (const auto v = ParseOptionNumber(buffer.data(), minimum, maximum, integer)) {
      value = *v;
      MarkToolSettingsChanged();
      changed = true;
    } else {
      // The setting is left alone, and the field shows it again from the next frame on, when it is
      // no longer active.
      ReportStatus(env, TranslateFormat("cadcarvendo.err_not_number", buffer.data()));
    }
  }
  if (unit && *unit) {
    ImGui::SameLine();
    ImGui::TextUnformatted(unit);
  }
  ImGui::PopID();
  return changed;
}

// Edits a double copy through OptionNumber and writes back only when a value was taken. That value
// is already rounded and clamped, so the cast loses nothing.
bool OptionInt(const HostToolEnv& env, const char* label, const char* tip, int& value, double minimum, double maximum) {
  double v = value;
  if (!OptionNumber(env, label, tip, v, "", minimum, maximum, true)) return false;
  value = int(v);
  return true;
}

// Stores the canonical text, not the translated label, so the setting does not depend on the
// language. A setting that matches none of the choices shows no button as selected.
void OptionChoice(const char* label, const char* tip, std::string& setting, const Choices& choices) {
  const std::string tipKey = TipOf(label, tip);
  ImGui::PushID(label);
  Label(label, tipKey);
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The index gives each button its own id, even if two translated labels read the same.
    ImGui::PushID(int(i));
    // RadioButton also returns true for a click on the selected button; the second test keeps that
    // from marking the settings as changed.
    if (ImGui::RadioButton(Translate(choices[i].second), setting == choices[i].first) && setting != choices[i].first) {
      setting = choices[i].first;
      MarkToolSettingsChanged();
    }
    Tooltip(tipKey.c_str());
    ImGui::PopID();
  }
  ImGui::PopID();
}

void OptionCheck(const char* label, bool& value) {
  const std::string tipKey = TipOf(label, nullptr);
  ImGui::PushID(label);
  Label(label, tipKey);
  // The checkbox writes the value itself; "##b" gives it an id without visible text, as Label has
  // already drawn the name.
  if (ImGui::Checkbox("##b", &value)) MarkToolSettingsChanged();
  Tooltip(tipKey.c_str());
  ImGui::PopID();
}

// The action runs before the status is asked for, so the text beside the button shows its result
// in the same frame.
void OptionAction(const HostToolEnv& env, const char* button, void (*action)(const HostToolEnv&),
                  std::string (*status)(const HostToolEnv&)) {
  if (ImGui::Button(Translate(button))) action(env);
  Tooltip((std::string(button) + "_tip").c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted(status(env).c_str());
}

// The option labels of each tool (for the label column).
std::vector<const char*> OptionLabels(int tool) {
  // These must match the labels DrawOptions uses for the same tool. A label left out here is not
  // measured, and a long one could run under its control. The action buttons of the fence and
  // reshape tools are absent because they do not use the label column.
  switch (tool) {
    case kToolLengthen:
      return {"cadcarvendo.opt.which_end", "cadcarvendo.opt.distance", "cadcarvendo.opt.keep_slope"};
    case kToolSplit:
      return {"cadcarvendo.opt.ignore_overpass", "cadcarvendo.opt.min_dz"};
    case kToolFenceClip:
      return {"cadcarvendo.opt.keep", "cadcarvendo.opt.cut_border"};
    case kToolReshape:
      return {"cadcarvendo.opt.new_z", "cadcarvendo.opt.erase_stretch"};
    case kToolDensify:
      return {"cadcarvendo.opt.method", "cadcarvendo.opt.interval", "cadcarvendo.opt.per_side",
              "cadcarvendo.opt.interp_z"};
    case kToolSmooth:
      return {"cadcarvendo.opt.iterations", "cadcarvendo.opt.keep_ends"};
    case kToolSimplify:
      return {"cadcarvendo.opt.algorithm", "cadcarvendo.opt.tolerance", "cadcarvendo.opt.use_z"};
    case kToolDedupe:
      return {"cadcarvendo.opt.tolerance", "cadcarvendo.opt.use_z"};
    case kToolZConst:
      return {"cadcarvendo.opt.z_value"};
    case kToolZInterp:
      return {"cadcarvendo.opt.z_distribution"};
    case kToolZContour:
      return {"cadcarvendo.opt.z_interval", "cadcarvendo.opt.z_round", "cadcarvendo.opt.z_warn"};
    case kToolZDrape:
      return {"cadcarvendo.opt.z_offset", "cadcarvendo.opt.z_densify", "cadcarvendo.opt.interval"};
    default:
      return {};
  }
}

const char* InfoKey(int tool) {
  // Indexed by distance from kToolLengthen, so the order must follow the tool numbers without
  // gaps; a tool inserted between two others needs its key at the same place. A tool outside the
  // range gives null and gets no info marker.
  static const char* const keys[] = {"cadcarvendo.info.lengthen", "cadcarvendo.info.splitx", "cadcarvendo.info.fenceclip",
                                     "cadcarvendo.info.reshape",  "cadcarvendo.info.densify", "cadcarvendo.info.smooth",
                                     "cadcarvendo.info.simplify", "cadcarvendo.info.dedupe",  "cadcarvendo.info.zconst",
                                     "cadcarvendo.info.zinterp",  "cadcarvendo.info.zcontour", "lmtr.cadtools.info_zdrape"};
  return tool >= kToolLengthen && tool <= kToolZDrape ? keys[tool - kToolLengthen] : nullptr;
}

std::vector<const char*> StepKeys(int tool) {
  // The order within each list is the numbering shown in the dialog. The range tests further down
  // rely on the densify to dedupe and the constant to drape tools having consecutive numbers.
  if (tool == kToolLengthen || tool == kToolSplit)
    return {"cadcarvendo.step.select_lines", "cadcarvendo.step.apply_selection"};
  if (tool == kToolFenceClip)
    return {"cadcarvendo.step.fence_pick", "cadcarvendo.step.fence_targets", "cadcarvendo.step.apply_selection"};
  if (tool == kToolReshape)
    return {"cadcarvendo.step.reshape_pick", "cadcarvendo.step.reshape_draw", "cadcarvendo.step.apply_selection"};
  if (tool >= kToolDensify && tool <= kToolDedupe)
    return {"cadcarvendo.step.select_plines", "cadcarvendo.step.apply_selection"};
  if (tool >= kToolZConst && tool <= kToolZDrape)
    return {"cadcarvendo.step.select_z_targets", "cadcarvendo.step.apply_selection"};
  return {};
}

void DrawOptions(int tool, const HostToolEnv& env) {
  // A reference, so an edit is in effect at once; there is no separate copy to confirm or cancel.
  HostToolSettings& s = ToolSettings();
  switch (tool) {
    case kToolLengthen:
      OptionChoice("cadcarvendo.opt.which_end", nullptr, s.LenEnd,
                   {{"END", "cadcarvendo.choice.end_last"},
                    {"START", "cadcarvendo.choice.end_first"},
                    {"BOTH", "cadcarvendo.choice.end_both"}});
      // Limits 0, 0 leave the number unbounded, so a negative distance is accepted by the field.
      OptionNumber(env, "cadcarvendo.opt.distance", "cadcarvendo.opt.len_dist_tip", s.LenDist, "m", 0, 0, false);
      OptionCheck("cadcarvendo.opt.keep_slope", s.LenKeepSlope);
      break;
    case kToolSplit:
      OptionCheck("cadcarvendo.opt.ignore_overpass", s.SplitIgnoreOverpass);
      OptionNumber(env, "cadcarvendo.opt.min_dz", nullptr, s.SplitMinDz, "m", 0, 0, false);
      break;
    case kToolFenceClip:
      OptionAction(env, "cadcarvendo.btn.set_fence", &SetFenceFromSelection, &FenceStatusText);
      OptionChoice("cadcarvendo.opt.keep", nullptr, s.FenceKeep,
                   {{"INSIDE", "cadcarvendo.choice.keep_inside"}, {"OUTSIDE", "cadcarvendo.choice.keep_outside"}});
      OptionCheck("cadcarvendo.opt.cut_border", s.FenceCutBorder);
      break;
    case kToolReshape:
      OptionAction(env, "cadcarvendo.btn.set_reshape", &SetReshapeTargetFromSelection, &ReshapeStatusText);
      OptionChoice("cadcarvendo.opt.new_z", nullptr, s.ReshapeZ,
                   {{"STRETCH", "cadcarvendo.choice.z_from_stretch"}, {"INTERP", "cadcarvendo.choice.z_interp_ends"}});
      OptionCheck("cadcarvendo.opt.erase_stretch", s.ReshapeEraseStretch);
      break;
    case kToolDensify:
      OptionChoice("cadcarvendo.opt.method", "cadcarvendo.opt.dens_method_tip", s.DensMode,
                   {{"INTERVAL", "cadcarvendo.choice.by_interval"}, {"COUNT", "cadcarvendo.choice.per_side"}});
      // Maximum 0 is not above the minimum, so only the lower limit of 0.01 holds, the same one
      // ComputeOp applies.
      OptionNumber(env, "cadcarvendo.opt.interval", "cadcarvendo.opt.dens_interval_tip", s.DensInterval, "m", 0.01, 0,
                   false);
      OptionInt(env, "cadcarvendo.opt.per_side", nullptr, s.DensCount, 1, 1000);
      OptionCheck("cadcarvendo.opt.interp_z", s.DensInterpZ);
      break;
    case kToolSmooth:
      OptionInt(env, "cadcarvendo.opt.iterations", "cadcarvendo.opt.smooth_iter_tip", s.SmoothIter, 1, 6);
      OptionCheck("cadcarvendo.opt.keep_ends", s.SmoothKeepEnds);
      break;
    case kToolSimplify:
      OptionChoice("cadcarvendo.opt.algorithm", "cadcarvendo.opt.simp_algo_tip", s.SimpAlgo,
                   {{"DP", "cadcarvendo.choice.simp_dp"},
                    {"VW", "cadcarvendo.choice.simp_vw"},
                    {"MIN", "cadcarvendo.choice.simp_min"}});
      // The field accepts a negative tolerance; ComputeOp raises it to 0 when the tool runs.
      OptionNumber(env, "cadcarvendo.opt.tolerance", "cadcarvendo.opt.simp_tol_tip", s.SimpTol, "m", 0, 0, false);
      OptionCheck("cadcarvendo.opt.use_z", s.SimpUseZ);
      break;
    case kToolDedupe:
      OptionNumber(env, "cadcarvendo.opt.tolerance", "cadcarvendo.opt.dedup_tol_tip", s.DedupTol, "m", 0, 0, false);
      OptionCheck("cadcarvendo.opt.use_z", s.DedupUseZ);
      break;
    case kToolZConst:
      OptionNumber(env, "cadcarvendo.opt.z_value", nullptr, s.ZConstValue, "m", 0, 0, false);
      ImGui::SameLine();
      if (ImGui::Button(Translate("cadcarvendo.btn.from_cursor"))) {
        // A missing callback and a cursor without a point end in the same message.
        const auto p = env.cursorPoint ? env.cursorPoint() : std::nullopt;
        if (p) {
          // Rounded to three decimals, so 12.34567 becomes 12.346. The field before the button was
          // already drawn in this frame and shows the new height in the next one.
          s.ZConstValue = std::round((*p)[2] * 1000.0) / 1000.0;
          MarkToolSettingsChanged();
        } else {
          ReportStatus(env, Translate("parallel.err_no_point"));
        }
      }
      Tooltip("cadcarvendo.btn.from_cursor_tip");
      break;
    case kToolZInterp:
      OptionChoice("cadcarvendo.opt.z_distribution", nullptr, s.ZInterpMode,
                   {{"DIST", "cadcarvendo.choice.by_distance"}, {"COUNT", "cadcarvendo.choice.by_vertices"}});
      break;
    case kToolZContour:
      // The lower limit keeps an interval typed here above zero, which RunZHeights demands.
      OptionNumber(env, "cadcarvendo.opt.z_interval", nullptr, s.ZContourInterval, "m", 0.01, 0, false);
      OptionChoice("cadcarvendo.opt.z_round", nullptr, s.ZContourRound,
                   {{"NEAR", "cadcarvendo.choice.round_near"},
                    {"DOWN", "cadcarvendo.choice.round_down"},
                    {"UP", "cadcarvendo.choice.round_up"}});
      OptionCheck("cadcarvendo.opt.z_warn", s.ZContourWarn);
      break;
    case kToolZDrape:
      OptionNumber(env, "cadcarvendo.opt.z_offset", nullptr, s.ZDrapeOffset, "m", 0, 0, false);
      OptionCheck("cadcarvendo.opt.z_densify", s.ZDrapeDensify);
      OptionNumber(env, "cadcarvendo.opt.interval", "cadcarvendo.opt.z_dens_interval_tip", s.ZDrapeDensInterval, "m",
                   0.05, 0, false);
      // Only a notice: the apply button stays usable, and RunZHeights itself refuses to drape
      // without a surface.
      if (!env.surfaceHeight) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 24);
        ImGui::TextColored(kAmber, "%s", Translate("lmtr.cadtools.err_nosurface"));
        ImGui::PopTextWrapPos();
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Draws nothing; the window appears with the next DrawToolDialog. Called while the dialog is open,
// it switches the tool.
void OpenToolDialog(int tool) {
  g_open = true;
  g_tool = tool;
}

void CloseToolDialog() { g_open = false; }

bool IsHostToolDialogOpen() { return g_open; }
int HostToolDialogTool() { return g_tool; }

// Puts a corner of the next window at the mouse so that the window opens toward the middle of the
// viewport. With a viewport from 0 to 1000 and the mouse at x = 800, the pivot is 1 and the window
// extends to the left. It applies only in the frame a window appears, so a dragged window stays
// put, and it must come before the Begin it is meant for.
void PlaceNextWindowAtMouse() {
  const ImVec2 mouse = ImGui::GetMousePos();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 pivot(mouse.x > vp->Pos.x + vp->Size.x * 0.5f ? 1.0f : 0.0f,
                     mouse.y > vp->Pos.y + vp->Size.y * 0.5f ? 1.0f : 0.0f);
  ImGui::SetNextWindowPos(mouse, ImGuiCond_Appearing, pivot);
}

void DrawToolDialog(const HostToolEnv& env) {
  if (!g_open) return;
  // The dialog closes by itself once there is no drawing to work on.
  if (!HasDrawing(EngineAccess(env.view))) {
    g_open = false;
    return;
  }
  // A copy, so title, options and apply button agree for the whole frame even if g_tool changes in
  // between.
  const int tool = g_tool;
  // ImGui hashes the whole string, the part after "##" included, so each title is a window of its
  // own and switching tools places the dialog at the mouse again.
  const std::string title = std::string(Translate(HostToolTitleKey(tool))) + "##lmtr_hosttool_dialog";
  PlaceNextWindowAtMouse();
  bool open = true;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin(title.c_str(), &open, flags)) {
    const float font = ImGui::GetFontSize();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 24);
    ImGui::TextUnformatted(Translate(HostToolDescriptionKey(tool)));
    if (const char* info = InfoKey(tool)) {
      const char* text = Translate(info);
      // A translation equal to its key counts as missing, and the help marker is left out.
      if (std::string(text) != info) {
        ImGui::SameLine();
        ImGui::TextDisabled("(?)");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
      }
    }
    size_t step = 0;
    for (const char* key : StepKeys(tool)) ImGui::Text("    %zu.  %s", ++step, Translate(key));
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    float widest = 0;
    for (const char* label : OptionLabels(tool)) widest = std::max(widest, ImGui::CalcTextSize(Translate(label)).x);
    // The column is at least ten font sizes wide, so short labels do not pull the controls to the
    // left. With font 13, spacing 8 and a widest label of 100, the sum of 121 gives way to 130.
    g_labelWidth = std::max(widest + font + ImGui::GetStyle().ItemSpacing.x, font * 10);
    DrawOptions(tool, env);
    ImGui::Separator();
    // Read once, before the button can start a tool, so the button state and the explanation below
    // agree within the frame.
    const bool busy = env.view->HasActiveTool();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button(Translate("cadcarvendo.btn.apply_selection"))) RunHostTool(tool, env);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Outside the disabled block, so the dialog can be closed while another tool is active.
    if (ImGui::Button(Translate("common.close"))) open = false;
    if (busy) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 24);
      ImGui::TextUnformatted(Translate("lmtr.cadtools.apply_busy"));
      ImGui::PopTextWrapPos();
    }
  }
  // ImGui requires End after every Begin, even one that returned false for a window with nothing
  // to draw.
  ImGui::End();
  // Both the title bar cross and the close button clear 'open'. g_open is only cleared here and
  // never set from it, so a CloseToolDialog called during the frame is not undone.
  if (!open) g_open = false;
}

}  // namespace lumetra::cadtools
