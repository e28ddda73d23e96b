// The screenshot scenario on a project copy: the plan and the 3D view of a
// satellite copy as it opens and after the window is resized; for any other
// copy the stereo as opened, the free zone at 50 % and 90 %, fine pointing in
// the stereo and in the 3D view, and what the opened project holds.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadio/nearby_drawings.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/smoke_shots_scenario.h"
#include "app/selftest/smoke_shots_shell.h"
#include "app/selftest/stereo_probes.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

// Both the warm-up calls and the saved picture in OpenedStereo ask for this size, so the eye views
// are not resized between settling and saving.
constexpr int kEyeWidth = 1200, kEyeHeight = 800;

// The row of the fine-pointing strokes, which run right from the canvas's
// centre: the centre's, or below the windows over the canvas (the property
// bars, the command's window) along the way.
double StrokeRowY(AppShell& shell) {
  const DrawingPanelState& panel = shell.plan.panel.State();
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  // Screen y grows downwards, so the larger of the two rows clears the windows at both ends of the
  // way: 400 at the centre and 460 near the right edge give 460. Only these two points are probed,
  // the second one 8 pixels inside the edge.
  return std::max(UncoveredCanvasPoint(panel, centre[0], centre[1])[1],
                  UncoveredCanvasPoint(panel, panel.canvasRight - 8, centre[1])[1]);
}

bool StereoReady(AppShell& shell) {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  // The pointer test has to stand before the two reads through it, as there may be no geometry
  // yet.
  return shell.stereo.link->HasPair() && g && g->pair && g->ready;
}

double PlanDistance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  // Height is left out on purpose; FollowStroke compares it separately.
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The plan view rectangle and the plan's width in window pixels, when usable.
struct PlanNow {
  // Holds meaningful limits only while usable is true.
  PlanRect r;
  double wpx = 0;
  bool usable = false;
};
PlanNow ReadPlan(AppShell& shell) {
  PlanNow p;
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const std::array<float, 4> rect = shell.plan.panel.CanvasRect();
  p.wpx = rect[1] - rect[0];
  // GetViewRect fills r as a side effect of this test. The width and wpx must both be positive
  // because callers divide by them.
  p.usable = view && view->GetViewRect(p.r.xmin, p.r.ymin, p.r.xmax, p.r.ymax) && p.r.Width() > 0 && p.wpx > 0;
  return p;
}

}  // namespace

// Called again and again while the phase lasts: false means there is more to do, and each call
// picks up from the step members. A satellite pair goes through OpenedSatellite to phase 13, other
// copies through OpenedStereo, then FineInStep and FineIn3d when there is a pair, and ProjectCheck
// to phase 9.
bool SmokeShotsScenario::PhaseOpenedCopy(AppShell& shell) {
  if (w_ > 180) {
    LogInfo("[smoke-shots] FAIL: the project did not open");
    return End();
  }
  if (shell.projectWindows.openProgress.active || shell.projectWindows.opening.Pending() || !shell.DrawingReady()) return false;
  // A settling time of 5 s, wanted once only. NextSub starts w_ again, so without the sub_ test
  // every later satellite step would be held for 5 s too; drawingFocused_ does the same for the
  // stereo branch once it has begun.
  if (w_ < 5 && sub_ == 0 && !drawingFocused_) return false;
  if (SatellitePairOpen(shell)) return OpenedSatellite(shell);
  return OpenedStereo(shell);
}

