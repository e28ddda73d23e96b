// The dataset description that follows a new block.json: once per block
// state, after the ground estimate, keeping what only the import knew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pg/import/dataset_summary.h"
#include "pg/import/summarize_block.h"
#include "app/shell/app_shell.h"
#include "app/shell/fake_stereo_link.h"
#include "project/layout.h"
#include "project/storage.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;
using photoimport::DatasetSummary;
using photoimport::GroundSource;

struct DatasetShell {
  TestFolder home, projects;
  fs::path folder, datasetFile;
  std::optional<synthetic::SyntheticProject> scene;
  AppShell shell;
  FakeStereoLink stereo;

  DatasetShell() {
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    ::setenv("QV3D_DRAFCORE", (home / "no-engine.so").c_str(), 1);
    folder = projects / "site";
    fs::create_directories(folder);
    EXPECT_TRUE(project::Qv3dProject::Create(folder, "Site"));
    fs::create_directories(layout::OrientationFolder(folder, "run1"));
    EXPECT_TRUE(layout::SetActiveOrientation(folder, "run1"));
    synthetic::SyntheticOptions options;
    options.imageCount = 3;
    std::string error;
    scene = synthetic::MakeSyntheticProject(projects / "scene", options, &error);
    EXPECT_TRUE(scene) << error;
    scene->blockFile = layout::BlockJsonPath(layout::OrientationFolder(folder, "run1"));
    EXPECT_TRUE(synthetic::WriteSyntheticBlockFile(*scene, &error)) << error;
    datasetFile = layout::ActiveDatasetJsonPath(folder);
    // The block's own points would give the ground before any handed in.
    scene->block.tiePoints.clear();
    scene->block.controlPoints.clear();
    stereo.block = true;
    stereo.blockPtr = &scene->block;
    stereo.blockFile = scene->blockFile;
    shell.stereo.link = &stereo;
    shell.projectWindows.FinishOpenProject(folder, "");
    EXPECT_TRUE(shell.ProjectOpen());
  }
  ~DatasetShell() { ::unsetenv("QV3D_DRAFCORE"); }

  // One frame's step, and the frames after it while the block is being
  // summarised on the worker (a generous bound, for a loaded machine).
  void Describe() {
    DatasetAfterImport& d = shell.projectWindows.datasetAfterImport;
    d.Update();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.Describing() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      d.Update();
    }
    EXPECT_FALSE(d.Describing());
  }

  // block.json rewritten a minute after dataset.json.
  void BlockNewerThanDataset() {
    fs::last_write_time(datasetFile, fs::last_write_time(scene->blockFile) - std::chrono::minutes(1));
  }
};

DatasetSummary EarlierDescription(GroundSource source, double ground) {
  DatasetSummary earlier;
  earlier.format = "generic";
  earlier.dateFirst = "2021:05:04 10:00:00";
  earlier.dateLast = "2021:05:04 10:20:00";
  earlier.imagesDated = 3;
  earlier.imagesDateRead = 3;
  earlier.crsName = "ETRS89 / UTM zone 32N";
  earlier.groundSource = source;
  earlier.groundZ = ground;
  return earlier;
}

TEST(DatasetAfterImportTest, ReorientedBlockKeepsTheDatesAndAnOrientedGround) {
  struct Case {
    GroundSource earlierSource;
    double expectedGround;
    GroundSource expectedSource;
  };
  // An earlier ground from the orientation stays; one from the images gives way
  // to the new estimate (123.5).
  const Case cases[] = {{GroundSource::Triangulated, 77.25, GroundSource::Triangulated},
                        {GroundSource::Images, 123.5, GroundSource::Images}};
  for (const Case& c : cases) {
    DatasetShell t;
    ASSERT_TRUE(photoimport::WriteDatasetSummary(EarlierDescription(c.earlierSource, 77.25), t.datasetFile));
    t.BlockNewerThanDataset();
    // The description waits for the ground estimate.
    t.shell.projectWindows.datasetAfterImport.Update();
    EXPECT_TRUE(t.shell.projectWindows.datasetAfterImport.JudgedKey().empty());
    t.stereo.groundFinished = true;
    t.stereo.ground = 123.5;
    t.Describe();
    EXPECT_FALSE(t.shell.projectWindows.datasetAfterImport.JudgedKey().empty());
    const auto now = photoimport::ReadDatasetSummary(t.datasetFile);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->images, 3);
    EXPECT_EQ(now->dateFirst, "2021:05:04 10:00:00");
    EXPECT_EQ(now->dateLast, "2021:05:04 10:20:00");
    EXPECT_EQ(now->imagesDated, 3);
    EXPECT_EQ(now->imagesDateRead, 3);
    ASSERT_TRUE(now->groundZ);
    EXPECT_DOUBLE_EQ(*now->groundZ, c.expectedGround);
    EXPECT_EQ(now->groundSource, c.expectedSource);
    // The manifest's description says the same.
    EXPECT_FALSE(t.shell.project->manifest.description.empty());
  }
}

