// The image orientation through the shell: a run made outside a project asks
// from its result window for a project on its results, and the new-project
// window opens on them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/engine_shell_test.h"
#include "app/stereo/stereo_navigation.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/at_run.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

class TriangulationShellTest : public EngineShellTest {
 protected:
  // Opens a project of two images whose drawing is ready (call through
  // ASSERT_NO_FATAL_FAILURE).
  void OpenTwoImageProject() {
    std::filesystem::path blockJson;
    ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(projects_ / "visit", "visit", blockJson));
    shell_.projectWindows.FinishOpenProject(projects_ / "visit", "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
};

TEST_F(TriangulationShellTest, AProjectFromARunOutsideAProjectOpensTheNewProjectWindow) {
  if (NotSetUp()) return;
  const std::filesystem::path results = projects_ / "at", images = projects_ / "photos";
  std::filesystem::create_directories(results);
  std::filesystem::create_directories(images);
  shell_.triangulationWindows.EnsureDialog();
  shell_.triangulationWindows.Dialog()->projectFromRun = triangulation::AerialTriangulationDialog::ProjectFromRun{results, images};
  ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
  EXPECT_FALSE(shell_.triangulationWindows.Dialog()->projectFromRun);
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.Dialog().open);
}

// "Orient and create the project": the project is made and its orientation
// starts without a second Start.
TEST_F(TriangulationShellTest, OrientAndCreateStartsTheOrientation) {
  if (NotSetUp()) return;
  const std::filesystem::path images = projects_ / "photos", program = projects_ / "fake_trianor";
  std::filesystem::create_directories(images);
  std::ofstream(images / "a.jpg") << "jpeg";
  std::ofstream(images / "b.jpg") << "jpeg";
  std::ofstream(program) << "#!/bin/sh\n"
                            "while [ $# -gt 0 ]; do case \"$1\" in --out) out=\"$2\"; shift;; esac; shift; done\n"
                            ": > \"$out/started\"\nexit 1\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  shell_.triangulationWindows.EnsureDialog();
  shell_.triangulationWindows.Dialog()->programPath = program;
  NewProjectDialog::CreateOrder order;
  order.folder = projects_.path();
  order.name = "flight";
  order.triangulationImages = images;
  ASSERT_TRUE(shell_.projectWindows.newProjectFlow.Create(order));
  bool started = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !started && std::chrono::steady_clock::now() < until;) {
    ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
    started = !shell_.triangulationWindows.Dialog()->atFolder.empty() && std::filesystem::exists(shell_.triangulationWindows.Dialog()->atFolder / "started");
  }
  EXPECT_TRUE(started);
  EXPECT_FALSE(shell_.triangulationWindows.Dialog()->startWhenReady);
}

// "Orient and create the project" on photographs whose folder's name is not
// UTF-8 (a Latin-1 "\xe9" copied from another system): the project is made,
// and the orientation, which names the folder to trianor as UTF-8, says why it
// does not open instead of starting.
TEST_F(TriangulationShellTest, OrientAndCreateOnAFolderWhoseNameIsNotUtf8SaysWhy) {
  if (NotSetUp()) return;
  const std::filesystem::path images = projects_ / "foto_\xe9";
  std::filesystem::create_directories(images);
  std::ofstream(images / "a.jpg") << "jpeg";
  NewProjectDialog::CreateOrder order;
  order.folder = projects_.path();
  order.name = "flight";
  order.triangulationImages = images;
  ASSERT_TRUE(shell_.projectWindows.newProjectFlow.Create(order));
  EXPECT_FALSE(shell_.session.FolderIfOpen().empty());
  ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
  EXPECT_NE(shell_.statusText.find("this folder's name is not UTF-8 text: " + images.native()), std::string::npos)
      << shell_.statusText;
  ASSERT_NE(shell_.triangulationWindows.Dialog(), nullptr);
  EXPECT_FALSE(shell_.triangulationWindows.Dialog()->IsOpen());
  EXPECT_FALSE(shell_.triangulationWindows.Dialog()->startWhenReady);
}

