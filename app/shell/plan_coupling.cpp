// The plan and the stereo in step, on the drawing panel: the plan follows the
// stereo cursor, the cursor follows the mouse, fine pointing, edge roaming,
// the stereo trip, a height chosen with the stereo off, the engine's display
// height and the scale helpers.
#include "app/shell/plan_coupling.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/shell_clock.h"
#include "app/shell/simulated_input.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

// The view and both points are in drawing coordinates. A move of at most half a plan pixel since
// the last point is ignored. Beyond that, planSync re-centres on each move, while without it the
// point must leave the middle 80 percent: in a view 100 m wide, it must be more than 40 m from the
// centre.
bool PlanFollowsCursor(const PlanRect& view, double x, double y, bool lastValid, double lastX, double lastY,
                       double planMetresPerPixel, bool planSync) {
  if (view.Empty()) return false;
  if (lastValid && std::hypot(x - lastX, y - lastY) <= 0.5 * planMetresPerPixel) return false;
  if (planSync) return true;
  const double cx = 0.5 * (view.xmin + view.xmax), cy = 0.5 * (view.ymin + view.ymax);
  return std::fabs(x - cx) > 0.8 * 0.5 * view.Width() || std::fabs(y - cy) > 0.8 * 0.5 * view.Height();
}

// There are two separate grounds for fine pointing. Roaming needs no engine tool but waits for the
// warp cool-down; the setting needs an active tool, and either plan sync or a stereo pixel finer
// than the plan's. The factor 0.999 keeps equal scales with rounding noise from counting as finer.
// A held stereo or a middle-button pan rules out both.
bool FinePointingWanted(const FinePointingInputs& in) {
  const bool pointing = in.valid && in.hoveredOrLatched && !in.middlePan;
  const bool byRoaming = in.roaming && !in.held && in.painted && in.stereoPixel > 0 && pointing && in.coolDownOver;
  const bool bySetting = in.finePointingSetting && !in.held && in.engineToolActive && in.painted &&
                         in.stereoPixel > 0 && (in.planSync || in.stereoPixel < 0.999 * in.planPixel) && pointing;
  return byRoaming || bySetting;
}

namespace {

// The pointer has not moved since the program put it where it is.
bool PointerStillWhereWarped(DrawingPanelState& p, float x, float y) {
  if (!p.pointerWarped) return false;
  if (std::fabs(x - p.warpedX) < 0.75f && std::fabs(y - p.warpedY) < 0.75f) return true;
  // The first real move ends the hold for good, so passing over the same spot later does not stop
  // the mark again.
  p.pointerWarped = false;
  return false;
}

}  // namespace

// Width in pixels of the border strip that rolls the view. A free zone of 0.8 on a 1000 pixel side
// leaves (1 - 0.8) / 2 * 1000 = 100 pixels at each end. Otherwise it is 6 percent of the shorter
// side but at least 24: a canvas of 800 by 600 gives 36.
double EdgeBand(bool freeZone, double freeZoneSize, int size, int width, int height) {
  if (freeZone) return (1.0 - freeZoneSize) / 2.0 * size;
  return std::max(24.0, 0.06 * std::min(width, height));
}

// Zero in the middle, falling to -1 at the near edge and rising to 1 at the far one. With a band
// of 100 on a size of 1000, m = 50 gives -0.5 and m = 950 gives 0.5. Beyond the edge the value
// passes 1, so the caller clamps it. The negated test also turns away a NaN band.
double EdgeFactor(double m, double band, int size) {
  if (!(band > 0)) return 0;
  if (m < band) return -(band - m) / band;
  if (m > size - band) return (m - (size - band)) / band;
  return 0;
}

// Gives the factor for the view's width. A positive a is the wanted size of a plan pixel and wins
// over b, which is a relative zoom step. With 1000 pixels, a view 400 m wide and a = 0.2 the
// factor is 0.5, and b = 2 gives 0.5 as well. Zero means that no scale can be given, and
// SetPlanScale then leaves the view alone.
double PlanScaleFactor(int canvasWidth, double viewWidth, double a, double b) {
  if (a > 0) return viewWidth > 0 ? canvasWidth * a / viewWidth : 0;
  if (b > 0) return 1.0 / b;
  return 0;
}

PlanRect ScaleAbout(const PlanRect& r, double g, double x, double y) {
  return {x + (r.xmin - x) * g, y + (r.ymin - y) * g, x + (r.xmax - x) * g, y + (r.ymax - y) * g};
}

// Normally the view goes straight to the target pixel size. When the wheel turns outwards and the
// target is no coarser than the current scale, that would zoom in or stand still, so the view
// widens by the plain step instead: wheel = -4 gives a factor of 2.
double WheelPlanFactor(double wheel, double target, double current, int canvasWidth, double viewWidth) {
  if (wheel < 0 && target <= current) return std::pow(2.0, -wheel / 4.0);
  return viewWidth > 0 ? canvasWidth * target / viewWidth : 0;
}

