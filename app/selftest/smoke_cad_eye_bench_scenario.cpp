#include "app/selftest/smoke_cad_eye_bench_scenario.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <system_error>
#include <utility>

#include "app/assistant/project_triage_panel.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/selftest/stereo_probes.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_copy.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

FrameStatistics FrameIntervalStatistics(std::vector<double> intervals) {
  FrameStatistics s;
  if (intervals.empty()) return s;
  std::sort(intervals.begin(), intervals.end());
  const size_t n = intervals.size();
  s.count = n;
  s.mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / static_cast<double>(n);
  s.median = intervals[n / 2];
  s.p90 = intervals[n * 9 / 10];
  s.max = intervals.back();
  return s;
}

double LogWheelFrameStatistics(const std::vector<double>& intervals, const char* label) {
  const FrameStatistics s = FrameIntervalStatistics(intervals);
  if (s.count == 0) return 0;
  LogInfo("[smoke-cad-eye] wheel: %s %zu frames, mean %.1f ms, median %.1f, 90%% %.1f, max %.1f", label, s.count,
          s.mean, s.median, s.p90, s.max);
  return s.max;
}

namespace {

struct TimingRow {
  const char* name;
  double magnification;
  double planWidth;  // m; 0 keeps the plan as it is
  double step;       // stereo pixels per frame
};
constexpr TimingRow kTimingRows[] = {
    {"1:1, plan as opened, still", 1.0, 0, 0},       {"1:1, plan as opened, moving", 1.0, 0, 4},
    {"1:1, plan 300 m, still", 1.0, 300, 0},         {"1:1, plan 300 m, moving", 1.0, 300, 4},
    {"zoom 0.3, plan 1000 m, moving", 0.3, 1000, 4}, {"zoom 0.1, plan 3000 m, still", 0.1, 3000, 0},
    {"zoom 0.1, plan 3000 m, moving", 0.1, 3000, 4},
};
constexpr int kRowSteps = 4;
constexpr int kFramesPerRow = 60;

struct ScreenPoint {
  float x = 0, y = 0;
};

ScreenPoint PlanCentre(const AppShell& shell) {
  const std::array<float, 2> c = shell.plan.panel.CanvasCentre();
  return {c[0], c[1]};
}

void MoveMouse(AppShell& shell, ScreenPoint at) {
  shell.simulated.mouse = true;
  shell.simulated.mouseX = at.x;
  shell.simulated.mouseY = at.y;
}

ScreenPoint Offset(ScreenPoint p, float dx, float dy) { return {p.x + dx, p.y + dy}; }

ScreenPoint MenuTitle(const AppShell& shell) { return {shell.stereo.menuTitle.stereoMenuTitleX, shell.stereo.menuTitle.stereoMenuTitleY}; }

std::optional<pg::Vec3> Mark(const AppShell& shell) { return shell.stereo.panel->geometry.CursorWorldPoint(); }

// How far the mark lies from a point on the plan; far without either.
double PlanDistance(const AppShell& shell, double x, double y, bool valid, double missing) {
  const std::optional<pg::Vec3> m = Mark(shell);
  if (!m || !valid) return missing;
  return std::hypot(m->x - x, m->y - y);
}

// The interface library takes the input as a state per frame (no queue to
// trickle): Shift, the button and the wheel reach the next frame as set.
void Shift(AppShell& shell, bool down) { shell.simulated.shift = down; }
void Wheel(AppShell& shell, float notches) { shell.simulated.wheel += notches; }

}  // namespace

SmokeCadEyeBenchScenario::SmokeCadEyeBenchScenario(fs::path copy, fs::path source, fs::path drawing)
    : copy_(std::move(copy)), source_(std::move(source)), drawing_(std::move(drawing)) {}

double SmokeCadEyeBenchScenario::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - phaseStart_).count();
}

void SmokeCadEyeBenchScenario::NextPhase(int phase) {
  phase_ = phase;
  stepInPhase_ = 0;
  phaseStart_ = std::chrono::steady_clock::now();
}

