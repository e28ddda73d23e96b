#include "app/triangulation/aerial_triangulation_dialog.h"

#include <gtest/gtest.h>

#include "app/foundation/imgui_test_frame.h"

namespace lumetra::triangulation {
namespace {

// Every window of the dialog in each of its states draws a whole frame (the
// interface library checks its begin and end pairs at the end of a frame).
TEST(AerialTriangulationDialogWindows, DrawInEveryState) {
  ImGuiTestContext context;
  AerialTriangulationDialog dialog;
  dialog.settings.images = "/nowhere";
  dialog.settings.gcpFile = "/g.txt";
  dialog.openRequest = true;
  context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_TRUE(dialog.showSettings);
  EXPECT_FALSE(dialog.StartBlocker().empty());

  // Running: a process record that has not started never finishes.
  dialog.process = ChildProcess::Create();
  dialog.showRunning = true;
  dialog.follow.Reset(Clock::now());
  dialog.follow.Take("PROGRESS matching 3 10 pair 3 of 10", Clock::now());
  dialog.follow.Take("a message line", Clock::now());
  for (int i = 0; i < 2; ++i) context.Frame([&] { dialog.Draw(nullptr); });
  EXPECT_NE(dialog.StatusText().find(" 3/10"), std::string::npos);
  dialog.process.reset();

  AtResult good;
  good.ok = true;
  good.images = 3;
  good.oriented = 2;
  good.rmsPx = 0.4;
  good.check = {3, 0.05, 0.07};
  good.reasons = {{"weak", "two images weak", 1, 0, 0}, {"gsd", "finer images would help", 0, 0, 0}};
  AtResult ortho;
  ortho.orthophotos = 9;
  ortho.orthoOverlap = 0.066;
  AtResult failed;
  failed.message = "no pairs";
  for (const AtResult& r : {good, ortho, failed}) {
    dialog.result = r;
    dialog.showResult = true;
    context.Frame([&] { dialog.Draw(nullptr); });
    EXPECT_TRUE(dialog.showResult);
  }
  EXPECT_TRUE(dialog.StatusText().empty());
}

}  // namespace
}  // namespace lumetra::triangulation
