/*
 * Simulates mouse, wheel and keyboard-style actions on the plan and the Overview and measures
 * whether the stereo mark, the image pair and the zoom follow as they should. Step runs once per
 * frame: it refreshes the time, watches for pair changes, then hands over to the method of the
 * current phase, which moves the mouse and measures the effect on later frames. Phases depend on
 * their order, since each one leaves the mouse path, the reference mark or the target for the
 * next. A failed check lowers the verdict but lets the run go on, while a state that makes further
 * measuring pointless ends it.
 */
#include "app/selftest/smoke_nav_align_scenario.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/status_bar.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/magnification.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/text.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
using base::FormatString;
using imagestereo::FormatMagnification;

namespace {

constexpr const char* kNavAlignTag = "smoke-nav-align";

// Heights are left out, so a mark that only moves up or down has not moved.
double PlanDistance(const pg::Vec3& a, pg::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// Returns true when a pair is taken again less than two seconds after it was left. With A on show,
// B at 11.0 s and A at 11.5 s, the second call counts change two and one back and forth, and sets
// since to 0.5.
bool PairWatch::See(Pair pair, double now, double* since) {
  if (pair == current) return false;
  bool back = false;
  // Leaving the "no pair" state, marked by negative indexes, is not a change of pair and is not
  // counted.
  if (current.first >= 0 && current.second >= 0) {
    ++changes;
    if (pair == previous && now - lastChange < 2) {
      ++backAndForth;
      back = true;
      if (since) *since = now - lastChange;
    }
  }
  previous = current;
  current = pair;
  lastChange = now;
  return back;
}

SmokeNavAlignScenario::SmokeNavAlignScenario(fs::path shots, fs::path project)
    : shots_(std::move(shots)), project_(std::move(project)), origin_(Clock::now()) {
  // Starts as passed; Check and End can only turn it false, so one failure holds to the end of the
  // run.
  verdict = true;
}

// g_ is zeroed together with the phase clock, so code that runs later in the same step does not
// see the old phase's time. The measures are not cleared here; callers pair this with
// ClearMeasure.
void SmokeNavAlignScenario::Enter(int phase) {
  phase_.Enter(phase);
  sub_ = 0;
  g_ = 0;
}

void SmokeNavAlignScenario::NextSub() {
  // Entering the same phase number again restarts its clock, so the times and timeouts in the
  // sub-steps count from the last sub-step, not from the start of the phase.
  phase_.Enter(phase_.number);
  ++sub_;
  g_ = 0;
}

// The counts in pairs_ are not touched: they run on across phases until StopAndDrive resets them.
void SmokeNavAlignScenario::ClearMeasure() {
  sub_ = 0;
  greatest_ = 0;
  counted_ = edge_ = offPlan_ = 0;
}

// Does not stop the run, so one log shows the result of the later phases too.
void SmokeNavAlignScenario::Check(bool pass, const std::string& text) {
  LogInfo("[smoke-nav-align] %s: %s", text.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) verdict = false;
}

// For failures after which nothing more can be measured. The line is logged as it is, tag
// included, and the caller must return true itself.
void SmokeNavAlignScenario::End(const std::string& line) {
  LogInfo("%s", line.c_str());
  verdict = false;
}

void SmokeNavAlignScenario::Shot(AppShell& shell, const std::string& name, bool stereo) {
  screenshotRequest = PathToUtf8(shots_ / (name + ".bmp"));
  if (stereo) shell.drawingWindows.eyePictures.Save(PathToUtf8(shots_ / (name + "_stereo")), 1200, 800);
}

// The position is also kept in lastMouse_, because SlowMove has to know where the mouse was in the
// frame already drawn.
void SmokeNavAlignScenario::MouseTo(AppShell& shell, double x, double y) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = float(x);
  shell.simulated.mouseY = float(y);
  lastMouse_ = {float(x), float(y)};
}

// The bottom centre of the main viewport, 3 px above its lower edge.
void SmokeNavAlignScenario::Park(AppShell& shell) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  MouseTo(shell, viewport->Pos.x + viewport->Size.x * 0.5, viewport->Pos.y + viewport->Size.y - 3);
}

