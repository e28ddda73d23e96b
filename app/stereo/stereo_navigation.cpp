/*
 * Steers the stereo mark and the plan together: it switches roaming on and off, carries out visits
 * to ground points, and supplies the hints, the navigation card and the marks drawn over the plan.
 * It reaches the rest of the program through the host's callbacks, which may be empty and are
 * therefore tested before use. A visit runs at once when the stereo is live; otherwise it frames
 * the plan and waits as a pending visit for RunPendingVisit. Opening the visit window may hold the
 * mark, and FreeMark undoes just that hold. The last target is shared by the hint text and the
 * ring on the plan, which both let it expire.
 */
#include "app/stereo/stereo_navigation.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

namespace {

// How long the reached hint and the target's ring stay.
constexpr double kTargetSeconds = 8;

}  // namespace

StereoNavigator::StereoNavigator(NavigatorHost host) : host_(std::move(host)) {}

double StereoNavigator::SecondsSince(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// True only with a panel, an open pair and its geometry set up, so callers may dereference
// host_.panel after it without a test of their own.
bool StereoNavigator::StereoLive() const {
  return host_.stereoOn && host_.stereoOn() && host_.panel && host_.panel->HasPair() && host_.panel->GeometrySetUp();
}

void StereoNavigator::DrawNavigationCard() {
  const bool seen = host_.navCardSeen && *host_.navCardSeen;
  // The card offers itself at most once per navigator, and only where settings persist, since
  // otherwise the seen flag could not be kept. Setting cardRequested shows it again regardless of
  // that flag.
  if (!cardOffered && !seen && host_.settingsPersistent && host_.settingsPersistent() && StereoLive()) {
    cardRequested = cardOffered = true;
  }
  if (!cardRequested) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                 viewport->WorkPos.y + viewport->WorkSize.y * 0.3f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  // ImGui takes the window's identity from the part after ###, so a title in another language
  // still means the same window.
  const std::string title = std::string(Translate("lmtr.navcard.title")) + "###NavCard";
  const float font = ImGui::GetFontSize();
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(font * 34);
    if (ImGui::BeginTable("##navcard", 2)) {
      ImGui::TableSetupColumn("##how", ImGuiTableColumnFlags_WidthFixed, font * 13);
      ImGui::TableSetupColumn("##what", ImGuiTableColumnFlags_WidthFixed, font * 22);
      const auto shortcut = [&](const char* action) {
        return host_.shortcutText ? host_.shortcutText(action) : std::string();
      };
      const std::string devices = TranslateFormat("lmtr.navcard.devices_what_fmt",
                                                  (std::string(Translate("menu.tools")) + " > " +
                                                   Translate("menu.tools.pointing_devices"))
                                                      .c_str());
      const std::pair<std::string, std::string> rows[] = {
          {Translate("lmtr.navcard.plan_how"), Translate("lmtr.navcard.plan_what")},
          {shortcut("stereo.roam"), Translate("lmtr.navcard.roam_what")},
          {Translate("lmtr.navcard.map_how"), Translate("lmtr.navcard.map_what")},
          {Translate("lmtr.navcard.wheel_how"), Translate("lmtr.navcard.wheel_what")},
          {Translate("lmtr.navcard.height_how"), Translate("lmtr.navcard.height_what")},
          {shortcut("stereo.visitPoint"), Translate("lmtr.navcard.visit_what")},
          {Translate("lmtr.navcard.esc_how"), Translate("lmtr.navcard.esc_what")},
          {Translate("lmtr.navcard.devices_how"), devices},
      };
      for (const auto& [how, what] : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.45f, 0.9f, 0.8f, 1.0f));
        // The text goes through "%s" because a percent sign in a translation or shortcut would
        // otherwise be read as a format.
        ImGui::TextWrapped("%s", how.c_str());
        ImGui::PopStyleColor();
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s", what.c_str());
      }
      ImGui::EndTable();
    }
    ImGui::PopTextWrapPos();
    if (ImGui::Button(Translate("lmtr.navcard.ok"), ImVec2(font * 8, 0))) open = false;
  }
  // ImGui wants End after every Begin, even when Begin returned false.
  ImGui::End();
  // The title bar's close button and the OK button both end here. The settings are saved only the
  // first time, when the seen flag changes.
  if (!open) {
    cardRequested = false;
    if (host_.navCardSeen && !*host_.navCardSeen) {
      *host_.navCardSeen = true;
      if (host_.saveSettings) host_.saveSettings("How to move around seen");
    }
  }
}

