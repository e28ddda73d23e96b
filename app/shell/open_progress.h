#pragma once
// The open-project progress window: one row per phase of an open (drawing,
// block, first pair, ground, navigation surface, its photographs, dense cloud,
// mesh) with its state and time, the log line of each phase's end and of the
// whole open, and the modal wait for the navigation surface with its way out
// after 30 s. The shell begins it and hands it the rows once per frame.
//
// User-interface thread only, inside an interface frame for Update.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

enum class OpenStageState : int { Waiting = 0, Running = 1, Done = 2, Absent = 3, Background = 4 };

// Done, absent and in the background count as finished.
bool StageFinished(OpenStageState state);

struct OpenPhase {
  const char* id = "";        // "drawing", "block", ... also the log name
  const char* labelKey = "";  // translation key of the row's label
  OpenStageState state = OpenStageState::Waiting;
  std::string detail;     // shown after " - "; empty for none
  float fraction = -1;    // 0..1 while running; negative when unknown
};

class OpenProgress {
 public:
  struct PhaseTiming {
    std::string id;
    double start = -1, end = -1;
    OpenStageState state = OpenStageState::Waiting;
  };

  // Starts the window for an open; logs "[open-project] <path>: opening[ (heavy drawing)]".
  void Begin(const std::filesystem::path& path, const std::string& name, bool heavy, const char* titleKey);
  // Once per frame while active: times and logs the phases, ends the window
  // 1.2 s after all finished, and draws it (modal while wait is asked).
  void Update(const std::vector<OpenPhase>& rows, bool waitForSurface);

  bool active = false;
  bool heavy = false;
  bool hiddenByOperator = false;
  std::filesystem::path path;
  std::string name;
  std::vector<PhaseTiming> timings;
  double allDoneAt = -1;
  const char* titleKey = "lmtr.openprogress.title";
  double waitStartedAt = -1;
  bool skipSurfaceWait = false;
  // Seconds of a steady clock; tests replace it.
  std::function<double()> clock;

  // Whether the last Update drew a window (for tests).
  bool shownLastFrame = false;

 private:
  double Now() const;
  PhaseTiming& TimingFor(const char* id);
  void DrawPhaseTable(const std::vector<OpenPhase>& rows, double now, int finished, float sum, bool wait);
  double startedAt_ = 0;
};

// What the shell knows about an open in one frame.
struct OpenStageInputs {
  bool pending = false;    // the open is still counting down
  bool holds = false;      // the stereo panel holds this project
  bool blockLoaded = false;
  int imageCount = 0;
  std::string firstPairName;
  bool firstPairRunning = false;
  bool pairOpen = false;
  bool groundFinished = false;
  std::optional<double> ground;  // a valid ground height
  bool surfaceReady = false;     // made for this folder
  bool surfaceRunning = false;
  long long surfaceDone = 0, surfaceTotal = 0;
  bool surfaceKeyKnown = false;  // a surface was already tried for this block state
  bool textureReady = false;
  bool textureRunning = false;
  long long textureDone = 0, textureTotal = 0;
  bool textureKeyCurrent = false;  // the texture of the current surface was already tried
  bool cloudShown = false;
  bool meshLoading = false;
  long long meshIndices = 0;
};

// The eight rows of an open, in their order.
std::vector<OpenPhase> OpenStages(const OpenStageInputs& in);

// Wait for the navigation surface: the block is loaded, no job runs, the
// operator did not skip, and the surface or mosaic row is not finished.
bool WaitForSurface(const std::vector<OpenPhase>& rows, bool blockLoaded, bool modalJob, bool skipped);

}  // namespace lumetra
