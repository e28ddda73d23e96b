// The drawing panel's frame: its window, the canvas laid out and kept in step
// with the engine view, and the mouse over it routed to its owner.
#include "app/shell/drawing_panel.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/stereo_pair.h"

namespace lumetra {

namespace {

using qv3d::cadviews::MainMonoWcsView;

bool GetRect(const MainMonoWcsView& view, bool painted, PlanRect& r) {
  const bool ok = painted ? view.GetPaintedRect(r.xmin, r.ymin, r.xmax, r.ymax)
                          : view.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
  return ok && !r.Empty();
}

}  // namespace

// The canvas's routing over the engine view and the shell.
class DrawingPanel::Target : public CanvasTarget {
 public:
  Target(DrawingPanel& panel, MainMonoWcsView& view)
      : host_(panel.host_), state_(panel.state_), panel_(panel), view_(view) {}

  void EngineMove(double x, double y, int) override {
    if (host_.finePointing()) host_.pushMarkToEngine();
    if (!host_.stereoLinked()) host_.pushPlanInputHeight(x, y, false);
    double ox = 0, oy = 0, nx = 0, ny = 0;
    GLFWwindow* window = host_.window();
    if (window) glfwGetCursorPos(window, &ox, &oy);
    view_.SendMouseMove(x, y);
    if (window) glfwGetCursorPos(window, &nx, &ny);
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
  bool HostToolTakesPress() override { return host_.hostToolTakesPress(); }
  void HostToolReleased() override { host_.hostToolReleased(); }
  void PanStarted(double x, double y) override {
    view_.BeginPanPreview(x, y);
    PlanRect r;
    view_.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
    LogInfo("[plan-pan] start at %.0f,%.0f, view %.3f %.3f %.3f %.3f", x, y, r.xmin, r.ymin, r.xmax, r.ymax);
  }
  void PanMoved(double dx, double dy) override {
    const CanvasInputState& s = state_.input;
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
    if (!host_.stereoLinked()) {
      host_.pushPlanInputHeight(x, y, true);
      return;
    }
    host_.beforeEngineLeftPress(view_);
  }
  uint32_t PickEntity(double x, double y) override { return view_.EntityIdAtPixel(x, y); }
  uint32_t SelectionCount() const override { return view_.SelectionCount(); }
  bool IsSelected(uint32_t id) const override { return view_.IsEntitySelected(id); }
  void SelectOnly(uint32_t id) override { view_.SelectEntityById(id, true); }
  void RequestContextMenu(bool onSelection) override { panel_.OpenContextMenu(onSelection); }
  void ToggleStereoHold() override { host_.toggleStereoHold(); }
  void ToggleView3dAt(double x, double y) override { host_.toggleView3dAt(x, y); }
  void Wheel(WheelAction action, double wheel, double x, double y, int) override {
    imagestereo::StereoViewGeometry* geometry = host_.stereo().Geometry();
    switch (action) {
      case WheelAction::StepParallax:
        if (geometry) geometry->StepParallax(wheel, (ModifiersNow() & kModCtrl) != 0, 1.0);
        if (host_.markHeightChanged) host_.markHeightChanged();
        return;
      case WheelAction::ZoomStereo:
        host_.zoomStereoStep(std::pow(1.25, wheel));
        return;
      case WheelAction::ZoomStereoFine:
        host_.zoomStereoStep(std::pow(2.0, wheel / 4.0));
        return;
      case WheelAction::ZoomPlanAtPointer: {
        PlanRect painted;
        if (view_.GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax)) {
          const PlanPoint at = CanvasToDrawing(painted, state_.canvasWidth, state_.canvasHeight, x, y);
          host_.zoomPlanAtWheel(at.x, at.y, wheel);
        }
        return;
      }
      case WheelAction::ZoomEngine:
        view_.ZoomAtPixel(x, y, wheel > 0 ? 1 : -1);
        return;
    }
  }
  void Status(const std::string& text) override { host_.status(text); }