// Gives null for every other state, which callers take as nothing to report.
const char* StereoFollowStatusKey(int followState) {
  switch (followState) {
    case ImageStereoPanel::kPairLocked:
      return "lmtr.stereo.follow_locked";
    case ImageStereoPanel::kNoRoaming:
      return "lmtr.stereo.follow_no_roaming";
    case ImageStereoPanel::kNoPairSees:
      return "lmtr.stereo.follow_no_pair";
    default:
      return nullptr;
  }
}

// The first matching case wins: a held mark, then the reason the mark stopped, then a recently
// reached target, then roaming, and last the mouse hints. An empty string means no hint.
std::string StereoNavigator::StereoHintText() const {
  if (!host_.navHints || !*host_.navHints || !host_.stereoOn || !host_.stereoOn()) return {};
  if (host_.markHeld && host_.markHeld()) return Translate("lmtr.stereohint.held");
  if (host_.panel) {
    if (const char* key = StereoFollowStatusKey(host_.panel->markStopReason)) return Translate(key);
  }
  if (target.known && target.reached && SecondsSince(target.time) < kTargetSeconds) {
    const pg::Vec3& p = target.point;
    if (!target.label.empty()) {
      return TranslateFormat("lmtr.stereohint.reached_named", target.label.c_str(), p.x, p.y, p.z);
    }
    return TranslateFormat("lmtr.stereohint.reached", p.x, p.y, p.z);
  }
  // Returns in either case, so the mouse hints below never show while roaming; after 5 seconds the
  // roaming hint gives way to no text.
  if (roaming) return SecondsSince(roamingSince) < 5 ? Translate("lmtr.stereohint.roam") : std::string();
  const std::string key = host_.shortcutText ? host_.shortcutText("stereo.roam") : std::string();
  const double away = host_.mouseAwaySeconds ? host_.mouseAwaySeconds() : 0.0;
  // A short absence of up to 2.5 seconds is ignored, and from 9 seconds on the hint goes away
  // again.
  if (away > 2.5 && away < 9) return TranslateFormat("lmtr.stereohint.mouse_away", key.c_str());
  if (host_.mouseEdgeSeconds && host_.mouseEdgeSeconds() > 0.3) return TranslateFormat("lmtr.stereohint.mouse_edge", key.c_str());
  return {};
}

// Asking for the present state does nothing, so the roaming hint's time is not restarted.
// Switching off also withdraws a centre request that has not been served.
void StereoNavigator::SetRoaming(bool on, const char* reason) {
  if (on == roaming) return;
  roaming = on;
  roamingCentreRequest = on;
  roamingSince = Clock::now();
  if (host_.setStatus) host_.setStatus(Translate(on ? "lmtr.status.roam_on" : "lmtr.status.roam_off"));
  LogInfo("[roam] %s (%s)", on ? "on" : "off", reason);
}

