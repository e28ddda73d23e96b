#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/shell/blocked_job_test.h"
#include "app/shell/fence_keys_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/display/layout_availability.h"
#include "app/display/stereo_output_controller.h"
#include "app/features/feature_coding.h"
#include "app/foundation/background_job.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/menu_model.h"
#include "app/stereo/auto_z_controller.h"
#include "app/import/photo_import_dialog.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/bundle_view_window.h"
#include "app/triangulation/ground_points_panel.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The settings folder of one test: XDG_CONFIG_HOME points into it.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    previous_ = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_CONFIG_HOME", previous_.c_str(), 1); }
  fs::path SettingsFile() const { return folder_ / "Lumetra" / "settings.json"; }

  TestFolder folder_;
  std::string previous_;
};

// A new project "p1" in the folder; empty when it cannot be made.
fs::path MakeProject(const TestFolder& projects, const std::string& name) {
  const fs::path folder = projects / "p1";
  fs::create_directories(folder);
  return project::Qv3dProject::Create(folder, name) ? folder : fs::path();
}

// The threads of this process.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(ShellTest, ConstructionTouchesNothingAndHoldsTheDefaults) {
  const size_t threads = ThreadCount();
  {
    AppShell shell;
    EXPECT_EQ(ThreadCount(), threads);  // the constructor starts no thread
    EXPECT_FALSE(shell.settingsPersistent);
    EXPECT_EQ(shell.settings.windowWidth, 1600);
    EXPECT_EQ(shell.settings.windowHeight, 900);
    EXPECT_TRUE(shell.settings.windowMaximized);
    EXPECT_EQ(shell.settings.uiLanguage, "auto");
    EXPECT_EQ(shell.window, nullptr);
    EXPECT_FALSE(shell.ProjectOpen());
  }
  EXPECT_FALSE(fs::exists(folder_ / "Lumetra"));
  EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(ShellTest, WithoutPersistentSettingsNothingIsWritten) {
  AppShell shell;
  shell.Init(nullptr, false);
  EXPECT_TRUE(shell.settingsPath.empty());
  shell.drawingWindows.cadUi.State().layersPanel = false;
  shell.drawingWindows.cadUi.MarkChanged();
  shell.SaveSettings("test");
  // The layouts reach the live settings all the same.
  EXPECT_THAT(shell.settings.cadUi, HasSubstr("\"layers\":false"));
  EXPECT_FALSE(shell.drawingWindows.cadUi.Changed());
  shell.Shutdown();
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

// The CAD panels' menus, command dialogs and command strip open the Vertices
// window through the shell, which says on the status line what it shows.
TEST_F(ShellTest, CadPanelsOpenTheVerticesWindowThroughTheShell) {
  qv3d::app::EntityWindows() = qv3d::app::CadEntityWindowsState{};
  {
    AppShell shell;
    shell.Init(nullptr, false);
    qv3d::app::OpenVertexEditorFromUi();
    EXPECT_EQ(shell.statusText, Translate("vtxed.select_hint"));
    EXPECT_TRUE(qv3d::app::EntityWindows().verticesOpen);
    shell.Shutdown();
  }
  // With the shell gone the window still opens, without a status line.
  qv3d::app::EntityWindows().verticesOpen = false;
  qv3d::app::OpenVertexEditorFromUi();
  EXPECT_TRUE(qv3d::app::EntityWindows().verticesOpen);
  qv3d::app::EntityWindows() = qv3d::app::CadEntityWindowsState{};
}

TEST_F(ShellTest, PersistentSettingsAreReadAndSavedWithTheReason) {
  fs::create_directories(SettingsFile().parent_path());
  WriteWholeFile(SettingsFile(), R"({"windowWidth": 1024, "uiLanguage": "it",
    "cadUi": {"panels": {"layers": false}}})");
  AppShell shell;
  ::testing::internal::CaptureStderr();
  shell.Init(nullptr, true);
  EXPECT_EQ(shell.settingsPath, SettingsFile());
  EXPECT_EQ(shell.settings.windowWidth, 1024);
  EXPECT_EQ(shell.settings.windowHeight, 900);  // a missing key keeps its default
  EXPECT_FALSE(shell.drawingWindows.cadUi.State().layersPanel);
  // Without the spaceMouse object the buttons keep their default actions.
  EXPECT_EQ(shell.settings.spaceMouse.keys[0], "spacemouse.dialog");
  EXPECT_EQ(shell.settings.spaceMouse.keys[26], "spacemouse.rotationLock");
  shell.settings.stereoSwapEyes = true;
  shell.SaveSettings("stereo eyes swapped");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[ui] language preference=it active=it"));
  EXPECT_THAT(log, HasSubstr("stereo eyes swapped"));
  EXPECT_EQ(AppSettings::Read(SettingsFile()).stereoSwapEyes, true);
  SetUiLanguage("en");
}

