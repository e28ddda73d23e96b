#pragma once
// The plotting steps that the desk cases share: with the program on a
// project whose pair shows and whose plan frames its block, and the file
// chooser answering with a DXF file.
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "desk.h"
#include "tests/support/text_count.h"

namespace lumetra::e2e {

// How long a step waits for the program's answer: generous, as a loaded
// machine may draw a frame every few seconds.
inline constexpr std::chrono::seconds kStepWait{60};

// A coded line (the road) by two clicks on the plan and one in the image
// window, checked to grow on the plan while it is drawn, then a spot height
// clicked in the image window, each with its attributes; the drawing exported
// by File > Export drawing and the project saved. `put` gets the points as the
// program logged them: the line's three, then the spot height. Call under
// ASSERT_NO_FATAL_FAILURE.
inline void PlotALineAndASpotHeightAndExport(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures,
                                             const std::filesystem::path& project,
                                             std::vector<std::array<double, 3>>* put) {
  using ::testing::HasSubstr;
  // The road's code and its line tool from the command line.
  desk.Click(kCommandInputX, kCommandInputY);
  desk.Type("road\n");
  ASSERT_TRUE(run.WaitForLog("[features] active code ROAD (layer ROAD)", kStepWait)) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[cad-prompt] First point of the polyline", kStepWait)) << run.Log();
  // Three places near the plan's centre, where the block is framed.
  const std::array<int, 2> p1{700, 430}, p2{860, 560}, p3{1000, 440};
  desk.Move(p1[0], p1[1]);
  desk.WaitFrames(4, std::chrono::milliseconds(800));
  const std::optional<Picture> empty = pictures.Take(desk, "line-tool-started");
  ASSERT_TRUE(empty.has_value());
  // Waits until the log holds the text more often than it did.
  const auto waitForAnother = [&](const std::string& text, size_t seen) {
    for (int i = 0; i < 100 && Occurrences(run.Log(), text) <= seen; ++i)
      desk.WaitFrames(2, std::chrono::milliseconds(200));
    return Occurrences(run.Log(), text) > seen;
  };
  for (const auto& p : {p1, p2}) {
    const size_t seen = Occurrences(run.Log(), "[plan-input] click at ");
    desk.Click(p[0], p[1]);
    ASSERT_TRUE(waitForAnother("[plan-input] click at ", seen)) << run.Log();
    const std::optional<std::array<double, 3>> at = LoggedPoint(run.Log(), "[plan-input] click at ", "%lf %lf takes z %lf");
    ASSERT_TRUE(at.has_value()) << run.Log();
    put->push_back(*at);
  }
  EXPECT_THAT(run.Log(), HasSubstr("takes z")) << run.Log();
  // The line so far and the band to the pointer while the third point is sought.
  desk.Move(p3[0], p3[1]);
  const std::optional<Picture> growing = pictures.TakeWhen(
      desk, "line-growing",
      [&](const Picture& p) { return ShareDrawnAlong(*empty, p, p1, p2) > 0.8 && ShareDrawnAlong(*empty, p, p2, p3) > 0.8; },
      kStepWait);
  ASSERT_TRUE(growing.has_value());
  EXPECT_GT(ShareDrawnAlong(*empty, *growing, p1, p2), 0.8) << "the line drawn so far is not shown";
  EXPECT_GT(ShareDrawnAlong(*empty, *growing, p2, p3), 0.8) << "no rubber band to the pointer";
  // Where nothing was drawn the plan is as it was.
  EXPECT_LT(ShareDrawnAlong(*empty, *growing, p1, p3), 0.5);

  // The third point in the image window, once the mark's height is measured there.
  // Away from the window's centre, where the last plan click put the mark.
  const int ix = (kImageLeft + kImageRight) / 2 + 90, iy = (kImageTop + kImageBottom) / 2 - 70;
  // (The automatic elevation logs at most two results a second: the wait is
  // for its first one at the new place, and the heights are checked below.)
  const size_t measuredBefore = Occurrences(run.Log(), "[autoz] ");
  desk.Move(ix, iy);
  desk.Move(ix + 3, iy + 2);
  waitForAnother("[autoz] ", measuredBefore);
  desk.WaitFrames(6, std::chrono::milliseconds(1500));
  desk.Click(ix + 3, iy + 2);
  ASSERT_TRUE(run.WaitForLog("[image-input] point ", kStepWait)) << run.Log();
  const std::optional<std::array<double, 3>> fromImage = LoggedPoint(run.Log(), "[image-input] point ");
  ASSERT_TRUE(fromImage.has_value());
  put->push_back(*fromImage);
  pictures.Take(desk, "third-point-from-the-image");
  // Return on the command line finishes the line, which is coded.
  desk.Click(kCommandInputX, kCommandInputY);
  desk.Type("\n");
  ASSERT_TRUE(run.WaitForLog(" coded ROAD", kStepWait)) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(400));
  desk.HeldKey(XStringToKeysym("Return"));
  ASSERT_TRUE(run.WaitForLog("[features] attributes of 1 ROAD entities written", kStepWait)) << run.Log();
  desk.Click(kCommandInputX, kCommandInputY);
  desk.HeldKey(XStringToKeysym("Escape"));

  // A spot height clicked in the image window.
  desk.ModifiedKey("Alt_L", XStringToKeysym("4"));
  ASSERT_TRUE(run.WaitForLog("[features] active code SPOT (layer SPOT)", kStepWait)) << run.Log();
  const int sx = ix - 150, sy = iy + 160;
  const size_t spotImageClicks = Occurrences(run.Log(), "[image-input] point ");
  desk.Move(sx, sy);
  desk.Move(sx + 2, sy + 1);
  desk.WaitFrames(10, std::chrono::milliseconds(3000));
  desk.Click(sx + 2, sy + 1);
  ASSERT_TRUE(waitForAnother("[image-input] point ", spotImageClicks)) << run.Log();
  const std::optional<std::array<double, 3>> spot = LoggedPoint(run.Log(), "[image-input] point ");
  ASSERT_TRUE(spot.has_value());
  put->push_back(*spot);
  ASSERT_TRUE(run.WaitForLog(" coded SPOT", kStepWait)) << run.Log();
  desk.WaitFrames(4, std::chrono::milliseconds(400));
  desk.HeldKey(XStringToKeysym("Return"));
  ASSERT_TRUE(run.WaitForLog("[features] attributes of 1 SPOT entities written", kStepWait)) << run.Log();
  pictures.Take(desk, "spot-drawn");
  desk.HeldKey(XStringToKeysym("Escape"));

  // File > Export drawing: the dialog answers with the DXF file.
  desk.Click(kFileMenuX, kFileMenuY);
  desk.WaitFrames(4, std::chrono::milliseconds(600));
  pictures.Take(desk, "file-menu");
  desk.Click(kExportCadX, kExportCadY);
  ASSERT_TRUE(run.WaitForLog("[cad-export] wrote ", std::chrono::seconds(30))) << run.Log();
  desk.CtrlKey('s');
  ASSERT_TRUE(run.WaitForLog("[project] saved " + project.string(), kStepWait)) << run.Log();
}

}  // namespace lumetra::e2e
