// The drawing panel in its 3D mode: the oblique 3D view of the drawing over
// the dense cloud takes the canvas and the mouse, and the stereo stays coupled
// with it: the stereo cursor follows the ground under the mouse and the
// floating mark is drawn where it stands in the view.
#include "app/shell/drawing_panel_3d.h"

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
#include "app/foundation/settings.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/frame_actions.h"
#include "app/shell/plan_coupling.h"
#include "app/shell/plan_vertex_overlay.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// The dense products as the 3D view sees them, whichever controller holds
// them at the moment. The view keeps it between frames (a 3D mouse orbits it
// before the panel draws).
class DenseCloud : public ObliqueCloud {
 public:
  explicit DenseCloud(std::function<DenseCloudController*()> dense) : controller_(std::move(dense)) {}
  std::optional<double> DsmHeightAt(double x, double y) const override {
    DenseCloudController* dense_ = Controller();
    return dense_ ? dense_->DsmHeightAt(x, y) : std::nullopt;
  }
  bool HasCloud() const override {
    DenseCloudController* dense_ = Controller();
    return dense_ && dense_->HasCloud();
  }
  unsigned RenderCloudForCamera(const ObliqueCamera& c, int width, int height, double groundHeight,
                                const AppSettings& settings) override {
    DenseCloudController* dense_ = Controller();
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
    return dense_->DrawView3d(v, width, height, groundHeight, settings);
  }
  void SetImageView(const CloudImageView& image) override {
    DenseCloudController* dense_ = Controller();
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
  DenseCloudController* Controller() const { return controller_ ? controller_() : nullptr; }
  std::function<DenseCloudController*()> controller_;
};

ImU32 MarkColour(const StereoMarkStyle& style) {
  auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return IM_COL32(byte(style.color[0]), byte(style.color[1]), byte(style.color[2]), 255);
}

}  // namespace

DrawingPanel3d::DrawingPanel3d(Host host) : host_(std::move(host)), cloud_(std::make_unique<DenseCloud>(host_.dense)) {}
DrawingPanel3d::~DrawingPanel3d() = default;

bool DrawingPanel3d::DrawInPanel(const PlanCanvas& canvas) {
  // The 3D view's engine view never outlives the drawing it was attached to.
  qv3d::cadviews::MainMonoWcsView* main = host_.cadView();
  if (view_ && view_->AttachedDrawing() &&
      (!main || main->Drawing() != view_->AttachedDrawing() || (on_ && !view_->Active())))
    Exit();
  EnterAutomatically();
  if (on_ && view_) {
    Draw(canvas.origin.x, canvas.origin.y, canvas.size.x, canvas.size.y, canvas.W, canvas.H, canvas.scale);
    return true;
  }
  on_ = false;
  return false;
}

void DrawingPanel3d::Exit() {
  if (DenseCloudController* dense = host_.dense()) dense->SetCloudPhoto(std::nullopt);  // its pixels go with the 3D view's photo
  if (view_) {
    qv3d::cadviews::MainMonoWcsView* main = host_.engineView();
    // A drawing that went away meanwhile is not the engine's to be asked about.
    if (view_->AttachedDrawing() && (!main || !main->IsOpen() || main->Drawing() != view_->AttachedDrawing()))
      view_->ForgetDrawing();
    else
      view_->Exit();
  }
  on_ = false;
  state_.finePointing3d = false;
  state_.view3dMarkDrawn = state_.view3dGroundDrawn = false;
}

void DrawingPanel3d::Toggle() {
  qv3d::cadviews::MainMonoWcsView* main = host_.cadView();
  if (!main) return;
  if (!view_) view_ = std::make_unique<ObliqueView>();
  StereoLink& stereo = host_.stereo();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (on_) {
    double size = 0;
    std::optional<pg::Vec3> cursor;
    if (host_.stereoEnabled() && stereo.HasPair() && g) {
      size = g->metresPerPixel * stereo.PlanToStereoRatio();
      if (g->ready) cursor = g->CursorWorldPoint();
    }
    view_->Leave(*main);
    stereo.RestoreSavedView();
    on_ = false;
    state_.finePointing3d = false;
    turnWaiting_ = false;
    if (cursor && size > 0) {
      const PlanPoint c = host_.worldToDrawing(cursor->x, cursor->y);
      host_.panel().Recentre(c.x, c.y, size);
    }
    host_.status(Translate("lmtr.view3d.off"));
    return;
  }
  bool dropped = false;
  if (DenseCloudController* dense = host_.dense(); dense && dense->area.tracing) {
    dense->area.Cancel();
    dropped = true;
  }
  double ground = 0;
  if (const std::optional<double> estimated = stereo.EstimatedGround()) ground = *estimated;
  else if (g) ground = g->MarkHeight();
  const int width = std::max(host_.panel().State().canvasWidth, 64);
  const int height = std::max(host_.panel().State().canvasHeight, 64);
  std::string error;
  if (!view_->Enter(*main, host_.window(), ground, width, height, &error)) {
    host_.error(std::string(Translate("lmtr.view3d.error")) + " " + error);
    return;
  }
  on_ = true;
  stereo.SaveView();
  state_.lastOrientedPairSerial.reset();
  host_.status(Translate(dropped ? "lmtr.dense.area_dropped_3d" : "lmtr.view3d.on"));
}

