// Starts without a project, end to end: the real program on a virtual
// 1920 x 1080 monitor, driven by injected X events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "desk.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// The welcome window's "Open project" button where the first frame puts it.
constexpr int kWelcomeOpenProjectX = 680, kWelcomeOpenProjectY = 374;
// Its head: the maker, the program's name and the version.
constexpr int kWelcomeHeadLeft = 540, kWelcomeHeadTop = 190, kWelcomeHeadRight = 1380, kWelcomeHeadBottom = 330;

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
  }

  // Waits for a file the program's child makes; true when it came.
  static bool WaitForFile(const fs::path& file, seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (fs::exists(file)) return true;
      Pause(milliseconds(20));
    }
    return fs::exists(file);
  }

  VirtualDesk desk_;
  TestFolder tmp_;
};

size_t PendingReports(const fs::path& dataFolder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataFolder / "crash" / "pending", ec)) {
    if (e.path().extension() == ".txt") ++n;
  }
  return n;
}

// Ctrl and Shift pressed on the main window while the file chooser is up come
// in when it returns, in the middle of a frame: the program goes on drawing.
TEST_F(StartTest, AFileDialogClosedWithModifiersHeldLeavesTheProgramRunning) {
  StepPictures pictures("dialog-modifiers");
  // The desktop's chooser, kept open until the test lets it go, then cancelled.
  const fs::path chooser = tmp_ / "chooser.sh";
  {
    std::ofstream script(chooser);
    script << "#!/bin/sh\n: > \"$0.open\"\nwhile [ ! -f \"$0.go\" ]; do sleep 0.05; done\nexit 1\n";
  }
  fs::permissions(chooser, fs::perms::owner_all);
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  desk_.WaitFrames(4, milliseconds(1500));
  pictures.Take(desk_, "welcome");
  desk_.Click(kWelcomeOpenProjectX, kWelcomeOpenProjectY);
  ASSERT_TRUE(WaitForFile(fs::path(chooser.string() + ".open"), seconds(30))) << run.Log();
  desk_.PressAndKeep("Control_L");
  desk_.PressAndKeep("Shift_L");
  std::ofstream(chooser.string() + ".go").close();
  ASSERT_TRUE(run.WaitForLog("[file-dialog] main thread resumed", seconds(30))) << run.Log();
  // Frames still come with both keys down, and after they are let go.
  EXPECT_TRUE(desk_.WaitFrames(6, milliseconds(20000))) << run.Log();
  pictures.Take(desk_, "dialog-closed-keys-held");
  desk_.LetGo("Shift_L");
  desk_.LetGo("Control_L");
  EXPECT_TRUE(desk_.WaitFrames(4, milliseconds(20000))) << run.Log();
  const std::string log = run.Log();
  EXPECT_THAT(log, Not(HasSubstr("check failed"))) << log;
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  EXPECT_EQ(PendingReports(run.DataFolder()), 0u);
}

// An earlier run's crash report waits: the start without a project shows the
// welcome window under the question, and adds no report of its own.
TEST_F(StartTest, AStartWithAPendingCrashReportShowsTheWelcomeWindow) {
  StepPictures pictures("pending-crash-report");
  const fs::path home = tmp_ / "home";
  const fs::path pending = home / "Lumetra" / "crash" / "pending";
  fs::create_directories(pending);
  std::ofstream(pending / "lmtr-20261228-101010-7.txt") << "reportId=lmtr-20261228-101010-7\n";
  ProgramRun run(desk_, home);
  ASSERT_TRUE(run.Start({})) << run.Log();
  EXPECT_TRUE(desk_.WaitFrames(8, milliseconds(20000))) << run.Log();
  // The welcome window's head (maker, name, version) above the question.
  const std::optional<Picture> shot = pictures.TakeWhen(
      desk_, "welcome-under-question",
      [](const Picture& p) { return p.Colours(kWelcomeHeadLeft, kWelcomeHeadTop, kWelcomeHeadRight, kWelcomeHeadBottom) > 6; },
      seconds(20));
  ASSERT_TRUE(shot.has_value());
  EXPECT_GT(shot->Colours(kWelcomeHeadLeft, kWelcomeHeadTop, kWelcomeHeadRight, kWelcomeHeadBottom), 6);
  const std::string log = run.Log();
  EXPECT_THAT(log, Not(HasSubstr("check failed"))) << log;
  EXPECT_THAT(log, Not(HasSubstr("[crash]"))) << log;
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  EXPECT_EQ(PendingReports(run.DataFolder()), 1u);
}

}  // namespace
}  // namespace lumetra::e2e