void SmokeCadEyeBenchScenario::Shot(const std::string& file) {
  std::error_code ec;
  fs::create_directories(copy_ / "shots", ec);
  screenshotRequest = PathToUtf8(copy_ / "shots" / file);
}

bool SmokeCadEyeBenchScenario::Fail(const std::string& reason) {
  LogInfo("[smoke-cad-eye] FAIL: %s", reason.c_str());
  verdict = false;
  return true;
}

// Phase 0: a new copy of the project, optionally with another drawing, then
// the copy opened in place of the current project.
bool SmokeCadEyeBenchScenario::MakeCopy(AppShell& shell) {
  std::error_code ec;
  const bool exists = fs::exists(copy_, ec);
  if (exists && !ec) return Fail("the folder exists already: the run works on a new copy");
  ec.clear();
  if (!fs::exists(source_ / "manifest.json", ec) || ec) return Fail("not a project (no manifest.json)");
  // A copy inside the project would copy itself into itself until the names
  // grow too long, all of it written into the project it was given to read.
  if (CopyTargetInsideOrAround(source_, copy_)) return Fail("the copy folder lies inside the project it copies");
  if (copy_.has_parent_path()) fs::create_directories(copy_.parent_path(), ec);
  ec.clear();
  fs::copy(source_, copy_, fs::copy_options::recursive, ec);
  if (ec) return Fail("project not copied: " + ec.message());
  if (!drawing_.empty()) {
    const fs::path target = copy_ / "cad" / "drawing.vec";
    fs::create_directories(target.parent_path(), ec);
    ec.clear();
    fs::copy_file(drawing_, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail("drawing not copied: " + ec.message());
    // The copy's map update would otherwise replace the drawing on opening.
    fs::remove_all(copy_ / "aggiornamento_cartografia", ec);
  }
  LogInfo("[smoke-cad-eye] project %s copied into %s, drawing %s", PathToUtf8(source_).c_str(),
          PathToUtf8(copy_).c_str(), drawing_.empty() ? "its own" : PathToUtf8(drawing_).c_str());
  shell.CloseProject();
  // The dense cloud's proposal would stand over the plan the mouse works on.
  shell.settings.denseAskOnOpen = false;
  shell.projectWindows.BeginOpenProject(copy_, "smoke");
  NextPhase(1);
  return false;
}

// Phase 2: each row's settings applied, then measured over its frames a few
// steps later, so that the plan and the stereo have drawn once in between.
bool SmokeCadEyeBenchScenario::DrawingTimes(AppShell& shell) {
  const int row = (stepInPhase_ - 1) / kRowSteps;
  const int position = (stepInPhase_ - 1) % kRowSteps;
  if (row >= static_cast<int>(std::size(kTimingRows))) {
    NextPhase(3);
    return false;
  }
  const TimingRow& r = kTimingRows[row];
  if (position == 0 && !CheckCadEyeTiming(shell, r.name, r.magnification, r.planWidth, 0, r.step))
    return Fail("no CAD on the eyes");
  if (position == 3 && !CheckCadEyeTiming(shell, r.name, r.magnification, r.planWidth, kFramesPerRow, r.step))
    return Fail(r.name);
  return false;
}

bool SmokeCadEyeBenchScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++stepInPhase_;
  const Clock::time_point now = Clock::now();
  const double interval =
      lastStep_ == Clock::time_point{} ? 0.0 : std::chrono::duration<double, std::milli>(now - lastStep_).count();
  lastStep_ = now;
  switch (phase_) {
    case 0:
      return stepInPhase_ < 3 ? false : MakeCopy(shell);
    case 1: {
      const double x = Seconds();
      if (x > 180) return Fail("the copy did not open");
      if (shell.projectWindows.openProgress.active || !shell.DrawingReady() || x < 2) return false;
      if (CenterStereoOnModelArea(*shell.stereo.panel)) {
        NextPhase(2);
        return false;
      }
      if (x > 60) return Fail("no stereo pair in the project");
      return false;
    }
    case 2:
      return DrawingTimes(shell);
    case 3:
      return Hold(shell);
    case 4:
      return Area(shell);
    case 5:
      return Trip(shell);
    case 6:
      return WheelAlone(shell, interval);
    default:
      return WheelAndMouse(shell, interval);
  }
}

