// The drawing panel in its 3D mode: the oblique 3D view of the drawing over
// the dense cloud takes the canvas and the mouse, and the stereo stays coupled
// with it: the stereo cursor follows the ground under the mouse and the
// floating mark is drawn where it stands in the view.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/shell/app_shell.h"
#include "app/shell/plan_coupling.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// The dense products as the 3D view sees them.
class DenseCloud : public ObliqueCloud {
 public:
  explicit DenseCloud(DenseCloudController* dense) : dense_(dense) {}
  std::optional<double> DsmHeightAt(double x, double y) const override {
    return dense_ ? dense_->DsmHeightAt(x, y) : std::nullopt;
  }
  bool HasCloud() const override { return dense_ && dense_->HasCloud(); }
  unsigned RenderCloudForCamera(const ObliqueCamera& c, int width, int height, double,
                                const AppSettings& settings) override {
    if (!dense_ || !c.valid) return 0;
    cloudview::ViewCamera v;
    for (int k = 0; k < 3; ++k) {
      v.focal[k] = c.position[k];
      v.direction[k] = c.direction[k];
      v.up[k] = c.up[k];
    }
    v.halfHeight = c.halfHeight;
    v.aspect = c.aspect;
    v.halfDepth = std::max(c.depth, 8 * c.halfHeight);
    return dense_->RenderCloudForCamera(v, width, height, settings);
  }
  void SetImageView(const CloudImageView& image) override {
    if (!dense_) return;
    if (!image.valid || !image.pixels) {
      dense_->SetCloudPhoto(std::nullopt);
      return;
    }
    CloudPhoto photo;
    std::copy(image.rotation, image.rotation + 9, photo.rotation);
    std::copy(image.centre, image.centre + 3, photo.centre);
    photo.fx = image.fx, photo.fy = image.fy, photo.cx = image.cx, photo.cy = image.cy, photo.skew = image.skew;
    photo.fullWidth = image.fullWidth, photo.fullHeight = image.fullHeight;
    photo.pixels = image.pixels;
    photo.width = image.pixelsWidth, photo.height = image.pixelsHeight;
    dense_->SetCloudPhoto(photo);
  }

 private:
  DenseCloudController* dense_;
};

ImU32 MarkColour(const StereoMarkStyle& style) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return IM_COL32(byte(style.color[0]), byte(style.color[1]), byte(style.color[2]), 255);
}

}  // namespace

void AppShell::ExitView3d() {
  if (dense) dense->SetCloudPhoto(std::nullopt);  // its pixels go with the 3D view's photo
  if (oblique) {
    qv3d::cadviews::MainMonoWcsView* main = cadView.get();
    // A drawing that went away meanwhile is not the engine's to be asked about.
    if (oblique->AttachedDrawing() && (!main || !main->IsOpen() || main->Drawing() != oblique->AttachedDrawing()))
      oblique->ForgetDrawing();
    else
      oblique->Exit();
  }
  view3dOn = false;
  view3dState.finePointing3d = false;
  view3dState.view3dMarkDrawn = view3dState.view3dGroundDrawn = false;
}

void AppShell::ToggleView3d() {
  qv3d::cadviews::MainMonoWcsView* main = CadView();
  if (!main) return;
  if (!oblique) oblique = std::make_unique<ObliqueView>();
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (view3dOn) {
    double size = 0;
    std::optional<pg::Vec3> cursor;
    if (stereoEnabled && stereo->HasPair() && g) {
      size = g->metresPerPixel * stereo->PlanToStereoRatio();
      if (g->ready) cursor = g->CursorWorldPoint();
    }
    oblique->Leave(*main);
    stereo->RestoreSavedView();
    view3dOn = false;
    view3dState.finePointing3d = false;
    view3dState.turnView3dRequested = false;
    view3dState.pendingView3dScale = 0;
    if (cursor && size > 0) {
      const PlanPoint c = WorldToDrawing(cursor->x, cursor->y);
      drawingPanel.Recentre(c.x, c.y, size);
    }
    SetStatus(Translate("lmtr.view3d.off"));
    return;
  }
  bool dropped = false;
  if (dense && dense->area.tracing) {
    dense->area.Cancel();
    dropped = true;
  }
  double ground = 0;
  if (const std::optional<double> estimated = stereo->EstimatedGround()) ground = *estimated;
  else if (g) ground = g->MarkHeight();
  const int width = std::max(drawingPanel.State().canvasWidth, 64);
  const int height = std::max(drawingPanel.State().canvasHeight, 64);
  std::string error;
  if (!oblique->Enter(*main, window, ground, width, height, &error)) {
    ShowError(std::string(Translate("lmtr.view3d.error")) + " " + error);
    return;
  }
  view3dOn = true;
  stereo->SaveView();
  view3dState.lastOrientedPairSerial.reset();
  SetStatus(Translate(dropped ? "lmtr.dense.area_dropped_3d" : "lmtr.view3d.on"));
}