// A project run that ends while its project is not the open one: its block
// is not imported into whatever is open, and the operator is told where it is.
TEST_F(TriangulationShellTest, ABlockOfAnotherProjectIsNotImportedAndSaysWhere) {
  if (NotSetUp()) return;
  const std::filesystem::path project = projects_ / "elsewhere", at = projects_ / "elsewhere_at";
  std::filesystem::create_directories(at);
  std::ofstream(at / "summary.json") << "{\"ok\": true, \"images\": 2, \"oriented\": 2}";
  shell_.triangulationWindows.EnsureDialog();
  shell_.triangulationWindows.Dialog()->runProjectFolder = project;
  shell_.triangulationWindows.Dialog()->atFolder = at;
  shell_.triangulationWindows.Dialog()->FinishRun(0);
  ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
  EXPECT_FALSE(shell_.triangulationWindows.Dialog()->TakeImportOrder());
  EXPECT_NE(shell_.statusText.find("not imported"), std::string::npos) << shell_.statusText;
  EXPECT_NE(shell_.statusText.find(PathToUtf8(at / "colmap")), std::string::npos) << shell_.statusText;
}

// The menu opens the orientation of a project never oriented on the folder of
// its block's first image; once the dialog has opened on a folder, on that one.
TEST_F(TriangulationShellTest, TheMenuOpensOnTheFirstImagesFolderThenOnTheLastOne) {
  if (NotSetUp()) return;
  std::filesystem::path project;
  ASSERT_NO_FATAL_FAILURE(MakeJobProject(project));
  shell_.projectWindows.FinishOpenProject(project, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  const std::filesystem::path photos = projects_ / "voli" / "foto 1", other = projects_ / "voli" / "foto 2";
  pg::PhotoBlock block;
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
    pg::BlockImage image;
    image.label = name;
    image.sourcePath = PathToUtf8(photos / name);
    block.images.push_back(image);
  }
  shell_.stereo.panel->block = block;
  ASSERT_TRUE(triangulation::ReadAtImagesFolder(project).empty());
  shell_.triangulationWindows.Open({});
  ASSERT_NE(shell_.triangulationWindows.Dialog(), nullptr);
  EXPECT_EQ(shell_.triangulationWindows.Dialog()->settings.images, PathToUtf8(photos));
  // The folder opened on is kept for the next time.
  EXPECT_EQ(triangulation::ReadAtImagesFolder(project), photos);
  ASSERT_TRUE(triangulation::WriteAtImagesFolder(project, PathToUtf8(other)));
  shell_.triangulationWindows.Open({});
  EXPECT_EQ(shell_.triangulationWindows.Dialog()->settings.images, PathToUtf8(other));
}

// A run made for the open project, its folder spelled another way: the block
// goes into the project (its description first) through the photo import's
// own job, the bundle view opens, and the import's result window says how it
// went (here a run that left no model to read).
TEST_F(TriangulationShellTest, TheBlockOfTheOpenProjectIsImportedHoweverItsFolderIsSpelled) {
  if (NotSetUp()) return;
  ASSERT_NO_FATAL_FAILURE(OpenTwoImageProject());
  const std::filesystem::path at = projects_ / "visit_at";
  std::filesystem::create_directories(at);
  std::ofstream(at / "summary.json") << "{\"ok\": true, \"images\": 2, \"oriented\": 2}";
  shell_.settings.bundleViewOpen = false;
  shell_.triangulationWindows.EnsureDialog();
  shell_.triangulationWindows.Dialog()->runProjectFolder = projects_ / "visit" / "";
  shell_.triangulationWindows.Dialog()->atFolder = at;
  shell_.triangulationWindows.Dialog()->FinishRun(0);
  ::testing::internal::CaptureStderr();
  ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[at] import of the oriented block into"), std::string::npos) << log;
  EXPECT_TRUE(shell_.modalJob != nullptr);
  EXPECT_TRUE(shell_.settings.bundleViewOpen);
  EXPECT_EQ(shell_.session.Project()->manifest.description, TranslateFormat("lmtr.at.description", 2, 2));
  // The job's worker is joined and its completion run before the project goes.
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] {
    ui_.Frame([&] {
      if (shell_.modalJob->Draw()) shell_.modalJob.reset();
    });
  }));
  const PhotoImportDialog& import = shell_.projectWindows.blocks.PhotoImport();
  EXPECT_TRUE(import.showResult);
  EXPECT_FALSE(import.lastOk);
  ASSERT_EQ(import.resultLines.size(), 1u);
  const std::string readFailed = Translate("lmtr.photo.err.read");
  EXPECT_EQ(import.resultLines[0].rfind(readFailed.substr(0, readFailed.find("%s")), 0), 0u) << import.resultLines[0];
}

