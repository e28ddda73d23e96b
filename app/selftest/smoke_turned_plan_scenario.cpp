/*
 * Drives the application through a turned-plan check, one small step for each call of Step, with a
 * simulated mouse. The copy opens (0), the 3D view turns to the flight direction (1), the mouse
 * moves and the mark's path is measured (2). The same is measured on the north-up plan before the
 * stereo goes off (3) and comes back (4). Phases 1 and 2 then run again, and secondCycle_ sends
 * the run on to the right clicks (5) and the verdict (6). Phases share one clock and one counter,
 * which Enter resets together; a failed check lowers verdict for good.
 */
#include "app/selftest/smoke_turned_plan_scenario.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/text.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;
constexpr int kAlignedCalls = 60;

const imagestereo::StereoViewGeometry* ReadyGeometry(AppShell& shell) {
  // Null stands for "not usable yet": TurnPhase goes on waiting for it, while MouseTest logs the
  // stereo view as INVALID.
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  return g && g->pair && g->ready ? g : nullptr;
}

bool View3dOpen(const AppShell& shell) { return shell.plan.view3d.On() && shell.plan.view3d.View(); }
const char* OnOff(bool on) { return on ? "on" : "off"; }

const char* FollowKey(int state) {
  const char* key = StereoFollowStatusKey(state);
  return key ? key : "-";
}

}  // namespace

double AngleOffHorizontal(double u, double w, double ax, double ay) {
  const double d = std::hypot(u, w), h = std::hypot(ax, ay);
  if (d < 0.01 || h <= 0) return -1;
  return std::atan2(std::fabs(ax * w - ay * u) / h, std::fabs(ay * w + ax * u) / h) * kDegrees;
}

SmokeTurnedPlanScenario::SmokeTurnedPlanScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

void SmokeTurnedPlanScenario::Enter(int phase) {
  phase_ = phase;
  subStep_ = 0;
  phaseStart_ = std::chrono::steady_clock::now();
}

void SmokeTurnedPlanScenario::NextSubStep() {
  ++subStep_;
  phaseStart_ = std::chrono::steady_clock::now();
}