// Phase 3: Esc holds the stereo (the mark stays while the mouse moves) and
// gives it back; an Esc right after one that ended a command does not hold;
// the Stereo menu opens and closes from its title.
bool SmokeCadEyeBenchScenario::Hold(AppShell& shell) {
  const ScreenPoint c = PlanCentre(shell);
  const double pixel = shell.stereo.panel->StereoPixelSize();
  switch (stepInPhase_) {
    case 1:
      // The windows a newly opened project shows over the plan are closed as
      // an operator would: the project's analysis, the navigation card and
      // the project tree (it covers the plan's upper left, where the mouse
      // goes after the second Esc).
      shell.projectWindows.triageWindow.Hide();
      shell.settings.stereoNavCardSeen = true;
      shell.settings.projectTreeOpen = false;
      shell.stereo.switches.Put(true);
      MoveMouse(shell, c);
      break;
    case 8: {
      const std::optional<pg::Vec3> m = Mark(shell);
      if (!m) return Fail("hold: no mark");
      if (!shell.stereo.switches.Esc() || !shell.stereo.switches.Held()) return Fail("hold: Esc did not hold the stereo");
      held_ = {m->x, m->y, m->z, true};
      MoveMouse(shell, Offset(c, 160, 90));
      break;
    }
    case 16: {
      const double d = PlanDistance(shell, held_.x, held_.y, held_.valid, 1e9);
      LogInfo("[smoke-cad-eye] hold: the mouse moved 160 x 90 px on the plan, the mark %.3f m", d);
      Shot("stereo_held.bmp");
      if (d > 1e-6) return Fail("hold: the mark followed the mouse while held");
      break;
    }
    case 17:
      if (!shell.stereo.switches.Esc() || shell.stereo.switches.Held()) return Fail("hold: Esc did not give the stereo back");
      break;
    case 18:
      MoveMouse(shell, Offset(c, -120, -60));
      break;
    case 26: {
      const double d = PlanDistance(shell, held_.x, held_.y, held_.valid, 0);
      LogInfo("[smoke-cad-eye] hold: given back, the mouse moved, the mark %.3f m", d);
      if (d < std::min(20 * pixel, 1.0)) return Fail("hold: the mark does not follow the mouse after the second Esc");
      LogInfo("[smoke-cad-eye] hold: PASS");
      if (!shell.stereo.menuTitle.stereoMenuTitleDrawn) return Fail("hold: the Stereo menu is not on the menu bar");
      MoveMouse(shell, MenuTitle(shell));
      break;
    }
    case 27: {
      shell.plan.coupler.CommandEscaped();
      shell.stereo.switches.Esc();
      const bool heldNow = shell.stereo.switches.Held();
      LogInfo("[smoke-cad-eye] double Esc after a command: the stereo %s: %s", heldNow ? "HELD" : "keeps going",
              heldNow ? "FAIL" : "PASS");
      if (heldNow) return Fail("hold: a double Esc after a command held the stereo");
      break;
    }
    case 30:
    case 50:
      shell.simulated.leftDown = true;
      break;
    case 32:
    case 52:
      shell.simulated.leftDown = false;
      break;
    case 38: {
      const ScreenPoint t = MenuTitle(shell);
      MoveMouse(shell, {t.x + 10, t.y + 177 + 2 * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y});
      break;
    }
    case 46:
      Shot("stereo_menu.bmp");
      break;
    case 48:
      MoveMouse(shell, MenuTitle(shell));
      break;
    case 56:
      MoveMouse(shell, c);
      NextPhase(4);
      break;
    default:
      break;
  }
  return false;
}

