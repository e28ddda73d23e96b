#pragma once
// The CAD tutorial in the program: the records the tutorial sees the program
// through, the stage it plays on (a layer of its own, the operator's layers
// hidden, a plan 80 drawing units wide), what is put back at the end, and the
// frame step, windows and keys.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/settings.h"
#include "app/support/tutorial_player.h"

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

namespace project {
class ProjectSession;
}

class TutorialStage {
 public:
  // The plan canvas as the drawing panel laid it out on the last frame.
  struct PlanCanvas {
    float left = 0, top = 0;   // screen units
    int width = 0, height = 0;  // framebuffer pixels
  };
  // What the stage needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;    // the live settings, put back at the end
    CadUiState* layouts = nullptr;      // the CAD panels' layouts, put back at the end
    project::ProjectSession* session = nullptr;  // photographs the drawing and brings it back
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;  // null unless the drawing is ready
    std::function<bool()> projectOpen;
    std::function<bool()> busy;  // a modal job runs or the 3D view is on
    std::function<PlanCanvas()> planCanvas;
    // The point the operator points at, in drawing coordinates; none when unknown.
    std::function<std::optional<std::array<double, 3>>()> cursorPoint;
    std::function<void(const std::string&)> submitLine;  // a line typed on the command line
    std::function<cadtools::HostToolEnv()> hostEnv;
    std::function<void(int, const char*)> runCadCommand;
    std::function<void(const char*)> saveSettings;
    std::function<void(const std::string&)> setStatus;  // the status line and the command line's history
    std::function<void(const std::string&)> showError;
  };
  explicit TutorialStage(Host host);

  // The records the tutorial controller and its script player act through.
  qv3d::ui::CadTutorialHost MakeHost();
  qv3d::ui::CadTutorialPlayerHost MakePlayerHost();
  // Help > CAD tutorial: its start dialog.
  void Open();
  // Once per frame: the controller and the running script, then its windows.
  void Step(double deltaSeconds);
  void Draw();
  // The tutorial's keys while it plays; true when the frame's keys are its own.
  bool HandleKeys();
  bool OwnsInput() const;
  void PauseOnClick();
  // Stops the tutorial (or closes its start dialog); then runs once when the
  // tutorial has ended and put everything back. A later call replaces it.
  void EndThen(std::function<void()> then);
  bool ContinuationPending() const { return static_cast<bool>(continuation_); }

  // The self-tests' switches: each scene's drawing dumped into that folder,
  // and a fixed pause (seconds) on each scene's result.
  void SetVerifyFolder(const std::filesystem::path& folder) { verifyFolder_ = folder; }
  void SetResultPause(double seconds) { resultPause_ = seconds; }
  const TutorialScriptPlayer& Runner() const { return runner_; }
  const std::filesystem::path& SnapshotPath() const { return snapshotPath_; }

 private:
  bool PlanToPixel(double x, double y, int& column, int& row) const;
  bool DrawingReady() const { return host_.cadView() != nullptr; }

  Host host_;
  TutorialScriptPlayer runner_;
  std::optional<AppSettings> settingsSnapshot_;
  std::optional<CadUiState> layoutsSnapshot_;
  // The program tools' values: the scenes' dialog values reach them when a tool runs.
  std::optional<cadtools::HostToolSettings> toolSettingsSnapshot_;
  std::vector<std::string> hiddenLayers_;
  std::filesystem::path snapshotPath_;  // the photograph of the drawing
  bool snapshotDirty_ = false;          // the drawing had unsaved changes then
  bool viewSaved_ = false;
  std::array<double, 4> view_{};
  std::array<double, 3> sceneCentre_{};
  bool scenePrepared_ = false;
  int frameCounter_ = 0;
  std::filesystem::path verifyFolder_;
  double resultPause_ = -1.0;
  std::function<void()> continuation_;
};

}  // namespace lumetra