void StereoNavigator::AutoRoam() {
  // This return comes before the request is read, so a request made while the stereo is not ready
  // or the mark is held stays for a later call.
  if (!StereoLive() || (host_.markHeld && host_.markHeld())) return;
  const bool requested = roamingOnMonitorRequest;
  roamingOnMonitorRequest = false;
  // An explicit request skips the pointer tests. Without one, roaming starts only when the pointer
  // lies in an eye window that is clear of the main window.
  if (!requested) {
    if (!host_.eyeHostWindows || !host_.pointer || !host_.mainWindow) return;
    if (host_.roamingBlockedByOutput && host_.roamingBlockedByOutput()) return;
    const std::optional<std::pair<int, int>> p = host_.pointer();
    if (!p) return;
    const PixelRectangle main = host_.mainWindow();
    bool onMonitor = false;
    for (const PixelRectangle& r : host_.eyeHostWindows()) {
      // An eye window overlapping the main window does not count, as a pointer there may be meant
      // for the main window.
      if (r.Contains(p->first, p->second) && !r.Overlaps(main)) onMonitor = true;
    }
    if (!onMonitor) return;
  }
  // Set even when roaming is already on, while the start time, status and log change only on the
  // switch from off to on.
  roamingCentreRequest = true;
  if (!roaming) {
    roaming = true;
    roamingSince = Clock::now();
    if (host_.setStatus) host_.setStatus(Translate("lmtr.status.roam_on"));
    LogInfo("[roam] %s (%s)", "on", "the pointer reached the stereo monitor");
  }
}

// Tries the sources in order: the surface, the DSM, the mark's present height, the panel's ground
// estimate, and finally 0. With the geometry set up, the mark's height is used wherever x and y
// lie, and the estimate is not consulted.
double StereoNavigator::TerrainHeightAt(double x, double y) const {
  for (const auto* source : {&host_.surfaceHeightAt, &host_.dsmHeightAt}) {
    if (*source) {
      if (const std::optional<double> h = (*source)(x, y)) return *h;
    }
  }
  if (host_.panel) {
    if (host_.panel->GeometrySetUp()) return host_.panel->geometry.MarkHeight();
    const ImageStereoPanel::GroundAnswer g = host_.panel->EstimatedGround();
    if (g.done && g.valid) return g.ground;
  }
  return 0;
}

// Returns false without touching the target or the message when no drawing or block is open. With
// the stereo off it returns true, though the visit is only stored; a false after that point means
// that the live stereo could not reach the point.
bool StereoNavigator::VisitPoint(double x, double y, std::optional<double> height, bool oneToOne,
                                 const std::string& label, std::string* message) {
  ImageStereoPanel* panel = host_.panel;
  if (!(host_.drawingOpen && host_.drawingOpen()) || !panel || !panel->block) return false;
  const double z = height ? *height : TerrainHeightAt(x, y);
  const pg::Vec3 point{x, y, z};
  // Marked as reached for now; the live branch below puts in the real result.
  target = {point, label, Clock::now(), true, true};
  bool reached = true;
  double scale = 0;
  const bool live = StereoLive();
  if (live) {
    reached = panel->VisitPoint(point);
    if (reached) {
      // Only a height given by the caller makes this a measured point. What is kept is the
      // cursor's place after the move, not the coordinates asked for.
      if (height && host_.keepMeasuredPoint) {
        if (const auto w = panel->geometry.CursorWorldPoint()) host_.keepMeasuredPoint(*w);
      }
      // This must come before the pixel size is read below, so that the plan's scale is taken from
      // the 1:1 zoom.
      if (oneToOne && !panel->OnCloud()) panel->ZoomOneToOne();
      if (const auto w = panel->geometry.CursorWorldPoint(); w && host_.setPlanFollowPoint) host_.setPlanFollowPoint(*w);
      if (host_.requestRecentre) host_.requestRecentre();
    } else if (message) {
      const int reason = panel->markStopReason;
      *message = Translate(reason == ImageStereoPanel::kPairLocked ? "lmtr.stereo.follow_locked"
                           : reason == ImageStereoPanel::kNoRoaming ? "lmtr.stereo.follow_no_roaming"
                                                                     : "lmtr.visit.no_pair");
    }
    target.reached = reached;
    const double displayScale = host_.displayScale ? host_.displayScale() : 1.0;
    // An unreached point has no stereo view to measure, so its ground sample size stands in. A
    // size of 0.05 with a display scale of 2 gives 0.1. Without oneToOne the scale stays 0.
    if (oneToOne) scale = (reached ? panel->StereoPixelSize() : panel->GroundSampleAt(point)) * displayScale;
    // The plan frames the stereo's ground at 1:1: the stereo keeps its 1:1
    // when the plan's scale comes back to it.
    if (oneToOne && reached && scale > 0) panel->KeepZoomWithPlanScale(scale);
  } else {
    // Replaces any earlier pending visit, so only the last one made with the stereo off is carried
    // out.
    pending = {point, oneToOne, height.has_value(), true};
    if (oneToOne) scale = panel->GroundSampleAt(point);
  }
  // The plan moves to the point even when the stereo could not reach it.
  if (host_.framePlan) host_.framePlan(x, y, scale, true);
  if (scale > 0 && host_.view3dMetresPerPixel && host_.zoom3dView) {
    const double f = host_.view3dMetresPerPixel();
    // The factor is the wanted scale over the present one: 0.1 wanted at 0.4 now gives 0.25. The
    // test above avoids a division by zero.
    if (f > 0) host_.zoom3dView(scale / f);
  }
  if (host_.clearCentrePlanRequest) host_.clearCentrePlanRequest();
  LogInfo("[visit] %s%s%.3f %.3f %.3f, %s, stereo %s: %s", label.c_str(), label.empty() ? "" : " ", x, y, z,
          oneToOne ? "1:1" : "scale kept", live ? "running" : "off", reached ? "reached" : "not reachable");
  return reached;
}

