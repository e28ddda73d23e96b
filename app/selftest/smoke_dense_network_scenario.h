#pragma once
// The scenario of "--smoke-dense-network <project copy>": how the dense
// panel's stereo-network and roof-edge options reach densor. A run stopped
// without the network, left in the products folder, must turn the network
// option off again when the panel opens; with the option on and the roof
// edges off, the navigation cloud must still run without the network and
// densor must be asked without the roof edges.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// Writes the stopped run "densa_fermata/resume.txt" (level 2, terrain, coarse
// fill, no network line) into a products folder; errors are not reported.
void WriteStoppedRunWithoutNetwork(const std::filesystem::path& productsFolder);

// The densor command line as one text, the words joined by blanks.
std::string JoinedArguments(const std::vector<std::string>& arguments);

class SmokeDenseNetworkScenario : public SmokeScenario {
 public:
  explicit SmokeDenseNetworkScenario(std::filesystem::path project, std::filesystem::path panelShot = {});
  bool Step(AppShell& shell) override;

 private:
  void Check(const char* text, bool pass);
  bool Finish();

  std::filesystem::path project_, panelShot_;
  ScenarioPhase phase_;
  int calls_ = 0;
};

}  // namespace lumetra::selftest
