// The blocks of a project on the plan, through the shell: the Current block
// submenu, the strip and outlines in a frame, the switch of the current block
// when the plan moves over another block, an addition given up, and the
// plan's own view commands with their history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/shell/reference_import.h"
#include "app/foundation/background_job.h"
#include "app/foundation/translate.h"
#include "pg/import/dataset_request.h"
#include "pg/import/dataset_summary.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/shell/near_block_frame.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

class PlanBlocksShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    folder_ = projects_ / "blocks";
    fs::create_directories(folder_);
    ASSERT_TRUE(project::Qv3dProject::Create(folder_, "Blocks"));
    // Block 1 over x 0..1000, block 2 over x 5000..6000 (y 0..500 for both).
    AddOrientedBlock("", {0, 0, 1000, 500});
    AddOrientedBlock("blocco_2", {5000, 0, 6000, 500});
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    shell_.projectWindows.triageWindow.NewPanel().folder = folder_;
  }
  void AddOrientedBlock(const std::string& id, const project::PlanRect& box) {
    const fs::path block = id.empty() ? folder_ / "dataset" : folder_ / "dataset" / "blocchi" / id;
    fs::create_directories(block / "orientamenti" / "o1");
    std::ofstream(block / "attivo.txt") << "o1\n";
    photoimport::DatasetSummary summary;
    summary.hasExtent = true;
    summary.minX = box.xmin, summary.minY = box.ymin, summary.maxX = box.xmax, summary.maxY = box.ymax;
    ASSERT_TRUE(photoimport::WriteDatasetSummary(summary, Layout::DatasetJsonPath(block / "orientamenti" / "o1")));
  }
  MenuEntry BlocksMenu() {
    for (const MenuEntry& e : shell_.mainMenu.FileMenuEntries())
      if (e.key == "lmtr.blocks.menu") return e;
    return {};
  }
  // The pointer on the middle of the plan's canvas, laid out by a frame.
  ImVec2 PointerOnPlanCentre() {
    const DrawingPanelState& p = shell_.plan.panel.State();
    Frame();
    const ImVec2 centre(0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom));
    ImGui::GetIO().MousePos = centre;
    Frame();
    return centre;
  }
  PlanRect View() {
    PlanRect r;
    EXPECT_TRUE(shell_.plan.view.ViewRect(&r));
    return r;
  }
  // The other job's drawing, many lines some 5000 km away, beside the
  // operator's own lines (x0, y0, x1, y1) as a reference level.
  void AddFarReferenceDrawing(const std::vector<std::array<double, 4>>& own) {
    qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
    const DrafcoreApi* api = view->Api();
    ASSERT_TRUE(api && api->CadAddLine && api->CadEntityErase && api->CadGetFirstEntity && api->CadGetNextEntity);
    for (int i = 0; i < 40; ++i) api->CadAddLine(view->Drawing(), 3e6 + i, 4e6, 0, 3e6 + i, 4e6 + 50, 0);
    std::string error;
    ASSERT_TRUE(shell_.session.Save(&error)) << error;
    const fs::path source = projects_ / "far job.vec";
    fs::copy_file(shell_.project->CadFilePath(), source);
    for (CadEnt e = api->CadGetFirstEntity(view->Drawing()); e; e = api->CadGetNextEntity(view->Drawing(), e))
      api->CadEntityErase(e, 1);
    for (const auto& l : own) api->CadAddLine(view->Drawing(), l[0], l[1], 0, l[2], l[3], 0);
    ASSERT_TRUE(shell_.session.Save(&error)) << error;

    StartDrawingLevelImport(shell_.session, source);
    lumetra::testing::WaitUntil([] { return !IsDrawingLevelImportRunning(); }, [&] { Frame(); },
                                std::chrono::milliseconds(10));
    ASSERT_FALSE(IsDrawingLevelImportRunning());
    ASSERT_TRUE(shell_.DrawingReady());
    Frame();
    Frame();
  }
  fs::path folder_;
};