void AppShell::EnterView3dAutomatically() {
  DrawingPanelState& p = drawingPanel.State();
  if (view3dOn || p.view3dEnteredAutomatically || !DrawingReady() || drawingPanel.CentreOnCursorWaiting() ||
      drawingPanel.FrameBlockWaiting())
    return;
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!stereo->HasPair() || !g || !g->ready) return;
  // A satellite pair looks best from above turned like its own axis; a block
  // flown off the east-west line is seen the way the stereo turns it.
  const bool satellite = stereo->SatellitePair();
  if (!satellite && !NavRotationOffered()) return;
  double fx = 0, fy = 0;
  stereo->FlightDirection(fx, fy);
  p.view3dEnteredAutomatically = true;
  ToggleView3d();
  if (!satellite && view3dOn) {
    view3dState.turnView3dRequested = true;
    SetStatus(Translate("lmtr.view3d.turned_block"));
    LogInfo("[view3d] block flown %.1f deg off east: the 3D view looking down, turned like the stereo",
            std::atan2(fy, fx) * 180 / 3.14159265358979323846);
  } else if (satellite) {
    LogInfo("[view3d] satellite pair: the 3D view looking down, turned like the stereo");
  }
}

bool AppShell::NavRotationOffered() const {
  if (!stereoEnabled || !stereo->HasPair() || stereo->SatellitePair()) return false;
  double fx = 0, fy = 0;
  stereo->FlightDirection(fx, fy);
  return std::fabs(std::atan2(fy, fx)) > 1e-6;
}

bool AppShell::NavViewAligned() const {
  if (!view3dOn || !oblique || !oblique->Active() || view3dState.turnView3dRequested || oblique->IsNavigating()) return false;
  // Within about 0.8 degrees: looking down, and the right of the view along
  // the axis the navigation turns the block to.
  constexpr double kAligned = 0.9999;
  const ObliqueCamera camera = oblique->Camera();
  const std::optional<std::array<double, 2>> heading = oblique->PlanHeading();
  if (!camera.valid || !heading || !(-camera.direction[2] > kAligned)) return false;
  double fx = 0, fy = 0;
  stereo->FlightDirection(fx, fy);
  const double length = std::hypot(fx, fy);
  return length > 0 && ((*heading)[0] * fx + (*heading)[1] * fy) / length > kAligned;
}

void AppShell::AlignNavView() {
  if (!view3dOn) ToggleView3d();
  if (!view3dOn) return;
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  // The 3D view shows the stereo's ground over its panel, as the plan does
  // when the 3D view is left: the stereo, which follows the view's scale
  // through the same ratio, keeps its zoom.
  view3dState.pendingView3dScale = g ? g->metresPerPixel * stereo->PlanToStereoRatio() : 0;
  coupling.roamingJustSwitched = true;  // the pointer back to the view's centre
  view3dState.turnView3dRequested = true;
  SetStatus(Translate("lmtr.view3d.turned_block"));
  LogInfo("[view3d] back to the navigation's rotation");
}

void AppShell::TurnView3dStep() {
  ObliqueView& view3d = *oblique;
  if (view3d.IsNavigating()) return;  // a turn waits for the drag to end
  if (view3dState.turnView3dRequested) {
    double fx = 0, fy = 0;
    stereo->FlightDirection(fx, fy);
    if (view3d.TurnToZenith(fx, fy)) {
      view3dState.turnView3dRequested = false;
      const std::optional<double> m = view3d.MetresPerPixel();
      if (view3dState.pendingView3dScale > 0 && m && *m > 0) view3d.Zoom(view3dState.pendingView3dScale / *m);
      view3dState.pendingView3dScale = 0;
    }
  }
  // A satellite pair has its own axis: the view turns like it once per pair,
  // whether the stereo is on or not.
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (stereo->SatellitePair() && g && g->ready && view3dState.lastOrientedPairSerial != stereo->PairSerial()) {
    const pg::Vec2 axis = g->PlanAxis();
    if (view3d.TurnToZenith(axis.x, axis.y)) view3dState.lastOrientedPairSerial = stereo->PairSerial();
  }
}

