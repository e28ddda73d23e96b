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
  roamingJustSwitched = true;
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
  DrawVisit();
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

void AppShell::StartVisit() {
  // Without a live stereo the window starts from the centre of the plan view.
  std::optional<pg::Vec2> centre;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (CadView() && CadView()->GetViewRect(x0, y0, x1, y1) && x1 > x0 && y1 > y0) {
    const PlanPoint w = DrawingToWorldXY(0.5 * (x0 + x1), 0.5 * (y0 + y1));
    centre = pg::Vec2{w.x, w.y};
  }
  navigator->StartVisit(centre);
  if (!navigator->visitWindowOpen) return;
  if (navigator->visitDefault) {
    visitInput[0] = navigator->visitDefault->x;
    visitInput[1] = navigator->visitDefault->y;
    visitInput[2] = navigator->visitDefault->z;
  }
  visitMessage.clear();
}

void AppShell::DrawVisit() {
  if (!navigator->visitWindowOpen) return;
  if (!imageStereo || !imageStereo->block) {
    navigator->visitWindowOpen = false;
    navigator->FreeMark();
    return;
  }
  const float em = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(24 * em, 0), ImGuiCond_Appearing);
  bool open = true;
  const std::string title = std::string(Translate("lmtr.visit.title")) + "###Visit";
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::InputDouble("X", &visitInput[0], 0, 0, "%.3f");
    ImGui::InputDouble("Y", &visitInput[1], 0, 0, "%.3f");
    ImGui::Checkbox(Translate("lmtr.visit.height"), &visitHeightGiven);
    if (visitHeightGiven) ImGui::InputDouble("Z", &visitInput[2], 0, 0, "%.3f");
    ImGui::InputText(Translate("lmtr.visit.label"), visitLabel, sizeof visitLabel);
    ImGui::Checkbox(Translate("lmtr.visit.one_to_one"), &visitOneToOne);
    const bool go = ImGui::Button(Translate("lmtr.visit.go"), ImVec2(8 * em, 0)) ||
                    (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) && !ImGui::GetIO().WantTextInput);
    if (go) {
      const bool wasLive = navigator->StereoLive();
      std::string message;
      const std::optional<double> height = visitHeightGiven ? std::optional<double>(visitInput[2]) : std::nullopt;
      const bool reached = navigator->VisitPoint(visitInput[0], visitInput[1], height, visitOneToOne, visitLabel, &message);
      navigator->FreeMark();
      if (reached) {
        visitMessage = wasLive ? TranslateFormat("lmtr.visit.reached_both", visitLabel)
                               : std::string(Translate("lmtr.visit.reached_plan"));
      } else {
        visitMessage = message;
      }
    }
    if (!visitMessage.empty()) ImGui::TextWrapped("%s", visitMessage.c_str());
  }
  ImGui::End();
  if (!open) {
    navigator->visitWindowOpen = false;
    navigator->FreeMark();
  }
}

}  // namespace lumetra