// Phase 4: after a zoom step the plan shows the ground of the stereo window.
bool SmokeCadEyeBenchScenario::Area(AppShell& shell) {
  if (stepInPhase_ == 2) shell.RunAction("stereo.zoomIn");
  if (stepInPhase_ < 14) return false;
  const double s = shell.stereo.panel->StereoPixelSize();
  const double r = shell.stereo.link->PlanToStereoRatio();
  PlanRect plan;
  const double p = shell.plan.view.ViewRect(&plan) && shell.plan.panel.State().canvasWidth > 0
                       ? plan.Width() / shell.plan.panel.State().canvasWidth
                       : 0.0;
  const double wanted = s * r;
  const double off = wanted > 0 ? std::fabs(p / wanted - 1) : 1.0;
  LogInfo("[smoke-cad-eye] area: stereo %.4f m/px, windows' ratio %.3f, plan %.4f m/px (wanted %.4f, %.1f%% off): %s",
          s, r, p, wanted, off * 100, off < 0.04 ? "PASS" : "FAIL");
  if (r <= 0 || std::fabs(r - 1) < 1e-9)
    LogInfo("[smoke-cad-eye] area: ratio 1 (the stereo window as large as the plan, or its size unknown)");
  if (off >= 0.04) return Fail("area: the plan does not frame the stereo window's ground");
  NextPhase(5);
  return false;
}

// Phase 5: the hand rests on the plan, then the mouse crosses it quickly to
// the Stereo menu: the mark must go back where the hand was working.
bool SmokeCadEyeBenchScenario::Trip(AppShell& shell) {
  if (!shell.stereo.menuTitle.stereoMenuTitleDrawn) return Fail("trip: the Stereo menu is not on the menu bar");
  const ScreenPoint rest = Offset(PlanCentre(shell), 40, 30);
  const ScreenPoint title = MenuTitle(shell);
  const double pixel = shell.stereo.panel->StereoPixelSize();
  if (stepInPhase_ <= 14) MoveMouse(shell, rest);
  if (stepInPhase_ == 14) {
    const std::optional<pg::Vec3> m = Mark(shell);
    if (!m) return Fail("trip: no mark");
    trip_ = {m->x, m->y, m->z, true};
    keptAtTripStart_ = static_cast<std::uint64_t>(shell.plan.coupler.State().stereoTrips);
  } else if (stepInPhase_ >= 15 && stepInPhase_ <= 17) {
    const float f = 0.17f * static_cast<float>(stepInPhase_ - 14);
    MoveMouse(shell, {rest.x + f * (title.x - rest.x), rest.y + f * (title.y - rest.y)});
    if (stepInPhase_ == 17) crossing_ = PlanDistance(shell, trip_.x, trip_.y, trip_.valid, 0);
  } else if (stepInPhase_ == 18) {
    MoveMouse(shell, title);
  } else if (stepInPhase_ == 24) {
    const double d = PlanDistance(shell, trip_.x, trip_.y, trip_.valid, 1e9);
    const std::uint64_t returns = static_cast<std::uint64_t>(shell.plan.coupler.State().stereoTrips) - keptAtTripStart_;
    LogInfo("[smoke-cad-eye] trip: the mark followed the crossing %.2f m, on the menu %.3f m from where the hand was "
            "still (stereo pixel %.3f m), returns %zu",
            crossing_, d, pixel, static_cast<size_t>(returns));
    Shot("mark_kept.bmp");
    if (crossing_ < 10 * pixel)
      return Fail("trip: the mark did not follow the mouse across the plan (the trial proves nothing)");
    if (returns != 1 || d > 2 * pixel) return Fail("trip: the mark is not back where the hand was working");
    LogInfo("[smoke-cad-eye] trip: PASS");
  } else if (stepInPhase_ == 26) {
    MoveMouse(shell, rest);
    NextPhase(6);
  }
  return false;
}