// path_ holds start x, start y, end x, end y. The clamp keeps the mouse at the end once the time
// is up: on {100, 50, 300, 150} a fraction of 0.25 gives (150, 75) and 1.7 gives (300, 150).
void SmokeNavAlignScenario::MouseAlong(AppShell& shell, double fraction) {
  const double t = std::clamp(fraction, 0.0, 1.0);
  MouseTo(shell, path_[0] + (path_[2] - path_[0]) * t, path_[1] + (path_[3] - path_[1]) * t);
}

std::string SmokeNavAlignScenario::PairName(AppShell& shell, PairWatch::Pair pair) const {
  const pg::PhotoBlock* block = shell.stereo.link->Block();
  const int n = block ? int(block->images.size()) : 0;
  // Indexes are checked against the current block, so a pair that is unset or beyond its images
  // gives "none".
  if (!block || pair.first < 0 || pair.second < 0 || pair.first >= n || pair.second >= n) return "none";
  return block->images[size_t(pair.first)].label + " - " + block->images[size_t(pair.second)].label;
}

// Drawing units per screen pixel: a view 120 m wide on a canvas of 800 px gives 0.15. The result
// is 0 when the view or canvas is not usable, and the checks built on it then fail or skip the
// frame.
double SmokeNavAlignScenario::PlanScale(AppShell& shell) const {
  PlanRect plan;
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();
  const double pixels = r[1] - r[0];
  if (!shell.plan.view.ViewRect(&plan) || plan.Empty() || !(pixels > 0)) return 0;
  return plan.Width() / pixels;
}

std::optional<pg::Vec3> SmokeNavAlignScenario::Mark(AppShell& shell) const {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  return g ? g->CursorWorldPoint() : std::nullopt;
}

// A mark exactly on the border counts as outside, and so does a mark or a view that is not known.
bool SmokeNavAlignScenario::PlanHoldsMark(AppShell& shell) const {
  const std::optional<pg::Vec3> mark = Mark(shell);
  PlanRect plan;
  if (!mark || !shell.plan.view.ViewRect(&plan)) return false;
  const PlanPoint d = shell.plan.WorldToDrawing(mark->x, mark->y);
  return d.x > plan.xmin && d.x < plan.xmax && d.y > plan.ymin && d.y < plan.ymax;
}

bool SmokeNavAlignScenario::OverviewDrawn(AppShell& shell) const {
  const OverviewWindowState& o = *shell.stereo.overview;
  // The canvas may have been drawn in this frame or in the one before, since a step can come ahead
  // of this frame's drawing. A canvas under 100 px on a side is too small to steer on.
  return ImGui::GetFrameCount() - o.canvasFrame <= 1 && o.canvasWidth >= 100 && o.canvasHeight >= 100;
}

// Uses the origin and size of the canvas as last drawn, so the result is meaningful only while
// OverviewDrawn holds. WorldToOverview goes the other way with the same values.
pg::Vec2 SmokeNavAlignScenario::OverviewToWorld(AppShell& shell, double x, double y) const {
  const OverviewWindowState& o = *shell.stereo.overview;
  return OverviewCanvasToWorld(o, {x, y}, {o.canvasOrigin[0], o.canvasOrigin[1]}, o.canvasWidth, o.canvasHeight);
}

pg::Vec2 SmokeNavAlignScenario::WorldToOverview(AppShell& shell, pg::Vec2 world) const {
  const OverviewWindowState& o = *shell.stereo.overview;
  return OverviewWorldToCanvas(o, world, {o.canvasOrigin[0], o.canvasOrigin[1]}, o.canvasWidth, o.canvasHeight);
}

