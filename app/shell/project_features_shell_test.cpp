// The codes and attributes beside the project's drawing over this build's
// engine: a store the program cannot read is left as it is by a save (the
// drawing and the manifest are still written), and a save drops the records
// of entities erased from the drawing before it writes the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/feature_store.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ProjectFeaturesShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
  }
  // Opens the project; the log lines of the open land in *log.
  void Open(std::string* log) {
    ::testing::internal::CaptureStderr();
    shell_.projectWindows.FinishOpenProject(folder_, "");
    *log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
  fs::path Drawing() const {
    std::string error;
    return shell_.session.Project()->CadFilePath(&error);
  }
  // A point in the drawing with a code, as the coding panel gives it.
  uint32_t CodedPoint(double x) {
    qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
    const DrafcoreApi& api = *view->Api();
    const uint32_t id = api.CadEntityGetID(api.CadAddPoint(view->Drawing(), x, 34, 5));
    EXPECT_NE(id, 0u);
    shell_.drawingWindows.DrawingFeatures()->Set(id, {"TOMB01", {{"materiale", "granito"}}});
    return id;
  }
  fs::path folder_;
};

TEST_F(ProjectFeaturesShellTest, AStoreWrittenByANewerProgramIsLeftAloneBySaving) {
  if (IsSkipped()) return;
  const std::string newer = R"({"format":"lumetra-feature-store","version":2,"entities":{"7":{"code":"NEW"}}})";
  const fs::path store = features::FeatureStorePath(folder_ / "cad" / "drawing.vec");
  fs::create_directories(store.parent_path());
  WriteWholeFile(store, newer);

  std::string log;
  ASSERT_NO_FATAL_FAILURE(Open(&log));
  ASSERT_EQ(features::FeatureStorePath(Drawing()), store);
  EXPECT_THAT(log, HasSubstr("ERROR [features] "));
  EXPECT_THAT(log, HasSubstr("newer Lumetra (version 2): codes and attributes not loaded"));

  const std::string drawingBefore = ReadWholeFile(Drawing());
  CodedPoint(12);
  shell_.session.Project()->manifest.description = "saved with its drawing";
  std::string error;
  ASSERT_TRUE(shell_.session.Save(&error)) << error;
  EXPECT_EQ(ReadWholeFile(store), newer) << "the store the program could not read stays as it was";
  EXPECT_THAT(ReadWholeFile(folder_ / "manifest.json"), HasSubstr("saved with its drawing"));
  EXPECT_NE(ReadWholeFile(Drawing()), drawingBefore) << "the drawing is written all the same";
}

TEST_F(ProjectFeaturesShellTest, SavingDropsTheRecordsOfErasedEntities) {
  if (IsSkipped()) return;
  std::string log;
  ASSERT_NO_FATAL_FAILURE(Open(&log));
  const uint32_t kept = CodedPoint(12);
  const uint32_t erased = CodedPoint(13);
  const DrafcoreApi& api = *shell_.CadView()->Api();
  api.CadEntityErase(api.CadGetEntityByID(shell_.CadView()->Drawing(), erased), 1);

  std::string error;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell_.session.Save(&error)) << error;
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[features] 1 records of erased entities dropped"));

  features::FeatureStore written;
  ASSERT_TRUE(written.Load(features::FeatureStorePath(Drawing()), error)) << error;
  EXPECT_NE(written.Find(kept), nullptr);
  EXPECT_EQ(written.Find(erased), nullptr);
  EXPECT_EQ(shell_.drawingWindows.DrawingFeatures()->Find(erased), nullptr);
  EXPECT_FALSE(shell_.session.HasUnsavedChanges());
}

}  // namespace
}  // namespace lumetra
