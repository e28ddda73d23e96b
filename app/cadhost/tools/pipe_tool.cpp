// The pipe mouth tool's window, points, settings and drawing.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "base/json.h"
#include <numbers>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// Raised by the window's widgets when the user changes a setting, and fetched and cleared by
// TakePipeSettingsChanged. Loading settings leaves it alone.
bool g_pipeSettingsChanged = false;

bool PipeDrawingOpen(const HostToolEnv& env) { return env.view && env.view->IsOpen(); }

// While an engine tool is active, clicks and Esc are left to that tool and Draw is disabled.
bool EngineBusy(const HostToolEnv& env) { return env.view && env.view->HasActiveTool(); }

const ImVec4 kOrange(1.0f, 0.75f, 0.3f, 1.0f);
const ImVec4 kRed(1.0f, 0.45f, 0.4f, 1.0f);
const ImVec4 kGreen(0.35f, 0.85f, 0.45f, 1.0f);

// Explains the item submitted just before the call, so it must follow its widget directly.
// Disabled items get their tip too, and the "%s" keeps percent signs in a translation from being
// read as format codes.
void Tip(const char* key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

}  // namespace

PipeSettings& PipeToolSettings() {
  static PipeSettings settings;
  return settings;
}

PipeToolState& PipeState() {
  static PipeToolState state;
  return state;
}

// Takes over the keys that are present with the right kind and clamps the numbers. A missing key
// or a wrong kind leaves the current value, and anything but an object changes nothing.
void LoadPipeSettings(const nlohmann::json& object) {
  if (!object.is_object()) return;
  PipeSettings& s = PipeToolSettings();
  // An unsigned value past the signed range would wrap to a negative one and read as 0.
  if (auto it = object.find("PipeDiameterChoice"); it != object.end() && it->is_number_unsigned())
    s.PipeDiameterChoice = int(std::min<uint64_t>(it->get<uint64_t>(), 2));
  else if (it != object.end() && it->is_number_integer())
    s.PipeDiameterChoice = int(std::clamp<int64_t>(it->get<int64_t>(), 0, 2));
  // Whole numbers are accepted as well; 5 becomes 10 and 20000 becomes 10000.
  if (auto it = object.find("PipeTypedMm"); it != object.end() && it->is_number())
    s.PipeTypedMm = std::clamp(it->get<double>(), 10.0, 10000.0);
  if (auto it = object.find("PipeSection"); it != object.end() && it->is_boolean()) s.PipeSection = it->get<bool>();
  if (auto it = object.find("PipeInvert"); it != object.end() && it->is_boolean()) s.PipeInvert = it->get<bool>();
  if (auto it = object.find("PipeStandardMm"); it != object.end() && it->is_string())
    s.PipeStandardMm = it->get<std::string>();
}

void StorePipeSettings(nlohmann::json& object) {
  const PipeSettings& s = PipeToolSettings();
  object["PipeDiameterChoice"] = s.PipeDiameterChoice;
  object["PipeTypedMm"] = double(s.PipeTypedMm);
  object["PipeSection"] = s.PipeSection;
  object["PipeInvert"] = s.PipeInvert;
  object["PipeStandardMm"] = s.PipeStandardMm;
}

// Reading clears the flag, so one change is reported to one caller.
bool TakePipeSettingsChanged() {
  const bool changed = g_pipeSettingsChanged;
  g_pipeSettingsChanged = false;
  return changed;
}

// Derives the prompt from the number of points and clears an earlier error. Whoever changes the
// points must call it, since the status text is stored and not worked out on display.
void RefreshPipeStatus() {
  PipeToolState& st = PipeState();
  st.status = Translate(st.points.size() < 3 ? "lmtr.pipe.st_click_rim" : "lmtr.pipe.st_more_or_draw");
  st.statusIsError = false;
}