// A live stereo offers the cursor's ground point, which may be empty; otherwise the centre of the
// drawing is used with a looked-up height, or nothing when there is no centre.
std::optional<pg::Vec3> StereoNavigator::VisitDefaultPoint(std::optional<pg::Vec2> drawingExtentCentre) const {
  if (StereoLive()) return host_.panel->geometry.CursorWorldPoint();
  if (!drawingExtentCentre) return std::nullopt;
  return pg::Vec3{drawingExtentCentre->x, drawingExtentCentre->y,
                  TerrainHeightAt(drawingExtentCentre->x, drawingExtentCentre->y)};
}

void StereoNavigator::StartVisit(std::optional<pg::Vec2> drawingExtentCentre) {
  const bool haveBlock = host_.panel && host_.panel->block;
  if (!haveBlock) {
    if (host_.setStatus) host_.setStatus(Translate("lmtr.visit.no_block"));
    return;
  }
  if (!(host_.drawingOpen && host_.drawingOpen())) return;
  visitWindowOpen = true;
  visitDefault = VisitDefaultPoint(drawingExtentCentre);
  // A mark that was already held is left alone and markWaitsForWindow is not set, so closing the
  // window does not release a hold made elsewhere.
  if (StereoLive() && !(host_.markHeld && host_.markHeld())) {
    if (host_.holdMark) host_.holdMark();
    markWaitsForWindow = true;
    if (host_.setStatus) host_.setStatus(Translate("lmtr.status.visit_held"));
    LogInfo("[visit] the mark waits for the window");
  }
}

// Does nothing unless StartVisit held the mark, so it may be called more than once.
void StereoNavigator::FreeMark() {
  if (!markWaitsForWindow) return;
  markWaitsForWindow = false;
  if (host_.resumeMark) host_.resumeMark();
  if (host_.requestRecentre) host_.requestRecentre();
  LogInfo("[visit] the mark free again");
}

// Returns false when nothing is pending, the stereo is not live yet, or the point has left the
// plan; only the last of these drops the visit. An empty inView accepts every point.
bool StereoNavigator::RunPendingVisit(const std::function<bool(pg::Vec3)>& inView, std::string* message) {
  if (!pending.valid || !StereoLive()) return false;
  const PendingVisit visit = pending;
  // Cleared before the visit runs, so each stored visit is tried once, whatever its result.
  pending.valid = false;
  if (inView && !inView(visit.point)) {
    LogInfo("[visit] the visit made with the stereo off is dropped: %.3f %.3f lies outside the plan", visit.point.x,
            visit.point.y);
    return false;
  }
  // A height that was only looked up is not passed on: VisitPoint would take it for a measured one
  // and keep the point. It is looked up afresh with the stereo running.
  const std::optional<double> height = visit.heightGiven ? std::optional<double>(visit.point.z) : std::nullopt;
  return VisitPoint(visit.point.x, visit.point.y, height, visit.oneToOne, "", message);
}

