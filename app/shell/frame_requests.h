#pragma once
// What the frame carries out at its start for the rest of the program: the
// program's end (the window's close button, File > Exit, the end for an
// update), the project folder named on the command line, and a self-test's
// cover window over the drawing. Each owns its request and takes it in its
// own step, at its place in the frame.
#include <filesystem>
#include <functional>

struct GLFWwindow;

namespace lumetra {

class FrameActions;

// The program ends once the operator has settled the unsaved changes: the
// frame loop runs until Confirmed().
class ProgramQuit {
 public:
  struct Host {
    std::function<GLFWwindow*()> window;  // the main window; null before it exists
    std::function<bool()> modalJobRunning;
    // Runs `then` once the unsaved changes are saved or dropped (at once without any).
    std::function<void(std::function<void()> then)> guardUnsaved;
    FrameActions* frameActions = nullptr;
  };
  explicit ProgramQuit(Host host) : host_(std::move(host)) {}

  // The operator asks to end the program (File > Exit, the welcome window):
  // through the unsaved-changes question.
  void Request();
  // The program ends for an update once the unsaved changes are settled, as
  // soon as no modal job runs.
  void ForUpdate();
  // The window's close button never ends the program by itself: the request
  // is withdrawn and answered through the unsaved-changes question, or
  // forgotten while a modal job runs. Once per frame.
  void CloseRequestStep();
  bool Confirmed() const { return confirmed_; }

 private:
  Host host_;
  bool confirmed_ = false;
};

// The project folder given on the command line (or by a self-test), opened
// by the first frame that has the main window and no modal job, once.
class CommandLineProject {
 public:
  struct Host {
    std::function<GLFWwindow*()> window;
    std::function<bool()> modalJobRunning;
    std::function<void(const std::filesystem::path&)> open;
  };
  explicit CommandLineProject(Host host) : host_(std::move(host)) {}

  void Set(const std::filesystem::path& folder) { folder_ = folder; }
  // The folder still waiting for its frame; empty once opened.
  const std::filesystem::path& Folder() const { return folder_; }
  // Once per frame, before the windows.
  void Step();

 private:
  Host host_;
  std::filesystem::path folder_;
};

// A self-test's window over part of the drawing, for the checks that the
// drawing's own overlays stay under a window above them.
class SmokeCover {
 public:
  void Show(bool on) { shown_ = on; }
  bool Shown() const { return shown_; }
  // Once per frame, while shown.
  void Draw();

 private:
  bool shown_ = false;
};

}  // namespace lumetra