TEST(DatasetAfterImportTest, DatasetAsNewAsTheBlockIsNeverRewritten) {
  DatasetShell t;
  DatasetSummary earlier = EarlierDescription(GroundSource::Images, 5);
  earlier.images = 99;  // not what the block says: a rewrite would show
  ASSERT_TRUE(photoimport::WriteDatasetSummary(earlier, t.datasetFile));
  fs::last_write_time(t.datasetFile, fs::last_write_time(t.scene->blockFile));
  t.stereo.groundFinished = true;
  t.stereo.ground = 10.0;
  t.shell.projectWindows.datasetAfterImport.Update();
  EXPECT_FALSE(t.shell.projectWindows.datasetAfterImport.JudgedKey().empty());
  EXPECT_EQ(photoimport::ReadDatasetSummary(t.datasetFile)->images, 99);
  // The same state is judged once: forgetting the key and making the file
  // older describes it once more.
  t.shell.projectWindows.datasetAfterImport.ForgetJudged();
  t.BlockNewerThanDataset();
  t.Describe();
  EXPECT_EQ(photoimport::ReadDatasetSummary(t.datasetFile)->images, 3);
}

// Another block (or the same block after a georeferencing) is described
// afresh, even when its block.json bears the old one's write time.
TEST(DatasetAfterImportTest, ABlockReloadedIsJudgedAgain) {
  DatasetShell t;
  t.stereo.groundFinished = true;
  t.shell.projectWindows.datasetAfterImport.Update();
  ASSERT_FALSE(t.shell.projectWindows.datasetAfterImport.JudgedKey().empty());
  t.shell.projectWindows.blocks.ReloadCurrentBlock();
  EXPECT_TRUE(t.shell.projectWindows.datasetAfterImport.JudgedKey().empty());
}

TEST(DatasetAfterImportTest, TheWizardsDescriptionServesTheFirstBlockOfItsProject) {
  DatasetShell t;
  t.shell.projectWindows.datasetAfterImport.KeepForFirstBlock(
      std::make_shared<const DatasetSummary>(EarlierDescription(GroundSource::Unknown, 0)), t.folder);
  t.stereo.groundFinished = true;
  t.Describe();
  EXPECT_EQ(t.shell.projectWindows.datasetAfterImport.KeptForFirstBlock(), nullptr);
  const auto now = photoimport::ReadDatasetSummary(t.datasetFile);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->dateFirst, "2021:05:04 10:00:00");
  // The block another panel loaded is not described.
  DatasetShell other;
  other.stereo.blockFile = other.projects / "elsewhere" / "block.json";
  other.stereo.groundFinished = true;
  other.Describe();
  EXPECT_FALSE(fs::exists(other.datasetFile));
}

// The block is summarised off the frame: the frame that starts the summary
// writes nothing, a later one takes it; a project closed meanwhile gets
// nothing of it.
TEST(DatasetAfterImportTest, TheBlockIsSummarisedOnAWorkerNotInTheFrame) {
  std::thread::id summarisedOn;
  std::atomic<bool> release{false};
  photoimport::SetSatelliteSceneRecognizer([&](const std::vector<std::string>&) {
    summarisedOn = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return photoimport::SummarySceneReport{};
  });
  {
    DatasetShell t;
    t.scene->block.sourceFormat = "satellite";
    ASSERT_TRUE(photoimport::WriteDatasetSummary(EarlierDescription(GroundSource::Images, 5), t.datasetFile));
    t.BlockNewerThanDataset();
    t.stereo.groundFinished = true;
    DatasetAfterImport& d = t.shell.projectWindows.datasetAfterImport;
    d.Update();
    // The frame went on while the summary waits on its worker.
    EXPECT_TRUE(d.Describing());
    d.Update();
    EXPECT_EQ(photoimport::ReadDatasetSummary(t.datasetFile)->format, "generic");
    release = true;
    t.Describe();
    EXPECT_NE(summarisedOn, std::this_thread::get_id());
    EXPECT_NE(summarisedOn, std::thread::id());
    const auto now = photoimport::ReadDatasetSummary(t.datasetFile);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->satellite);
    EXPECT_EQ(now->images, 3);
  }
  {
    // Summarised for a project that is closed before the summary is taken.
    release = false;
    DatasetShell t;
    ASSERT_TRUE(photoimport::WriteDatasetSummary(EarlierDescription(GroundSource::Images, 5), t.datasetFile));
    t.scene->block.sourceFormat = "satellite";
    t.BlockNewerThanDataset();
    t.stereo.groundFinished = true;
    t.shell.projectWindows.datasetAfterImport.Update();
    t.shell.CloseProject();
    release = true;
    t.Describe();
    EXPECT_EQ(photoimport::ReadDatasetSummary(t.datasetFile)->format, "generic");
  }
  photoimport::SetSatelliteSceneRecognizer({});
}

// A description that cannot reach the manifest is an error line under the tag
// of the work that brought it, and the operator is told.
TEST(DatasetAfterImportTest, ADescriptionNotWrittenIsLoggedUnderItsWorksTag) {
  DatasetShell t;
  fs::remove(t.folder / "manifest.json");
  fs::create_directories(t.folder / "manifest.json" / "kept");
  ::testing::internal::CaptureStderr();
  t.shell.projectWindows.datasetAfterImport.WriteDescription("Seventeen photographs of the site", "at");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr(
                       "ERROR [at] project description not written: cannot save the project manifest in "));
  EXPECT_THAT(t.shell.statusText, ::testing::HasSubstr("cannot save the project manifest in "));
}

}  // namespace
}  // namespace lumetra