// Starts a fresh measurement: points and the last result are dropped even if the tool was already
// open. Without a drawing the state stays as it was and the user gets a message.
void OpenPipeTool(const HostToolEnv& env) {
  if (!PipeDrawingOpen(env)) {
    LogInfo("[pipe] not started: no CAD drawing open");
    if (env.onMessage) env.onMessage(Translate("zheights.err_nodrawing"));
    return;
  }
  PipeToolState& st = PipeState();
  st.open = true;
  st.points.clear();
  st.lastResult.clear();
  RefreshPipeStatus();
  LogInfo("[pipe] open");
}

// A tool that is already open keeps its points and gains this one; a closed one is opened first,
// which empties the list.
void OpenPipeToolWithPoint(const HostToolEnv& env, const Point3& point) {
  if (!PipeState().open) OpenPipeTool(env);
  AddPipePoint(point);
}

void AddPipePoint(const Point3& point) {
  PipeToolState& st = PipeState();
  st.points.push_back(point);
  LogInfo("[pipe] point %zu = (%.4f, %.4f, %.4f)", st.points.size(), point.x, point.y, point.z);
  RefreshPipeStatus();
}

// Press and release work as a pair through clickConsumed: a press the tool uses sets it, and the
// following release returns and clears it, so the caller can withhold both halves of the click.
bool PipePickPoint(const HostToolEnv& env, bool pressed) {
  PipeToolState& st = PipeState();
  // The release is answered without looking at the tool's state, so it still matches its press if
  // the tool was closed in between.
  if (!pressed) {
    const bool consumed = st.clickConsumed;
    st.clickConsumed = false;
    return consumed;
  }
  if (!st.open || !PipeDrawingOpen(env) || EngineBusy(env)) return false;
  // Set before the cursor is read: a click that finds no point still belongs to the tool and shows
  // an error instead of going elsewhere.
  st.clickConsumed = true;
  const auto p = env.cursorPoint ? env.cursorPoint() : std::nullopt;
  if (p) {
    AddPipePoint({(*p)[0], (*p)[1], (*p)[2]});
  } else {
    st.status = Translate("lmtr.pipe.err_no_point");
    st.statusIsError = true;
  }
  return true;
}

bool PipeTakesClicks(const HostToolEnv& env) { return PipeState().open && PipeDrawingOpen(env) && !EngineBusy(env); }

// Steps back one point per call; with no points left the next call closes the tool. False means
// the key was not used here.
bool PipeUndoLastPoint(const HostToolEnv& env) {
  PipeToolState& st = PipeState();
  if (!st.open || !PipeDrawingOpen(env) || EngineBusy(env)) return false;
  if (st.points.empty()) {
    st.open = false;
  } else {
    st.points.pop_back();
    RefreshPipeStatus();
  }
  return true;
}

void ResetPipeTool() {
  PipeToolState& st = PipeState();
  st = PipeToolState{};
  st.points.shrink_to_fit();
}

