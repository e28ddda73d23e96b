#pragma once
// The plan-stereo coupling's record from frame to frame: kept by the
// PlanStereoCoupler, shared with the 3D view's fine pointing and edge pan, and
// read by the self-test scenarios.
#include <array>
#include <optional>
#include <string>

#include "app/shell/stereo_switches.h"

namespace lumetra {

// The plan and the stereo in step: the mark's last activity, the last follow
// point, the fine-pointing point, the edge pan and the stereo trip.
struct PlanStereoCoupling {
  bool stereoResumed = false;
  double lastCommandEsc = -1e9;  // seconds of a steady clock
  EdgePanTracker edgePan;
  StereoTrip stereoTrip;
  long long stereoTrips = 0;
  bool roamingJustSwitched = false;
  bool stereoSwitched = false;
  double pendingPlanScale = 0;
  int planRescales = 0;
  double lastMarkHeight = -1e300, lastMarkActivity = 0, lastMarkX = 0, lastMarkY = 0;
  bool lastFollowValid = false;
  double lastFollowX = 0, lastFollowY = 0;
  std::array<double, 3> finePoint{};  // world x, y, z
  float fineAnchorX = 0, fineAnchorY = 0;
};

}  // namespace lumetra