void DrawingPanel3d::EnterAutomatically() {
  DrawingPanelState& p = host_.panel().State();
  if (on_ || p.view3dEnteredAutomatically || !host_.drawingReady() || host_.panel().CentreOnCursorWaiting() ||
      host_.panel().FrameBlockWaiting())
    return;
  StereoLink& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (!stereo.HasPair() || !g || !g->ready) return;
  // A satellite pair looks best from above turned like its own axis; a block
  // flown off the east-west line is seen the way the stereo turns it.
  const bool satellite = stereo.SatellitePair();
  if (!satellite && !NavRotationOffered()) return;
  double fx = 0, fy = 0;
  stereo.FlightDirection(fx, fy);
  p.view3dEnteredAutomatically = true;
  Toggle();
  if (!satellite && on_) {
    TurnLikeFlight(0);
    host_.status(Translate("lmtr.view3d.turned_block"));
    LogInfo("[view3d] block flown %.1f deg off east: the 3D view looking down, turned like the stereo",
            std::atan2(fy, fx) * 180 / 3.14159265358979323846);
  } else if (satellite) {
    LogInfo("[view3d] satellite pair: the 3D view looking down, turned like the stereo");
  }
}

bool DrawingPanel3d::NavRotationOffered() const {
  StereoLink& stereo = host_.stereo();
  if (!host_.stereoEnabled() || !stereo.HasPair() || stereo.SatellitePair()) return false;
  double fx = 0, fy = 0;
  stereo.FlightDirection(fx, fy);
  return std::fabs(std::atan2(fy, fx)) > 1e-6;
}

bool DrawingPanel3d::NavViewAligned() const {
  if (!on_ || !view_ || !view_->Active() || turnWaiting_ || view_->IsNavigating()) return false;
  // The right of the view along the axis the navigation turns the block to
  // (within about 0.8 degrees), and looking straight down: the view's point
  // and the point 10 units above it fall within half a pixel of each other.
  constexpr double kAligned = 0.9999;
  const std::optional<std::array<double, 2>> heading = view_->PlanHeading();
  const std::optional<Vec3d> centre = view_->CursorWorldPoint();
  if (!heading || !centre) return false;
  double fx = 0, fy = 0;
  host_.stereo().FlightDirection(fx, fy);
  const double length = std::hypot(fx, fy);
  if (!(length > 0 && ((*heading)[0] * fx + (*heading)[1] * fy) / length > kAligned)) return false;
  const std::optional<std::array<double, 2>> at = view_->WorldToScreen(*centre);
  const std::optional<std::array<double, 2>> above = view_->WorldToScreen({(*centre)[0], (*centre)[1], (*centre)[2] + 10});
  return at && above && std::hypot((*above)[0] - (*at)[0], (*above)[1] - (*at)[1]) < 0.5;
}

void DrawingPanel3d::AlignNavView() {
  if (!on_) Toggle();
  if (!on_) return;
  StereoLink& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  // The 3D view shows the stereo's ground over its panel, as the plan does
  // when the 3D view is left: the stereo, which follows the view's scale
  // through the same ratio, keeps its zoom.
  // The pointer then goes onto the mark, as after a visit.
  host_.coupler().RequestPointerToMark();
  TurnLikeFlight(g ? g->metresPerPixel * stereo.PlanToStereoRatio() : 0);
  host_.status(Translate("lmtr.view3d.turned_block"));
  LogInfo("[view3d] back to the navigation's rotation");
}