 private:
  DrawingPanel::Host& host_;
  DrawingPanelState& state_;
  DrawingPanel& panel_;
  MainMonoWcsView& view_;
};

std::array<double, 2> UncoveredCanvasPoint(const DrawingPanelState& p, double x, double y) {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
  const double bottom = p.canvasBottom - 12;
  if (!plan) return {x, std::min(y, bottom)};
  const auto front = std::find(g.Windows.begin(), g.Windows.end(), plan);
  // Each pass steps below the windows found over the point; a window the step
  // lands on is met on the next pass.
  for (int pass = 0; pass < 32 && y < bottom; ++pass) {
    bool moved = false;
    for (auto it = g.Windows.begin(); it != g.Windows.end(); ++it) {
      const ImGuiWindow* w = *it;
      if (w == plan || !w->WasActive || w->Hidden) continue;
      if (it < front && w->RootWindow != plan) continue;
      if (x >= w->Pos.x && x < w->Pos.x + w->Size.x && y >= w->Pos.y && y < w->Pos.y + w->Size.y) {
        y = w->Pos.y + w->Size.y + 12;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return {x, std::min(y, bottom)};
}

std::array<double, 2> PointerHomeOnCanvas(const DrawingPanelState& p) {
  const double cx = p.canvasLeft + 0.5 * (p.canvasRight - p.canvasLeft);
  const double cy = p.canvasTop + 0.5 * (p.canvasBottom - p.canvasTop);
  const std::array<double, 2> to = UncoveredCanvasPoint(p, cx, cy);
  if (to[1] > p.canvasTop + 0.75 * (p.canvasBottom - p.canvasTop)) return {cx, cy};
  return to;
}

ImVec2 ToolWindowPlace(const DrawingPanelState& p, bool planShown, float height, ImVec2 workPos, ImVec2 workSize,
                       float frameHeight) {
  ImVec2 at(workPos.x + 40, workPos.y + 40);
  if (planShown && p.canvasRight - p.canvasLeft > 200) at = ImVec2(p.canvasLeft + 12, p.canvasTop + 12);
  at.y = std::max(workPos.y + 8, std::min(at.y, workPos.y + workSize.y - frameHeight - 8 - height));
  return at;
}

DrawingPanel::DrawingPanel(Host host) : host_(std::move(host)) {}

void DrawingPanel::OpenContextMenu(bool onSelection) {
  contextMenu_ = true;
  state_.contextMenuOnSelection = onSelection;
}

void DrawingPanel::FrameBlock(bool forced) {
  frameBlock_ = true;
  if (forced) frameBlockForced_ = true;
}

void DrawingPanel::FrameBlockNow() {
  FrameBlock(true);
  frameBlockNow_ = true;
}

void DrawingPanel::Recentre(double x, double y, double metresPerPixel) {
  recentre_ = true;
  recentreX_ = x;
  recentreY_ = y;
  recentreMetresPerPixel_ = metresPerPixel;
}

void DrawingPanel::DrawContextMenu() {
  if (contextMenu_) {
    ImGui::OpenPopup("##PlanContext");
    contextMenu_ = false;
  }
  host_.drawContextMenu();
}

void DrawingPanel::Draw() {
  DrawingPanelState& p = state_;
  if (!BeginWindow()) return;
  DrawToolsColumn();
  const PlanCanvas canvas = LayOutCanvas();
  const ImVec2 origin = canvas.origin, size = canvas.size;
  // Before either view: a height chosen with the stereo off goes to the mark
  // under the plan's mouse or the 3D view's last click.
  host_.beforePlanView();
  if (host_.drawView3d(canvas)) {
    ImGui::End();
    return;
  }

  MainMonoWcsView* view = host_.cadView();
  if (view) UpdatePlanView(*view, canvas);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  PlanRect painted;
  const bool isPainted = view && GetRect(*view, true, painted);
  draw->AddRectFilled(canvas.origin, canvas.end, IM_COL32(22, 35, 49, 255));
  host_.drawLayersUnder(draw, canvas, painted, isPainted);
  if (view && host_.settings().planShowCad && view->TextureId() != 0) DrawEnginePicture(draw, canvas, *view);
  host_.drawLayersOver(draw, canvas, painted, isPainted);
  CanvasFrameInput in = ReadInput(canvas, view, painted, isPainted);
  RouteInput(in, draw, canvas, view, painted);

  DrawContextMenu();
  p.centreX = origin.x + 0.5f * size.x;
  p.centreY = origin.y + 0.5f * size.y;
  CountHintTimes(in, canvas);
  DrawMarks(draw, canvas, view, in);
  host_.drawTriad(origin.x, origin.y, size.x, size.y);
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || in.hovered) host_.drawingKeys();
  ImGui::End();
}

// The panel's window, titled with the project's name; false (and nothing to
// end) while it is hidden.
bool DrawingPanel::BeginWindow() {
  std::string title = Translate("lmtr.drawing.title");
  title += " - ";
  title += host_.projectName();
  title += "###Drawing";
  if (focus_) {
    focus_ = false;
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
void DrawingPanel::DrawToolsColumn() {
  DrawingPanelState& p = state_;
  p.toolbarTop = ImGui::GetCursorScreenPos().y;
  host_.drawToolbar();
  p.toolbarRight = ImGui::GetItemRectMax().x;
  const float snapTop = ImGui::GetCursorScreenPos().y;
  host_.drawSnapBar();
  // The bar is shown when it took a row.
  const bool snapDrawn = ImGui::GetCursorScreenPos().y > snapTop;
  p.snapRowTop = snapDrawn ? snapTop : 0;
  p.snapRowRight = snapDrawn ? ImGui::GetItemRectMax().x : 0;

  const float available = ImGui::GetContentRegionAvail().y;
  p.sideToolsWidth = std::clamp(p.sideToolsWidth, 64.0f, 420.0f);
  ImGui::BeginChild("##cadSideTools", ImVec2(p.sideToolsWidth, std::max(available, 1.0f)), false);
  host_.drawSideTools();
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
PlanCanvas DrawingPanel::LayOutCanvas() {
  DrawingPanelState& p = state_;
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
  host_.canvasSized(c.W, c.H);
  return c;
}

// The engine view's size and frame for this frame: a kept view restored, the
// rectangle refitted to the panel, the framing, centring and recentring asked
// for, then the engine's update.
void DrawingPanel::UpdatePlanView(MainMonoWcsView& view, const PlanCanvas& canvas) {
  const int W = canvas.W, H = canvas.H;
  const double canvasAspect = double(W) / double(H);
  view.SetImageSize(W, H);
  view.DisableAutoPan();
  // A drawing reopened after an import or a change of levels keeps the view it had.
  if (PlanRect kept; host_.takeRestoredView(&kept)) {
    frameBlock_ = false;
    view.SetViewRect(kept.xmin, kept.ymin, kept.xmax, kept.ymax);
    LogInfo("[plan] the view before the import given again: %.3f %.3f .. %.3f %.3f", kept.xmin, kept.ymin, kept.xmax,
            kept.ymax);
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
  if (centreOnCursor_) {
    host_.centreOnCursor(canvasAspect);
  } else if (frameBlock_) {
    FrameOnBlock(canvasAspect);
  }
  if (recentre_ && !frameBlock_ && GetRect(view, false, rect)) {
    const double halfW = 0.5 * W * recentreMetresPerPixel_;
    const double halfH = 0.5 * H * recentreMetresPerPixel_;
    if (halfW > 0 && halfH > 0) {
      view.SetViewRect(recentreX_ - halfW, recentreY_ - halfH, recentreX_ + halfW, recentreY_ + halfH);
    }
    recentre_ = false;
  }
  host_.beforeEngineUpdate(view);
  view.Update();
  // A zoom command left the 3D view to frame the plan: back to 3D on the new frame.
  if (reenterView3d_ && !frameBlock_ && !centreOnCursor_ && !recentre_) {
    reenterView3d_ = false;
    host_.toggleView3d();
  }
}

void DrawingPanel::FrameOnBlock(double canvasAspect) {
  StereoLink& stereo = host_.stereo();
  const pg::PhotoBlock* block = stereo.Block();
  if (!stereo.HasBlock() || !block) {
    frameBlock_ = host_.drawingReady();
    return;
  }
  const std::optional<double> ground = stereo.EstimatedGround();
  const bool now = frameBlockNow_;
  frameBlockNow_ = false;
  if (!ground && !stereo.GroundEstimateFinished()) {
    // Asked for at once (the plan's menu): the block is framed now on its
    // images' plan positions; the request stays, forced, for the footprints
    // once the ground is known.
    if (now) FrameBlockExtent(BlockPlanExtent(*block, std::nullopt), false, true, canvasAspect);
    return;
  }
  frameBlock_ = false;
  const bool forced = frameBlockForced_;
  frameBlockForced_ = false;
  FrameBlockExtent(BlockPlanExtent(*block, ground), ground.has_value(), forced, canvasAspect);
}

void DrawingPanel::FrameBlockExtent(PlanRect extent, bool groundKnown, bool forced, double canvasAspect) {
  if (!groundKnown && extent.xmax >= extent.xmin) extent = WidenForUnknownGround(extent);
  MainMonoWcsView* view = host_.cadView();
  if (!view || !(extent.xmax >= extent.xmin && extent.ymax >= extent.ymin) || !(canvasAspect > 0)) return;
  // In a map system turned against the world two corners do not bound the
  // extent in the drawing: the box of all four does.
  extent = BoxOfCorners(extent, host_.worldToDrawing);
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

// The engine's picture of the drawing over the canvas.
void DrawingPanel::DrawEnginePicture(ImDrawList* draw, const PlanCanvas& canvas, MainMonoWcsView& view) {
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
CanvasFrameInput DrawingPanel::ReadInput(const PlanCanvas& canvas, MainMonoWcsView* view, const PlanRect& painted,
                                         bool isPainted) {
  DrawingPanelState& p = state_;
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
  in.linked = host_.stereoLinked();
  in.painted = isPainted;
  in.engineEditing = view && view->IsEditing();
  in.planSync = host_.settings().stereoPlanSync;
  in.finePointing = host_.finePointing();
  if (const imagestereo::StereoViewGeometry* g = host_.stereo().Geometry()) in.stereoPixelSize = g->metresPerPixel;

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
            "armed %d, forwarded %d, window under it %s",
            phase == 0 ? "press" : "release", io.MousePos.x - origin.x, io.MousePos.y - origin.y, in.hovered,
            in.clicked[1], in.valid, in.engineEditing, p.input.rightPending, p.input.rightForwarded,
            GImGui->HoveredWindow ? GImGui->HoveredWindow->Name : "(none)");
  }
  if (in.hovered && in.valid) p.mouseOverDrawingView = true;
  p.planMouseValid = false;
  if (in.hovered && in.valid && isPainted) {
    const PlanPoint at = CanvasToDrawing(painted, W, H, in.lx, in.ly);
    p.planMouseX = at.x;
    p.planMouseY = at.y;
    p.planMouseValid = true;
  }
  if (!host_.stereoEnabled()) host_.stereoOff();
  if (!in.linked) host_.endFinePointing();
  return in;
}

// The frame's mouse to its owner: the plan-stereo coupling, the dense area's
// tracing, the vertex picker, the zoom and pan tools, then the engine (or the
// floating mark's position, while the mouse works elsewhere).
void DrawingPanel::RouteInput(CanvasFrameInput& in, ImDrawList* draw, const PlanCanvas& canvas,
                              MainMonoWcsView* view, const PlanRect& painted) {
  DrawingPanelState& p = state_;
  const ImVec2 origin = canvas.origin;
  const int W = canvas.W, H = canvas.H;
  const ImGuiIO& io = ImGui::GetIO();
  const bool isPainted = in.painted;
  if (in.linked) {
    // A visit made with the stereo off goes on now, when the plan shows its point.
    PlanRect shown;
    if (!view || !GetRect(*view, false, shown)) shown = PlanRect{};
    host_.runPendingVisit(&shown);
  }
  if (p.warpCoolDown > 0) --p.warpCoolDown;
  if (in.linked) host_.couple(in, isPainted ? painted : PlanRect{}, in.lx, in.ly);

  // While the tutorial drives the plan, the operator's mouse reaches neither the
  // drawing nor the plan's tools (the scene's own pointer does, through the
  // tutorial): a click over the plan pauses the scene, and the mouse is the
  // operator's again. Only the release of a press the engine heard before goes on.
  if (host_.tutorialOwnsInput()) {
    if (in.hovered && (in.clicked[0] || in.clicked[1])) host_.pauseTutorial();
    for (int button : {0, 1}) {
      bool& forwarded = button == 0 ? p.input.leftForwarded : p.input.rightForwarded;
      if (!forwarded || !in.released[button] || !view) continue;
      view->SendMouseButton(button, false, in.lx, in.ly);
      forwarded = false;
    }
    return;
  }

  // While the dense area is traced, the plan's left and right clicks are its.
  if (in.hovered && in.valid && isPainted && (in.clicked[0] || in.clicked[1])) {
    const PlanPoint world = host_.drawingToWorld(p.planMouseX, p.planMouseY);
    if (host_.areaClick(in.clicked[0], in.clicked[1], world.x, world.y)) {
      in.clicked[0] = in.clicked[1] = false;
      in.released[0] = in.released[1] = false;
    }
  }
  // While the vertices window is open, a click near a vertex marker picks it.
  if (in.hovered && in.valid && isPainted && in.clicked[0] &&
      host_.pickVertex(io.MousePos.x, io.MousePos.y, origin.x, origin.y, painted, W, H)) {
    in.clicked[0] = false;
    in.released[0] = false;
  }
  // The plan's zoom-window and pan tools take the mouse while on.
  const bool zoomToolOwns = in.valid && host_.zoomToolOwns(in, draw, canvas);
  const bool active = !zoomToolOwns && in.valid && (in.hovered || CanvasLatched(p.input, in.planToolDrag));
  if (active && view) {
    Target target(*this, *view);
    RouteCanvasMouse(p.input, in, target);
    // While a tool runs over the plan, the cursor the engine asks for: its
    // cross-hair alone (the canvas draws the cross), or the pan hand.
    if (in.hovered && view->HasActiveTool()) {
      const int shape = view->EngineCursor();
      if (shape == 1 || shape == 3) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
      if (shape == 2) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    }
  } else if (view && in.linked && isPainted && !host_.stereoHeld()) {
    // The engine's rubber band and snapping follow the floating mark while the
    // mouse works elsewhere.
    if (const auto world = host_.stereo().Geometry()->CursorWorldPoint()) {
      const PlanPoint drawing = host_.worldToDrawing(world->x, world->y);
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

bool PointerOnOverviewWindow() {
  const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
  return hovered && hovered == ImGui::FindWindowByName("###Overview");
}

// How long the mouse has been away from the plan, or resting in its edge
// band, for the hints inside the stereo.
void DrawingPanel::CountHintTimes(const CanvasFrameInput& in, const PlanCanvas& canvas) {
  DrawingPanelState& p = state_;
  const ImGuiIO& io = ImGui::GetIO();
  const int W = canvas.W, H = canvas.H;
  const double dt = std::max(0.0f, io.DeltaTime);
  p.secondsAway =
      in.linked && !in.hovered && !host_.stereoHeld() && !PointerOnOverviewWindow() ? p.secondsAway + dt : 0.0;
  const double band = std::max(24.0, 0.06 * std::min(W, H));
  const double mx = (io.MousePos.x - canvas.origin.x) * canvas.scale;
  const double my = (io.MousePos.y - canvas.origin.y) * canvas.scale;
  const bool inBand = mx < band || my < band || mx > W - band || my > H - band;
  p.secondsInEdge = in.linked && in.hovered && in.valid && !host_.finePointing() && !p.input.panning &&
                            !host_.edgePanRolling() && inBand
                        ? p.secondsInEdge + dt
                        : 0.0;
}

// The panel's own cross-hair at the engine's input point, when the engine's
// picture (which carries its cursor) is not shown, and the held-stereo hint.
void DrawingPanel::DrawMarks(ImDrawList* draw, const PlanCanvas& canvas, MainMonoWcsView* view,
                             const CanvasFrameInput& in) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = canvas.origin, size = canvas.size, end = canvas.end;
  CrossHairInputs cross;
  cross.cadShown = host_.settings().planShowCad;
  cross.drawingReady = view && host_.drawingReady();
  cross.hovered = in.hovered;
  cross.valid = in.valid;
  cross.finePointing = host_.finePointing();
  cross.mouseX = io.MousePos.x;
  cross.mouseY = io.MousePos.y;
  cross.inputX = in.lx;
  cross.inputY = in.ly;
  cross.originX = origin.x;
  cross.originY = origin.y;
  cross.scale = canvas.scale;
  if (const std::optional<PlanPoint> at = PanelCrossHairAt(cross)) {
    const float cx = float(at->x), cy = float(at->y);
    draw->PushClipRect(origin, end, true);
    draw->AddLine(ImVec2(cx - 40 + 1, cy + 1), ImVec2(cx + 40 + 1, cy + 1), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx + 1, cy - 40 + 1), ImVec2(cx + 1, cy + 40 + 1), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx - 40, cy), ImVec2(cx + 40, cy), IM_COL32(255, 255, 255, 255));
    draw->AddLine(ImVec2(cx, cy - 40), ImVec2(cx, cy + 40), IM_COL32(255, 255, 255, 255));
    draw->PopClipRect();
  }

  if (host_.stereoEnabled() && host_.stereoHeld()) {
    const char* hint = Translate("lmtr.status.stereo_held");
    const ImVec2 text = ImGui::CalcTextSize(hint);
    const ImVec2 at(origin.x + 0.5f * (size.x - text.x), end.y - 14 - text.y);
    draw->AddRectFilled(ImVec2(at.x - 8, at.y - 4), ImVec2(at.x + text.x + 8, at.y + text.y + 4),
                        IM_COL32(20, 20, 20, 210), 4);
    draw->AddText(at, IM_COL32(255, 200, 80, 255), hint);
  }
}

void DrawingPanel::DrawStereoOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                    const PlanRect& painted) {
  StereoLink& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (!host_.stereoEnabled() || !stereo.HasPair() || !g || !g->ready || painted.Empty()) return;
  const int W = state_.canvasWidth, H = state_.canvasHeight;
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  auto screen = [&](double wx, double wy) {
    const PlanPoint d = host_.worldToDrawing(wx, wy);
    const PlanPoint c = DrawingToCanvas(painted, W, H, d.x, d.y);
    return ImVec2(left + float(c.x) / scale, top + float(c.y) / scale);
  };
  auto outline = [&](const std::vector<pg::Vec2>& corners, ImU32 colour, float thickness) {
    if (corners.size() < 2) return;
    std::vector<ImVec2> points;
    for (const pg::Vec2& c : corners) points.push_back(screen(c.x, c.y));
    draw->AddPolyline(points.data(), int(points.size()), colour, ImDrawFlags_Closed, thickness);
  };
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  const double mark = g->MarkHeight();
  const AppSettings& settings = host_.settings();
  if (settings.stereoPlanFootprints) {
    for (int eye = 0; eye < 2; ++eye) outline(g->EyeFootprintAt(eye, mark, 0), IM_COL32(111, 245, 228, 144), 1);
    if (g->pair) outline(g->pair->ModelArea(mark, 0.1), IM_COL32(255, 216, 48, 224), 2);
  }
  // What the stereo output shows: its picture around the mark (or the view's
  // centre) cast to the ground; without an output, the stereo view's own.
  int outputWidth = 0, outputHeight = 0;
  if (host_.stereoOutputSize && host_.stereoOutputSize(outputWidth, outputHeight)) {
    outline(g->ScreenRectCorners(outputWidth, outputHeight, settings.stereoFixedMark), IM_COL32(255, 255, 255, 144),
            1.5f);
  } else if (settings.stereoPlanFootprints) {
    outline(g->ViewportCorners(), IM_COL32(255, 255, 255, 96), 1);
  }
  if (const auto c = g->CursorWorldPoint()) {
    const ImVec2 at = screen(c->x, c->y);
    const ImU32 colour = IM_COL32(255, 64, 255, 255);
    draw->AddCircle(at, 7, colour, 24, 2);
    if (host_.drawAutoZIndicator) host_.drawAutoZIndicator(draw, at.x, at.y, 12);
    draw->AddLine(ImVec2(at.x - 12, at.y), ImVec2(at.x + 12, at.y), colour, 1.5f);
    draw->AddLine(ImVec2(at.x, at.y - 12), ImVec2(at.x, at.y + 12), colour, 1.5f);
  }
  draw->PopClipRect();
}

void DrawingPanel::DrawFreeZoneFrame(ImDrawList* draw, float left, float top, float width, float height) {
  StereoLink& stereo = host_.stereo();
  if (!host_.stereoLinked() || stereo.Navigation() != StereoNavigation::Images || !stereo.FreeZoneOn()) return;
  const float m = float((1.0 - stereo.FreeZoneSize()) / 2.0);
  const ImVec2 a(left + m * width, top + m * height), b(left + (1 - m) * width, top + (1 - m) * height);
  const ImU32 shade = IM_COL32(0, 0, 0, 40);
  draw->AddRectFilled(ImVec2(left, top), ImVec2(left + width, a.y), shade);
  draw->AddRectFilled(ImVec2(left, b.y), ImVec2(left + width, top + height), shade);
  draw->AddRectFilled(ImVec2(left, a.y), ImVec2(a.x, b.y), shade);
  draw->AddRectFilled(ImVec2(b.x, a.y), ImVec2(left + width, b.y), shade);
  draw->AddRect(a, b, IM_COL32(61, 230, 211, 112), 0, 0, 1.5f);
}

}  // namespace lumetra
