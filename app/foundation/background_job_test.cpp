/*
 * Tests the job from start to completion, with the test thread acting as the drawing thread. Where
 * a test needs the work to be still running, the worker waits on a promise that the test fulfils,
 * so the checks do not depend on timing; only the destructor test uses a sleep.
 */
#include "app/foundation/background_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/platform/imgui_test_frame.h"

namespace {

using Result = BackgroundJob::Result;

// Fulfils a promise when it goes out of scope, so a failed check cannot leave a
// worker waiting (and the job's destructor with it).
struct ReleaseOnExit {
  std::promise<void>& promise;
  ~ReleaseOnExit() {
    // A test that already released the promise makes this second set_value throw, and an exception
    // must not leave a destructor.
    try {
      promise.set_value();
    } catch (const std::future_error&) {
    }
  }
};

// Has no time limit, so a gate the work waits on must be opened before this is called.
void WaitUntilDone(const BackgroundJob& job) {
  while (!job.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class BackgroundJobTest : public ::testing::Test {
 protected:
  // Draws the job in one frame; also tells whether its window is open.
  bool DrawFrame(BackgroundJob& job, bool* windowOpen = nullptr) {
    bool finished = false;
    // The popup is queried after Draw but within the same frame, where ImGui still has a current
    // window to resolve its name against.
    ui_.Frame([&] {
      finished = job.Draw();
      if (windowOpen) *windowOpen = ImGui::IsPopupOpen("###BackgroundJob");
    });
    return finished;
  }
  ImGuiTestContext ui_;
};

TEST_F(BackgroundJobTest, WorkFinishedBeforeTheFirstDrawNeverShowsItsWindow) {
  std::optional<Result> seen;
  std::thread::id completionThread;
  BackgroundJob job(
      "Import", [](BackgroundJob::Progress&) { return Result{true, "3 images", 3}; },
      [&](const Result& r) {
        seen = r;
        completionThread = std::this_thread::get_id();
      });
  WaitUntilDone(job);
  // Starts as true so that the false expected below must come from the frame itself.
  bool open = true;
  EXPECT_TRUE(DrawFrame(job, &open));
  EXPECT_FALSE(open);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->ok);
  EXPECT_EQ(seen->message, "3 images");
  EXPECT_EQ(seen->value, 3);
  EXPECT_EQ(completionThread, std::this_thread::get_id());
}

TEST_F(BackgroundJobTest, ShowsProgressWhileRunningThenCompletesOnThePollingThread) {
  // The promises and results are declared before the job, so they outlive the worker that uses
  // them by reference.
  std::promise<void> release;
  std::promise<void> reported;
  std::thread::id workThread;
  int completions = 0;
  // The gate is a shared future because std::function needs a copyable callable, and a plain
  // future can only be moved.
  BackgroundJob job(
      "Saving",
      [&, gate = release.get_future().share()](BackgroundJob::Progress& p) {
        workThread = std::this_thread::get_id();
        p.Set("copying", 0.5f);
        p.Set("copying", -1.0f);  // back to the indeterminate bar
        reported.set_value();
        gate.wait();
        return Result{true, "", 0};
      },
      [&](const Result&) { ++completions; });
  // Declared after the job and so destroyed before it: the gate opens before the job's destructor
  // waits for the work.
  ReleaseOnExit releaseOnExit{release};
  // Both Set calls are over once this returns, so the frames below see the fraction -1 and not
  // 0.5.
  reported.get_future().wait();
  bool open = false;
  EXPECT_FALSE(DrawFrame(job, &open));
  EXPECT_TRUE(open);
  EXPECT_FALSE(DrawFrame(job, &open));  // the indeterminate bar animates frame after frame
  EXPECT_EQ(completions, 0);
  release.set_value();
  WaitUntilDone(job);
  EXPECT_TRUE(DrawFrame(job));
  EXPECT_EQ(completions, 1);
  EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST_F(BackgroundJobTest, ExceptionsBecomeAFailedResult) {
  std::optional<Result> seen;
  BackgroundJob job(
      "x", [](BackgroundJob::Progress&) -> Result { throw std::runtime_error("disk full"); },
      [&](const Result& r) { seen = r; });
  WaitUntilDone(job);
  EXPECT_TRUE(DrawFrame(job));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->ok);
  EXPECT_EQ(seen->message, "unexpected exception: disk full");
  EXPECT_EQ(seen->value, 0);

  // An int does not derive from std::exception, so this takes the catch-all handler, which has no
  // what() text to add.
  BackgroundJob odd(
      "x", [](BackgroundJob::Progress&) -> Result { throw 42; }, [&](const Result& r) { seen = r; });
  WaitUntilDone(odd);
  EXPECT_TRUE(DrawFrame(odd));
  EXPECT_FALSE(seen->ok);
  EXPECT_THAT(seen->message, ::testing::StartsWith("unexpected exception: "));

  // A null completion is allowed: Draw skips the call and still returns true.
  BackgroundJob silent("x", [](BackgroundJob::Progress&) { return Result{}; }, nullptr);
  WaitUntilDone(silent);
  EXPECT_TRUE(DrawFrame(silent));
}

TEST_F(BackgroundJobTest, DetailLineIsLoggedAndGrowsTheWindow) {
  // Three gates split the work: step holds back the detail line until the window is measured
  // without it, stepped tells that it was reported, and release ends the work.
  std::promise<void> step;
  std::promise<void> stepped;
  std::promise<void> release;
  BackgroundJob job(
      "Working",
      [&, next = step.get_future().share(), gate = release.get_future().share()](BackgroundJob::Progress& p) {
        next.wait();
        p.Detail("image 4 of 9");
        stepped.set_value();
        gate.wait();
        return Result{true, "", 0};
      },
      nullptr);
  // The work waits on two gates, so both need a guard; if either stayed shut, the job's destructor
  // would wait forever.
  ReleaseOnExit stepOnExit{step};
  ReleaseOnExit releaseOnExit{release};
  // An auto-sized window takes its height from the content measured in the frame before, so two
  // frames are drawn before the height is read.
  DrawFrame(job);
  DrawFrame(job);
  ImGuiWindow* window = ImGui::FindWindowByName("Working###BackgroundJob");
  ASSERT_NE(window, nullptr);
  const float plain = window->Size.y;
  EXPECT_FLOAT_EQ(window->Size.x, ImGui::GetFontSize() * 30.0f);

  ::testing::internal::CaptureStderr();
  step.set_value();
  stepped.get_future().wait();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("INFO  image 4 of 9\n"));
  DrawFrame(job);
  DrawFrame(job);
  EXPECT_GT(window->Size.y, plain);
  release.set_value();
}

// No ImGui context is needed because Draw is never called, which is also why the completion cannot
// run. The sleep keeps the work busy while the inner scope ends, so workEnded is true only if the
// destructor waited.
TEST(BackgroundJob, DestroyingARunningJobWaitsAndNeverCompletes) {
  std::atomic<bool> workEnded{false};
  bool completed = false;
  {
    BackgroundJob job(
        "x",
        [&](BackgroundJob::Progress&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          workEnded = true;
          return Result{true, "", 0};
        },
        [&](const Result&) { completed = true; });
  }
  EXPECT_TRUE(workEnded);
  EXPECT_FALSE(completed);
}

}  // namespace
