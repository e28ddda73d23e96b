// Help > CAD tutorial in the shell over this build's engine: the entry opens
// the start dialog, Start plays the first scene on the tutorial layer with the
// operator's layers hidden, Escape ends it and the layers come back.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"
#include "app/assistant/project_triage_panel.h"
#include "app/features/feature_store.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/fence_keys_test.h"
#include "app/shell/menu_model.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class TutorialShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
    fs::create_directories(scripts_.path());
    std::ofstream(scripts_ / "01_test.txt") << "chapter tutorial.ch.draw\nscene tutorial.sc.point\n"
                                               "say tutorial.say.point_1\ncmd POINT\nclick_w 2 3\nkey escape\n";
    TutorialPlayer::SetFolder(scripts_.path());
  }
  void TearDown() override {
    TutorialPlayer::SetFolder({});
    EngineShellTest::TearDown();
  }

  // The project analysis shows itself over the plan for a new project, and
  // the plan never comes over a window: the project counts as handed over.
  void HandOverProject() {
    shell_.projectWindows.triageWindow.Panel().folder = shell_.ProjectFolder();
    shell_.projectWindows.triageWindow.Made()->open = false;
    ui_.Frame([&] { shell_.DrawFrame(); });
  }
  // A left click of the mouse at a screen point, frame by frame.
  void ClickAt(const ImVec2& at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MouseDown[0] = true;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MouseDown[0] = false;
    ui_.Frame([&] { shell_.DrawFrame(); });
  }
  // A left click in the middle of the plan.
  void ClickPlanCentre() {
    HandOverProject();
    const DrawingPanelState& p = shell_.plan.panel.State();
    ClickAt(ImVec2(0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom)));
  }

  fs::path folder_;
  TestFolder scripts_;
};

TEST_F(TutorialShellTest, HelpMenuEntryStartsATutorialThatPutsTheDrawingBack) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });

  std::vector<MenuEntry> help = shell_.mainMenu.HelpMenuEntries();
  const MenuEntry* entry = FindMenuEntry(help, "menu.help.tutorial_cad");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->enabled);
  entry->action();
  ASSERT_TRUE(TutorialPlayer::IsStartDialogOpen());
  ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_NE(ImGui::FindWindowByName("##qv3d_tutorial_start"), nullptr);

  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  // One tutorial at a time.
  help = shell_.mainMenu.HelpMenuEntries();
  EXPECT_FALSE(FindMenuEntry(help, "menu.help.tutorial_cad")->enabled);
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  auto* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CurrentLayerName(), "QV3D_TUTORIAL");
  for (int i = 0; i < 10; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_NE(ImGui::FindWindowByName("##qv3d_tutorial_panel"), nullptr);

  // A scene's dialog values reach the program tools; while the tutorial runs
  // the settings file is not written, and its end puts the tools' values back.
  TestFolder settingsHome;
  shell_.settingsPersistent = true;
  shell_.settingsPath = settingsHome / "settings.json";
  const double interval = cadtools::ToolSettings().DensInterval;
  cadtools::ToolSettings().DensInterval = interval + 4;
  cadtools::MarkToolSettingsChanged();
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  shell_.SaveSettings("during the tutorial");
  EXPECT_FALSE(fs::exists(shell_.settingsPath));
  // The speed chosen now is kept; any other setting changed meanwhile goes back.
  const int32_t width = shell_.settings.welcomeWidth;
  shell_.settings.welcomeWidth = width + 100;
  TutorialPlayer::SetSpeed(shell_.drawingWindows.tutorial.MakeHost(), 2.0f);

  TutorialPlayer::Control(shell_.drawingWindows.tutorial.MakeHost(), 4);  // Escape
  for (int i = 0; i < 20 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(TutorialPlayer::IsActive());
  EXPECT_EQ(shell_.statusText, "Tutorial ended: your drawing, settings and view are as before.");
  EXPECT_EQ(cadtools::ToolSettings().DensInterval, interval);
  EXPECT_TRUE(fs::exists(shell_.settingsPath)) << "the end writes the settings";
  const AppSettings saved = AppSettings::Read(shell_.settingsPath);
  EXPECT_EQ(saved.tutorialSpeed, 2.0f);
  EXPECT_EQ(saved.welcomeWidth, width);
  EXPECT_EQ(shell_.settings.welcomeWidth, width);
  shell_.settingsPersistent = false;
}

// The drawing put back from its photograph keeps the codes and attributes
// of its entities: a save afterwards writes them, not an empty store.
TEST_F(TutorialShellTest, TheDrawingBackFromItsPhotographKeepsItsCodes) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  const DrafcoreApi& api = *view->Api();
  const uint32_t id = api.CadEntityGetID(api.CadAddPoint(view->Drawing(), 12, 34, 5));
  ASSERT_NE(id, 0u);
  shell_.drawingWindows.DrawingFeatures()->Set(id, {"TOMB01", {{"materiale", "granito"}}});

  TestFolder photo;
  bool dirty = false;
  std::string error;
  ASSERT_TRUE(shell_.session.SaveDrawingSnapshot(photo / "drawing.vec", &dirty, &error)) << error;
  EXPECT_TRUE(dirty);
  ASSERT_TRUE(shell_.session.ReopenDrawingFromSnapshot(photo / "drawing.vec", dirty, &error)) << error;
  const features::FeatureEntry* kept = shell_.drawingWindows.DrawingFeatures()->Find(id);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->code, "TOMB01");

  ASSERT_TRUE(shell_.session.Save(&error)) << error;
  const fs::path drawing = shell_.session.Project()->CadFilePath(&error);
  features::FeatureStore written;
  ASSERT_TRUE(written.Load(features::FeatureStorePath(drawing), error)) << error;
  ASSERT_NE(written.Find(id), nullptr);
  EXPECT_EQ(written.Find(id)->values, (std::vector<std::pair<std::string, std::string>>{{"materiale", "granito"}}));
}

