/*
 * Pins down how the plan guide picks its text and what that choice rests on: the check for missing
 * photographs, the keys that change when an input changes, the outlines of a photo block and the
 * width left for the text. The image check and the block key work on real files and links in a
 * temporary folder. The outline and text tests need no files: one builds a small block whose
 * ground sizes are known, the other feeds hand-made GuideState values to ChooseGuide. Tables of
 * cases carry a label that is printed when a case fails.
 */
#include "app/triangulation/plan_guide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "pg/test_scene.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(PlanGuide, ImageCheckCountsWhatIsNotARegularFile) {
  TestFolder dir;
  std::ofstream(dir / "a.tif") << "x";
  std::ofstream(dir / "b.tif") << "x";
  fs::create_directories(dir / "gone");
  fs::create_directories(dir / "folder.tif");
  fs::create_symlink(dir / "a.tif", dir / "link.tif");
  fs::create_symlink(dir / "nothing.tif", dir / "dangling.tif");
  struct Case {
    const char* what;
    std::vector<fs::path> paths;
    int missing;
    // Empty when nothing is missing, and also when the first missing path is itself empty, as in
    // the third case.
    fs::path folder;
  } cases[] = {
      {"all there, a link followed", {dir / "a.tif", dir / "b.tif", dir / "link.tif"}, 0, {}},
      {"first missing names its folder", {dir / "a.tif", dir / "gone" / "c.tif", dir / "d.tif"}, 2, dir / "gone"},
      {"empty path, a folder and a dangling link", {"", dir / "folder.tif", dir / "dangling.tif"}, 3, {}},
      {"nothing to check", {}, 0, {}},
  };
  for (const Case& c : cases) {
    ImageCheckJob job;
    RunImageCheck(job, c.paths);
    EXPECT_TRUE(job.done.load()) << c.what;
    EXPECT_EQ(job.missing, c.missing) << c.what;
    EXPECT_EQ(job.total, static_cast<int>(c.paths.size())) << c.what;
    EXPECT_EQ(job.folder, c.folder) << c.what;
  }
  // The detached worker fills its own record and sets done last.
  const auto job = StartImageCheck({dir / "gone" / "x.tif"});
  // The result of the wait is not used; the assertion after it ends the test if the worker has not
  // finished, before fields it may still be writing are read.
  lumetra::testing::WaitUntil([&] { return job->done.load(); });
  ASSERT_TRUE(job->done.load());
  EXPECT_EQ(job->missing, 1);
  EXPECT_EQ(job->folder, dir / "gone");
}

TEST(PlanGuide, GuideKeyFollowsTheBlockFile) {
  TestFolder dir;
  const fs::path block = dir / "block.json";
  EXPECT_EQ(GuideKey(dir.path(), block), dir.path().string() + "|") << "no file: an empty time";
  std::ofstream(block) << "{}";
  const std::string first = GuideKey(dir.path(), block);
  EXPECT_NE(first, dir.path().string() + "|");
  // Moving the time by 5 s makes the two times differ even where the file system keeps coarse time
  // stamps, and the test need not sleep.
  fs::last_write_time(block, fs::last_write_time(block) + std::chrono::seconds(5));
  EXPECT_NE(GuideKey(dir.path(), block), first) << "a rewritten block.json changes the key";
}

// A block of nadir photographs 1000 m above the ground, 1000 x 750 m each on the ground at 0.
pg::PhotoBlock NadirBlock() {
  pg::PhotoBlock block;
  block.cameras.push_back(pg::testing::TestCamera(4000, 3000, 4000));
  // The centres stand at x = 1000, 1600, 2200 and 2800, all at y = 2000.
  for (int i = 0; i < 4; ++i) {
    pg::BlockImage image;
    image.label = "img" + std::to_string(i);
    image.camera = 0;
    image.pose = pg::testing::NadirPose({1000.0 + 600 * i, 2000, 1000});
    image.stereoPath = "/photos/" + image.label + ".tif";
    block.images.push_back(image);
  }
  block.images[2].enabled = false;
  block.images[3].camera = 5;  // no such camera
  return block;
}

