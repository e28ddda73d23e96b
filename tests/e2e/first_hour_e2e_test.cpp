// The first hour of a new operator, end to end, on one 1920 x 1080 monitor:
// the sample opens with its panels beside the plan, not over it; the project
// analysis shows itself whole the first time and folded to its title row
// later; the project panels that share a place are reached by their tabs;
// and a language switch from the Help menu takes the Project window and the
// status line with it. Pictures under e2e-shots/first-hour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// The plan below its toolbars, strips and property bars, where nothing but
// the drawing and its photograph should be seen.
constexpr int kPlanLeft = 170, kPlanTop = 330, kPlanRight = 1480, kPlanBottom = 860;
// Help > Language > Italian, where the first frame puts them.
constexpr int kHelpMenuX = 713, kHelpMenuY = 12;
constexpr int kLanguageItemX = 733, kLanguageItemY = 181;
constexpr int kItalianItemX = 1078, kItalianItemY = 224;
// The Project window's rows and the status line.
constexpr int kTreeLeft = 1500, kTreeTop = 600, kTreeRight = 1915, kTreeBottom = 980;
constexpr int kStatusTop = 1058, kStatusRight = 900;

// Pixels of a panel's body in the rectangle: the blue-grey of the windows
// (the interface style's base, as drawn) and the layer manager's own.
int PanelPixels(const Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  auto near = [](const unsigned char* c, int r, int g, int b) {
    return std::abs(c[0] - r) <= 2 && std::abs(c[1] - g) <= 2 && std::abs(c[2] - b) <= 2;
  };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* c = p.At(x, y);
      n += near(c, 48, 79, 104) || near(c, 51, 82, 108) || near(c, 46, 59, 66);
    }
  return n;
}

class FirstHourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
    project_ = MakeSampleProject(tmp_ / "sample");
    ASSERT_FALSE(project_.empty()) << "the sample maker failed";
  }

  // The program on the sample with the per-user folder of the test, its
  // project open and its panels drawn.
  void Open(ProgramRun& run) {
    ASSERT_TRUE(run.Start({project_.string()})) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[open-project] " + project_.string() + ": open in", seconds(40))) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[ui] project panels share their place", seconds(40))) << run.Log();
  }

  VirtualDesk desk_;
  TestFolder tmp_;
  fs::path project_;
};