TEST_F(ShellTest, CadToolParametersAreTakenAtStartAndSavedWhenChanged) {
  fs::create_directories(SettingsFile().parent_path());
  WriteWholeFile(SettingsFile(), R"({"hostCadTools": {"ZContourInterval": 2.5, "ZContourRound": "UP"}})");
  AppShell shell;
  ::testing::internal::CaptureStderr();
  shell.Init(nullptr, true);
  EXPECT_EQ(cadtools::ToolSettings().ZContourInterval, 2.5);
  EXPECT_EQ(cadtools::ToolSettings().ZContourRound, "UP");
  shell.drawingWindows.cadPanels.KeepHostToolSettings();  // nothing changed: nothing written
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("CAD tool parameters changed")));

  ::testing::internal::CaptureStderr();
  cadtools::ToolSettings().ZContourInterval = 7;
  cadtools::MarkToolSettingsChanged();
  shell.drawingWindows.cadPanels.KeepHostToolSettings();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("CAD tool parameters changed"));
  const nlohmann::json saved = nlohmann::json::parse(AppSettings::Read(SettingsFile()).hostCadTools);
  EXPECT_EQ(saved.at("ZContourInterval"), 7.0);
  EXPECT_EQ(saved.at("ZContourRound"), "UP");
  cadtools::LoadToolSettings(nlohmann::json());  // the defaults again for the other tests
}

TEST_F(ShellTest, ACorrectedTerrainShownInThePlanIsKeptInTheSettings) {
  AppShell shell;
  ::testing::internal::CaptureStderr();
  shell.Init(nullptr, true);
  shell.settings.planShowDtm = false;
  shell.settings.planShowDsm = true;
  shell.terrainWindows.TerrainRewritten();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("plan layers: the corrected terrain on"));
  const AppSettings saved = AppSettings::Read(SettingsFile());
  EXPECT_TRUE(saved.planShowDtm);
  EXPECT_FALSE(saved.planShowDsm);
}

TEST_F(ShellTest, StatusLineAndErrors) {
  AppShell shell;
  shell.SetStatus("ready");
  EXPECT_EQ(shell.statusText, "ready");
  shell.SetStatus(shell.statusText);
  EXPECT_EQ(shell.statusText, "ready");
  ::testing::internal::CaptureStderr();
  shell.ShowError("disk full");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(shell.statusText, "Error: disk full");
  EXPECT_THAT(log, HasSubstr("ERROR [ui] disk full\n"));
  // A language switch: a status made from a key comes in the new language, a
  // plain text of the old one goes.
  shell.SetStatusFormat("lmtr.status.project", "Sample");
  EXPECT_EQ(shell.statusText, "Project: Sample");
  SetUiLanguage("it");
  shell.StatusInNewLanguage();
  EXPECT_EQ(shell.statusText, "Progetto: Sample");
  shell.SetStatus("ready");
  SetUiLanguage("en");
  shell.StatusInNewLanguage();
  EXPECT_EQ(shell.statusText, "");
}

TEST_F(ShellTest, DestroyingTheShellWaitsForTheModalJob) {
  std::atomic<bool> workEnded{false};
  {
    AppShell shell;
    shell.modalJob = std::make_unique<BackgroundJob>(
        "job",
        [&](BackgroundJob::Progress&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          workEnded.store(true);
          return BackgroundJob::Result{true, "", 0};
        },
        nullptr);
  }
  EXPECT_TRUE(workEnded.load());
}

// The engine library is out of reach here: projects open without their drawing.
class NoEngineShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ::setenv("QV3D_DRAFCORE", (folder_ / "no-engine.so").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV3D_DRAFCORE");
    ShellTest::TearDown();
  }
};

// File > Ground control points opens the ground points window on the open
// project; without a project the entry is off.
TEST_F(NoEngineShellTest, GroundPointsWindowFollowsTheProject) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Control");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  const auto gcpEntry = [&shell] {
    for (const MenuEntry& e : shell.mainMenu.FileMenuEntries())
      if (e.key == "lmtr.menu.file.gcp") return e;
    return MenuEntry{};
  };
  EXPECT_FALSE(gcpEntry().enabled);
  ::testing::internal::CaptureStderr();
  shell.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell.ProjectOpen());
  const MenuEntry entry = gcpEntry();
  ASSERT_TRUE(entry.enabled);
  entry.action();
  EXPECT_TRUE(shell.triangulationWindows.GroundPointsOpen());
  ImGuiTestContext context;
  context.Frame([&] { shell.triangulationWindows.GroundPointsStep(); });
  ASSERT_TRUE(shell.triangulationWindows.GroundPoints());
  EXPECT_EQ(shell.triangulationWindows.GroundPoints()->projectFolder, folder);
  shell.CloseProject();
  context.Frame([&] { shell.triangulationWindows.GroundPointsStep(); });
  EXPECT_TRUE(shell.triangulationWindows.GroundPoints()->projectFolder.empty());
  ::testing::internal::GetCapturedStderr();
}

// The bundle view window is drawn while its setting is on; in a project
// without a triangulation it says that there is nothing to show.
TEST_F(NoEngineShellTest, BundleViewWindowFollowsItsSetting) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Block");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  ::testing::internal::CaptureStderr();
  shell.projectWindows.FinishOpenProject(folder, "");
  ImGuiTestContext context;
  context.Frame([&] { shell.triangulationWindows.BundleViewStep(); });
  EXPECT_FALSE(shell.triangulationWindows.Bundle());
  shell.settings.bundleViewOpen = true;
  context.Frame([&] { shell.triangulationWindows.BundleViewStep(); });
  ASSERT_TRUE(shell.triangulationWindows.Bundle());
  EXPECT_TRUE(shell.triangulationWindows.BundleViewWindowOpen());
  EXPECT_FALSE(shell.triangulationWindows.Bundle()->loaded);
  EXPECT_EQ(shell.triangulationWindows.Bundle()->errorText, "missing");
  ::testing::internal::GetCapturedStderr();
}