bool SmokeNavAlignScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++steps_;
  now_ = std::chrono::duration<double>(Clock::now() - origin_).count();
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (phase_.number >= 1 && shell.ProjectOpen() && view && view->IsOpen() && shell.stereo.panel->HasPair())
    PrepareStereoViewForShot(shell, 1200, 800);
  DismissOpeningWindows(shell, phase_.number >= 1);

  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  // Watched from the first measured phase on, ahead of the phase's own work, and only while the
  // geometry is ready.
  if (phase_.number >= 2 && g && g->pair && g->ready) {
    const PairWatch::Pair seen = shell.stereo.panel->currentImages;
    double since = 0;
    if (pairs_.See(seen, now_, &since))
      LogInfo("[smoke-nav-align] BACK AND FORTH: %s taken again %.2f s after leaving it", PairName(shell, seen).c_str(),
              since);
  }
  // Read once per step, so all conditions within a phase see the same time.
  g_ = phase_.Seconds();

  switch (phase_.number) {
    case 0: {
      // The first two frames pass before the copy is started.
      if (steps_ < 3) return false;
      if (!StartOnCopy(shell, kNavAlignTag, project_, shots_)) {
        verdict = false;
        return true;
      }
      shell.settings.stereoPlanSync = true;
      Park(shell);
      Enter(1);
      ClearMeasure();
      return false;
    }
    case 1:
      return FirstStereoView(shell);
    case 2:
      return PlanSweep(shell);
    case 3:
      return QuickPass(shell);
    case 4:
      return StopAndDrive(shell);
    case 5:
      return SlowMove(shell);
    case 6:
      return MiddleDrag(shell);
    case 7:
      return Zoom(shell);
    case 8:
      if (g_ < 0.3) return false;
      LogInfo("[smoke-nav-align] %s", verdict ? "PASS" : "FAIL");
      return true;
    default:
      return true;
  }
}

bool SmokeNavAlignScenario::FirstStereoView(AppShell& shell) {
  // The sub-step change restarts the clock, so the limit holds for the wait for the view and again
  // for the time after it.
  if (g_ > 300) {
    End(FormatString("[smoke-nav-align] FAIL: no stereo view %.0f s after opening", g_));
    return true;
  }
  AskStereoAgainOnce(shell, stereoAskedAgain_);
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  if (!shell.DrawingReady() || !g || !g->pair || !g->ready || shell.stereo.panel->IsLoading()) return false;
  // Done once, when the view is first ready: images instead of the cloud, the drawing shown on the
  // plan and the whole block in its frame. The two seconds that follow let the view settle before
  // the path is laid out.
  if (sub_ == 0) {
    if (shell.stereo.panel->OnCloud()) shell.stereo.panel->SetNavigationMode(ImageStereoPanel::kOnImages);
    shell.settings.planShowCad = true;
    shell.plan.panel.FrameBlock();
    NextSub();
    return false;
  }
  if (g_ < 2) return false;
  LogInfo("[smoke-nav-align] stereo on %s, plan %.3f m/px, stereo zoom %s",
          PairName(shell, shell.stereo.panel->currentImages).c_str(), PlanScale(shell), FormatMagnification(g->Magnification()).c_str());
  const std::array<float, 4> r = shell.plan.panel.CanvasRect();  // left, right, top, bottom
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  // The size is twice the distance from the left or top edge to the centre. With left at 100 and
  // centre at 500 the width is 800, and the sweep runs from x 220 to x 780.
  const double width = 2.0 * (c[0] - r[0]), height = 2.0 * (c[1] - r[2]);
  path_ = {float(r[0] + 0.15 * width), float(r[2] + 0.25 * height), float(r[0] + 0.85 * width),
           float(r[2] + 0.75 * height)};
  MouseTo(shell, path_[0], path_[1]);
  // Seeding the watch with the pair on show makes the first switch away from it count, and a quick
  // return to it be noticed.
  pairs_.current = shell.stereo.panel->currentImages;
  Enter(2);
  ClearMeasure();
  return false;
}