bool SmokeTurnedPlanScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  const auto now = std::chrono::steady_clock::now();
  if (phase_ >= 1) {
    qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
    if (shell.ProjectOpen() && view && view->IsOpen() && shell.stereo.link->HasPair())
      PrepareStereoViewForShot(shell, 1200, 800);
    shell.plan.panel.Focus();
  }
  if (phase_ > 6) return true;
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  centreX_ = centre[0];
  centreY_ = centre[1];
  const double t = std::chrono::duration<double>(now - phaseStart_).count();
  const auto mouseTo = [&](float x, float y) {
    shell.simulated.mouse = true;
    shell.simulated.mouseX = x;
    shell.simulated.mouseY = y;
  };

  switch (phase_) {
    case 0: {
      if (calls_ < 3) return false;
      if (RefusesOperatorProject("smoke-turnedplan", project_)) {
        verdict = false;
        return true;
      }
      std::error_code ec;
      fs::create_directories(shots_, ec);
      OpenScenarioCopy(shell, "smoke-turnedplan", project_);
      shell.stereo.switches.Put(true);
      Enter(1);
      return false;
    }
    case 1:
      return TurnPhase(shell, t);
    case 2:
      if (!MouseTest(shell, t, secondCycle_ ? "05_right_again" : "02_right", "plan turned like the stereo"))
        return false;
      if (secondCycle_) {
        Enter(5);
      } else {
        // Toggle flips the state it finds. Phase 1 ended with the 3D view open, so this closes it;
        // phase 3 opens it for the roaming check and closes it again.
        shell.plan.view3d.Toggle();
        Enter(3);
      }
      return false;
    case 3: {
      if (!MouseTest(shell, t, "03_north", "north-up plan")) return false;
      shell.plan.view3d.Toggle();
      // Roaming has to be on before the stereo goes off, or the check below would pass without
      // proving anything.
      shell.plan.coupler.SetRoaming(true, "smoke");
      shell.stereo.switches.SetOn(false, "smoke run");
      const bool stillOn = shell.plan.coupler.Roaming();
      LogInfo("[smoke-turnedplan] stereo off from the 3D view with the roaming on: roaming %s, 3D view %s: %s",
              stillOn ? "STILL ON" : "off", OnOff(View3dOpen(shell)), stillOn ? "FAIL" : "PASS");
      if (stillOn) verdict = false;
      shell.plan.view3d.Toggle();
      Enter(4);
      return false;
    }
    case 4:
      mouseTo(centreX_ - 150, centreY_);
      if (t < 1) return false;
      if (!shell.stereo.switches.SetOn(true, "smoke run")) {
        // Without a stereo output the switch refuses: the stereo comes on as at
        // the opening, the left eye in the image window, and may enter the 3D
        // view by itself again as the switch lets it.
        LogInfo("[smoke-turnedplan] no stereo output here: the stereo on in the image window");
        shell.stereo.switches.Put(true);
        shell.plan.panel.State().view3dEnteredAutomatically = false;
      }
      secondCycle_ = true;
      Enter(1);
      return false;
    case 5: {
      mouseTo(centreX_, centreY_);
      // Timed in calls: press at 10, release at 15, look at 40, then the same at 50, 55 and 80.
      // The first click must leave the stereo held, the second free.
      const int call = subStep_++;
      if (call == 10 || call == 50) shell.simulated.rightDown = true;
      if (call == 15 || call == 55) shell.simulated.rightDown = false;
      if (call == 40 || call == 80) {
        const bool held = shell.stereo.switches.Held();
        const bool pass = call == 40 ? held : !held;
        LogInfo("[smoke-turnedplan] 06_right_click %d: the stereo %s: %s", call == 40 ? 1 : 2, held ? "held" : "free",
                pass ? "PASS" : "FAIL");
        if (!pass) verdict = false;
        if (call == 80) Enter(6);
      }
      return false;
    }
    default:
      LogInfo("[smoke-turnedplan] %s", verdict ? "PASS" : "FAIL");
      phase_ = 7;
      return true;
  }
}

bool SmokeTurnedPlanScenario::TurnPhase(AppShell& shell, double t) {
  if (t > 180) {
    LogInfo("[smoke-turnedplan] FAIL: the 3D view did not turn like the stereo in %.0f s (view %s)", t,
            OnOff(View3dOpen(shell)));
    verdict = false;
    return true;
  }
  // The opening of the copy starts with the stereo off: it is asked for again
  // once, when the drawing and the first pair are there.
  if (!secondCycle_ && !stereoAskedAgain_ && shell.DrawingReady() && shell.stereo.link->HasPair()) {
    stereoAskedAgain_ = true;
    if (!shell.stereo.switches.On()) shell.stereo.switches.Put(true);
  }
  double bx = 0, by = 0;
  shell.stereo.link->FlightDirection(bx, by);
  const std::optional<std::array<double, 2>> heading =
      View3dOpen(shell) ? shell.plan.view3d.View()->PlanHeading() : std::optional<std::array<double, 2>>();
  if (!heading || !ReadyGeometry(shell)) return false;
  shell.simulated.mouse = true;
  shell.simulated.mouseX = centreX_ - 150;
  shell.simulated.mouseY = centreY_;
  const double vx = (*heading)[0], vy = (*heading)[1];
  // Heading (0.8, 0.6) and flight (4, 3) give 5 / 5 = 1, so 0 degrees; an opposite heading gives
  // 180 and is not accepted. The floor of 1e-12 avoids a division by zero. The clamp matters
  // because rounding can push the cosine past 1, where acos yields NaN, and NaN > 2 is false and
  // would count as aligned.
  const double cosine = (vx * bx + vy * by) / std::max(std::hypot(vx, vy) * std::hypot(bx, by), 1e-12);
  angleApart_ = std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegrees;
  // A single call more than 2 degrees off starts the count again, so a view that merely swings
  // through the right heading does not pass.
  subStep_ = angleApart_ > 2 ? 0 : subStep_ + 1;
  if (subStep_ < kAlignedCalls) return false;
  const char* name = secondCycle_ ? "04_turned_again" : "01_turned";
  // On a block flown east-west the stereo's horizontal lies on the same line as that of a north-up
  // plan, so the mouse test could not tell the two plans apart.
  const bool pass = std::fabs(by) > 1e-6;
  LogInfo("[smoke-turnedplan] %s: block axis %.1f deg from east, 3D view right %.1f deg from east, %.2f deg apart: %s",
          name, std::atan2(by, bx) * kDegrees, std::atan2(vy, vx) * kDegrees, angleApart_,
          pass ? "PASS" : "FAIL (the block is flown east-west: take one flown off it)");
  if (!pass) verdict = false;
  screenshotRequest = PathToUtf8(shots_ / (std::string(name) + ".bmp"));
  Enter(2);
  return false;
}