// File > Oriented block in 3D needs an oriented block, not a drawing: off in a
// project without one, on once the active orientation holds the view's file
// (here with no drawing engine at all), and on while open so it can close.
TEST_F(NoEngineShellTest, BundleViewEntryFollowsTheOrientedBlock) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Oriented");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  const auto entry = [&shell] {
    for (const MenuEntry& e : shell.mainMenu.FileMenuEntries())
      if (e.key == "lmtr.menu.file.bundle_view") return e;
    return MenuEntry{};
  };
  EXPECT_FALSE(entry().enabled);
  ::testing::internal::CaptureStderr();
  shell.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell.ProjectOpen());
  ASSERT_FALSE(shell.DrawingReady());
  EXPECT_FALSE(entry().enabled);
  fs::create_directories(project::ProjectLayout::OrientationFolder(folder, "run1"));
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(folder, "run1"));
  const fs::path at = project::ProjectLayout::ActiveAtFolder(folder);
  ASSERT_FALSE(at.empty());
  fs::create_directories(at);
  std::ofstream(at / "bundle_view.bin") << "block";
  const MenuEntry on = entry();
  ASSERT_TRUE(on.enabled);
  on.action();
  EXPECT_TRUE(shell.settings.bundleViewOpen);
  fs::remove(at / "bundle_view.bin");
  EXPECT_TRUE(entry().enabled);
  ::testing::internal::GetCapturedStderr();
}

// The bundle view follows the project: a project whose active orientation
// holds the view's file opens it, one without closes it; opening it from the
// File menu brings it in front once.
TEST_F(NoEngineShellTest, BundleViewOpensWithAnOrientedProjectAndInFrontFromTheMenu) {
  TestFolder projects;
  const fs::path oriented = MakeProject(projects, "Oriented");
  ASSERT_FALSE(oriented.empty());
  fs::create_directories(project::ProjectLayout::OrientationFolder(oriented, "run1"));
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(oriented, "run1"));
  fs::create_directories(project::ProjectLayout::ActiveAtFolder(oriented));
  std::ofstream(project::ProjectLayout::ActiveAtFolder(oriented) / "bundle_view.bin") << "block";
  const fs::path plain = projects / "p2";
  fs::create_directories(plain);
  ASSERT_TRUE(project::Qv3dProject::Create(plain, "Plain"));

  AppShell shell;
  ::testing::internal::CaptureStderr();
  ImGuiTestContext context;
  const auto step = [&] { context.Frame([&] { shell.triangulationWindows.BundleViewStep(); }); };
  shell.projectWindows.FinishOpenProject(oriented, "");
  // It opens in the drawing window's place.
  context.Frame([&] {
    ImGui::SetNextWindowPos(ImVec2(50, 60));
    ImGui::SetNextWindowSize(ImVec2(640, 480));
    ImGui::Begin("###Drawing");
    ImGui::End();
    shell.triangulationWindows.BundleViewStep();
  });
  EXPECT_TRUE(shell.settings.bundleViewOpen);
  EXPECT_TRUE(shell.triangulationWindows.BundleViewWindowOpen());
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).find("###BundleView") != std::string::npos) {
      EXPECT_FLOAT_EQ(w->Pos.x, 50);
      EXPECT_FLOAT_EQ(w->Pos.y, 60);
      EXPECT_FLOAT_EQ(w->Size.x, 640);
      EXPECT_FLOAT_EQ(w->Size.y, 480);
    }
  EXPECT_NE(ImGui::FindWindowByName("###BundleView"), nullptr);
  // Opened with the project, not asked for: the drawing stays in front of it.
  context.Frame([&] {
    ImGui::Begin("###Drawing");
    ImGui::End();
    shell.triangulationWindows.BundleViewStep();
  });
  EXPECT_GT(ImGui::FindWindowDisplayIndex(ImGui::FindWindowByName("###Drawing")),
            ImGui::FindWindowDisplayIndex(ImGui::FindWindowByName("###BundleView")));
  shell.CloseProject();
  step();
  EXPECT_FALSE(shell.settings.bundleViewOpen);
  shell.projectWindows.FinishOpenProject(plain, "");
  shell.settings.bundleViewOpen = true;  // left open by hand before the project came
  step();
  EXPECT_FALSE(shell.settings.bundleViewOpen);

  // File > Bundle view: open and in front of the window that had the keyboard.
  const auto entry = [&shell] {
    for (const MenuEntry& e : shell.mainMenu.FileMenuEntries())
      if (e.key == "lmtr.menu.file.bundle_view") return e;
    return MenuEntry{};
  };
  shell.CloseProject();
  step();
  shell.projectWindows.FinishOpenProject(oriented, "");
  step();
  ASSERT_TRUE(shell.settings.bundleViewOpen);
  entry().action();  // closed
  EXPECT_FALSE(shell.settings.bundleViewOpen);
  EXPECT_FALSE(shell.triangulationWindows.BundleViewFocusRequested());
  context.Frame([&] {
    ImGui::Begin("Other");
    ImGui::End();
  });
  ImGui::SetWindowFocus("Other");
  entry().action();  // opened in front
  EXPECT_TRUE(shell.settings.bundleViewOpen);
  EXPECT_TRUE(shell.triangulationWindows.BundleViewFocusRequested());
  context.Frame([&] {
    ImGui::Begin("Other");
    ImGui::End();
    shell.triangulationWindows.BundleViewStep();
  });
  EXPECT_FALSE(shell.triangulationWindows.BundleViewFocusRequested());
  const ImGuiWindow* nav = ImGui::GetCurrentContext()->NavWindow;
  ASSERT_NE(nav, nullptr);
  EXPECT_NE(std::string(nav->Name).find("###BundleView"), std::string::npos) << nav->Name;
  ::testing::internal::GetCapturedStderr();
}