bool SmokeNavAlignScenario::PlanSweep(AppShell& shell) {
  // Eight seconds for the whole diagonal; the phase ends half a second later, with the mouse held
  // at the end.
  MouseAlong(shell, g_ / 8);
  const std::optional<pg::Vec3> mark = Mark(shell);
  if (g_ > 0.3 && shell.plan.panel.State().planMouseValid && mark) {
    const double scale = PlanScale(shell);
    // On a model edge the mark cannot reach the mouse, so these frames are counted apart and do
    // not enter the greatest distance.
    if (StereoFollowStatusKey(shell.stereo.panel->markStopReason)) {
      ++edge_;
    } else if (scale > 0) {
      const PlanPoint d = shell.plan.WorldToDrawing(mark->x, mark->y);
      // Measured in drawing coordinates from the mouse position the plan itself recorded, then
      // divided by the scale: 0.3 m off at 0.15 m per pixel is 2 px.
      const double px =
          std::hypot(d.x - shell.plan.panel.State().planMouseX, d.y - shell.plan.panel.State().planMouseY) / scale;
      greatest_ = std::max(greatest_, px);
      ++counted_;
    }
  }
  if (g_ < 8.5) return false;
  Check(PlanSweepPasses(counted_, greatest_, pairs_.changes, pairs_.backAndForth),
        FormatString("plan sweep: %d frames, mark at most %.3f plan px from the mouse (limit %.1f), %d frames stopped "
                     "on a model edge, %d pair changes, %d back and forth",
                     counted_, greatest_, 1.0, edge_, pairs_.changes, pairs_.backAndForth));
  Shot(shell, "01_plan_sweep", true);
  Park(shell);
  ShowOverview(shell);
  Enter(3);
  ClearMeasure();
  return false;
}

bool SmokeNavAlignScenario::QuickPass(AppShell& shell) {
  const OverviewWindowState& o = *shell.stereo.overview;
  const float left = o.canvasOrigin[0], top = o.canvasOrigin[1], w = o.canvasWidth, h = o.canvasHeight;
  switch (sub_) {
    case 0: {
      if (g_ < 0.5) return false;
      if (!OverviewDrawn(shell)) {
        if (g_ > 5) {
          End(FormatString("[smoke-nav-align] FAIL: the Overview is not drawn (%.0f x %.0f)", double(w), double(h)));
          return true;
        }
        // Asked for again on each step until the window is drawn or five seconds have passed.
        ShowOverview(shell);
        return false;
      }
      // Starts just inside the left edge and ends 20 px beyond the right one, so the mouse leaves
      // the canvas without ever resting on it.
      path_ = {left + 2, top + 0.5f * h, left + w + 20, top + 0.45f * h};
      reference_ = Mark(shell);
      driveSeen_ = false;
      NextSub();
      return false;
    }
    case 1: {
      MouseAlong(shell, 2 * g_);
      // Latched, because a drive that engages for a single frame would be missed by a look at the
      // end.
      driveSeen_ = driveSeen_ || o.driving;
      if (g_ < 0.6) return false;
      Park(shell);
      const std::optional<pg::Vec3> mark = Mark(shell);
      // -1 stands for "not known"; the check is told separately whether both marks exist.
      const double moved = mark && reference_ ? PlanDistance(*mark, {reference_->x, reference_->y}) : -1;
      Check(QuickPassPasses(mark && reference_, moved, driveSeen_),
            FormatString("mouse across the Overview in 0.5 s without stopping: mark moved %.3f m, drive engaged %d",
                         moved, int(driveSeen_)));
      NextSub();
      return false;
    }
    default: {
      if (g_ < 0.3) return false;
      const pg::PhotoBlock* block = shell.stereo.link->Block();
      const std::optional<pg::Vec3> mark = Mark(shell);
      double best = -1;
      pg::Vec2 canvas;
      for (const pg::BlockImage& image : block ? block->images : std::vector<pg::BlockImage>{}) {
        if (!image.enabled) continue;
        const pg::Vec2 centre{image.pose.center.x, image.pose.center.y};
        const pg::Vec2 c = WorldToOverview(shell, centre);
        // Only centres well inside the canvas qualify. The right bound of 0.6 leaves SlowMove its
        // full run of 0.3 of the width before its cap at 0.9.
        if (!(c.x > left + 0.15 * w && c.x < left + 0.6 * w && c.y > top + 0.15 * h && c.y < top + 0.85 * h))
          continue;
        // The farthest centre wins, so that following the mouse moves the mark clearly. Without a
        // mark each distance is 0, which still beats the starting -1, and the first centre that
        // qualifies is taken.
        const double d = mark ? PlanDistance(*mark, centre) : 0;
        if (d > best) best = d, target_ = centre, canvas = c;
      }
      if (best < 0) {
        End("[smoke-nav-align] FAIL: no image centre on the Overview");
        return true;
      }
      // A level run from the left edge to the target, ending exactly on it, so target_ is the
      // point the mark must reach in StopAndDrive.
      path_ = {left + 2, float(canvas.y), float(canvas.x), float(canvas.y)};
      reference_ = mark;
      Enter(4);
      ClearMeasure();
      return false;
    }
  }
}

