/*
 * Draws markers on the vertices of the selected CAD entity and turns a click near one into the
 * vertices window's current vertex. Drawing and picking both work through a projection from
 * drawing point to screen point; the plan variants build one and pass it to the shared variants,
 * which accept that of another view. The window's state is global, so it is copied into a
 * CadVertexState for the overlay functions and written back only after a successful pick. A draw
 * that reaches the markers also keeps its projection with the frame number, by which
 * LastProjection refuses a stale one.
 */
#include "app/shell/plan_vertex_overlay.h"

#include <imgui.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/vertex_overlay.h"

namespace lumetra {

namespace {

// The drawing's point on the screen of the plan shown in `painted`.
VertexProjection PlanProjection(float left, float top, const PlanRect& painted, int pixelWidth, int pixelHeight) {
  // Canvas positions are framebuffer pixels, while ImGui places things in its own units: at scale
  // 2, pixel 300 lands 150 units right of `left`.
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  // Captures by value, because DrawWith keeps the projection in lastProjection_ after the caller's
  // `painted` is gone.
  return [=](const std::array<double, 3>& point, float& x, float& y) {
    const PlanPoint px = DrawingToCanvas(painted, pixelWidth, pixelHeight, point[0], point[1]);
    x = left + static_cast<float>(px.x) / scale;
    y = top + static_cast<float>(px.y) / scale;
    // x and y are filled in even when the point is off the canvas; points exactly on the edge
    // count as visible.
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

PlanVertexOverlay::PlanVertexOverlay(Host host) : host_(std::move(host)) {}

PlanVertexOverlay::~PlanVertexOverlay() {
  // The installed opener captures `this`, so it must not outlive the overlay.
  if (openerInstalled_) qv3d::app::SetVertexEditorOpener(nullptr);
}

void PlanVertexOverlay::InstallOpener() {
  qv3d::app::SetVertexEditorOpener([this] { OpenEditor(); });
  openerInstalled_ = true;
}

void PlanVertexOverlay::DrawOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                   const PlanRect& painted, int pixelWidth, int pixelHeight) {
  DrawWith(draw, left, top, width, height, PlanProjection(left, top, painted, pixelWidth, pixelHeight));
}

void PlanVertexOverlay::DrawWith(ImDrawList* draw, float left, float top, float width, float height,
                                 const Projection& projection) {
  // The early returns leave the last projection and its frame untouched, so it simply ages out.
  if (!draw || !qv3d::app::EntityWindows().verticesOpen || !projection) return;
  qv3d::cadviews::MainMonoWcsView* view = host_.editableView();
  if (!view) return;
  CadEntityInspectInfo info;
  if (!qv3d::app::InspectSelection(true, view, info) || info.vertices.empty()) return;
  lastProjection_ = projection;
  lastProjectionFrame_ = ImGui::GetFrameCount();
  CadVertexState state = OverlayState();
  ::DrawVertexOverlay(draw, left, top, width, height, lastProjection_, state, info);
}

const PlanVertexOverlay::Projection& PlanVertexOverlay::LastProjection() const {
  // Static because a reference is returned. Markers drawn in frame 50 still count in frame 51;
  // from frame 52 on the caller gets this empty function.
  static const Projection kNone;
  // A projection kept from frames ago would find vertices that no view shows.
  if (!ImGui::GetCurrentContext() || ImGui::GetFrameCount() - lastProjectionFrame_ >= 2) return kNone;
  return lastProjection_;
}

bool PlanVertexOverlay::PickOnPlan(float mouseX, float mouseY, float left, float top, const PlanRect& painted,
                                   int pixelWidth, int pixelHeight) {
  return PickWith(mouseX, mouseY, PlanProjection(left, top, painted, pixelWidth, pixelHeight));
}

bool PlanVertexOverlay::PickWith(float mouseX, float mouseY, const Projection& projection) {
  if (!qv3d::app::EntityWindows().verticesOpen) return false;
  qv3d::cadviews::MainMonoWcsView* view = host_.editableView();
  // A click of a running engine tool is the tool's, in the plan or in the 3D view.
  if (!view || view->HasActiveTool() || (host_.view3dToolActive && host_.view3dToolActive())) return false;
  CadEntityInspectInfo info;
  if (!qv3d::app::InspectSelection(true, view, info) || info.vertices.empty()) return false;
  CadVertexState state = OverlayState();
  const bool picked = ::PickVertex(mouseX, mouseY, ImGui::GetIO().KeyCtrl, projection, state, info);
  if (picked) KeepOverlayState(state);
  return picked;
}

void PlanVertexOverlay::OpenEditor() {
  qv3d::app::OpenVertexEditor();
  CadEntityInspectInfo info;
  qv3d::cadviews::MainMonoWcsView* view = host_.editableView();
  qv3d::app::InspectSelection(view != nullptr, view, info);
  CadVertexState state = OverlayState();
  // The inspection's result is not tested: `info` goes on as it is, and the returned text becomes
  // the status line.
  host_.setStatus(::OpenVertexEditor(state, info));
}

}  // namespace lumetra
