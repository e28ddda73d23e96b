// The project triage inside the shell: when a new project reaches the triage
// window, what the facts say, and the menu entry that shows the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include "base/json.h"

#include "app/assistant/data_graph.h"
#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/shell/app_shell_triage.h"
#include "app/shell/blocked_job_test.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "project/storage.h"
#include "pg/photo_block.h"
#include "base/path_text.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class TriageShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    folder_ = projects_ / "survey";
    ASSERT_TRUE(project::Qv3dProject::Create(folder_, "survey"));
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
  // Frames of the triage driver until the window has the project; the count.
  int FramesUntilHandedOver(int limit) {
    for (int i = 1; i <= limit; ++i) {
      ui_.Frame([&] { shell_.projectWindows.triageWindow.Draw(); });
      if (shell_.projectWindows.triageWindow.Made() && SameFolder(shell_.projectWindows.triageWindow.Made()->folder, folder_)) return i;
    }
    return -1;
  }
  fs::path folder_;
};

TEST_F(TriageShellTest, ProjectWithoutBlockArrivesAfterTheWaitWithoutBlockFacts) {
  if (NotSetUp()) return;
  shell_.stereo.blockFolder.clear();  // the stereo view never loads a block here
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FramesUntilHandedOver(700), 601);
  EXPECT_TRUE(shell_.projectWindows.triageWindow.Made()->open);
  EXPECT_EQ(shell_.projectWindows.triageWindow.Made()->job, nullptr) << "no consent: nothing is sent";
  EXPECT_EQ(shell_.projectWindows.triageWindow.Made()->facts.value("oriented", true), false);
  EXPECT_EQ(shell_.projectWindows.triageWindow.Made()->facts.value("measuredGroundPoints", -1), 0);
  EXPECT_EQ(shell_.projectWindows.triageWindow.Made()->activities.size(), 10u);
  // Closed by its close button, shown again unchanged by the menu entry.
  // The entry carries the window's check mark: off while closed, on once shown.
  shell_.projectWindows.triageWindow.Made()->open = false;
  const std::vector<MenuEntry> hidden = shell_.mainMenu.FileMenuEntries();
  const MenuEntry* closed = FindMenuEntry(hidden, "lmtr.triage.menu");
  ASSERT_NE(closed, nullptr);
  EXPECT_TRUE(closed->checkable);
  EXPECT_FALSE(closed->checked);
  for (const MenuEntry& e : shell_.mainMenu.FileMenuEntries()) {
    if (e.key == "lmtr.triage.menu") {
      ASSERT_TRUE(e.enabled);
      e.action();
    }
  }
  EXPECT_TRUE(shell_.projectWindows.triageWindow.Made()->open);
  const std::vector<MenuEntry> shown = shell_.mainMenu.FileMenuEntries();
  ASSERT_NE(FindMenuEntry(shown, "lmtr.triage.menu"), nullptr);
  EXPECT_TRUE(FindMenuEntry(shown, "lmtr.triage.menu")->checked);
  // Closing the project reaches the window on the next frame.
  shell_.CloseProject();
  ui_.Frame([&] { shell_.projectWindows.triageWindow.Draw(); });
  EXPECT_TRUE(shell_.projectWindows.triageWindow.Made()->folder.empty());
  EXPECT_FALSE(shell_.projectWindows.triageWindow.Made()->open);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The data graph of the window: images missing, the empty drawing optional.
  EXPECT_THAT(log, HasSubstr("[graph] images=missing(import_orientation) camera=missing(aerial_triangulation)"));
  EXPECT_THAT(log, HasSubstr("drawing=optional(import_cad)"));
}

// The drawing box counts the entities of the open drawing's layers, leaving
// out the cloud's bounds layer whatever the case of its name and erased
// entities: a drawing holding only the bounds is empty.
TEST_F(TriageShellTest, DrawingBoxLeavesOutTheCloudBounds) {
  if (NotSetUp()) return;
  const DrafcoreApi* api = shell_.CadView()->Api();
  CadDwg drawing = shell_.CadView()->Drawing();
  ASSERT_TRUE(api && drawing && api->CadAddLayer && api->CadGetCurLayer && api->CadSetCurLayer && api->CadAddLine &&
              api->CadEntityErase);
  ProjectTriageWindow::ImageCountCache images;
  const auto drawingBox = [&] {
    const DataGraphFacts facts = TriageGraphFacts(shell_, images);
    for (const DataGraphNode& n : BuildDataGraphNodes(facts))
      if (n.id == "drawing") return std::make_pair(facts.entityCount, n.detail);
    return std::make_pair(int64_t{-2}, std::string());
  };
  EXPECT_EQ(drawingBox(), std::make_pair(int64_t{0}, std::string("Empty: draw in stereo or import a map")));

  const CadLayer base = api->CadGetCurLayer(drawing);
  const CadLayer bounds = api->CadAddLayer(drawing, "qv3d_cloud_bounds", 1, 0, -1);
  ASSERT_TRUE(bounds);
  api->CadSetCurLayer(drawing, bounds);
  api->CadAddLine(drawing, 0, 0, 0, 10, 0, 0);
  api->CadAddLine(drawing, 0, 0, 0, 0, 10, 0);
  EXPECT_EQ(drawingBox().first, 0);

  api->CadSetCurLayer(drawing, base);
  api->CadAddLine(drawing, 0, 0, 0, 10, 10, 0);
  CadEnt erased = api->CadAddLine(drawing, 5, 0, 0, 10, 10, 0);
  ASSERT_TRUE(erased);
  api->CadEntityErase(erased, 1);
  EXPECT_EQ(drawingBox(), std::make_pair(int64_t{1}, std::string("1 entities")));
}

