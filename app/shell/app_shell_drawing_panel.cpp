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

int ModifiersNow() {
  const ImGuiIO& io = ImGui::GetIO();
  return (io.KeyShift ? kModShift : 0) | (io.KeyCtrl ? kModCtrl : 0) | (io.KeyAlt ? kModAlt : 0);
}

// The canvas's routing over the engine view and the shell.
class PanelTarget : public CanvasTarget {
 public:
  PanelTarget(AppShell& shell, MainMonoWcsView& view) : shell_(shell), view_(view) {}

  // While the tutorial drives the plan, the operator's own click pauses it.
  bool TutorialTakesClick(int) override {
    if (!shell_.tutorial.OwnsInput()) return false;
    shell_.tutorial.PauseOnClick();
    return true;
  }

  void EngineMove(double x, double y, int) override {
    if (shell_.finePointing) shell_.PushMarkToEngine();
    if (!shell_.StereoLinked()) shell_.PushPlanInputHeight(x, y, false);
    double ox = 0, oy = 0, nx = 0, ny = 0;
    if (shell_.window) glfwGetCursorPos(shell_.window, &ox, &oy);
    view_.SendMouseMove(x, y);
    if (shell_.window) glfwGetCursorPos(shell_.window, &nx, &ny);
    if (PointerJumped(std::lround(ox), std::lround(oy), std::lround(nx), std::lround(ny))) {
      // The engine's windows have no way to move the OS pointer: a jump here is
      // the operator's hand or a driving program moving it meanwhile, worth a
      // line when input looks wrong but no error.
      LogInfo("[cad-input] the OS pointer went %ld,%ld -> %ld,%ld while the engine took a move at local %.0f,%.0f",
              std::lround(ox), std::lround(oy), std::lround(nx), std::lround(ny), x, y);
    }
  }
  void EngineButton(int button, bool down, double x, double y, int) override {
    view_.SendMouseButton(button, down, x, y);
  }
  // A program tool waiting for its point takes the left press instead of the engine.
  bool HostToolTakesPress() override {
    const cadtools::HostToolEnv env = shell_.HostEnv();
    return cadtools::IsHostToolActive(env) && cadtools::ParallelClick(env, 0, true);
  }
  void HostToolReleased() override { cadtools::ParallelClick(shell_.HostEnv(), 0, false); }
  void PanStarted(double x, double y) override {
    view_.BeginPanPreview(x, y);
    PlanRect r;
    view_.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
    LogInfo("[plan-pan] start at %.0f,%.0f, view %.3f %.3f %.3f %.3f", x, y, r.xmin, r.ymin, r.xmax, r.ymax);
  }
  void PanMoved(double dx, double dy) override {
    const CanvasInputState& s = shell_.drawingPanel.input;
    // The drawing follows the pointer: the view moves against it.
    view_.PanPreviewMove(s.panLastX + dx, s.panLastY + dy, -dx, dy);
    view_.RequestRepaint();
  }
  void PanEnded(double x, double y) override {
    view_.EndPanPreview();
    view_.RequestRepaint();
    PlanRect r;
    view_.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
    LogInfo("[plan-pan] end at %.0f,%.0f, view %.3f %.3f %.3f %.3f", x, y, r.xmin, r.ymin, r.xmax, r.ymax);
  }
  void BeforeEngineLeftPress(double x, double y) override {
    if (!shell_.StereoLinked()) {
      shell_.PushPlanInputHeight(x, y, true);
      return;
    }
    const DrafcoreApi* api = view_.Api();
    if (shell_.StereoLinked() && shell_.stereo->MeasureAtClick(30)) {
      const double z = shell_.stereo->Geometry()->MarkHeight();
      if (api && api->CadSetDispZ) api->CadSetDispZ(view_.Drawing(), z);
      if (shell_.finePointing) shell_.coupling.finePoint[2] = z;
    }
    if (!shell_.finePointing) return;
    if (!api || !api->CadSetNextInputCursorPmod) return;
    const PlanPoint d = shell_.WorldToDrawing(shell_.coupling.finePoint[0], shell_.coupling.finePoint[1]);
    api->CadSetNextInputCursorPmod(view_.Drawing(), CadPoint3{d.x, d.y, shell_.coupling.finePoint[2]});
    LogInfo("[fine-pointing] click at %.4f %.4f %.4f", d.x, d.y, shell_.coupling.finePoint[2]);
  }
  uint32_t PickEntity(double x, double y) override { return view_.EntityIdAtPixel(x, y); }
  uint32_t SelectionCount() const override { return view_.SelectionCount(); }
  bool IsSelected(uint32_t id) const override { return view_.IsEntitySelected(id); }
  void SelectOnly(uint32_t id) override { view_.SelectEntityById(id, true); }
  void RequestContextMenu(bool onSelection) override {
    shell_.drawingPanel.contextMenuRequested = true;
    shell_.drawingPanel.contextMenuOnSelection = onSelection;
  }
  void ToggleStereoHold() override { shell_.ToggleStereoHold(); }
  void ToggleView3dAt(double x, double y) override {
    shell_.ToggleView3d();
    if (shell_.view3dOn && shell_.oblique) shell_.oblique->ArmOrbit(x, y);
  }
  void Wheel(WheelAction action, double wheel, double x, double y, int) override {
    imagestereo::StereoViewGeometry* geometry = shell_.stereo->Geometry();
    switch (action) {
      case WheelAction::StepParallax:
        if (geometry) geometry->StepParallax(wheel, (ModifiersNow() & kModCtrl) != 0, 1.0);
        return;
      case WheelAction::ZoomStereo:
        shell_.ZoomStereoStep(std::pow(1.25, wheel));
        return;
      case WheelAction::ZoomStereoFine:
        shell_.ZoomStereoStep(std::pow(2.0, wheel / 4.0));
        return;
      case WheelAction::ZoomPlanAtPointer: {
        PlanRect painted;
        if (view_.GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax)) {
          const PlanPoint at = CanvasToDrawing(painted, shell_.drawingPanel.canvasWidth,
                                               shell_.drawingPanel.canvasHeight, x, y);
          shell_.ZoomPlanAtWheel(at.x, at.y, wheel);
        }
        return;
      }
      case WheelAction::ZoomEngine:
        view_.ZoomAtPixel(x, y, wheel > 0 ? 1 : -1);
        return;
    }
  }
  void Status(const std::string& text) override { shell_.SetStatus(text); }

 private:
  AppShell& shell_;
  MainMonoWcsView& view_;
};