// The point just visited is marked on the plan whatever windows are open: the
// ground points window need not be.
TEST_F(TriangulationShellTest, TheVisitedPointIsMarkedOnThePlanWithTheGroundPointsWindowClosed) {
  if (NotSetUp()) return;
  ASSERT_NO_FATAL_FAILURE(OpenTwoImageProject());
  ASSERT_FALSE(shell_.triangulationWindows.GroundPointsOpen());
  StereoNavigator& navigator = *shell_.stereo.navigator;
  const auto marked = [&] {
    int vertices = 0;
    ui_.Frame([&] {
      ImDrawList* draw = ImGui::GetForegroundDrawList();
      const int before = draw->VtxBuffer.Size;
      shell_.triangulationWindows.DrawVisitMarksOnPlan(draw, 0, 0, 400, 300, PlanRect{450, 950, 550, 1050});
      vertices = draw->VtxBuffer.Size - before;
    });
    return vertices > 0;
  };
  EXPECT_FALSE(marked());
  navigator.target = {{500, 1000, 20}, "P1", StereoNavigator::Clock::now(), true, true};
  EXPECT_TRUE(marked());
  // Gone 8 s after the visit.
  navigator.target.time -= std::chrono::seconds(9);
  EXPECT_FALSE(marked());
}

// The visit window closes with the project's drawing, and stays closed.
TEST_F(TriangulationShellTest, TheVisitWindowClosesWithTheDrawing) {
  if (NotSetUp()) return;
  ASSERT_NO_FATAL_FAILURE(OpenTwoImageProject());
  Frame();
  shell_.plan.visit.Start();
  ASSERT_TRUE(shell_.stereo.navigator->visitWindowOpen) << shell_.statusText;
  shell_.CloseProject();
  Frame();
  EXPECT_FALSE(shell_.stereo.navigator->visitWindowOpen);
  shell_.projectWindows.FinishOpenProject(projects_ / "visit", "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  EXPECT_FALSE(shell_.stereo.navigator->visitWindowOpen);
}

// A run of the open project that ends well: its block goes into the project
// and the bundle view opens, asked in front.
TEST_F(TriangulationShellTest, AFinishedRunOfTheOpenProjectOpensTheBundleViewInFront) {
  if (NotSetUp()) return;
  const std::filesystem::path folder = projects_ / "oriented", at = projects_ / "oriented_at";
  std::filesystem::path blockJson;
  ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder, "Oriented", blockJson));
  shell_.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell_.ProjectOpen());
  Frame();
  ASSERT_FALSE(shell_.settings.bundleViewOpen);  // no orientation of its own yet
  std::filesystem::create_directories(at);
  std::ofstream(at / "summary.json") << "{\"ok\": true, \"images\": 2, \"oriented\": 2}";
  shell_.triangulationWindows.EnsureDialog();
  shell_.triangulationWindows.Dialog()->runProjectFolder = folder;
  shell_.triangulationWindows.Dialog()->atFolder = at;
  shell_.triangulationWindows.Dialog()->FinishRun(0);
  ui_.Frame([&] { shell_.triangulationWindows.Draw(); });
  EXPECT_TRUE(shell_.settings.bundleViewOpen);
  EXPECT_TRUE(shell_.triangulationWindows.BundleViewFocusRequested());
  // The import of a run without its COLMAP model ends with its error.
  lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); });
}

}  // namespace
}  // namespace lumetra