// Reading the request also clears it, so one switch of roaming leads to one warp at most.
bool PlanStereoCoupler::TakePointerToCentre() {
  if (!state_.roamingJustSwitched) return false;
  state_.roamingJustSwitched = false;
  return true;
}

bool PlanStereoCoupler::TakeResume() {
  if (!resume_) return false;
  resume_ = false;
  return true;
}

void PlanStereoCoupler::DropPointerRequests() {
  resume_ = false;
  pointerToMark_ = false;
}

void PlanStereoCoupler::ToggleFinePointing() {
  AppSettings& settings = host_.settings();
  settings.stereoFinePointing = !settings.stereoFinePointing;
  host_.status(Translate(settings.stereoFinePointing ? "lmtr.status.fine_on" : "lmtr.status.fine_off"));
  LogInfo("[fine-pointing] %s by the operator", settings.stereoFinePointing ? "enabled" : "disabled");
  host_.saveSettings("fine pointing switched");
}

void PlanStereoCoupler::SetRoaming(bool on, const char* reason) {
  if (host_.navigatorRoaming() == on) return;
  host_.setNavigatorRoaming(on, reason ? reason : "?");
  // Read back from the navigator instead of copied from the argument, so roaming_ matches what the
  // navigator really does.
  roaming_ = host_.navigatorRoaming();
  // Set on switching off too. Couple then moves the pointer only if it is over the plan.
  state_.roamingJustSwitched = true;
}

void PlanStereoCoupler::FollowNavigatorRoaming(bool wasOn, bool centreRequested) {
  const bool on = host_.navigatorRoaming();
  // Roaming just on, or the pointer on the stereo monitor while roaming: the
  // pointer to the plan's centre.
  if (on && (!wasOn || centreRequested)) state_.roamingJustSwitched = true;
  roaming_ = on;
}

void PlanStereoCoupler::StereoSwitched(bool on) {
  state_.stereoSwitched = true;
  if (on) {
    // Switching on only arms the height. ApplyHeightChosenWithStereoOff carries it out later, once
    // the pair and its geometry are ready.
    stereoOffHeight_.apply = stereoOffHeight_.chosen;
    return;
  }
  stereoOffHeight_.apply = false;
  state_.stereoResumed = false;
  // Goes through SetRoaming so that the navigator is told too, not just the local flag.
  if (roaming_) SetRoaming(false, "the stereo is off");
  finePointing_ = false;
  state_.edgePan.Reset();
}

// The end of a hold leaves a request in resume_, and Couple answers it by putting the pointer onto
// the mark. Without that, the mouse follow could pull the mark to wherever the pointer was left.
void PlanStereoCoupler::HoldChanged(bool held) {
  state_.stereoResumed = !held;
  if (held) finePointing_ = false;
  else resume_ = true;
}

void PlanStereoCoupler::CommandEscaped() { state_.lastCommandEsc = SteadySeconds(); }

// The point is stored in world coordinates; Couple converts it to the drawing's system when it
// measures how far the mark has moved.
void PlanStereoCoupler::SetFollowPoint(double x, double y) {
  state_.lastFollowValid = true;
  state_.lastFollowX = x;
  state_.lastFollowY = y;
}

std::optional<double> PlanStereoCoupler::HeightSetWithStereoOff() const {
  if (!stereoOffHeight_.chosen) return std::nullopt;
  return stereoOffHeight_.height;
}

void PlanStereoCoupler::SetHeightWithStereoOff(double z) {
  stereoOffHeight_.height = z;
  stereoOffHeight_.chosen = true;
}

// May be called repeatedly: while the pair or geometry is not ready it returns with the request
// still armed. If the stereo went off again, only the request is dropped; the chosen height
// remains and is armed at the next switch-on.
void PlanStereoCoupler::ApplyHeightChosenWithStereoOff() {
  if (!stereoOffHeight_.apply) return;
  if (!host_.stereoOn()) {
    stereoOffHeight_.apply = false;
    return;
  }
  StereoLink& stereo = host_.stereo();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (!stereo.HasPair() || !g || !g->ready) return;
  // The mark goes where the operator points: the plan mouse, or in the 3D
  // view its last click on the ground; else it stays over its point.
  const DrawingPanelState& p = host_.panel();
  const ObliqueView* view3d = host_.view3d ? host_.view3d() : nullptr;
  const std::optional<pg::Vec3> cursor = g->CursorWorldPoint();
  double x = cursor ? cursor->x : 0, y = cursor ? cursor->y : 0;
  std::optional<PlanPoint> drawingPoint;
  if (view3d) {
    if (const auto click = view3d->ClickGroundPoint()) drawingPoint = PlanPoint{(*click)[0], (*click)[1]};
  } else if (p.planMouseValid) {
    drawingPoint = PlanPoint{p.planMouseX, p.planMouseY};
  }
  if (drawingPoint) {
    const PlanPoint w = host_.drawingToWorld(drawingPoint->x, drawingPoint->y);
    x = w.x;
    y = w.y;
  }
  // The height was chosen in the drawing: the mark takes it in the world.
  double z = stereoOffHeight_.height;
  // The difference between world and drawing height at the cursor is added to the chosen height.
  // If the cursor is at 150 in the world and 100 in the drawing, a chosen 110 becomes 160. Without
  // a cursor or a converter the height is taken as it is.
  if (cursor && host_.worldToDrawingHeight) z += cursor->z - host_.worldToDrawingHeight(cursor->x, cursor->y, cursor->z);
  stereo.MoveToPlanPoint(x, y, z, host_.settings().stereoFixedMark);
  g->SetMarkHeight(z);
  stereo.RememberCursorPoint();
  if (host_.markHeightChanged) host_.markHeightChanged();
  stereoOffHeight_.apply = false;
  stereoOffHeight_.chosen = false;
  LogInfo("[stereo] the mark at the elevation set with the stereo off: %.3f", z);
}

