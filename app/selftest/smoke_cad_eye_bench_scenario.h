#pragma once
// The scenario of "--smoke-cad-eye-bench <copy> <project> [drawing]": on a new
// copy of a real project (optionally with another drawing put in), the time
// the engine takes to draw the drawing into both stereo eyes at several
// magnifications and plan widths, standing and moving, and whether the cull
// box leaves every pixel as it was; then, with a simulated mouse, holding the
// stereo with Esc and the Stereo menu, whether the plan frames the stereo's
// ground, whether the mark comes back where the hand was working after a
// trip to the menu, and whether frames stay smooth while Shift and the wheel
// move the mark's height, alone and with the mouse.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// Frame intervals (ms) summed up: once sorted, the median is the entry at
// n / 2 (the upper middle one of an even count) and the 90th percentile the
// entry at n * 9 / 10. All zero for an empty list.
struct FrameStatistics {
  size_t count = 0;
  double mean = 0, median = 0, p90 = 0, max = 0;
};
FrameStatistics FrameIntervalStatistics(std::vector<double> intervals);
// Logs the statistics under the label; returns the maximum, 0 for an empty
// list (nothing logged).
double LogWheelFrameStatistics(const std::vector<double>& intervals, const char* label);

class SmokeCadEyeBenchScenario : public SmokeScenario {
 public:
  SmokeCadEyeBenchScenario(std::filesystem::path copy, std::filesystem::path source,
                           std::filesystem::path drawing);
  bool Step(AppShell& shell) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Point {
    double x = 0, y = 0, z = 0;
    bool valid = false;
  };

  bool MakeCopy(AppShell& shell);
  bool DrawingTimes(AppShell& shell);
  bool Hold(AppShell& shell);
  bool Area(AppShell& shell);
  bool Trip(AppShell& shell);
  bool WheelAlone(AppShell& shell, double interval);
  bool WheelAndMouse(AppShell& shell, double interval);
  bool Fail(const std::string& reason);
  void NextPhase(int phase);
  double Seconds() const;
  void Shot(const std::string& file);

  std::filesystem::path copy_, source_, drawing_;  // drawing_ empty: the copy keeps its own
  Point held_, trip_;
  double crossing_ = 0;
  std::uint64_t keptAtTripStart_ = 0;
  std::vector<double> still_, wheel_, wheelAndMouse_;
  double startHeight_ = 0, rise_ = 0;
  std::uint64_t rescalesAtStart_ = 0, rescalesWhileMoving_ = 0;
  Clock::time_point burstStart_{}, lastStep_{}, movingEnded_{};
  int notchesInBurst_ = 0;
  bool burstUp_ = true;
  int phase_ = 0;
  int stepInPhase_ = 0;
  Clock::time_point phaseStart_ = Clock::now();
};

}  // namespace lumetra::selftest
