/*
 * Checks the reporting helpers with callbacks that collect strings, and the block tests with small
 * blocks placed on either side of their limits.
 */
#include "tools/trianor/adjust/run_reporting.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"

namespace lumetra::at {
namespace {

TEST(RunReporting, CallbacksCancelAndFailure) {
  std::vector<std::string> lines, progress;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& l) { lines.push_back(l); };
  callbacks.progress = [&](const std::string& key, int count, int total, const std::string& text) {
    progress.push_back(key + " " + std::to_string(count) + "/" + std::to_string(total) + " " + text);
  };
  // The index 2 reaches progress unchanged and the log as 3; the unnamed file that follows reports
  // progress only.
  ReportEcwProgress(callbacks, 2, 12, "a.ecw");
  ReportEcwProgress(callbacks, 3, 12, "");
  EXPECT_EQ(progress, (std::vector<std::string>{"ecw 2/12 a.ecw", "ecw 3/12 "}));
  EXPECT_EQ(lines, (std::vector<std::string>{"ECW 3/12: a.ecw"}));
  AtRun run;
  EXPECT_FALSE(FailRun(run, callbacks, "broken"));
  EXPECT_EQ(run.error, "broken");
  EXPECT_EQ(lines.back(), "error: broken");
  // With no callbacks set the error is still stored, replacing the earlier one.
  EXPECT_FALSE(FailRun(run, AtCallbacks{}, "again"));
  EXPECT_EQ(run.error, "again");
  std::atomic<bool> flag{false};
  EXPECT_FALSE(IsCancelled(nullptr));
  EXPECT_FALSE(IsCancelled(&flag));
  flag = true;
  EXPECT_TRUE(IsCancelled(&flag));
}

TEST(RunReporting, UnconvergedStages) {
  // The first number of each stage is the iteration count that the message quotes.
  std::vector<AdjustStageResult> stages = {{12, 1, true, 0.5, 1.0}, {101, 3, false, 0.6, 1.1}};
  stages[0].name = "tie points";
  stages[1].name = "self-calibration";
  EXPECT_EQ(UnconvergedStages(stages),
            (std::vector<std::string>{"self-calibration: the solve did not converge (stopped after 101 iterations)"}));
  stages[1].converged = true;
  EXPECT_TRUE(UnconvergedStages(stages).empty());
}

TEST(RunReporting, NadirBlockAndCornerReach) {
  std::vector<AtImage> images(100);
  EXPECT_FALSE(IsNadirBlock(images));  // none oriented
  for (AtImage& image : images) {
    image.oriented = true;
    image.rotation = testing::NadirRotation();
  }
  // 25 degrees is past the 20 degree limit.
  const Mat9 tilted = Multiply(AngleAxisToRotation({25 * kDegToRad, 0, 0}), testing::NadirRotation());
  images[0].rotation = tilted;
  // One tilted image of 100 stays under the 2 % limit; the second reaches it, and reaching it
  // already fails.
  EXPECT_TRUE(IsNadirBlock(images));
  images[1].rotation = tilted;
  EXPECT_FALSE(IsNadirBlock(images));

  std::vector<AtCamera> cameras = {testing::TestCamera()};  // 1000 x 800
  images[0].cameraIndex = 0;
  const double a = std::hypot(500.0, 400.0);
  Track t;
  // The first observation lies on the 0.9 limit and does not count as beyond it. The second lies
  // at 0.95 of the half diagonal, since (0.6, 0.8) has length 1. The third is the centre, which
  // leaves one of three.
  t.observations = {{0, 0, 500 + 0.9 * a, 400}, {0, 1, 500 + 0.95 * a * 0.6, 400 + 0.95 * a * 0.8}, {0, 2, 500, 400},
                    {5, 3, 0, 0}};  // image 5 has no camera: not looked at
  EXPECT_NEAR(CornerReachFraction(cameras, images, {t}), 1.0 / 3, 1e-12);
  EXPECT_EQ(CornerReachFraction(cameras, images, {}), 0);
}

}  // namespace
}  // namespace lumetra::at