bool GetRect(const MainMonoWcsView& view, bool painted, PlanRect& r) {
  const bool ok = painted ? view.GetPaintedRect(r.xmin, r.ymin, r.xmax, r.ymax)
                          : view.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
  return ok && !r.Empty();
}

}  // namespace

bool AppShell::StereoLinked() const {
  const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
  return stereoEnabled && stereo->HasPair() && geometry && geometry->ready;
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
  if (stereoOffHeight.heightChosenWithStereoOff) return inDrawing(stereoOffHeight.chosenHeight, "set by hand");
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
  const int W = drawingPanel.canvasWidth, H = drawingPanel.canvasHeight;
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
  drawingPanel.pushedDisplayHeight = d[2];
  api->CadSetNextInputCursorPmod(view->Drawing(), CadPoint3{d[0], d[1], d[2]});
  view->SendMouseButton(0, true, px, py);
  view->SendMouseButton(0, false, px, py);
  LogInfo("[image-input] point %.3f %.3f %.3f to the running command", d[0], d[1], d[2]);
}

void AppShell::PushPlanInputHeight(double px, double py, bool click) {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  PlanRect painted;
  if (!api || !api->CadSetDispZ || !view->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) ||
      painted.Empty() || drawingPanel.canvasWidth <= 0 || drawingPanel.canvasHeight <= 0) {
    return;
  }
  const PlanPoint d = CanvasToDrawing(painted, drawingPanel.canvasWidth, drawingPanel.canvasHeight, px, py);
  const std::optional<PlanInputHeight> h = PlanInputHeightAt(d.x, d.y, click);
  if (!h) return;
  if (click || std::fabs(h->z - drawingPanel.pushedDisplayHeight) > 1e-4) {
    api->CadSetDispZ(view->Drawing(), h->z);
    drawingPanel.pushedDisplayHeight = h->z;
  }
  if (click) LogInfo("[plan-input] click at %.3f %.3f takes z %.3f (%s)", d.x, d.y, h->z, h->source);
}