TEST_F(FirstHourTest, ThePlanIsClearAtTheFirstOpenAndAtEveryLaterOne) {
  StepPictures pictures("first-hour");
  {
    ProgramRun run(desk_, tmp_ / "home");
    Open(run);
    // The layer manager and the coding panel stand with the Project window
    // in the right column, under one row of tabs.
    EXPECT_THAT(run.Log(), HasSubstr("[ui] project panels share their place: Project, Layer Manager, Coding"));
    // The analysis shows itself whole the first time, over the plan.
    ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(40))) << run.Log();
    desk_.WaitFrames(6, milliseconds(2000));
    const std::optional<Picture> whole = pictures.Take(desk_, "first-open");
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(PanelPixels(*whole, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom), 20000);
    desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
    const std::optional<Picture> clear = pictures.TakeWhen(
        desk_, "analysis-closed",
        [](const Picture& p) { return PanelPixels(p, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom) < 50; },
        seconds(20));
    ASSERT_TRUE(clear.has_value());
    EXPECT_LT(PanelPixels(*clear, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom), 50);

    // The tabs bring each panel to the front.
    int x = 0, y = 0;
    ASSERT_TRUE(LoggedPlace(run.Log(), "[ui] project panels: tab Layer Manager at ", &x, &y)) << run.Log();
    desk_.Click(x, y);
    EXPECT_TRUE(run.WaitForLog("[ui] project panels: Layer Manager in front", seconds(10))) << run.Log();
    ASSERT_TRUE(LoggedPlace(run.Log(), "[ui] project panels: tab Coding at ", &x, &y)) << run.Log();
    desk_.Click(x, y);
    EXPECT_TRUE(run.WaitForLog("[ui] project panels: Coding in front", seconds(10))) << run.Log();
    pictures.Take(desk_, "coding-in-front");
    desk_.RequestClose(run.window);
    EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  }
  // Opened again: the analysis comes folded to its title row over the
  // command line, and nothing covers the plan.
  ProgramRun again(desk_, tmp_ / "home");
  Open(again);
  ASSERT_TRUE(again.WaitForLog("[triage] shown folded over the command line", seconds(40))) << again.Log();
  const std::optional<Picture> reopened = pictures.TakeWhen(
      desk_, "reopened",
      [](const Picture& p) { return PanelPixels(p, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom) < 50; },
      seconds(20));
  ASSERT_TRUE(reopened.has_value());
  EXPECT_LT(PanelPixels(*reopened, kPlanLeft, kPlanTop, kPlanRight, kPlanBottom), 50);
  EXPECT_THAT(again.Log(), Not(HasSubstr("[graph] ")));  // the graph is not drawn while folded
  // Panels standing in their places are no change of the interface: an idle
  // run does not save the settings again and again.
  const std::string idle = again.Log();
  size_t saves = 0;
  for (size_t at = idle.find("CAD interface changed"); at != std::string::npos;
       at = idle.find("CAD interface changed", at + 1))
    ++saves;
  EXPECT_LE(saves, 1u) << idle;
  desk_.RequestClose(again.window);
  EXPECT_EQ(again.Wait(seconds(30)), 0) << again.Log();
}

TEST_F(FirstHourTest, ALanguageChosenFromTheHelpMenuTakesTheProjectWindowAndTheStatusLine) {
  StepPictures pictures("first-hour-language");
  ProgramRun run(desk_, tmp_ / "home");
  Open(run);
  ASSERT_TRUE(run.WaitForLog("[graph] ", seconds(40))) << run.Log();
  desk_.WaitFrames(6, milliseconds(2000));
  desk_.Click(kAnalysisCloseX, kAnalysisCloseY);
  desk_.WaitFrames(6, milliseconds(2000));
  const std::optional<Picture> english = pictures.Take(desk_, "english");
  ASSERT_TRUE(english.has_value());
  desk_.Click(kHelpMenuX, kHelpMenuY);
  desk_.WaitFrames(4, milliseconds(1000));
  desk_.Move(kLanguageItemX, kLanguageItemY);
  desk_.WaitFrames(6, milliseconds(1500));
  desk_.Click(kItalianItemX, kItalianItemY);
  ASSERT_TRUE(run.WaitForLog("[ui] language preference=it active=it", seconds(10))) << run.Log();
  // The Project window, brought to the front by its tab (now in Italian), is
  // built again in Italian on its worker; the status line made again from
  // its key.
  ASSERT_TRUE(run.WaitForLog("[ui] project panels: tab Progetto at ", seconds(10))) << run.Log();
  int x = 0, y = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), "[ui] project panels: tab Progetto at ", &x, &y));
  desk_.Click(x, y);
  ASSERT_TRUE(run.WaitForLog("[ui] project panels: Progetto in front", seconds(10))) << run.Log();
  const std::optional<Picture> italian = pictures.TakeWhen(
      desk_, "italian",
      [&english](const Picture& p) {
        return english->Differing(p, kTreeLeft, kTreeTop, kTreeRight, kTreeBottom) > 1000;
      },
      seconds(20));
  ASSERT_TRUE(italian.has_value());
  EXPECT_GT(english->Differing(*italian, kTreeLeft, kTreeTop, kTreeRight, kTreeBottom), 1000);
  EXPECT_GT(english->Differing(*italian, 0, kStatusTop, kStatusRight, 1080), 100);
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
}

}  // namespace
}  // namespace lumetra::e2e