// Two checks around one stop on the Overview: a mouse that has rested for less than the stop time
// must leave the mark where it was, and a longer rest must engage the drive and bring the mark to
// the target.
bool SmokeNavAlignScenario::StopAndDrive(AppShell& shell) {
  const OverviewWindowState& o = *shell.stereo.overview;
  MouseAlong(shell, g_ < 0.3 ? g_ / 0.3 : 1.0);
  const std::optional<pg::Vec3> mark = Mark(shell);
  if (sub_ == 0) {
    // A frame longer than the stop engages the drive before any stillness can
    // be seen: the line then says so.
    if (!(o.restTime > 0.1) && !o.driving) return false;
    const double moved = mark && reference_ ? PlanDistance(*mark, {reference_->x, reference_->y}) : -1;
    Check(mark && reference_ && moved < 1e-6 && !o.driving,
          FormatString("mouse stopped on the Overview %.2f s ago, counted still %.2f s (less than the %.2f s stop): "
                       "mark moved %.3f m, drive %d",
                       g_ - 0.3, o.restTime, 0.2, moved, int(o.driving)));
    Shot(shell, "02_overview_dwell", false);
    NextSub();
    return false;
  }
  if (g_ < 1.2) return false;
  // Metres divided by the map's metres per pixel. Without a mark or a scale the distance becomes
  // huge, so the limit of 1.5 px fails by itself.
  const double distance = mark && o.scale > 0 ? PlanDistance(*mark, target_) / o.scale : 1e9;
  const bool holds = PlanHoldsMark(shell);
  Check(o.driving && distance <= 1.5 && holds,
        FormatString("after the stop: drive %d, mark %.2f map px from the mouse (limit %.1f), pair %s, plan holds the "
                     "mark %d",
                     int(o.driving), distance, 1.5, PairName(shell, shell.stereo.panel->currentImages).c_str(),
                     int(holds)));
  Shot(shell, "03_overview_drive", true);
  const float sx = path_[2], sy = path_[3];
  // The slow move goes on from the stopping point, to the right and slightly down, without passing
  // 0.9 of the canvas width.
  path_ = {sx, sy, std::min(o.canvasOrigin[0] + 0.9f * o.canvasWidth, sx + 0.3f * o.canvasWidth),
           sy + 0.1f * o.canvasHeight};
  // From here the counts belong to SlowMove alone.
  pairs_.Reset();
  Enter(5);
  ClearMeasure();
  return false;
}

