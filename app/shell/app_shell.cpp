#include "app/shell/app_shell.h"
#include "app/triangulation/ground_points_panel.h"

#include <GLFW/glfw3.h>
#include <nlohmann/json.hpp>

#include "app/dense/dense_controller.h"
#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/display/layout_availability.h"
#include "app/display/stereo_output_controller.h"
#include "app/features/feature_coding.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/session_links.h"
#include "app/shell/shell_text.h"
#include "app/stereo/pair_jobs.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_navigation.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/terrain_check_tool.h"
#include "project/storage.h"

namespace lumetra {

AppShell::AppShell()
    : imageStereo(std::make_unique<ImageStereoPanel>()),
      autoZ(std::make_unique<AutoZController>()),
      overviewWindow(std::make_unique<OverviewWindowState>()) {
  assistant = std::make_shared<AssistantShell>(AssistantHost());
  // The program's own words reach the command line before the engine's.
  drawingWindows.cadLine.hostWord = [this](const std::string& word) { return drawingWindows.cadCommands.TakeHostWord(word); };
  navigator = MakeNavigator();
  ConnectSession();
}

// The members release their memory and join the threads they still own (the
// modal job waits for its worker); graphics resources went in Shutdown. The
// stereo's background image reads end here too when Shutdown did not run (a
// shell of a test): a process ending under one crashes in GDAL's teardown.
AppShell::~AppShell() {
  if (!imagestereo::WaitForPairJobs(std::chrono::seconds(30))) {
    LogError("image-stereo", "background image reads still running as the shell ends");
  }
}

void AppShell::Init(GLFWwindow* mainWindow, bool persistent) {
  window = mainWindow;
  // The menus, command dialogs and command strip of the CAD panels open the
  // Vertices window the way the shell does, with its status line.
  vertices.InstallOpener();
  settingsPersistent = persistent;
  drawingWindows.transferDialogs.SetTransfer(CadIoTransfer(*this));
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
  drawingWindows.cadUi.Load(settings.cadUi);
  if (!settings.hostCadTools.empty()) {
    const nlohmann::json tools = nlohmann::json::parse(settings.hostCadTools, nullptr, false);
    if (!tools.is_discarded()) cadtools::LoadToolSettings(tools);
  }
  drawingPanel.State().sideToolsWidth = drawingWindows.cadUi.State().toolsWidth;
  SetUiLanguage(settings.uiLanguage);
  ApplyAutoZSettings();
  // A measurement the images refuse follows the dense surface model along
  // the mark's ray instead of keeping the height of the last place measured.
  autoZ->cloudHeight = [this](double x, double y) {
    return denseWindows.Controller() ? denseWindows.Controller()->DsmHeightAt(x, y) : std::optional<double>();
  };
  imageStereo->heightQuery = [this](double x, double y) { return surfaces.StereoSurfaceHeight(x, y); };
  LogInfo("[ui] language preference=%s active=%s", UiLanguagePreference().c_str(), ActiveLanguage().c_str());
  drawingWindows.coding.SetUp();

  // A one-pixel, fully transparent cursor for the stereo view.
  hiddenCursor.Make();
}

void AppShell::Shutdown() {
  autoZ->StopWorker();
  // The plan's mosaic texture goes with the context.
  surfaces.Reset();
  surfaces.UploadSurfaceTexture();
  // The stereo's background reads (ground estimate, first pair) end before the
  // program does.
  if (!imagestereo::WaitForPairJobs(std::chrono::seconds(30))) {
    LogError("image-stereo", "background image reads still running at shut-down");
  }
  inputDevices.Shutdown();
  drawingWindows.cadEyes.EnableProjection(false);
  drawingWindows.cadEyes.Release(window);
  stereoPresenter.Shutdown();
  hiddenCursor.Destroy(window);
  welcome.Release();
  // The tile cache's textures go while the context is still current.
  imageStereo->ReleaseGl();
  triangulationWindows.ReleaseGl();
  if (denseWindows.Controller()) denseWindows.Controller()->ReleaseGl();
  drawingWindows.drawingOrthophotos.Close();
  terrainWindows.Shutdown();
  stereoBlockFolder.clear();
  CloseProject();
  if (!settingsPersistent || !window) return;
  int width = 0, height = 0;
  glfwGetWindowSize(window, &width, &height);
  const bool maximized = glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE ||
                         (screenFill.screenFilledAtStart && width == screenFill.filledWidth && height == screenFill.filledHeight);
  if (!maximized) {
    if (width > 0 && height > 0) {
      settings.windowWidth = width;
      settings.windowHeight = height;
    }
  }
  settings.windowMaximized = maximized;
  SaveSettings("window geometry at exit");
}

void AppShell::SaveSettings(const char* reason) {
  if (drawingPanel.State().sideToolsWidthChanged) {
    drawingWindows.cadUi.State().toolsWidth = drawingPanel.State().sideToolsWidth;
    drawingPanel.State().sideToolsWidthChanged = false;
  }
  settings.cadUi = drawingWindows.cadUi.Take();
  // While the tutorial runs the file keeps the operator's settings: its end
  // puts them back in memory and writes them.
  if (!settingsPersistent || TutorialPlayer::IsActive()) return;
  if (MirrorSimulationActive()) {
    // A simulated mirror never reaches the stored stereo settings.
    AppSettings copy = settings;
    stereoPresenter.Controller().KeepLaunchStereoSettings(copy);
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

std::filesystem::path AppShell::ProjectFolder() const { return session.FolderIfOpen(); }

void AppShell::CloseProject() {
  view3d.Exit();
  drawingWindows.CloseDrawing();
  stereoSwitches.Put(false);
  stereoSwitches.PutHeld(false);
  drawingPanel.State().input = CanvasInputState{};
  // An imported file not yet framed belongs to the drawing that took it.
  drawingWindows.transferDialogs.ForgetImport();
  session.Close();
}

}  // namespace lumetra