// Takes framebuffer pixels counted from the canvas corner. ImGui's positions are in window units,
// hence the division: at a scale of 2, pixel 400 lies 200 units right of canvasLeft. Subtracting
// the viewport's origin makes the result relative to the window, as WarpPointer expects.
void PlanStereoCoupler::WarpPointerToCanvas(double px, double py) {
  const DrawingPanelState& p = host_.panel();
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const double sx = p.canvasLeft + px / scale, sy = p.canvasTop + py / scale;
  WarpPointer(sx - viewport->Pos.x, sy - viewport->Pos.y);
}

void PlanStereoCoupler::WarpPointer(double x, double y) {
  // The stereo output's pointer lock belongs to the display side; a pointer
  // the photogrammetric mouse holds is held at the new point; otherwise the
  // window library places the pointer.
  const bool held = host_.placeHeldPointer && host_.placeHeldPointer(int32_t(std::round(x)), int32_t(std::round(y)));
  if (GLFWwindow* window = host_.window ? host_.window() : nullptr; window && !held) {
    glfwSetCursorPos(window, std::round(x), std::round(y));
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Built from the same rounded values that were sent to the window, back in ImGui's coordinates.
  // PointerStillWhereWarped compares the mouse with these, so an unrounded point would use up part
  // of its tolerance.
  const float sx = float(std::round(x)) + viewport->Pos.x, sy = float(std::round(y)) + viewport->Pos.y;
  // A self-test's pointer stands for the system's: it is moved with it.
  SimulatedInput& simulated = host_.simulated();
  if (simulated.mouse) {
    simulated.mouseX = sx;
    simulated.mouseY = sy;
  }
  // Where the pointer was put: until it moves from there the mark stays,
  // whatever fraction of a plan pixel the whole pixel leaves between them.
  DrawingPanelState& p = host_.panel();
  p.pointerWarped = true;
  p.warpedX = sx;
  p.warpedY = sy;
}

// Pass either a, the wanted metres per plan pixel, or b, a relative step, with the other one zero.
// Without a view, a usable rectangle or a positive factor the plan stays unchanged.
void PlanStereoCoupler::SetPlanScale(double a, double b) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  if (!view) return;
  const int canvasWidth = host_.panel().canvasWidth;
  PlanRect r;
  if (!view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty() || canvasWidth <= 0) return;
  const double g = PlanScaleFactor(canvasWidth, r.Width(), a, b);
  if (!(g > 0)) return;
  // The zoom is centred on the mark while it is in view, so that it keeps its pixel. A mark
  // outside the view would drag the picture away from what the operator sees, so the view's centre
  // serves then.
  double x = 0.5 * (r.xmin + r.xmax), y = 0.5 * (r.ymin + r.ymax);
  const imagestereo::StereoViewGeometry* geometry = host_.stereo().Geometry();
  if (geometry && geometry->ready) {
    if (const auto c = geometry->CursorWorldPoint()) {
      const PlanPoint d = host_.worldToDrawing(c->x, c->y);
      if (d.x >= r.xmin && d.x <= r.xmax && d.y >= r.ymin && d.y <= r.ymax) {
        x = d.x;
        y = d.y;
      }
    }
  }
  const PlanRect s = ScaleAbout(r, g, x, y);
  view->SetViewRect(s.xmin, s.ymin, s.xmax, s.ymax);
  view->RequestRepaint();
}

bool PlanStereoCoupler::CentrePlanOnCursor(double aspect) {
  imagestereo::StereoViewGeometry* g = host_.stereo().Geometry();
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  if (!g || !view || !(aspect > 0)) return false;
  const auto cursor = g->CursorWorldPoint();
  if (!cursor) return false;
  // Inverted extremes, so that the first corner sets all four bounds.
  double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
  for (const pg::Vec2& c : g->ViewportCorners()) {
    xmin = std::min(xmin, c.x);
    ymin = std::min(ymin, c.y);
    xmax = std::max(xmax, c.x);
    ymax = std::max(ymax, c.y);
  }
  PlanRect shown;
  view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax);
  const double f = PlanWidthOnCursor(xmax - xmin, ymax - ymin, aspect, shown.Width());
  // Without a usable width the plan stays where it is but the result is still true; false is kept
  // for a missing view, geometry or cursor, or a bad aspect.
  if (!(f > 0)) return true;
  const PlanPoint c = host_.worldToDrawing(cursor->x, cursor->y);
  // The height follows from the aspect: a width of 300 m at an aspect of 1.5 shows 200 m from
  // bottom to top.
  view->SetViewRect(c.x - 0.5 * f, c.y - 0.5 * f / aspect, c.x + 0.5 * f, c.y + 0.5 * f / aspect);
  LogInfo("[stereo] plan centred on the cursor %.3f %.3f, %.1f m wide", c.x, c.y, f);
  return true;
}