void StereoNavigator::GoToPoint(pg::Vec2 point, bool visit, std::string* overviewMessage) {
  if (!visit) {
    if (StereoLive()) {
      // As the plan's cursor drives it: a jump beyond the eyes' reach finds
      // the ground there instead of keeping the height of the last place.
      ImageStereoPanel& panel = *host_.panel;
      // A missing stereoFixedMark setting counts as true.
      panel.MoveToPlanCursor({point.x, point.y, panel.geometry.MarkHeight()},
                             !host_.stereoFixedMark || *host_.stereoFixedMark);
      if (host_.requestRecentre) host_.requestRecentre();
    } else if (host_.framePlan) {
      host_.framePlan(point.x, point.y, 0, false);
    }
    return;
  }
  std::string message;
  // The visit keeps the present scale and looks the height up. Success clears the old message and
  // frees a held mark; on failure the mark stays held and the message is replaced.
  if (VisitPoint(point.x, point.y, std::nullopt, false, "", &message)) {
    if (overviewMessage) overviewMessage->clear();
    if (host_.markHeld && host_.markHeld() && host_.resumeMark) host_.resumeMark();
  } else if (overviewMessage) {
    *overviewMessage = message;
  }
}

// Draws in screen pixels, so the symbols keep their size at every plan scale. Check points and the
// other ground points differ only in fill colour.
void StereoNavigator::DrawVisitMarks(ImDrawList* drawList, const std::vector<NavigationGroundPoint>& groundPoints,
                                     bool showGroundPoints, const std::function<ImVec2(pg::Vec2)>& toScreen) const {
  if (!drawList || !toScreen) return;
  if (showGroundPoints) {
    for (const NavigationGroundPoint& g : groundPoints) {
      const ImVec2 s = toScreen({g.position.x, g.position.y});
      const ImU32 fill = g.checkPoint ? IM_COL32(0x40, 0xd0, 0xff, 0xff) : IM_COL32(0x40, 0xff, 0x60, 0xff);
      const ImVec2 apex(s.x, s.y - 7), left(s.x - 6, s.y + 5), right(s.x + 6, s.y + 5);
      drawList->AddTriangleFilled(apex, left, right, fill);
      drawList->AddTriangle(apex, left, right, IM_COL32(0, 0, 0, 0xdc), 1.0f);
      if (!g.name.empty()) drawList->AddText(ImVec2(s.x + 8, s.y - 8), fill, g.name.c_str());
    }
  }
  const double t = SecondsSince(target.time);
  // The target's reached flag is not asked here, so the ring also shows where a visit failed.
  if (target.known && t >= 0 && t < kTargetSeconds) {
    const ImU32 colour = IM_COL32(0xff, 0xe0, 0x6a, 0xff);
    const ImVec2 s = toScreen({target.point.x, target.point.y});
    // The ring closes in on the target: radius 40 at the start, 27 after 0.6 seconds, and 14 from
    // 1.2 seconds until it disappears.
    const float radius = static_cast<float>((1 - std::min(t / 1.2, 1.0)) * 26 + 14);
    drawList->AddCircle(s, radius, colour, 40, 2.5f);
    drawList->AddLine(ImVec2(s.x - 8, s.y), ImVec2(s.x + 8, s.y), colour, 1.5f);
    drawList->AddLine(ImVec2(s.x, s.y - 8), ImVec2(s.x, s.y + 8), colour, 1.5f);
    if (!target.label.empty()) drawList->AddText(ImVec2(s.x + radius + 6, s.y - 8), colour, target.label.c_str());
  }
}

// The screen's right direction has no y part when it runs along the plan's x axis; anything beyond
// 1e-6 counts as turned. Satellite pairs are left out whatever their direction.
bool StereoNavigator::StereoTurnedAgainstPlan() const {
  const ImageStereoPanel* panel = host_.panel;
  return host_.stereoOn && host_.stereoOn() && panel && panel->HasPair() && !panel->SatellitePair() &&
         std::abs(panel->screenRight.y) > 1e-6;
}

}  // namespace lumetra
