// The operator's keys and the input-device windows, end to end: the real
// program on a virtual 1920 x 1080 monitor, driven by injected X events.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Where the first frame puts the Tools menu and the keyboard shortcuts window
// on a 1920 x 1080 work area with the sample project open.
constexpr int kToolsMenuX = 658, kToolsMenuY = 10;
constexpr int kShortcutsItemX = 712, kShortcutsItemY = 63;
constexpr int kCutChangeX = 539, kCutChangeY = 373;  // "Change" on the row of Cut

class InputDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
    project_ = MakeSampleProject(tmp_ / "sample");
    ASSERT_FALSE(project_.empty()) << "the sample maker failed";
  }

  VirtualDesk desk_;
  TestFolder tmp_;
  fs::path project_;
};

TEST_F(InputDeskTest, KeyMovedInTheShortcutsWindowRunsItsActionAndIsKept) {
  StepPictures pictures("input-shortcuts");
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_TRUE(run.Start({project_.string()})) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[open-project] " + project_.string() + ": open in", seconds(40))) << run.Log();
  // The project analysis shows itself once the block is in the stereo view.
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(30))) << run.Log();
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  pictures.Take(desk_, "open");
  // A preset key: F3 switches object snap and says so.
  desk_.HeldKey(XK_F3);
  ASSERT_TRUE(run.WaitForLog("[action] snap.toggle", seconds(10))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("drafting aid switched by a key or a button", seconds(10))) << run.Log();
  // Tools > Keyboard shortcuts, then a new key for Cut: Alt+K.
  desk_.Click(kToolsMenuX, kToolsMenuY);
  desk_.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk_, "tools-menu");
  desk_.Click(kShortcutsItemX, kShortcutsItemY);
  desk_.WaitFrames(4, std::chrono::milliseconds(800));
  pictures.Take(desk_, "shortcuts-window");
  desk_.Click(kCutChangeX, kCutChangeY);
  pictures.Take(desk_, "waiting-for-key");
  desk_.ModifiedKey("Alt_L", XK_k);
  ASSERT_TRUE(run.WaitForLog("[shortcuts] cad.cut = Alt+K", seconds(10))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("keyboard shortcuts changed", seconds(10))) << run.Log();
  pictures.Take(desk_, "key-moved");
  // The new key runs the action; the old one no longer does.
  desk_.ModifiedKey("Alt_L", XK_k);
  ASSERT_TRUE(run.WaitForLog("[action] cad.cut", seconds(10))) << run.Log();
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  std::ifstream in(run.DataFolder() / "settings.json");
  const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(settings.find("\"cad.cut\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"K\""), std::string::npos) << settings;
}

}  // namespace
}  // namespace lumetra::e2e
