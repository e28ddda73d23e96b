// The vertices of the selected line or polyline on the plan: the markers while
// the vertices window is open, and the pick of a vertex by a click near its
// marker. The window's current and marked vertices are the ones shown here.
#include <imgui.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/vertex_overlay.h"
#include "app/foundation/log.h"
#include "app/shell/app_shell.h"

namespace lumetra {

namespace {

// The drawing's point on the screen of the plan shown in `painted`.
VertexProjection PlanProjection(float left, float top, const PlanRect& painted, int pixelWidth, int pixelHeight) {
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  return [=](const std::array<double, 3>& point, float& x, float& y) {
    const PlanPoint px = DrawingToCanvas(painted, pixelWidth, pixelHeight, point[0], point[1]);
    x = left + static_cast<float>(px.x) / scale;
    y = top + static_cast<float>(px.y) / scale;
    return px.x >= 0 && px.y >= 0 && px.x <= pixelWidth && px.y <= pixelHeight;
  };
}

// The vertices window's state as the overlay takes it, and back.
CadVertexState OverlayState() {
  const qv3d::app::CadEntityWindowsState& w = qv3d::app::EntityWindows();
  CadVertexState state;
  state.windowOpen = w.verticesOpen;
  state.currentVertex = w.currentVertex;
  state.currentEntity = static_cast<uint32_t>(w.currentVertexEntity);
  state.marks = w.marks;
  return state;
}

void KeepOverlayState(const CadVertexState& state) {
  qv3d::app::CadEntityWindowsState& w = qv3d::app::EntityWindows();
  w.currentVertex = state.currentVertex;
  w.currentVertexEntity = state.currentEntity;
  w.marks = state.marks;
}

}  // namespace

void AppShell::DrawPlanVertexOverlay(ImDrawList* draw, float left, float top, float width, float height,
                                     const PlanRect& painted, int pixelWidth, int pixelHeight) {
  DrawVertexOverlayWith(draw, left, top, width, height, PlanProjection(left, top, painted, pixelWidth, pixelHeight));
}

void AppShell::DrawVertexOverlayWith(ImDrawList* draw, float left, float top, float width, float height,
                                     const VertexProjection& projection) {
  if (!draw || !qv3d::app::EntityWindows().verticesOpen || !DrawingReady() || modalJob) return;
  lastVertexProjection = projection;
  CadEntityInspectInfo info;
  if (!qv3d::app::InspectSelection(true, CadView(), info) || info.vertices.empty()) return;
  CadVertexState state = OverlayState();
  ::DrawVertexOverlay(draw, left, top, width, height, lastVertexProjection, state, info);
}

bool AppShell::PickPlanVertex(float mouseX, float mouseY, float left, float top, const PlanRect& painted,
                              int pixelWidth, int pixelHeight) {
  return PickVertexWith(mouseX, mouseY, PlanProjection(left, top, painted, pixelWidth, pixelHeight));
}

bool AppShell::PickVertexWith(float mouseX, float mouseY, const VertexProjection& projection) {
  if (!qv3d::app::EntityWindows().verticesOpen || !DrawingReady() || modalJob) return false;
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  // A click of a running engine tool is the tool's.
  if (!view || view->HasActiveTool()) return false;
  CadEntityInspectInfo info;
  if (!qv3d::app::InspectSelection(true, view, info) || info.vertices.empty()) return false;
  CadVertexState state = OverlayState();
  const bool picked = ::PickVertex(mouseX, mouseY, ImGui::GetIO().KeyCtrl, projection, state, info);
  if (picked) KeepOverlayState(state);
  return picked;
}

void AppShell::OpenVertexEditor() {
  qv3d::app::OpenVertexEditor();
  CadEntityInspectInfo info;
  qv3d::app::InspectSelection(DrawingReady() && !modalJob, CadView(), info);
  CadVertexState state = OverlayState();
  SetStatus(::OpenVertexEditor(state, info));
}

}  // namespace lumetra
