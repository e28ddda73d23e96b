#pragma once
// The self-test run of a development build: the scenarios of the command line
// stepped by the frame loop in a fixed order, their pictures, their overall
// time limits and the exit code of the run.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "app/shell/command_line.h"
#include "app/shell/program_main.h"

namespace lumetra::selftest {

class ScenarioRun : public SmokeRun {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes the back buffer to a file; true when written.
  using PictureWriter = std::function<bool(const std::string& path, int width, int height)>;

  struct Entry {
    std::string option;  // "--smoke-cad"
    std::unique_ptr<SmokeScenario> scenario;
    int minutes = 0;  // overall limit, 0 for none
    bool ended = false;
  };

  // entries in stepping order; screenshotPath from "--screenshot"; budget is
  // the smoke budget, the count of passes of a run without any scenario.
  ScenarioRun(std::vector<Entry> entries, std::string screenshotPath, int budget, PictureWriter writer,
              std::function<Clock::time_point()> now = Clock::now);

  bool AfterRender(AppShell& shell, int framebufferWidth, int framebufferHeight) override;
  int ExitCode() const override { return exitCode_; }

 private:
  void Picture(const std::string& path, int width, int height, bool counts);
  std::vector<Entry> entries_;
  std::string screenshotPath_;
  int budget_;
  PictureWriter writer_;
  std::function<Clock::time_point()> now_;
  bool started_ = false;
  Clock::time_point start_{};
  long long passes_ = 0;
  int exitCode_ = 0;
};

// The scenarios of the command line (every scenario option given, in the
// frame loop's order; one of another area or not built yet fails saying so).
std::vector<ScenarioRun::Entry> BuildScenarios(const CommandLineOptions& options);

// The development build's factory for the program entry.
std::unique_ptr<SmokeRun> MakeSmokeRun(const CommandLineOptions& options);

}  // namespace lumetra::selftest
