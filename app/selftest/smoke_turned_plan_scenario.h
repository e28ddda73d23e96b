#pragma once
// The scenario of "--smoke-turnedplan <shots folder> <project copy>": on a
// block flown off the east-west line the 3D view turns like the stereo, and
// the mouse moved 300 px right over the plan moves the mark along the stereo's
// horizontal, with the plan turned like the stereo and (for information)
// north-up; the stereo turned off from the 3D view switches roaming off; two
// right clicks on the plan hold and free the stereo.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// The angle (degrees, 0 to 90) between the mark's movement (u, w) on the
// ground and the stereo's horizontal (ax, ay); negative when unknown (the
// mark moved less than 0.01 m, or no horizontal).
double AngleOffHorizontal(double u, double w, double ax, double ay);

class SmokeTurnedPlanScenario : public SmokeScenario {
 public:
  SmokeTurnedPlanScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  void Enter(int phase);
  void NextSubStep();
  bool TurnPhase(AppShell& shell, double t);
  // The mouse test of phases 2 and 3; true when it has ended.
  bool MouseTest(AppShell& shell, double t, const char* name, const char* description);

  std::filesystem::path shots_, project_;
  int phase_ = 0;
  int calls_ = 0;
  int subStep_ = 0;
  std::chrono::steady_clock::time_point phaseStart_{};
  double startX_ = 0, startY_ = 0;
  bool startValid_ = false;
  double angleApart_ = 0;
  bool secondCycle_ = false;
  bool stereoAskedAgain_ = false;
  float centreX_ = 0, centreY_ = 0;
};

}  // namespace lumetra::selftest