TEST_F(PlanBlocksShellTest, TheSubmenuChoosesABlockAndFramesThePlanOnIt) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();
  const MenuEntry menu = BlocksMenu();
  ASSERT_EQ(menu.kind, MenuEntry::Kind::Submenu);
  EXPECT_TRUE(menu.enabled);
  ASSERT_EQ(menu.children.size(), 3u);
  EXPECT_EQ(menu.children[0].label, "Block 1");
  EXPECT_TRUE(menu.children[0].checked);
  EXPECT_EQ(menu.children[1].label, "Block 2");
  EXPECT_FALSE(menu.children[1].checked);
  EXPECT_EQ(menu.children[2].key, "lmtr.blocks.add");

  const PlanRect before = View();
  menu.children[1].action();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_2");
  const PlanRect onBlock2 = View();
  EXPECT_NEAR(0.5 * (onBlock2.xmin + onBlock2.xmax), 5500, 1e-6);
  EXPECT_GE(onBlock2.Width(), 1050 - 1e-6);

  // The choice reaches the stereo, products and bundle view on the next frame.
  Frame();
  // Zoom in halves the view; zoom previous walks back through both views.
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(103));
  EXPECT_NEAR(View().Width(), 0.5 * onBlock2.Width(), 1e-6 * onBlock2.Width());
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(105));
  EXPECT_NEAR(View().Width(), onBlock2.Width(), 1e-6 * onBlock2.Width());
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(105));
  EXPECT_NEAR(View().xmin, before.xmin, 1e-6 * std::max(1.0, std::abs(before.xmin)));
  while (shell_.plan.view.HistorySize() > 0) shell_.drawingWindows.cadCommands.Run(105);
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(105));
  EXPECT_EQ(shell_.statusText, "No previous view.");
  // Zoom selection with nothing selected says so.
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(108));
  EXPECT_EQ(shell_.statusText, "Nothing selected to zoom on.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[blocks] block 2 chosen from the menu"));
  EXPECT_THAT(log, ::testing::HasSubstr("[blocks] current block 2: its stereo, surface and products"));
}

// A choice from the menu leaves the automatic switch its own rhythm (a plan
// then over the other block switches at once); a click on a block's button
// holds the switch off for half a second.
TEST_F(PlanBlocksShellTest, TheMenuLeavesTheAutomaticSwitchItsRhythm) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();
  ProjectBlocks& blocks = shell_.projectWindows.blocks;
  blocks.CheckPlanNow();
  BlocksMenu().children[1].action();
  ASSERT_EQ(Layout::CurrentBlockId(folder_), "blocco_2");
  shell_.plan.view.ZoomToBox({100, 200, 110, 210}, "test");
  blocks.UpdateCurrentBlockFromPlan();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "") << "switched back at once";

  blocks.CheckPlanNow();
  blocks.ChooseBlock("blocco_2", "button on the drawing");
  ASSERT_EQ(Layout::CurrentBlockId(folder_), "blocco_2");
  shell_.plan.view.ZoomToBox({100, 200, 110, 210}, "test");
  blocks.UpdateCurrentBlockFromPlan();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_2") << "the button's choice holds for half a second";
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[blocks] block 2 chosen (button on the drawing)"));
}

// An arc's plan box is its full circle about its centre in the world, also
// when the arc's own frame is turned over (normal -Z: its x runs the other way).
TEST_F(PlanBlocksShellTest, AnArcIsBoxedAboutItsWorldCentre) {
  if (IsSkipped()) return;
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  const DrafcoreApi* api = view->Api();
  ASSERT_TRUE(api && api->CadAddCircleA && api->CadEntityGetType);
  const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
  for (const double* normal : {up, down}) {
    CadEnt circle = api->CadAddCircleA(view->Drawing(), 5500, 250, 0, 10, normal);
    ASSERT_NE(circle, nullptr);
    ASSERT_EQ(api->CadEntityGetType(circle), 4);
    PlanRect box;
    ASSERT_TRUE(EntityPlanExtent(*api, circle, &box));
    EXPECT_NEAR(box.xmin, 5490, 1e-6) << normal[2];
    EXPECT_NEAR(box.xmax, 5510, 1e-6) << normal[2];
    EXPECT_NEAR(box.ymin, 240, 1e-6) << normal[2];
    EXPECT_NEAR(box.ymax, 260, 1e-6) << normal[2];
  }
}

