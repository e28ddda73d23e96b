#pragma once
// The application object of the main program: exactly one, built by the
// program entry on its stack. It owns the live settings, the open project, the
// modal background job and the interface state of the main window, and every
// panel and controller that joins the program becomes one of its members.
//
// Lifecycle: construction (opens no file, touches no window, starts no
// thread), Init once, DrawFrame once per frame, Shutdown once while the window
// and its OpenGL context still exist, destruction after the window, the
// windowing library and the log are gone. Everything runs on the
// user-interface thread; the object takes no lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/foundation/cad_ui_state.h"
#include "app/foundation/settings.h"

struct GLFWwindow;
struct GLFWcursor;
class BackgroundJob;

namespace lumetra {

namespace project {
struct Qv3dProject;
}
class StereoOutputController;
class StereoDeskCheck;
class ImageStereoPanel;

class AppShell {
 public:
  AppShell();
  ~AppShell();
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // Reads the settings (when settingsPersistent: AppDataFolder()/settings.json,
  // else the defaults stay and nothing is ever written), the CAD interface
  // layouts and the interface language, and makes the hidden cursor. The
  // program entry calls it before the main window exists, with a null window.
  void Init(GLFWwindow* mainWindow, bool persistent);

  // Releases what holds windows or graphics resources, closes the project and,
  // when the settings are persistent and the window exists, stores the window
  // geometry and saves the settings ("window geometry at exit").
  void Shutdown();

  // The one way to store the settings: the CAD layouts are taken into them
  // first; reason is a short English text logged with the write. Write
  // failures are logged and not reported to the caller.
  void SaveSettings(const char* reason);

  // The status line of the main window.
  void SetStatus(const std::string& text);
  // An ERROR line with the topic "ui" and "Error: <text>" (translated) in the
  // status line.
  void ShowError(const std::string& text);

  // One frame: carries out the pending requests and draws the windows of the
  // main program. Called inside an interface frame with the main window's
  // context current.
  void DrawFrame();

  // Runs the action once the open project's unsaved changes are settled.
  void GuardUnsaved(std::function<void()> action);

  // Opens the project folder as the open project (closing the previous one);
  // failures go to the status line and the log.
  void OpenProject(const std::filesystem::path& folder);
  void CloseProject();
  bool ProjectOpen() const { return project != nullptr; }
  // The open project's folder, or an empty path.
  std::filesystem::path ProjectFolder() const;

  GLFWwindow* window = nullptr;
  AppSettings settings;
  std::filesystem::path settingsPath;
  bool settingsPersistent = false;
  std::filesystem::path commandLineProject;  // opened by the first frame with a window
  std::unique_ptr<project::Qv3dProject> project;
  std::unique_ptr<BackgroundJob> modalJob;  // at most one
  bool aboutOpen = false;
  bool smokeCover = false;     // a self-test's cover window over the drawing
  bool quitConfirmed = false;  // the frame loop ends once this is set
  std::string statusText;
  std::function<void()> pendingGuardedAction;
  bool unsavedQuestionOpen = false;
  bool quitForUpdateRequested = false;
  std::string focusRequest;  // a window to focus on the next frame
  CadUiState cadUiLayouts;
  bool cadUiDirty = false;
  std::unique_ptr<ImageStereoPanel> imageStereo;  // never null
  std::filesystem::path stereoBlockFolder;  // the project folder whose block imageStereo holds
  GLFWcursor* hiddenCursor = nullptr;  // made by Init, destroyed by Shutdown
  bool cursorHidden = false;
  bool hideCursorRequested = false;  // renewed by every frame that hides the cursor
  // The stereo output: started on the first frame with a window, updated every
  // frame after; stereoOn tells it whether the stereo view wants an output.
  std::unique_ptr<StereoOutputController> stereoOutput;
  std::unique_ptr<StereoDeskCheck> stereoDeskCheck;
  bool stereoOutputStarted = false;
  bool stereoOn = false;

 private:
  void CloseRequestStep();
  void CommandLineProjectStep();
  void SmokeCoverStep();
  void StereoPanelStep();
  void MainPanelsStep();
  void UpdateQuitStep();
  void CursorStep();
  void FocusStep();
  void KeepFloatingWindowsReachable();
  void StereoOutputStep();
};

}  // namespace lumetra