void PlanStereoCoupler::ZoomPlanAtWheel(double x, double y, double wheel) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  StereoLink& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* geometry = stereo.Geometry();
  const int canvasWidth = host_.panel().canvasWidth;
  PlanRect r;
  if (!view || !geometry || !view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty() || canvasWidth <= 0 ||
      !(geometry->Magnification() > 0)) {
    return;
  }
  // Four wheel steps double or halve the scale, since 2^(4/4) = 2. The target is the stereo's
  // pixel size after that step, carried over to the plan by the ratio between the two.
  const double target = stereo.StereoPixelSizeAtStep(std::pow(2.0, wheel / 4.0)) * stereo.PlanToStereoRatio();
  const double current = r.Width() / canvasWidth;
  const double m = WheelPlanFactor(wheel, target, current, canvasWidth, r.Width());
  if (!(m > 0)) return;
  // x and y are drawing coordinates, and the ground there stays under its pixel during the zoom.
  const PlanRect s = ScaleAbout(r, m, x, y);
  view->SetViewRect(s.xmin, s.ymin, s.xmax, s.ymax);
  view->RequestRepaint();
}

// Ground metres per second that equal half the stereo picture's width: 0.1 m per pixel on an
// output 1920 pixels wide gives 96. Zero means that the size or scale is unknown, and the edge
// roaming then takes a speed from the plan's width.
double PlanStereoCoupler::FreeZoneRollSpeed() const {
  int width = 0, height = 0;
  if (!host_.stereoOutputSize || !host_.stereoOutputSize(width, height) || width <= 0) return 0;
  const imagestereo::StereoViewGeometry* g = host_.stereo().Geometry();
  if (!g || !(g->metresPerPixel > 0)) return 0;
  return 0.5 * g->metresPerPixel * width;
}

void PlanStereoCoupler::ZoomStereoStep(double k) {
  if (!(k > 0)) return;
  StereoLink& stereo = host_.stereo();
  // Without sync the stereo takes the step itself. With sync only the plan or the 3D view is
  // scaled here, and the stereo follows that scale; stepping both would apply the zoom twice.
  if (!host_.settings().stereoPlanSync || !host_.drawingReady()) {
    stereo.StepMagnification(k > 1);
    return;
  }
  const imagestereo::StereoViewGeometry* geometry = stereo.Geometry();
  const double t = geometry && geometry->ready ? stereo.StereoPixelSizeAtStep(k) * stereo.PlanToStereoRatio() : 0;
  if (ObliqueView* view3d = host_.view3d()) {
    // The 3D view stands in for the plan: it takes the step, and the stereo
    // follows its scale on the next frame.
    const std::optional<double> c = view3d->MetresPerPixel();
    // Zoom takes a factor for the pixel size, so values above 1 show more ground. When zooming
    // out, a target no coarser than the present scale would go the wrong way: with k = 0.5, t =
    // 0.4 and c = 0.5 the quotient is 0.8, which zooms in. The plain step 1 / k = 2 is used
    // instead.
    if (c && *c > 0 && t > 0 && !(k < 1 && t <= *c)) {
      view3d->Zoom(t / *c);
    } else {
      view3d->Zoom(1 / k);
    }
    return;
  }
  const int canvasWidth = host_.panel().canvasWidth;
  PlanRect r;
  const bool hasView = host_.cadView()->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) && !r.Empty();
  const double c = hasView && canvasWidth > 0 ? r.Width() / canvasWidth : 0;
  // The same guard as for the 3D view, with the plan's own pixel size as c.
  if (t > 0 && !(k < 1 && c >= t)) {
    SetPlanScale(t, 0);
  } else {
    SetPlanScale(0, k);
  }
}

void PlanStereoCoupler::StereoOneToOne() {
  StereoLink& stereo = host_.stereo();
  stereo.ZoomOneToOne();
  if (host_.settings().stereoPlanSync) {
    // With sync on, Couple hands the plan's scale to the stereo on each painted frame, so the plan
    // must take the new scale too or the 1:1 would not last.
    if (const auto* geometry = stereo.Geometry()) SetPlanScale(geometry->metresPerPixel * stereo.PlanToStereoRatio(), 0);
  }
}

