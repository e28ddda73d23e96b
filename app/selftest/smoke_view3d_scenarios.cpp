/*
 * Two checks of the 3D view run as state machines, advanced by calls of Step with a simulated
 * mouse. View3dScenario::Step does the shared part: it opens the project copy, waits for the
 * cloud, opens the 3D view and enters the side view, where SideViewTaken may end the run. Later
 * then goes through phases 4 to 6 once for each variant: one scenario clicks a point and measures
 * the drawn vertex, the other raises the mark and compares heights and screen positions. Check
 * gathers the outcome in verdict; Finish logs it and enters phase 8, where Step just returns true.
 */
#include "app/selftest/smoke_view3d_scenarios.h"

#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/oblique_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/text.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

// The drawing cursor's height comes first; the stereo's mark height stands in when there is no
// finite one. The 0 returned without either cannot be told from a mark at elevation 0.
double CurrentMarkZ(const AppShell& shell) {
  if (const auto cursor = shell.drawingWindows.CursorPoint(); cursor && std::isfinite((*cursor)[2])) return (*cursor)[2];
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  return g ? g->MarkHeight() : 0.0;
}

View3dScenario::View3dScenario(const char* tag, fs::path shots, fs::path project)
    : tag_(tag), shots_(std::move(shots)), project_(std::move(project)) {
  verdict = true;
}

