// The photo relink as the shell runs it: offered once per block key for a
// block whose stereo images the plan's check did not find, a chosen folder
// searched, block.json rewritten.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/app_shell.h"
#include "app/shell/photo_relink.h"
#include "app/shell/photo_relink_window.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two photographs whose stereo images were saved in a folder that is gone.
pg::PhotoBlock BlockOfMovedPhotographs() {
  pg::PhotoBlock block;
  for (const char* name : {"IMG_1.tif", "img_2.tif"}) {
    pg::BlockImage image;
    image.label = name;
    image.stereoPath = "/elsewhere/cache/" + std::string(name);
    block.images.push_back(image);
  }
  return block;
}

TEST(PhotoRelinkShell, OfferedOnceSearchedAndTheBlockRewritten) {
  TestFolder home, tmp;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  ::setenv("QV3D_DRAFCORE", (home / "no-engine.so").c_str(), 1);
  const fs::path folder = tmp / "copied";
  fs::create_directories(folder);
  auto made = project::Qv3dProject::Create(folder, "copied");
  ASSERT_TRUE(made && made->Save());
  const pg::PhotoBlock block = BlockOfMovedPhotographs();
  fs::create_directories(project::ProjectLayout::OrientationFolder(folder, "run1"));
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(folder, "run1"));
  const fs::path blockJson = project::ProjectLayout::ActiveBlockJsonPath(folder);
  ASSERT_FALSE(blockJson.empty());
  fs::create_directories(blockJson.parent_path());
  ASSERT_TRUE(block.Write(blockJson));
  // The block's navigation surface, made before the photographs moved.
  surface::CoarseSurface old;
  old.step = 10;
  old.cols = old.rows = 2;
  old.z = {1, 1, 1, 1};
  old.flags = {1, 1, 1, 1};
  old.nodes = old.covered = old.measured = 4;
  old.blockStamp = surface::BlockStamp(blockJson);
  std::string why;
  ASSERT_TRUE(surface::WriteCoarseSurface(old, project::ProjectLayout::SurfaceJsonPath(blockJson.parent_path()), &why))
      << why;
  for (const char* name : {"img_1.tif", "sub/IMG_2.TIF"}) {
    fs::create_directories((tmp / "found" / name).parent_path());
    std::ofstream(tmp / "found" / name) << "tif";
  }

  ImGuiTestContext ui;
  AppShell shell;
  shell.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell.ProjectOpen());
  shell.stereo.panel->block = block;
  shell.stereo.panel->blockFile = blockJson;
  shell.stereo.surfaces.UpdateReferenceSurface();
  const surface::CoarseSurface* before = shell.stereo.surfaces.NavigationCoarseSurface();
  ASSERT_NE(before, nullptr);
  // The question waits for the plan's check of the photographs, made with the
  // drawing open; the search runs all the same for a folder chosen.
  ui.Frame([&] { shell.projectWindows.relink.Draw(); });
  EXPECT_FALSE(shell.projectWindows.relink.IsOpen());
  // The dataset's description, judged for this block.json before the photographs were found.
  const fs::path datasetJson = project::ProjectLayout::ActiveDatasetJsonPath(folder);
  std::ofstream(datasetJson) << "{}";
  fs::last_write_time(datasetJson, fs::last_write_time(blockJson) + std::chrono::seconds(5));
  shell.projectWindows.datasetAfterImport.Update();
  ASSERT_FALSE(shell.projectWindows.datasetAfterImport.JudgedKey().empty());

  // The folder as the dialog answers it.
  shell.projectWindows.relink.FolderChosen(tmp / "found");
  lumetra::testing::WaitUntil(
      [&] { return !shell.projectWindows.relink.Searching() && !shell.projectWindows.relink.Message().empty(); },
      [&] { ui.Frame([&] { shell.projectWindows.relink.Draw(); }); });
  EXPECT_THAT(shell.projectWindows.relink.Message(), HasSubstr("All 2 photographs found"));
  const std::optional<pg::PhotoBlock> rewritten = pg::ReadPhotoBlock(blockJson);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(fs::path(rewritten->images[0].stereoPath), tmp / "found" / "img_1.tif");
  EXPECT_EQ(fs::path(rewritten->images[1].stereoPath), tmp / "found" / "sub" / "IMG_2.TIF");
  // The surface and its mosaic made from the old paths are dropped, and made
  // again for the block (block.json kept its time, so its stamp still matches).
  EXPECT_EQ(shell.stereo.surfaces.NavigationCoarseSurface(), nullptr);
  EXPECT_EQ(shell.stereo.panel->surface, nullptr);
  shell.stereo.surfaces.UpdateReferenceSurface();
  EXPECT_NE(shell.stereo.surfaces.NavigationCoarseSurface(), nullptr);
  // The dataset's description is judged again for the block with its photographs.
  EXPECT_TRUE(shell.projectWindows.datasetAfterImport.JudgedKey().empty());
  shell.CloseProject();
  ::unsetenv("QV3D_DRAFCORE");
}