// An addition for the scripted checks takes the place of a modal job still
// held; the import that brings nothing then gives the block up.
TEST_F(PlanBlocksShellTest, AScriptedAdditionReplacesAHeldJob) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();
  bool heldEnded = false;
  shell_.modalJob = std::make_unique<BackgroundJob>(
      "held", [](BackgroundJob::Progress&) { return BackgroundJob::Result{true, "", 0}; },
      [&heldEnded](const BackgroundJob::Result&) { heldEnded = true; });
  ASSERT_TRUE(shell_.projectWindows.blocks.AddBlockAndImport(photoimport::DatasetImportRequest{}));
  ASSERT_TRUE(shell_.modalJob);
  EXPECT_EQ(shell_.projectWindows.blocks.AwaitingImport(), "blocco_3");
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_3");
  lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); }, std::chrono::milliseconds(10));
  Frame();
  EXPECT_FALSE(heldEnded) << "the held job was ended, not completed";
  EXPECT_FALSE(fs::exists(folder_ / "dataset" / "blocchi" / "blocco_3"));
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(PlanBlocksShellTest, ThePlanOverAnotherBlockMakesItCurrentAndTheStripShows) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();
  Frame();
  // The strip with two blocks and the add button stands on the plan.
  ImGuiWindow* strip = ImGui::FindWindowByName("##PlanBlocks");
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->WasActive);
  EXPECT_GT(shell_.projectWindows.blocks.StripRect()[2], 0);
  // The Show strip stands left of it.
  ImGuiWindow* show = ImGui::FindWindowByName("##PlanShow");
  ASSERT_NE(show, nullptr);
  EXPECT_TRUE(show->WasActive);
  EXPECT_LE(show->Pos.x + show->Size.x, shell_.projectWindows.blocks.StripRect()[0] - 5);

  // Within block 1's box grown by 10 % the block stays; past it, over block 2, it changes.
  shell_.plan.view.ZoomToBox({1050, 200, 1060, 210}, "test");
  shell_.projectWindows.blocks.CheckPlanNow();
  shell_.projectWindows.blocks.UpdateCurrentBlockFromPlan();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "");
  shell_.plan.view.ZoomToBox({5100, 200, 5110, 210}, "test");
  shell_.projectWindows.blocks.CheckPlanNow();
  shell_.projectWindows.blocks.UpdateCurrentBlockFromPlan();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_2");
  EXPECT_EQ(shell_.statusText, "Current block: 2 (the plan is over it).");
  // Within half a second nothing is checked again.
  shell_.plan.view.ZoomToBox({100, 200, 110, 210}, "test");
  shell_.projectWindows.blocks.UpdateCurrentBlockFromPlan();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_2");
  ::testing::internal::GetCapturedStderr();
}

TEST_F(PlanBlocksShellTest, AnAdditionWithoutAnImportIsGivenUp) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();
  shell_.projectWindows.blocks.AddBlock();
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "blocco_3");
  EXPECT_TRUE(fs::is_directory(folder_ / "dataset" / "blocchi" / "blocco_3"));
  EXPECT_TRUE(shell_.projectWindows.blocks.PhotoImport().openPending);
  // The import window is cancelled.
  shell_.projectWindows.blocks.PhotoImport().openPending = false;
  shell_.projectWindows.blocks.PollBlockMadeForImport();
  EXPECT_FALSE(fs::exists(folder_ / "dataset" / "blocchi" / "blocco_3"));
  EXPECT_EQ(Layout::CurrentBlockId(folder_), "");
  EXPECT_EQ(shell_.statusText, "No block added: nothing was imported.");
  ::testing::internal::GetCapturedStderr();
}

