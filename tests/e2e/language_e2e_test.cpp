// The program in each of its six interface languages, end to end: started
// on the sample project with the session's language, it takes that language,
// its table loads whole, and the menu bar, the drawing panel's tools and the
// toolbars are drawn in it (a picture per language under e2e-shots/languages).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// The main menu bar and the drawing panel's tools column with its toolbars.
constexpr int kMenuBarBottom = 24;
constexpr int kToolsRight = 160, kToolsTop = 30, kToolsBottom = 600;

TEST(LanguageDesk, EachLanguageDrawsTheProgramInIt) {
  VirtualDesk desk;
  if (!desk.problem().empty()) GTEST_SKIP() << desk.problem();
  project::SetManifestEngineName("Lumetra");
  TestFolder tmp;
  const fs::path project = MakeSampleProject(tmp / "sample");
  ASSERT_FALSE(project.empty()) << "the sample maker failed";
  StepPictures pictures("languages");
  const std::array<const char*, 6> languages = {"en", "it", "fr", "de", "es", "pt"};
  std::optional<Picture> english;
  for (const char* language : languages) {
    ProgramRun run(desk, tmp / (std::string("home_") + language));
    ASSERT_TRUE(run.Start({project.string()}, {std::string("LANGUAGE=") + language})) << run.Log();
    ASSERT_TRUE(run.WaitForLog(std::string("[ui] language preference=auto active=") + language, seconds(30)))
        << run.Log();
    ASSERT_TRUE(run.WaitForLog("[open-project] " + project.string() + ": open in", seconds(40))) << run.Log();
    desk.Click(kAnalysisCloseX, kAnalysisCloseY);
    desk.WaitFrames(4, std::chrono::milliseconds(1000));
    const std::optional<Picture> shot = pictures.Take(desk, language);
    ASSERT_TRUE(shot.has_value());
    // Every row of the table loaded: none refused for its placeholders.
    EXPECT_THAT(run.Log(), Not(HasSubstr("translation table:"))) << language;
    if (!english) {
      english = shot;
    } else {
      // Another language: other words in the menu bar and in the tools column.
      EXPECT_GT(english->Differing(*shot, 0, 0, shot->width, kMenuBarBottom), 500) << language;
      EXPECT_GT(english->Differing(*shot, 0, kToolsTop, kToolsRight, kToolsBottom), 200) << language;
    }
    desk.RequestClose(run.window);
    EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  }
}

}  // namespace
}  // namespace lumetra::e2e
