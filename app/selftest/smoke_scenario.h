#pragma once
// What every self-test scenario of a development build shares: the object the
// frame loop steps once per pass, its verdict and its picture request, and the
// small helpers several scenarios use.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumetra {
class AppShell;
}

namespace lumetra::selftest {

class SmokeScenario {
 public:
  virtual ~SmokeScenario() = default;
  // Called once per pass on the interface thread, after the frame was rendered
  // and before the swap; never blocks. True exactly once, when the scenario
  // has ended; the verdict then holds its result.
  virtual bool Step(AppShell& shell) = 0;

  bool verdict = false;
  // While not empty, the loop writes the back buffer there after every call.
  std::string screenshotRequest;
  // While true, the loop also writes the picture of the "--screenshot" path.
  bool commandLineShot = false;
  // The frame loop does not look at this scenario's picture results.
  bool ignoresPictureFailures = false;
};

// A scenario's current phase and when it began on the steady clock.
struct ScenarioPhase {
  int number = 0;
  std::chrono::steady_clock::time_point start{};
  void Enter(int phase) {
    number = phase;
    start = std::chrono::steady_clock::now();
  }
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

// A folder named on the command line as the scenarios keep it: absolute,
// without "." and ".." pieces or a trailing separator, so that it has its last
// name and compares equal to the folder of the project opened from it.
std::filesystem::path ScenarioFolder(const std::filesystem::path& folder);

// Runs an engine command by number with the tag "smoke"; false when refused.
bool RunSmokeCommand(AppShell& shell, int command);

// A key of the interface library, down or up, as the window system would
// report it.
void PostKey(int key, bool down);

// Frames the box on the plan with the tag "smoke".
void ZoomSmokeBox(AppShell& shell, double xmin, double ymin, double xmax, double ymax);

// The guard of the scenarios that work on a copy: a target under the
// operator's projects folder ("LUMETRA PROGETTI") is refused with the check
// line "[<tag>] FAIL: takes a copy, not <target>"; true when refused.
bool RefusesOperatorProject(const char* tag, const std::filesystem::path& target);

// Prepares the stereo view for pictures of that size: both eyes rendered
// centred on the cursor and, while the stereo navigates on the cloud with the
// cloud shown, the cloud's nodes chosen for such a view at the mark's height.
void PrepareStereoViewForShot(AppShell& shell, int width, int height);

// The largest id among the open drawing's point entities that are not
// deleted, with its coordinates when asked; 0 without a drawing or the
// engine functions it needs.
struct EntityPoint {
  double x = 0, y = 0, z = 0;
};
uint32_t LastPointEntity(AppShell& shell, EntityPoint* point = nullptr);

// Opens a project copy for a scenario as the command line would, without the
// dense cloud question of the opening; false (and the guard's line) when the
// copy guard refuses it.
bool OpenScenarioCopy(AppShell& shell, const char* tag, const std::filesystem::path& project);

}  // namespace lumetra::selftest

namespace lumetra::selftest {

// The start of a scenario on a copy: the copy guard and the opening of
// OpenScenarioCopy, then its shots folder made (with its parents; errors
// ignored) and the stereo asked for; false when the guard refused the copy.
bool StartOnCopy(AppShell& shell, const char* tag, const std::filesystem::path& project,
                 const std::filesystem::path& shots);

// The opening of a copy starts with the stereo off: it is asked for again
// once (asked remembers it), when the drawing and the first pair are there.
void AskStereoAgainOnce(AppShell& shell, bool& asked);

// The windows a newly opened project shows over the plan, closed as an
// operator who knows them would: the navigation card counts as seen (it does
// not come up) and, when closeAnalysis, the project's analysis is closed.
void DismissOpeningWindows(AppShell& shell, bool closeAnalysis);

// The Overview window asked to be shown on its next draw, open and in front,
// as its menu entry does.
void ShowOverview(AppShell& shell);

// The dense panel opened with its new-run section open on its next draw, as
// an operator sets up a run; false without a dense controller.
bool OpenDensePanelForNewRun(AppShell& shell);

}  // namespace lumetra::selftest