// Phase 6: Shift and the wheel move the mark's height up and back down; the
// frames meanwhile must not be much slower than with nothing moving.
bool SmokeCadEyeBenchScenario::WheelAlone(AppShell& shell, double interval) {
  const int k = stepInPhase_;
  if (k >= 21 && k <= 80) still_.push_back(interval);
  if (k >= 82 && k <= 200) wheel_.push_back(interval);
  const std::optional<pg::Vec3> m = Mark(shell);
  const double height = m ? m->z : 0.0;
  if (k == 78) Shift(shell, true);
  if (k == 80) startHeight_ = height;
  if (k >= 81 && k <= 199) Wheel(shell, k <= 139 ? 1.0f : -1.0f);
  if (k == 141) {
    rise_ = height - startHeight_;
    LogInfo("[smoke-cad-eye] wheel: the mark rose %.3f m in %d notches", rise_, 60);
  }
  if (k == 200) {
    Shift(shell, false);
    const double stillMax = LogWheelFrameStatistics(still_, "still");
    const double wheelMax = LogWheelFrameStatistics(wheel_, "wheel");
    if (wheelMax > 2 * stillMax + 30) return Fail("wheel: frames much slower while the elevation moves (stutter)");
  }
  if (k == 201) {
    const double back = std::fabs(height - startHeight_);
    LogInfo("[smoke-cad-eye] wheel: and down again, %.3f m from the start", back);
    if (!(rise_ > 0) || back > 0.05 * rise_) return Fail("wheel: the notches down did not bring the mark back");
  }
  if (k == 202) NextPhase(7);
  return false;
}

// Phase 7: bursts of wheel notches up and down while the mouse circles on
// the plan; the plan must not be rescaled while the mark moves.
bool SmokeCadEyeBenchScenario::WheelAndMouse(AppShell& shell, double interval) {
  const int k = stepInPhase_;
  const Clock::time_point now = Clock::now();
  const ScreenPoint rest = Offset(PlanCentre(shell), 40, 30);
  if (k == 1) {
    Shift(shell, true);
    rescalesAtStart_ = static_cast<std::uint64_t>(shell.plan.coupler.State().planRescales);
    burstStart_ = now;
    notchesInBurst_ = 0;
    burstUp_ = true;
  }
  if (k <= 400) {
    const double angle = 0.02 * k;
    MoveMouse(shell, {rest.x + static_cast<float>(60 * std::cos(angle)), rest.y + static_cast<float>(60 * std::sin(angle))});
    if (k >= 3) wheelAndMouse_.push_back(interval);
    if (notchesInBurst_ < 8) {
      Wheel(shell, burstUp_ ? 1.0f : -1.0f);
      ++notchesInBurst_;
    } else if (std::chrono::duration<double>(now - burstStart_).count() >= 0.84) {
      burstUp_ = !burstUp_;
      burstStart_ = now;
      notchesInBurst_ = 0;
    }
  }
  if (k == 400) {
    Shift(shell, false);
    rescalesWhileMoving_ = static_cast<std::uint64_t>(shell.plan.coupler.State().planRescales) - rescalesAtStart_;
    MoveMouse(shell, rest);
    movingEnded_ = now;
  }
  if (k <= 400 || std::chrono::duration<double>(now - movingEnded_).count() <= 1.2) return false;
  const FrameStatistics both = FrameIntervalStatistics(wheelAndMouse_);
  const double stillMax = FrameIntervalStatistics(still_).max;
  const std::uint64_t since =
      static_cast<std::uint64_t>(shell.plan.coupler.State().planRescales) - rescalesAtStart_ - rescalesWhileMoving_;
  LogInfo("[smoke-cad-eye] wheel and mouse: %zu frames, median %.1f ms, 90%% %.1f, max %.1f (still max %.1f); plan "
          "rescaled %zu times while moving, %zu once still",
          both.count, both.median, both.p90, both.max, stillMax, static_cast<size_t>(rescalesWhileMoving_),
          static_cast<size_t>(since));
  if (rescalesWhileMoving_ > 0) return Fail("wheel and mouse: the plan was rescaled while the mark moved (stutter)");
  if (both.max > 2 * stillMax + 30) return Fail("wheel and mouse: frames much slower while both move (stutter)");
  shell.simulated.mouse = false;
  shell.simulated.leftDown = false;
  shell.stereo.switches.Put(false);
  verdict = true;
  LogInfo("[smoke-cad-eye] PASS");
  return true;
}

}  // namespace lumetra::selftest
