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

// The drawing panel's 3D view between frames: the turn asked for, and what
// the self-test scenarios read of the last frame.
struct View3dState {
  bool finePointing3d = false;  // fine pointing from the 3D view (its own flag, the same point and anchor)
  bool turnView3dRequested = false;           // turn the 3D view like the block's flight direction
  double pendingView3dScale = 0;              // metres per pixel for the 3D view at that turn
  std::optional<int> lastOrientedPairSerial;  // the satellite pair the 3D view was last turned for
  // Where the 3D view drew the floating mark and its ground point (window
  // pixels), and the last click that fine pointing in the 3D view delivered.
  bool view3dMarkDrawn = false, view3dGroundDrawn = false;
  std::array<float, 2> view3dMarkAt{}, view3dGroundAt{};
  struct FineClick {
    bool set = false;
    double x = 0, y = 0, z = 0;  // drawing x, y and the height
  } finePointingClick;
};

// A height for the mark chosen while the stereo was off, waiting for it.
struct StereoOffHeight {
  bool heightChosenWithStereoOff = false;
  double chosenHeight = 0;
  bool applyChosenHeight = false;
};

// The plan's (and the 3D view's) context menu.
struct PlanMenuState {
  bool contextMenuOpen = false;
  bool closePlanMenuRequest = false;  // the menu closes on the next frame
  // The translation key of the item last chosen.
  std::string lastViewMenuChoice;
};

}  // namespace lumetra
