/*
 * Runs the parallel line tool as a small state machine in one process-wide record. While the tool
 * is started, ParallelWindow polls the engine selection each frame and hands a newly selected
 * entity to PickParallelSource. With a typed distance the copy is made at once; in the two point
 * modes the tool moves to step 1 and waits for a left press, which arrives through ParallelClick.
 * Both routes end in CreateParallel, which returns to step 0 on success, so one line after another
 * can be copied until the window is closed or Esc is pressed at step 0.
 */
#include "app/cadhost/tools/parallel_tool.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_style.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/path_geometry.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// Takes a translation key, while SetError takes finished text because some errors are formatted
// with values. An error stays in the window until the next status or error replaces it.
void SetStatus(const char* key) {
  ParallelToolState& st = ParallelState();
  st.status = Translate(key);
  st.statusIsError = false;
}

void SetError(const std::string& text) {
  ParallelToolState& st = ParallelState();
  st.status = text;
  st.statusIsError = true;
}

bool DrawingOpen(const HostToolEnv& env) { return env.view && env.view->IsOpen(); }

// The setting is a plain int that other code can write, so it is brought into range at each use: 7
// counts as 2.
int ClampedMode() { return std::clamp(ToolSettings().ParallelMode, 0, 2); }

// Sorted because std::set_difference in PollParallelSelection needs both of its inputs in
// ascending order.
std::vector<uint32_t> SortedSelection(const EngineAccess& access) {
  std::vector<uint32_t> ids = SelectedEntityIds(access);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The engine selection cleared, as the window and Esc do it.
void ClearEngineSelection(const HostToolEnv& env) {
  const EngineAccess access(env.view);
  access.ClearSelection();
}

}  // namespace

ParallelToolState& ParallelState() {
  static ParallelToolState state;
  return state;
}

// Leaves the started flag, the last success message and the snapshot alone. Callers that also
// clear the engine selection have to clear the snapshot themselves.
void ResetParallelPick() {
  ParallelToolState& st = ParallelState();
  st.step = 0;
  st.sourceId = 0;
  st.sourcePoints.clear();
  SetStatus("parallel.st_pick_line");
}

void StartParallel(const HostToolEnv& env, bool stereo) {
  const EngineAccess access(env.view);
  if (!HasDrawing(access)) {
    LogInfo("[parallel] not started: no CAD drawing open");
    ReportStatus(env, Translate("parallel.no_drawing"));
    return;
  }
  HostToolSettings& s = ToolSettings();
  if (stereo) {
    s.ParallelMode = 2;
  } else if (ClampedMode() == 2) {
    // The plain command leaves stereo mode for the typed distance, but a remembered mode 1
    // (through a point) is kept.
    s.ParallelMode = 0;
  }
  MarkToolSettingsChanged();
  ParallelToolState& st = ParallelState();
  st.started = true;
  st.done.clear();
  // What is selected before the start becomes the baseline, so it is not taken as the source; the
  // user has to select something new.
  st.snapshot = SortedSelection(access);
  ResetParallelPick();
}

bool IsParallelWaiting(const HostToolEnv& env) {
  // The order matters: DrawingOpen rules out a null view before HasActiveTool is called on it.
  return ParallelState().started && DrawingOpen(env) && !env.view->HasActiveTool();
}

// Compares the selection with the last one seen: a snapshot of {4, 9} and a selection of {4, 9,
// 12} give 12 as the source. Two entities added in the same frame give none, and both then belong
// to the baseline. While an engine command runs the snapshot stands still, so what was selected
// meanwhile shows up as new afterwards.
void PollParallelSelection(const HostToolEnv& env) {
  ParallelToolState& st = ParallelState();
  if (!IsParallelWaiting(env) || st.step != 0) return;
  const EngineAccess access(env.view);
  std::vector<uint32_t> current = SortedSelection(access);
  std::vector<uint32_t> added;
  std::set_difference(current.begin(), current.end(), st.snapshot.begin(), st.snapshot.end(), std::back_inserter(added));
  // Stored before the pick, because PickParallelSource can set or clear the snapshot itself. It
  // also keeps a refused entity from being tried again, with the same error, on each frame.
  st.snapshot = std::move(current);
  if (added.size() == 1) PickParallelSource(env, access, added[0]);
}

