// The stereo navigation joined to the shell: its host record (the plan, the
// status line, the settings and the mark), roaming and the points the
// overview sends the stereo to.
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/shell/menu_model.h"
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
    stereoResumed = false;
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.navCardSeen = &settings.stereoNavCardSeen;
  host.navHints = &settings.stereoNavHints;
  host.framePlan = [this](double x, double y, double metresPerPixel, bool) {
    const PlanPoint d = WorldToDrawing(x, y);
    double mpp = metresPerPixel;
    if (!(mpp > 0)) {
      // Keep the plan's width.
      PlanRect r;
      qv3d::cadviews::MainMonoWcsView* view = CadView();
      if (view && view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) && drawingPanel.canvasWidth > 0) {
        mpp = r.Width() / drawingPanel.canvasWidth;
      }
    }
    if (!(mpp > 0)) return;
    drawingPanel.recentreRequested = true;
    drawingPanel.recentreX = d.x;
    drawingPanel.recentreY = d.y;
    drawingPanel.recentreMetresPerPixel = mpp;
  };
  host.requestRecentre = [this] { roamingJustSwitched = true; };
  host.setPlanFollowPoint = [this](pg::Vec3 p) {
    lastFollowValid = true;
    lastFollowX = p.x;
    lastFollowY = p.y;
  };
  host.clearCentrePlanRequest = [this] { drawingPanel.centreOnCursorRequested = false; };
  host.view3dMetresPerPixel = [] { return 0.0; };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(settings, action); };
  host.mouseAwaySeconds = [this] { return drawingPanel.secondsAway; };
  host.mouseEdgeSeconds = [this] { return drawingPanel.secondsInEdge; };
  return std::make_unique<StereoNavigator>(std::move(host));
}

void AppShell::SetRoaming(bool on, const char* reason) {
  if (navigator->roaming == on) return;
  navigator->SetRoaming(on, reason ? reason : "?");
  roaming = navigator->roaming;
  roamingJustSwitched = true;
}

void AppShell::NavigationStep() {
  if (!DrawingReady()) return;
  navigator->DrawNavigationCard();
  roaming = navigator->roaming;
}

}  // namespace lumetra