void AppShell::FinePoint3d(bool hovered, bool valid, int W, int H, float scale) {
  ObliqueView& view3d = *oblique;
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const ImGuiIO& io = ImGui::GetIO();
  finePointing = false;  // the plan's
  const bool linked = StereoLinked();
  const double stereoPixel = g ? g->metresPerPixel : 0;
  const bool mayBeOn = !stereoHeld && linked && stereoPixel > 0 && stereo->Navigation() == StereoNavigation::Images &&
                       (roaming || (settings.stereoFinePointing && view3d.HasActiveTool()));
  auto pixelOf = [&](const std::array<double, 3>& w) {
    const PlanPoint d = WorldToDrawing(w[0], w[1]);
    return view3d.WorldToScreen({d.x, d.y, w[2]});
  };
  auto inside = [&](const std::optional<std::array<double, 2>>& px) {
    return px && (*px)[0] >= 0 && (*px)[0] < W && (*px)[1] >= 0 && (*px)[1] < H;
  };
  auto warp = [&](double x, double y) {
    WarpPointerToCanvas(x, y);
    coupling.fineAnchorX = drawingPanel.State().canvasLeft + float(x) / scale;
    coupling.fineAnchorY = drawingPanel.State().canvasTop + float(y) / scale;
  };

  if (linked && resumeRequested) {
    resumeRequested = false;
    if (const auto c = g->CursorWorldPoint()) {
      const auto px = pixelOf({c->x, c->y, c->z});
      if (inside(px)) warp((*px)[0], (*px)[1]);
    }
  }
  if (mayBeOn && coupling.roamingJustSwitched) {
    coupling.roamingJustSwitched = false;
    warp(W / 2.0, H / 2.0);
  }
  if (mayBeOn && hovered && valid && !view3dState.finePointing3d) {
    std::optional<std::array<double, 3>> start;
    if (const auto c = g->CursorWorldPoint()) {
      start = std::array<double, 3>{c->x, c->y, c->z};
    } else if (const auto click = view3d.ClickGroundPoint()) {
      const PlanPoint w = DrawingToWorldXY((*click)[0], (*click)[1]);
      start = std::array<double, 3>{w.x, w.y, g->MarkHeight()};
    }
    if (start) {
      coupling.finePoint = *start;
      coupling.fineAnchorX = io.MousePos.x;
      coupling.fineAnchorY = io.MousePos.y;
      view3dState.finePointing3d = true;
      pointerToMarkRequested = false;
      LogInfo("[fine-pointing] on in the 3D view: stereo %.4f m/px", stereoPixel);
    }
  } else if (!mayBeOn && view3dState.finePointing3d) {
    view3dState.finePointing3d = false;
    const auto px = pixelOf(coupling.finePoint);
    if (inside(px)) warp((*px)[0], (*px)[1]);
    LogInfo("[fine-pointing] off in the 3D view");
  }

  if (view3dState.finePointing3d && !view3d.IsNavigating() && !io.MouseDown[ImGuiMouseButton_Right] &&
      !io.MouseDown[ImGuiMouseButton_Middle] && valid) {
    const double mx = (io.MousePos.x - coupling.fineAnchorX) * scale, my = (io.MousePos.y - coupling.fineAnchorY) * scale;
    coupling.fineAnchorX = io.MousePos.x;
    coupling.fineAnchorY = io.MousePos.y;
    const auto heading = view3d.PlanHeading();
    const double hx = heading ? (*heading)[0] : 1, hy = heading ? (*heading)[1] : 0;
    const double s = stereoPixel * settings.stereoMouseGain;
    coupling.finePoint[0] += (hx * mx + hy * my) * s;
    coupling.finePoint[1] += (hy * mx - hx * my) * s;
    coupling.finePoint[2] = g->MarkHeight();
    // Where no pair sees the point the mark stops at the model's edge: the
    // point stays with it, so the hand turns it back at once and the engine
    // gets the mark, not a point beyond it.
    if (!stereo->MoveToPlanCursor(coupling.finePoint[0], coupling.finePoint[1], coupling.finePoint[2], settings.stereoFixedMark)) {
      if (const auto real = g->CursorWorldPoint()) {
        coupling.finePoint[0] = real->x;
        coupling.finePoint[1] = real->y;
      }
    }
    if (const auto px = pixelOf(coupling.finePoint)) {
      const double bx0 = 0.1 * W, bx1 = 0.9 * W, by0 = 0.1 * H, by1 = 0.9 * H;
      const double ex = (*px)[0] < bx0 ? (*px)[0] - bx0 : ((*px)[0] > bx1 ? (*px)[0] - bx1 : 0);
      const double ey = (*px)[1] < by0 ? (*px)[1] - by0 : ((*px)[1] > by1 ? (*px)[1] - by1 : 0);
      if (ex != 0 || ey != 0) view3d.Pan(-ex, -ey);
    }
    const DrawingPanelState& p = drawingPanel.State();
    const double fx = (io.MousePos.x - p.canvasLeft) / std::max(1.0f, p.canvasRight - p.canvasLeft);
    const double fy = (io.MousePos.y - p.canvasTop) / std::max(1.0f, p.canvasBottom - p.canvasTop);
    if (fx < 0.2 || fx > 0.8 || fy < 0.2 || fy > 0.8) warp(W / 2.0, H / 2.0);
  } else {
    coupling.fineAnchorX = io.MousePos.x;
    coupling.fineAnchorY = io.MousePos.y;
  }

  // The view's clicks and pointer moves take the mark's point while fine pointing.
  if (view3dState.finePointing3d) {
    const PlanPoint d = WorldToDrawing(coupling.finePoint[0], coupling.finePoint[1]);
    view3d.SetExternalCursor(
        {d.x, d.y, coupling.finePoint[2]}, true,
        [this] {
          if (stereo->MeasureAtClick(30)) {
            if (const imagestereo::StereoViewGeometry* geometry = stereo->Geometry())
              coupling.finePoint[2] = geometry->MarkHeight();
          }
          PushMarkToEngine();
          const PlanPoint at = WorldToDrawing(coupling.finePoint[0], coupling.finePoint[1]);
          if (oblique) oblique->SetVerticalClick({at.x, at.y, coupling.finePoint[2]});
          LogInfo("[fine-pointing] 3D view click at %.4f %.4f %.4f", at.x, at.y, coupling.finePoint[2]);
          view3dState.finePointingClick = {true, at.x, at.y, coupling.finePoint[2]};
        },
        [this](bool) { PushMarkToEngine(); });
  } else {
    view3d.SetExternalCursor({0, 0, 0}, false, nullptr, nullptr);
  }
}