// Fits the points and adds the rim, then the optional section circle and invert point, and commits
// once at the end. Every failure returns before the commit with ok false and a translated message.
// It leaves the tool's points and status alone; the callers update those after success.
PipeDrawResult DrawPipeMouth(const HostToolEnv& env, const std::vector<Point3>& points, double diameter, bool section,
                             bool invert) {
  PipeDrawResult r;
  if (!PipeDrawingOpen(env)) {
    r.message = Translate("zheights.err_nodrawing");
    return r;
  }
  const DrafcoreApi* api = env.view->Api();
  CadDwg d = env.view->Drawing();
  // Checked before anything is drawn, so a missing drawing function cannot leave half a pipe mouth
  // behind.
  if (!api || !d || !api->CadAddCircleA || !api->CadAddEllipseA || !api->CadAddPoint) {
    r.message = Translate("lmtr.pipe.err_engine");
    return r;
  }
  r.fit = FitPipeMouth(points, diameter);
  const PipeFit& f = r.fit;
  if (!f.ok) {
    r.message = Translate(f.error.empty() ? "lmtr.pipe.err_degenerate" : f.error.c_str());
    return r;
  }
  // The diameter comes from the fit and not from the argument, which may be 0 for "as measured".
  const double R = f.drawnDiameter / 2;
  const double normal[3] = {f.normal.x, f.normal.y, f.normal.z};
  CadEnt rim = nullptr;
  // k is 1 when the pipe meets the wall squarely. The limit 1e-4 is reached about 0.8 degrees off
  // square; nearer than that the rim is drawn as a true circle.
  if (std::abs(f.k - 1) < 1e-4) {
    rim = api->CadAddCircleA(d, f.centre.x, f.centre.y, f.centre.z, R, normal);
  } else {
    // The ellipse's angle is measured in the entity's own plane, whose X and Y axes follow from
    // the normal. The across direction is projected on those axes and its angle taken; across =
    // xAxis gives 0 degrees, across = yAxis gives 90.
    const OcsFrame frame = ArbitraryAxisFrame({f.normal.x, f.normal.y, f.normal.z});
    const double ax = f.across.x * frame.xAxis[0] + f.across.y * frame.xAxis[1] + f.across.z * frame.xAxis[2];
    const double ay = f.across.x * frame.yAxis[0] + f.across.y * frame.yAxis[1] + f.across.z * frame.yAxis[2];
    const double angle = std::atan2(ay, ax) * 180.0 / std::numbers::pi;
    // The angle unit is a setting of the engine, not of this call, so it is saved and put back for
    // other users. It is restored only when it could be read; otherwise savedUnit would be a mere
    // default.
    const int savedUnit = api->CadGetAngleUnit ? api->CadGetAngleUnit() : 0;
    if (api->CadSetAngleUnit) api->CadSetAngleUnit(0);
    // The radius R lies along the across direction and the longer R / k along the slope: for D =
    // 0.5 and k = 0.866 these are 0.25 and about 0.289.
    rim = api->CadAddEllipseA(d, f.centre.x, f.centre.y, f.centre.z, R, R / f.k, angle, normal);
    if (api->CadSetAngleUnit && api->CadGetAngleUnit) api->CadSetAngleUnit(savedUnit);
  }
  if (!rim) {
    r.message = Translate("lmtr.pipe.err_engine");
    return r;
  }
  // Gives 0 for an entity that was not created or when ids cannot be read, so a failed section or
  // invert shows as id 0 without failing the drawing.
  auto idOf = [api](CadEnt e) { return e && api->CadEntityGetID ? api->CadEntityGetID(e) : 0u; };
  r.rimId = idOf(rim);
  if (section) {
    const double axis[3] = {f.axis.x, f.axis.y, f.axis.z};
    // Same centre and radius as the rim, but square to the pipe axis instead of lying in the wall.
    r.sectionId = idOf(api->CadAddCircleA(d, f.centre.x, f.centre.y, f.centre.z, R, axis));
  }
  const auto inv = f.InvertPoint();
  // A vertical pipe has no invert point, so the option is passed over there and the message
  // without a height is used.
  const bool drawInvert = invert && inv;
  if (drawInvert) r.invertId = idOf(api->CadAddPoint(d, inv->x, inv->y, inv->z));
  EngineAccess(env.view).Commit();
  char text[400];
  if (drawInvert) {
    std::snprintf(text, sizeof text, "%s", TranslateFormat("lmtr.pipe.done_invert_fmt", f.drawnDiameter * 1000, f.slope, inv->z));
  } else {
    std::snprintf(text, sizeof text, "%s", TranslateFormat("lmtr.pipe.done_fmt", f.drawnDiameter * 1000, f.slope));
  }
  r.message = text;
  r.ok = true;
  LogInfo("[pipe] drawn D=%.4f measured=%.4f slope=%.2f k=%.4f centre=(%.4f,%.4f,%.4f) rms=%.4f worst=%.4f rim=%lu "
          "section=%lu invert=%lu",
          f.drawnDiameter, f.measuredDiameter, f.slope, f.k, f.centre.x, f.centre.y, f.centre.z, f.rms, f.worst,
          (unsigned long)r.rimId, (unsigned long)r.sectionId, (unsigned long)r.invertId);
  return r;
}

