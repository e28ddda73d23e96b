#include "app/display/stereo_desk_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/display/desk_fixture.h"
#include "app/foundation/log.h"
#include "tests/support/test_folder.h"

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

// The log tells, once per run and desk, whether the desk was ever answered,
// and each answer with the GL probe's findings and the eye swap it made.
TEST_F(DeskCheckTest, LogLinesOfAnsweredAndNewDesks) {
  TestFolder folder;
  const auto log = folder / "log.txt";
  OpenLogFile(log);
  StoreDeskCheckAnswer(r_.settings.stereoDeskChecks, "GPU|1.0|PV|60|passive", "ok");
  check_.Advance(r_.c, r_.settings);
  desk_.now += 3;
  EXPECT_FALSE(check_.Advance(r_.c, r_.settings));  // answered before: never asked
  // Back to the same desk in the same run: no second "panel" line.
  int anotherMonitor = 0;
  r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&anotherMonitor);
  check_.Advance(r_.c, r_.settings);
  r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&fakeMonitor_);
  check_.Advance(r_.c, r_.settings);

  // Two new desks answered "swapped": the swap goes on, then off again.
  for (const char* driver : {"2.0", "3.0"}) {
    check_.factsSource = [driver](const StereoOutputController&, GLFWmonitor*, int level) {
      DeskCheckFacts f;
      f.gpu = "GPU";
      f.driver = driver;
      f.panel = "PV";
      f.hz = 60;
      f.family = level;
      return f;
    };
    r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&anotherMonitor);
    check_.Advance(r_.c, r_.settings);
    desk_.now += 2;
    ASSERT_TRUE(check_.Advance(r_.c, r_.settings)) << driver;
    check_.RecordAnswer(r_.c, r_.settings, nullptr, 1);
    check_.explanation.clear();
    r_.c.stereoMonitor = reinterpret_cast<GLFWmonitor*>(&fakeMonitor_);
    check_.Advance(r_.c, r_.settings);  // the next desk is a new situation
  }
  EXPECT_FALSE(r_.settings.stereoSwapEyes);
  CloseLogFile();
  std::stringstream read;
  read << std::ifstream(log).rdbuf();
  const std::string text = read.str();
  const auto count = [&text](const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[stereo-desk-check] panel gpu=\"GPU\" driver=1.0 "), 1) << text;
  EXPECT_EQ(count(" checked=ok\n"), 1) << text;
  EXPECT_EQ(count(" checked=never\n"), 2) << text;
  EXPECT_EQ(count("[stereo-desk-check] asked "), 2) << text;
  EXPECT_EQ(count(" result=ok_swapped gl_stereo=not_measured right_buffer=not_measured\n"), 2) << text;
  const size_t swapped = text.find("Stereo: left/right swapped (desk check).");
  const size_t normal = text.find("Stereo: left/right normal (desk check).");
  ASSERT_NE(swapped, std::string::npos) << text;
  ASSERT_NE(normal, std::string::npos) << text;
  EXPECT_LT(swapped, normal);
}

}  // namespace
}  // namespace lumetra
