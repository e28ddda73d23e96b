#pragma once
// Decisions of opening a project that need no window: which folders hold a
// project of the predecessor program, and when a drawing counts as heavy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// A drawing larger than this (20 MiB) makes the opening show its progress at once.
inline constexpr uint64_t kHeavyDrawingBytes = 20971520;

// The first file listed in a folder without "manifest.json" whose extension,
// lower-cased, is ".lmtr"; empty when the folder has a manifest, holds none,
// or cannot be listed.
std::filesystem::path LegacyProjectFileIn(const std::filesystem::path& folder);

// The drawing of the current block's active orientation is over 20 MiB; false
// without an active orientation or when its size cannot be read.
bool ActiveDrawingIsHeavy(const std::filesystem::path& projectFolder);

class FrameActions;

// The moves from one project to another that wait: an action held behind the
// question about the open project's unsaved changes, and the second half of
// an open, carried out three frames after the first so that the opening's
// progress shows before the program is busy with it.
class ProjectOpening {
 public:
  struct Host {
    // The open project or its drawing has unsaved changes.
    std::function<bool()> unsaved;
    // While a tutorial plays on the operator's drawing: it puts the drawing
    // back first and runs the function after that; false when none plays.
    std::function<bool(std::function<void()>)> afterTutorial;
    // Writes the drawing and the manifest; false with the reason.
    std::function<bool(std::string*)> saveFiles;
    std::function<void(const std::string&)> showError;
    std::function<void()> closeProject;
    // The open's second half, with the operator's name.
    std::function<void(const std::filesystem::path&, const std::string&)> finishOpen;
    FrameActions& frameActions;
  };
  explicit ProjectOpening(Host host);

  // Runs the action once the open project's unsaved changes are settled: at
  // once when there are none, else after the operator's answer to the
  // question (Save, Discard, Cancel), which closes the project first.
  void GuardUnsaved(std::function<void()> action);
  // The question, once per frame; it opens on the first draw after it was asked.
  void DrawUnsavedChanges();
  bool QuestionAsked() const { return askQuestion_; }
  bool ActionWaiting() const { return static_cast<bool>(guarded_); }

  // The second half of opening the folder, queued as "open-project" for the
  // end of the third frame from now; a new call starts the count again.
  void Queue(const std::filesystem::path& folder, const std::string& operatorName);
  bool Pending() const { return !pendingPath_.empty(); }
  int FramesToOpen() const { return pendingFrames_; }

  // The password typed at the prompt, kept only until the open it was given for.
  void KeepPassword(const std::string& password) { pendingPassword_ = password; }
  std::optional<std::string> TakePassword();

  // The operator went on without the navigation surface during this open.
  void SkipSurfaceWait() { surfaceWaitSkipped_ = true; }
  bool SurfaceWaitSkipped() const { return surfaceWaitSkipped_; }

 private:
  Host host_;
  std::function<void()> guarded_;
  bool askQuestion_ = false;
  std::filesystem::path pendingPath_;
  std::string pendingName_;
  int pendingFrames_ = 0;
  bool surfaceWaitSkipped_ = false;
  std::optional<std::string> pendingPassword_;
};

}  // namespace lumetra