bool SmokeTurnedPlanScenario::MouseTest(AppShell& shell, double t, const char* name, const char* description) {
  const float left = centreX_ - 150;
  // The pointer rests at the left for a second before the start point is taken. NextSubStep then
  // restarts the clock, which times the movement below.
  if (subStep_ == 0) {
    shell.simulated.mouse = true;
    shell.simulated.mouseX = left;
    shell.simulated.mouseY = centreY_;
    if (t < 1) return false;
    const imagestereo::StereoViewGeometry* g = ReadyGeometry(shell);
    const std::optional<pg::Vec3> start = g ? g->CursorWorldPoint() : std::nullopt;
    startValid_ = start.has_value();
    if (start) startX_ = start->x, startY_ = start->y;
    NextSubStep();
    return false;
  }
  // Ends one call after the result, which leaves room for the requested shot before Step changes
  // the plan.
  if (subStep_ == 2) return true;
  shell.simulated.mouse = true;
  // Crosses the 300 px evenly in 0.4 s: at t = 0.2 the pointer is at left + 150, the canvas
  // centre. The mark has until 1.2 s to catch up.
  shell.simulated.mouseX = left + float(std::min(t / 0.4, 1.0)) * 300;
  shell.simulated.mouseY = centreY_;
  if (t < 1.2) return false;

  const imagestereo::StereoViewGeometry* g = ReadyGeometry(shell);
  const std::optional<pg::Vec3> here = g ? g->CursorWorldPoint() : std::nullopt;
  double d = 0, angle = -1;
  if (startValid_ && here) {
    const double u = here->x - startX_, w = here->y - startY_;
    d = std::hypot(u, w);
    const pg::Vec2 axis = g->PlanAxis();
    angle = AngleOffHorizontal(u, w, axis.x, axis.y);
  }
  // An unknown angle is -1 and must not pass as a small one, so a missing start or end point fails
  // phase 2.
  const bool along = angle >= 0 && angle <= 10;
  std::string ground = "none";
  if (View3dOpen(shell)) {
    if (const auto p = shell.plan.view3d.View()->ClickGroundPoint())
      ground = base::FormatString("%f %f", (*p)[0], (*p)[1]);
  }
  LogInfo("[smoke-turnedplan] %s: mouse %.0f %.0f, 3D view %s, ground under it %s, stereo view %s"
          ", the mark could not follow: %s",
          name, centreX_ + 150.0, double(centreY_), OnOff(View3dOpen(shell)), ground.c_str(),
          g ? "valid" : "INVALID", FollowKey(shell.stereo.link->FollowState()));
  const std::string angleText = angle >= 0 ? base::FormatString("%f", angle) : std::string("unknown");
  std::string result;
  if (phase_ == 2) {
    result = along ? "PASS" : "FAIL";
    if (!along) verdict = false;
  } else {
    result = along ? "along (the block is near east)" : "across, as on a north-up plan (for information)";
  }
  LogInfo("[smoke-turnedplan] %s: %s, the mouse 300 px right, the mark %.1f m on the ground at %s deg off the stereo's "
          "horizontal: %s",
          name, description, d, angleText.c_str(), result.c_str());
  shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / name), 1200, 800);
  screenshotRequest = PathToUtf8(shots_ / (std::string(name) + ".bmp"));
  subStep_ = 2;
  return false;
}

}  // namespace lumetra::selftest