// A search answered with nothing found, its window closed before the end:
// "Another folder..." brings the question back, which speaks of the missing
// photographs only once the check of the block shown has finished.
TEST(PhotoRelinkShell, AnotherFolderAsksAgainAndTheQuestionWaitsForTheCheck) {
  TestFolder tmp;
  fs::create_directories(tmp / "empty" / "sub");
  std::ofstream(tmp / "empty" / "sub" / "other.tif") << "tif";
  ImageStereoPanel stereo;
  stereo.block = BlockOfMovedPhotographs();
  std::optional<PhotoCheckSummary> check;
  PhotoRelinkWindow::Host host;
  host.projectFolder = [&] { return tmp / "project"; };
  host.modalJobRunning = [] { return false; };
  host.window = [] { return nullptr; };
  host.setStatus = [](const std::string&) {};
  host.reloadBlock = [](const fs::path&) {};
  host.photoCheck = [&] { return check; };
  PhotoRelinkWindow relink(stereo, host);

  ImGuiTestContext ui;
  const auto draw = [&] { relink.Draw(); };
  relink.FolderChosen(tmp / "empty");
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return !relink.Searching() && !relink.Message().empty(); },
                                          [&] { ui.Frame(draw); }));
  EXPECT_THAT(relink.Message(), HasSubstr("there is no photograph with the project's file names"));
  EXPECT_FALSE(relink.IsOpen());
  const ImVec2 another = ui.FindItem("###PhotoRelink", Translate("lmtr.relink.another"), draw);
  ASSERT_GE(another.x, 0);
  ui.Click(another, draw);
  EXPECT_TRUE(relink.Message().empty());
  EXPECT_TRUE(relink.IsOpen());
  EXPECT_TRUE(relink.Question().empty());

  check = PhotoCheckSummary{"block key", 1, 2, "/elsewhere/cache"};
  ui.Frame(draw);
  EXPECT_THAT(relink.Question(), HasSubstr("1 of its 2 photographs are not where they were saved"));
  check.reset();
  ui.Frame(draw);
  EXPECT_TRUE(relink.Question().empty());
  EXPECT_TRUE(relink.IsOpen());
}

// With the drawing open the plan checks the photographs' places too: once they
// are found, its check is made again and no longer reports them missing.
class PhotoRelinkPlanTest : public EngineShellTest {};

TEST_F(PhotoRelinkPlanTest, ThePlanStopsReportingPhotographsThatWereFound) {
  if (IsSkipped()) return;
  const fs::path folder = projects_ / "moved";
  fs::path blockJson;
  ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder, "moved", blockJson));
  for (const char* name : {"a.tif", "b.tif"}) {
    fs::create_directories(projects_ / "found");
    std::ofstream(projects_ / "found" / name) << "tif";
  }
  shell_.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return shell_.plan.guide.PhotographsNotFound() == 2; },
                                          [&] { Frame(); }));
  Frame();
  EXPECT_TRUE(shell_.projectWindows.relink.IsOpen());
  EXPECT_EQ(shell_.projectWindows.relink.Missing(), 2);
  // "Later": the same block is not asked again.
  shell_.projectWindows.relink.Close();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(shell_.projectWindows.relink.IsOpen());
  // The project closed and opened again: its block is the one already asked,
  // so the window does not offer itself again, though the check reports the
  // photographs missing once more.
  shell_.CloseProject();
  shell_.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(lumetra::testing::WaitUntil(
      [&] { return shell_.plan.guide.PhotographsNotFound() == 2 && shell_.modalJob == nullptr; }, [&] { Frame(); }));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(shell_.projectWindows.relink.IsOpen());
  // Opened by the operator (the open's two halves), the project is asked
  // again about the same block.
  shell_.OpenProject(folder);
  EXPECT_TRUE(lumetra::testing::WaitUntil([&] { return shell_.projectWindows.relink.IsOpen(); }, [&] { Frame(); },
                                          std::chrono::milliseconds(5), std::chrono::seconds(60)));
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  shell_.projectWindows.relink.Close();
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_FALSE(shell_.projectWindows.relink.IsOpen());
  // A block.json written again (another orientation, a rewritten block) is
  // another block key: once the plan has checked it, the question comes back.
  fs::last_write_time(blockJson, fs::last_write_time(blockJson) + std::chrono::seconds(10));
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return shell_.projectWindows.relink.IsOpen(); }, [&] { Frame(); },
                                          std::chrono::milliseconds(5), std::chrono::seconds(60)));
  EXPECT_EQ(shell_.projectWindows.relink.Missing(), 2);

  shell_.projectWindows.relink.FolderChosen(projects_ / "found");
  ASSERT_TRUE(lumetra::testing::WaitUntil(
      [&] { return !shell_.projectWindows.relink.Searching() && !shell_.projectWindows.relink.Message().empty(); },
      [&] { Frame(); }));
  EXPECT_THAT(shell_.projectWindows.relink.Message(), HasSubstr("All 2 photographs found"));
  EXPECT_TRUE(lumetra::testing::WaitUntil([&] { return shell_.plan.guide.PhotographsNotFound() == 0; },
                                          [&] { Frame(); }, std::chrono::milliseconds(5), std::chrono::seconds(60)));
}

}  // namespace
}  // namespace lumetra
