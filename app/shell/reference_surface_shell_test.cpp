// The reference surface of the block in the shell: the band it is measured
// in when the images gave no ground, the wait for the stereo, and a
// measurement asked for again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shell/app_shell.h"
#include "app/shell/blocked_job_test.h"
#include "app/shell/fake_stereo_link.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/pair_jobs.h"
#include "app/stereo/stereo_navigation.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_measure.h"
#include "pg/rpc_model.h"
#include "project/layout.h"
#include "synthetic_project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

#include <chrono>
#include <thread>

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A synthetic block of three images with its block.json written.
std::optional<synthetic::SyntheticProject> ThreeImageScene(const fs::path& folder, std::string* error) {
  synthetic::SyntheticOptions options;
  options.imageCount = 3;
  auto scene = synthetic::MakeSyntheticProject(folder, options, error);
  if (!scene || !synthetic::WriteSyntheticBlockFile(*scene, error)) return std::nullopt;
  return scene;
}

// The three-image scene with the given surface written as the surface.json
// beside its block.json; the surface is 2 x 2 nodes, all measured.
std::optional<synthetic::SyntheticProject> SceneWithSurface(const fs::path& folder, surface::CoarseSurface surface,
                                                            std::string* error) {
  auto scene = ThreeImageScene(folder, error);
  if (!scene) return std::nullopt;
  surface.cols = surface.rows = 2;
  surface.nodes = surface.covered = surface.measured = 4;
  surface.flags.assign(4, 1);
  if (surface.blockStamp.empty()) surface.blockStamp = surface::BlockStamp(scene->blockFile);
  if (!surface::WriteCoarseSurface(surface, project::ProjectLayout::SurfaceJsonPath(scene->blockFile.parent_path()),
                                   error))
    return std::nullopt;
  return scene;
}

// Nodes 10 m apart from (1000, 2000), heights 10 and 20 on the south row, 30
// and 40 on the north one.
surface::CoarseSurface FourNodeSurface() {
  surface::CoarseSurface s;
  s.x0 = 1000;
  s.y0 = 2000;
  s.step = 10;
  s.z = {10.0f, 20.0f, 30.0f, 40.0f};
  return s;
}

TEST(ReferenceSurfaceBandTest, TheStereosElevationGivesABandOfTenPercentOfTheFlyingHeightOrThirtyMetres) {
  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  pg::PhotoBlock block;
  // Centres at 400, 500, 1600 and a disabled one at 9000: the upper middle of
  // the enabled ones (index 3 / 2 = 1) is 500.
  for (double z : {1600.0, 400.0, 500.0, 9000.0}) {
    pg::BlockImage image;
    image.pose.center.z = z;
    image.enabled = z < 9000;
    block.images.push_back(image);
  }
  shell.stereo.panel->block = block;
  EXPECT_FALSE(shell.stereo.surfaces.StereoElevationBand());  // no pair: the surface waits for the stereo
  stereo.pair = true;
  stereo.geometry.navigationHeight = 100;
  auto band = shell.stereo.surfaces.StereoElevationBand();
  ASSERT_TRUE(band);
  EXPECT_DOUBLE_EQ(band->groundZ, 100);
  EXPECT_DOUBLE_EQ(band->groundMin, 60);  // 10 % of 400 m
  EXPECT_DOUBLE_EQ(band->groundMax, 140);
  // Low flights and a block without enabled images: +- 30 m.
  for (pg::BlockImage& image : shell.stereo.panel->block->images) image.enabled = false;
  band = shell.stereo.surfaces.StereoElevationBand();
  ASSERT_TRUE(band);
  EXPECT_DOUBLE_EQ(band->groundMin, 70);
  EXPECT_DOUBLE_EQ(band->groundMax, 130);
}

// The scene with a surface.json of another block.json beside its block.json.
std::optional<synthetic::SyntheticProject> SceneWithStaleSurface(const fs::path& folder, std::string* error) {
  surface::CoarseSurface stale;
  stale.step = 5;
  stale.z.assign(4, 1.0f);
  stale.blockStamp = "1";
  return SceneWithSurface(folder, stale, error);
}

