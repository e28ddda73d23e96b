#include "app/display/frame_sequential_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/foundation/gl_test_context.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

TEST(FrameSequentialPanel, RefreshPeriods) {
  const double p = 1.0 / 120;
  EXPECT_EQ(RefreshPeriodsOf(1.7 * p, p), 1);
  EXPECT_EQ(RefreshPeriodsOf(1.8 * p, p), 2);
  EXPECT_EQ(RefreshPeriodsOf(3.1 * p, p), 3);
  EXPECT_EQ(RefreshPeriodsOf(0, p), 1);
}

class FrameSequentialPanelTest : public GlTest {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    setenv("QV3D_NV3D_LOG", "0", 1);
    GlTest::SetUp();
  }
  TestFolder folder_;
};

TEST_F(FrameSequentialPanelTest, EmptyRectangleRefused) {
  FrameSequentialPanel panel;
  FrameSequentialConfig config;
  EXPECT_FALSE(panel.Start(config, window_));
  EXPECT_EQ(panel.LastError(), "frame-sequential: monitor rectangle is empty");
  EXPECT_FALSE(panel.Running());
  panel.Stop();
}

// Without an emitter the panel alternates the eyes on its own thread.
TEST_F(FrameSequentialPanelTest, PresentsWithoutEmitter) {
  FrameSequentialPanel panel;
  FrameSequentialConfig config;
  config.monitorRect[2] = 64;
  config.monitorRect[3] = 48;
  config.refreshHz = 0;
  config.allowUnlockedFlip = true;  // the test display may have no swap control
  ASSERT_TRUE(panel.Start(config, window_)) << panel.LastError();
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  EXPECT_TRUE(panel.Start(config, window_));  // already running: no restart
  panel.SubmitFrame(0, 0, 64, 48);
  panel.SubmitFrame(1, 0, 0, 0);
  // The present thread takes both frames and flips; on a loaded machine that
  // may take a while, so wait for it with a generous bound.
  FrameSequentialStats stats;
  lumetra::testing::WaitUntil(
      [&] {
        stats = panel.Stats();
        return stats.flips > 0 && stats.framesSubmitted >= 2 && stats.leftMissing >= 1 && stats.rightMissing >= 2;
      },
      lumetra::testing::NoStep{}, std::chrono::milliseconds(20));
  EXPECT_TRUE(stats.running);
  EXPECT_FALSE(stats.emitterActive);
  EXPECT_GT(stats.flips, 0u);
  EXPECT_EQ(stats.framesSubmitted, 2u);
  EXPECT_EQ(stats.leftMissing, 1u);
  EXPECT_EQ(stats.rightMissing, 2u);
  EXPECT_EQ(panel.LastError().rfind("frame-sequential: IR emitter unavailable", 0), 0u) << panel.LastError();
  panel.Stop();
  EXPECT_FALSE(panel.Running());
  panel.Stop();
}

}  // namespace
}  // namespace lumetra