TEST_F(NoEngineShellTest, ProjectOpensWithoutItsDrawingAndCloses) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Bridge survey");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  ::testing::internal::CaptureStderr();
  shell.projectWindows.FinishOpenProject(folder, "");
  EXPECT_TRUE(shell.ProjectOpen());
  EXPECT_FALSE(shell.DrawingReady());
  EXPECT_EQ(shell.CadView(), nullptr);
  EXPECT_THAT(shell.statusText, HasSubstr("Error: the drawing cannot be opened: libdrafcore.so not found"));
  ASSERT_FALSE(shell.settings.recentProjects.empty());
  EXPECT_EQ(shell.settings.recentProjects.front(), PathToUtf8(folder));
  EXPECT_EQ(shell.settings.lastProjectFolder, PathToUtf8(folder.parent_path()));
  shell.projectWindows.FinishOpenProject(projects / "missing", "");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell.ProjectOpen());
  // The storage's reason, with the folder it refused.
  EXPECT_THAT(shell.statusText, HasSubstr("Error: project path does not exist (" + PathToUtf8(projects / "missing")));
  EXPECT_THAT(log, HasSubstr("[project] opened "));
  EXPECT_THAT(log, HasSubstr("[project] closed "));
  // A failed open leaves the recent list as it was.
  EXPECT_EQ(shell.settings.recentProjects.size(), 1u);
}

// A project the session cannot open for another reason than not being one is
// told with that reason.
TEST_F(NoEngineShellTest, AFailedConversionToTheCurrentFoldersIsToldAsSuch) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Bridge survey");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  shell.session.SetFolderConversion([](const fs::path&, std::vector<std::string>*, std::string* reason) {
    *reason = "photos/ is read-only";
    return false;
  });
  shell.projectWindows.FinishOpenProject(folder, "");
  EXPECT_FALSE(shell.ProjectOpen());
  EXPECT_THAT(shell.statusText,
              HasSubstr("Error: the project could not be converted to the new folders: photos/ is read-only (" +
                        PathToUtf8(folder) + ")"));
  EXPECT_THAT(shell.statusText, ::testing::Not(HasSubstr("not a Lumetra project")));
  EXPECT_TRUE(shell.settings.recentProjects.empty());
}

// A folder that is not a project is refused before anything closes: the
// open project stays open.
TEST_F(NoEngineShellTest, AFolderThatIsNotAProjectLeavesTheOpenProjectOpen) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Bridge survey");
  ASSERT_FALSE(folder.empty());
  fs::create_directories(projects / "photos");
  ImGuiTestContext ui;
  AppShell shell;
  const auto frames = [&] {
    for (int i = 0; i < 4; ++i) ui.Frame([&] { shell.DrawFrame(); });
  };
  ::testing::internal::CaptureStderr();
  shell.OpenProject(folder);
  frames();
  ASSERT_TRUE(shell.ProjectOpen());
  for (const fs::path& other : {projects / "photos", projects / "missing"}) {
    shell.OpenProject(other);
    frames();
    EXPECT_TRUE(shell.ProjectOpen()) << other;
    EXPECT_EQ(shell.ProjectFolder(), folder) << other;
    EXPECT_THAT(shell.statusText, HasSubstr("Error: not a Lumetra project: ")) << other;
  }
  // The project's own manifest names the project.
  shell.CloseProject();
  shell.OpenProject(folder / "manifest.json");
  frames();
  EXPECT_TRUE(shell.ProjectOpen());
  ::testing::internal::GetCapturedStderr();
  shell.CloseProject();
}

TEST_F(ShellTest, SideToolsWidthIsStoredWithTheCadLayouts) {
  AppShell shell;
  shell.Init(nullptr, true);
  EXPECT_EQ(shell.plan.panel.State().sideToolsWidth, 150);
  shell.plan.panel.State().sideToolsWidth = 222;
  shell.plan.panel.State().sideToolsWidthChanged = true;
  shell.SaveSettings("test");
  EXPECT_FALSE(shell.plan.panel.State().sideToolsWidthChanged);
  CadUiState saved;
  ParseCadUiState(saved, AppSettings::Read(SettingsFile()).cadUi);
  EXPECT_EQ(saved.toolsWidth, 222);
  AppShell again;
  again.Init(nullptr, true);
  EXPECT_EQ(again.plan.panel.State().sideToolsWidth, 222);
}