void DrawingPanel3d::TurnLikeFlight(double metresPerPixel) {
  turnWaiting_ = true;
  host_.frameActions->Post(
      "view3d.turn",
      [this, metresPerPixel] {
        if (!turnWaiting_) return;  // left meanwhile
        double fx = 0, fy = 0;
        host_.stereo().FlightDirection(fx, fy);
        if (!view_->TurnToZenith(fx, fy)) {
          TurnLikeFlight(metresPerPixel);  // the next frame tries again
          return;
        }
        turnWaiting_ = false;
        const std::optional<double> m = view_->MetresPerPixel();
        if (metresPerPixel > 0 && m && *m > 0) view_->Zoom(metresPerPixel / *m);
      },
      // A turn waits for the drag to end.
      [this] { return !turnWaiting_ || (on_ && view_ && !view_->IsNavigating()); });
}

void DrawingPanel3d::TurnForSatellitePair() {
  ObliqueView& view3d = *view_;
  if (view3d.IsNavigating()) return;  // a turn waits for the drag to end
  // A satellite pair has its own axis: the view turns like it once per pair,
  // whether the stereo is on or not.
  StereoLink& stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* g = stereo.Geometry();
  if (stereo.SatellitePair() && g && g->ready && state_.lastOrientedPairSerial != stereo.PairSerial()) {
    const pg::Vec2 axis = g->PlanAxis();
    if (view3d.TurnToZenith(axis.x, axis.y)) state_.lastOrientedPairSerial = stereo.PairSerial();
  }
}