void AppShell::FramePlanOnBlock(double canvasAspect) {
  DrawingPanelState& p = drawingPanel;
  const pg::PhotoBlock* block = stereo->Block();
  if (!stereo->HasBlock() || !block) {
    p.frameBlockRequested = DrawingReady();
    return;
  }
  const std::optional<double> ground = stereo->EstimatedGround();
  if (!ground && !stereo->GroundEstimateFinished()) return;
  p.frameBlockRequested = false;
  PlanRect extent = BlockPlanExtent(*block, ground);
  if (!ground && extent.xmax >= extent.xmin) extent = WidenForUnknownGround(extent);
  MainMonoWcsView* view = CadView();
  if (!view || !(extent.xmax >= extent.xmin && extent.ymax >= extent.ymin) || !(canvasAspect > 0)) return;
  const PlanPoint low = WorldToDrawing(extent.xmin, extent.ymin), high = WorldToDrawing(extent.xmax, extent.ymax);
  extent = {low.x, low.y, high.x, high.y};
  const bool forced = p.frameBlockForced;
  p.frameBlockForced = false;
  PlanRect shown;
  const bool hasView = GetRect(*view, false, shown);
  if (!forced && hasView && RectsOverlap(shown, extent)) return;
  const auto framed = FrameExtent(extent, canvasAspect);
  if (!framed) return;
  view->SetViewRect(framed->xmin, framed->ymin, framed->xmax, framed->ymax);
  view->RequestRepaint();
  LogInfo("[plan] framed on the photogrammetric block %.3f %.3f .. %.3f %.3f (it showed %.3f %.3f .. %.3f %.3f)",
          extent.xmin, extent.ymin, extent.xmax, extent.ymax, shown.xmin, shown.ymin, shown.xmax, shown.ymax);
}

// The drawing panel's canvas in this frame: its place on screen (screen
// units) and its size in framebuffer pixels.
struct PlanCanvas {
  ImVec2 origin, size, end;
  float scale = 1;
  int W = 64, H = 64;
};

void AppShell::DrawDrawingPanel() {
  DrawingPanelState& p = drawingPanel;
  if (!BeginDrawingPanelWindow()) return;
  DrawDrawingToolsColumn();
  const PlanCanvas canvas = LayOutPlanCanvas();
  const ImVec2 origin = canvas.origin, size = canvas.size;
  const int W = canvas.W, H = canvas.H;
  // The 3D view's engine view never outlives the drawing it was attached to.
  if (oblique && oblique->AttachedDrawing() &&
      (!CadView() || CadView()->Drawing() != oblique->AttachedDrawing() || (view3dOn && !oblique->Active())))
    ExitView3d();
  EnterView3dAutomatically();
  if (view3dOn && oblique) {
    DrawDrawingPanel3d(origin.x, origin.y, size.x, size.y, W, H, canvas.scale);
    ImGui::End();
    return;
  }
  view3dOn = false;

  MainMonoWcsView* view = CadView();
  ApplyHeightChosenWithStereoOff();
  if (view) UpdatePlanView(*view, canvas);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  PlanRect painted;
  const bool isPainted = view && GetRect(*view, true, painted);
  DrawPlanLayers(draw, canvas, view, painted, isPainted);
  CanvasFrameInput in = ReadPlanInput(canvas, view, painted, isPainted);
  RoutePlanInput(in, draw, canvas, view, painted);

  DrawPlanContextMenu();
  p.centreX = origin.x + 0.5f * size.x;
  p.centreY = origin.y + 0.5f * size.y;
  CountPlanHintTimes(in, canvas);
  DrawPlanMarks(draw, canvas, view, in);
  DrawOrientationTriad(origin.x, origin.y, size.x, size.y);
  if ((ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || in.hovered) && !denseWindows.AreaKeys())
    HandleDrawingKeys();
  ImGui::End();
}