// The fine point is held in world coordinates, while the engine expects the drawing's own. Without
// a height converter the world height passes through.
std::array<double, 3> PlanStereoCoupler::FinePointInDrawing() const {
  const double* f = state_.finePoint.data();
  const PlanPoint d = host_.worldToDrawing(f[0], f[1]);
  return {d.x, d.y, host_.worldToDrawingHeight ? host_.worldToDrawingHeight(f[0], f[1], f[2]) : f[2]};
}

// The conversion depends on the place as well as the height, so without a cursor the height is
// returned unconverted.
double PlanStereoCoupler::MarkHeightInDrawing(const imagestereo::StereoViewGeometry& g, double markHeight) const {
  if (!host_.worldToDrawingHeight) return markHeight;
  const std::optional<pg::Vec3> c = g.CursorWorldPoint();
  return c ? host_.worldToDrawingHeight(c->x, c->y, markHeight) : markHeight;
}

void PlanStereoCoupler::PushMarkToEngine() {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadSetNextInputCursorPmod) return;
  const std::array<double, 3> d = FinePointInDrawing();
  api->CadSetNextInputCursorPmod(view->Drawing(), CadPoint3{d[0], d[1], d[2]});
}

// Runs ahead of the engine's press, and the order matters: the measurement may change the mark's
// height, which then goes to the display and into the fine point, and only after that is the input
// point handed over. Pushing earlier would give the click the old height.
void PlanStereoCoupler::BeforeEngineLeftPress(qv3d::cadviews::MainMonoWcsView& view) {
  const DrafcoreApi* api = view.Api();
  StereoLink& stereo = host_.stereo();
  if (stereo.MeasureAtClick(30)) {
    const double z = stereo.Geometry()->MarkHeight();
    // The engine draws in the drawing's own system, as the frame's push does.
    const double displayHeight = MarkHeightInDrawing(*stereo.Geometry(), z);
    if (api && api->CadSetDispZ) {
      api->CadSetDispZ(view.Drawing(), displayHeight);
      // Recorded so that Couple, which compares with this value, does not send the same height
      // again.
      host_.panel().pushedDisplayHeight = displayHeight;
    }
    if (finePointing_) state_.finePoint[2] = z;
  }
  if (!finePointing_) return;
  if (!api || !api->CadSetNextInputCursorPmod) return;
  const std::array<double, 3> d = FinePointInDrawing();
  api->CadSetNextInputCursorPmod(view.Drawing(), CadPoint3{d[0], d[1], d[2]});
  LogInfo("[fine-pointing] click at %.4f %.4f %.4f", d[0], d[1], d[2]);
}

void PlanStereoCoupler::CheckStereoTrip(bool over, bool left) {
  StereoLink& stereo = host_.stereo();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (!g) return;
  const ImGuiIO& io = ImGui::GetIO();
  const double now = SteadySeconds();
  const std::optional<pg::Vec3> cursor = g->CursorWorldPoint();
  // While the mouse is over the plan, its position and the mark's are only recorded. The question
  // of putting the mark back arises on the frames after that.
  if (over && cursor && ImGui::IsMousePosValid()) {
    state_.stereoTrip.Over(io.MousePos.x, io.MousePos.y, io.DeltaTime, now, {cursor->x, cursor->y, cursor->z});
    return;
  }
  std::optional<StereoTrip::Point> at;
  if (cursor) at = StereoTrip::Point{cursor->x, cursor->y, cursor->z};
  const auto back = state_.stereoTrip.Left(left, at, host_.stereoHeld(), now, g->metresPerPixel);
  if (!back) return;
  const double distance = std::hypot(cursor->x - back->x, cursor->y - back->y);
  stereo.MoveToPlanCursor(back->x, back->y, g->MarkHeight(), host_.settings().stereoFixedMark);
  // The plan's follow point takes the restored mark, so the jump back is not seen as a move that
  // the plan should follow.
  if (const auto moved = g->CursorWorldPoint()) SetFollowPoint(moved->x, moved->y);
  ++state_.stereoTrips;
  host_.status(Translate("lmtr.status.mark_kept"));
  LogInfo("[stereo-trip] the mouse left the view %.2f s after it was slow: the mark back %.2f m, to %.2f %.2f",
          state_.stereoTrip.lastAge(), distance, back->x, back->y);
}