// File > Import photogrammetric dataset opens the import window on the open project,
// without making a block: the import goes to the current one.
TEST_F(PlanBlocksShellTest, TheFileMenuOpensThePhotoImportOnTheProject) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  Frame();  // the program's windows exist before the import window opens over them
  const std::vector<MenuEntry> menu = shell_.mainMenu.FileMenuEntries();
  const MenuEntry* item = FindMenuEntry(menu, "lmtr.menu.file.import_photo");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->enabled);
  EXPECT_EQ(item->tooltip, "lmtr.menu.file.import_photo_tip");
  item->action();
  EXPECT_TRUE(shell_.projectWindows.blocks.PhotoImport().openPending);
  EXPECT_TRUE(shell_.projectWindows.blocks.AwaitingImport().empty());
  EXPECT_FALSE(fs::exists(folder_ / "dataset" / "blocchi" / "blocco_3"));
  Frame();
  EXPECT_TRUE(shell_.projectWindows.blocks.PhotoImport().formOpen);
  ::testing::internal::GetCapturedStderr();
}

// The drawing of a Lumetra64 project made into this one is imported once the
// drawing is ready and no job runs, then forgotten.
TEST_F(PlanBlocksShellTest, ALegacyDrawingWaitsForTheReadyDrawingThenIsImportedOnce) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  std::vector<fs::path> imported;
  shell_.drawingWindows.transferDialogs.Transfer().beginImport = [&imported](const fs::path& path) -> std::unique_ptr<BackgroundJob> {
    imported.push_back(path);
    return nullptr;
  };
  const fs::path drawing = folder_ / "old" / "job.zav";
  shell_.projectWindows.newProjectFlow.KeepLegacyDrawing(drawing);
  shell_.modalJob = std::make_unique<BackgroundJob>(
      "wait", [](BackgroundJob::Progress&) { return BackgroundJob::Result{true, "", 0}; }, nullptr);
  shell_.projectWindows.newProjectFlow.ImportLegacyDrawingStep();
  EXPECT_TRUE(imported.empty());
  shell_.modalJob.reset();
  shell_.projectWindows.newProjectFlow.ImportLegacyDrawingStep();
  EXPECT_EQ(imported, std::vector<fs::path>{drawing});
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.LegacyDrawing().empty());
  shell_.projectWindows.newProjectFlow.ImportLegacyDrawingStep();
  EXPECT_EQ(imported.size(), 1u);
  ::testing::internal::GetCapturedStderr();
}

// Zoom window: a drag of 3 pixels keeps the tool on, a real one frames it and
// ends the tool; Escape ends a tool that is on.
TEST_F(PlanBlocksShellTest, ZoomWindowByDraggingOnThePlan) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 centre = PointerOnPlanCentre();
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(106));
  EXPECT_EQ(shell_.statusText, "Zoom window: drag a rectangle with the left button (Esc to cancel).");
  const auto drag = [&](float dx, float dy) {
    io.MousePos = centre;
    io.MouseDown[0] = true;
    Frame();
    io.MousePos = ImVec2(centre.x + dx, centre.y + dy);
    Frame();
    io.MouseDown[0] = false;
    Frame();
  };
  const PlanRect before = View();
  drag(3, 40);
  EXPECT_TRUE(shell_.plan.view.ZoomWindowTool()) << "3 pixels in x";
  EXPECT_NEAR(View().Width(), before.Width(), 1e-9 * before.Width());
  drag(80, 40);
  EXPECT_FALSE(shell_.plan.view.ZoomWindowTool());
  EXPECT_LT(View().Width(), 0.5 * before.Width());
  // The pan tool stays on until Escape.
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(112));
  EXPECT_TRUE(shell_.plan.view.PanTool());
  io.KeyMap[ImGuiKey_Escape] = 27;
  io.KeysDown[27] = true;
  Frame();
  io.KeysDown[27] = false;
  EXPECT_FALSE(shell_.plan.view.PanTool());
  EXPECT_EQ(shell_.statusText, "Zoom / pan ended.");
  ::testing::internal::GetCapturedStderr();
}

