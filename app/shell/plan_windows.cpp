// The plan and what is drawn with it: the hosts of its panels, their wiring to
// each other, the routing of the plan's input heights to the engine, the
// drawing's keys and the plan's layers bottom to top around the engine's
// picture of the drawing.
#include "app/shell/plan_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_command_line.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/cad_dispatch.h"
#include "app/shell/dense_windows.h"
#include "app/shell/drawing_orthophoto_layer.h"
#include "app/shell/menu_model.h"
#include "app/shell/navigation_surfaces.h"
#include "app/shell/project_blocks.h"
#include "app/shell/simulated_input.h"
#include "app/shell/stereo_link.h"
#include "app/shell/stereo_switches.h"
#include "app/shell/triangulation_windows.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_windows.h"

namespace lumetra {

using qv3d::cadviews::MainMonoWcsView;

PlanWindows::PlanWindows(Host host) : host_(std::move(host)) {}

void PlanWindows::ProjectOpened(const project::Qv3dProject&) { cloudHeldFor_.clear(); }

void PlanWindows::ProjectClosed(const std::filesystem::path&) { cloudHeldFor_.clear(); }

void PlanWindows::DropHeightWithoutDrawing() {
  if (host_.window() && !host_.drawingReady()) coupler.DropHeightSetWithStereoOff();
}

void PlanWindows::BeginPanels() { panel.State().mouseOverDrawingView = false; }

void PlanWindows::Draw() { panel.Draw(); }

const ProjectMapSystem* PlanWindows::MapSystem() const { return host_.terrain().MapSystem(); }

const pg::PhotoBlock* PlanWindows::Block() const {
  const ImageStereoPanel* stereoPanel = host_.stereoPanel;
  return stereoPanel && stereoPanel->block ? &*stereoPanel->block : nullptr;
}

// Without the stereo in step the operator sees no mark over the plan, so a
// point put in there takes the ground under the pointer: a height set by hand
// with the stereo off wins; at a click the automatic elevation measures there
// (the mark goes to the click); else the surface model under the point (the
// dense one, else the navigation surface); else the mark's navigation height.
std::optional<PlanWindows::PlanInputHeight> PlanWindows::PlanInputHeightAt(double x, double y, bool click) {
  const PlanPoint w = DrawingToWorldXY(x, y);
  const auto inDrawing = [&](double z, const char* source) {
    return PlanInputHeight{WorldToDrawing(w.x, w.y, z)[2], source};
  };
  if (const std::optional<double> kept = coupler.HeightSetWithStereoOff()) return inDrawing(*kept, "set by hand");
  StereoLink& stereo = host_.stereo();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  const bool pairShown = stereo.HasPair() && g && g->ready;
  const std::optional<double> ground = host_.surfaces().StereoSurfaceHeight(w.x, w.y);
  if (click && pairShown &&
      stereo.MoveToPlanCursor(w.x, w.y, ground.value_or(g->MarkHeight()), host_.settings().stereoFixedMark) &&
      stereo.MeasureAtClick(30)) {
    return inDrawing(g->MarkHeight(), "automatic elevation");
  }
  if (ground) return inDrawing(*ground, "surface");
  if (pairShown) return inDrawing(g->MarkHeight(), "navigation height");
  return std::nullopt;
}

void PlanWindows::FeedImageClickToCommand() {
  MainMonoWcsView* view = host_.cadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  const imagestereo::StereoViewGeometry* g = host_.stereo().Geometry();
  if (!api || !api->CadSetNextInputCursorPmod || !view->HasActiveTool() || !g) return;
  const std::optional<pg::Vec3> w = g->CursorWorldPoint();
  if (!w) return;
  const std::array<double, 3> d = WorldToDrawing(w->x, w->y, w->z);
  // The engine takes the press at the point's pixel on the plan (kept inside
  // its window), so that its rubber band starts there; the point itself
  // comes whole, height included, as the next input point.
  const int W = panel.State().canvasWidth, H = panel.State().canvasHeight;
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
  panel.State().pushedDisplayHeight = d[2];
  api->CadSetNextInputCursorPmod(view->Drawing(), CadPoint3{d[0], d[1], d[2]});
  view->SendMouseButton(0, true, px, py);
  view->SendMouseButton(0, false, px, py);
  LogInfo("[image-input] point %.3f %.3f %.3f to the running command", d[0], d[1], d[2]);
}

void PlanWindows::PushPlanInputHeight(double px, double py, bool click) {
  MainMonoWcsView* view = host_.cadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  DrawingPanelState& p = panel.State();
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

PlanPoint PlanWindows::WorldToDrawing(double x, double y) const {
  const std::array<double, 2> p = WorldToDrawingXY(MapSystem(), x, y);
  return {p[0], p[1]};
}

PlanPoint PlanWindows::DrawingToWorldXY(double x, double y) const {
  const std::array<double, 2> p = DrawingToWorldPlan(MapSystem(), x, y);
  return {p[0], p[1]};
}

std::array<double, 3> PlanWindows::WorldToDrawing(double x, double y, double z) const {
  return WorldToDrawingPoint(MapSystem(), x, y, z);
}

double PlanWindows::CursorZForDrawing() const {
  const imagestereo::StereoViewGeometry* g = host_.stereo().Geometry();
  if (!g) return std::numeric_limits<double>::quiet_NaN();
  const ProjectMapSystem* mapSystem = MapSystem();
  if (mapSystem && mapSystem->On())
    if (const std::optional<pg::Vec3> w = g->CursorWorldPoint())
      return WorldToDrawingPoint(mapSystem, w->x, w->y, w->z)[2];
  return g->MarkHeight();
}

bool PlanWindows::WorldToPlanScreen(float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                    float& sy) const {
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const PlanPoint d = WorldToDrawing(x, y);
  const PlanPoint c = DrawingToCanvas(painted, panel.State().canvasWidth, panel.State().canvasHeight, d.x, d.y);
  sx = left + static_cast<float>(c.x) / scale;
  sy = top + static_cast<float>(c.y) / scale;
  return std::isfinite(sx) && std::isfinite(sy);
}

bool PlanWindows::DrawPlanBands(ImDrawList* draw, int which, float left, float top, float width, float height,
                                const PlanRect& painted) {
  if (painted.Empty()) return false;
  const auto toScreen = [&](double x, double y, float& sx, float& sy) {
    return WorldToPlanScreen(left, top, painted, x, y, sx, sy);
  };
  const float rect[4] = {left, top, left + width, top + height};
  return host_.terrain().DrawPlanBands(draw, which, toScreen, rect);
}

void PlanWindows::TakeDrawingKeys(bool area) {
  const int frame = ImGui::GetFrameCount();
  if (frame == keysFrame_) return;
  keysFrame_ = frame;
  if (DrawingKeysHeld()) return;
  if (area && host_.dense().AreaKeys()) return;
  HandleDrawingKeys();
}

bool PlanWindows::DrawingKeysHeld() const {
  // While the command line takes the keyboard back after a Return, the keys are its own.
  if (ImGui::GetIO().WantTextInput || host_.commandLineRegaining()) return true;
  if (host_.cadWindowsHoldKeys && host_.cadWindowsHoldKeys()) return true;
  // A playing tutorial has the keys.
  return host_.tutorialOwnsInput && host_.tutorialOwnsInput();
}

void PlanWindows::HandleDrawingKeys() {
  const ImGuiIO& io = ImGui::GetIO();
  MainMonoWcsView* view = host_.cadView();
  if (!view) return;
  // The keys go to the engine view the operator draws in, with the modifiers held.
  const bool in3d = view3d.On() && view3d.View() && view3d.View()->Active();
  const int modifiers = ModifiersNow();
  auto sendKey = [&](int code, bool down) {
    if (in3d) view3d.View()->SendKey(code, down, modifiers);
    else view->SendKey(code, down, modifiers);
  };
  static constexpr int kKeys[] = {ImGuiKey_Enter,     ImGuiKey_KeyPadEnter, ImGuiKey_Escape,     ImGuiKey_Backspace,
                                  ImGuiKey_Delete,    ImGuiKey_Insert,      ImGuiKey_Tab,        ImGuiKey_LeftArrow,
                                  ImGuiKey_RightArrow, ImGuiKey_UpArrow,    ImGuiKey_DownArrow,  ImGuiKey_PageUp,
                                  ImGuiKey_PageDown};
  CadCommandLine& line = host_.commandLine();
  for (int key : kKeys) {
    const int index = ImGui::GetKeyIndex(key);
    const int code = EngineKeyCode(key);
    if (key == ImGuiKey_Escape && ImGui::IsKeyPressed(index, false)) {
      const bool busy = (in3d ? view3d.View()->HasActiveTool() : view->HasActiveTool()) || view->SelectionCount() > 0;
      // A running program tool takes Esc first; else a request for the next
      // typed line is dropped.
      bool cancelled = host_.cancelHostTool && host_.cancelHostTool();
      if (!cancelled && line.pendingInput) {
        line.pendingInput = nullptr;
        cancelled = true;
      }
      if (DrawingEscEnds(cancelled, busy, [&] { coupler.CommandEscaped(); }, [&] { return host_.switches().Esc(); }))
        continue;
      sendKey(code, true);
      continue;
    }
    if (ImGui::IsKeyPressed(index, true)) sendKey(code, true);
    if (ImGui::IsKeyReleased(index)) sendKey(code, false);
  }
  const int space = ImGui::GetKeyIndex(ImGuiKey_Space);
  if (!view->IsEditing()) {
    if (ImGui::IsKeyPressed(space, false) && !io.KeyCtrl) line.RepeatLastCommand();
  } else {
    if (ImGui::IsKeyPressed(space, true)) sendKey(32, true);
    if (ImGui::IsKeyReleased(space)) sendKey(32, false);
  }
  host_.dispatchShortcuts(1);
  host_.typeIntoCommandLine();
}

void PlanWindows::DrawingOnAgain(const char* reason) {
  AppSettings& settings = host_.settings();
  if (settings.planShowCad) return;
  settings.planShowCad = true;
  host_.saveSettings("plan layers: the drawing on again");
  host_.status(Translate("lmtr.plan.drawing_turned_on"));
  LogInfo("[plan] the drawing was off in the plan: on again (%s)", reason ? reason : "?");
}

void PlanWindows::TogglePlanCloud() {
  AppSettings& settings = host_.settings();
  if (!cloudHeldFor_.empty()) {
    cloudHeldFor_.clear();
    settings.denseShowPlan = true;
  } else {
    settings.denseShowPlan = !settings.denseShowPlan;
  }
  host_.saveSettings("plan layers: cloud");
}

bool PlanWindows::CloudLayerShown() const { return host_.settings().denseShowPlan && cloudHeldFor_.empty(); }

// Under the drawing: the background, the surface mosaic, the orthophotos,
// the surface models, the dense cloud, the models' bands and the accuracy
// rasters.
void PlanWindows::DrawLayersUnder(ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
  const ImVec2 origin = canvas.origin, size = canvas.size;
  const int W = canvas.W, H = canvas.H;
  const AppSettings& settings = host_.settings();
  NavigationSurfaces& surfaces = host_.surfaces();
  DrawingOrthophotoLayer& orthophotos = host_.orthophotos();
  DenseCloudController* const dense = host_.dense().Controller();
  // The painters of the cloud, the surface models and the accuracy rasters
  // take the world's rectangle under the canvas: under a map's plan
  // correction it is not the drawing's. (A turned map still gets their
  // pictures unturned, over the box of the view's corners.)
  const PlanRect world =
      isPainted ? BoxOfCorners(painted, [this](double x, double y) { return DrawingToWorldXY(x, y); }) : painted;
  // Set again by the orthophotos drawn under the drawing in this frame.
  guide.BeginPlanFrame();
  // The photo mosaic of the navigation surface lies under every other layer.
  if (isPainted) surfaces.DrawSurfaceTextureOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
  // The navigation cloud's orthophoto under the drawing.
  // Its coordinates are the world's: in a corrected drawing it follows the correction.
  cadio::OrthoPlanFrame worldFrame;
  worldFrame.toDrawing = [this](double x, double y) {
    const PlanPoint p = WorldToDrawing(x, y);
    return std::array<double, 2>{p.x, p.y};
  };
  worldFrame.toWorld = [this](double x, double y) {
    const PlanPoint p = DrawingToWorldXY(x, y);
    return std::array<double, 2>{p.x, p.y};
  };
  navOrthoDrawn_ = dense && isPainted && settings.planShowOrtho &&
                   orthophotos.Photos().DrawNavigationOrthophoto(draw, origin.x, origin.y, size.x, size.y,
                                                                 painted.xmin, painted.ymin, painted.xmax,
                                                                 painted.ymax, &worldFrame);
  if (navOrthoDrawn_) guide.OrthoDrawn();
  // The orthophotos put into the drawing: the engine keeps their places on a
  // layer it does not draw, the plan draws their pictures.
  if (isPainted && settings.planShowOrtho && orthophotos.Photos().HasDrawingOrthophotos() &&
      orthophotos.Photos().DrawDrawingOrthophotos(draw, origin.x, origin.y, size.x, size.y, painted.xmin, painted.ymin,
                                                  painted.xmax, painted.ymax))
    guide.OrthoDrawn();
  // The surface models: their colour bands are prepared first without being
  // drawn, and a model that is on without bands ready (every one while the
  // bands are off) is drawn now as its shaded picture.
  const bool dsmOn = dense && isPainted && settings.planShowDsm;
  const bool dtmOn = dense && isPainted && settings.planShowDtm;
  const bool dsmBands = dsmOn && DrawPlanBands(nullptr, 0, origin.x, origin.y, size.x, size.y, painted);
  const bool dtmBands = dtmOn && DrawPlanBands(nullptr, 1, origin.x, origin.y, size.x, size.y, painted);
  if (dsmOn && !dsmBands)
    dense->DrawDsmOverlay(draw, origin.x, origin.y, size.x, size.y, world.xmin, world.ymin, world.xmax, world.ymax, W,
                          H);
  // The ground model is taken over as its read ends, also while it is hidden.
  if (dtmOn && !dtmBands)
    dense->DrawDtmOverlay(draw, origin.x, origin.y, size.x, size.y, world.xmin, world.ymin, world.xmax, world.ymax, W,
                          H);
  else if (dense)
    dense->DrawDtmOverlay(nullptr, origin.x, origin.y, size.x, size.y, world.xmin, world.ymin, world.xmax, world.ymax,
                          W, H);
  // The shown dense cloud under the drawing: lines and contours stay readable
  // over the points. The navigation cloud stays hidden under its own orthophoto.
  if (dense && isPainted && CloudLayerShown() && !(navOrthoDrawn_ && dense->IsNavigationCloudShown()))
    dense->DrawPlan(draw, origin.x, origin.y, size.x, size.y, world.xmin, world.ymin, world.xmax, world.ymax, W, H,
                    settings);
  // The prepared bands over the cloud, the surface model's first.
  if (dsmBands) DrawPlanBands(draw, 0, origin.x, origin.y, size.x, size.y, painted);
  if (dtmBands) DrawPlanBands(draw, 1, origin.x, origin.y, size.x, size.y, painted);
  // The accuracy rasters (reference heights, then the differences over them).
  if (AccuracyController* accuracy = host_.terrain().Accuracy(); accuracy && isPainted)
    accuracy->DrawOverlays(draw, origin.x, origin.y, size.x, size.y, world.xmin, world.ymin, world.xmax, world.ymax,
                           std::clamp(W, 64, 8192), std::clamp(H, 64, 8192), settings.planShowReference,
                           settings.planShowDifference);
}

// Over it, the program's own overlays.
void PlanWindows::DrawLayersOver(ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
  const ImVec2 origin = canvas.origin, size = canvas.size;
  const int W = canvas.W, H = canvas.H;
  // The photographs' check runs in every frame; the footprints need the plan's rectangle.
  guide.DrawImageFootprints(draw, origin.x, origin.y, size.x, size.y, isPainted ? painted : PlanRect{});
  view.DrawTies(draw, origin.x, origin.y, size.x, size.y);
  panel.DrawStereoOnPlan(draw, origin.x, origin.y, size.x, size.y, isPainted ? painted : PlanRect{});
  if (isPainted) host_.triangulation().DrawVisitMarksOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
  if (isPainted) {
    // The terrain check's squares and corrections, under the traces.
    const auto toScreen = [&](double x, double y, float& sx, float& sy) {
      return WorldToPlanScreen(origin.x, origin.y, painted, x, y, sx, sy);
    };
    const float rect[4] = {origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    host_.terrain().DrawCheckOnPlan(draw, toScreen, rect);
  }
  if (isPainted) host_.dense().DrawAreaOnPlan(draw, origin.x, origin.y, size.x, size.y, painted);
  if (isPainted) vertices.DrawOnPlan(draw, origin.x, origin.y, size.x, size.y, painted, W, H);
  view.DrawBlockOutlines(draw, origin.x, origin.y, size.x, size.y);
  guide.DrawPlanGuide(draw, origin.x, origin.y, size.x, size.y);
  host_.blocks().DrawStrip(origin.x, origin.y, size.x, size.y);
  show.Draw(origin.x, origin.y, size.x, size.y);
  PlanView::RaiseOverlays();
  panel.DrawFreeZoneFrame(draw, origin.x, origin.y, size.x, size.y);
}

// The drawing panel's host: the shell's stereo, drawing and tools, and the
// plan's layers of the other families, bottom to top around the engine's
// picture of the drawing.
DrawingPanel::Host PlanWindows::PanelHost() {
  DrawingPanel::Host host;
  host.stereo = host_.stereo;
  host.settings = host_.settings;
  host.window = host_.window;
  host.cadView = host_.cadView;
  host.drawingReady = host_.drawingReady;
  host.projectName = host_.projectName;
  host.drawToolbar = [this] { toolbar.Draw(); };
  // The engine's snap switches and the point style, in the toolbar's row.
  host.drawSnapBar = host_.drawSnapBar;
  // The column beside the plan: the command rivev.
  host.drawSideTools = host_.drawSideTools;
  host.canvasSized = [this](int width, int height) {
    host_.stereo().SetPlanViewport(width, height, host_.settings().stereoPlanSameArea);
  };
  host.drawView3d = [this](const PlanCanvas& canvas) { return view3d.DrawInPanel(canvas); };
  host.beforePlanView = [this] { coupler.ApplyHeightChosenWithStereoOff(); };
  host.takeRestoredView = host_.takeRestoredView;
  host.centreOnCursor = [this](double aspect) {
    if (coupler.CentrePlanOnCursor(aspect)) panel.CentreOnCursorDone();
  };
  host.beforeEngineUpdate = [this](MainMonoWcsView& view) {
    // The engine asks, image by image, which ones the plan draws itself.
    DrawingOrthophotoLayer& orthophotos = host_.orthophotos();
    if (orthophotos.Photos().HasDrawingOrthophotos()) orthophotos.Photos().KeepEngineForCallback(view.Api());
  };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.drawLayersUnder = [this](ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
    DrawLayersUnder(draw, canvas, painted, isPainted);
  };
  host.drawLayersOver = [this](ImDrawList* draw, const PlanCanvas& canvas, const PlanRect& painted, bool isPainted) {
    DrawLayersOver(draw, canvas, painted, isPainted);
  };
  host.drawContextMenu = [this] { contextMenu.Draw(); };
  host.drawTriad = [this](float left, float top, float width, float height) { triad.Draw(left, top, width, height); };
  host.drawingKeys = [this] { TakeDrawingKeys(true); };
  host.stereoLinked = host_.stereoLinked;
  host.stereoEnabled = [this] { return host_.switches().On(); };
  host.stereoHeld = [this] { return host_.switches().Held(); };
  host.finePointing = [this] { return coupler.FinePointing(); };
  host.endFinePointing = [this] { coupler.EndFinePointing(); };
  host.stereoOff = [this] {
    host_.switches().PutHeld(false);
    coupler.DropPointerRequests();
  };
  host.edgePanRolling = [this] { return coupler.State().edgePan.rolling(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.runPendingVisit = host_.runPendingVisit;
  host.couple = [this](const CanvasFrameInput& in, const PlanRect& painted, double& lx, double& ly) {
    coupler.Couple(in, painted, lx, ly);
  };
  host.areaClick = [this](bool left, bool right, double x, double y) {
    return host_.dense().AreaClick(left, right, x, y);
  };
  host.pickVertex = [this](float mx, float my, float left, float top, const PlanRect& painted, int W, int H) {
    return vertices.PickOnPlan(mx, my, left, top, painted, W, H);
  };
  host.zoomToolOwns = [this](const CanvasFrameInput& in, ImDrawList* draw, const PlanCanvas& canvas) {
    return (in.hovered || view.Dragging()) &&
           view.HandleZoomTool(in.clicked[0], in.down[0], float(in.lx), float(in.ly), canvas.W, canvas.H, draw,
                               canvas.origin.x, canvas.origin.y, canvas.scale, canvas.scale);
  };
  // While the tutorial drives the plan, the operator's own click pauses it.
  host.tutorialOwnsInput = host_.tutorialOwnsInput;
  host.pauseTutorial = host_.pauseTutorial;
  host.pushMarkToEngine = [this] { coupler.PushMarkToEngine(); };
  host.pushPlanInputHeight = [this](double px, double py, bool click) { PushPlanInputHeight(px, py, click); };
  // A program tool waiting for its point takes the left press instead of the engine.
  host.hostToolTakesPress = host_.hostToolTakesPress;
  host.hostToolReleased = host_.hostToolReleased;
  // A left press with the stereo linked: the mark measures there and, while
  // fine pointing, its point is the engine's next input point.
  host.beforeEngineLeftPress = [this](MainMonoWcsView& view) { coupler.BeforeEngineLeftPress(view); };
  host.toggleStereoHold = [this] { host_.switches().ToggleHold(); };
  host.markHeightChanged = host_.markHeightChanged;
  host.toggleView3dAt = [this](double x, double y) {
    view3d.Toggle();
    if (view3d.On() && view3d.View()) view3d.View()->ArmOrbit(x, y);
  };
  host.zoomStereoStep = [this](double factor) { coupler.ZoomStereoStep(factor); };
  host.zoomPlanAtWheel = [this](double x, double y, double wheel) { coupler.ZoomPlanAtWheel(x, y, wheel); };
  host.status = host_.status;
  host.stereoOutputSize = host_.stereoOutputSize;
  host.drawAutoZIndicator = host_.drawAutoZIndicator;
  return host;
}

DrawingToolbar::Host PlanWindows::ToolbarHost() {
  DrawingToolbar::Host host;
  host.state = [this] {
    DenseWindows& denseWindows = host_.dense();
    StereoLink& stereo = host_.stereo();
    StereoSwitches& switches = host_.switches();
    const bool usable = host_.drawingReady() && !host_.modalJobRunning();
    DrawingToolbarState s;
    s.drawingUsable = usable;
    s.densePanelOpen = denseWindows.PanelOpen();
    s.denseAvailable = denseWindows.Controller() && denseWindows.Controller()->Available();
    s.denseAreaAvailable = s.denseAvailable;
    s.areaTracing = denseWindows.Controller() && denseWindows.Controller()->area.tracing;
    s.view3dOn = view3d.On();
    s.view3dAvailable = usable;
    s.pairOpen = stereo.HasPair();
    s.stereoAvailable = host_.drawingReady() && s.pairOpen && host_.stereoOutputAvailable();
    s.stereoOn = switches.On();
    const imagestereo::StereoViewGeometry* geometry = stereo.Geometry();
    s.linked = switches.On() && geometry && geometry->ready;
    s.navigationOnCloud = stereo.Navigation() == StereoNavigation::Cloud;
    s.denseCloudLoaded = denseWindows.Controller() && denseWindows.Controller()->HasCloud();
    s.referenceGrid = stereo.HasReferenceGrid();
    s.cadOverlay = stereo.CadOverlay();
    s.freeZone = stereo.FreeZoneOn();
    s.autoZMode = host_.settings().stereoAutoZMode;
    s.blockLoaded = stereo.HasBlock();
    return s;
  };
  host.stereo = host_.stereo;
  host.toggleDensePanel = [this] { host_.dense().SetPanelOpen(!host_.dense().PanelOpen()); };
  host.toggleDenseArea = [this](bool tracing) {
    if (tracing)
      host_.dense().Controller()->area.Cancel();
    else
      host_.dense().ArmArea();
  };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.setStereoEnabled = [this](bool on) { host_.switches().SetOn(on, "toolbar"); };
  host.runAction = host_.runAction;
  host.setStatus = host_.status;
  host.drawCommandStrip = host_.drawCommandStrip;
  return host;
}

OrientationTriad::Host PlanWindows::TriadHost() {
  OrientationTriad::Host host;
  host.drawingReady = host_.drawingReady;
  host.view3dOn = [this] { return view3d.On(); };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.view3d = [this] { return view3d.View(); };
  return host;
}

DrawingPanel3d::Host PlanWindows::View3dHost() {
  DrawingPanel3d::Host host;
  host.cadView = host_.cadView;
  host.markHeightChanged = host_.markHeightChanged;
  host.engineView = host_.engineView;
  host.drawingReady = host_.drawingReady;
  host.modalJobRunning = host_.modalJobRunning;
  host.window = host_.window;
  host.settings = host_.settings;
  host.panel = [this]() -> DrawingPanel& { return panel; };
  host.stereo = host_.stereo;
  host.dense = [this] { return host_.dense().Controller(); };
  host.stereoEnabled = [this] { return host_.switches().On(); };
  host.stereoHeld = [this] { return host_.switches().Held(); };
  host.stereoLinked = host_.stereoLinked;
  host.coupler = [this]() -> PlanStereoCoupler& { return coupler; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.drawingHeightToWorld = [this](double x, double y, double z) {
    return DrawingToWorldPoint(MapSystem(), x, y, z)[2];
  };
  host.runPendingVisit = [this] { host_.runPendingVisit(nullptr); };
  host.toggleStereoHold = [this] { host_.switches().ToggleHold(); };
  host.drawShowStrip = [this](float x, float y, float width, float height) {
    show.Draw(x, y, width, height);
    PlanView::RaiseOverlays();
  };
  host.vertices = [this]() -> PlanVertexOverlay& { return vertices; };
  host.areaKeys = [this] { return !DrawingKeysHeld() && host_.dense().AreaKeys(); };
  host.drawingKeys = [this] { TakeDrawingKeys(false); };
  host.drawTriad = [this](float left, float top, float width, float height) { triad.Draw(left, top, width, height); };
  host.status = host_.status;
  host.error = host_.error;
  host.frameActions = host_.frameActions;
  return host;
}

PlanVertexOverlay::Host PlanWindows::VerticesHost() {
  PlanVertexOverlay::Host host;
  host.editableView = [this] { return host_.modalJobRunning() ? nullptr : host_.cadView(); };
  host.setStatus = host_.status;
  host.view3dToolActive = [this] { return view3d.On() && view3d.View() && view3d.View()->HasActiveTool(); };
  return host;
}

PlanStereoCoupler::Host PlanWindows::CouplerHost() {
  PlanStereoCoupler::Host host;
  host.settings = host_.settings;
  host.window = host_.window;
  host.placeHeldPointer = host_.placeHeldPointer;
  host.panel = [this]() -> DrawingPanelState& { return panel.State(); };
  host.stereo = host_.stereo;
  host.cadView = host_.cadView;
  host.drawingReady = host_.drawingReady;
  host.stereoOn = [this] { return host_.switches().On(); };
  host.stereoHeld = [this] { return host_.switches().Held(); };
  host.view3d = [this]() -> ObliqueView* { return view3d.On() ? view3d.View() : nullptr; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.worldToDrawingHeight = [this](double x, double y, double z) { return WorldToDrawing(x, y, z)[2]; };
  host.simulated = host_.simulated;
  host.navigatorRoaming = [this] { return host_.navigator().roaming; };
  host.setNavigatorRoaming = [this](bool on, const char* reason) { host_.navigator().SetRoaming(on, reason); };
  host.status = host_.status;
  host.saveSettings = host_.saveSettings;
  host.stereoOutputSize = host_.stereoOutputSize;
  host.markHeightChanged = host_.markHeightChanged;
  return host;
}

PlanContextMenu::Host PlanWindows::ContextMenuHost() {
  PlanContextMenu::Host host;
  host.ready = [this] { return host_.drawingReady() && !host_.modalJobRunning(); };
  host.cadView = host_.cadView;
  host.hasBlock = [this] { return host_.stereo().HasBlock(); };
  host.onSelection = [this] { return panel.State().contextMenuOnSelection; };
  host.hasLastCommand = [this] { return host_.commandLine().lastCommandId != 0; };
  host.canUndo = [this] { return host_.commands().CanUndo(); };
  host.canRedo = [this] { return host_.commands().CanRedo(); };
  host.runCommand = [this](int id, const char* name) { return host_.commands().Run(id, name); };
  host.frameBlock = [this] {
    // From the 3D view: the plan is framed, then the 3D view comes back on
    // the framed plan.
    if (view3d.On()) {
      view3d.Toggle();
      panel.ReenterView3d();
    }
    panel.FrameBlockNow();
  };
  host.startVisit = [this] { visit.Start(); };
  host.visitShortcut = [this] { return ActionShortcutText(host_.settings(), "stereo.visitPoint"); };
  host.openVertexEditor = [this] { vertices.OpenEditor(); };
  host.closeSelectedPolyline = host_.closeSelectedPolyline;
  host.repeatLast = [this] { host_.commandLine().RepeatLastCommand(); };
  host.status = host_.status;
  return host;
}

PlanView::Host PlanWindows::ViewHost() {
  PlanView::Host host;
  host.view = host_.cadView;
  host.readyView = [this] { return host_.projectOpen() && host_.drawingReady() ? host_.cadView() : nullptr; };
  host.canvasAspect = [this] {
    const DrawingPanelState& s = panel.State();
    return s.canvasWidth > 0 && s.canvasHeight > 0 ? double(s.canvasWidth) / s.canvasHeight : 1.0;
  };
  host.setStatus = host_.status;
  host.cadMessage = host_.cadMessage;
  host.projectFolder = host_.projectFolder;
  host.blockExtents = [this] { return host_.blocks().Extents(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  return host;
}

NearBlockFrame::Host PlanWindows::NearBlockHost() {
  NearBlockFrame::Host host;
  host.readyView = host_.cadView;
  host.projectFolder = host_.projectFolder;
  host.blocksExtent = [this] { return host_.blocks().PlanExtent(); };
  host.drawingEntities = host_.drawingEntities;
  host.tell = [this](const std::string& text) {
    host_.status(text);
    host_.cadMessage(text);
  };
  host.planView = [this](PlanRect* rect) { return view.ViewRect(rect); };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { view.ZoomToBox(box, reason); };
  return host;
}

PlanShowStrip::Host PlanWindows::ShowHost() {
  PlanShowStrip::Host host;
  host.settings = &host_.settings();
  host.saveSettings = host_.saveSettings;
  host.drawingReady = [this] { return host_.projectOpen() && host_.drawingReady(); };
  host.blocksStrip = [this] { return host_.blocks().StripRect(); };
  host.view3dOn = [this] { return view3d.On(); };
  host.block = [this] { return Block(); };
  host.dense = [this] { return host_.dense().Controller(); };
  host.drawingOrthophotos = [this] { return host_.orthophotos().Photos().HasDrawingOrthophotos(); };
  host.accuracy = [this]() -> const AccuracyController* { return host_.terrain().Accuracy(); };
  host.openDensePanel = [this] { host_.dense().SetPanelOpen(true); };
  host.openAccuracy = [this] { host_.terrain().OpenAccuracy(); };
  host.useBaseCloudForContours = [this] {
    TerrainWindows& terrain = host_.terrain();
    return terrain.BaseCloudLoaded() && terrain.OpenContoursOnShownCloud();
  };
  host.navRotationOffered = [this] { return view3d.NavRotationOffered(); };
  host.navViewAligned = [this] { return view3d.NavViewAligned(); };
  host.alignNavView = [this] { view3d.AlignNavView(); };
  host.cloudLayerShown = [this] { return CloudLayerShown(); };
  host.togglePlanCloud = [this] { TogglePlanCloud(); };
  return host;
}

PlanPhotoGuide::Host PlanWindows::GuideHost() {
  PlanPhotoGuide::Host host;
  host.settings = &host_.settings();
  host.stereoPanel = host_.stereoPanel;
  host.projectFolder = [this] { return host_.projectOpen() ? host_.projectFolder() : std::filesystem::path(); };
  host.drawingReady = host_.drawingReady;
  host.dense = [this] { return host_.dense().Controller(); };
  host.cloudLayerShown = [this] { return CloudLayerShown(); };
  host.worldToDrawing = [this](double x, double y, double z) { return WorldToDrawing(x, y, z); };
  host.surfaceJobRunning = [this](long long* done, long long* total) {
    return host_.surfaces().SurfaceJobRunning(done, total);
  };
  host.referenceSurfaceLoaded = [this] { return host_.stereo().HasReferenceGrid(); };
  host.drawingOrthophotos = [this] { return host_.orthophotos().Photos().HasDrawingOrthophotos(); };
  host.showCloudLayer = [this] {
    host_.settings().denseShowPlan = true;
    cloudHeldFor_.clear();
  };
  host.saveSettings = host_.saveSettings;
  host.setStatus = host_.status;
  return host;
}

PointVisit::Host PlanWindows::VisitHost() {
  PointVisit::Host host;
  host.navigator = host_.navigator;
  host.block = [this] { return Block(); };
  host.blockGeneration = [this] { return static_cast<unsigned>(host_.stereoPanel->blockGeneration); };
  host.groundPoints = [this] { return host_.triangulation().GroundPoints(); };
  // The middle of the plan view in world coordinates, when there is a view.
  host.planViewCentre = [this]() -> std::optional<pg::Vec2> {
    MainMonoWcsView* view = host_.cadView();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!view || !view->GetViewRect(x0, y0, x1, y1) || !(x1 > x0 && y1 > y0)) return std::nullopt;
    const PlanPoint w = DrawingToWorldXY(0.5 * (x0 + x1), 0.5 * (y0 + y1));
    return pg::Vec2{w.x, w.y};
  };
  return host;
}

}  // namespace lumetra