void View3dScenario::Check(bool pass, const std::string& text) {
  LogInfo("[%s] %s %s: %s", tag_, VariantName(), text.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

void View3dScenario::Shot(const std::string& file) { screenshotRequest = PathToUtf8(shots_ / file); }

void View3dScenario::Enter(int phase) {
  phase_.Enter(phase);
  sub_ = 0;
}

// The fraction runs down the canvas, 0 at the top edge and 1 at the bottom: with edges at 100 and
// 700, 0.3 gives 280.
void View3dScenario::PointAt(AppShell& shell, double heightFraction) {
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();  // left, right, top, bottom
  shell.simulated.mouse = true;
  shell.simulated.mouseX = r[0] + 0.5f * (r[1] - r[0]);
  shell.simulated.mouseY = r[2] + float(heightFraction) * (r[3] - r[2]);
}

bool View3dScenario::Finish() {
  LogInfo("[%s] %s", tag_, verdict ? "PASS" : "FAIL");
  Enter(8);
  return true;
}

bool View3dScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  // Read once, before the phase runs. After an Enter in this call seconds_ still holds the old
  // phase's time, so the code returns and leaves the new clock to the next call.
  seconds_ = phase_.Seconds();
  if (phase_.number >= 1 && shell.DrawingReady() && shell.stereo.link->HasPair() && shell.stereo.switches.On())
    PrepareStereoViewForShot(shell, 1200, 800);
  // The windows a newly opened project shows over the view under the hand are
  // closed as an operator would: the project's analysis and the navigation card.
  if (phase_.number >= 2) {
    shell.projectWindows.triageWindow.Hide();
    shell.settings.stereoNavCardSeen = true;
  }
  ObliqueView* view3d = shell.plan.view3d.View();
  switch (phase_.number) {
    case 0: {
      if (calls_ < 3) return false;
      if (!OpenScenarioCopy(shell, tag_, project_)) {
        verdict = false;
        return true;
      }
      std::error_code ec;
      fs::create_directories(shots_, ec);
      shell.stereo.switches.Put(false);
      Enter(1);
      return false;
    }
    case 1: {
      if (seconds_ > 240) {
        Check(false, "the project and its cloud did not open in 240 s");
        return Finish();
      }
      // The cloud viewer holds points for display: a cloud loaded, or a surface shown in
      // its place, is not enough for the hand to find the cloud.
      const DenseCloudController* dense = shell.denseWindows.Controller();
      if (shell.DrawingReady() && dense && dense->Points().GpuPoints() > 0 && seconds_ >= 8) Enter(2);
      return false;
    }
    case 2: {
      if (sub_ == 0) {
        if (!shell.plan.view3d.On()) shell.plan.view3d.Toggle();
        PointAt(shell, 0.5);
        sub_ = 1;
        return false;
      }
      if (seconds_ < 2) return false;
      if (!shell.plan.view3d.On() || !view3d) {
        Check(false, "the 3D view did not open");
        return Finish();
      }
      Enter(3);
      return false;
    }
    case 3: {
      if (!view3d || !shell.plan.view3d.On()) {
        Check(false, "the 3D view did not open");
        return Finish();
      }
      if (sub_ == 0) {
        if (!view3d->EnterSideView(0)) {
          Check(false, "the side view was refused");
          return Finish();
        }
        sub_ = 1;
        return false;
      }
      if (sub_ == 1) {
        if (seconds_ < 1.5) return false;
        if (SideViewTaken(shell)) return true;
        // Restarts the clock within the same phase. The scenario's own Enter(3) would also set
        // sub_ to 0 and enter the side view again. The second wait of 1.5 s follows the zoom made
        // in SideViewTaken.
        phase_.Enter(3);
        sub_ = 2;
        return false;
      }
      if (seconds_ < 1.5) return false;
      shell.stereo.switches.Put(false);  // the first variant of both works without the stereo
      attempts_ = 0;
      Enter(4);
      return false;
    }
    default:
      if (phase_.number > 7) return true;
      return Later(shell);
  }
}

// ---------------------------------------------------------------- side click

namespace {

struct SideClickVariant {
  const char* name;
  bool stereo;
  bool sideView;
};
// The order counts. Later takes index 1 as the mark and 2 as the top view, the first entry finds
// the height that the mark reuses, and the top view comes last because StartVariant can turn the
// view down but not back to the side.
constexpr SideClickVariant kSideClickVariants[] = {
    {"cloud", false, true},
    {"mark", true, true},
    {"top", false, false},
};
constexpr int kCommandPoint = 201, kCommandReset = 911;

}  // namespace

SmokeSideClickScenario::SmokeSideClickScenario(fs::path shots, fs::path project)
    : View3dScenario("smoke-side-click", std::move(shots), std::move(project)) {}

const char* SmokeSideClickScenario::VariantName() const { return kSideClickVariants[variant_ % 3].name; }

// Only the viewing direction is judged here; the scale before and after the zoom is just logged,
// with 0 for an unknown one.
bool SmokeSideClickScenario::SideViewTaken(AppShell& shell) {
  ObliqueView& view3d = *shell.plan.view3d.View();
  Check(view3d.IsVerticalView(), "the side view looks horizontally");
  if (!verdict) return Finish();
  const std::optional<double> before = view3d.MetresPerPixel();
  for (int i = 0; i < 4; ++i) view3d.Zoom(0.5);
  const std::optional<double> after = view3d.MetresPerPixel();
  LogInfo("[smoke-side-click] zoom: %.3f -> %.3f m per pixel", before.value_or(0), after.value_or(0));
  return false;
}

bool SmokeSideClickScenario::Later(AppShell& shell) {
  ObliqueView* view3d = shell.plan.view3d.View();
  const SideClickVariant& v = kSideClickVariants[variant_];
  const bool mark = variant_ == 1, top = variant_ == 2;
  if (!view3d || !shell.plan.view3d.On()) {
    Check(false, "the 3D view did not open");
    return Finish();
  }
  switch (phase_.number) {
    case 4: {
      if (sub_ == 0) {
        RunSmokeCommand(shell, kCommandPoint);
        sub_ = 1;
      }
      // The cloud variant takes its height from the attempt number, the top view stays in the
      // middle, and the mark goes to the height at which the cloud variant found the cloud.
      const double f = mark ? heightFraction_ : (top ? 0.5 : SweepFraction(attempts_));
      PointAt(shell, f);
      if (seconds_ < (mark ? 3.0 : 1.0)) return false;
      const std::optional<Vec3d> centre = view3d->OrbitCentre();
      const bool ready = mark ? shell.plan.view3d.State().finePointing3d : centre.has_value();
      if (!ready) {
        bool failed = false;
        // Attempts end at 1.2 s, 1.4 s and so on, so the 41st gives up at 40 * 0.2 + 1.2 = 9.2 s.
        // Fine pointing is not counted in attempts and gets 60 s.
        if (mark) {
          failed = seconds_ > 60;
        } else if (seconds_ > attempts_ * 0.2 + 1.2) {
          failed = ++attempts_ >= 41;
        }
        if (!failed) return false;
        Check(false, mark ? "fine pointing did not start in the side view" : "no cloud under the hand");
        Shot(std::string(v.name) + "_nothing.bmp");
        return Finish();
      }
      if (top && view3d->IsVerticalView()) {
        Check(false, "the view still looks horizontally");
        return Finish();
      }
      // For the cloud and the top view the expected point is the one under the hand before the
      // press. The mark's is read in phase 6, once the click has been taken.
      handValid_ = !mark;
      if (!mark) {
        hand_ = {(*centre)[0], (*centre)[1], (*centre)[2]};
        heightFraction_ = f;
      }
      // Both lines must come before the press: clearing the click makes its set flag speak of this
      // click alone, and the last id tells a new point from one already drawn.
      shell.plan.view3d.State().finePointingClick = {};
      lastPointId_ = LastPointEntity(shell);
      shell.simulated.leftDown = true;
      Enter(5);
      return false;
    }
    case 5: {
      if (++sub_ < 3) return false;
      shell.simulated.leftDown = false;
      Enter(6);
      return false;
    }
    case 6: {
      EntityPoint p;
      const uint32_t id = LastPointEntity(shell, &p);
      if (id <= lastPointId_) {
        if (seconds_ <= 3) return false;
        Check(false, "no point was drawn");
        Shot(std::string(v.name) + "_not_drawn.bmp");
        return Finish();
      }
      bool referenceValid = handValid_;
      std::array<double, 3> reference = hand_;
      if (mark) {
        referenceValid = shell.plan.view3d.State().finePointingClick.set;
        reference = {shell.plan.view3d.State().finePointingClick.x, shell.plan.view3d.State().finePointingClick.y,
                     shell.plan.view3d.State().finePointingClick.z};
      }
      if (referenceValid) {
        const double d = std::sqrt((p.x - reference[0]) * (p.x - reference[0]) +
                                   (p.y - reference[1]) * (p.y - reference[1]) +
                                   (p.z - reference[2]) * (p.z - reference[2]));
        // The limit is 2 cm, but looking down it is at least the width of one pixel: 0.05 m at
        // 0.05 m per pixel, still 0.02 m at 0.01 or with the scale unknown.
        double tolerance = 0.02;
        if (top) tolerance = std::max(0.02, view3d->MetresPerPixel().value_or(0));
        Check(d <= tolerance,
              base::FormatString("vertex at %.3f %.3f %.3f, %s at %.3f %.3f %.3f: %.3f m off (at most %.3f)", p.x, p.y,
                                 p.z, mark ? "the mark" : "the cloud", reference[0], reference[1], reference[2], d,
                                 tolerance));
      } else {
        Check(false, "the click point is unknown");
      }
      Shot(std::string(v.name) + ".bmp");
      RunSmokeCommand(shell, kCommandReset);
      if (++variant_ >= 3) {
        // Set back because Later indexes the table with variant_ before it looks at the phase; in
        // phase 7 a 3 would read past the end.
        variant_ = 2;
        Enter(7);
        return false;
      }
      return StartVariant(shell);
    }
    default:
      return Finish();
  }
}

// The turn comes first, as a refused one must end the run before phase 4 clicks. attempts_ is
// zeroed here because Enter does not touch it.
bool SmokeSideClickScenario::StartVariant(AppShell& shell) {
  const SideClickVariant& v = kSideClickVariants[variant_];
  if (!v.sideView && !shell.plan.view3d.View()->TurnToZenith(1, 0)) {
    Check(false, "the view did not turn back to look down");
    return Finish();
  }
  shell.stereo.switches.Put(v.stereo);
  attempts_ = 0;
  Enter(4);
  return false;
}

// ------------------------------------------------------------ mark elevation

SmokeView3dZScenario::SmokeView3dZScenario(fs::path shots, fs::path project)
    : View3dScenario("smoke-view3d-z", std::move(shots), std::move(project)) {}

const char* SmokeView3dZScenario::VariantName() const { return variant_ == 0 ? "off" : "on"; }

bool SmokeView3dZScenario::SideViewTaken(AppShell& shell) {
  for (int i = 0; i < 4; ++i) shell.plan.view3d.View()->Zoom(0.5);
  heightFraction_ = 0.3;
  return false;
}

// Phase 4 finds the mark and records it, phase 5 raises it, phase 6 compares. The first variant
// has the stereo off, the second on, and elevationAfter_ carries the height from one to the other.
bool SmokeView3dZScenario::Later(AppShell& shell) {
  ObliqueView* view3d = shell.plan.view3d.View();
  if (!view3d || !shell.plan.view3d.On()) {
    Check(false, "the 3D view did not open");
    return Finish();
  }
  const std::string name = VariantName();
  if (phase_.number >= 4 && phase_.number <= 6) PointAt(shell, heightFraction_);
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  switch (phase_.number) {
    case 4: {
      if (seconds_ < (variant_ == 1 ? 2.5 : attempts_ * 0.2 + 1.0)) return false;
      const bool hover = view3d->OrbitCentre().has_value();
      if (!hover || !shell.plan.view3d.State().view3dMarkDrawn || !shell.plan.view3d.State().view3dGroundDrawn) {
        // The search looks at 0.3 of the canvas height after 1.0 s, then 0.01 further down every
        // 0.2 s: attempt 10 looks at 0.4 from 3.0 s on, attempt 40 at 0.7 from 9.0 s on. The
        // second variant does not search: it looks once, after 2.5 s, at the height already found.
        if (variant_ == 0 && ++attempts_ < 41) {
          heightFraction_ = attempts_ * 0.4 / 40 + 0.3;
          return false;
        }
        LogInfo("[smoke-view3d-z] hover %d, mark drawn %d, ground drawn %d, stereo valid %d, mark %d", hover ? 1 : 0,
                shell.plan.view3d.State().view3dMarkDrawn ? 1 : 0, shell.plan.view3d.State().view3dGroundDrawn ? 1 : 0,
                g && g->pair && g->ready ? 1 : 0, g && g->CursorWorldPoint() ? 1 : 0);
        Check(false, "no cloud and no mark under the hand");
        Shot(name + "_nothing.bmp");
        return Finish();
      }
      elevationBefore_ = CurrentMarkZ(shell);
      if (variant_ == 1) {
        // Here elevationAfter_ is still the height the first variant ended with; switching the
        // stereo on may not shift the mark by 1 cm or more.
        Check(std::fabs(elevationBefore_ - elevationAfter_) < 0.01,
              base::FormatString("the stereo came on at the elevation the 3D view showed: %.3f -> %.3f",
                                 elevationAfter_, elevationBefore_));
      }
      markBefore_ = shell.plan.view3d.State().view3dMarkAt;
      groundBefore_ = shell.plan.view3d.State().view3dGroundAt;
      LogInfo("[smoke-view3d-z] %s before: mark z %.3f, drawn at %.1f %.1f, ground at %.1f %.1f", name.c_str(),
              elevationBefore_, markBefore_[0], markBefore_[1], groundBefore_[0], groundBefore_[1]);
      Shot(name + "_before.bmp");
      Enter(5);
      return false;
    }
    case 5: {
      if (sub_ < 5) {
        // Five calls with 3 make 15, which the -15 at the end of the second variant takes back.
        // The first variant's rise stays, because the second starts from it.
        shell.stereo.StepMarkElevation(3, false);
        ++sub_;
        return false;
      }
      if (seconds_ >= 1) Enter(6);
      return false;
    }
    case 6: {
      const double z = CurrentMarkZ(shell);
      Check(z > elevationBefore_ + 0.01, base::FormatString("the mark's elevation %.3f -> %.3f", elevationBefore_, z));
      if (shell.plan.view3d.State().view3dMarkDrawn) {
        LogInfo("[smoke-view3d-z] %s after: drawn at %.1f %.1f", name.c_str(),
                shell.plan.view3d.State().view3dMarkAt[0], shell.plan.view3d.State().view3dMarkAt[1]);
        // Screen y grows downwards, so a higher mark has a smaller y: drawn at 300 before, it must
        // now be below 296.
        Check(shell.plan.view3d.State().view3dMarkAt[1] < markBefore_[1] - 4,
              base::FormatString("the mark drawn higher in the view: %.3f -> %.3f px (at least 4.000)", markBefore_[1],
                                 shell.plan.view3d.State().view3dMarkAt[1]));
      } else {
        Check(false, "the mark is no longer drawn in the 3D view");
      }
      // z may come from the drawing cursor, so the stereo's own mark height is compared with it,
      // to 1 mm.
      if (variant_ == 1)
        Check(shell.stereo.switches.On() && g && std::fabs(g->MarkHeight() - z) < 0.001,
              "the stereo's mark at the same elevation");
      Shot(name + "_after.bmp");
      elevationAfter_ = z;
      if (variant_ == 1) {
        shell.stereo.StepMarkElevation(-15, false);
        Enter(7);
        return false;
      }
      shell.stereo.switches.SetOn(true, "smoke run");
      variant_ = 1;
      Enter(4);
      return false;
    }
    default:
      return Finish();
  }
}

}  // namespace lumetra::selftest
