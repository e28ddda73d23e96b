#pragma once
// The scenario of "--smoke-dense-area <shots folder> <project copy>": the area
// that limits a dense-cloud run traced on the plan by three clicks of the
// simulated mouse, four times (stereo on, stereo off, with a shifted map
// system, in roaming); every vertex must lie where the click was on the plan
// and, with the stereo on, where the floating mark stood in both eyes.
#include <array>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// Which image of a block of n a vertex aims at: 0.3, 0.5 and 0.7 of the way.
unsigned DenseAreaTargetImage(int vertex, unsigned imageCount);

class SmokeDenseAreaScenario : public SmokeScenario {
 public:
  SmokeDenseAreaScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  void Check(bool pass, const std::string& text);
  void Enter(int phase);
  void Shot(const std::string& file);
  void MouseTo(AppShell& shell, float x, float y);
  bool SetUpVariant(AppShell& shell);
  bool Aim(AppShell& shell);
  bool CheckVertex(AppShell& shell);
  bool NextVariant(AppShell& shell);

  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  int calls_ = 0;
  int sub_ = 0;
  int variant_ = 0;
  int vertex_ = 0;
  double seconds_ = 0;
  std::array<double, 3> markAtClick_{};
  std::array<double, 2> clickOnPlan_{};
  std::array<float, 2> lastMouse_{};
};

}  // namespace lumetra::selftest
