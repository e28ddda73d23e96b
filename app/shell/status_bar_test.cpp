/*
 * Pins down the status bar's texts and the pixel rules of the eye overlay with fixed inputs and
 * expected results. One case builds a StatusBar from host callbacks, because the order and
 * filtering of its lines depend on what several callbacks return together; the others call free
 * functions directly. Several inputs sit right at a limit, so a changed comparison or rounding
 * shows up here.
 */
#include "app/shell/status_bar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/foundation/translate.h"
#include "app/stereo/stereo_navigation.h"

namespace lumetra {
namespace {

TEST(StatusBarTest, CoordinatesWithAndWithoutHeight) {
  EXPECT_EQ(CoordinateText(1.5, 2.25, 3.125), "X 1.500   Y 2.250   Z 3.125");
  EXPECT_EQ(CoordinateText(1.5, 2.25, std::nullopt), "X 1.500   Y 2.250   Z  ---.---");
  // A NaN height must read like a missing one, with the placeholder in its place.
  EXPECT_EQ(CoordinateText(1.5, 2.25, std::nan("")), "X 1.500   Y 2.250   Z  ---.---");
}

TEST(StatusBarTest, TheRunningJobsLinesComeBeforeTheSurfaceAndTheStatusLine) {
  SetUiLanguage("en");
  StatusBar::Host host;
  host.presentedLines = [] { return std::vector<std::string>(); };
  host.stereoLoading = [] { return false; };
  long long done = 5, total = 10;
  host.surfaceJob = [&](long long* d, long long* t) {
    *d = done, *t = total;
    return true;
  };
  // The empty entry is dropped, and the message equal to the first job line is not added again.
  host.jobLines = [] { return std::vector<std::string>{"Orientation 3/9", "", "Accuracy 40 %"}; };
  host.message = [] { return std::string("Orientation 3/9"); };
  const std::vector<std::string> lines = StatusBar(host).Lines();
  // The dense products idle: no line of theirs.
  const std::vector<std::string> expected = {"Orientation 3/9", "Accuracy 40 %",
                                             TranslateFormat("lmtr.surface.status_running", 50)};
  EXPECT_EQ(lines, expected) << "a status line its job shows is not repeated";
}

TEST(StatusBarTest, FollowStateKeys) {
  EXPECT_EQ(StereoFollowStatusKey(0), nullptr);
  EXPECT_STREQ(StereoFollowStatusKey(1), "lmtr.stereo.follow_locked");
  EXPECT_STREQ(StereoFollowStatusKey(2), "lmtr.stereo.follow_no_roaming");
  EXPECT_STREQ(StereoFollowStatusKey(3), "lmtr.stereo.follow_no_pair");
  EXPECT_EQ(StereoFollowStatusKey(4), nullptr);
}

TEST(StatusBarTest, ProgressFolderNameAndTriadSize) {
  EXPECT_EQ(SurfaceProgressPercent(5, 0), 0);
  // The percentage is cut, not rounded: 2 of 3 is 66.67 and gives 66.
  EXPECT_EQ(SurfaceProgressPercent(2, 3), 66);
  EXPECT_EQ(SurfaceProgressPercent(3, 3), 100);
  EXPECT_EQ(FolderDisplayName("/data/projects/bridge/"), "bridge");
  EXPECT_EQ(FolderDisplayName("/data/projects/bridge"), "bridge");
  // Both sides must reach their limit: 260 by 160 just fits, one pixel less either way does not.
  EXPECT_FALSE(TriadFits(259, 200));
  EXPECT_FALSE(TriadFits(300, 159));
  EXPECT_TRUE(TriadFits(260, 160));
}

TEST(StatusBarTest, ReadoutBoxNeverExceedsTheViewportLessEight) {
  const PixelRect large = EyeReadoutBox(PixelRect{10, 20, 1000, 800}, 15, 1, 100);
  EXPECT_EQ(large.x, 16);
  EXPECT_EQ(large.y, 26);
  EXPECT_EQ(large.width, 24 + 100 + 10);
  // The sum is 113.4125 here, so the expected height is 113.
  EXPECT_EQ(large.height, std::lround(0.72 * 15 + 10 + 0.35 * 0.45 * 15 + 2 * 1.45 * 15 + 2 * 15 + 0.45 * 15 + 10));
  const PixelRect small = EyeReadoutBox(PixelRect{0, 0, 60, 40}, 80, 2, 500);
  EXPECT_EQ(small.width, 52);
  EXPECT_EQ(small.height, 32);
}

}  // namespace
}  // namespace lumetra
