#include "app/cadhost/panels/cad_entity_windows.h"

#include <imgui.h>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/engine_properties_window.h"
#include "app/cadhost/panels/shared_cad_ui.h"
#include "app/cadhost/panels/vertex_editor.h"
#include "app/cadhost/cad_prompt.h"
#include "app/cadhost/panels/command_rivev.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"
#include "app/foundation/log.h"

using qv3d::cadviews::MainMonoWcsView;

namespace qv3d::app {

namespace {

std::vector<lumetra::cadtools::Point3> ToPoints(const std::vector<std::array<double, 3>>& vertices) {
  std::vector<lumetra::cadtools::Point3> points;
  points.reserve(vertices.size());
  for (const auto& v : vertices) points.push_back({v[0], v[1], v[2]});
  return points;
}

// The vertex writer of the tools: a line's two ends or a polyline's whole list.
bool ReplaceEntityVertices(const CadShellServices& services, const CadEntityInspectInfo& info,
                           const std::vector<std::array<double, 3>>& vertices, bool lineMode, std::string* error) {
  if (!services.hostEnv) {
    if (error) *error = "no drawing";
    return false;
  }
  return lumetra::cadtools::SetEntityVertices(services.hostEnv(), static_cast<uint32_t>(info.entityId), lineMode,
                                              ToPoints(vertices), error);
}

MainMonoWcsView* ViewOf(const CadShellServices& services) { return services.view ? services.view() : nullptr; }

constexpr int kEnterKey = 13;

}  // namespace

void PressEngineEnter(MainMonoWcsView* view) {
  if (!view || !view->Drawing()) return;
  view->SendKey(kEnterKey, true);
  view->SendKey(kEnterKey, false);
}

void RunRivevHostOperation(const lumetra::cadtools::HostToolEnv& env, int command) {
  // The dialogs know the program tools by the negative ids of the host tool table.
  const std::optional<int> tool = lumetra::cadtools::HostToolFromCarvendoCommand(command);
  if (!tool) {
    // The dialogs' own line, beside "[cad-dialog] rivev command ... has no Lumetra window yet".
    LogInfo("[cad-dialog] ERROR step=host_op reason=unknown rivev command %d", command);
    return;
  }
  lumetra::cadtools::ImportDialogSettings([](const std::string& key, const std::string& defaultText) {
    return ReadCadProfileString("QV3D Dialog", key, defaultText);
  });
  lumetra::cadtools::StartHostTool(*tool, env);
}

CadRivevHost MakeRivevHost(const CadShellServices& services) {
  CadRivevHost host;
  MainMonoWcsView* view = ViewOf(services);
  host.ready = services.ready && view && view->Api() && view->Drawing();
  if (host.ready) {
    host.lastCommandId = services.lastCommandId;
    host.toolActive = view->HasActiveTool();
    host.editing = view->IsEditing();
    host.commandRunning = host.toolActive || (services.hostEnv && lumetra::cadtools::IsHostToolActive(services.hostEnv()));
    host.prompt = CurrentCadPrompt();
    if (services.cursorPoint) {
      if (const auto cursor = services.cursorPoint()) {
        host.hasCursor = true;
        host.cursorZ = (*cursor)[2];
      }
    }
    host.api = view->Api();
    host.drawing = view->Drawing();
  }
  host.tutorialRunning = services.tutorialRunning;
  const CadRivevWindowEdge& edge = CadRivevWindowOpen() ? LastCadRivevWindowEdge() : LastSideToolsEdge();
  host.sideToolsWidth = edge.right;
  host.sideToolsHeight = edge.top;
  host.sideToolsMeasured = edge.right > 0;
  if (services.layouts) {
    host.commandDialogs = &services.layouts->commandDialogs;
    host.commandInfoOpen = &services.layouts->commandInfoOpen;
    host.groupsCollapsed = &services.layouts->groupsCollapsed;
    host.groupColors = &services.layouts->groupColorsOn;
    host.groupColor = &services.layouts->groupColors;
  }
  host.runCommand = services.runCommand;
  host.runHostCommandName = [services](const char* name) {
    const CadHostCommand command = CadHostCommandByName(name);
    if (command == CadHostCommand::VertexEditor) {
      OpenVertexEditorFromUi();
      return;
    }
    if (command == CadHostCommand::None) return;
    // The parallel line starts as the program's own tool start does: on a
    // ready drawing, never while a modal job runs.
    if (!services.ready || !services.hostEnv) return;
    lumetra::cadtools::OpenHostToolDialog(
        command == CadHostCommand::ParallelLine ? lumetra::cadtools::kToolParallel : lumetra::cadtools::kToolParallelStereo,
        services.hostEnv());
  };
  host.runHostOperation = [services](int command) {
    if (services.hostEnv) RunRivevHostOperation(services.hostEnv(), command);
  };
  host.takeSelection = [services](CadRivevAction action) {
    if (!services.hostEnv) return;
    if (action == CadRivevAction::SetFence) lumetra::cadtools::SetFenceFromSelection(services.hostEnv());
    if (action == CadRivevAction::SetReshapeLine) lumetra::cadtools::SetReshapeTargetFromSelection(services.hostEnv());
  };
  host.selectionStatus = [services](CadRivevAction action) -> std::string {
    if (!services.hostEnv) return {};
    if (action == CadRivevAction::SetFence) return lumetra::cadtools::FenceStatusText(services.hostEnv());
    if (action == CadRivevAction::SetReshapeLine) return lumetra::cadtools::ReshapeStatusText(services.hostEnv());
    return {};
  };
  host.submitLine = [services](const std::string& text, bool enter) {
    MainMonoWcsView* v = ViewOf(services);
    if (!services.ready || !v || !v->Drawing()) return;
    if (enter) {
      PressEngineEnter(v);
    } else if (services.submitLine) {
      services.submitLine(text);
    }
  };
  host.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  host.setStatus = services.setStatus;
  host.markChanged = services.markChanged;
  host.openTutorial = services.openTutorial;
  return host;
}

CadEntityWindowsState& EntityWindows() {
  static CadEntityWindowsState state;
  return state;
}

void OpenEntityProperties() {
  EntityWindows().propertiesOpen = true;
  EntityWindows().focusProperties = true;
}

void OpenVertexEditor() {
  EntityWindows().verticesOpen = true;
  qv3d::ui::FocusVerticesWindow();
}

namespace {
std::function<void()>& VertexEditorOpener() {
  static std::function<void()> opener;
  return opener;
}
}  // namespace

void SetVertexEditorOpener(std::function<void()> opener) { VertexEditorOpener() = std::move(opener); }

void OpenVertexEditorFromUi() {
  if (VertexEditorOpener()) VertexEditorOpener()();
  else OpenVertexEditor();
}

bool InspectSelection(bool ready, MainMonoWcsView* view, CadEntityInspectInfo& info) {
  info.Reset();
  if (!ready || !view || !view->Api() || !view->Drawing()) return false;
  const DrafcoreApi& api = *view->Api();
  if (!api.CadSelCount || api.CadSelCount(view->Drawing()) <= 0) return false;
  const CadDisplayOffset neutral;
  return DescribeSelectedEntity(api, view->Drawing(), neutral, info, -1, -1, -1) && info.valid;
}

qv3d::ui::CadEntityEditHost MakeEntityEditHost(const CadShellServices& services, CadEntityWindowsState& state) {
  qv3d::ui::CadEntityEditHost host;
  MainMonoWcsView* view = ViewOf(services);
  const bool ready = services.ready && view && view->Api() && view->Drawing();
  host.hasSelection = ready && view->SelectionCount() > 0;
  host.currentVertex = &state.currentVertex;
  if (ready && services.cursorPoint) {
    if (const auto cursor = services.cursorPoint()) {
      host.hasCursor = true;
      host.cursorZ = (*cursor)[2];
    }
  }
  // Every callback looks the view up again when it runs.
  host.listLayers = [services](std::vector<std::string>& names) {
    names.clear();
    names = CadLayerNames(MakeCadDrawingRef(services.view));
  };
  host.setLayer = [services](const std::string& name) {
    MainMonoWcsView* v = ViewOf(services);
    return v && v->Drawing() && v->SetSelectionLayer(name) > 0;
  };
  host.setColor = [services](int aci) {
    MainMonoWcsView* v = ViewOf(services);
    return v && v->Drawing() && aci >= 0 && v->SetSelectionColor(static_cast<uint32_t>(aci)) > 0;
  };
  host.setLineweight = [services](int code) {
    MainMonoWcsView* v = ViewOf(services);
    return v && v->Drawing() && v->SetSelectionLineweight(code) > 0;
  };
  host.setClosed = [services](bool closed) {
    MainMonoWcsView* v = ViewOf(services);
    CadEntityInspectInfo info;
    if (!InspectSelection(services.ready, v, info)) return false;
    if (!qv3d::ui::SetPolylineClosed(*v, info, closed)) return false;
    // The regeneration drops the selection: the panel keeps showing the entity.
    if (v->SelectionCount() == 0) v->SelectEntityById(static_cast<uint32_t>(info.entityId), true);
    return true;
  };
  host.replaceVertices = [services](const CadEntityInspectInfo& info, const std::vector<std::array<double, 3>>& v,
                                    const char*, std::string* error) {
    return ReplaceEntityVertices(services, info, v, info.typeName == "Line", error);
  };
  host.deleteVertices = [services](const CadEntityInspectInfo& info, const std::vector<int>& indices,
                                   std::string* error) {
    const auto shortened = WithoutVertices(info.vertices, indices);
    return ReplaceEntityVertices(services, info, shortened, false, error) ? static_cast<int>(indices.size()) : 0;
  };
  host.insertVertex = [services](const CadEntityInspectInfo& info, unsigned index, const std::array<double, 3>& point,
                                 std::string* error) {
    auto vertices = info.vertices;
    if (!InsertVertexAt(vertices, index, point)) return false;
    return ReplaceEntityVertices(services, info, vertices, false, error);
  };
  host.selectEntity = [services](unsigned long id) {
    if (MainMonoWcsView* v = ViewOf(services); v && v->Drawing()) {
      v->SelectEntityById(static_cast<uint32_t>(id), true);
      v->RequestRepaint();
    }
  };
  qv3d::ui::BindVertexMarks(host, state.marks, state.pendingZ);
  host.runCommand = services.runCommand;
  host.log = [](const std::string& text) { LogInfo("%s", text.c_str()); };
  host.setStatus = [services](const std::string& text) {
    if (services.setStatus) services.setStatus(text);
    if (services.appendHistory) services.appendHistory(text);
  };
  host.openVertexEditor = [] { OpenVertexEditorFromUi(); };
  return host;
}

void DrawEntityWindows(const CadShellServices& services) {
  if (services.ready) {
    MainMonoWcsView* view = ViewOf(services);
    DrawEnginePropertiesWindow(view ? view->Api() : nullptr, services.areaRight, services.areaTop);
  }
  CadEntityWindowsState& state = EntityWindows();
  if (!state.propertiesOpen && !state.verticesOpen) return;
  CadEntityInspectInfo info;
  if (InspectSelection(services.ready, ViewOf(services), info)) {
    qv3d::ui::TrackCurrentVertex(&state.currentVertex, &state.currentVertexEntity, info, false);
  }
  const qv3d::ui::CadEntityEditHost host = MakeEntityEditHost(services, state);
  if (state.propertiesOpen) {
    DrawEntityPropertiesWindow(&state.propertiesOpen, state.focusProperties, services.areaRight, services.areaTop,
                               host, info);
  }
  if (state.verticesOpen) {
    const float x = (services.areaRight - services.areaLeft) * 0.62f + services.areaLeft;
    qv3d::ui::DrawVerticesWindow(host, info.valid ? &info : nullptr, &state.verticesOpen, x, services.areaTop + 80,
                                 services.areaRight > 0);
  }
}

}  // namespace qv3d::app
