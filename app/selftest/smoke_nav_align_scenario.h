#pragma once
// The scenario of "--smoke-nav-align <shots folder> <project copy>": the
// floating mark stays under the operator's hand while the hand moves across
// the plan, across the Overview (a quick pass must not move the stereo, a
// stop must, a slow move it must follow), while the plan is dragged with the
// middle button, and the stereo's 1:1 zoom survives wheel notches on the
// plan, a jump to a far pair and ten elevation steps. The stereo pair's
// changes are counted, and a pair taken again within 2 s of leaving it is a
// back and forth.
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/selftest/smoke_scenario.h"
#include "pg/photo_block.h"

namespace lumetra::selftest {

// The stereo pair watched frame by frame: a change from a valid pair is
// counted, and a change back to the pair left just before, less than 2 s
// after leaving it, is a back and forth.
struct PairWatch {
  using Pair = std::pair<int, int>;
  Pair current{-1, -1}, previous{-1, -1};
  double lastChange = -1e9;
  int changes = 0;
  int backAndForth = 0;
  // Takes the pair seen at time now (seconds); when it is a back and forth,
  // the seconds since the pair was left go to *since and true is returned.
  bool See(Pair pair, double now, double* since = nullptr);
  void Reset() { changes = backAndForth = 0; }
};

// The plan sweep passes with more than 30 counted frames, the mark at most
// 1 plan pixel from the mouse, at least one pair change and no back and forth.
inline bool PlanSweepPasses(int frames, double greatest, int changes, int backAndForth) {
  return frames > 30 && greatest <= 1.0 && backAndForth == 0 && changes >= 1;
}

// The quick pass over the Overview passes when the mark is there, moved less
// than a micrometre and the drive never engaged.
inline bool QuickPassPasses(bool markExists, double moved, bool driveSeen) {
  return markExists && moved < 1e-6 && !driveSeen;
}

// The stereo zoom stays at 1:1 within 0.5 %.
inline bool AtOneToOne(double magnification) { return std::abs(magnification - 1) < 0.005; }

class SmokeNavAlignScenario : public SmokeScenario {
 public:
  SmokeNavAlignScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  using Clock = std::chrono::steady_clock;
  void Enter(int phase);
  void NextSub();
  void ClearMeasure();
  void Check(bool pass, const std::string& text);
  void End(const std::string& line);
  void Shot(AppShell& shell, const std::string& name, bool stereo);
  void MouseTo(AppShell& shell, double x, double y);
  void Park(AppShell& shell);
  void MouseAlong(AppShell& shell, double fraction);
  std::string PairName(AppShell& shell, PairWatch::Pair pair) const;
  double PlanScale(AppShell& shell) const;
  bool PlanHoldsMark(AppShell& shell) const;
  std::optional<pg::Vec3> Mark(AppShell& shell) const;
  bool OverviewDrawn(AppShell& shell) const;
  pg::Vec2 OverviewToWorld(AppShell& shell, double x, double y) const;
  pg::Vec2 WorldToOverview(AppShell& shell, pg::Vec2 world) const;

  bool FirstStereoView(AppShell& shell);
  bool PlanSweep(AppShell& shell);
  bool QuickPass(AppShell& shell);
  bool StopAndDrive(AppShell& shell);
  bool SlowMove(AppShell& shell);
  bool MiddleDrag(AppShell& shell);
  bool Zoom(AppShell& shell);

  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  Clock::time_point origin_{};
  int steps_ = 0;
  int sub_ = 0;
  double g_ = 0;
  double now_ = 0;  // seconds since origin_
  bool stereoAskedAgain_ = false;
  PairWatch pairs_;
  double greatest_ = 0;
  int counted_ = 0, edge_ = 0, offPlan_ = 0;
  bool driveSeen_ = false;
  std::optional<pg::Vec3> reference_;
  std::array<float, 4> path_{};  // start x, y and end x, y in window pixels
  pg::Vec2 target_;
  std::array<float, 2> lastMouse_{};
  int notches_ = 0;
};

}  // namespace lumetra::selftest