void PickParallelSource(const HostToolEnv& env, const EngineAccess& access, uint32_t id) {
  (void)env;
  ParallelToolState& st = ParallelState();
  const DrafcoreApi* api = access.api;
  CadEnt e = access.Entity(id);
  // A missing entity or a missing engine function gives -1, which ends in the same message as an
  // unsuitable type.
  const int type = e && api->CadEntityGetType ? api->CadEntityGetType(e) : -1;
  if (type != 2 && type != 3) {
    SetError(Translate("parallel.err_badtype"));
    return;
  }
  EntityPath path;
  // A path whose vertices coincide in plan, such as a vertical line, has no direction and so no
  // side to offset to.
  if (!access.ReadPath(id, path) || !geom::HasPlanExtent(path.points)) {
    SetError(Translate("parallel.err_degenerate"));
    return;
  }
  st.sourceId = id;
  // The points are copied, so the later click is measured against the path as it was at the moment
  // of the pick.
  st.sourcePoints = path.points;
  st.sourceClosed = path.closed;
  st.sourceLayer.clear();
  st.sourceLayer = cadhost::EngineEntityLayerName(*api, access.drawing, e);
  const int mode = ClampedMode();
  if (mode == 1 || mode == 2) {
    // Makes the source the sole selected entity, so that it stays marked while the tool waits for
    // the point. Without both engine functions the tool goes on, just without the marking.
    if (api->CadSelClear && api->CadSelectEntity) {
      api->CadSelClear(access.drawing);
      api->CadSelectEntity(access.drawing, e, 1);
      access.RequestRepaint();
    }
    st.snapshot = {id};
    st.step = 1;
    SetStatus(mode == 2 ? "parallel.st_pick_point_stereo" : "parallel.st_pick_point");
    return;
  }
  const HostToolSettings& s = ToolSettings();
  CreateParallel(access, geom::SignedOffset(s.ParallelDistance, s.ParallelSide), s.ParallelDeltaZ);
}

// Needs the source fields filled by PickParallelSource. A failure changes only the status: in step
// 1 the source is kept and the next click tries again.
void CreateParallel(const EngineAccess& access, double d, double dz) {
  ParallelToolState& st = ParallelState();
  const HostToolSettings& s = ToolSettings();
  // Such a copy would lie on its source. A click on the line ends here, and so does one on the
  // straight extension of its end segment, where the signed distance is also 0.
  if (std::abs(d) < 1e-4) {
    SetError(Translate("parallel.err_zero_distance"));
    return;
  }
  const std::string layer = s.ParallelSourceLayer ? st.sourceLayer : s.ParallelLayer;
  if (layer.empty()) {
    SetError(Translate("parallel.err_no_layer"));
    return;
  }
  const std::vector<Point3> points = geom::OffsetPath(st.sourcePoints, st.sourceClosed, d, dz);
  // Colour 7 is used unless the layer is found and reports a colour above 0.
  int colour = 7;
  const DrafcoreApi* api = access.api;
  if (api && api->CadGetLayerByName && api->CadLayerGetColor) {
    if (CadLayer l = api->CadGetLayerByName(access.drawing, layer.c_str())) {
      const int c = api->CadLayerGetColor(l);
      if (c > 0) colour = c;
    }
  }
  std::string error;
  uint32_t newId = 0;
  const bool ok = access.AddPolyline(points, st.sourceClosed, layer, colour, &error, &newId);
  // A call that succeeds without giving an id is handled as a failure too, and is logged as "no
  // entity id".
  if (ok && newId != 0) {
    LogInfo("[parallel] source=%lu verts=%zu closed=%d d=%.4f dz=%.4f layer=%s new=%lu", (unsigned long)st.sourceId,
            points.size(), st.sourceClosed ? 1 : 0, d, dz, layer.c_str(), (unsigned long)newId);
    st.done = TranslateFormat("parallel.done_fmt", d, dz, layer.c_str());
    access.ClearSelection();
    // Cleared together with the engine selection, so that the same line can be selected again
    // straight away and count as new.
    st.snapshot.clear();
    ResetParallelPick();
    return;
  }
  LogError("cadtools", "[parallel] step=create source=%lu layer=%s reason=%s", (unsigned long)st.sourceId,
           layer.c_str(), error.empty() ? "no entity id" : error.c_str());
  SetError(TranslateFormat("parallel.err_create_fmt", error.empty() ? "?" : error.c_str()));
}