bool SmokeShotsScenario::OpenedSatellite(AppShell& shell) {
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  if (!shell.simulated.mouse) MouseTo(shell, centre[0], centre[1]);
  switch (sub_) {
    case 0: {
      const std::optional<PlanAspects> a = PlanProportions(shell);
      // Compares two width-to-height proportions and allows 1 %: 1.500 against 1.512 is off by 0.8
      // % and passes, 1.500 against 1.520 is off by 1.3 % and fails. A failure here is only logged
      // and the steps go on, unlike the 3D view's check below.
      const bool pass = a && std::fabs(a->rectangle / a->panel - 1) < 0.01;
      LogInfo("[smoke-shots] plan as the project opens: rectangle %.4f, panel %.4f: %s", a ? a->rectangle : 0.0,
              a ? a->panel : 0.0, pass ? "PASS" : "FAIL");
      Shot("reopen_plan");
      // The 60 s for the 3D view run from the opening: only the 3D view's own
      // steps below start the clock again.
      sub_ = 10;
      break;
    }
    case 10:
      // Tried again on each call until it succeeds; the 60 s limit under the switch ends the wait.
      if (CenterStereoOnModelArea(*shell.stereo.panel)) sub_ = 1;
      break;
    case 1:
      if (shell.plan.view3d.On()) NextSub(2);
      break;
    case 2:
      if (w_ > 2) {
        Shot("reopen_view3d");
        int width = 0, height = 0;
        glfwGetWindowSize(shell.window, &width, &height);
        // Narrower and taller at once, so the panel's proportion is sure to change and a view that
        // kept its old one would show in the next check.
        glfwSetWindowSize(shell.window, width - 300, height + 100);
        frames3d_ = 0;
        NextSub(3);
      }
      break;
    case 3:
      if (w_ > 2) {
        Shot("reopen_view3d_resized");
        const std::optional<View3dProportions> p = ReadView3dProportions(shell);
        // Two things must agree within 1 %: the view rectangle with its panel, and the drawn cloud
        // with that rectangle. A missing reading counts as a failure.
        const bool pass =
            p && std::fabs(p->rectangle / p->panel - 1) < 0.01 && std::fabs(p->cloudOverRectangle - 1) < 0.01;
        LogInfo("[smoke-shots] 3D view 2 s after the panel changed: rectangle %.4f, panel %.4f, cloud / rectangle "
                "%.4f: %s",
                p ? p->rectangle : 0.0, p ? p->panel : 0.0, p ? p->cloudOverRectangle : 0.0, pass ? "PASS" : "FAIL");
        if (!pass) return End();
        NextSub(4);
      }
      break;
    case 4:
      if (w_ > 0.5) {
        EnterPhase(13);
        return false;
      }
      break;
  }
  // In practice this bounds steps 10 and 1, which wait on something else. The later steps restart
  // the clock and leave after about 2 s or less.
  if (w_ > 60) {
    LogInfo("[smoke-shots] FAIL: the 3D view did not open on the satellite pair");
    return End();
  }
  return false;
}

