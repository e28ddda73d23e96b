/*
 * Drives FrameIdle with made-up times, and the wake functions with real threads, a real clock and
 * a hidden GLFW window. The wake counter and the wanted deadline are shared by the whole process,
 * so the cases compare against a starting count and first clear any deadline left over. The digest
 * and input case steps Dear ImGui frame by frame, since what counts as input depends on the frame
 * before.
 */
#include "app/platform/frame_wake.h"

#include <gtest/gtest.h>
#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/platform/imgui_test_frame.h"

namespace lumetra::platform {
namespace {

// Passes at 60 per second from `start`; the time after the last one.
double Passes(FrameIdle& idle, double start, int count, bool changed) {
  double now = start;
  for (int i = 0; i < count; ++i, now += 1.0 / 60) idle.AfterPass(now, changed);
  // One step past the last pass, so that a following call continues without a gap.
  return now;
}

TEST(FrameIdle, DrawsOnAfterAChangeThenWaitsAtMostTheLongestWait) {
  FrameIdle idle;
  // A change: the loop draws on through the settling, counted in passes and in time.
  double now = Passes(idle, 100, 1, true);
  EXPECT_EQ(idle.WaitSeconds(now, -1), 0);
  // Ten quiet passes meet the pass limit, but now is only 11/60 s, about 0.18 s, after the change.
  now = Passes(idle, now, FrameIdle::kSettlePasses, false);
  EXPECT_EQ(idle.WaitSeconds(now, -1), 0) << "fewer than a settling time since the change";
  // Sixty more bring it to 71/60 s, about 1.18 s, past the settling second.
  now = Passes(idle, now, 60, false);
  EXPECT_EQ(idle.WaitSeconds(now, -1), FrameIdle::kLongestWait);
  // A frame wanted soon shortens the wait, one wanted later does not lengthen it.
  EXPECT_DOUBLE_EQ(idle.WaitSeconds(now, 0.2), 0.2);
  EXPECT_EQ(idle.WaitSeconds(now, 30), FrameIdle::kLongestWait);
  // A slow frame (a second and more each) settles over passes, not time alone.
  FrameIdle slow;
  slow.AfterPass(0, true);
  // At two seconds a pass the time limit is met from the first quiet pass, so only the count holds
  // the wait back: nine passes give 0 and the tenth releases it.
  for (int i = 1; i < FrameIdle::kSettlePasses; ++i) {
    slow.AfterPass(i * 2.0, false);
    EXPECT_EQ(slow.WaitSeconds(i * 2.0, -1), 0) << "pass " << i;
  }
  slow.AfterPass(FrameIdle::kSettlePasses * 2.0, false);
  EXPECT_GT(slow.WaitSeconds(FrameIdle::kSettlePasses * 2.0, -1), 0);
}

TEST(FrameWake, WakesFromAnyThreadAreCountedAndWantedFramesComeDue) {
  const uint64_t before = FrameWakeCount();
  std::thread worker([] { WakeFrameLoop(); });
  worker.join();
  EXPECT_EQ(FrameWakeCount(), before + 1);

  // A pending deadline is returned until it falls due and is forgotten, so this spins until none
  // is left.
  while (TakeWantedFrameDelay() >= 0) {
  }
  WantFrameWithin(60);
  WantFrameWithin(30);  // the earlier one counts
  const double delay = TakeWantedFrameDelay();
  // The lower bound leaves five seconds for a slow machine and still rules out 0; the upper one
  // rules out the 60.
  EXPECT_GT(delay, 25);
  EXPECT_LE(delay, 30);
  WantFrameWithin(0);
  EXPECT_EQ(TakeWantedFrameDelay(), 0) << "due now";
  EXPECT_LT(TakeWantedFrameDelay(), 0) << "taken once it was due";
}

// A worker's wake ends the loop's wait for window events at once, also when
// it comes just before the wait begins.
TEST(FrameWake, AWakeFromAWorkerEndsTheWaitForEvents) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // Only the event queue is needed, so the window gets no GL context.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* window = glfwCreateWindow(64, 48, "wake", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  constexpr double kLongWait = 60;
  for (const bool before : {true, false}) {
    // Handles events already pending, such as those from creating the window, which could end the
    // wait without any wake.
    glfwPollEvents();
    // Without the flag WakeFrameLoop would count the wake but post no event, and the wait would
    // run its full 60 seconds.
    SetFrameLoopWaiting(true);
    std::thread worker;
    if (before) {
      // The event is posted before the wait starts and must stay queued until then.
      WakeFrameLoop();
    } else {
      worker = std::thread([] { WakeFrameLoop(); });
    }
    const auto start = std::chrono::steady_clock::now();
    glfwWaitEventsTimeout(kLongWait);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetFrameLoopWaiting(false);
    if (worker.joinable()) worker.join();
    // Half the timeout tells an ended wait from one that ran out, with ample room for a busy
    // machine.
    EXPECT_LT(waited, kLongWait / 2) << (before ? "wake before the wait" : "wake from a thread");
  }
  glfwDestroyWindow(window);
  glfwTerminate();
}

TEST(FrameWake, TheDigestFollowsThePictureAndInputIsSeen) {
  ImGuiTestContext context;
  float x = 10;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(x, 10));
    ImGui::Begin("digest");
    ImGui::TextUnformatted("the same text");
    ImGui::End();
  };
  uint64_t digests[4] = {};
  // Only the last two of the four frames are compared; the first ones give the new window time to
  // settle.
  for (uint64_t& d : digests) {
    context.Frame(draw);
    d = DrawDataDigest(ImGui::GetDrawData());
  }
  EXPECT_EQ(digests[2], digests[3]) << "the same picture twice";
  x = 40;
  context.Frame(draw);
  EXPECT_NE(DrawDataDigest(ImGui::GetDrawData()), digests[3]) << "the window moved";
  EXPECT_EQ(DrawDataDigest(nullptr), 0u);

  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(100, 100);
  // Takes up the jump to (100, 100), so the next frame sees no pointer movement.
  context.Frame([] {});
  ImGui::NewFrame();
  EXPECT_FALSE(FrameHasInput()) << "the pointer stood still";
  ImGui::Render();
  io.MousePos = ImVec2(101, 100);
  ImGui::NewFrame();
  EXPECT_TRUE(FrameHasInput()) << "the pointer moved";
  ImGui::Render();
  io.MouseDown[0] = true;
  ImGui::NewFrame();
  EXPECT_TRUE(FrameHasInput()) << "a button held";
  ImGui::Render();
  // The release is reported for one frame only, so the frame after it must be without input again.
  io.MouseDown[0] = false;
  ImGui::NewFrame();
  EXPECT_TRUE(FrameHasInput()) << "a button let go";
  ImGui::Render();
  ImGui::NewFrame();
  EXPECT_FALSE(FrameHasInput());
  ImGui::Render();
  io.AddInputCharacter('a');
  ImGui::NewFrame();
  EXPECT_TRUE(FrameHasInput()) << "a character typed";
  ImGui::Render();
}

}  // namespace
}  // namespace lumetra::platform
