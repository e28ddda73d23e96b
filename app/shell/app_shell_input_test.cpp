/*
 * Runs shell actions by name on an AppShell with no project open and reads the result back from
 * the window state they change. The second test steps the mark elevation with the stereo off and
 * follows the height from the plan coupler into the cursor point.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/display/photo_mouse_settings.h"
#include "app/foundation/background_job.h"
#include "app/shell/app_shell.h"
#include "app/shell/blocked_job_test.h"

namespace lumetra {
namespace {

TEST(ShellActions, WindowsOpenWithoutAProjectAndProjectActionsWaitForTheJob) {
  AppShell shell;
  EXPECT_TRUE(shell.RunAction("tools.shortcuts"));
  EXPECT_TRUE(shell.inputDevices.ShortcutsWindowOpen());
  EXPECT_TRUE(shell.RunAction("tools.photoMouse"));
  EXPECT_TRUE(shell.inputDevices.PhotoMouseDialogOpen());
  EXPECT_TRUE(shell.RunAction("spacemouse.dialog"));
  EXPECT_TRUE(shell.inputDevices.SpaceMousePanelOpen());
  EXPECT_FALSE(shell.RunAction("cad.undo"));  // no drawing
  EXPECT_FALSE(shell.RunAction("stereo.zoomIn"));

  std::atomic<bool> release{false};
  shell.modalJob = BlockedJob(release);
  EXPECT_FALSE(shell.RunAction("app.new"));
  EXPECT_TRUE(shell.RunAction("tools.shortcuts"));  // still toggles
  EXPECT_FALSE(shell.inputDevices.ShortcutsWindowOpen());
  release = true;
  shell.modalJob.reset();
}

TEST(ShellActions, ElevationStepsWithoutTheStereoMoveThePlanCursorHeight) {
  AppShell shell;
  PhotoMouseSettings mouse;
  mouse.zSpeed = 2;
  // Three wheel notches at speed 2 with Ctrl held: 6 fine steps of a hundredth.
  shell.stereo.StepMarkElevation(ScaleWheel(mouse, 3), true);
  // ASSERT ends the test on an empty optional, because the next line dereferences it.
  ASSERT_TRUE(shell.plan.coupler.HeightSetWithStereoOff());
  EXPECT_NEAR(*shell.plan.coupler.HeightSetWithStereoOff(), 0.06, 1e-12);
  shell.plan.panel.State().planMouseValid = true;
  const auto cursor = shell.drawingWindows.CursorPoint();
  ASSERT_TRUE(cursor.has_value());
  EXPECT_NEAR((*cursor)[2], 0.06, 1e-12);
  // Zero steps must leave the stored height alone. A lost height would read as 0 through value_or
  // and fail the comparison.
  shell.stereo.StepMarkElevation(0, false);  // nothing
  EXPECT_NEAR(shell.plan.coupler.HeightSetWithStereoOff().value_or(0), 0.06, 1e-12);
}

}  // namespace
}  // namespace lumetra