// The stereo panel holds the scene's block, whose ground estimate finished,
// with the scene's ground when measured is set, else without the ground.
void HoldBlock(ImageStereoPanel& panel, const synthetic::SyntheticProject& scene, bool measured) {
  panel.block = scene.block;
  panel.blockFile = scene.blockFile;
  auto estimate = std::make_shared<imagestereo::GroundEstimate>();
  estimate->ground = measured ? scene.terrain.baseZ : 0.0;
  estimate->valid = measured;
  estimate->done = true;
  panel.groundJob = estimate;
}

void HoldBlockWithoutGround(ImageStereoPanel& panel, const synthetic::SyntheticProject& scene) {
  HoldBlock(panel, scene, false);
}

// What the given number of frames of the reference surface log.
std::string LoggedFrames(AppShell& shell, int frames = 1) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < frames; ++i) shell.stereo.surfaces.UpdateReferenceSurface();
  return ::testing::internal::GetCapturedStderr();
}

TEST(ReferenceSurfaceShellTest, WithoutAGroundTheSurfaceWaitsForTheStereoThenStartsFromItsElevation) {
  TestFolder folder;
  std::string error;
  auto scene = SceneWithStaleSurface(folder / "scene", &error);
  ASSERT_TRUE(scene) << error;

  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  HoldBlockWithoutGround(*shell.stereo.panel, *scene);

  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  shell.stereo.surfaces.UpdateReferenceSurface();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("not usable ("));
  const std::string wait = "the surface starts from the stereo's elevation when the stereo runs";
  ASSERT_THAT(log, HasSubstr(wait));
  EXPECT_EQ(log.find(wait), log.rfind(wait));  // once for the block state
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());
  // Asked again with the stereo still off: the wait was said for this state.
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.RecomputeReferenceSurface();
  shell.stereo.surfaces.UpdateReferenceSurface();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[surface] recompute requested"));
  EXPECT_THAT(log, Not(HasSubstr(wait)));
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());

  // The stereo shows a pair: the measurement starts around its mark.
  stereo.pair = true;
  stereo.geometry.navigationHeight = scene->terrain.baseZ;
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("from the stereo's elevation"));
  EXPECT_THAT(log, HasSubstr("[surface] computing for "));
  EXPECT_THAT(log, Not(HasSubstr("not usable")));  // surface.json is judged once per state
  shell.stereo.surfaces.StopSurfaceJob();
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());

  // A stopped measurement is not tried again until asked for.
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("[surface] computing for ")));
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.RecomputeReferenceSurface();
  shell.stereo.surfaces.UpdateReferenceSurface();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[surface] recompute requested"));
  EXPECT_THAT(log, HasSubstr("[surface] computing for "));
  shell.stereo.surfaces.StopSurfaceJob();
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());
}

// A block.json whose time cannot be read gives the block state no stamp:
// neither its surface.json nor a measurement serves it until the file is back.
TEST(ReferenceSurfaceShellTest, ABlockFileWithoutATimeWaitsForItsStamp) {
  TestFolder folder;
  std::string error;
  auto scene = SceneWithStaleSurface(folder / "scene", &error);
  ASSERT_TRUE(scene) << error;
  const fs::path kept = scene->blockFile.string() + ".kept";
  fs::rename(scene->blockFile, kept);

  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  stereo.pair = true;
  stereo.geometry.navigationHeight = scene->terrain.baseZ;
  HoldBlockWithoutGround(*shell.stereo.panel, *scene);

  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("[surface] computing for ")));
  EXPECT_THAT(log, Not(HasSubstr("not usable")));
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());

  fs::rename(kept, scene->blockFile);
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("not usable ("));
  EXPECT_THAT(log, HasSubstr("[surface] computing for "));
  shell.stereo.surfaces.StopSurfaceJob();
}