// The panel's window, titled with the project's name; false (and nothing to
// end) while it is hidden.
bool AppShell::BeginDrawingPanelWindow() {
  DrawingPanelState& p = drawingPanel;
  std::string title = Translate("lmtr.drawing.title");
  title += " - ";
  title += project ? project->manifest.name : std::string();
  title += "###Drawing";
  if (p.focusRequested) {
    p.focusRequested = false;
    ImGui::SetNextWindowFocus();
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.78f, viewport->WorkSize.y * 0.8f), ImGuiCond_FirstUseEver);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  const bool shown = ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::End();
    return false;
  }
  return true;
}

// The toolbar row, the side tools and the splitter that sizes them.
void AppShell::DrawDrawingToolsColumn() {
  DrawingPanelState& p = drawingPanel;
  p.toolbarTop = ImGui::GetCursorScreenPos().y;
  drawingToolbar.Draw();
  p.toolbarRight = ImGui::GetItemRectMax().x;
  DrawCadSnapBar();

  const float available = ImGui::GetContentRegionAvail().y;
  p.sideToolsWidth = std::clamp(p.sideToolsWidth, 64.0f, 420.0f);
  ImGui::BeginChild("##cadSideTools", ImVec2(p.sideToolsWidth, std::max(available, 1.0f)), false);
  DrawSideTools();
  ImGui::EndChild();
  ImGui::SameLine(0, 0);
  ImGui::InvisibleButton("##cadToolsSplitter", ImVec2(5, std::max(available, 1.0f)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(ImGuiCol_SeparatorActive));
  }
  if (ImGui::IsItemActive()) {
    const float dx = ImGui::GetIO().MouseDelta.x;
    if (dx != 0) {
      p.sideToolsWidth = std::clamp(p.sideToolsWidth + dx, 64.0f, 420.0f);
      p.sideToolsWidthChanged = true;
    }
  }
  ImGui::SameLine(0, 0);
}

// The canvas takes the rest of the window; its place is published and the
// stereo's plan viewport follows its size.
PlanCanvas AppShell::LayOutPlanCanvas() {
  DrawingPanelState& p = drawingPanel;
  PlanCanvas c;
  c.origin = ImGui::GetCursorScreenPos();
  c.size = ImGui::GetContentRegionAvail();
  c.size.x = std::max(c.size.x, 64.0f);
  c.size.y = std::max(c.size.y, 64.0f);
  c.end = ImVec2(c.origin.x + c.size.x, c.origin.y + c.size.y);
  p.canvasLeft = c.origin.x;
  p.canvasTop = c.origin.y;
  p.canvasRight = c.end.x;
  p.canvasBottom = c.end.y;
  c.scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(c.scale > 0)) c.scale = 1;
  CanvasPixelSize(c.size.x, c.size.y, c.scale, p.canvasWidth, p.canvasHeight);
  c.W = p.canvasWidth;
  c.H = p.canvasHeight;
  stereo->SetPlanViewport(c.W, c.H, settings.stereoPlanSameArea);
  return c;
}

// The engine view's size and frame for this frame: a kept view restored, the
// rectangle refitted to the panel, the framing, centring and recentring asked
// for, then the engine's update.
void AppShell::UpdatePlanView(MainMonoWcsView& view, const PlanCanvas& canvas) {
  DrawingPanelState& p = drawingPanel;
  const int W = canvas.W, H = canvas.H;
  const double canvasAspect = double(W) / double(H);
  view.SetImageSize(W, H);
  view.DisableAutoPan();
  // A drawing reopened after an import or a change of levels keeps the view it had.
  if (project::PlanRect kept; session.TakeRestoredView(&kept)) {
    p.frameBlockRequested = false;
    view.SetViewRect(kept.xmin, kept.ymin, kept.xmax, kept.ymax);
  }
  PlanRect rect;
  if (GetRect(view, false, rect)) {
    bool logIt = false;
    if (const auto refit = RefitToAspect(rect, canvasAspect, &logIt)) {
      if (logIt) {
        LogInfo("[plan] rectangle %.4f refitted to the panel's %.4f", rect.Width() / rect.Height(), canvasAspect);
      }
      view.SetViewRect(refit->xmin, refit->ymin, refit->xmax, refit->ymax);
      view.RequestRepaint();
    }
  }
  if (p.centreOnCursorRequested) {
    CentrePlanOnCursor(canvasAspect);
  } else if (p.frameBlockRequested) {
    FramePlanOnBlock(canvasAspect);
  }
  if (p.recentreRequested && !p.frameBlockRequested && GetRect(view, false, rect)) {
    const double halfW = 0.5 * W * p.recentreMetresPerPixel;
    const double halfH = 0.5 * H * p.recentreMetresPerPixel;
    if (halfW > 0 && halfH > 0) {
      view.SetViewRect(p.recentreX - halfW, p.recentreY - halfH, p.recentreX + halfW, p.recentreY + halfH);
    }
    p.recentreRequested = false;
  }
  // The engine asks, image by image, which ones the plan draws itself.
  if (drawingOrthophotos.HasDrawingOrthophotos()) drawingOrthophotos.KeepEngineForCallback(view.Api());
  view.Update();
  // A zoom command left the 3D view to frame the plan: back to 3D on the new frame.
  if (p.reenterView3dRequested && !p.frameBlockRequested && !p.centreOnCursorRequested && !p.recentreRequested) {
    p.reenterView3dRequested = false;
    ToggleView3d();
  }
}

