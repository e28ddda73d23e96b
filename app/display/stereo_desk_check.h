#pragma once
// The once-per-desk question whether the eyes arrive correctly: on a new
// computer, driver, stereo screen or layout the calibration pattern is shown
// and the operator says what each eye sees; the answer is kept per desk in
// the settings, a swapped answer swaps the eyes at once, and an explanation
// tells what the answer means. Drawn once per frame after the stereo output
// was updated, on the user-interface thread.
#include <functional>
#include <string>
#include <vector>

#include "app/display/capability_probe.h"

struct GLFWmonitor;

namespace lumetra {

class StereoOutputController;
struct AppSettings;

class StereoDeskCheck {
 public:
  using Saver = std::function<void(const char* reason)>;
  // The desk facts of the stereo output on a monitor at a check level (GL
  // strings of the current context, the monitor's name and refresh rate, the
  // layout in force); tests replace it.
  using FactsSource = std::function<DeskCheckFacts(const StereoOutputController&, GLFWmonitor*, int level)>;

  StereoDeskCheck();

  void Draw(StereoOutputController& controller, AppSettings& settings, const Saver& saver);
  // The state step of Draw without the window: true when a question or an
  // explanation is to be shown.
  bool Advance(StereoOutputController& controller, AppSettings& settings);
  void RecordAnswer(StereoOutputController& controller, AppSettings& settings, const Saver& saver, int answer);
  void Later(StereoOutputController& controller);
  void Dismiss(StereoOutputController& controller);

  std::string askedKey;
  double firstSeen = -1.0;
  std::vector<std::string> seenKeys;
  DeskCheckFacts facts;
  GLFWmonitor* factsMonitor = nullptr;
  std::string explanation;
  bool patternByCheck = false;
  FactsSource factsSource;
};

DeskCheckFacts ReadDeskCheckFacts(const StereoOutputController& controller, GLFWmonitor* monitor, int level);

}  // namespace lumetra