void DrawingPanel3d::FinePoint(bool hovered, bool valid, int W, int H, float scale) {
  ObliqueView& view3d = *view_;
  StereoLink& stereo = host_.stereo();
  PlanStereoCoupler& coupler = host_.coupler();
  PlanStereoCoupling& coupling = coupler.State();
  const AppSettings& settings = host_.settings();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  const ImGuiIO& io = ImGui::GetIO();
  coupler.EndFinePointing();  // the plan's
  const bool linked = host_.stereoLinked();
  const double stereoPixel = g ? g->metresPerPixel : 0;
  const bool mayBeOn = !host_.stereoHeld() && linked && stereoPixel > 0 && stereo.Navigation() == StereoNavigation::Images &&
                       (coupler.Roaming() || (settings.stereoFinePointing && view3d.HasActiveTool()));
  auto pixelOf = [&](const std::array<double, 3>& w) {
    const PlanPoint d = host_.worldToDrawing(w[0], w[1]);
    return view3d.WorldToScreen({d.x, d.y, w[2]});
  };
  auto inside = [&](const std::optional<std::array<double, 2>>& px) {
    return px && (*px)[0] >= 0 && (*px)[0] < W && (*px)[1] >= 0 && (*px)[1] < H;
  };
  auto warp = [&](double x, double y) {
    coupler.WarpPointerToCanvas(x, y);
    coupling.fineAnchorX = host_.panel().State().canvasLeft + float(x) / scale;
    coupling.fineAnchorY = host_.panel().State().canvasTop + float(y) / scale;
  };

  if (linked && coupler.TakeResume()) {
    if (const auto c = g->CursorWorldPoint()) {
      const auto px = pixelOf({c->x, c->y, c->z});
      if (inside(px)) warp((*px)[0], (*px)[1]);
    }
  }
  // Roaming just switched on takes the pointer to the view's centre, also
  // while the stereo is held.
  if (coupler.Roaming() && coupler.TakePointerToCentre()) warp(W / 2.0, H / 2.0);
  if (mayBeOn && hovered && valid && !state_.finePointing3d) {
    std::optional<std::array<double, 3>> start;
    if (const auto c = g->CursorWorldPoint()) {
      start = std::array<double, 3>{c->x, c->y, c->z};
    } else if (const auto click = view3d.ClickGroundPoint()) {
      const PlanPoint w = host_.drawingToWorld((*click)[0], (*click)[1]);
      start = std::array<double, 3>{w.x, w.y, g->MarkHeight()};
    }
    if (start) {
      coupling.finePoint = *start;
      coupling.fineAnchorX = io.MousePos.x;
      coupling.fineAnchorY = io.MousePos.y;
      state_.finePointing3d = true;
      coupler.DropPointerToMark();
      LogInfo("[fine-pointing] on in the 3D view: stereo %.4f m/px", stereoPixel);
    }
  } else if (!mayBeOn && state_.finePointing3d) {
    state_.finePointing3d = false;
    const auto px = pixelOf(coupling.finePoint);
    if (inside(px)) warp((*px)[0], (*px)[1]);
    LogInfo("[fine-pointing] off in the 3D view");
  }

  if (state_.finePointing3d && !view3d.IsNavigating() && !io.MouseDown[ImGuiMouseButton_Right] &&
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
    if (!stereo.MoveToPlanCursor(coupling.finePoint[0], coupling.finePoint[1], coupling.finePoint[2], settings.stereoFixedMark)) {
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
    const DrawingPanelState& p = host_.panel().State();
    const double fx = (io.MousePos.x - p.canvasLeft) / std::max(1.0f, p.canvasRight - p.canvasLeft);
    const double fy = (io.MousePos.y - p.canvasTop) / std::max(1.0f, p.canvasBottom - p.canvasTop);
    if (fx < 0.2 || fx > 0.8 || fy < 0.2 || fy > 0.8) {
      // On a bar over the view the pointer would leave it.
      const DrawingPanelState& p = host_.panel().State();
      const std::array<double, 2> to = PointerHomeOnCanvas(p);
      warp((to[0] - p.canvasLeft) * scale, (to[1] - p.canvasTop) * scale);
    }
  } else {
    coupling.fineAnchorX = io.MousePos.x;
    coupling.fineAnchorY = io.MousePos.y;
  }

  // The view's clicks and pointer moves take the mark's point while fine pointing.
  if (state_.finePointing3d) {
    const PlanPoint d = host_.worldToDrawing(coupling.finePoint[0], coupling.finePoint[1]);
    view3d.SetExternalCursor(
        {d.x, d.y, coupling.finePoint[2]}, true,
        [this] {
          PlanStereoCoupler& coupler = host_.coupler();
          PlanStereoCoupling& coupling = coupler.State();
          if (host_.stereo().MeasureAtClick(30)) {
            if (const imagestereo::StereoViewGeometry* geometry = host_.stereo().Geometry())
              coupling.finePoint[2] = geometry->MarkHeight();
          }
          coupler.PushMarkToEngine();
          // What the engine got: the point in the drawing's system, its height
          // in the map's heights while a map system is on.
          const std::array<double, 3> at = coupler.FinePointInDrawing();
          if (view_) view_->SetVerticalClick({at[0], at[1], at[2]});
          LogInfo("[fine-pointing] 3D view click at %.4f %.4f %.4f", at[0], at[1], at[2]);
          host_.stereo().RememberCursorPoint();
          state_.finePointingClick = {true, at[0], at[1], at[2]};
        },
        [this](bool) { host_.coupler().PushMarkToEngine(); });
  } else {
    view3d.SetExternalCursor({0, 0, 0}, false, nullptr, nullptr);
  }
}

void DrawingPanel3d::Draw(float x, float y, float width, float height, int W, int H, float scale) {
  StereoLink& stereo = host_.stereo();
  PlanStereoCoupler& coupler = host_.coupler();
  const AppSettings& settings = host_.settings();
  DenseCloudController* dense = host_.dense();
  DrawingPanelState& p = host_.panel().State();
  ObliqueView& view3d = *view_;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin(x, y), end(x + width, y + height);
  view3d.Draw(draw, x, y, width, height, W, H, cloud_.get(), settings, stereo.Block());
  host_.drawShowStrip(x, y, width, height);

  ImGui::InvisibleButton("##drawing3d", ImVec2(width, height),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  const bool valid = ImGui::IsMousePosValid();
  if (valid && (hovered || view3d.IsNavigating())) p.mouseOverDrawingView = true;
  p.planMouseValid = false;

  // The wheel: the stereo's parallax and zoom while linked, else the view's zoom.
  const ImGuiIO& io = ImGui::GetIO();
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  const bool linked = host_.stereoLinked();
  bool wheelToView = true;
  if (hovered && std::fabs(io.MouseWheel) > 1e-6 && linked && g) {
    const std::optional<double> mpp = view3d.MetresPerPixel();
    const bool syncStep = io.MouseWheel > 0 && settings.stereoPlanSync &&
                          stereo.Navigation() == StereoNavigation::Images && mpp &&
                          *mpp > 1.02 * g->metresPerPixel * stereo.PlanToStereoRatio();
    if (io.KeyShift) {
      g->StepParallax(io.MouseWheel, io.KeyCtrl, 1.0);
      if (host_.markHeightChanged) host_.markHeightChanged();
      wheelToView = false;
    } else if (io.KeyCtrl || syncStep) {
      coupler.ZoomStereoStep(std::pow(1.25, io.MouseWheel));
      wheelToView = false;
    }
  }
  host_.runPendingVisit();
  FinePoint(hovered, valid, W, H, scale);
  view3d.HandleMouse(x, y, scale, W, H, hovered, cloud_.get(), wheelToView);

  // The pointer onto the floating mark when asked: at once while the mark
  // shows well inside the view, else the view first brings the mark to its centre.
  if (linked && g && coupler.PointerToMarkWaiting()) {
    std::optional<std::array<double, 2>> at;
    if (const auto c = g->CursorWorldPoint()) {
      const PlanPoint d = host_.worldToDrawing(c->x, c->y);
      at = view3d.WorldToScreen({d.x, d.y, c->z});
    }
    if (!at) {
      coupler.DropPointerToMark();
    } else if ((*at)[0] >= 0.1 * W && (*at)[0] <= 0.9 * W && (*at)[1] >= 0.1 * H && (*at)[1] <= 0.9 * H) {
      if (hovered && valid && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        coupler.DropPointerToMark();
        coupler.WarpPointerToCanvas((*at)[0], (*at)[1]);
      }
    } else if (!view3d.IsNavigating()) {
      view3d.Pan(W / 2.0 - (*at)[0], H / 2.0 - (*at)[1]);
    }
  }

  // The stereo cursor follows the ground under the mouse; the trip rule keeps
  // the mark when the hand jerks the mouse out of the view.
  const std::optional<Vec3d> ground = view3d.ClickGroundPoint();
  if (linked && g && !state_.finePointing3d)
    coupler.CheckStereoTrip(hovered && ground.has_value() && !view3d.IsNavigating(), !hovered);
  if (linked && g && ground && hovered && !host_.stereoHeld() && !coupler.PointerToMarkWaiting() &&
      !view3d.IsNavigating() && !state_.finePointing3d) {
    const PlanPoint w = host_.drawingToWorld((*ground)[0], (*ground)[1]);
    stereo.MoveToPlanCursor(w.x, w.y, g->MarkHeight(), settings.stereoFixedMark);
  }

  // The dense-cloud area being traced, its corners on the reference surface
  // where it has a height, else at the mark's height.
  if (dense && !dense->area.vertices.empty() && scale > 0) {
    const double markZ = g ? g->MarkHeight() : 0;
    const auto project = [&](double wx, double wy, float& sx, float& sy) {
      const PlanPoint d = host_.worldToDrawing(wx, wy);
      const auto at = view3d.WorldToScreen({d.x, d.y, stereo.ReferenceHeightAt(wx, wy).value_or(markZ)});
      if (!at) return false;
      sx = x + float((*at)[0]) / scale;
      sy = y + float((*at)[1]) / scale;
      return true;
    };
    draw->PushClipRect(origin, end, true);
    dense->area.DrawPlan(draw, project, nullptr);
    draw->PopClipRect();
  }

  // The free zone's frame under the mark, which stays readable over it.
  host_.panel().DrawFreeZoneFrame(draw, x, y, width, height);

  // The floating mark where it stands in the view, with a line down to the ground.
  state_.view3dMarkDrawn = state_.view3dGroundDrawn = false;
  if (host_.cadView() && stereo.HasPair() && !view3d.IsNavigating() && !state_.finePointing3d && scale > 0) {
    const bool geometryValid = g && g->ready;
    std::optional<Vec3d> mark;
    if (geometryValid) {
      if (const auto c = g->CursorWorldPoint()) {
        const PlanPoint d = host_.worldToDrawing(c->x, c->y);
        mark = Vec3d{d.x, d.y, c->z};
      }
    }
    if (!mark && ground) {
      // Without the stereo's cursor the mark stands on the last click, at the
      // height chosen with the stereo off when there is one.
      mark = ground;
      if (const std::optional<double> chosen = coupler.HeightSetWithStereoOff()) {
        (*mark)[2] = host_.drawingHeightToWorld ? host_.drawingHeightToWorld((*mark)[0], (*mark)[1], *chosen) : *chosen;
      }
    }
    if (mark) {
      const PlanPoint w = host_.drawingToWorld((*mark)[0], (*mark)[1]);
      // The ground below: the dense surface model, else the reference
      // surface (unless a click on the view gave the ground), else the click.
      double groundZ = std::numeric_limits<double>::quiet_NaN();
      std::optional<double> below = dense ? dense->DsmHeightAt(w.x, w.y) : std::nullopt;
      if (!below && (geometryValid || !ground)) below = stereo.ReferenceHeightAt(w.x, w.y);
      if (!below && ground) below = (*ground)[2];
      if (below) groundZ = *below;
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
            state_.view3dGroundDrawn = true;
            state_.view3dGroundAt = {b.x, b.y};
          }
        }
        draw->AddCircle(m, 7, IM_COL32(0, 0, 0, 160), 24, 3.5f);
        draw->AddCircle(m, 7, c, 24, 1.8f);
        draw->AddCircleFilled(m, 1.8f, c);
        draw->PopClipRect();
        state_.view3dMarkDrawn = true;
        state_.view3dMarkAt = {m.x, m.y};
      }
    }
  }

  // How long the mouse has been away from the view, for the hints inside the
  // stereo; the 3D view has no resting in an edge band.
  const double dt = std::max(0.0f, io.DeltaTime);
  p.secondsAway = linked && !hovered && !host_.stereoHeld() && !PointerOnOverviewWindow() ? p.secondsAway + dt : 0.0;
  p.secondsInEdge = 0;

  // Edge roaming: the mouse resting in the band rolls the view, also while the
  // stereo is held or fine pointing runs.
  if (hovered && valid && !view3d.IsNavigating()) {
    const bool freeZone = linked && stereo.FreeZoneOn() && stereo.Navigation() == StereoNavigation::Images;
    const double mx = (io.MousePos.x - x) * scale, my = (io.MousePos.y - y) * scale;
    const double fx = EdgeFactor(mx, EdgeBand(freeZone, stereo.FreeZoneSize(), W, W, H), W);
    const double fy = EdgeFactor(my, EdgeBand(freeZone, stereo.FreeZoneSize(), H, W, H), H);
    const std::optional<double> m = view3d.MetresPerPixel();
    if (fx != 0 || fy != 0) platform::WantFrameWithin(kEdgeBandFrameSeconds);
    EdgePanTracker& edgePan = coupler.State().edgePan;
    if (edgePan.Update(fx != 0 || fy != 0, freeZone, io.DeltaTime, std::hypot(io.MouseDelta.x, io.MouseDelta.y)) && m &&
        *m > 0) {
      // Pixels: half the stereo output's ground a second in the free zone,
      // else 0.6 of the view's width a second.
      const double speed = freeZone ? coupler.FreeZoneRollSpeed() : 0;
      const double step = std::max(io.DeltaTime, 0.0f) * (speed > 0 ? speed / *m : 0.6 * W);
      view3d.Pan(-std::clamp(fx, -1.0, 1.0) * step, -std::clamp(fy, -1.0, 1.0) * step);
    }
  } else {
    coupler.State().edgePan.Update(false, false, io.DeltaTime, 0);
  }

  TurnForSatellitePair();

  // The stereo shows as much ground per pixel as the 3D view.
  if (linked && settings.stereoPlanSync) {
    if (const std::optional<double> m = view3d.MetresPerPixel(); m && *m > 0) stereo.FollowPlanScale(*m);
  }

  // The stereo turns like the 3D view's plan heading (not a satellite pair,
  // whose own axis rules).
  if (linked && g && !stereo.SatellitePair() && !view3d.IsNavigating() && !turnWaiting_) {
    if (const auto heading = view3d.PlanHeading()) stereo.SetScreenRight((*heading)[0], (*heading)[1]);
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
  host_.vertices().DrawWith(draw, x, y, width, height, project);
  if (hovered && valid && io.MouseClicked[ImGuiMouseButton_Left] && !view3d.IsNavigating())
    host_.vertices().PickWith(io.MousePos.x, io.MousePos.y, project);

  if ((ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || hovered) && !host_.areaKeys())
    host_.drawingKeys();

  // A right click that did not orbit: the stereo hold or the context menu.
  if (view3d.TakeContextMenuRequest()) {
    const qv3d::cadviews::MainMonoWcsView* main = host_.cadView();
    const uint32_t selected = main ? main->SelectionCount() : 0;
    if (linked && host_.drawingReady() && selected == 0) {
      host_.toggleStereoHold();
    } else {
      host_.panel().OpenContextMenu(host_.drawingReady() && !host_.modalJobRunning() && selected > 0);
      LogInfo("[plan-menu] right click in the 3D view, %s", selected > 0 ? "on the selection" : "nothing selected");
    }
  }
  host_.panel().DrawContextMenu();
  p.centreX = x + 0.5f * width;
  p.centreY = y + 0.5f * height;
  host_.drawTriad(x, y, width, height);
}

}  // namespace lumetra
