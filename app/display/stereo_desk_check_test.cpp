#include "app/display/stereo_desk_check.h"

#include <gtest/gtest.h>

#include "app/display/desk_fixture.h"

namespace lumetra {
namespace {

// A controller whose output counts as a packed 3D window on a monitor: the
// window and monitor handles are never dereferenced by the check.
class DeskCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_.monitors = 2;
    r_.settings.displayLayout = DisplayLayout::SideBySide;
    r_.c.stereoEnabled = true;
    r_.c.stereoWindow = reinterpret_cast<GLFWwindow*>(&fakeWindow_);
    r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&fakeMonitor_);
    check_.factsSource = [](const StereoOutputController&, GLFWmonitor*, int level) {
      DeskCheckFacts f;
      f.gpu = "GPU";
      f.driver = "1.0";
      f.panel = "PV";
      f.hz = 60;
      f.family = level;
      return f;
    };
  }
  void TearDown() override { r_.c.stereoWindow = nullptr; }
  void Saver(const char* reason) { saves_.push_back(reason); }

  FakeDesk desk_;
  RecordingController r_;
  StereoDeskCheck check_;
  std::vector<std::string> saves_;
  int fakeWindow_ = 0, fakeMonitor_ = 0;
};

TEST_F(DeskCheckTest, AsksOnceAfterASecondAndAHalf) {
  ASSERT_EQ(r_.c.DeskCheckLevel(), 1);
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));
  desk_.now += 1.0;
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));
  desk_.now += 0.6;
  EXPECT_TRUE(check_.Advance(r_.c, r_.settings));
  EXPECT_TRUE(r_.c.calibrationPattern);
  EXPECT_TRUE(check_.patternByCheck);

  check_.RecordAnswer(r_.c, r_.settings, [&](const char* why) { Saver(why); }, 1);
  EXPECT_TRUE(r_.settings.stereoSwapEyes);
  EXPECT_FALSE(r_.c.calibrationPattern);  // the check switched it on, so off again
  EXPECT_EQ(saves_, std::vector<std::string>{"stereo desk check answered"});
  EXPECT_EQ(FindDeskCheckAnswer(r_.settings.stereoDeskChecks, "GPU|1.0|PV|60|passive"), "ok_swapped");
  EXPECT_FALSE(check_.explanation.empty());
  check_.explanation.clear();
  desk_.now += 5;
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));  // answered: never again
}

TEST_F(DeskCheckTest, LaterAndMonitorChange) {
  r_.c.SetCalibrationPattern(true);  // the operator's own pattern
  check_.Advance(r_.c, r_.settings);
  desk_.now += 2;
  ASSERT_TRUE(check_.Advance(r_.c, r_.settings));
  EXPECT_FALSE(check_.patternByCheck);
  check_.Later(r_.c);
  EXPECT_TRUE(r_.c.calibrationPattern);  // left as the operator had it
  desk_.now += 5;
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));

  // A new monitor is a new situation; moving away closes an open question.
  StereoDeskCheck other;
  other.factsSource = check_.factsSource;
  r_.c.SetCalibrationPattern(false);
  other.Advance(r_.c, r_.settings);
  desk_.now += 2;
  ASSERT_TRUE(other.Advance(r_.c, r_.settings));
  int anotherMonitor = 0;
  r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&anotherMonitor);
  other.Advance(r_.c, r_.settings);
  EXPECT_TRUE(other.askedKey.empty());
  EXPECT_FALSE(r_.c.calibrationPattern);
  EXPECT_TRUE(r_.settings.stereoDeskChecks.empty());
}

TEST_F(DeskCheckTest, NoQuestionDuringTrial) {
  r_.c.trialActive = true;
  check_.Advance(r_.c, r_.settings);
  desk_.now += 3;
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));
}

}  // namespace
}  // namespace lumetra
