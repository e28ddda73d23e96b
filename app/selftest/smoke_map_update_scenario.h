#pragma once
// The scenario of "--smoke-map-update <copy> <source> <surface model or -> <old map>":
// the whole "update an existing map" road on a new copy of a project. The
// copy opens, the map-update window diagnoses the old map against the surface
// model and applies the correction, the map's coordinate system is switched
// on, the original map is imported as the drawing and one of its vertices is
// checked in the stereo, the eye pictures are written with and without the
// map's system, and the copy is opened again to see that the system was kept.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SmokeMapUpdateScenario : public SmokeScenario {
 public:
  SmokeMapUpdateScenario(std::filesystem::path copy, std::filesystem::path source, std::string surfaceModel,
                         std::filesystem::path oldMap);
  bool Step(AppShell& shell) override;

 private:
  bool MakeCopy(AppShell& shell);
  bool MapSystemStep(AppShell& shell, double x);
  bool Fail(const std::string& reason);
  void Shot(const std::string& name);
  void NextPhase(int phase);
  double Seconds() const;

  std::filesystem::path copy_, source_, oldMap_;
  std::string surfaceModel_;  // "-" for none
  std::filesystem::path model_;  // the surface model's place in the copy, empty without one
  int phase_ = 0;
  int steps_ = 0;
  int subStep_ = 0;
  bool resetDone_ = false;  // the once-only restart of a phase's clock
  bool progressShot_ = false;
  std::chrono::steady_clock::time_point phaseStart_ = std::chrono::steady_clock::now();
};

}  // namespace lumetra::selftest