TEST_F(ShellTest, AutomaticElevationFollowsTheSettings) {
  AppShell shell;
  shell.settings.stereoAutoZAtClick = true;
  shell.Init(nullptr, false);
  EXPECT_EQ(shell.stereo.autoZ->mode, shell.settings.stereoAutoZMode);
  EXPECT_TRUE(shell.stereo.autoZ->atClick);
  // A refused measurement follows the dense surface model: asked of the
  // controller, which has none loaded yet.
  ASSERT_TRUE(shell.stereo.autoZ->cloudHeight);
  EXPECT_FALSE(shell.stereo.autoZ->cloudHeight(0, 0).has_value());
  shell.stereo.SetAutoZMode(2);
  EXPECT_EQ(shell.stereo.autoZ->mode, 2);
  EXPECT_EQ(shell.settings.stereoAutoZMode, 2);
  shell.Shutdown();
}

// ---- the per-frame driver without a window ---------------------------------

class DriverTest : public NoEngineShellTest {
 protected:
  void Frame() {
    ui_.Frame([&] { shell_.DrawFrame(); });
  }
  // Frames until the assistant's answer is in, within a generous bound.
  void FramesWhileAssistantBusy() {
    lumetra::testing::WaitUntil([&] { return !shell_.assistant->Busy(); }, [&] { Frame(); },
                                std::chrono::milliseconds(2));
  }
  ImGuiTestContext ui_;
  AppShell shell_;
};

TEST_F(DriverTest, CommandLineProjectWaitsForTheWindow) {
  shell_.commandLineProject.Set("/somewhere");
  Frame();
  Frame();
  EXPECT_EQ(shell_.commandLineProject.Folder(), "/somewhere");
}

TEST_F(DriverTest, ModalJobIsDrawnUntilItEndsAndHoldsBackTheUpdateQuit) {
  std::atomic<bool> release{false};
  std::atomic<bool> completed{false};
  shell_.modalJob = BlockedJob(release, &completed);
  shell_.quit.ForUpdate();
  Frame();
  EXPECT_TRUE(shell_.frameActions.Pending("quit-for-update"));
  EXPECT_FALSE(shell_.quit.Confirmed());
  release = true;
  lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); }, std::chrono::milliseconds(2));
  EXPECT_EQ(shell_.modalJob, nullptr);
  EXPECT_TRUE(completed.load());
  // The frame in which the job ended already carries out the quit.
  EXPECT_FALSE(shell_.frameActions.Pending("quit-for-update"));
  EXPECT_TRUE(shell_.quit.Confirmed());
}

// While a window of the feature coding takes the keyboard, Backspace leaves
// a terrain fence being traced alone; with them closed it takes a vertex off.
TEST_F(DriverTest, TheCodingWindowsKeepTheKeysFromTheFenceTrace) {
  AreaPolygonTool* fence = TraceFenceOfTwo(shell_);
  ASSERT_TRUE(fence && fence->vertices.size() == 2u);
  features::FeatureCoding& coding = shell_.drawingWindows.coding.Coding();
  for (bool* open : {&coding.pickerOpen, &coding.keyWindowOpen, &coding.attributeGroupOpen, &coding.classesWindowOpen}) {
    *open = true;
    PressBackspaceOnDrawing(ui_, shell_);
    *open = false;
    EXPECT_EQ(fence->vertices.size(), 2u);
  }
  PressBackspaceOnDrawing(ui_, shell_);
  EXPECT_EQ(fence->vertices.size(), 1u);
}

TEST_F(DriverTest, FocusRequestIsTakenOnce) {
  auto twoWindows = [&] {
    ui_.Frame([&] {
      shell_.DrawFrame();
      ImGui::Begin("A");
      ImGui::End();
      ImGui::Begin("B");
      ImGui::End();
    });
  };
  twoWindows();
  EXPECT_STREQ(ImGui::GetCurrentContext()->NavWindow->Name, "B");
  shell_.FocusWindow("A");
  twoWindows();
  EXPECT_FALSE(shell_.frameActions.Pending("focus"));
  EXPECT_STREQ(ImGui::GetCurrentContext()->NavWindow->Name, "A");
}

TEST_F(DriverTest, FloatingWindowBelowTheStatusStripIsMovedBackInTheSameFrame) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  auto draw = [&](ImGuiCond cond, ImVec2 pos) {
    ui_.Frame([&] {
      ImGui::SetNextWindowPos(pos, cond);
      ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
      ImGui::Begin("Tool");
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(0, display.y - 10), ImGuiCond_Always);
      ImGui::Begin("Pinned", nullptr, ImGuiWindowFlags_NoMove);
      ImGui::End();
      shell_.DrawFrame();
    });
  };
  draw(ImGuiCond_Always, ImVec2(display.x - 50, display.y - 30));
  const ImGuiWindow* tool = ImGui::FindWindowByName("Tool");
  const float frameHeight = ImGui::GetFrameHeight();
  EXPECT_FLOAT_EQ(tool->Pos.x, display.x - 200);
  EXPECT_FLOAT_EQ(tool->Pos.y, display.y - frameHeight - 100);
  // A window fixed in place is left where it is.
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("Pinned")->Pos.y, display.y - 10);
  // Above the work area's top-left corner (under the menu bar): the lower bounds win.
  draw(ImGuiCond_Always, ImVec2(-80, -40));
  EXPECT_FLOAT_EQ(tool->Pos.x, 0);
  EXPECT_FLOAT_EQ(tool->Pos.y, ImGui::GetMainViewport()->WorkPos.y);
}