// Runs once a frame, and its order counts: pointer warps come first, then scales, the plan
// following the mark, fine pointing, the mark following the mouse, edge roaming and last the
// display height. lx and ly are canvas pixels going both ways: fine pointing replaces them with
// the mark's own pixel.
void PlanStereoCoupler::Couple(const CanvasFrameInput& in, const PlanRect& painted, double& lx, double& ly) {
  DrawingPanelState& p = host_.panel();
  StereoLink& stereo = host_.stereo();
  const AppSettings& settings = host_.settings();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  PlanStereoCoupling& coupling = state_;
  if (!g || !view) return;
  const int W = p.canvasWidth, H = p.canvasHeight;
  const bool isPainted = !painted.Empty();
  const double planPixel = isPainted ? painted.Width() / W : 0;
  const std::optional<pg::Vec3> cursor = g->CursorWorldPoint();
  auto canvasPixelOf = [&](double wx, double wy) {
    const PlanPoint d = host_.worldToDrawing(wx, wy);
    return DrawingToCanvas(painted, W, H, d.x, d.y);
  };
  const double now = SteadySeconds();

  if (TakePointerToCentre()) {
    // The pointer is taken to the plan's centre for roaming, or when it is on
    // the plan; a hand working elsewhere (the Overview, a window) keeps it.
    if (roaming_ || in.hovered) {
      WarpPointerToCanvas(W / 2.0, H / 2.0);
      // While this count is above zero, neither the mouse follow nor the fine pointing of roaming
      // starts, so a mouse position from before the warp cannot pull the mark away.
      p.warpCoolDown = 2;
    }
  }
  if (pointerToMark_ && in.hovered && in.valid && isPainted && !finePointing_) {
    pointerToMark_ = false;
    if (cursor) {
      const PlanPoint c = canvasPixelOf(cursor->x, cursor->y);
      // The margin of 4 pixels keeps the pointer off the canvas border. A mark outside it leaves
      // the pointer where it is, and the request is spent all the same.
      if (c.x >= 4 && c.x <= W - 5 && c.y >= 4 && c.y <= H - 5) {
        WarpPointerToCanvas(c.x, c.y);
        p.warpCoolDown = 2;
        LogInfo("[stereo] the mouse back on the plan: the pointer onto the mark, which stays");
      }
    }
  }
  if (TakeResume()) {
    if (cursor && isPainted) {
      const PlanPoint c = canvasPixelOf(cursor->x, cursor->y);
      if (c.x >= 0 && c.x < W && c.y >= 0 && c.y < H) WarpPointerToCanvas(c.x, c.y);
    }
  }
  // After a switch the stereo takes the plan's scale once even without sync. The flag waits for a
  // painted frame, because before that there is no plan pixel to hand over.
  if ((coupling.stereoSwitched || settings.stereoPlanSync) && isPainted) {
    stereo.FollowPlanScale(planPixel);
    coupling.stereoSwitched = false;
  }
  const double hint = stereo.TakePlanScaleHint();
  // A newer hint replaces the waiting one, and without sync the hint is dropped.
  if (hint > 0 && settings.stereoPlanSync) coupling.pendingPlanScale = hint;

  const double markHeight = g->MarkHeight();
  if (std::fabs(markHeight - coupling.lastMarkHeight) > 1e-6) {
    coupling.lastMarkHeight = markHeight;
    coupling.lastMarkActivity = now;
  }
  if (cursor) {
    if (std::fabs(cursor->x - coupling.lastMarkX) > 1e-6 || std::fabs(cursor->y - coupling.lastMarkY) > 1e-6) coupling.lastMarkActivity = now;
    coupling.lastMarkX = cursor->x;
    coupling.lastMarkY = cursor->y;
  }
  // The plan is rescaled only after the mark has rested for 0.4 s in place and height, so a run of
  // moves ends in one rescale instead of many.
  if (coupling.pendingPlanScale > 0 && now - coupling.lastMarkActivity > 0.4) {
    SetPlanScale(coupling.pendingPlanScale, 0);
    coupling.pendingPlanScale = 0;
    ++coupling.planRescales;
  }

  // The plan follows the stereo cursor unless the operator drives from it.
  const bool drivesFromPlan = (in.hovered && in.valid) || p.input.panning || finePointing_;
  if (isPainted && cursor && !drivesFromPlan) {
    PlanRect shown;
    if (view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax)) {
      const PlanPoint d = host_.worldToDrawing(cursor->x, cursor->y);
      // Both points are converted with the same transform, so their distance can be compared with
      // the size of a plan pixel.
      const PlanPoint last = host_.worldToDrawing(coupling.lastFollowX, coupling.lastFollowY);
      if (PlanFollowsCursor(shown, d.x, d.y, coupling.lastFollowValid, last.x, last.y, planPixel, settings.stereoPlanSync)) {
        const double hw = 0.5 * shown.Width(), hh = 0.5 * shown.Height();
        view->SetViewRect(d.x - hw, d.y - hh, d.x + hw, d.y + hh);
      }
    }
  }
  // Taken also on frames where the operator drives from the plan, so that the plan does not jump
  // to catch up once the hand leaves.
  if (cursor) SetFollowPoint(cursor->x, cursor->y);

  // Fine pointing.
  const ImGuiIO& io = ImGui::GetIO();
  const double stereoPixel = g->metresPerPixel;
  FinePointingInputs fine;
  fine.roaming = roaming_;
  fine.held = host_.stereoHeld();
  fine.painted = isPainted;
  fine.stereoPixel = stereoPixel;
  fine.planPixel = planPixel;
  fine.valid = in.valid;
  fine.hoveredOrLatched = in.hovered || CanvasLatched(p.input, in.planToolDrag);
  fine.middlePan = p.input.panning;
  fine.coolDownOver = p.warpCoolDown <= 0;
  fine.finePointingSetting = settings.stereoFinePointing;
  fine.engineToolActive = view->HasActiveTool();
  fine.planSync = settings.stereoPlanSync;
  float scale = io.DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  if (FinePointingWanted(fine)) {
    if (!finePointing_) {
      finePointing_ = true;
      // Starting from the mark keeps it still at the moment of switching on. Only without a mark
      // does the pointer's own place on the plan serve.
      if (cursor) {
        coupling.finePoint = {cursor->x, cursor->y, cursor->z};
      } else {
        const PlanPoint d = CanvasToDrawing(painted, W, H, lx, ly);
        const PlanPoint w = host_.drawingToWorld(d.x, d.y);
        coupling.finePoint = {w.x, w.y, markHeight};
      }
      coupling.fineAnchorX = io.MousePos.x;
      coupling.fineAnchorY = io.MousePos.y;
      LogInfo("[fine-pointing] on: stereo %.4f m/px, plan %.4f m/px (x%.1f)", stereoPixel, planPixel,
              stereoPixel > 0 ? planPixel / stereoPixel : 0.0);
    }
    const double gain = settings.stereoMouseGain;
    // Hand movement counts in stereo pixels, not plan pixels: 10 units at a scale of 1, 0.05 m per
    // pixel and a gain of 1 move the mark 0.5 m, however coarse the plan is. Y is subtracted
    // because the screen counts downwards and the ground upwards.
    coupling.finePoint[0] += (io.MousePos.x - coupling.fineAnchorX) * scale * stereoPixel * gain;
    coupling.finePoint[1] -= (io.MousePos.y - coupling.fineAnchorY) * scale * stereoPixel * gain;
    // The anchor moves along every frame, so each movement is added once.
    coupling.fineAnchorX = io.MousePos.x;
    coupling.fineAnchorY = io.MousePos.y;
    coupling.finePoint[2] = markHeight;
    if (!stereo.MoveToPlanCursor(coupling.finePoint[0], coupling.finePoint[1], coupling.finePoint[2], settings.stereoFixedMark)) {
      // After a refused move the fine point returns to where the mark really is. Otherwise the
      // refused distance would pile up and the hand would have to undo it first.
      if (const auto real = g->CursorWorldPoint()) {
        coupling.finePoint[0] = real->x;
        coupling.finePoint[1] = real->y;
      }
    }
    PlanPoint f = canvasPixelOf(coupling.finePoint[0], coupling.finePoint[1]);
    const double bx0 = 0.1 * W, bx1 = 0.9 * W, by0 = 0.1 * H, by1 = 0.9 * H;
    // How far the mark lies outside the middle 80 percent of the canvas, in pixels. At W = 1000 a
    // mark at 930 gives ex = 30; with 0.2 m per pixel the view shifts by 6 m and the mark is taken
    // at 900 again.
    const double ex = f.x < bx0 ? f.x - bx0 : (f.x > bx1 ? f.x - bx1 : 0);
    const double ey = f.y < by0 ? f.y - by0 : (f.y > by1 ? f.y - by1 : 0);
    if (ex != 0 || ey != 0) {
      PlanRect shown;
      if (view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax)) {
        const double px = planPixel;
        view->SetViewRect(shown.xmin + ex * px, shown.ymin - ey * px, shown.xmax + ex * px, shown.ymax - ey * px);
      }
      f.x -= ex;
      f.y -= ey;
    }
    // From here on the position used for the plan is the mark's, not the mouse's.
    lx = ClampToCanvasInterior(f.x, W);
    ly = ClampToCanvasInterior(f.y, H);
    const double mx = (io.MousePos.x - p.canvasLeft) / std::max(1.0f, p.canvasRight - p.canvasLeft);
    const double my = (io.MousePos.y - p.canvasTop) / std::max(1.0f, p.canvasBottom - p.canvasTop);
    // In this mode the real pointer only supplies movement, so it is brought home once it enters
    // the outer fifth of the canvas, before it can run out of room.
    if (mx < 0.2 || mx > 0.8 || my < 0.2 || my > 0.8) {
      // On a bar over the plan the pointer would leave the plan.
      const std::array<double, 2> to = PointerHomeOnCanvas(p);
      WarpPointerToCanvas((to[0] - p.canvasLeft) * scale, (to[1] - p.canvasTop) * scale);
      // The anchor jumps with the pointer; otherwise the next frame would take the warp for a
      // movement of the hand.
      coupling.fineAnchorX = float(to[0]);
      coupling.fineAnchorY = float(to[1]);
    }
  } else if (finePointing_) {
    finePointing_ = false;
    if (isPainted) {
      const PlanPoint f = canvasPixelOf(coupling.finePoint[0], coupling.finePoint[1]);
      WarpPointerToCanvas(f.x, f.y);
    }
    LogInfo("[fine-pointing] off");
  }

  // The trip rule, then the stereo follows the mouse.
  CheckStereoTrip(in.hovered && in.valid && isPainted && !host_.stereoHeld() && !finePointing_ && !p.input.panning &&
                      cursor.has_value(),
                  !in.hovered);
  // A mark moved by the plan's own hand is where the plan already is: the
  // follow point takes it, so that the plan does not re-centre on the hand's
  // last move once the hand leaves the plan.
  const auto movedByThePlan = [&] {
    if (const std::optional<pg::Vec3> moved = g->CursorWorldPoint()) SetFollowPoint(moved->x, moved->y);
  };
  if (!finePointing_ && isPainted && !host_.stereoHeld()) {
    if (p.input.panning) {
      // While the drag lasts the plan shows its last picture shifted with the
      // pointer, that is the view asked for: the mark follows the point that
      // view puts under the pixel where the drag began.
      PlanRect dragged = painted;
      PlanRect asked;
      if (view->GetViewRect(asked.xmin, asked.ymin, asked.xmax, asked.ymax) && !asked.Empty()) {
        // The shift between the two views' centres: from 100 to 112 it is 0.5 * (224 - 200) = 12.
        // Only the shift is applied, so the rectangle keeps the size of the picture on screen.
        const double dx = 0.5 * (asked.xmin + asked.xmax - painted.xmin - painted.xmax);
        const double dy = 0.5 * (asked.ymin + asked.ymax - painted.ymin - painted.ymax);
        dragged = PlanRect{painted.xmin + dx, painted.ymin + dy, painted.xmax + dx, painted.ymax + dy};
      }
      const PlanPoint d = CanvasToDrawing(dragged, W, H, p.input.panStartX, p.input.panStartY);
      const PlanPoint w = host_.drawingToWorld(d.x, d.y);
      stereo.MoveToPlanCursor(w.x, w.y, markHeight, settings.stereoFixedMark);
      movedByThePlan();
    } else if (in.hovered && in.valid && p.warpCoolDown <= 0 && !PointerStillWhereWarped(p, io.MousePos.x, io.MousePos.y)) {
      const PlanPoint d = CanvasToDrawing(painted, W, H, lx, ly);
      const PlanPoint w = host_.drawingToWorld(d.x, d.y);
      stereo.MoveToPlanCursor(w.x, w.y, markHeight, settings.stereoFixedMark);
      movedByThePlan();
    }
  }

  // Edge roaming.
  if (in.hovered && in.valid && !p.input.panning && !finePointing_ && !host_.stereoHeld()) {
    // The free zone counts only while navigating by images; in other cases the narrow border strip
    // applies.
    const bool freeZone = stereo.FreeZoneOn() && stereo.Navigation() == StereoNavigation::Images;
    const double mx = (io.MousePos.x - p.canvasLeft) * scale, my = (io.MousePos.y - p.canvasTop) * scale;
    const double fx = EdgeFactor(mx, EdgeBand(freeZone, stereo.FreeZoneSize(), W, W, H), W);
    const double fy = EdgeFactor(my, EdgeBand(freeZone, stereo.FreeZoneSize(), H, W, H), H);
    // A pointer resting in a band rolls the view after a moment: the loop keeps
    // drawing while it is there, with no input of its own to wake it.
    if (fx != 0 || fy != 0) platform::WantFrameWithin(kEdgeBandFrameSeconds);
    if (coupling.edgePan.Update(fx != 0 || fy != 0, freeZone, io.DeltaTime,
                                std::hypot(io.MouseDelta.x, io.MouseDelta.y))) {
      PlanRect shown;
      if (view->GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax)) {
        // In the free zone the view rolls by the stereo output's ground, so
        // that the stereo moves on by half its picture a second.
        const double speed = freeZone ? FreeZoneRollSpeed() : 0;
        // Distance for this frame at full factor. Without a free-zone speed it is 60 percent of
        // the plan's width per second: 500 m wide and 0.016 s give 4.8 m. A negative frame time
        // counts as zero.
        const double s = std::max(io.DeltaTime, 0.0f) * (speed > 0 ? speed : 0.6 * shown.Width());
        // The clamp holds the speed for a pointer past the canvas edge, and dy changes sign
        // because a pointer near the bottom must roll the view towards smaller y.
        const double dx = std::clamp(fx, -1.0, 1.0) * s, dy = -std::clamp(fy, -1.0, 1.0) * s;
        view->SetViewRect(shown.xmin + dx, shown.ymin + dy, shown.xmax + dx, shown.ymax + dy);
      }
    }
  } else {
    // The tracker is told on the other frames too that no band is touched, so that a stay in a
    // band does not seem to continue through a pan, a hold or fine pointing.
    coupling.edgePan.Update(false, false, io.DeltaTime, 0);
  }

  // The engine draws at the mark's height, in the drawing's own system.
  const double displayHeight = MarkHeightInDrawing(*g, markHeight);
  const DrafcoreApi* api = view->Api();
  // Sent only on a change above 0.0001, so the engine is not called each frame for the same
  // height.
  if (api && api->CadSetDispZ && std::fabs(displayHeight - p.pushedDisplayHeight) > 1e-4) {
    api->CadSetDispZ(view->Drawing(), displayHeight);
    p.pushedDisplayHeight = displayHeight;
  }
}

}  // namespace lumetra
