#include "app/cadhost/panels/cad_host_records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/log.h"

using qv3d::cadviews::MainMonoWcsView;

namespace {

constexpr int kRegenCommand = 912;

void MarkDirty(const DrafcoreApi& api, CadDwg drawing) {
  if (api.CadPutDirty) api.CadPutDirty(drawing, 1);
}

}  // namespace

CadDrawingRef MakeCadDrawingRef(std::function<MainMonoWcsView*()> currentView) {
  CadDrawingRef ref;
  MainMonoWcsView* view = currentView ? currentView() : nullptr;
  if (!view || !view->Api() || !view->Drawing()) return ref;
  ref.api = view->Api();
  ref.drawing = view->Drawing();
  // Each callback looks the view up again, so it acts on the drawing open when it runs.
  ref.regenerate = [currentView] {
    if (MainMonoWcsView* v = currentView(); v && v->Drawing()) v->ExecuteCommand(kRegenCommand);
  };
  ref.repaint = [currentView] {
    if (MainMonoWcsView* v = currentView()) v->RequestRepaint();
  };
  ref.markModified = [currentView] {
    MainMonoWcsView* v = currentView();
    if (v && v->Api() && v->Drawing()) MarkDirty(*v->Api(), v->Drawing());
  };
  return ref;
}

bool CadDrawingRef::IsUsable() const {
  return IsOpen() && api->CadGetFirstLayer && api->CadGetNextLayer && api->CadGetCurLayer && api->CadSetCurLayer &&
         api->CadLayerGetName && api->CadLayerGetVisible && api->CadLayerPutVisible && api->CadLayerGetLock &&
         api->CadLayerPutLock && api->CadLayerGetColor && api->CadLayerCountEntities;
}

bool CadDrawingRef::HasLayerOrderApi() const {
  return IsOpen() && api->CadGetFirstLayer && api->CadGetNextLayer && api->CadLayerGetName && api->CadLayerGetColor &&
         api->CadLayerGetLevel && api->CadLayerPutLevel && api->CadSortLayers;
}

void CadDrawingRef::CallRegenerate() const {
  if (IsOpen() && regenerate) regenerate();
}

void CadDrawingRef::CallMarkModified() const {
  if (markModified) markModified();
}

bool CadDrawingRef::CallLeaveCloudBoundsLayer() const { return IsOpen() && leaveCloudBoundsLayer && leaveCloudBoundsLayer(); }

CadComboSwitches CadComboSwitchesOf(CadUiState& layouts) {
  return {&layouts.layerCombo,      &layouts.colorCombo,    &layouts.linetypeCombo,
          &layouts.lineweightCombo, &layouts.dimStyleCombo, &layouts.pointStyleCombo};
}

void BindFloatingToolbars(qv3d::ui::CadFloatingToolbarsHost& host, CadUiState& layouts) {
  host.layouts = &layouts;
  host.showDraw = &layouts.drawToolbar;
  host.showCircle = &layouts.circleToolbar;
  host.showArc = &layouts.arcToolbar;
  host.showDimension = &layouts.dimensionToolbar;
  host.showModify = &layouts.modifyToolbar;
  host.showFlow = &layouts.flowToolbar;
}

void BindToolbarsPanel(CadToolbarsPanelHost& host, CadUiState& layouts) {
  host.open = &layouts.toolbarsPanel;
  host.layouts = &layouts;
  host.showDraw = nullptr;
  host.showCircle = &layouts.circleToolbar;
  host.showArc = &layouts.arcToolbar;
  host.showDimension = &layouts.dimensionToolbar;
  host.showModify = nullptr;
  host.showFlow = &layouts.flowToolbar;
  host.showSnap = nullptr;
  host.comboVisible = CadComboSwitchesOf(layouts);
}

namespace qv3d::app {

CadHostCommand CadHostCommandByName(const char* name) {
  const std::string n = name ? name : "";
  if (n == "cad.parallel") return CadHostCommand::ParallelLine;
  if (n == "cad.parallelStereo") return CadHostCommand::ParallelLineStereo;
  if (n == "cad.vertexEditor") return CadHostCommand::VertexEditor;
  LogInfo("[cad-dialog] rivev command %s has no Lumetra window yet", n.c_str());
  return CadHostCommand::None;
}

}  // namespace qv3d::app

std::vector<int> CadVertexMarks::For(unsigned long id) const {
  if (id != entity || indices.empty()) return {};
  return indices;
}

void CadVertexMarks::Set(unsigned long id, const std::vector<int>& list) {
  entity = static_cast<uint32_t>(id);
  indices = list;
}

void CadVertexMarks::Toggle(unsigned long id, int index) {
  if (id != entity) {
    entity = static_cast<uint32_t>(id);
    indices.clear();
  }
  const auto at = std::find(indices.begin(), indices.end(), index);
  if (at != indices.end()) {
    indices.erase(at);
  } else {
    indices.push_back(index);
  }
}

void CadVertexMarks::Clear() {
  entity = 0;
  indices.clear();
}

std::vector<std::array<double, 3>> WithoutVertices(std::vector<std::array<double, 3>> vertices,
                                                   const std::vector<int>& indices) {
  for (const int index : indices) {
    if (index < 0 || static_cast<size_t>(index) >= vertices.size()) continue;
    vertices.erase(vertices.begin() + index);
  }
  return vertices;
}

bool InsertVertexAt(std::vector<std::array<double, 3>>& vertices, unsigned index, const std::array<double, 3>& point) {
  if (index > vertices.size()) return false;
  vertices.insert(vertices.begin() + index, point);
  return true;
}

namespace qv3d::ui {

void BindVertexMarks(CadEntityEditHost& host, CadVertexMarks& marks, CadPendingHeight& height) {
  CadVertexMarks* m = &marks;
  CadPendingHeight* h = &height;
  host.markedVertices = [m](unsigned long id) { return m->For(id); };
  host.setMarkedVertices = [m](unsigned long id, const std::vector<int>& list, const std::string&) {
    m->Set(id, list);
  };
  host.toggleMarkedVertex = [m](unsigned long id, int index, const std::string&) { m->Toggle(id, index); };
  host.clearMarkedVertices = [m] { m->Clear(); };
  host.setPendingZ = [h](double z) { h->Set(z); };
  host.getPendingZ = [h](double& z) { return h->Get(z); };
}

bool SetPolylineClosed(MainMonoWcsView& view, const CadEntityInspectInfo& info, bool closed) {
  const DrafcoreApi* api = view.Api();
  CadDwg drawing = view.Drawing();
  if (!api || !drawing || !info.valid || info.typeName != "Polyline") return false;
  if (!api->CadPlinePutClosed || !api->CadGetEntityByID) return false;
  CadEnt entity = api->CadGetEntityByID(drawing, static_cast<uint32_t>(info.entityId));
  if (!entity) return false;
  api->CadPlinePutClosed(entity, closed ? 1 : 0);
  MarkDirty(*api, drawing);
  view.ExecuteCommand(kRegenCommand);
  view.RequestRepaint();
  return true;
}

}  // namespace qv3d::ui