// A start without a project while an earlier run's crash reports wait: the
// question stands over the welcome window, and the frames go on.
TEST_F(DriverTest, PendingCrashReportQuestionStandsOverTheWelcomeWindow) {
  shell_.support.CrashPrompt().Force();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(shell_.support.CrashPrompt().Shown());
  const ImGuiWindow* welcome = ImGui::FindWindowByName("###StartScreen");
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(welcome->WasActive);
  const ImGuiWindow* question = ImGui::GetTopMostPopupModal();
  ASSERT_NE(question, nullptr);
  EXPECT_THAT(question->Name, HasSubstr("##lmtr_crash_report"));
}

TEST_F(DriverTest, SmokeCoverWindow) {
  shell_.smokeCover.Show(true);
  Frame();
  const ImGuiWindow* cover = ImGui::FindWindowByName("Smoke: a dialog over the drawing###SmokeCover");
  ASSERT_NE(cover, nullptr);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_FLOAT_EQ(cover->Pos.y, 40);
  EXPECT_NEAR(cover->Size.x, display.x * 0.45f, 1.0f);
}

TEST_F(DriverTest, AssistantWindowSendsNothingWithoutAService) {
  Frame();
  ASSERT_NE(shell_.assistant, nullptr);
  AssistantShell& velmo = *shell_.assistant;
  EXPECT_EQ(velmo.session->Route().kind, 0);  // a run without settings has no token
  OpenAssistantWindow(velmo.window);
  Frame();
  const ImGuiWindow* window = ImGui::FindWindowByName("Velmo###alventokits_assistant");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);
  EXPECT_STREQ(window->Name, "Velmo - Lumetra###alventokits_assistant");
  // First opening: at the work area's right edge, 24 px in and 48 px down.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const AssistantWindowPlace place =
      FirstAssistantWindowPlace(viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y);
  EXPECT_FLOAT_EQ(window->Pos.x + window->Size.x, viewport->WorkPos.x + viewport->WorkSize.x - 24);
  EXPECT_FLOAT_EQ(window->Pos.y, viewport->WorkPos.y + 48);
  EXPECT_FLOAT_EQ(window->Size.x, place.w);
  EXPECT_FALSE(velmo.session->Ask("where do I start?"));  // no consent yet
  shell_.settings.assistantConsent = true;
  Frame();
  EXPECT_FALSE(velmo.session->Ask("where do I start?"));
  const std::vector<TranscriptEntry> entries = velmo.session->Transcript();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().kind, TranscriptKind::Error);
  EXPECT_EQ(velmo.session->LastEnd(), AssistantEnd::NoRoute);
  velmo.window.open = false;
  Frame();
}

// Answers every request with one text, as the service would.
class CannedTransport : public IAssistantTransport {
 public:
  PostResult Post(const std::string&, const std::vector<std::string>&, const std::string&, int32_t) override {
    return {true, 200,
            R"({"stop_reason":"end_turn","content":[{"type":"text","text":"Open the block first."}],)"
            R"("usage":{"input_tokens":12,"output_tokens":5}})",
            ""};
  }
};

TEST_F(DriverTest, ScriptedAssistantAnswersAndWritesItsTranscript) {
  EXPECT_EQ(shell_.assistant->Transcript(), "");
  EXPECT_FALSE(shell_.assistant->Answered());
  shell_.assistant->UseScripted("/projects/quarry", std::make_unique<CannedTransport>());
  ASSERT_TRUE(shell_.assistant->Ask("Where do I start?"));
  FramesWhileAssistantBusy();
  ASSERT_TRUE(shell_.assistant->Answered());
  EXPECT_EQ(shell_.assistant->HistorySize(), 2);
  EXPECT_EQ(shell_.assistant->Transcript(),
            "[USER]\nWhere do I start?\n\n[ASSISTANT]\nOpen the block first.\n\n"
            "tokens: in 12, cache write 0, cache read 0, out 5\n");
  // What "Copy all" puts on the clipboard.
  EXPECT_EQ(ConversationText(*shell_.assistant->session),
            "Question:\nWhere do I start?\n\nVelmo:\nOpen the block first.");
  EXPECT_TRUE(shell_.assistant->window.open);
  EXPECT_NE(shell_.assistant->ConsentText().find("Velmo"), std::string::npos);
  // The scripted route stays whatever the settings say.
  Frame();
  EXPECT_EQ(shell_.assistant->session->Route().url, "https://velmo.invalid/api/ai/chat");
}

