#pragma once
// The state that the drawing panel, its 3D view, the plan-stereo coupling and
// the stereo switches share from frame to frame, each record kept by the shell
// as one member and read by those families and the self-test scenarios.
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

// A height for the mark chosen while the stereo was off, waiting for it.
struct StereoOffHeight {
  bool heightChosenWithStereoOff = false;
  double chosenHeight = 0;
  bool applyChosenHeight = false;
};

}  // namespace lumetra