// What the plan shows, bottom to top: the background, the surface mosaic, the
// orthophotos, the surface models, the accuracy rasters, the dense cloud, the
// engine's picture of the drawing, then the program's own overlays.
void AppShell::DrawPlanLayers(ImDrawList* draw, const PlanCanvas& canvas, MainMonoWcsView* view,
                              const PlanRect& painted, bool isPainted) {
  const ImVec2 origin = canvas.origin, size = canvas.size, end = canvas.end;
  const int W = canvas.W, H = canvas.H;
  draw->AddRectFilled(origin, end, IM_COL32(22, 35, 49, 255));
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
  if (isPainted && settings.planShowOrtho && drawingOrthophotos.HasDrawingOrthophotos())
    drawingOrthophotos.DrawDrawingOrthophotos(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin,
                                              painted.xmax, painted.ymax);
  // The shown layer's surface model under the drawing.
  if (dense && isPainted && settings.planShowDsm && !DrawPlanBands(draw, 0, origin.x, origin.y, size.x, size.y, painted))
    dense->DrawDsmOverlay(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax,
                          painted.ymax, W, H);
  if (dense && isPainted && settings.planShowDtm && !DrawPlanBands(draw, 1, origin.x, origin.y, size.x, size.y, painted))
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
  if (dense && isPainted && CloudLayerShown() && !(navOrthoDrawn && dense->IsNavigationCloudShown()))
    dense->DrawPlan(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin, painted.xmax, painted.ymax,
                    settings);
  if (view && settings.planShowCad && view->TextureId() != 0) DrawEnginePicture(draw, canvas, *view);

  if (isPainted) planGuide.DrawFootprints(draw, origin.x, origin.y, size.x, size.y, painted);
  DrawTiesPlanOverlay(draw, origin.x, origin.y, size.x, size.y);
  DrawStereoOnPlan(draw, origin.x, origin.y, size.x, size.y, isPainted ? painted : PlanRect{});
  if (isPainted) triangulationWindows.DrawGroundPointsOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
  if (isPainted) denseWindows.DrawAreaOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
  if (isPainted) vertices.DrawOnPlan(draw, origin.x, origin.y, size.x, size.y, painted, W, H);
  DrawPlanBlockOutlines(draw, origin.x, origin.y, size.x, size.y);
  planGuide.DrawGuide(draw, origin.x, origin.y, size.x, size.y);
  DrawPlanBlocks(origin.x, origin.y, size.x, size.y);
  planShow.Draw(origin.x, origin.y, size.x, size.y);
  RaisePlanOverlays();
  DrawFreeZoneFrame(draw, origin.x, origin.y, size.x, size.y);
}

