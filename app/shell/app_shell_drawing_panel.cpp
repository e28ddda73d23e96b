// The drawing panel: the plan of the project drawing as the engine painted it,
// with the toolbar row, the side-tools column and the routing of the mouse
// over the canvas to the engine and to the program's own tools.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/command_strip.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/terrain/project_map_system.h"
#include "app/dense/dense_controller.h"
#include "app/shell/app_shell.h"
#include "app/terrain/accuracy_controller.h"
#include "app/stereo/stereo_view_geometry.h"
#include "project/storage.h"

namespace lumetra {

namespace {

using qv3d::cadviews::MainMonoWcsView;

}  // namespace

bool AppShell::StereoLinked() const {
  const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
  return stereoSwitches.On() && stereo->HasPair() && geometry && geometry->ready;
}

// Without the stereo in step the operator sees no mark over the plan, so a
// point put in there takes the ground under the pointer: a height set by hand
// with the stereo off wins; at a click the automatic elevation measures there
// (the mark goes to the click); else the surface model under the point (the
// dense one, else the navigation surface); else the mark's navigation height.
std::optional<AppShell::PlanInputHeight> AppShell::PlanInputHeightAt(double x, double y, bool click) {
  const PlanPoint w = DrawingToWorldXY(x, y);
  const auto inDrawing = [&](double z, const char* source) {
    return PlanInputHeight{WorldToDrawing(w.x, w.y, z)[2], source};
  };
  if (const std::optional<double> kept = planStereo.HeightSetWithStereoOff()) return inDrawing(*kept, "set by hand");
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const bool pairShown = stereo->HasPair() && g && g->ready;
  const std::optional<double> ground = surfaces.StereoSurfaceHeight(w.x, w.y);
  if (click && pairShown && stereo->MoveToPlanCursor(w.x, w.y, ground.value_or(g->MarkHeight()), settings.stereoFixedMark) &&
      stereo->MeasureAtClick(30)) {
    return inDrawing(g->MarkHeight(), "automatic elevation");
  }
  if (ground) return inDrawing(*ground, "surface");
  if (pairShown) return inDrawing(g->MarkHeight(), "navigation height");
  return std::nullopt;
}

void AppShell::FeedImageClickToCommand() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!api || !api->CadSetNextInputCursorPmod || !view->HasActiveTool() || !g) return;
  const std::optional<pg::Vec3> w = g->CursorWorldPoint();
  if (!w) return;
  const std::array<double, 3> d = WorldToDrawing(w->x, w->y, w->z);
  // The engine takes the press at the point's pixel on the plan (kept inside
  // its window), so that its rubber band starts there; the point itself
  // comes whole, height included, as the next input point.
  const int W = drawingPanel.State().canvasWidth, H = drawingPanel.State().canvasHeight;
  PlanRect painted;
  double px = W / 2.0, py = H / 2.0;
  if (W > 0 && H > 0 && view->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) &&
      !painted.Empty()) {
    const PlanPoint c = DrawingToCanvas(painted, W, H, d[0], d[1]);
    px = ClampToCanvasInterior(c.x, W);
    py = ClampToCanvasInterior(c.y, H);
    // A point off the plan: the plan goes to it first, so that the press
    // (and the snaps it looks for) falls on the point and not on the edge.
    PlanRect shown;
    if ((px != c.x || py != c.y) && view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax) &&
        !shown.Empty()) {
      const double hw = shown.Width() / 2, hh = (shown.ymax - shown.ymin) / 2;
      view->SetViewRect(d[0] - hw, d[1] - hh, d[0] + hw, d[1] + hh);
      view->ApplyViewRect();
      px = W / 2.0;
      py = H / 2.0;
    }
  }
  view->SendMouseMove(px, py);
  if (api->CadSetDispZ) api->CadSetDispZ(view->Drawing(), d[2]);
  drawingPanel.State().pushedDisplayHeight = d[2];
  api->CadSetNextInputCursorPmod(view->Drawing(), CadPoint3{d[0], d[1], d[2]});
  view->SendMouseButton(0, true, px, py);
  view->SendMouseButton(0, false, px, py);
  LogInfo("[image-input] point %.3f %.3f %.3f to the running command", d[0], d[1], d[2]);
}

