#pragma once
// The two scenarios of the 3D view on a copy of a project with a dense cloud:
// "--smoke-side-click <shots folder> <project copy>" draws points in the 3D
// view (on the cloud and on the stereo mark in a side view, on the cloud
// looking down) and checks each lands where the hand pointed;
// "--smoke-view3d-z <shots folder> <project copy>" raises the floating mark
// with wheel notches in a side view, with the stereo off and then on, and
// checks it goes up, is drawn higher and the stereo follows it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// The opening both share: the copy opened with its cloud, the 3D view on and
// turned to a side view about the plan centre, zoomed in four times.
class View3dScenario : public SmokeScenario {
 public:
  View3dScenario(const char* tag, std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) final;

 protected:
  // Logs "[<tag>] <variant> <text>: PASS|FAIL"; a failure fails the verdict.
  void Check(bool pass, const std::string& text);
  void Shot(const std::string& file);
  void Enter(int phase);
  // The simulated mouse at that fraction of the plan's height, centred across.
  void PointAt(AppShell& shell, double heightFraction);
  // Ends the scenario with the final line.
  bool Finish();
  // Phase 3's second sub-step (after the side view was taken) and what
  // follows from phase 4 on; true when the scenario has ended.
  virtual bool SideViewTaken(AppShell& shell) = 0;
  virtual bool Later(AppShell& shell) = 0;
  virtual const char* VariantName() const = 0;

  const char* tag_;
  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  int calls_ = 0;
  int sub_ = 0;
  int variant_ = 0;
  int attempts_ = 0;
  double seconds_ = 0;  // phase time of this call
};

class SmokeSideClickScenario : public View3dScenario {
 public:
  SmokeSideClickScenario(std::filesystem::path shots, std::filesystem::path project);

 private:
  bool SideViewTaken(AppShell& shell) override;
  bool Later(AppShell& shell) override;
  const char* VariantName() const override;
  bool StartVariant(AppShell& shell);

  bool handValid_ = false;
  std::array<double, 3> hand_{};
  uint32_t lastPointId_ = 0;
  double heightFraction_ = 0.3;
};

class SmokeView3dZScenario : public View3dScenario {
 public:
  SmokeView3dZScenario(std::filesystem::path shots, std::filesystem::path project);

 private:
  bool SideViewTaken(AppShell& shell) override;
  bool Later(AppShell& shell) override;
  const char* VariantName() const override;

  double elevationBefore_ = 0, elevationAfter_ = 0;
  std::array<float, 2> markBefore_{}, groundBefore_{};
  double heightFraction_ = 0.3;
};

// The height of the shell's cursor point when it has one, else the stereo
// view's mark height (0 without a stereo view).
double CurrentMarkZ(const AppShell& shell);

// The pointer's height fraction of a sweeping attempt: 0.3 down to 0.7 in 40 steps.
inline double SweepFraction(int attempt) { return (attempt % 41) * 0.4 / 40 + 0.3; }

}  // namespace lumetra::selftest