// The engine's picture of the drawing over the canvas.
void AppShell::DrawEnginePicture(ImDrawList* draw, const PlanCanvas& canvas, MainMonoWcsView& view) {
  const ImVec2 origin = canvas.origin, size = canvas.size, end = canvas.end;
  const ImTextureID cadImage = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(view.TextureId()));
  int32_t tw = 0, th = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!view.TextureContent(tw, th, x0, y0, x1, y1) || tw <= 0 || th <= 0) {
    draw->AddImage(cadImage, origin, end);
  } else if (x1 > x0 && y1 > y0) {
    // Mostly transparent: the pixels beyond its opaque texels (and the one
    // texel round them that the linear filter reaches) stay as they are, so
    // the image is drawn only over that box. An empty drawing draws nothing.
    const float sx = size.x / static_cast<float>(tw), sy = size.y / static_cast<float>(th);
    const ImVec2 lo(std::floor(origin.x + static_cast<float>(x0 - 1) * sx) - 1.0f,
                    std::floor(origin.y + static_cast<float>(y0 - 1) * sy) - 1.0f);
    const ImVec2 hi(std::ceil(origin.x + static_cast<float>(x1 + 1) * sx) + 1.0f,
                    std::ceil(origin.y + static_cast<float>(y1 + 1) * sy) + 1.0f);
    draw->PushClipRect(lo, hi, true);
    draw->AddImage(cadImage, origin, end);
    draw->PopClipRect();
  }
}