// The stereo's surface height comes from the shell: none before any surface,
// the navigation surface's once the block's surface.json is loaded, which
// waits while the shell's modal job runs. A visit's height comes from it too.
TEST(ReferenceSurfaceShellTest, TheStereoAsksTheShellForTheSurfaceHeight) {
  TestFolder folder;
  std::string error;
  auto scene = SceneWithSurface(folder / "scene", FourNodeSurface(), &error);
  ASSERT_TRUE(scene) << error;

  AppShell shell;
  shell.Init(nullptr, false);
  ASSERT_TRUE(shell.stereo.panel->heightQuery);
  EXPECT_FALSE(shell.stereo.panel->heightQuery(1005, 2005));
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  shell.stereo.panel->block = scene->block;
  shell.stereo.panel->blockFile = scene->blockFile;
  std::atomic<bool> release{false};
  shell.modalJob = BlockedJob(release);
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("[surface] loaded ")));
  EXPECT_FALSE(shell.stereo.panel->heightQuery(1005, 2005));
  release = true;
  shell.modalJob.reset();
  ::testing::internal::CaptureStderr();
  shell.stereo.surfaces.UpdateReferenceSurface();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[surface] loaded "));
  const std::optional<double> h = shell.stereo.panel->heightQuery(1005, 2005);
  ASSERT_TRUE(h);
  EXPECT_NEAR(*h, 25.0, 1e-9);  // the middle of the four nodes
  EXPECT_FALSE(shell.stereo.panel->heightQuery(900, 2005));  // off the surface
  // A point visited without a height takes the surface's height under it;
  // off the surface, with the stereo off, it has no height to go by.
  EXPECT_NEAR(shell.stereo.navigator->TerrainHeightAt(1005, 2005), 25.0, 1e-9);
  EXPECT_NEAR(shell.stereo.navigator->TerrainHeightAt(1000, 2010), 30.0, 1e-9);
  EXPECT_EQ(shell.stereo.navigator->TerrainHeightAt(900, 2005), 0.0);
  shell.Shutdown();
}

// A measurement that fails after the operator moved on to another block, or
// closed the project, is still collected and its error told; nothing of it
// serves what is open next. Until collected it is held, ended or not: whoever
// waits for "a surface or no measurement" must not take that moment for "no
// surface".
TEST(ReferenceSurfaceShellTest, AFinishedJobOfAnotherBlockStillTellsItsError) {
  TestFolder folder;
  std::string error;
  auto scene = ThreeImageScene(folder / "scene", &error);
  ASSERT_TRUE(scene) << error;
  const fs::path other = folder / "other" / "block.json";
  fs::create_directories(other.parent_path());
  fs::copy_file(scene->blockFile, other);

  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "project closed" : "another block");
    AppShell shell;
    FakeStereoLink stereo;
    shell.stereo.link = &stereo;
    ImageStereoPanel& panel = *shell.stereo.panel;
    HoldBlock(panel, *scene, true);
    for (pg::BlockImage& image : panel.block->images) image.enabled = false;  // nothing to measure on

    ::testing::internal::CaptureStderr();
    shell.stereo.surfaces.UpdateReferenceSurface();
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_THAT(log, HasSubstr("[surface] computing for "));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (shell.stereo.surfaces.SurfaceJobRunning() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(shell.stereo.surfaces.SurfaceJobRunning());
    EXPECT_TRUE(shell.stereo.surfaces.SurfaceJobHeld());

    ::testing::internal::CaptureStderr();
    if (closed) {
      shell.stereo.surfaces.Reset();
    } else {
      panel.blockFile = other;
      shell.stereo.surfaces.UpdateReferenceSurface();
    }
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("not computed: "));
    EXPECT_THAT(log, Not(HasSubstr("[surface] computed:")));
    EXPECT_FALSE(shell.stereo.surfaces.NavigationCoarseSurface());
    if (closed) EXPECT_FALSE(shell.stereo.surfaces.SurfaceJobHeld());  // else the other block's own measurement
    shell.stereo.surfaces.StopSurfaceJob();
  }
}

