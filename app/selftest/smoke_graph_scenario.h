#pragma once
// The scenario of "--smoke-graph <shots folder> <project copy>": the project
// analysis window of an opened copy must show the project's data graph, follow
// running work until it ends, and end in a state that fits the project: the
// images there; oriented, the navigation surface (or none needed, satellite),
// a cloud or the offer of the dense cloud, and the stereo pairs; not oriented,
// the aerial triangulation offered.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// One check of the final phase: its text and whether it passed.
struct GraphJudgement {
  std::string text;
  bool pass = false;
};
// The final checks on the graph text of a project whose work has ended.
std::vector<GraphJudgement> JudgeProjectGraph(const std::string& graph);

class SmokeGraphScenario : public SmokeScenario {
 public:
  SmokeGraphScenario(std::filesystem::path shots, std::filesystem::path project);
  bool Step(AppShell& shell) override;

 private:
  using Clock = std::chrono::steady_clock;
  void GraphCheck(AppShell& shell, const char* name);

  std::filesystem::path shots_, project_;
  ScenarioPhase phase_;
  int steps_ = 0;
  Clock::time_point lastRunningChange_{};
  bool runningSeenChange_ = false;
  bool running_ = false;
  bool runningShotTaken_ = false;
  std::string graph_;
};

}  // namespace lumetra::selftest