bool SmokeShotsScenario::OpenedStereo(AppShell& shell) {
  // The first call only brings the drawing to the front; the canvas is measured from the next call
  // on.
  if (!drawingFocused_) {
    shell.plan.panel.Focus();
    drawingFocused_ = true;
    return false;
  }
  // Without a stereo output the image window shows the left eye and may lie
  // over the plan: the drawing panel stays in front while the hand works on it.
  shell.plan.panel.Focus();
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  const double px = centre[0], py = centre[1];
  const double pl = shell.plan.panel.CanvasRect()[0];
  // Mirrors the left half of the canvas about its centre: with the left edge at 100 and the centre
  // at 500 this is 500 + 0.85 * 400 = 840, which is 85 % of the way to a right edge at 900.
  const double x85 = px + 0.85 * (px - pl);
  // The hand towards the right edge stays on the plan, below the bars over it.
  const double y85 = UncoveredCanvasPoint(shell.plan.panel.State(), x85, py)[1];

  // 1. The stereo as opened.
  if (stereoCountdown_ >= 0) {
    const bool ready = StereoReady(shell);
    // Holds the free zone back for at most 30 s. After that the steps start without a ready
    // stereo, and the picture is still taken if the stereo becomes ready later.
    if (pointingStep_ == 0 && w_ < 30 && !ready) {
      PrepareStereoViewForShot(shell, kEyeWidth, kEyeHeight);
      return false;
    }
    if (ready) {
      ++stereoCountdown_;
      double offset = 0;
      // The views are drawn at the final size on each counted call, and the file is written only
      // when the count reaches 240, so the picture shows a settled state and not the first frame.
      if (stereoCountdown_ < 240) {
        shell.drawingWindows.eyePictures.Save(std::string(), kEyeWidth, kEyeHeight, &offset);
        return false;
      }
      const bool saved =
          shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / "stereo_open"), kEyeWidth, kEyeHeight, &offset);
      const std::optional<std::array<double, 3>> m = FloatingMark(shell);
      const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
      // "facing": the view faces the pair along its epipolar frame instead
      // of looking down on the plan.
      LogInfo("[smoke-shots] stereo as opened: picture %d, mark off the cursor point by %.2f px, cursor %.3f %.3f "
              "%.3f, zoom %.3f, %.4f m/px%s",
              saved ? 1 : 0, offset, m ? (*m)[0] : 0.0, m ? (*m)[1] : 0.0, m ? (*m)[2] : 0.0,
              g ? g->Magnification() : 0.0, g ? g->metresPerPixel : 0.0,
              g && g->epipolarFrame ? ", facing" : "");
      stereoCountdown_ = -1;
    }
  }

  // 2. The free zone.
  if (pointingStep_ <= 5) {
    if (!freeZoneClock_) freeZoneClock_ = Clock::now();
    const double t = Since(*freeZoneClock_);
    const auto restart = [&] { freeZoneClock_ = Clock::now(); };
    const auto moved = [&](const std::optional<ViewCentreWidth>& v) {
      // The -1 for a missing view would pass a "less than" test, so each verdict also has to test
      // the view itself.
      return v ? std::hypot(v->x - viewX_, v->y - viewY_) : -1.0;
    };
    // Keeps where the view stands as the reference of the next step and sets
    // the free zone it is taken with; false (logged) when there is no view.
    const auto holdView = [&](double freeZone) {
      const std::optional<ViewCentreWidth> v = ViewCentre(shell);
      if (!v) {
        LogInfo("[smoke-shots] free zone: no view centre: FAIL");
        return false;
      }
      viewX_ = v->x, viewY_ = v->y, viewWidth_ = v->width;
      SetFreeZone(shell, true, freeZone);
      return true;
    };
    // A positive width marks the plan, and limits are then fractions of that width. Otherwise the
    // 3D view is judged against fixed distances.
    const char* view = viewWidth_ > 0 ? "plan" : "3D view";
    switch (pointingStep_) {
      case 0:
        shell.stereo.switches.Put(true);
        MouseTo(shell, px, py);
        if (CenterStereoOnModelArea(*shell.stereo.panel)) {
          pointingStep_ = 1;
          restart();
        } else if (t > 60) {
          // No pair within 60 s is a skip and not a failure: step 100 finds no pair either and
          // passes on to the project check.
          LogInfo("[smoke-shots] free zone: no stereo pair in this project: SKIP");
          pointingStep_ = 100;
          pointingClock_ = Clock::now();
        }
        return false;
      case 1: {
        if (t < 1.5) return false;
        if (!holdView(0.5)) return End();
        travelFrames_ = 0;
        travelSeconds_ = -1;
        pointingStep_ = 5;
        restart();
        return false;
      }
      case 5: {
        // The hand takes 0.9 s, or 10 frames on a machine that draws fewer in
        // that time; the view is read 1 s after it stops.
        const double progress = FreeZoneTravelProgress(t, travelFrames_);
        MouseTo(shell, FreeZoneTravelX(px, pl, progress), py);
        if (progress < 1) {
          ++travelFrames_;
          return false;
        }
        // Keeps the moment of arrival, with -1 meaning still on the way. The 1 s of rest is
        // counted from it, however long the travel took.
        if (travelSeconds_ < 0) travelSeconds_ = t;
        if (t < travelSeconds_ + 1) return false;
        const std::optional<ViewCentreWidth> v = ViewCentre(shell);
        const double d = moved(v);
        const double limit = viewWidth_ > 0 ? 0.001 * viewWidth_ : 0.05;
        // The view must stand still during the travel: on a plan 500 wide it may move less than
        // 0.5. Ten frames are required because a hand that jumped across in a few would prove
        // little.
        const bool pass = v && d < limit && travelFrames_ > 9;
        LogInfo("[smoke-shots] free zone 50%%, mouse from the centre to the tools column in %.1f s (%d frames, at "
                "least 10): the %s moved %.3f (less than %.3f): %s",
                travelSeconds_, travelFrames_, view, d, limit, pass ? "PASS" : "FAIL");
        Shot("free_zone_travel");
        if (!pass) return End();
        // The reference moves up to the view just read, so step 2 measures its own movement
        // without the small drift allowed here.
        viewX_ = v->x, viewY_ = v->y;
        ClearRightOfThePlan(shell);
        MouseTo(shell, x85, y85);
        pointingStep_ = 2;
        restart();
        return false;
      }
      case 2:
      // The same hand position is judged twice. 85 % lies outside a 50 % zone and inside a 90 %
      // one, so on a plan 500 wide the view must move more than 5 in step 2 and less than 0.5 in
      // step 4.
      case 4: {
        if (t < 1.5) return false;
        const std::optional<ViewCentreWidth> v = ViewCentre(shell);
        const double d = moved(v);
        const bool outside = pointingStep_ == 2;
        const double limit = outside ? (viewWidth_ > 0 ? 0.01 * viewWidth_ : 1.0)
                                     : (viewWidth_ > 0 ? 0.001 * viewWidth_ : 0.05);
        const bool pass = v && (outside ? d > limit : d < limit);
        LogInfo("[smoke-shots] free zone %d%%, mouse at 85%% towards the right edge for 1.5 s: the %s moved %.3f (%s "
                "%.3f): %s",
                outside ? 50 : 90, view, d, outside ? "more than" : "less than", limit, pass ? "PASS" : "FAIL");
        Shot(outside ? "free_zone_50" : "free_zone_90");
        if (!pass) return End();
        // Back inside the zone, so the view is at rest when step 3 takes its reference 1.5 s
        // later.
        MouseTo(shell, px, py);
        if (outside) {
          pointingStep_ = 3;
        } else {
          SetFreeZone(shell, true, 0.5);
          pointingStep_ = 100;
          pointingClock_ = Clock::now();
        }
        restart();
        return false;
      }
      case 3: {
        if (t < 1.5) return false;
        if (!holdView(0.9)) return End();
        MouseTo(shell, x85, y85);
        pointingStep_ = 4;
        restart();
        return false;
      }
    }
  }
  if (!pointingClock_) pointingClock_ = Clock::now();
  // Also catches a pair that goes away between strokes. Step 300 lies outside both fine pointing
  // ranges, so the next call falls through to ProjectCheck.
  if (pointingStep_ >= 100 && pointingStep_ < 300 && !shell.stereo.link->HasPair()) {
    // Fine pointing needs a pair; the project check comes next.
    pointingStep_ = 300;
    return false;
  }
  if (pointingStep_ >= 100 && pointingStep_ < 200) return FineInStep(shell);
  if (pointingStep_ >= 200 && pointingStep_ < 300) return FineIn3d(shell);
  return ProjectCheck(shell);
}