// A rewritten block.json (a new time) makes the surface held for the old one
// stale on the next frame: it is dropped from the stereo, and its surface.json,
// made for the old file, is judged again and found unusable.
TEST(ReferenceSurfaceShellTest, ANewBlockJsonDropsTheHeldSurface) {
  TestFolder folder;
  std::string error;
  auto scene = SceneWithSurface(folder / "scene", FourNodeSurface(), &error);
  ASSERT_TRUE(scene) << error;

  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  HoldBlockWithoutGround(*shell.stereo.panel, *scene);
  ASSERT_THAT(LoggedFrames(shell), HasSubstr("[surface] loaded "));
  ASSERT_TRUE(shell.stereo.surfaces.NavigationCoarseSurface());
  ASSERT_TRUE(shell.stereo.panel->surface);

  fs::last_write_time(scene->blockFile, fs::last_write_time(scene->blockFile) + std::chrono::seconds(5));
  const std::string log = LoggedFrames(shell);
  EXPECT_FALSE(shell.stereo.surfaces.NavigationCoarseSurface());
  EXPECT_FALSE(shell.stereo.panel->surface);
  EXPECT_THAT(log, HasSubstr("not usable (made from another block.json): computed again"));
  // The images gave no ground and the stereo is off: nothing is measured yet.
  EXPECT_THAT(log, HasSubstr("the surface starts from the stereo's elevation when the stereo runs"));
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());
}

// A satellite block takes its surface from the satellite DSM: no measurement
// starts for it, and the reason is logged once for its block state.
TEST(ReferenceSurfaceShellTest, ASatelliteBlockStartsNoMeasurement) {
  TestFolder folder;
  std::string error;
  auto scene = ThreeImageScene(folder / "scene", &error);
  ASSERT_TRUE(scene) << error;

  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  HoldBlock(*shell.stereo.panel, *scene, true);
  shell.stereo.panel->block->images[0].rpc = std::make_shared<pg::RpcModel>();
  const std::string log = LoggedFrames(shell, 3);
  const std::string line = "[surface] not computed: a satellite block (its surface comes from the satellite DSM)";
  ASSERT_THAT(log, HasSubstr(line));
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_THAT(log, Not(HasSubstr("[surface] computing for ")));
  EXPECT_FALSE(shell.stereo.surfaces.SurfaceWorkRunning());
  EXPECT_FALSE(shell.stereo.surfaces.NavigationCoarseSurface());
}

// A satellite block's surface.json that serves its block.json is used like any
// other; the satellite line waits for the ground estimate, as a measurement would.
TEST(ReferenceSurfaceShellTest, ASatelliteBlockUsesTheSurfaceJsonThatServesIt) {
  TestFolder folder;
  std::string error;
  auto stored = SceneWithSurface(folder / "stored", FourNodeSurface(), &error);
  auto bare = ThreeImageScene(folder / "bare", &error);
  ASSERT_TRUE(stored && bare) << error;
  const std::string line = "[surface] not computed: a satellite block";
  {
    AppShell shell;
    FakeStereoLink stereo;
    shell.stereo.link = &stereo;
    HoldBlock(*shell.stereo.panel, *stored, true);
    shell.stereo.panel->block->images[0].rpc = std::make_shared<pg::RpcModel>();
    const std::string log = LoggedFrames(shell, 2);
    EXPECT_THAT(log, HasSubstr("[surface] loaded "));
    EXPECT_THAT(log, Not(HasSubstr(line)));
    ASSERT_TRUE(shell.stereo.surfaces.NavigationCoarseSurface());
    EXPECT_TRUE(shell.stereo.panel->surface);
  }
  AppShell shell;
  FakeStereoLink stereo;
  shell.stereo.link = &stereo;
  HoldBlock(*shell.stereo.panel, *bare, true);
  shell.stereo.panel->block->images[0].rpc = std::make_shared<pg::RpcModel>();
  auto running = std::make_shared<imagestereo::GroundEstimate>();  // not done yet
  shell.stereo.panel->groundJob = running;
  EXPECT_THAT(LoggedFrames(shell, 2), Not(HasSubstr(line)));
  running->done = true;
  EXPECT_THAT(LoggedFrames(shell), HasSubstr(line));
}