// The mouse over the canvas in this frame, with the logged presses, the
// published plan-mouse point and the stereo switches that follow it.
CanvasFrameInput AppShell::ReadPlanInput(const PlanCanvas& canvas, MainMonoWcsView* view, const PlanRect& painted,
                                         bool isPainted) {
  DrawingPanelState& p = drawingPanel;
  const ImVec2 origin = canvas.origin;
  const int W = canvas.W, H = canvas.H;
  ImGui::InvisibleButton("##drawingCanvas", canvas.size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const ImGuiIO& io = ImGui::GetIO();
  CanvasFrameInput in;
  in.hovered = ImGui::IsItemHovered();
  in.valid = ImGui::IsMousePosValid();
  const float s = canvas.scale;
  in.lx = ClampToCanvasInterior((io.MousePos.x - origin.x) * s, W);
  in.ly = ClampToCanvasInterior((io.MousePos.y - origin.y) * s, H);
  for (int b = 0; b < 3; ++b) {
    static constexpr ImGuiMouseButton kButtons[3] = {ImGuiMouseButton_Left, ImGuiMouseButton_Right,
                                                      ImGuiMouseButton_Middle};
    in.down[b] = ImGui::IsMouseDown(kButtons[b]);
    in.clicked[b] = in.hovered && ImGui::IsMouseClicked(kButtons[b]);
    in.released[b] = ImGui::IsMouseReleased(kButtons[b]);
  }
  in.wheel = io.MouseWheel;
  in.modifiers = ModifiersNow();
  in.linked = StereoLinked();
  in.painted = isPainted;
  in.engineEditing = view && view->IsEditing();
  in.planSync = settings.stereoPlanSync;
  in.finePointing = finePointing;
  if (const imagestereo::StereoViewGeometry* g = stereo->Geometry()) in.stereoPixelSize = g->metresPerPixel;

  ForgetUnseenReleases(p.input, in);
  if (io.MouseClicked[ImGuiMouseButton_Middle]) {
    LogInfo("[plan-pan] middle press: over the plan %d, mouse valid %d, panning %d", in.hovered, in.valid,
            p.input.panning);
  }
  for (int phase = 0; phase < 2; ++phase) {
    const bool happened = phase == 0 ? ImGui::IsMouseClicked(ImGuiMouseButton_Right)
                                     : ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (!happened) continue;
    LogInfo("[plan-menu] right %s at %.0f,%.0f: over the plan %d, item clicked %d, mouse valid %d, to the engine %d, "
            "armed %d, forwarded %d",
            phase == 0 ? "press" : "release", io.MousePos.x - origin.x, io.MousePos.y - origin.y, in.hovered,
            in.clicked[1], in.valid, in.engineEditing, p.input.rightPending, p.input.rightForwarded);
  }
  if (in.hovered && in.valid) p.mouseOverDrawingView = true;
  p.planMouseValid = false;
  if (in.hovered && in.valid && isPainted) {
    const PlanPoint at = CanvasToDrawing(painted, W, H, in.lx, in.ly);
    p.planMouseX = at.x;
    p.planMouseY = at.y;
    p.planMouseValid = true;
  }
  if (!stereoEnabled) {
    stereoHeld = false;
    resumeRequested = false;
    pointerToMarkRequested = false;
  }
  if (!in.linked) finePointing = false;
  return in;
}

// The frame's mouse to its owner: the plan-stereo coupling, the dense area's
// tracing, the vertex picker, the zoom and pan tools, then the engine (or the
// floating mark's position, while the mouse works elsewhere).
void AppShell::RoutePlanInput(CanvasFrameInput& in, ImDrawList* draw, const PlanCanvas& canvas,
                              MainMonoWcsView* view, const PlanRect& painted) {
  DrawingPanelState& p = drawingPanel;
  const ImVec2 origin = canvas.origin;
  const int W = canvas.W, H = canvas.H;
  const float s = canvas.scale;
  const ImGuiIO& io = ImGui::GetIO();
  const bool isPainted = in.painted;
  if (in.linked) {
    // A visit made with the stereo off goes on now, when the plan shows its point.
    PlanRect shown;
    if (!view || !GetRect(*view, false, shown)) shown = PlanRect{};
    RunPendingVisit(&shown);
  }
  if (p.warpCoolDown > 0) --p.warpCoolDown;
  if (in.linked) CouplePlanAndStereo(in, isPainted ? painted : PlanRect{}, in.lx, in.ly);

  // While the dense area is traced, the plan's left and right clicks are its.
  if (in.hovered && in.valid && isPainted && (in.clicked[0] || in.clicked[1])) {
    const PlanPoint world = DrawingToWorldXY(p.planMouseX, p.planMouseY);
    if (denseWindows.AreaClick(in.clicked[0], in.clicked[1], world.x, world.y)) {
      in.clicked[0] = in.clicked[1] = false;
      in.released[0] = in.released[1] = false;
    }
  }
  // While the vertices window is open, a click near a vertex marker picks it.
  if (in.hovered && in.valid && isPainted && in.clicked[0] &&
      vertices.PickOnPlan(io.MousePos.x, io.MousePos.y, origin.x, origin.y, painted, W, H)) {
    in.clicked[0] = false;
    in.released[0] = false;
  }
  // The plan's zoom-window and pan tools take the mouse while on.
  const bool zoomToolOwns = in.valid && (in.hovered || planBlocks.dragging) &&
                            HandlePlanZoomTool(in.clicked[0], in.down[0], float(in.lx), float(in.ly), W, H, draw,
                                               origin.x, origin.y, s, s);
  const bool active = !zoomToolOwns && in.valid && (in.hovered || CanvasLatched(p.input, in.planToolDrag));
  if (active && view) {
    PanelTarget target(*this, *view);
    RouteCanvasMouse(p.input, in, target);
    // While a tool runs over the plan, the cursor the engine asks for: its
    // cross-hair alone (the canvas draws the cross), or the pan hand.
    if (in.hovered && view->HasActiveTool()) {
      const int shape = view->EngineCursor();
      if (shape == 1 || shape == 3) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
      if (shape == 2) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    }
  } else if (view && in.linked && isPainted && !stereoHeld) {
    // The engine's rubber band and snapping follow the floating mark while the
    // mouse works elsewhere.
    if (const auto world = stereo->Geometry()->CursorWorldPoint()) {
      const PlanPoint drawing = WorldToDrawing(world->x, world->y);
      const PlanPoint px = DrawingToCanvas(painted, W, H, drawing.x, drawing.y);
      const bool inside = px.x >= 4 && px.x <= W - 5 && px.y >= 4 && px.y <= H - 5;
      if (inside && std::hypot(px.x - p.markSentX, px.y - p.markSentY) > 0.5) {
        view->SendMouseMove(px.x, px.y);
        p.markSentX = px.x;
        p.markSentY = px.y;
      }
    }
  }
}

// How long the mouse has been away from the plan, or resting in its edge
// band, for the hints inside the stereo.
void AppShell::CountPlanHintTimes(const CanvasFrameInput& in, const PlanCanvas& canvas) {
  DrawingPanelState& p = drawingPanel;
  const ImGuiIO& io = ImGui::GetIO();
  const int W = canvas.W, H = canvas.H;
  const double dt = std::max(0.0f, io.DeltaTime);
  const bool overOverview = ImGui::FindWindowByName("###Overview") == ImGui::GetCurrentContext()->HoveredWindow &&
                            ImGui::GetCurrentContext()->HoveredWindow != nullptr;
  p.secondsAway = in.linked && !in.hovered && !stereoHeld && !overOverview ? p.secondsAway + dt : 0.0;
  const double band = std::max(24.0, 0.06 * std::min(W, H));
  const double mx = (io.MousePos.x - canvas.origin.x) * canvas.scale;
  const double my = (io.MousePos.y - canvas.origin.y) * canvas.scale;
  const bool inBand = mx < band || my < band || mx > W - band || my > H - band;
  p.secondsInEdge = in.linked && in.hovered && in.valid && !finePointing && !p.input.panning &&
                            coupling.edgePan.stillTime() <= 0.4 && inBand
                        ? p.secondsInEdge + dt
                        : 0.0;
}

// The panel's own cross-hair, when the engine's picture (which carries its
// cursor) is not shown, and the held-stereo hint.
void AppShell::DrawPlanMarks(ImDrawList* draw, const PlanCanvas& canvas, MainMonoWcsView* view,
                             const CanvasFrameInput& in) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = canvas.origin, size = canvas.size, end = canvas.end;
  if (!settings.planShowCad && view && in.hovered && in.valid) {
    const float cx = std::floor(io.MousePos.x) + 0.5f;
    const float cy = std::floor(io.MousePos.y) + 0.5f;
    draw->PushClipRect(origin, end, true);
    draw->AddLine(ImVec2(cx - 40 + 1, cy + 1), ImVec2(cx + 40 + 1, cy + 1), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx + 1, cy - 40 + 1), ImVec2(cx + 1, cy + 40 + 1), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx - 40, cy), ImVec2(cx + 40, cy), IM_COL32(255, 255, 255, 255));
    draw->AddLine(ImVec2(cx, cy - 40), ImVec2(cx, cy + 40), IM_COL32(255, 255, 255, 255));
    draw->PopClipRect();
  }

  if (stereoEnabled && stereoHeld) {
    const char* hint = Translate("lmtr.status.stereo_held");
    const ImVec2 text = ImGui::CalcTextSize(hint);
    const ImVec2 at(origin.x + 0.5f * (size.x - text.x), end.y - 14 - text.y);
    draw->AddRectFilled(ImVec2(at.x - 8, at.y - 4), ImVec2(at.x + text.x + 8, at.y + text.y + 4),
                        IM_COL32(20, 20, 20, 210), 4);
    draw->AddText(at, IM_COL32(255, 200, 80, 255), hint);
  }
}