// The pan tool moves the plan with the pointer and paints the drawing anew at
// every step of the drag, not a shifted copy of the picture it started from;
// its start is a previous view.
TEST_F(PlanBlocksShellTest, ThePanToolPaintsThePlanAtEveryStepOfTheDrag) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 centre = PointerOnPlanCentre();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  auto painted = [view] {
    PlanRect r;
    EXPECT_TRUE(view->GetPaintedRect(r.xmin, r.ymin, r.xmax, r.ymax));
    return r;
  };
  // A line across the whole plan, far beyond it on both sides.
  const DrafcoreApi* api = view->Api();
  ASSERT_TRUE(api && api->CadAddLine);
  api->CadAddLine(view->Drawing(), -1e5, 50, 0, 1e5, 50, 0);
  view->RequestRepaint();
  Frame();
  const PlanRect before = painted();
  ASSERT_FALSE(before.Empty());
  auto drawnFrom = [view] {
    int32_t w = 0, h = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EXPECT_TRUE(view->TextureContent(w, h, x0, y0, x1, y1));
    return std::array<int32_t, 3>{x0, x1, w};
  };
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(112));
  const size_t history = shell_.plan.view.HistorySize();
  io.MouseDown[0] = true;
  Frame();
  EXPECT_TRUE(shell_.plan.view.Dragging());
  EXPECT_EQ(shell_.plan.view.HistorySize(), history + 1) << "the view before the pan";
  io.MousePos = ImVec2(centre.x + 60, centre.y + 30);
  Frame();
  Frame();  // still held, the pointer still
  const PlanRect shown = View();
  EXPECT_LT(shown.xmin, before.xmin - 0.02 * before.Width()) << "the drawing follows the pointer to the right";
  EXPECT_GT(shown.ymin, before.ymin + 0.01 * before.Height()) << "and down";
  const PlanRect during = painted();
  EXPECT_NEAR(during.xmin, shown.xmin, 1e-6 * before.Width()) << "painted at the moved view while held";
  EXPECT_NEAR(during.ymax, shown.ymax, 1e-6 * before.Height());
  const auto [from, to, width] = drawnFrom();
  EXPECT_EQ(from, 0) << "the line is drawn into the part of the plan the drag brought into sight";
  EXPECT_EQ(to, width);
  io.MouseDown[0] = false;
  Frame();
  EXPECT_FALSE(shell_.plan.view.Dragging());
  EXPECT_TRUE(shell_.plan.view.PanTool()) << "the pan tool stays on after a drag";
  ::testing::internal::GetCapturedStderr();
}

// A drawing left inside a block's orientation by an older project becomes the
// project's own, once; the orientation keeps its copy.
TEST_F(PlanBlocksShellTest, TheDrawingOfAnOrientationBecomesTheProjects) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  const std::string inOrientation = "dataset/orientamenti/o1/cad/drawing.vec";
  std::string error;
  ASSERT_TRUE(shell_.session.CarryDrawing(inOrientation, false, &error)) << error;
  ASSERT_EQ(shell_.project->manifest.cad.path, inOrientation);
  ASSERT_FALSE(fs::exists(folder_ / "cad" / "drawing.vec"));
  Frame();
  EXPECT_EQ(shell_.project->manifest.cad.path, "cad/drawing.vec");
  EXPECT_TRUE(fs::exists(folder_ / "cad" / "drawing.vec"));
  EXPECT_TRUE(fs::exists(folder_ / inOrientation));
  EXPECT_TRUE(shell_.DrawingReady());
  EXPECT_EQ(shell_.statusText, "The drawing is now the project's, one for all the blocks.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[blocks] the drawing " + inOrientation + " is now the project's cad/drawing.vec"));
}


