// The stereo navigation joined to the shell: its host record (the plan, the
// status line, the settings and the mark), roaming and the points the
// overview sends the stereo to.
#include <imgui.h>

#include "app/cadhost/oblique_view.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/menu_model.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/stereo/stereo_navigation.h"

namespace lumetra {

std::unique_ptr<StereoNavigator> AppShell::MakeNavigator() {
  NavigatorHost host;
  host.panel = imageStereo.get();
  host.stereoOn = [this] { return stereoEnabled; };
  host.drawingOpen = [this] { return DrawingReady(); };
  host.markHeld = [this] { return stereoHeld; };
  host.holdMark = [this] {
    stereoHeld = true;
    finePointing = false;
  };
  host.resumeMark = [this] {
    stereoHeld = false;
    coupling.stereoResumed = false;
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.navCardSeen = &settings.stereoNavCardSeen;
  host.navHints = &settings.stereoNavHints;
  host.framePlan = [this](double x, double y, double metresPerPixel, bool history) {
    // Set on the plan's own view at once, so that the plan is on the point
    // behind the 3D view too, and the 3D view leaves on it.
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    const int W = drawingPanel.canvasWidth, H = drawingPanel.canvasHeight;
    PlanRect r;
    if (!view || W <= 0 || H <= 0 || !view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty()) return;
    const PlanPoint d = WorldToDrawing(x, y);
    const double width = metresPerPixel > 0 ? W * metresPerPixel : r.Width();
    const double height = width * H / W;
    const PlanRect next{d.x - width / 2, d.y - height / 2, d.x + width / 2, d.y + height / 2};
    if (history) {
      SetPlanView(next, "visit");
    } else {
      view->SetViewRect(next.xmin, next.ymin, next.xmax, next.ymax);
      view->RequestRepaint();
    }
  };
  // After a visit the pointer goes onto the mark when it is next over the plan
  // or the 3D view, so that the mark stays where the visit put it.
  host.requestRecentre = [this] { pointerToMarkRequested = true; };
  host.setPlanFollowPoint = [this](pg::Vec3 p) {
    coupling.lastFollowValid = true;
    coupling.lastFollowX = p.x;
    coupling.lastFollowY = p.y;
  };
  host.clearCentrePlanRequest = [this] { drawingPanel.centreOnCursorRequested = false; };
  host.view3dMetresPerPixel = [this] {
    return view3dOn && oblique ? oblique->MetresPerPixel().value_or(0.0) : 0.0;
  };
  host.zoom3dView = [this](double factor) {
    if (view3dOn && oblique) oblique->Zoom(factor);
  };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(settings, action); };
  host.mouseAwaySeconds = [this] { return drawingPanel.secondsAway; };
  host.mouseEdgeSeconds = [this] { return drawingPanel.secondsInEdge; };
  return std::make_unique<StereoNavigator>(std::move(host));
}

void AppShell::SetRoaming(bool on, const char* reason) {
  if (navigator->roaming == on) return;
  navigator->SetRoaming(on, reason ? reason : "?");
  roaming = navigator->roaming;
  coupling.roamingJustSwitched = true;
}

void AppShell::NavigationStep() {
  if (!DrawingReady()) {
    if (navigator->visitWindowOpen) {
      navigator->visitWindowOpen = false;
      navigator->FreeMark();
    }
    return;
  }
  navigator->DrawNavigationCard();
  visit.Draw();
  // Roaming comes on when the pointer reaches the stereo monitor (or is asked
  // to as if it had).
  const bool wasRoaming = navigator->roaming;
  navigator->AutoRoam();
  if (navigator->roaming && !wasRoaming) coupling.roamingJustSwitched = true;  // the pointer to the plan's centre
  roaming = navigator->roaming;
}

void AppShell::RunPendingVisit(const PlanRect* view) {
  if (!navigator->pending.valid || !StereoLinked()) return;
  std::function<bool(pg::Vec3)> inView;
  if (view) {
    inView = [this, view](pg::Vec3 p) {
      const PlanPoint d = WorldToDrawing(p.x, p.y);
      return d.x > view->xmin && d.x < view->xmax && d.y > view->ymin && d.y < view->ymax;
    };
  }
  std::string message;
  if (!navigator->RunPendingVisit(inView, &message) && !message.empty()) SetStatus(message);
}

void AppShell::StereoOneToOne() {
  stereo->ZoomOneToOne();
  if (settings.stereoPlanSync) {
    if (const auto* geometry = stereo->Geometry()) SetPlanScale(geometry->metresPerPixel * stereo->PlanToStereoRatio(), 0);
  }
}

namespace {

// The middle of the plan view in world coordinates, when there is a view.
std::optional<pg::Vec2> PlanViewCentre(AppShell& shell) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!shell.CadView() || !shell.CadView()->GetViewRect(x0, y0, x1, y1) || !(x1 > x0 && y1 > y0)) return std::nullopt;
  const PlanPoint w = shell.DrawingToWorldXY(0.5 * (x0 + x1), 0.5 * (y0 + y1));
  return pg::Vec2{w.x, w.y};
}

}  // namespace

PointVisit::Host AppShell::VisitHost() {
  PointVisit::Host host;
  host.navigator = [this]() -> StereoNavigator& { return *navigator; };
  host.block = [this]() -> const pg::PhotoBlock* {
    return imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  };
  host.blockGeneration = [this] { return static_cast<unsigned>(imageStereo->blockGeneration); };
  host.groundPoints = [this] { return triangulationWindows.GroundPoints(); };
  host.planViewCentre = [this] { return PlanViewCentre(*this); };
  return host;
}

}  // namespace lumetra