// Must run just before each stroke: FollowStroke and the verdicts add to and compare with what is
// set here, and leftovers of the stroke in step would spoil the one in the 3D view.
void SmokeShotsScenario::StartStroke(const std::array<double, 3>& mark) {
  strokeStart_ = lastMark_ = mark;
  stillTime_ = longestStill_ = 0;
  fineAllAlong_ = true;
  missingFrames_ = 0;
}

void SmokeShotsScenario::FollowStroke(const std::optional<std::array<double, 3>>& mark, double t) {
  if (mark && t > 0.2) {
    stillTime_ = PlanDistance(*mark, lastMark_) < 1e-6 && std::fabs((*mark)[2] - lastMark_[2]) < 1e-6
                     ? stillTime_ + ImGui::GetIO().DeltaTime
                     : 0;
    longestStill_ = std::max(longestStill_, stillTime_);
  }
  if (mark) lastMark_ = *mark;
}

// Draws a line in the plan with the simulated hand running past the edge, and checks that the mark
// keeps going and the plan rolls after it. Each step waits on pointingClock_, so a step that
// changes pointingStep_ must restart it too.
bool SmokeShotsScenario::FineInStep(AppShell& shell) {
  const double t = Since(*pointingClock_);
  const auto restart = [&] { pointingClock_ = Clock::now(); };
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  const double px = centre[0], py = centre[1];
  const PlanNow plan = ReadPlan(shell);
  const std::optional<std::array<double, 3>> m = FloatingMark(shell);
  switch (pointingStep_) {
    case 100: {
      // The free zone is switched off so that it cannot move the view during the stroke and be
      // taken for the rolling of fine pointing.
      SetFreeZone(shell, false, 0.5);
      MouseTo(shell, px, StrokeRowY(shell));
      const std::vector<triangulation::BlockExtent> blocks = shell.projectWindows.blocks.Extents();
      if (blocks.empty()) {
        LogInfo("[smoke-shots] fine pointing in step: no block extent: FAIL");
        return End();
      }
      const auto& b = blocks.front().box;
      // Starts 150 left of the middle of the first block to leave ground for the stroke to the
      // right: a box from 1000 to 2000 gives 1350. It serves only to place the view; StartStroke
      // replaces it with the real mark.
      strokeStart_ = {0.5 * (b.xmin + b.xmax) - 150, 0.5 * (b.ymin + b.ymax), 0};
      pointingStep_ = 101;
      restart();
      return false;
    }
    case 101:
      if (t >= 1 && plan.usable) {
        // Half the width is an eighth of the pixel count, so the plan always gets 0.25 m per
        // pixel: 800 pixels show 200 m. The height follows the present proportion of the
        // rectangle, which keeps the scale equal both ways.
        const double half = plan.wpx / 8;
        const double halfY = plan.r.Height() * (plan.wpx / 8) / plan.r.Width();
        shell.CadView()->SetViewRect(strokeStart_[0] - half, strokeStart_[1] - halfY, strokeStart_[0] + half,
                                     strokeStart_[1] + halfY);
        pointingStep_ = 102;
        restart();
      }
      return false;
    case 102:
      if (t >= 1) {
        shell.drawingWindows.cadCommands.Run(209, "smoke");  // PLINE
        pointingStep_ = 103;
        restart();
      }
      return false;
    case 103:
      // The row is worked out afresh during the first second because the command just started may
      // put its window over the canvas. After that it stays fixed, so the stroke runs level.
      if (t < 1) MouseTo(shell, px, StrokeRowY(shell));
      if (t >= 1 && m && plan.usable) {
        StartStroke(*m);
        // The plan's centre and width before the stroke; the rolling and the fallback scale are
        // measured from them.
        viewX_ = 0.5 * (plan.r.xmin + plan.r.xmax);
        viewY_ = 0.5 * (plan.r.ymin + plan.r.ymax);
        viewWidth_ = plan.r.Width();
        pointingStep_ = 104;
        restart();
      } else if (t > 10) {
        LogInfo("[smoke-shots] fine pointing in step: no mark: FAIL");
        return End();
      }
      return false;
    case 104: {
      if (t < 4) {
        if (t < 1.0 / 30)
          LogInfo("[smoke-shots] fine pointing in step: stroke from %.2f %.2f, plan %.4f m/px, fine %d",
                  strokeStart_[0], strokeStart_[1], plan.wpx > 0 ? viewWidth_ / plan.wpx : 0.0,
                  shell.plan.coupler.FinePointing() ? 1 : 0);
        // Scaled by the frame time, so the hand covers 300 pixels a second at any frame rate,
        // about 1200 in the 4 s. The verdict below counts on that number.
        shell.simulated.mouseX += 300 * ImGui::GetIO().DeltaTime;
        if (!shell.plan.coupler.FinePointing()) fineAllAlong_ = false;
        FollowStroke(m, t);
        if (!m || shell.stereo.link->FollowState() != 0) ++missingFrames_;
        return false;
      }
      const double went = m ? PlanDistance(*m, strokeStart_) : 0;
      const double rolled =
          plan.usable ? std::hypot(0.5 * (plan.r.xmin + plan.r.xmax) - viewX_, 0.5 * (plan.r.ymin + plan.r.ymax) - viewY_)
                      : 0;
      // Fine pointing moves the mark one stereo pixel per pointer pixel; with
      // the plan framing the stereo's ground the stereo's pixel is the plan's
      // over the two views' size ratio, so the hand's way is measured in
      // stereo pixels (the plan's only when the two scales agree).
      const double stereoPixel = shell.stereo.panel->StereoPixelSize();
      // With a stereo pixel of 0.2 m the hand's way is 240 m, so the mark must go more than 168 m
      // and the plan must roll more than 72 m. A mark missing at the end gives a way of 0 and
      // fails.
      const double hand = stereoPixel > 0 ? stereoPixel * 1200 : plan.wpx > 0 ? viewWidth_ * 1200 / plan.wpx : 0;
      const bool pass =
          fineAllAlong_ && missingFrames_ == 0 && longestStill_ < 0.1 && went > 0.7 * hand && rolled > 0.3 * hand;
      LogInfo("[smoke-shots] fine pointing in step, hand 4 s to the right past the plan's edge: fine all along %d, "
              "frames with the mark missing or stopped on the model's edge %d, mark still at most %.3f s, mark went "
              "%.2f m of the hand's %.2f m, plan rolled %.2f m: %s",
              fineAllAlong_ ? 1 : 0, missingFrames_, longestStill_, went, hand, rolled, pass ? "PASS" : "FAIL");
      Shot("fine_in_step_edge");
      // The command is reset and the hand brought back before the verdict is acted on, so this
      // happens after a failed stroke as well.
      shell.drawingWindows.cadCommands.Run(911, "smoke");  // RESET
      MouseTo(shell, px, py);
      pointingStep_ = 200;
      restart();
      if (!pass) return End();
      return false;
    }
  }
  return End();
}