bool ParallelClick(const HostToolEnv& env, int button, bool pressed) {
  ParallelToolState& st = ParallelState();
  if (button != 0) return false;
  if (!pressed) {
    // PipePickPoint stands first so that the pipe mouth tool is told of each release, even when
    // this tool took the press. The release of a press taken here is reported as used as well, so
    // the panel does not act on half a click.
    const bool used = PipePickPoint(env, false) || st.pressTaken;
    st.pressTaken = false;
    return used;
  }
  if (!IsParallelWaiting(env) || st.step != 1) return PipePickPoint(env, true);
  const EngineAccess access(env.view);
  if (!HasDrawing(access)) return false;
  // Set before the point is looked up, so the matching release is also taken when the press ends
  // in an error.
  st.pressTaken = true;
  const auto point = env.cursorPoint ? env.cursorPoint() : std::nullopt;
  if (!point) {
    SetError(Translate("parallel.err_no_point"));
    return true;
  }
  const auto [x, y, z] = *point;
  const geom::SignedDistance sd = geom::NearestSignedDistance(st.sourcePoints, st.sourceClosed, x, y);
  if (!sd.found) {
    SetError(Translate("parallel.err_degenerate"));
    return true;
  }
  const int mode = ClampedMode();
  // In stereo mode the clicked point gives the height difference too: a point at 12.5 over a foot
  // at 10.0 gives 2.5 for the whole copy.
  const double dz = mode == 2 ? z - sd.footZ : ToolSettings().ParallelDeltaZ;
  LogInfo("[parallel] point=(%.3f,%.3f,%.3f) d=%.4f footZ=%.4f dz=%.4f mode=%d", x, y, z, sd.distance, sd.footZ, dz,
          mode);
  CreateParallel(access, sd.distance, dz);
  return true;
}

// Goes back one step at a time: the first Esc drops the source, the next one stops the tool. While
// an engine command runs it returns false, so this tool does not use up that Esc.
bool ParallelEsc(const HostToolEnv& env) {
  ParallelToolState& st = ParallelState();
  if (!IsParallelWaiting(env)) return false;
  if (st.step == 0) {
    st.started = false;
    return true;
  }
  ClearEngineSelection(env);
  st.snapshot.clear();
  ResetParallelPick();
  return true;
}