// Draws the collected points with options given by the caller instead of those in the window. On
// success the points are cleared for the next pipe; on failure they stay, so the call can be
// repeated.
PipeDrawResult DrawPipeWithChoice(const HostToolEnv& env, int diameterMode, double typedMm, bool section, bool invert) {
  PipeToolState& st = PipeState();
  const PipeFit fit = FitPipeMouth(st.points, 0);
  PipeSettings& s = PipeToolSettings();
  // PipeDiameterToDraw takes its choice from the shared settings, so they are swapped for this one
  // call and restored before drawing. The changed flag is not raised, as the user's own settings
  // stay the same.
  const PipeSettings saved = s;
  s.PipeDiameterChoice = std::clamp(diameterMode, 0, 2);
  s.PipeTypedMm = typedMm;
  // A failed fit passes 0; DrawPipeMouth then fits again and returns the reason as its message.
  const double diameter = fit.ok ? PipeDiameterToDraw(fit) : 0;
  s = saved;
  PipeDrawResult r = DrawPipeMouth(env, st.points, diameter, section, invert);
  if (r.ok) {
    st.lastResult = r.message;
    st.points.clear();
    RefreshPipeStatus();
  }
  return r;
}

// Runs once per frame: edits points and settings, refits, shows the outcome and draws on request.
// The point buttons come before the fit, so a removed point already counts in the same frame.
void DrawPipeWindow(const HostToolEnv& env) {
  PipeToolState& st = PipeState();
  if (!st.open) return;
  // The drawing can be closed while the tool is open; the tool then closes with it.
  if (!PipeDrawingOpen(env)) {
    st.open = false;
    return;
  }
  PipeSettings& s = PipeToolSettings();
  const float font = ImGui::GetFontSize();
  const std::string title = std::string(Translate("lmtr.pipe.title")) + "##lmtr_pipe_mouth";
  PlaceNextWindowAtMouse();
  bool open = true;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 26);
    ImGui::TextUnformatted(Translate("lmtr.pipe.how"));
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(TranslateFormat("lmtr.pipe.points_fmt", int(st.points.size())));
    ImGui::BeginDisabled(st.points.empty());
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.pipe.remove_last")) && !st.points.empty()) {
      st.points.pop_back();
      RefreshPipeStatus();
    }
    Tip("lmtr.pipe.remove_last_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.pipe.restart"))) {
      st.points.clear();
      RefreshPipeStatus();
    }
    Tip("lmtr.pipe.restart_tip");
    ImGui::EndDisabled();
    // Stays not ok with fewer than three points, which keeps Draw disabled below.
    PipeFit fit;
    if (st.points.size() >= 3) {
      // Always fitted as measured, whatever diameter is chosen, so the window shows the true
      // measurement; the choice is applied when Draw is pressed.
      fit = FitPipeMouth(st.points, 0);
      if (fit.ok) {
        ImGui::TextUnformatted(TranslateFormat("lmtr.pipe.measured_fmt", fit.measuredDiameter * 1000, fit.rms * 1000));
        Tip("lmtr.pipe.measured_tip");
        if (fit.vertical) {
          ImGui::TextUnformatted(Translate("lmtr.pipe.vertical_pipe"));
        } else if (std::abs(fit.k - 1) < 0.001) {
          // This limit picks the wording and is looser than the 1e-4 for drawing a circle: at 88
          // degrees k is 0.9994, which reads as vertical but is drawn as an ellipse.
          ImGui::TextUnformatted(TranslateFormat("lmtr.pipe.wall_vertical_fmt", fit.slope));
        } else {
          // Shows how much longer than wide the opening is: k = 0.866 gives about 15 percent.
          ImGui::TextUnformatted(TranslateFormat("lmtr.pipe.wall_fmt", fit.slope, (1 / fit.k - 1) * 100));
        }
        Tip("lmtr.pipe.wall_tip");
      } else {
        ImGui::TextColored(kOrange, "%s", Translate(fit.error.c_str()));
      }
    }
    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.pipe.diameter"));
    auto radio = [&s](const char* key, int mode) {
      // Clicking the choice that is already set does not count as a change.
      if (ImGui::RadioButton(Translate(key), s.PipeDiameterChoice == mode) && s.PipeDiameterChoice != mode) {
        s.PipeDiameterChoice = mode;
        g_pipeSettingsChanged = true;
      }
    };
    radio("lmtr.pipe.d_standard", 1);
    Tip("lmtr.pipe.d_standard_tip");
    if (fit.ok) {
      ImGui::SameLine();
      ImGui::TextColored(kGreen, "%.0f mm", NearestPipeSize(fit.measuredDiameter, ParsePipeSizes(s.PipeStandardMm)) * 1000);
    }
    radio("lmtr.pipe.d_measured", 0);
    Tip("lmtr.pipe.d_measured_tip");
    radio("lmtr.pipe.d_typed", 2);
    Tip("lmtr.pipe.d_typed_tip");
    ImGui::SameLine();
    ImGui::BeginDisabled(s.PipeDiameterChoice != 2);
    ImGui::SetNextItemWidth(font * 6);
    // The field writes straight into the settings while typing, so the value may be out of range
    // until the edit ends. Clamping at each key would turn the first digit of 400 into 10.
    ImGui::InputDouble("mm##pipe_typed", &s.PipeTypedMm, 0, 0, "%.0f");
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      s.PipeTypedMm = std::clamp(s.PipeTypedMm, 10.0, 10000.0);
      g_pipeSettingsChanged = true;
    }
    Tip("lmtr.pipe.d_typed_tip");
    ImGui::EndDisabled();
    char list[512];
    // The buffer is refilled from the settings in every frame, and an empty setting shows the
    // built-in sizes.
    std::snprintf(list, sizeof list, "%s", s.PipeStandardMm.empty() ? DefaultPipeSizesText().c_str() : s.PipeStandardMm.c_str());
    ImGui::SetNextItemWidth(font * 18);
    if (ImGui::InputText(Translate("lmtr.pipe.standard_list"), list, sizeof list)) {
      // Text equal to the built-in list is stored as empty, which means "use the built-in list".
      // Emptying the field brings that list back as well.
      s.PipeStandardMm = list == DefaultPipeSizesText() ? std::string() : std::string(list);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) g_pipeSettingsChanged = true;
    Tip("lmtr.pipe.standard_list_tip");
    ImGui::Separator();
    if (ImGui::Checkbox(Translate("lmtr.pipe.section"), &s.PipeSection)) g_pipeSettingsChanged = true;
    Tip("lmtr.pipe.section_tip");
    if (ImGui::Checkbox(Translate("lmtr.pipe.invert"), &s.PipeInvert)) g_pipeSettingsChanged = true;
    Tip("lmtr.pipe.invert_tip");
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 26);
    if (EngineBusy(env)) {
      ImGui::TextColored(kOrange, "%s", Translate("parallel.st_cad_busy"));
    } else {
      ImGui::TextColored(st.statusIsError ? kRed : kOrange, "%s", st.status.c_str());
    }
    if (!st.lastResult.empty()) ImGui::TextColored(kGreen, "%s", st.lastResult.c_str());
    ImGui::PopTextWrapPos();
    ImGui::NewLine();
    ImGui::BeginDisabled(!fit.ok || EngineBusy(env));
    if (ImGui::Button(Translate("lmtr.pipe.draw"))) {
      // The fit shown supplies the diameter, and DrawPipeMouth fits again with it as the target.
      // The points are passed by reference, so they may be cleared only after the call.
      const PipeDrawResult r = DrawPipeMouth(env, st.points, PipeDiameterToDraw(fit), s.PipeSection, s.PipeInvert);
      if (r.ok) {
        st.lastResult = r.message;
        st.points.clear();
        RefreshPipeStatus();
      } else {
        st.status = r.message;
        st.statusIsError = true;
      }
    }
    Tip("lmtr.pipe.draw_tip");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(Translate("parallel.close"))) open = false;
  }
  // ImGui needs End after every Begin, also when Begin returned false.
  ImGui::End();
  // Reached by the title bar's cross and by the Close button. A click still marked as used is
  // forgotten, so it cannot claim a later release.
  if (!open) {
    st.open = false;
    st.clickConsumed = false;
  }
}

}  // namespace lumetra::cadtools