// A scene's "key escape" reaches the engine as its Escape and ends the
// running drawing command, so that the scene's next command can start.
TEST_F(TutorialShellTest, SceneKeysReachTheEngine) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(212, "RECT2P"));
  ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_TRUE(view->HasActiveTool());
  shell_.drawingWindows.tutorial.MakePlayerHost().sendKey("escape");
  ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(view->HasActiveTool());
}

// A project change asked for during a tutorial waits until the tutorial has
// put the drawing back; with only the start dialog open, the dialog closes and
// the waiting action stays for a tutorial that ends later.
TEST_F(TutorialShellTest, TheUnsavedChangesGuardEndsTheTutorialFirst) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });

  int runs = 0;
  shell_.drawingWindows.tutorial.Open();
  ASSERT_TRUE(TutorialPlayer::IsStartDialogOpen());
  shell_.drawingWindows.tutorial.EndThen([&] { ++runs; });
  EXPECT_FALSE(TutorialPlayer::IsStartDialogOpen());
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(shell_.drawingWindows.tutorial.ContinuationPending());

  shell_.drawingWindows.tutorial.Open();
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_TRUE(TutorialPlayer::IsActive());
  bool guarded = false;
  shell_.projectWindows.opening.GuardUnsaved([&] { guarded = true; });
  EXPECT_FALSE(guarded);  // the tutorial still owns the drawing
  for (int i = 0; i < 30 && !guarded; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(TutorialPlayer::IsActive());
  EXPECT_TRUE(guarded);
  EXPECT_EQ(runs, 0);  // the later request replaced the earlier one
  EXPECT_FALSE(shell_.drawingWindows.tutorial.ContinuationPending());

  // A project change with only the start dialog open closes it and goes on at once.
  shell_.drawingWindows.tutorial.Open();
  ASSERT_TRUE(TutorialPlayer::IsStartDialogOpen());
  guarded = false;
  shell_.projectWindows.opening.GuardUnsaved([&] { guarded = true; });
  EXPECT_FALSE(TutorialPlayer::IsStartDialogOpen());
  EXPECT_TRUE(guarded);
}