// The same stroke made over the 3D view, with a click at its start that must land on the mark. The
// stroke members are shared with FineInStep, but viewX_ and viewY_ now hold the ground point under
// the 3D view's cursor and not the plan's centre.
bool SmokeShotsScenario::FineIn3d(AppShell& shell) {
  const double t = Since(*pointingClock_);
  const auto restart = [&] { pointingClock_ = Clock::now(); };
  const std::array<float, 2> centre = shell.plan.panel.CanvasCentre();
  const double px = centre[0], py = centre[1];
  const std::optional<std::array<double, 3>> m = FloatingMark(shell);
  const std::optional<Vec3d> q =
      shell.plan.view3d.On() && shell.plan.view3d.View() ? shell.plan.view3d.View()->CursorWorldPoint() : std::nullopt;
  const std::optional<double> s =
      shell.plan.view3d.On() && shell.plan.view3d.View() ? shell.plan.view3d.View()->MetresPerPixel() : std::nullopt;
  switch (pointingStep_) {
    case 200:
      if (t >= 1) {
        // Toggle would close a view that is already open, hence the test.
        if (!shell.plan.view3d.On()) shell.plan.view3d.Toggle();
        MouseTo(shell, px, StrokeRowY(shell));
        pointingStep_ = 201;
        restart();
      }
      return false;
    case 201:
      if (t >= 1.5) {
        if (!shell.plan.view3d.On()) {
          LogInfo("[smoke-shots] fine pointing in the 3D view: the 3D view did not open: FAIL");
          return End();
        }
        shell.drawingWindows.cadCommands.Run(209, "smoke");  // PLINE
        pointingStep_ = 202;
        restart();
      }
      return false;
    case 202:
      if (t < 1) MouseTo(shell, px, StrokeRowY(shell));
      if (t >= 1 && m && q && s) {
        StartStroke(*m);
        viewX_ = (*q)[0], viewY_ = (*q)[1];
        scale_ = *s;
        // Cleared so that only a click made during this stroke can satisfy the check at the end.
        shell.plan.view3d.State().finePointingClick = {};
        pointingStep_ = 203;
        restart();
      } else if (t > 10) {
        LogInfo("[smoke-shots] fine pointing in the 3D view: no mark: FAIL");
        return End();
      }
      return false;
    case 203: {
      if (t < 4) {
        // The button is down for 0.1 s and the hand sets off only after 0.2 s, so the click is
        // made at rest, at the stroke's start. FollowStroke skips the same 0.2 s, so this pause is
        // not counted as a mark standing still.
        shell.simulated.leftDown = t < 0.1;
        if (t > 0.2) shell.simulated.mouseX += 300 * ImGui::GetIO().DeltaTime;
        if (!shell.plan.view3d.State().finePointing3d) fineAllAlong_ = false;
        FollowStroke(m, t);
        if (!m) ++missingFrames_;
        return false;
      }
      // Released here as well, whatever the timing of the last frames was, so that no button stays
      // down into the next steps.
      shell.simulated.leftDown = false;
      const double stereoPixel = shell.stereo.panel->StereoPixelSize();
      // The hand moves for 3.8 of the 4 s: 300 * 3.8 = 1140 pixels. At 0.1 m per stereo pixel that
      // is 114 m, and the mark must go between 79.8 m and 148.2 m.
      const double hand = stereoPixel * 1140;
      const double went = m ? PlanDistance(*m, strokeStart_) : 0;
      const double rolled = q ? std::hypot((*q)[0] - viewX_, (*q)[1] - viewY_) : 0;
      const View3dState::FineClick& click = shell.plan.view3d.State().finePointingClick;
      // Plan distance only, at most 0.05 from where the mark stood when the stroke began.
      const bool clickAtMark =
          click.set && std::hypot(click.x - strokeStart_[0], click.y - strokeStart_[1]) <= 0.05;
      LogInfo("[smoke-shots] fine pointing in the 3D view, the click: %s",
              clickAtMark ? "at the mark: PASS" : (click.set ? "away from the mark: FAIL" : "never digitized: FAIL"));
      const bool pass = fineAllAlong_ && missingFrames_ == 0 && longestStill_ < 0.1 && went > 0.7 * hand &&
                        went < 1.3 * hand && rolled > 0.3 * hand && clickAtMark;
      LogInfo("[smoke-shots] fine pointing in the 3D view, hand 4 s to the right: fine all along %d, frames without "
              "the mark %d, mark still at most %.3f s, mark went %.2f m of the hand's %.2f m (stereo %.4f m/px, view "
              "%.4f m/px), view rolled %.2f m: %s",
              fineAllAlong_ ? 1 : 0, missingFrames_, longestStill_, went, hand, stereoPixel, scale_, rolled,
              pass ? "PASS" : "FAIL");
      Shot("fine_3d_edge");
      shell.drawingWindows.cadCommands.Run(911, "smoke");  // RESET
      if (shell.plan.view3d.On()) shell.plan.view3d.Toggle();
      MouseTo(shell, px, py);
      pointingStep_ = 300;
      if (!pass) return End();
      return false;
    }
  }
  return End();
}