TEST(PlanGuide, FootprintsAtAHeightElseCentres) {
  const pg::PhotoBlock block = NadirBlock();
  // The drawing is shifted from the world by (-1000, -2000).
  const WorldToPlan toPlan = [](double x, double y, double) { return std::array<double, 2>{x - 1000, y - 2000}; };
  const std::vector<PlanOutline> footprints = BuildFootprints(block, 0.0, toPlan);
  ASSERT_EQ(footprints.size(), 2u) << "the disabled image and the one without a camera are left out";
  ASSERT_EQ(footprints[0].size(), 4u);
  // Corner 0 lies half a photograph from the centre on both axes: 1000 - 500 - 1000 = -500 and
  // 2000 + 375 - 2000 = 375.
  EXPECT_NEAR(footprints[0][0][0], -500, 1e-6);
  EXPECT_NEAR(footprints[0][0][1], 375, 1e-6);
  // Corner 2 of the second image is on its right edge: 1600 + 500 - 1000 = 1100.
  EXPECT_NEAR(footprints[1][2][0], 1100, 1e-6);
  // No height, or a height above the cameras: the projection centres.
  for (const std::optional<double> height : {std::optional<double>(), std::optional<double>(1500.0)}) {
    const std::vector<PlanOutline> centres = BuildFootprints(block, height, toPlan);
    ASSERT_EQ(centres.size(), 2u);
    // An outline of a single point stands for a centre; the second one is at 1600 - 1000 = 600 on
    // the drawing.
    ASSERT_EQ(centres[1].size(), 1u);
    EXPECT_NEAR(centres[1][0][0], 600, 1e-9);
    EXPECT_NEAR(centres[1][0][1], 0, 1e-9);
  }
  EXPECT_EQ(FootprintKey("p|1", std::nullopt), "p|1|centres");
  // The height enters the key with two decimals, so heights that round alike share a key; a tiny
  // negative height keeps its sign.
  EXPECT_EQ(FootprintKey("p|1", 12.345), "p|1|12.35");
  EXPECT_EQ(FootprintKey("p|1", -0.001), "p|1|-0.00");
  // Image 3 is included although it has no camera and so no footprint: its file can be looked for
  // all the same.
  EXPECT_EQ(PhotographsToCheck(block).size(), 3u) << "enabled images only";
}

// States are copied from one another with a field or two changed, so neighbouring cases show which
// field decides the answer.
TEST(PlanGuide, ChoosesTheGuide) {
  GuideState missingSome;
  missingSome.projectAndDrawing = missingSome.checkCurrentAndDone = true;
  missingSome.missing = 2;
  missingSome.total = 5;
  missingSome.folder = "/old/photos";
  GuideState missingAll = missingSome;
  missingAll.missing = 5;
  GuideState surface;
  surface.needsGuide = surface.surfaceJob = true;
  // 7 of 9 is 77.8 percent and the expected text says 77, so the percentage is cut, not rounded.
  surface.surfaceDone = 7;
  surface.surfaceTotal = 9;
  GuideState surfaceNoTotal = surface;
  // A total of 0 must read as 0% and not lead to a division by zero.
  surfaceNoTotal.surfaceTotal = 0;
  GuideState cloud;
  cloud.needsGuide = cloud.navigationCloudRunning = true;
  GuideState unmeasured;
  unmeasured.needsGuide = unmeasured.groundDone = true;
  GuideState measured = unmeasured;
  measured.groundFound = true;
  GuideState surfaceInstead = unmeasured;
  surfaceInstead.surfaceLoaded = true;
  GuideState ground;
  ground.needsGuide = true;
  GuideState notNeeded = ground;
  notNeeded.needsGuide = false;
  GuideState oldCheck = missingSome;
  oldCheck.checkCurrentAndDone = false;
  struct Case {
    const char* what;
    GuideState state;
    const char* text;  // a part of the text; null: no guide
    bool warning;
  } cases[] = {
      {"some missing, shown whatever the plan holds", missingSome, "2 of 5 photographs cannot be found (the first in /old/photos)", true},
      {"all missing", missingAll, "cannot be found (/old/photos)", true},
      {"surface with its percentage", surface, "made: 77% (only", false},
      {"surface without a total", surfaceNoTotal, "made: 0% (only", false},
      {"navigation cloud", cloud, "Navigation cloud being made", false},
      {"no height measured", unmeasured, "could not be measured", true},
      {"height measured", measured, nullptr, false},
      {"a navigation surface loaded", surfaceInstead, nullptr, false},
      {"ground still measured", ground, "Measuring the ground elevation", false},
      {"the plan shows something", notNeeded, nullptr, false},
      {"a check of another key", oldCheck, nullptr, false},
  };
  for (const Case& c : cases) {
    const GuideText guide = ChooseGuide(c.state);
    // A case without text stops here, so the warning value in its row is not compared.
    if (!c.text) {
      EXPECT_TRUE(guide.text.empty()) << c.what << ": " << guide.text;
      continue;
    }
    EXPECT_THAT(guide.text, HasSubstr(c.text)) << c.what;
    EXPECT_EQ(guide.warning, c.warning) << c.what;
  }
  // A very long folder is cut with the text at 1023 bytes.
  GuideState longFolder = missingAll;
  longFolder.folder = std::string(3000, 'f');
  EXPECT_EQ(ChooseGuide(longFolder).text.size(), 1023u);
}

// The expected width is the smaller of 48 font sizes and the canvas less 32: 624 on a canvas of
// 2000, 268 on one of 300. Canvases of 81 and 82 give 49 and 50, the two sides of the limit tested
// here.
TEST(PlanGuide, NarrowCanvasHasNoRoomForTheGuide) {
  EXPECT_FLOAT_EQ(GuideWrapWidth(13, 2000), 48 * 13);
  EXPECT_FLOAT_EQ(GuideWrapWidth(13, 300), 268);
  EXPECT_LT(GuideWrapWidth(13, 81), 50.0f);
  EXPECT_GE(GuideWrapWidth(13, 82), 50.0f);
}

}  // namespace
}  // namespace lumetra::triangulation