bool SmokeNavAlignScenario::SlowMove(AppShell& shell) {
  const OverviewWindowState& o = *shell.stereo.overview;
  // The frame just drawn had the mouse where the last step left it.
  const std::array<float, 2> drawnAt = lastMouse_;
  MouseAlong(shell, g_ / 4);
  if (g_ > 0.1) {
    const pg::Vec2 under = OverviewToWorld(shell, drawnAt[0], drawnAt[1]);
    const std::optional<pg::Vec3> mark = Mark(shell);
    if (StereoFollowStatusKey(shell.stereo.panel->markStopReason)) {
      ++edge_;
    } else if (mark && o.scale > 0) {
      greatest_ = std::max(greatest_, PlanDistance(*mark, under) / o.scale);
      ++counted_;
    }
    // Counted also for frames stopped on a model edge: the plan has to keep the mark in view there
    // too.
    if (!PlanHoldsMark(shell)) ++offPlan_;
  }
  if (g_ < 4.4) return false;
  // More than 30 measured frames are required, so a run that spent its time on an edge or without
  // a mark cannot pass on a distance of 0. Two frames off the plan are tolerated.
  Check(counted_ > 30 && greatest_ <= 1.5 && offPlan_ <= 2 && pairs_.backAndForth == 0,
        FormatString("slow move on the Overview: %d frames, mark at most %.2f map px from the mouse (limit %.1f), %d "
                     "frames stopped on a model edge, %d frames off the plan, %d pair changes, %d back and forth",
                     counted_, greatest_, 1.5, edge_, offPlan_, pairs_.changes, pairs_.backAndForth));
  Shot(shell, "04_overview_follow", true);
  Park(shell);
  Enter(6);
  ClearMeasure();
  return false;
}

bool SmokeNavAlignScenario::MiddleDrag(AppShell& shell) {
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  if (sub_ == 0) {
    // The mouse rests on the centre for half a second before the button goes down, so the drag
    // starts from there and the reference mark is taken at rest.
    MouseTo(shell, c[0], c[1]);
    if (g_ < 0.5) return false;
    reference_ = Mark(shell);
    greatest_ = PlanScale(shell);  // this phase keeps the plan scale here
    shell.simulated.middleButton = true;
    NextSub();
    return false;
  }
  // 200 px to the right within one second, then held for 0.3 s before the mark is read.
  MouseTo(shell, c[0] + std::min(g_, 1.0) * 200, c[1]);
  if (g_ < 1.3) return false;
  const std::optional<pg::Vec3> mark = Mark(shell);
  // Dragging the plan to the right brings its western side to the centre, so x falls and the sign
  // is turned. At 0.15 m per pixel 30 m are expected, and 25.5 to 34.5 m pass.
  const double west = mark && reference_ ? -(mark->x - reference_->x) : 0;
  const double north = mark && reference_ ? mark->y - reference_->y : 0;
  const double expected = greatest_ * 200;
  Check(mark && reference_ && expected > 0 && std::fabs(west - expected) < 0.15 * expected &&
            std::fabs(north) < 0.15 * expected,
        FormatString("plan dragged %.0f px with the middle button: the mark moved %.2f m west, %.2f m north (expected "
                     "%.2f m west)",
                     200.0, west, north, expected));
  // Released before parking; otherwise the way to the parking place would still be part of the
  // drag.
  shell.simulated.middleButton = false;
  Park(shell);
  Enter(7);
  ClearMeasure();
  return false;
}