void ParallelWindow(const HostToolEnv& env) {
  ParallelToolState& st = ParallelState();
  if (!st.started) return;
  // Has to come before the rest, which uses env.view without testing it.
  if (!DrawingOpen(env)) {
    st.started = false;
    return;
  }
  PollParallelSelection(env);
  HostToolSettings& s = ToolSettings();
  const float font = ImGui::GetFontSize();
  const std::string title = std::string(Translate("parallel.title")) + "##lmtr_parallel";
  PlaceNextWindowAtMouse();
  bool open = true;
  auto tip = [](const char* key) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
  };
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 24);
    ImGui::TextUnformatted(Translate("parallel.how"));
    static const char* const modes[3][2] = {{"parallel.mode_distance", "parallel.mode_distance_tip"},
                                            {"parallel.mode_point", "parallel.mode_point_tip"},
                                            {"parallel.mode_stereo", "parallel.mode_stereo_tip"}};
    const int mode = ClampedMode();
    for (int m = 0; m < 3; ++m) {
      if (ImGui::RadioButton(Translate(modes[m][0]), mode == m) && mode != m) {
        s.ParallelMode = m;
        MarkToolSettingsChanged();
        // With a source already picked, changing to the typed distance drops it, because that mode
        // creates its copy at the moment of the pick. Between the two point modes the source stays
        // and only the prompt changes.
        if (st.step == 1) {
          if (m == 0) {
            ClearEngineSelection(env);
            st.snapshot.clear();
            ResetParallelPick();
          } else {
            SetStatus(m == 2 ? "parallel.st_pick_point_stereo" : "parallel.st_pick_point");
          }
        }
      }
      tip(modes[m][1]);
    }
    ImGui::Separator();
    ImGui::BeginDisabled(ClampedMode() != 0);
    ImGui::SetNextItemWidth(font * 8);
    ImGui::InputDouble(Translate("parallel.distance"), &s.ParallelDistance, 0, 0, "%.3f");
    // The field writes into the setting directly; the changed flag waits until the field is left
    // after an edit, so it is not set for each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) MarkToolSettingsChanged();
    tip("parallel.distance_tip");
    ImGui::TextUnformatted(Translate("parallel.side"));
    tip("parallel.side_tip");
    static const char* const sides[3] = {"parallel.side_sign", "parallel.side_left", "parallel.side_right"};
    for (int k = 0; k < 3; ++k) {
      ImGui::SameLine();
      if (ImGui::RadioButton(Translate(sides[k]), s.ParallelSide == k) && s.ParallelSide != k) {
        s.ParallelSide = k;
        MarkToolSettingsChanged();
      }
      tip("parallel.side_tip");
    }
    ImGui::EndDisabled();
    ImGui::BeginDisabled(ClampedMode() == 2);
    ImGui::SetNextItemWidth(font * 8);
    ImGui::InputDouble(Translate("parallel.dz"), &s.ParallelDeltaZ, 0, 0, "%.3f");
    if (ImGui::IsItemDeactivatedAfterEdit()) MarkToolSettingsChanged();
    tip("parallel.dz_tip");
    ImGui::EndDisabled();
    ImGui::Separator();
    if (ImGui::Checkbox(Translate("parallel.layer_source"), &s.ParallelSourceLayer)) MarkToolSettingsChanged();
    tip("parallel.layer_source_tip");
    ImGui::BeginDisabled(s.ParallelSourceLayer);
    ImGui::SetNextItemWidth(font * 16);
    const std::string preview = s.ParallelLayer.empty() ? Translate("parallel.layer_none") : s.ParallelLayer;
    if (ImGui::BeginCombo(Translate("parallel.layer"), preview.c_str(), ImGuiComboFlags_HeightLarge)) {
      // The names are read when the list opens and kept in the state, so the engine is not asked
      // again on each frame.
      if (ImGui::IsWindowAppearing()) st.layerNames = env.view->LayerNames();
      for (const std::string& name : st.layerNames) {
        const bool current = name == s.ParallelLayer;
        if (ImGui::Selectable(name.c_str(), current)) {
          s.ParallelLayer = name;
          MarkToolSettingsChanged();
        }
        if (current) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    const ImVec4 amber(1.0f, 0.75f, 0.3f, 1.0f), red(1.0f, 0.45f, 0.4f, 1.0f), green(0.35f, 0.85f, 0.45f, 1.0f);
    // Polling and clicks rest while an engine command runs. The busy text only covers the tool's
    // status, which shows again afterwards.
    if (env.view->HasActiveTool()) {
      ImGui::TextColored(amber, "%s", Translate("parallel.st_cad_busy"));
    } else {
      ImGui::TextColored(st.statusIsError ? red : amber, "%s", st.status.c_str());
    }
    if (!st.done.empty()) ImGui::TextColored(green, "%s", st.done.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button(Translate("parallel.close"))) open = false;
  }
  ImGui::End();
  if (!open) {
    // In step 1 the selection is the one this tool made, so it is taken back. At step 0 it belongs
    // to the user and stays.
    if (st.step == 1) ClearEngineSelection(env);
    st.pressTaken = false;
    st.started = false;
  }
}

}  // namespace lumetra::cadtools