// A height chosen for the mark while the stereo was off waits for the stereo
// and is then given to the mark at the plan mouse.
void AppShell::ApplyHeightChosenWithStereoOff() {
  if (!stereoOffHeight.applyChosenHeight) return;
  if (!stereoEnabled) {
    stereoOffHeight.applyChosenHeight = false;
    return;
  }
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!stereo->HasPair() || !g || !g->ready) return;
  double x = 0, y = 0;
  if (drawingPanel.planMouseValid) {
    const PlanPoint w = DrawingToWorldXY(drawingPanel.planMouseX, drawingPanel.planMouseY);
    x = w.x;
    y = w.y;
  } else if (const auto c = g->CursorWorldPoint()) {
    x = c->x;
    y = c->y;
  }
  stereo->MoveToPlanCursor(x, y, stereoOffHeight.chosenHeight, settings.stereoFixedMark);
  g->SetMarkHeight(stereoOffHeight.chosenHeight);
  stereoOffHeight.applyChosenHeight = false;
  stereoOffHeight.heightChosenWithStereoOff = false;
  LogInfo("[stereo] the mark at the elevation set with the stereo off: %.3f", stereoOffHeight.chosenHeight);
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
  const PlanPoint c = DrawingToCanvas(painted, drawingPanel.canvasWidth, drawingPanel.canvasHeight, d.x, d.y);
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
