#include "app/shell/app_shell.h"

#include <GLFW/glfw3.h>

#include "app/display/layout_availability.h"
#include "app/display/stereo_desk_check.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/project/storage.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  try {
    return PathToUtf8(path);
  } catch (const std::exception&) {
    return path.string();
  }
}

}  // namespace

AppShell::AppShell()
    : imageStereo(std::make_unique<ImageStereoPanel>()),
      stereoOutput(std::make_unique<StereoOutputController>()),
      stereoDeskCheck(std::make_unique<StereoDeskCheck>()) {}

// The members release their memory and join the threads they still own (the
// modal job waits for its worker); graphics resources went in Shutdown.
AppShell::~AppShell() = default;

void AppShell::Init(GLFWwindow* mainWindow, bool persistent) {
  window = mainWindow;
  settingsPersistent = persistent;
  if (settingsPersistent) {
    try {
      settingsPath = AppDataFolder() / "settings.json";
      settings = AppSettings::Read(settingsPath);
    } catch (const std::exception& e) {
      // Without a settings folder nothing can be stored: run on the defaults.
      LogError("settings", "no settings folder (%s): the defaults are used and not saved", e.what());
      settingsPersistent = false;
      settingsPath.clear();
    }
  }
  ParseCadUiState(cadUiLayouts, settings.cadUi);
  SetUiLanguage(settings.uiLanguage);
  LogInfo("[ui] language preference=%s active=%s", UiLanguagePreference().c_str(), ActiveLanguage().c_str());

  // A one-pixel, fully transparent cursor for the stereo view.
  unsigned char pixel[4] = {0, 0, 0, 0};
  GLFWimage image{1, 1, pixel};
  hiddenCursor = glfwCreateCursor(&image, 0, 0);
}

void AppShell::Shutdown() {
  if (stereoOutputStarted) stereoOutput->Shutdown();
  if (hiddenCursor && window) {
    glfwSetCursor(window, nullptr);
    glfwDestroyCursor(hiddenCursor);
    hiddenCursor = nullptr;
    cursorHidden = false;
  }
  // The tile cache's textures go while the context is still current.
  imageStereo->ReleaseGl();
  stereoBlockFolder.clear();
  CloseProject();
  if (!settingsPersistent || !window) return;
  const bool maximized = glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE;
  if (!maximized) {
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    if (width > 0 && height > 0) {
      settings.windowWidth = width;
      settings.windowHeight = height;
    }
  }
  settings.windowMaximized = maximized;
  SaveSettings("window geometry at exit");
}

void AppShell::SaveSettings(const char* reason) {
  settings.cadUi = CadUiStateToJson(cadUiLayouts);
  cadUiDirty = false;
  if (!settingsPersistent) return;
  if (MirrorSimulationActive()) {
    // A simulated mirror never reaches the stored stereo settings.
    AppSettings copy = settings;
    stereoOutput->KeepLaunchStereoSettings(copy);
    AppSettings::Write(copy, settingsPath, reason);
    return;
  }
  AppSettings::Write(settings, settingsPath, reason);
}

void AppShell::SetStatus(const std::string& text) {
  if (&text != &statusText) statusText = text;
}

void AppShell::ShowError(const std::string& text) {
  LogError("ui", "%s", text.c_str());
  statusText = TranslateFormat("lmtr.status.error", text.c_str());
}

void AppShell::GuardUnsaved(std::function<void()> action) {
  if (!action) return;
  // Nothing in the program changes an open project yet, so there is nothing
  // to settle: the action runs at once.
  action();
}

std::filesystem::path AppShell::ProjectFolder() const {
  return project ? project->folder : std::filesystem::path();
}

void AppShell::OpenProject(const std::filesystem::path& folder) {
  CloseProject();
  std::string error;
  try {
    // A protected project opens only through its password prompt.
    const auto security = project::ReadPackageSecurity(folder, &error);
    if (security && security->enabled) {
      ShowError("the project is protected by a password: " + Utf8(folder));
      return;
    }
    auto opened = project::OpenProjectPackage(folder, &error);
    if (!opened) {
      ShowError("not a Lumetra project: " + error + " (" + Utf8(folder) + ")");
      return;
    }
    project = std::make_unique<project::Qv3dProject>(std::move(*opened));
  } catch (const std::exception& e) {
    ShowError("not a Lumetra project: " + std::string(e.what()) + " (" + Utf8(folder) + ")");
    return;
  }
  LogInfo("[project] opened %s", Utf8(project->folder).c_str());
  SetStatus(TranslateFormat("lmtr.status.project", project->manifest.name.c_str()));
}

void AppShell::CloseProject() {
  if (!project) return;
  LogInfo("[project] closed %s", Utf8(project->folder).c_str());
  project.reset();
}

}  // namespace lumetra