// A playing tutorial has the keys: a terrain fence being traced meanwhile
// keeps its vertices under Backspace until the tutorial has ended.
TEST_F(TutorialShellTest, APlayingTutorialKeepsTheKeysFromTheFenceTrace) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  AreaPolygonTool* fence = TraceFenceOfTwo(shell_);
  ASSERT_TRUE(fence && fence->vertices.size() == 2u);

  shell_.drawingWindows.tutorial.Open();
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  ASSERT_TRUE(shell_.drawingWindows.tutorial.OwnsInput());
  PressBackspaceOnDrawing(ui_, shell_);
  EXPECT_EQ(fence->vertices.size(), 2u);

  TutorialPlayer::Cancel(shell_.drawingWindows.tutorial.MakeHost());
  for (int i = 0; i < 400 && shell_.drawingWindows.tutorial.OwnsInput(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_FALSE(shell_.drawingWindows.tutorial.OwnsInput());
  ASSERT_EQ(fence->vertices.size(), 2u);
  PressBackspaceOnDrawing(ui_, shell_);
  EXPECT_EQ(fence->vertices.size(), 1u);
}

// Typed TUT opens the same tutorial. The drawing is photographed at the start
// and comes back from the photograph at the end: what the tutorial drew is
// gone, the operator's work is there, the project's file was never written and
// the photograph is deleted. The operator's own click on the plan pauses it.
TEST_F(TutorialShellTest, TypedTutPhotographsTheDrawingAndAPlanClickPausesIt) {
  if (IsSkipped()) return;
  std::ofstream(scripts_ / "01_test.txt") << "chapter tutorial.ch.draw\nscene tutorial.sc.point\n"
                                             "say tutorial.say.point_1\nwait 600\ncmd POINT\n";
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  auto* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  const DrafcoreApi& api = *view->Api();
  const auto live = [&] {
    int n = 0;
    CadDwg d = shell_.CadView()->Drawing();
    for (CadEnt e = api.CadGetFirstEntity(d); e; e = api.CadGetNextEntity(d, e))
      n += !(api.CadEntityGetDeleted && api.CadEntityGetDeleted(e));
    return n;
  };
  api.CadAddLine(view->Drawing(), 0, 0, 0, 10, 0, 0);  // the operator's unsaved work
  view->RefreshAfterEdit();
  const int before = live();
  const fs::path drawingFile = shell_.project->CadFilePath();
  ASSERT_TRUE(fs::exists(drawingFile));
  const auto written = fs::last_write_time(drawingFile);
  const bool unsaved = shell_.session.HasUnsavedChanges();

  shell_.drawingWindows.cadCommands.SubmitLine("TUT");
  ASSERT_TRUE(TutorialPlayer::IsStartDialogOpen());
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  EXPECT_TRUE(fs::exists(shell_.drawingWindows.tutorial.SnapshotPath())) << shell_.drawingWindows.tutorial.SnapshotPath();
  EXPECT_EQ(shell_.drawingWindows.tutorial.SnapshotPath().filename(), "start_" + std::to_string(::getpid()) + ".vec");
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  view = shell_.CadView();
  api.CadAddLine(view->Drawing(), 5, 5, 0, 15, 5, 0);  // an example on the tutorial layer
  view->RefreshAfterEdit();
  EXPECT_EQ(live(), before + 1);

  // A click of the operator's own mouse on the plan.
  ASSERT_TRUE(shell_.drawingWindows.tutorial.Runner().running);
  ClickPlanCentre();
  EXPECT_TRUE(shell_.drawingWindows.tutorial.Runner().paused);
  EXPECT_FALSE(shell_.drawingWindows.tutorial.OwnsInput());

  TutorialPlayer::Control(shell_.drawingWindows.tutorial.MakeHost(), 4);  // Escape
  for (int i = 0; i < 30 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_FALSE(TutorialPlayer::IsActive());
  ASSERT_TRUE(shell_.DrawingReady());
  EXPECT_EQ(live(), before) << "the tutorial's example went with the photograph";
  EXPECT_EQ(fs::last_write_time(drawingFile), written) << "the project's drawing was never written";
  EXPECT_FALSE(fs::exists(shell_.drawingWindows.tutorial.SnapshotPath()));
  EXPECT_EQ(shell_.session.HasUnsavedChanges(), unsaved) << "the drawing's unsaved state comes back too";
}

// While a scene plays, the operator's wheel and middle drag over the plan leave
// the view where the scene put it (its pointer's pixels stay on its points);
// paused, the mouse is the operator's again.
TEST_F(TutorialShellTest, APlayingSceneKeepsTheOperatorsWheelAndDragOffThePlan) {
  if (IsSkipped()) return;
  std::ofstream(scripts_ / "01_test.txt") << "chapter tutorial.ch.draw\nscene tutorial.sc.point\n"
                                             "say tutorial.say.point_1\nwait 600000\n";
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  shell_.drawingWindows.cadCommands.SubmitLine("TUT");
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  HandOverProject();
  ImGuiIO& io = ImGui::GetIO();
  const DrawingPanelState& p = shell_.plan.panel.State();
  const ImVec2 centre(0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom));
  const auto viewRect = [&] {
    std::array<double, 4> r{};
    shell_.CadView()->GetViewRect(r[0], r[1], r[2], r[3]);
    return r;
  };
  const auto wheelAndDrag = [&] {
    io.MousePos = centre;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MouseWheel = 1;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MouseWheel = 0;
    io.MouseDown[2] = true;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MousePos.x += 40;
    ui_.Frame([&] { shell_.DrawFrame(); });
    io.MouseDown[2] = false;
    ui_.Frame([&] { shell_.DrawFrame(); });
  };
  ASSERT_TRUE(shell_.drawingWindows.tutorial.OwnsInput());
  const std::array<double, 4> before = viewRect();
  wheelAndDrag();
  EXPECT_EQ(viewRect(), before) << "the scene's view moved under the operator's mouse";
  EXPECT_TRUE(shell_.drawingWindows.tutorial.Runner().running);
  EXPECT_FALSE(shell_.drawingWindows.tutorial.Runner().paused) << "only a click pauses";

  ClickAt(centre);
  ASSERT_FALSE(shell_.drawingWindows.tutorial.OwnsInput());
  wheelAndDrag();
  EXPECT_NE(viewRect(), before) << "paused, the wheel and the drag are the operator's";

  TutorialPlayer::Control(shell_.drawingWindows.tutorial.MakeHost(), 4);  // Escape
  for (int i = 0; i < 30 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(TutorialPlayer::IsActive());
}

// A program tool that waits for its point takes the left clicks of the plan,
// the operator's and the tutorial's alike, and the engine does not hear them:
// here the pipe mouth tool, which with the stereo off has no point to take.
TEST_F(TutorialShellTest, AWaitingProgramToolTakesThePlansLeftClicks) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  auto* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  const DrafcoreApi& api = *view->Api();
  // A line through the middle of the plan: a click that reached the engine would select it.
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  ASSERT_TRUE(view->GetViewRect(xmin, ymin, xmax, ymax));
  const double cy = (ymin + ymax) / 2;
  api.CadAddLine(view->Drawing(), xmin, cy, 0, xmax, cy, 0);
  view->RefreshAfterEdit();
  ui_.Frame([&] { shell_.DrawFrame(); });

  cadtools::ResetPipeTool();
  cadtools::OpenPipeTool(shell_.drawingWindows.HostEnv());
  ASSERT_TRUE(cadtools::IsHostToolActive(shell_.drawingWindows.HostEnv()));
  ClickPlanCentre();
  EXPECT_EQ(cadtools::PipeState().status, Translate("lmtr.pipe.err_no_point"));
  EXPECT_TRUE(cadtools::PipeState().statusIsError);
  EXPECT_FALSE(cadtools::PipeState().clickConsumed) << "the release was the tool's too";
  EXPECT_EQ(view->SelectionCount(), 0u);

  // The tutorial's click at the line's pixel, the same way.
  cadtools::PipeState().status.clear();
  const qv3d::ui::CadTutorialPlayerHost host = shell_.drawingWindows.tutorial.MakePlayerHost();
  const double px = shell_.plan.panel.State().canvasWidth / 2.0, py = shell_.plan.panel.State().canvasHeight / 2.0;
  host.mouseMove(px, py);
  host.mouseButton(0, true, px, py);
  host.mouseButton(0, false, px, py);
  EXPECT_EQ(cadtools::PipeState().status, Translate("lmtr.pipe.err_no_point"));
  EXPECT_EQ(view->SelectionCount(), 0u);

  // With the tool closed the same click reaches the engine and selects the line.
  cadtools::ResetPipeTool();
  ASSERT_FALSE(cadtools::IsHostToolActive(shell_.drawingWindows.HostEnv()));
  host.mouseButton(0, true, px, py);
  host.mouseButton(0, false, px, py);
  EXPECT_EQ(view->SelectionCount(), 1u);
}

// The drawing panel's side column is the command rivev: its first control, the
// tutorial button, opens the tutorial's start dialog; the command dialogs open
// beside the column.
TEST_F(TutorialShellTest, TheSideColumnsTutorialButtonOpensTheStartDialog) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  HandOverProject();
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(shell_.drawingWindows.cadPanels.ShellServices());
  EXPECT_TRUE(rivev.openTutorial);
  EXPECT_FALSE(rivev.tutorialRunning);
  ImGuiWindow* column = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::strstr(w->Name, "##cadSideTools") && w->WasActive) column = w;
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(rivev.sideToolsMeasured);
  EXPECT_FLOAT_EQ(rivev.sideToolsWidth, column->Pos.x + column->Size.x);
  EXPECT_FLOAT_EQ(rivev.sideToolsHeight, column->Pos.y);

  ClickAt(ImVec2(column->WorkRect.Min.x + 6, column->WorkRect.Min.y + 0.5f * ImGui::GetFrameHeight()));
  EXPECT_TRUE(TutorialPlayer::IsStartDialogOpen());
  EXPECT_FALSE(shell_.CadView()->HasActiveTool()) << "no engine command under the column's first control";
  TutorialPlayer::Cancel(shell_.drawingWindows.tutorial.MakeHost());
}

