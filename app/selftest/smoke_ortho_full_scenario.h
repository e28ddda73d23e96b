#pragma once
// The scenario of "--smoke-ortho-full <shots folder> <project copy>": the
// orthophoto at the full resolution of the images, made as an operator makes
// it: the Full resolution button of the dense panel clicked with the
// simulated mouse must start densor with "--ortho" and "--full", the
// orthophoto must come out finer than half the surface model's cell, and it
// must be placed in the drawing.
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// The ground width of a raster's pixel (its geotransform's second term); 0
// when the raster cannot be opened.
double RasterPixelSize(const std::filesystem::path& path);

// What the click on the Full resolution button did. A run started when one
// is in progress, or when densor was started since the click (a small cloud
// may be done already); the click passes when that run asked densor for
// "--ortho" and "--full". A run that started without them fails the check
// but the scenario still waits for its orthophoto; no run ends it.
struct FullOrthoClick {
  bool started = false;
  bool pass = false;
};
FullOrthoClick JudgeFullOrthoClick(bool running, const std::vector<std::string>& argumentsBefore,
                                   const std::vector<std::string>& argumentsNow);

class SmokeOrthoFullScenario : public SmokeScenario {
 public:
  SmokeOrthoFullScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  void Check(bool pass, const char* text);
  void Enter(int phase);
  bool Finish();

  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  int calls_ = 0;
  int sub_ = 0;
  std::vector<std::string> argumentsBefore_;  // densor's last arguments before the click
};

}  // namespace lumetra::selftest
