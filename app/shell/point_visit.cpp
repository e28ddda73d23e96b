/*
 * Runs the visit window on state that the navigator owns: Start asks it for a visit and opens the
 * window at its default point, then Draw gathers the point list, passes a request to VisitPoint
 * and writes the outcome back into the window. Where Draw or CloseWithoutDrawing ends an open
 * window, the mark is freed with it.
 */
#include "app/shell/point_visit.h"

#include "app/foundation/translate.h"
#include "app/stereo/stereo_navigation.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/photo_block.h"

namespace lumetra {

PointVisit::PointVisit(Host host) : host_(std::move(host)) {}

void PointVisit::Start() {
  StereoNavigator& navigator = host_.navigator();
  // Without a live stereo the window starts from the centre of the plan view.
  navigator.StartVisit(host_.planViewCentre());
  if (!navigator.visitWindowOpen) return;
  window_.OpenAt(navigator.visitDefault);
}

void PointVisit::Draw() {
  StereoNavigator& navigator = host_.navigator();
  if (!navigator.visitWindowOpen) return;
  const pg::PhotoBlock* block = host_.block();
  if (!block) {
    navigator.visitWindowOpen = false;
    navigator.FreeMark();
    return;
  }
  // The ground points of the plan, as the ground points window lists them.
  std::vector<PlanGroundPoint> points;
  if (GroundPointsPanel* groundPoints = host_.groundPoints()) {
    for (const GcpPlanPoint& p : groundPoints->RefreshPlanPoints(block, host_.blockGeneration()))
      points.push_back({p.name, p.x, p.y, p.z, p.isCheck, p.estimated});
  }
  const std::optional<pg::Vec3> here = navigator.VisitDefaultPoint(host_.planViewCentre());
  if (const std::optional<VisitRequest> request = window_.Draw(&navigator.visitWindowOpen, points, here)) {
    // Read before VisitPoint, so the message goes by the state at the time of the request even if
    // the visit changes it.
    const bool wasLive = navigator.StereoLive();
    std::string message;
    const bool reached =
        navigator.VisitPoint(request->x, request->y, request->z, request->oneToOne, request->pointName, &message);
    navigator.FreeMark();
    window_.messageOk = reached;
    if (reached) {
      window_.message = wasLive ? TranslateFormat("lmtr.visit.reached_both", request->pointName.c_str())
                                : std::string(Translate("lmtr.visit.reached_plan"));
    } else {
      // A reason given by the navigator wins; the general text only fills in for an empty one.
      window_.message = message.empty() ? std::string(Translate("lmtr.visit.no_pair")) : message;
    }
  }
  // The window can clear the flag through the pointer it was given. The next Draw would return
  // early on that, so the mark has to be freed in this frame.
  if (!navigator.visitWindowOpen) navigator.FreeMark();
}

void PointVisit::CloseWithoutDrawing() {
  StereoNavigator& navigator = host_.navigator();
  if (!navigator.visitWindowOpen) return;
  navigator.visitWindowOpen = false;
  navigator.FreeMark();
}

}  // namespace lumetra