void AppShell::DrawDrawingPanel3d(float x, float y, float width, float height, int W, int H, float scale) {
  DrawingPanelState& p = drawingPanel.State();
  ObliqueView& view3d = *oblique;
  DenseCloud cloud(dense.get());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin(x, y), end(x + width, y + height);
  view3d.Draw(draw, x, y, width, height, W, H, &cloud, settings, stereo->Block());
  planShow.Draw(x, y, width, height);
  RaisePlanOverlays();

  ImGui::InvisibleButton("##drawing3d", ImVec2(width, height),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  const bool valid = ImGui::IsMousePosValid();
  if (valid && (hovered || view3d.IsNavigating())) p.mouseOverDrawingView = true;
  p.planMouseValid = false;

  // The wheel: the stereo's parallax and zoom while linked, else the view's zoom.
  const ImGuiIO& io = ImGui::GetIO();
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const bool linked = StereoLinked();
  bool wheelToView = true;
  if (hovered && std::fabs(io.MouseWheel) > 1e-6 && linked && g) {
    const std::optional<double> mpp = view3d.MetresPerPixel();
    const bool syncStep = io.MouseWheel > 0 && settings.stereoPlanSync &&
                          stereo->Navigation() == StereoNavigation::Images && mpp &&
                          *mpp > 1.02 * g->metresPerPixel * stereo->PlanToStereoRatio();
    if (io.KeyShift) {
      g->StepParallax(io.MouseWheel, io.KeyCtrl, 1.0);
      wheelToView = false;
    } else if (io.KeyCtrl || syncStep) {
      ZoomStereoStep(std::pow(1.25, io.MouseWheel));
      wheelToView = false;
    }
  }
  RunPendingVisit(nullptr);
  FinePoint3d(hovered, valid, W, H, scale);
  view3d.HandleMouse(x, y, scale, W, H, hovered, &cloud, wheelToView);

  // The pointer onto the floating mark when asked: at once while the mark
  // shows well inside the view, else the view first brings the mark to its centre.
  if (linked && g && pointerToMarkRequested) {
    std::optional<std::array<double, 2>> at;
    if (const auto c = g->CursorWorldPoint()) {
      const PlanPoint d = WorldToDrawing(c->x, c->y);
      at = view3d.WorldToScreen({d.x, d.y, c->z});
    }
    if (!at) {
      pointerToMarkRequested = false;
    } else if ((*at)[0] >= 0.1 * W && (*at)[0] <= 0.9 * W && (*at)[1] >= 0.1 * H && (*at)[1] <= 0.9 * H) {
      if (hovered && valid && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        pointerToMarkRequested = false;
        WarpPointerToCanvas((*at)[0], (*at)[1]);
      }
    } else if (!view3d.IsNavigating()) {
      view3d.Pan(W / 2.0 - (*at)[0], H / 2.0 - (*at)[1]);
    }
  }

  // The stereo cursor follows the ground under the mouse; the trip rule keeps
  // the mark when the hand jerks the mouse out of the view.
  const std::optional<Vec3d> ground = view3d.ClickGroundPoint();
  if (linked && g && !view3dState.finePointing3d)
    CheckStereoTrip(hovered && ground.has_value() && !view3d.IsNavigating(), !hovered);
  if (linked && g && ground && hovered && !stereoHeld && !pointerToMarkRequested && !view3d.IsNavigating() &&
      !view3dState.finePointing3d) {
    const PlanPoint w = DrawingToWorldXY((*ground)[0], (*ground)[1]);
    stereo->MoveToPlanCursor(w.x, w.y, g->MarkHeight(), settings.stereoFixedMark);
  }

  // The dense-cloud area being traced, its corners at the mark's height.
  if (dense && !dense->area.vertices.empty() && scale > 0) {
    const double z = g ? g->MarkHeight() : 0;
    const auto project = [&](double wx, double wy, float& sx, float& sy) {
      const PlanPoint d = WorldToDrawing(wx, wy);
      const auto at = view3d.WorldToScreen({d.x, d.y, z});
      if (!at) return false;
      sx = x + float((*at)[0]) / scale;
      sy = y + float((*at)[1]) / scale;
      return true;
    };
    draw->PushClipRect(origin, end, true);
    dense->area.DrawPlan(draw, project, nullptr);
    draw->PopClipRect();
  }

  // The floating mark where it stands in the view, with a line down to the ground.
  view3dState.view3dMarkDrawn = view3dState.view3dGroundDrawn = false;
  if (stereo->HasPair() && !view3d.IsNavigating() && !view3dState.finePointing3d && scale > 0) {
    std::optional<Vec3d> mark;
    if (g && g->ready) {
      if (const auto c = g->CursorWorldPoint()) {
        const PlanPoint d = WorldToDrawing(c->x, c->y);
        mark = Vec3d{d.x, d.y, c->z};
      }
    }
    if (!mark) mark = ground;
    if (mark) {
      const PlanPoint w = DrawingToWorldXY((*mark)[0], (*mark)[1]);
      double groundZ = std::numeric_limits<double>::quiet_NaN();
      if (const std::optional<double> dsm = dense ? dense->DsmHeightAt(w.x, w.y) : std::nullopt) groundZ = *dsm;
      else if (ground) groundZ = (*ground)[2];
      const auto at = view3d.WorldToScreen(*mark);
      if (at && (*at)[0] >= 0 && (*at)[0] < W && (*at)[1] >= 0 && (*at)[1] < H) {
        const ImU32 c = MarkColour(settings.stereoMarkStyle);
        const ImVec2 m(x + float((*at)[0]) / scale, y + float((*at)[1]) / scale);
        draw->PushClipRect(origin, end, true);
        if (!std::isnan(groundZ)) {
          if (const auto below = view3d.WorldToScreen({(*mark)[0], (*mark)[1], groundZ})) {
            const ImVec2 b(x + float((*below)[0]) / scale, y + float((*below)[1]) / scale);
            if (std::hypot(b.x - m.x, b.y - m.y) > 2) {
              draw->AddLine(b, m, IM_COL32(0, 0, 0, 160), 3);
              draw->AddLine(b, m, c, 1.2f);
            }
            draw->AddCircleFilled(b, 2.5f, c);
            view3dState.view3dGroundDrawn = true;
            view3dState.view3dGroundAt = {b.x, b.y};
          }
        }
        draw->AddCircle(m, 7, IM_COL32(0, 0, 0, 160), 24, 3.5f);
        draw->AddCircle(m, 7, c, 24, 1.8f);
        draw->AddCircleFilled(m, 1.8f, c);
        draw->PopClipRect();
        view3dState.view3dMarkDrawn = true;
        view3dState.view3dMarkAt = {m.x, m.y};
      }
    }
  }

  // How long the mouse has been away from the view, for the hints inside the
  // stereo; the 3D view has no resting in an edge band.
  p.secondsAway = linked && !hovered && !stereoHeld ? p.secondsAway + std::max(0.0f, io.DeltaTime) : 0.0;
  p.secondsInEdge = 0;
  drawingPanel.DrawFreeZoneFrame(draw, x, y, width, height);

  // Edge roaming: the mouse resting in the band rolls the view, also while the
  // stereo is held or fine pointing runs.
  if (hovered && valid && !view3d.IsNavigating()) {
    const bool freeZone = linked && stereo->FreeZoneOn() && stereo->Navigation() == StereoNavigation::Images;
    const double mx = (io.MousePos.x - x) * scale, my = (io.MousePos.y - y) * scale;
    const double fx = EdgeFactor(mx, EdgeBand(freeZone, stereo->FreeZoneSize(), W, W, H), W);
    const double fy = EdgeFactor(my, EdgeBand(freeZone, stereo->FreeZoneSize(), H, W, H), H);
    const std::optional<double> m = view3d.MetresPerPixel();
    if (fx != 0 || fy != 0) platform::WantFrameWithin(kEdgeBandFrameSeconds);
    if (coupling.edgePan.Update(fx != 0 || fy != 0, freeZone, io.DeltaTime, std::hypot(io.MouseDelta.x, io.MouseDelta.y)) &&
        m && *m > 0) {
      const double step = std::max(io.DeltaTime, 0.0f) * 0.6 * W;  // pixels: 0.6 of the view's width a second
      view3d.Pan(-std::clamp(fx, -1.0, 1.0) * step, -std::clamp(fy, -1.0, 1.0) * step);
    }
  } else {
    coupling.edgePan.Update(false, false, io.DeltaTime, 0);
  }

  TurnView3dStep();

  // The stereo shows as much ground per pixel as the 3D view.
  if (linked && settings.stereoPlanSync) {
    if (const std::optional<double> m = view3d.MetresPerPixel(); m && *m > 0) stereo->FollowPlanScale(*m);
  }

  // The stereo turns like the 3D view's plan heading (not a satellite pair,
  // whose own axis rules).
  if (linked && g && !stereo->SatellitePair() && !view3d.IsNavigating() && !view3dState.turnView3dRequested) {
    if (const auto heading = view3d.PlanHeading()) stereo->SetScreenRight((*heading)[0], (*heading)[1]);
  }

  // The vertices of the selection over the 3D view; a point more than 50
  // pixels outside the canvas is not visible. A left click picks one.
  const auto project = [&view3d, x, y, scale, W, H](const std::array<double, 3>& point, float& sx, float& sy) {
    const auto at = view3d.WorldToScreen({point[0], point[1], point[2]});
    if (!at || (*at)[0] < -50 || (*at)[1] < -50 || (*at)[0] > W + 50 || (*at)[1] > H + 50) return false;
    sx = x + float((*at)[0]) / scale;
    sy = y + float((*at)[1]) / scale;
    return true;
  };
  vertices.DrawWith(draw, x, y, width, height, project);
  if (hovered && valid && io.MouseClicked[ImGuiMouseButton_Left] && !view3d.IsNavigating())
    vertices.PickWith(io.MousePos.x, io.MousePos.y, project);

  if ((ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || hovered) && !denseWindows.AreaKeys())
    HandleDrawingKeys();

  // A right click that did not orbit: the stereo hold or the context menu.
  if (view3d.TakeContextMenuRequest()) {
    const qv3d::cadviews::MainMonoWcsView* main = CadView();
    const uint32_t selected = main ? main->SelectionCount() : 0;
    if (linked && DrawingReady() && selected == 0) {
      ToggleStereoHold();
    } else {
      drawingPanel.OpenContextMenu(DrawingReady() && !modalJob && selected > 0);
      LogInfo("[plan-menu] right click in the 3D view, %s", selected > 0 ? "on the selection" : "nothing selected");
    }
  }
  drawingPanel.DrawContextMenu();
  p.centreX = x + 0.5f * width;
  p.centreY = y + 0.5f * height;
  DrawOrientationTriad(x, y, width, height);
}

}  // namespace lumetra