// A modal job while the triage waits for the block holds the wait where it was.
TEST_F(TriageShellTest, ModalJobHoldsTheWaitForTheBlock) {
  if (NotSetUp()) return;
  shell_.stereo.blockFolder.clear();
  EXPECT_EQ(FramesUntilHandedOver(300), -1);
  std::atomic<bool> release{false};
  shell_.modalJob = BlockedJob(release);
  EXPECT_EQ(FramesUntilHandedOver(500), -1);
  release = true;
  shell_.modalJob.reset();
  EXPECT_EQ(FramesUntilHandedOver(400), 301);
}

TEST_F(TriageShellTest, OpenTriangulationKeepsTheWindowClosed) {
  if (NotSetUp()) return;
  shell_.stereo.blockFolder = folder_;  // as when the stereo view has this project's block
  shell_.triangulationWindows.Open({});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FramesUntilHandedOver(5), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell_.projectWindows.triageWindow.Made()->open);
  EXPECT_THAT(log, HasSubstr("[triage] not shown: the triangulation of the project is open"));
}

// The triangulation's result window counts as the triangulation being open,
// as its settings do.
TEST_F(TriageShellTest, TriangulationResultKeepsTheWindowClosed) {
  if (NotSetUp()) return;
  shell_.stereo.blockFolder = folder_;
  triangulation::AerialTriangulationDialog& dialog = shell_.triangulationWindows.EnsureDialog();
  dialog.openRequest = dialog.showSettings = false;
  dialog.showResult = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FramesUntilHandedOver(5), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell_.projectWindows.triageWindow.Made()->open);
  EXPECT_THAT(log, HasSubstr("[triage] not shown: the triangulation of the project is open"));
}

// What the window may start with the project and its drawing open, in the
// catalogue's order, and what starting each does.
TEST_F(TriageShellTest, StartableActivitiesAndWhatStartingThemOpens) {
  if (NotSetUp()) return;
  const std::vector<std::string> always = {"aerial_triangulation", "dense_dsm_ortho", "map_update", "import_cad",
                                           "accuracy", "import_orientation", "export_gis"};
  EXPECT_EQ(TriageStartable(shell_), always);
  std::atomic<bool> release{false};
  shell_.modalJob = BlockedJob(release);
  EXPECT_EQ(TriageStartable(shell_), (std::vector<std::string>{"aerial_triangulation", "dense_dsm_ortho", "accuracy",
                                                                "import_orientation", "export_gis"}));
  release = true;
  shell_.modalJob.reset();

  // A block in the stereo view adds the ground points after the triangulation.
  pg::PhotoBlock block;
  block.images.resize(2);
  block.images[0].sourcePath = base::PathToUtf8(folder_ / "photos" / "a.jpg");
  shell_.stereo.panel->block = block;
  std::vector<std::string> withBlock = always;
  withBlock.insert(withBlock.begin() + 1, "ground_control");
  EXPECT_EQ(TriageStartable(shell_), withBlock);

  // Without a triangulation run of the project, the triangulation opens on
  // the folder of the block's first image.
  StartTriageActivity(shell_, "aerial_triangulation");
  const triangulation::AerialTriangulationDialog* at = shell_.triangulationWindows.Dialog();
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(at->IsOpen());
  EXPECT_EQ(at->settings.images, base::PathToUtf8(folder_ / "photos"));
  StartTriageActivity(shell_, "ground_control");
  EXPECT_TRUE(shell_.triangulationWindows.GroundPointsOpen());
  StartTriageActivity(shell_, "dense_dsm_ortho");
  EXPECT_TRUE(shell_.denseWindows.PanelOpen());
  StartTriageActivity(shell_, "accuracy");
  EXPECT_TRUE(shell_.terrainWindows.AccuracyOpen());
  StartTriageActivity(shell_, "no_such_activity");  // starts nothing
  shell_.stereo.panel->block.reset();
}

// An import closes the drawing while it writes into it: the window keeps the
// project, and one the operator closed does not come back by itself when the
// drawing opens again.
TEST_F(TriageShellTest, DrawingImportIsNotANewProject) {
  if (NotSetUp()) return;
  shell_.stereo.blockFolder = folder_;
  ASSERT_EQ(FramesUntilHandedOver(5), 1);
  shell_.projectWindows.triageWindow.Made()->open = false;
  std::string error;
  ASSERT_TRUE(shell_.session.SuspendDrawingForImport(&error)) << error;
  ui_.Frame([&] { shell_.projectWindows.triageWindow.Draw(); });
  EXPECT_TRUE(SameFolder(shell_.projectWindows.triageWindow.Made()->folder, folder_));
  ASSERT_TRUE(shell_.session.ResumeDrawing(&error)) << error;
  ui_.Frame([&] { shell_.projectWindows.triageWindow.Draw(); });
  EXPECT_TRUE(SameFolder(shell_.projectWindows.triageWindow.Made()->folder, folder_));
  EXPECT_FALSE(shell_.projectWindows.triageWindow.Made()->open);
}

}  // namespace
}  // namespace lumetra