// Asked for again from the Stereo menu while its surface.json serves the
// block, the surface is measured anew on the block's images and replaces both
// the surface in use and the file; a surface.json of the right block.json
// with nothing measured or filled serves no one either.
TEST(ReferenceSurfaceShellTest, ARecomputeMeasuresAgainAndReplacesTheSurfaceJson) {
  TestFolder folder;
  std::string error;
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "nothing measured in surface.json" : "a recompute request");
    synthetic::SyntheticOptions options;
    options.imageCount = 3;
    options.distortion = false;
    options.tiledPyramid = true;
    options.supersampling = 1;
    auto scene = synthetic::MakeSyntheticProject(folder / (empty ? "empty" : "recompute"), options, &error);
    ASSERT_TRUE(scene && synthetic::WriteSyntheticBlockFile(*scene, &error)) << error;
    for (pg::BlockImage& image : scene->block.images) image.stereoPath = image.sourcePath;
    surface::CoarseSurface stored = FourNodeSurface();
    stored.cols = stored.rows = 2;
    stored.nodes = stored.covered = 4;
    stored.measured = empty ? 0 : 4;
    stored.flags.assign(4, empty ? 0 : 1);
    stored.blockStamp = surface::BlockStamp(scene->blockFile);
    const fs::path json = project::ProjectLayout::SurfaceJsonPath(scene->blockFile.parent_path());
    ASSERT_TRUE(surface::WriteCoarseSurface(stored, json, &error)) << error;

    AppShell shell;
    FakeStereoLink stereo;
    shell.stereo.link = &stereo;
    ImageStereoPanel& panel = *shell.stereo.panel;
    HoldBlock(panel, *scene, true);
    panel.groundJob->min = scene->terrain.baseZ - scene->terrain.amplitude;
    panel.groundJob->max = scene->terrain.baseZ + scene->terrain.amplitude;

    std::string log = LoggedFrames(shell);
    if (empty) {
      EXPECT_THAT(log, HasSubstr("not usable (nothing measured): computed again"));
    } else {
      ASSERT_THAT(log, HasSubstr("[surface] loaded "));
      ASSERT_TRUE(shell.stereo.surfaces.NavigationCoarseSurface());
      EXPECT_EQ(shell.stereo.surfaces.NavigationCoarseSurface()->cols, 2);
      EXPECT_FALSE(shell.stereo.surfaces.SurfaceJobHeld());
      ::testing::internal::CaptureStderr();
      shell.stereo.surfaces.RecomputeReferenceSurface();
      shell.stereo.surfaces.UpdateReferenceSurface();
      log = ::testing::internal::GetCapturedStderr();
      EXPECT_THAT(log, Not(HasSubstr("[surface] loaded ")));
    }
    EXPECT_THAT(log, HasSubstr("[surface] computing for "));
    ASSERT_TRUE(shell.stereo.surfaces.SurfaceJobHeld());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(lumetra::testing::WaitUntil([&] { return !shell.stereo.surfaces.SurfaceJobHeld(); },
                                            [&] { shell.stereo.surfaces.UpdateReferenceSurface(); }));
    log = ::testing::internal::GetCapturedStderr();
    ASSERT_THAT(log, HasSubstr("[surface] computed: ")) << log;
    const surface::CoarseSurface* measured = shell.stereo.surfaces.NavigationCoarseSurface();
    ASSERT_TRUE(measured);
    EXPECT_GT(measured->measured, 0);
    EXPECT_EQ(measured->blockStamp, stored.blockStamp);
    EXPECT_TRUE(panel.surface);
    // The file is the new surface, made for the same block.json.
    const std::optional<surface::CoarseSurface> written = surface::ReadCoarseSurface(json, &error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(written->cols, measured->cols);
    EXPECT_EQ(written->rows, measured->rows);
    EXPECT_EQ(written->measured, measured->measured);
    EXPECT_EQ(written->blockStamp, stored.blockStamp);
    // Measured once: later frames neither read the file nor measure again.
    const std::string later = LoggedFrames(shell, 3);
    EXPECT_THAT(later, Not(HasSubstr("[surface] computing for ")));
    EXPECT_THAT(later, Not(HasSubstr("[surface] loaded ")));
  }
}

}  // namespace
}  // namespace lumetra