bool SmokeShotsScenario::ProjectCheck(AppShell& shell) {
  std::string drawing = shell.project ? shell.project->manifest.cad.path : std::string();
  // The manifest may hold either kind of separator; cad\drawing.vec has to match as well.
  std::replace(drawing.begin(), drawing.end(), '\\', '/');
  std::error_code ec;
  // The error code overload gives false for a missing or unreadable path instead of throwing.
  const bool list = fs::is_regular_file(shell.ProjectFolder() / "cad" / "images.json", ec);
  const bool cloud = DenseCloudShown(shell);
  // The orthophotos list is demanded only if the copy had one to begin with; the drawing's path
  // and the dense cloud are demanded in any case.
  const bool pass = drawing == "cad/drawing.vec" && (list || !copyHadOrthoList_) && cloud;
  LogInfo("[smoke-shots] project opened: drawing %s, orthophotos list %d (the copy had one: %d), dense cloud %d: %s",
          drawing.c_str(), list ? 1 : 0, copyHadOrthoList_ ? 1 : 0, cloud ? 1 : 0, pass ? "PASS" : "FAIL");
  Shot("opened_project");
  if (!pass) return End();
  // The second block is looked for beside the project's own images, not
  // beside whatever block the stereo holds.
  const std::vector<fs::path> images = cadio::ProjectDatasetImageFolders(shell.ProjectFolder());
  // Only the first folder is kept, and with none found datasets_ stays as it was.
  if (!images.empty()) datasets_ = {images.front()};
  copyChecked_ = true;
  // The simulated hand is given up before phase 9 begins.
  DropMouse(shell);
  EnterPhase(9);
  return false;
}

}  // namespace lumetra::selftest