// What the assistant reads of the open windows: the import window on a
// format other than the orientation table gives its name alone, and the
// orientation settings, stepped aside for the assistant (closed until it is
// dismissed), are still named, with the note that they come back.
TEST_F(DriverTest, TheAssistantSeesTheWindowsThatSteppedAside) {
  PhotoImportDialog& import = shell_.projectWindows.blocks.PhotoImport();
  import.Open("/projects/quarry");
  ASSERT_FALSE(import.IsGenericSelected());
  triangulation::AerialTriangulationDialog& orientation = shell_.triangulationWindows.EnsureDialog();
  orientation.asideForAssistant = true;  // as its ask button leaves it
  orientation.showSettings = false;
  orientation.openRequest = false;
  shell_.assistant->Ensure();
  const nlohmann::json state = nlohmann::json::parse(shell_.assistant->host->ProjectState());
  EXPECT_EQ(state["openWindows"],
            nlohmann::json::array({"Import photogrammetric dataset",
                                   "Orientation (aerial triangulation) settings (stepped aside while Velmo is open; "
                                   "it comes back when Velmo is closed)"}));
  orientation.asideForAssistant = false;
  import.openPending = false;
  EXPECT_EQ(nlohmann::json::parse(shell_.assistant->host->ProjectState())["openWindows"], nlohmann::json::array());
}

// Whether a child region of the assistant window was drawn in the last frame.
bool AssistantChildDrawn(const char* id) {
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string name = w->Name;
    if (name.find("###alventokits_assistant/") != std::string::npos && name.find(id) != std::string::npos)
      return w->Active;
  }
  return false;
}

// The guide shows while the conversation is empty and then only on request;
// a question stands in its own box, and "New conversation" empties the pane.
TEST_F(DriverTest, AssistantWindowShowsItsGuideUntilTheFirstQuestion) {
  shell_.assistant->UseScripted("/projects/quarry", std::make_unique<CannedTransport>());
  OpenAssistantWindow(shell_.assistant->window);
  Frame();
  EXPECT_TRUE(AssistantChildDrawn("/##assistant_help_"));
  EXPECT_TRUE(AssistantChildDrawn("/##assistant_history_"));
  ASSERT_TRUE(shell_.assistant->Ask("Where do I start?"));
  FramesWhileAssistantBusy();
  ASSERT_TRUE(shell_.assistant->Answered());
  Frame();
  EXPECT_FALSE(AssistantChildDrawn("/##assistant_help_"));
  EXPECT_TRUE(AssistantChildDrawn("/##q_"));
  shell_.assistant->window.helpShown = true;
  Frame();
  EXPECT_TRUE(AssistantChildDrawn("/##assistant_help_"));
  shell_.assistant->session->Reset();
  Frame();
  EXPECT_EQ(shell_.assistant->HistorySize(), 0);
  EXPECT_FALSE(AssistantChildDrawn("/##q_"));
}

// A sample question takes the first click while the input box has the
// keyboard, and the box then holds the question.
TEST_F(DriverTest, AssistantSampleQuestionTakesTheFirstClick) {
  shell_.assistant->UseScripted("/projects/quarry", std::make_unique<CannedTransport>());
  OpenAssistantWindow(shell_.assistant->window);
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_NE(ImGui::GetActiveID(), 0u) << "the input box has the keyboard";
  const ImGuiWindow* help = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string(w->Name).find("/##assistant_help_") != std::string::npos) help = w;
  }
  ASSERT_NE(help, nullptr);
  // The last line of the last question, just after its bullet.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(help->Pos.x + help->WindowPadding.x + ImGui::GetFontSize() * 2,
                       help->Pos.y + help->Size.y - help->WindowPadding.y - ImGui::GetFontSize() * 0.5f);
  Frame();
  io.MouseDown[0] = true;
  Frame();
  io.MouseDown[0] = false;
  for (int i = 0; i < 3; ++i) Frame();
  const std::vector<std::string> questions = shell_.assistant->host->SampleQuestions();
  ASSERT_EQ(questions.size(), 4u);
  EXPECT_EQ(std::string(shell_.assistant->window.input), questions[3]);
}

// ---- with a real window ------------------------------------------------------

class WindowShellTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
  }
  void Frame(AppShell& shell) {
    ui_.Frame([&] { shell.DrawFrame(); });
  }
  // A shell with stored settings and the stereo switched on without a
  // project (no drawing, no pair to show), two frames in: the output started.
  void StartStereo(AppShell& shell) {
    shell.Init(nullptr, true);
    shell.window = window_;
    ASSERT_TRUE(shell.stereo.switches.SetOn(true, "test"));
    Frame(shell);
    Frame(shell);
    ASSERT_TRUE(shell.stereo.presenter.Started());
  }
  fs::path SettingsFile() const { return folder_ / "Lumetra" / "settings.json"; }
  TestFolder folder_;
  ImGuiTestContext ui_;
};

TEST_F(WindowShellTest, CloseRequestIsWithdrawnAndAnsweredByTheGuard) {
  AppShell shell;
  shell.Init(nullptr, false);
  shell.window = window_;
  std::atomic<bool> release{false};
  shell.modalJob = BlockedJob(release);
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
  Frame(shell);
  // Withdrawn and forgotten while the modal job runs.
  EXPECT_FALSE(glfwWindowShouldClose(window_));
  EXPECT_FALSE(shell.quit.Confirmed());
  release = true;
  lumetra::testing::WaitUntil([&] { return !shell.modalJob; }, [&] { Frame(shell); }, std::chrono::milliseconds(2));
  EXPECT_FALSE(shell.quit.Confirmed());
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
  Frame(shell);
  EXPECT_FALSE(glfwWindowShouldClose(window_));
  EXPECT_TRUE(shell.quit.Confirmed());
  shell.Shutdown();
}

