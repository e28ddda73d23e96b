// Save project as in the shell over this build's engine: the refusals, a copy
// that carries the unsaved drawing and leaves the original alone, and a failed
// copy that leaves the chosen empty folder empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include "base/json.h"
#include <thread>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/background_job.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/fake_stereo_link.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SaveAsTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
  // Frames until the copy has ended and a pending open has finished.
  void RunCopy() {
    lumetra::testing::WaitUntil([&] { return !shell_.modalJob && !shell_.projectWindows.opening.Pending(); },
                                [&] { Frame(); });
    ASSERT_FALSE(shell_.modalJob);
  }
  void AddLine() {
    const DrafcoreApi* api = shell_.CadView()->Api();
    ASSERT_TRUE(api && api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadPutDirty);
    api->CadClearVertices();
    api->CadAddVertex(1, 2, 3, 0);
    api->CadAddVertex(4, 5, 6, 0);
    ASSERT_NE(api->CadAddPolyline(shell_.CadView()->Drawing(), 0, 0), nullptr);
    api->CadPutDirty(shell_.CadView()->Drawing(), 1);
  }
  int Entities() {
    const DrafcoreApi* api = shell_.CadView()->Api();
    return api->CadCountValidEntities(shell_.CadView()->Drawing());
  }

  fs::path folder_;
};

TEST_F(SaveAsTest, FoldersInsideAroundOrNotEmptyAreRefused) {
  if (IsSkipped()) return;
  fs::create_directories(projects_ / "full");
  std::ofstream(projects_ / "full" / "a.txt") << "a";
  struct Case {
    fs::path target;
    const char* words;
  };
  for (const Case& c : {Case{folder_ / "copy", "inside the project"}, Case{folder_ / ".copy", "inside the project"},
                        Case{projects_.path(), "inside the project"}, Case{folder_, "is not empty"},
                        Case{projects_ / "full", "is not empty"}}) {
    SCOPED_TRACE(c.target.string());
    shell_.statusText.clear();
    shell_.projectWindows.saveAs.Start(c.target);
    EXPECT_FALSE(shell_.modalJob);
    EXPECT_THAT(shell_.statusText, HasSubstr(c.words));
  }
  EXPECT_FALSE(fs::exists(folder_ / "copy"));
  EXPECT_FALSE(fs::exists(folder_ / ".copy"));
  EXPECT_EQ(shell_.projectWindows.saveAs.Blocker(), "");
}

TEST_F(SaveAsTest, TheCopyCarriesTheUnsavedDrawingAndTheOriginalStaysAsSaved) {
  if (IsSkipped()) return;
  const fs::path drawing = folder_ / "cad" / "drawing.vec";
  ASSERT_TRUE(fs::is_regular_file(drawing));
  const auto size = fs::file_size(drawing);
  const auto time = fs::last_write_time(drawing);
  AddLine();
  ASSERT_TRUE(shell_.session.HasUnsavedChanges());

  // The way the dialog answers: the folder goes into the slot the frame takes
  // (a folder chooser may end the path with a separator).
  shell_.projectWindows.saveAs.FolderChosen((projects_ / "job - copy").string() + "/");
  Frame();
  ASSERT_TRUE(shell_.modalJob);
  EXPECT_NE(shell_.projectWindows.saveAs.Blocker(), "");
  RunCopy();
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  EXPECT_EQ(shell_.ProjectFolder(), projects_ / "job - copy");
  EXPECT_THAT(shell_.statusText, HasSubstr("you are working in the copy"));
  EXPECT_EQ(Entities(), 1);
  EXPECT_FALSE(shell_.session.HasUnsavedChanges());
  EXPECT_EQ(shell_.session.Name(), "job - copy");
  EXPECT_TRUE(fs::is_regular_file(projects_ / "job - copy" / "dataset" / "block.json"));
  EXPECT_EQ(fs::file_size(drawing), size);
  EXPECT_EQ(fs::last_write_time(drawing), time);
  std::ifstream in(folder_ / "manifest.json");
  EXPECT_EQ(nlohmann::json::parse(in)["name"], "job");
}

TEST_F(SaveAsTest, AFailedCopyEmptiesTheChosenFolderAndKeepsTheProjectOpen) {
  if (IsSkipped()) return;
  AddLine();
  // The project's manifest became unreadable on disk after the open.
  std::ofstream(folder_ / "manifest.json") << "{ not json";
  fs::create_directories(projects_ / "empty");
  shell_.projectWindows.saveAs.Start(projects_ / "empty");
  RunCopy();
  EXPECT_THAT(shell_.statusText, HasSubstr("nothing changed; the unfinished copy has been removed"));
  EXPECT_TRUE(fs::is_directory(projects_ / "empty"));
  EXPECT_TRUE(fs::is_empty(projects_ / "empty"));
  EXPECT_EQ(shell_.ProjectFolder(), folder_);
  EXPECT_TRUE(shell_.session.HasUnsavedChanges());
}

// What keeps Save as from starting, first hit wins: no drawing, a modal job,
// a tutorial playing on the drawing, a dense run, a triangulation.
TEST(SaveAsBlocker, TheFirstReasonInOrderIsGiven) {
  struct Case {
    bool drawing, job, tutorial, dense, at;
    const char* reason;  // nullptr: Save as can run
  };
  const Case cases[] = {
      {false, true, true, true, true, "lmtr.saveas.no_project"},
      {true, true, true, true, true, "lmtr.saveas.wait_job"},
      {true, false, true, true, true, "tutorial.start_safety"},
      {true, false, false, true, true, "lmtr.saveas.wait_dense"},
      {true, false, false, false, true, "lmtr.saveas.wait_at"},
      {true, false, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason ? c.reason : "none");
    SaveProjectAs::Host host;
    host.drawingReady = [&] { return c.drawing; };
    host.modalJobRunning = [&] { return c.job; };
    host.tutorialRunning = [&] { return c.tutorial; };
    host.denseRunning = [&] { return c.dense; };
    host.triangulationRunning = [&] { return c.at; };
    const SaveProjectAs saveAs(host);
    EXPECT_EQ(saveAs.Blocker(), c.reason ? std::string(Translate(c.reason)) : std::string());
  }
}

}  // namespace
}  // namespace lumetra
