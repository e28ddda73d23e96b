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
#include "pg/import/old_layout.h"
#include "pg/photo_block.h"
#include "project/storage.h"

namespace lumetra {

AppShell::AppShell() {
  assistant = std::make_shared<AssistantShell>(AssistantHost());
  // The program's own words reach the command line before the engine's.
  drawingWindows.cadLine.hostWord = [this](const std::string& word) { return drawingWindows.cadCommands.TakeHostWord(word); };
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
  plan.vertices.InstallOpener();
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
  plan.panel.State().sideToolsWidth = drawingWindows.cadUi.State().toolsWidth;
  SetUiLanguage(settings.uiLanguage);
  stereo.Init();
  LogInfo("[ui] language preference=%s active=%s", UiLanguagePreference().c_str(), ActiveLanguage().c_str());
  drawingWindows.coding.SetUp();

  // A one-pixel, fully transparent cursor for the stereo view.
  stereo.hiddenCursor.Make();
}

void AppShell::Shutdown() {
  // The devices first, then what the operator sees of the stereo, then the
  // workers, then the textures, and the project last.
  inputDevices.Shutdown();
  stereo.hiddenCursor.Destroy(window);
  stereo.presenter.Shutdown();
  drawingWindows.cadEyes.EnableProjection(false);
  drawingWindows.cadEyes.Release(window);
  stereo.autoZ->StopWorker();
  // The surface jobs stop; the plan's mosaic texture goes with the context.
  stereo.surfaces.Reset();
  stereo.surfaces.UploadSurfaceTexture();
  // The stereo's background reads (ground estimate, first pair) end before the
  // pair and the tile cache's textures go, while the context is still current.
  if (!imagestereo::WaitForPairJobs(std::chrono::seconds(30))) {
    LogError("image-stereo", "background image reads still running at shut-down");
  }
  stereo.panel->ReleaseGl();
  projectWindows.welcome.Release();
  triangulationWindows.ReleaseGl();
  if (denseWindows.Controller()) denseWindows.Controller()->ReleaseGl();
  drawingWindows.drawingOrthophotos.Close();
  terrainWindows.Shutdown();
  stereo.blockFolder.clear();
  CloseProject();
  if (!settingsPersistent || !window) return;
  // With the beam-splitter mirror as the only display the window was placed
  // for the mirror, not by the operator: the stored geometry stays.
  if (!MirrorIsOnlyDisplay()) {
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    const bool maximized =
        glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE ||
        (screenFill.screenFilledAtStart && width == screenFill.filledWidth && height == screenFill.filledHeight);
    if (!maximized && width > 0 && height > 0) {
      settings.windowWidth = width;
      settings.windowHeight = height;
    }
    settings.windowMaximized = maximized;
  }
  SaveSettings("window geometry at exit");
}

void AppShell::SaveSettings(const char* reason) {
  // While the tutorial runs the file keeps the operator's settings (its end
  // puts them back in memory and writes them), and a change of the CAD
  // interface stays waiting for a later save.
  if (TutorialPlayer::IsActive()) return;
  if (plan.panel.State().sideToolsWidthChanged) {
    drawingWindows.cadUi.State().toolsWidth = plan.panel.State().sideToolsWidth;
    plan.panel.State().sideToolsWidthChanged = false;
  }
  settings.cadUi = drawingWindows.cadUi.Take();
  if (!settingsPersistent) return;
  if (MirrorSimulationActive()) {
    // A simulated mirror never reaches the stored stereo settings.
    AppSettings copy = settings;
    stereo.presenter.Controller().KeepLaunchStereoSettings(copy);
    AppSettings::Write(copy, settingsPath, reason);
    return;
  }
  AppSettings::Write(settings, settingsPath, reason);
}

void AppShell::SetStatus(const std::string& text) {
  if (&text == &statusText) return;
  statusText = text;
  statusKey.clear();
}

void AppShell::SetStatusFormat(const char* key, const std::string& value) {
  statusKey = key;
  statusValue = value;
  statusText = FormatTranslated(key, value.c_str());
}

void AppShell::ShowError(const std::string& text) {
  LogError("ui", "%s", text.c_str());
  SetStatusFormat("lmtr.status.error", text);
}

void AppShell::StatusInNewLanguage() {
  if (statusKey.empty())
    statusText.clear();
  else
    statusText = FormatTranslated(statusKey.c_str(), statusValue.c_str());
}

void AppShell::ConnectSession() {
  shellListener_ = std::make_unique<ShellSessionListener>(*this);
  session.SetDrawing(&drawingWindows.SessionDrawing());
  // The block, the stereo and the manifest stay usable when the drawing is not.
  session.SetOpenWithoutDrawing(true);
  session.SetLogSink([](const std::string& line) { LogInfo("%s", line.c_str()); });
  session.SetErrorSink(
      [](const std::string& topic, const std::string& line) { LogError(topic.c_str(), "%s", line.c_str()); });
  // Projects of the earlier folder layout are brought to the current one as they open.
  session.SetFolderConversion([](const std::filesystem::path& folder, std::vector<std::string>* lines,
                                 std::string* reason) {
    std::string why;
    const bool ok = photoimport::ConvertOldProjectLayout(folder, lines, &why);
    if (!ok && reason) *reason = why;
    return ok;
  });
  session.SetBlockCrsReader([](const std::filesystem::path& blockJson) -> std::optional<project::CrsInfo> {
    const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockJson);
    if (!block || (!block->epsg && block->crsWkt.empty())) return std::nullopt;
    project::CrsInfo crs;
    if (!block->crsWkt.empty()) crs.wkt = block->crsWkt;
    crs.epsg = block->epsg;
    return crs;
  });
  // The shell first: the panels find its project pointer set.
  session.AddListener(shellListener_.get());
  session.AddListener(&plan);
  session.AddListener(&stereo);
  session.AddListener(&projectWindows.relink);
}

void AppShell::ShellSessionListener::ProjectOpened(const project::Qv3dProject&) {
  shell_.project = shell_.session.Project();
}

void AppShell::ShellSessionListener::ProjectClosed(const std::filesystem::path&) {
  shell_.project = nullptr;
}

std::filesystem::path AppShell::ProjectFolder() const { return session.FolderIfOpen(); }

void AppShell::CloseProject() {
  plan.view3d.Exit();
  drawingWindows.CloseDrawing();
  stereo.switches.Put(false);
  stereo.switches.PutHeld(false);
  plan.panel.State().input = CanvasInputState{};
  // An imported file not yet framed belongs to the drawing that took it.
  drawingWindows.transferDialogs.ForgetImport();
  session.Close();
}

}  // namespace lumetra