TEST_F(WindowShellTest, CommandLineProjectOpensOnTheFirstFrameWithTheWindowOnce) {
  TestFolder projects;
  const fs::path folder = MakeProject(projects, "Quarry");
  ASSERT_FALSE(folder.empty());
  AppShell shell;
  shell.Init(nullptr, false);
  shell.commandLineProject.Set(folder);
  ::testing::internal::CaptureStderr();
  Frame(shell);
  shell.window = window_;
  Frame(shell);
  // The frame that began the open counts as its first.
  Frame(shell);
  EXPECT_FALSE(shell.ProjectOpen());
  Frame(shell);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shell.commandLineProject.Folder().empty());
  EXPECT_TRUE(shell.ProjectOpen());
  const std::string line = "[open-project] from the command line: " + PathToUtf8(folder);
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_NE(log.find(line), std::string::npos);
}

TEST_F(WindowShellTest, StereoOutputIsNeverStartedWithoutStoredSettings) {
  AppShell shell;
  shell.Init(nullptr, false);
  shell.window = window_;
  Frame(shell);
  Frame(shell);
  EXPECT_FALSE(shell.stereo.presenter.Started());
  EXPECT_FALSE(shell.stereo.outputLink->Created());
  shell.Shutdown();
}

TEST_F(WindowShellTest, TheStereoOutputIsToldTheStereoOnlyInAFrameThatShowsIt) {
  AppShell shell;
  ASSERT_NO_FATAL_FAILURE(StartStereo(shell));
  EXPECT_GT(shell.stereo.presenter.Controller().updateCount, 0);
  EXPECT_FALSE(shell.stereo.presenter.Controller().stereoEnabled);
  shell.Shutdown();
}

// The Stereo menu's status: the on/off caption always, where the stereo goes
// only while it is on.
TEST_F(WindowShellTest, TheStereoMenuSaysWhereTheStereoGoesOnlyWhileItIsOn) {
  AppShell shell;
  ASSERT_NO_FATAL_FAILURE(StartStereo(shell));
  // The height the status takes in a window, and that of one text line.
  const auto statusHeight = [&] {
    float height = 0, line = 0;
    ui_.Frame([&] {
      ImGui::Begin("stereo status");
      line = ImGui::GetTextLineHeightWithSpacing();
      const float top = ImGui::GetCursorPosY();
      shell.stereo.presenter.DrawOutputStatus();
      height = ImGui::GetCursorPosY() - top;
      ImGui::End();
    });
    return std::pair{height, line};
  };
  const auto [on, line] = statusHeight();
  EXPECT_GT(on, 1.5f * line);
  ASSERT_TRUE(shell.stereo.switches.SetOn(false, "test"));
  const auto [off, lineOff] = statusHeight();
  EXPECT_FLOAT_EQ(off, lineOff);
  shell.Shutdown();
}

TEST_F(WindowShellTest, CursorIsHiddenOnlyWhileRequestedEveryFrame) {
  AppShell shell;
  shell.Init(nullptr, false);
  shell.window = window_;
  ASSERT_TRUE(shell.stereo.hiddenCursor.Made());
  shell.stereo.hiddenCursor.HideThisFrame();
  Frame(shell);
  EXPECT_TRUE(shell.stereo.hiddenCursor.Hidden());
  EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
  Frame(shell);
  EXPECT_FALSE(shell.stereo.hiddenCursor.Hidden());
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
  shell.Shutdown();
  EXPECT_FALSE(shell.stereo.hiddenCursor.Made());
}

TEST_F(WindowShellTest, ShutdownStoresTheGeometryOfAWindowThatIsNotMaximized) {
  AppShell shell;
  shell.Init(nullptr, true);
  shell.window = window_;
  shell.settings.windowMaximized = true;
  ::testing::internal::CaptureStderr();
  shell.Shutdown();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("window geometry at exit"));
  const AppSettings saved = AppSettings::Read(SettingsFile());
  EXPECT_EQ(saved.windowWidth, kWidth);
  EXPECT_EQ(saved.windowHeight, kHeight);
  EXPECT_FALSE(saved.windowMaximized);
}

TEST_F(WindowShellTest, ShutdownKeepsTheStoredGeometryWhenTheMirrorIsTheOnlyDisplay) {
  EnableMirrorSimulation();
  AppShell shell;
  shell.Init(nullptr, true);
  shell.window = window_;
  shell.settings.windowWidth = 1234;
  shell.settings.windowHeight = 777;
  shell.settings.windowMaximized = true;
  ::testing::internal::CaptureStderr();
  shell.Shutdown();
  const std::string log = ::testing::internal::GetCapturedStderr();
  DisableMirrorSimulationForTesting();
  EXPECT_THAT(log, HasSubstr("window geometry at exit"));
  const AppSettings saved = AppSettings::Read(SettingsFile());
  EXPECT_EQ(saved.windowWidth, 1234);
  EXPECT_EQ(saved.windowHeight, 777);
  EXPECT_TRUE(saved.windowMaximized);
}

}  // namespace
}  // namespace lumetra