bool SmokeNavAlignScenario::Zoom(AppShell& shell) {
  // Counted for each sub-step, as NextSub restarts the clock. It also ends a wait for a geometry
  // that does not come back.
  if (g_ > 30) {
    End(FormatString("[smoke-nav-align] FAIL: the zoom phase hung at step %d", sub_));
    return true;
  }
  imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  if (!g) return false;
  const double m = g->Magnification();
  const double ratio = shell.stereo.panel->viewportRatio;
  const double stereoScale = g->metresPerPixel * ratio;
  const double planScale = PlanScale(shell);
  // The plan and the stereo view must show the same metres per pixel within 2 percent. The test
  // for a positive scale comes first and keeps the division defined, and an unknown plan scale of
  // 0 fails the comparison.
  const bool scalesMatch = stereoScale > 0 && std::fabs(planScale / stereoScale - 1) < 0.02;
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  switch (sub_) {
    case 0:
      if (g_ <= 0.5) return false;
      // The mouse was parked at the end of the drag, so nothing should still be driving from the
      // Overview.
      Check(!shell.stereo.overview->driving, "mouse off the Overview: drive off");
      shell.RunAction("stereo.oneToOne");
      NextSub();
      return false;
    case 1:
      if (g_ <= 0.5) return false;
      Check(AtOneToOne(m) && scalesMatch,
            FormatString("Ctrl+1: stereo zoom %.4f (%s), plan %.4f m/px, stereo %.4f m/px x ratio %.3f", m,
                         FormatMagnification(m).c_str(), planScale, stereoScale, ratio));
      Shot(shell, "05_zoom_1to1", true);
      // The wheel acts where the mouse is, so it has to stand on the plan before the first notch.
      MouseTo(shell, c[0], c[1]);
      notches_ = 0;
      NextSub();
      return false;
    case 2:
      // Spaces the notches: the six go out from 0.3 s to 1.55 s, one each 0.25 s, and the zoom is
      // checked from 1.8 s on, when the last has had its time.
      if (g_ < 0.3 + 0.25 * notches_) return false;
      if (notches_ < 6) {
        // Logged just before the fourth notch, when the three outward ones have taken effect.
        if (notches_ == 3)
          LogInfo("[smoke-nav-align] three wheel notches out: zoom %.4f (%s)", m, FormatMagnification(m).c_str());
        // Three out and three in must cancel exactly enough to be at one to one again.
        shell.simulated.wheel = notches_ < 3 ? -1.0f : 1.0f;
        ++notches_;
        return false;
      }
      Check(AtOneToOne(m),
            FormatString("wheel 3 out and 3 in on the plan: zoom %.4f (%s)", m, FormatMagnification(m).c_str()));
      Park(shell);
      NextSub();
      return false;
    case 3: {
      if (g_ <= 0.3) return false;
      const std::optional<pg::Vec3> mark = g->CursorWorldPoint();
      const pg::PhotoBlock* block = shell.stereo.link->Block();
      const std::string before = PairName(shell, shell.stereo.panel->currentImages);
      if (mark && block) {
        double best = -1;
        pg::Vec3 far;
        for (const pg::BlockImage& image : block->images) {
          if (!image.enabled) continue;
          const double d = PlanDistance(*mark, {image.pose.center.x, image.pose.center.y});
          // The farthest enabled image makes a change of pair likely. The mark's own height is
          // kept, so the visit is a move in plan only.
          if (d > best) best = d, far = {image.pose.center.x, image.pose.center.y, mark->z};
        }
        if (best >= 0) shell.stereo.panel->VisitPoint(far);
      }
      // The pair change is logged but not checked; the check in the next sub-step is that the zoom
      // survived.
      LogInfo("[smoke-nav-align] visit far away: %s -> %s", before.c_str(),
              PairName(shell, shell.stereo.panel->currentImages).c_str());
      NextSub();
      return false;
    }
    case 4:
      if (g_ <= 1) return false;
      Check(AtOneToOne(m),
            FormatString("after the jump to another pair: zoom %.4f (%s)", m, FormatMagnification(m).c_str()));
      // Ten single steps in one frame; a second later neither the zoom nor its match with the plan
      // may have drifted.
      for (int i = 0; i < 10; ++i) g->StepParallax(1, false, 1);
      NextSub();
      return false;
    default:
      if (g_ <= 1) return false;
      Check(AtOneToOne(m) && scalesMatch,
            FormatString("after ten elevation steps (z %.2f): zoom %.4f (%s), plan %.4f m/px, stereo %.4f m/px x "
                         "ratio",
                         g->MarkHeight(), m, FormatMagnification(m).c_str(), planScale, stereoScale));
      Shot(shell, "06_zoom_kept", true);
      Enter(8);
      ClearMeasure();
      return false;
  }
}

}  // namespace lumetra::selftest