// The scenes play with the floating toolbars and the entity windows closed;
// the tutorial's end brings the toolbars back.
TEST_F(TutorialShellTest, ScenesPlayWithoutWhatWouldCoverThemAndTheToolbarsComeBack) {
  if (IsSkipped()) return;
  std::ofstream(scripts_ / "01_test.txt") << "chapter tutorial.ch.draw\nscene tutorial.sc.point\n"
                                             "say tutorial.say.point_1\nwait 600\ncmd POINT\n";
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  CadUiState& ui = shell_.drawingWindows.cadUi.State();
  ui.circleToolbar = ui.arcToolbar = ui.dimensionToolbar = ui.flowToolbar = true;
  qv3d::app::OpenEntityProperties();
  qv3d::app::EntityWindows().verticesOpen = true;
  ui_.Frame([&] { shell_.DrawFrame(); });
  shell_.drawingWindows.tutorial.Open();
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  EXPECT_FALSE(ui.circleToolbar || ui.arcToolbar || ui.dimensionToolbar || ui.flowToolbar);
  EXPECT_FALSE(qv3d::app::EntityWindows().propertiesOpen);
  EXPECT_FALSE(qv3d::app::EntityWindows().verticesOpen);
  // An interface change during the tutorial is not saved and stays waiting.
  shell_.drawingWindows.cadUi.MarkChanged();
  shell_.SaveSettings("CAD interface changed");
  EXPECT_TRUE(shell_.drawingWindows.cadUi.Changed());

  TutorialPlayer::Control(shell_.drawingWindows.tutorial.MakeHost(), 4);  // Escape
  for (int i = 0; i < 40 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_FALSE(TutorialPlayer::IsActive());
  EXPECT_TRUE(ui.circleToolbar && ui.arcToolbar && ui.dimensionToolbar && ui.flowToolbar);
}


// A scene whose window corner lies far beyond the plan does not play: it is
// skipped with its message, and the countdown to the next scene starts.
TEST_F(TutorialShellTest, ASceneWithACornerFarOutsideThePlanIsSkipped) {
  if (IsSkipped()) return;
  std::ofstream(scripts_ / "01_test.txt", std::ios::trunc)
      << "chapter tutorial.ch.draw\nscene tutorial.sc.point\nselect_w 0 0 1e30 0\n";
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  TutorialPlayer::Begin(shell_.drawingWindows.tutorial.MakeHost());
  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.drawingWindows.tutorial.MakeHost())) << shell_.statusText;
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  EXPECT_EQ(shell_.statusText, "The example area is not in the view: the scene was skipped.");
  EXPECT_FALSE(shell_.drawingWindows.tutorial.Runner().running);

  TutorialPlayer::Control(shell_.drawingWindows.tutorial.MakeHost(), 4);
  for (int i = 0; i < 20 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(TutorialPlayer::IsActive());
}

}  // namespace
}  // namespace lumetra