void AppShell::PushPlanInputHeight(double px, double py, bool click) {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  DrawingPanelState& p = drawingPanel.State();
  PlanRect painted;
  if (!api || !api->CadSetDispZ || !view->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) ||
      painted.Empty() || p.canvasWidth <= 0 || p.canvasHeight <= 0) {
    return;
  }
  const PlanPoint d = CanvasToDrawing(painted, p.canvasWidth, p.canvasHeight, px, py);
  const std::optional<PlanInputHeight> h = PlanInputHeightAt(d.x, d.y, click);
  if (!h) return;
  if (click || std::fabs(h->z - p.pushedDisplayHeight) > 1e-4) {
    api->CadSetDispZ(view->Drawing(), h->z);
    p.pushedDisplayHeight = h->z;
  }
  if (click) LogInfo("[plan-input] click at %.3f %.3f takes z %.3f (%s)", d.x, d.y, h->z, h->source);
}

// The drawing panel's host: the shell's stereo, drawing and tools, and the
// plan's layers of the other families, bottom to top around the engine's
// picture of the drawing.
DrawingPanel::Host AppShell::DrawingPanelHost() {
  DrawingPanel::Host host;
  host.stereo = [this]() -> StereoLink& { return *stereo; };
  host.settings = [this]() -> AppSettings& { return settings; };
  host.window = [this] { return window; };
  host.cadView = [this] { return CadView(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.projectName = [this] { return project ? project->manifest.name : std::string(); };
  host.drawToolbar = [this] { drawingToolbar.Draw(); };
  // The engine's snap switches and the point style, in the toolbar's row.
  host.drawSnapBar = [this] {
    MainMonoWcsView* view = CadView();
    if (!view || !drawingWindows.cadUi.State().snapToolbar) return;
    if (DrawSnapBar(*view, settings)) SaveSettings("drafting aids changed from the snap bar");
  };
  // The column beside the plan: the editing commands of the engine and the
  // program's own tools, one per row.
  host.drawSideTools = [this] { DrawCadCommandStrip(drawingWindows.cadPanels.CommandBarHost(), 1); };
  host.canvasSized = [this](int width, int height) {
    stereo->SetPlanViewport(width, height, settings.stereoPlanSameArea);
  };
  host.drawView3d = [this](const PlanCanvas& canvas) { return view3d.DrawInPanel(canvas); };
  host.beforePlanView = [this] { planStereo.ApplyHeightChosenWithStereoOff(); };
  host.takeRestoredView = [this](PlanRect* rect) {
    project::PlanRect kept;
    if (!session.TakeRestoredView(&kept)) return false;
    *rect = PlanRect{kept.xmin, kept.ymin, kept.xmax, kept.ymax};
    return true;
  };
  host.centreOnCursor = [this](double aspect) {
    if (planStereo.CentrePlanOnCursor(aspect)) drawingPanel.CentreOnCursorDone();
  };
  host.beforeEngineUpdate = [this](MainMonoWcsView& view) {
    // The engine asks, image by image, which ones the plan draws itself.
    auto& photos = drawingWindows.drawingOrthophotos.Photos();
    if (photos.HasDrawingOrthophotos()) photos.KeepEngineForCallback(view.Api());
  };
  host.toggleView3d = [this] { view3d.Toggle(); };
  // Under the drawing: the background, the surface mosaic, the orthophotos,
  // the surface models, the accuracy rasters and the dense cloud.
  host.drawLayersUnder = [this](ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
    const ImVec2 origin = canvas.origin, size = canvas.size;
    const int W = canvas.W, H = canvas.H;
    DenseCloudController* const dense = denseWindows.Controller();
    // Set again by the orthophotos drawn under the drawing in this frame.
    planGuide.BeginPlanFrame();
    // The photo mosaic of the navigation surface lies under every other layer.
    if (isPainted) surfaces.DrawSurfaceTextureOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
    // The navigation cloud's orthophoto under the drawing.
    navOrthoDrawn = dense && isPainted && settings.planShowOrtho &&
                    surfaces.DrawNavigationOrthoOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
    if (navOrthoDrawn) planGuide.OrthoDrawn();
    // The orthophotos put into the drawing: the engine keeps their places on a
    // layer it does not draw, the plan draws their pictures.
    if (isPainted && settings.planShowOrtho && drawingWindows.drawingOrthophotos.Photos().HasDrawingOrthophotos())
      drawingWindows.drawingOrthophotos.Photos().DrawDrawingOrthophotos(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin,
                                                painted.xmax, painted.ymax);
    // The shown layer's surface model under the drawing.
    if (dense && isPainted && settings.planShowDsm &&
        !DrawPlanBands(draw, 0, origin.x, origin.y, size.x, size.y, painted))
      dense->DrawDsmOverlay(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax,
                            painted.ymax, W, H);
    if (dense && isPainted && settings.planShowDtm &&
        !DrawPlanBands(draw, 1, origin.x, origin.y, size.x, size.y, painted))
      dense->DrawDtmOverlay(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax,
                            painted.ymax, W, H);
    // The accuracy rasters (reference heights, then the differences over them).
    if (AccuracyController* accuracy = terrainWindows.Accuracy(); accuracy && isPainted)
      accuracy->DrawOverlays(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax,
                             painted.ymax, std::clamp(W, 64, 8192), std::clamp(H, 64, 8192), settings.planShowReference,
                             settings.planShowDifference);
    // The shown dense cloud under the drawing (the drawing's frame is the
    // world's): lines and contours stay readable over the points. The navigation
    // cloud stays hidden under its own orthophoto.
    if (dense && isPainted && CloudLayerShown(*this) && !(navOrthoDrawn && dense->IsNavigationCloudShown()))
      dense->DrawPlan(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax, painted.ymax,
                      settings);
  };
  // Over it, the program's own overlays.
  host.drawLayersOver = [this](ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
    const ImVec2 origin = canvas.origin, size = canvas.size;
    const int W = canvas.W, H = canvas.H;
    if (isPainted) planGuide.DrawFootprints(draw, origin.x, origin.y, size.x, size.y, painted);
    planView.DrawTies(draw, origin.x, origin.y, size.x, size.y);
    drawingPanel.DrawStereoOnPlan(draw, origin.x, origin.y, size.x, size.y, isPainted ? painted : PlanRect{});
    if (isPainted) triangulationWindows.DrawGroundPointsOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
    if (isPainted) denseWindows.DrawAreaOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
    if (isPainted) vertices.DrawOnPlan(draw, origin.x, origin.y, size.x, size.y, painted, W, H);
    planView.DrawBlockOutlines(draw, origin.x, origin.y, size.x, size.y);
    planGuide.DrawGuide(draw, origin.x, origin.y, size.x, size.y);
    blocks.DrawStrip(origin.x, origin.y, size.x, size.y);
    planShow.Draw(origin.x, origin.y, size.x, size.y);
    RaisePlanOverlays();
    drawingPanel.DrawFreeZoneFrame(draw, origin.x, origin.y, size.x, size.y);
  };
  host.drawContextMenu = [this] { planContextMenu.Draw(); };
  host.drawTriad = [this](float left, float top, float width, float height) { triad.Draw(left, top, width, height); };
  host.drawingKeys = [this] {
    if (!denseWindows.AreaKeys()) HandleDrawingKeys();
  };
  host.stereoLinked = [this] { return StereoLinked(); };
  host.stereoEnabled = [this] { return stereoSwitches.On(); };
  host.stereoHeld = [this] { return stereoSwitches.Held(); };
  host.finePointing = [this] { return planStereo.FinePointing(); };
  host.endFinePointing = [this] { planStereo.EndFinePointing(); };
  host.stereoOff = [this] {
    stereoSwitches.PutHeld(false);
    planStereo.DropPointerRequests();
  };
  host.edgePanStillTime = [this] { return planStereo.State().edgePan.stillTime(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.runPendingVisit = [this](const PlanRect* shown) { RunPendingVisit(shown); };
  host.couple = [this](const CanvasFrameInput& in, const PlanRect& painted, double& lx, double& ly) {
    planStereo.Couple(in, painted, lx, ly);
  };
  host.areaClick = [this](bool left, bool right, double x, double y) {
    return denseWindows.AreaClick(left, right, x, y);
  };
  host.pickVertex = [this](float mx, float my, float left, float top, const PlanRect& painted, int W, int H) {
    return vertices.PickOnPlan(mx, my, left, top, painted, W, H);
  };
  host.zoomToolOwns = [this](const CanvasFrameInput& in, ImDrawList* draw, const PlanCanvas& canvas) {
    return (in.hovered || planView.Dragging()) &&
           planView.HandleZoomTool(in.clicked[0], in.down[0], float(in.lx), float(in.ly), canvas.W, canvas.H, draw,
                              canvas.origin.x, canvas.origin.y, canvas.scale, canvas.scale);
  };
  // While the tutorial drives the plan, the operator's own click pauses it.
  host.tutorialTakesClick = [this] {
    if (!drawingWindows.tutorial.OwnsInput()) return false;
    drawingWindows.tutorial.PauseOnClick();
    return true;
  };
  host.pushMarkToEngine = [this] { planStereo.PushMarkToEngine(); };
  host.pushPlanInputHeight = [this](double px, double py, bool click) { PushPlanInputHeight(px, py, click); };
  // A program tool waiting for its point takes the left press instead of the engine.
  host.hostToolTakesPress = [this] {
    const cadtools::HostToolEnv env = drawingWindows.HostEnv();
    return cadtools::IsHostToolActive(env) && cadtools::ParallelClick(env, 0, true);
  };
  host.hostToolReleased = [this] { cadtools::ParallelClick(drawingWindows.HostEnv(), 0, false); };
  // A left press with the stereo linked: the mark measures there and, while
  // fine pointing, its point is the engine's next input point.
  host.beforeEngineLeftPress = [this](MainMonoWcsView& view) { planStereo.BeforeEngineLeftPress(view); };
  host.toggleStereoHold = [this] { stereoSwitches.ToggleHold(); };
  host.toggleView3dAt = [this](double x, double y) {
    view3d.Toggle();
    if (view3d.On() && view3d.View()) view3d.View()->ArmOrbit(x, y);
  };
  host.zoomStereoStep = [this](double factor) { planStereo.ZoomStereoStep(factor); };
  host.zoomPlanAtWheel = [this](double x, double y, double wheel) { planStereo.ZoomPlanAtWheel(x, y, wheel); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

PlanPoint AppShell::WorldToDrawing(double x, double y) const {
  const std::array<double, 2> p = WorldToDrawingXY(terrainWindows.MapSystem(), x, y);
  return {p[0], p[1]};
}

PlanPoint AppShell::DrawingToWorldXY(double x, double y) const {
  const std::array<double, 2> p = DrawingToWorldPlan(terrainWindows.MapSystem(), x, y);
  return {p[0], p[1]};
}

std::array<double, 3> AppShell::WorldToDrawing(double x, double y, double z) const {
  return WorldToDrawingPoint(terrainWindows.MapSystem(), x, y, z);
}

double AppShell::CursorZForDrawing() const {
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!g) return std::numeric_limits<double>::quiet_NaN();
  const ProjectMapSystem* mapSystem = terrainWindows.MapSystem();
  if (mapSystem && mapSystem->On())
    if (const std::optional<pg::Vec3> w = g->CursorWorldPoint())
      return WorldToDrawingPoint(mapSystem, w->x, w->y, w->z)[2];
  return g->MarkHeight();
}

bool AppShell::WorldToPlanScreen(float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                 float& sy) const {
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const PlanPoint d = WorldToDrawing(x, y);
  const PlanPoint c = DrawingToCanvas(painted, drawingPanel.State().canvasWidth, drawingPanel.State().canvasHeight, d.x, d.y);
  sx = left + static_cast<float>(c.x) / scale;
  sy = top + static_cast<float>(c.y) / scale;
  return std::isfinite(sx) && std::isfinite(sy);
}

bool AppShell::DrawPlanBands(ImDrawList* draw, int which, float left, float top, float width, float height,
                             const PlanRect& painted) {
  if (painted.Empty()) return false;
  const auto toScreen = [&](double x, double y, float& sx, float& sy) {
    return WorldToPlanScreen(left, top, painted, x, y, sx, sy);
  };
  const float rect[4] = {left, top, left + width, top + height};
  return terrainWindows.DrawPlanBands(draw, which, toScreen, rect);
}

}  // namespace lumetra