// A reference drawing far from the blocks: the operator is told once how far
// it lies, Zoom Extents and the Overview stay on the blocks, and when it is
// removed a plan left on its distant extent comes back to the blocks.
TEST_F(PlanBlocksShellTest, AFarReferenceDrawingIsToldAndLeftOutOfExtentsAndOverview) {
  ASSERT_NO_FATAL_FAILURE(AddFarReferenceDrawing({{100, 100, 300, 200}}));
  std::string error;
  const std::string told = shell_.statusText;
  EXPECT_THAT(told, ::testing::HasSubstr("far job"));
  EXPECT_THAT(told, ::testing::HasSubstr("4998 km"));
  EXPECT_EQ(std::count(shell_.drawingWindows.cadLine.history.begin(), shell_.drawingWindows.cadLine.history.end(), told), 1);
  Frame();
  EXPECT_EQ(std::count(shell_.drawingWindows.cadLine.history.begin(), shell_.drawingWindows.cadLine.history.end(), told), 1) << "told once";

  ZoomExtents(shell_);
  PlanRect framed = View();
  EXPECT_LT(framed.xmax, 10000) << "Zoom Extents stays on the blocks";
  EXPECT_LE(framed.xmin, 0);
  EXPECT_GE(framed.xmax, 6000);
  ASSERT_TRUE(shell_.plan.nearBlock.Find().nearDrawing);
  EXPECT_LT(shell_.plan.nearBlock.Find().nearDrawing->xmax, 1000) << "the Overview gets the drawing near the blocks";

  // The plan left far away, then the reference removed.
  shell_.plan.view.SetView({2.9e6, 3.9e6, 3.1e6, 4.1e6}, "test");
  const DrawingLevelsHost host = shell_.drawingWindows.cadPanels.LevelsHost();
  alventokits::drawingstack::DrawingTree tree = alventokits::drawingstack::LoadDrawingTree(folder_, nullptr);
  std::string id;
  for (const auto& level : tree.levels)
    if (level.state == alventokits::drawingstack::LevelState::Reference) id = level.id;
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(tree.Remove(id, &error)) << error;
  ASSERT_TRUE(host.apply(tree, &error)) << error;
  for (int i = 0; i < 10; ++i) Frame();
  ASSERT_TRUE(shell_.DrawingReady());
  EXPECT_TRUE(shell_.plan.nearBlock.WarnedFarReferences().empty());
  framed = View();
  EXPECT_LT(framed.xmax, 10000) << "back on the blocks";
  EXPECT_GT(framed.xmax, 0);
}

// The operator's own far objects outnumber those near the blocks while a
// reference drawing lies far too: the frame keeps the operator's objects and
// leaves out only the reference, and the operator is told about the reference,
// not that the own objects were left out.
TEST_F(PlanBlocksShellTest, OwnFarObjectsBesideAFarReferenceStayInTheFrame) {
  ASSERT_NO_FATAL_FAILURE(AddFarReferenceDrawing(
      {{100, 100, 300, 200}, {200000, 0, 200010, 10}, {200020, 0, 200030, 10}, {200040, 0, 200050, 10}}));
  ZoomExtents(shell_);
  const PlanRect framed = View();
  EXPECT_GE(framed.xmax, 200050) << "the operator's far objects stay in the frame";
  EXPECT_LT(framed.xmax, 1e6) << "the reference stays out";
  EXPECT_THAT(shell_.statusText, ::testing::HasSubstr("far job"));
  EXPECT_THAT(shell_.statusText, ::testing::Not(::testing::HasSubstr("left out of the frame")));
}

}  // namespace
}  // namespace lumetra
