// The image orientation from the operator's side, end to end: a new project
// from a folder of photographs, the orientation started from the File menu,
// trianor's progress followed in the program, its verdict and report read, and
// the oriented block loaded for stereo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Where the first frame puts things on a 1920 x 1080 work area with a fresh
// per-user folder (the interface library's places for new windows).
constexpr int kWelcomeNewProjectX = 984, kWelcomeNewProjectY = 374;
constexpr int kWizardChooseFolderX = 679, kWizardChooseFolderY = 626;
constexpr int kWizardCreateX = 1001, kWizardCreateY = 609;
constexpr int kMenuReportX = 80, kMenuReportY = 445;                // File > Orientation report
constexpr int kMenuBundleViewX = 90, kMenuBundleViewY = 357;        // File > Oriented block in 3D
// The bundle view opens in the drawing window's place.
constexpr int kBundleImagesTabX = 1148, kBundleImagesTabY = 144;     // the bundle view's Images tab
constexpr int kBundleListX = 1094, kBundleListY = 192;               // the first image of its list
// The middle of the view, where the focused camera's pyramid base lies.
constexpr int kBundleCanvasLeft = 448, kBundleCanvasTop = 411, kBundleCanvasRight = 608, kBundleCanvasBottom = 531;

// A script standing in for a desktop program: it writes its arguments into a file.
fs::path Recorder(const fs::path& folder, const std::string& name, const fs::path& record,
                  const std::string& answer = {}) {
  fs::create_directories(folder);
  const fs::path script = folder / name;
  std::ofstream out(script);
  out << "#!/bin/sh\necho \"$@\" >> '" << record.string() << "'\n";
  if (!answer.empty()) out << "echo '" << answer << "'\n";
  out.close();
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

class TriangulationDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
  }
  VirtualDesk desk_;
  TestFolder tmp_;
};

TEST_F(TriangulationDeskTest, PhotographsOrientedFromTheMenuWithProgressVerdictAndReport) {
  StepPictures pictures("triangulation");
  // The smallest rendered block of the sample maker: four photographs with EXIF.
  const fs::path photos = MakeSamplePhotographs(tmp_ / "flight");
  ASSERT_FALSE(photos.empty());
  const fs::path bin = tmp_ / "bin";
  const fs::path chosen = tmp_ / "chooser.txt", opened = tmp_ / "opened.txt";
  const fs::path chooser = Recorder(bin, "chooser.sh", chosen, photos.string());
  Recorder(bin, "xdg-open", opened);
  const char* path = std::getenv("PATH");
  ProgramRun run(desk_, tmp_ / "home");
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string(),
                             "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")}))
      << run.Log();
  desk_.WaitFrames(4, milliseconds(1500));
  desk_.Click(kWelcomeNewProjectX, kWelcomeNewProjectY);
  desk_.WaitFrames(4, milliseconds(500));
  desk_.Click(kWizardChooseFolderX, kWizardChooseFolderY);
  ASSERT_TRUE(run.WaitForLog("[new-project] detected", seconds(20))) << run.Log();
  desk_.WaitFrames(4, milliseconds(800));
  desk_.Click(kWizardCreateX, kWizardCreateY);
  ASSERT_TRUE(run.WaitForLog("[new-project] photographs to orient", seconds(20))) << run.Log();
  const fs::path created = tmp_ / "home" / "Documents" / "Lumetra" / "flight";
  // "Orient and create the project" starts the orientation as well: no
  // second Start in its settings.
  ASSERT_TRUE(run.WaitForLog("[at] settings opened: images " + photos.string(), seconds(20))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] started with the new project", seconds(20))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] started: images " + photos.string(), seconds(10))) << run.Log();
  pictures.Take(desk_, "project-created");
  desk_.WaitFrames(4, milliseconds(1500));
  // The running window follows trianor's phases.
  const std::optional<Picture> running = pictures.Take(desk_, "running");
  ASSERT_TRUE(running.has_value());
  // trianor runs below normal priority: on a loaded machine it takes longer
  // than its own 20 s on this block.
  ASSERT_TRUE(run.WaitForLog("[at] finished:", seconds(240))) << run.Log();
  const std::string log = run.Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log, m, std::regex(R"(\[at\] finished: exit (\d+), (\S+), (\d+)/(\d+) images oriented, .* verdict (\S+),)")))
      << log;
  EXPECT_EQ(m[1], "0") << log;
  EXPECT_EQ(m[2], "ok") << log;
  EXPECT_EQ(m[3], "4") << log;
  EXPECT_EQ(m[4], "4") << log;
  EXPECT_THAT((std::vector<std::string>{"good", "check", "problem"}), ::testing::Contains(m[5].str())) << log;

  // The oriented block is imported as the project's orientation, and the
  // stereo view takes it with its pairs and opens the first one.
  ASSERT_TRUE(run.WaitForLog("[at] dataset imported into " + created.string(), seconds(60))) << run.Log();
  // The import's result window says what came in; Return closes it.
  ASSERT_TRUE(run.WaitForLog("[photo-import] result window shown", seconds(30))) << run.Log();
  desk_.WaitFrames(2, milliseconds(700));
  desk_.Type("\n");
  // The finished orientation opens the block in 3D by itself.
  EXPECT_TRUE(run.WaitForLog(": bundle view opened", seconds(10))) << run.Log();
  EXPECT_TRUE(run.WaitForLog("[bundle-view] rasters: 4 of 4 images found in the project's block", seconds(10)))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("[image-stereo] pair ", seconds(30))) << run.Log();
  EXPECT_TRUE(std::regex_search(run.Log(), std::regex(R"(\[image-stereo\] block .*block\.json: 4 images, [1-9]\d* pairs)")))
      << run.Log();
  desk_.WaitFrames(4, milliseconds(700));
  pictures.Take(desk_, "result");

  // The report opens with the desktop's program from the File menu (as it does
  // from the result window, which stays in front of the drawing's panels until
  // this click elsewhere); the run's log beside it holds the progress lines the
  // program read from trianor's output.
  desk_.Click(kFileMenuX, kFileMenuY);
  desk_.WaitFrames(4, milliseconds(1000));
  pictures.Take(desk_, "file-menu-after");
  desk_.Click(kMenuReportX, kMenuReportY);
  for (int i = 0; i < 500 && ReadText(opened).find("report.html") == std::string::npos; ++i) Pause(milliseconds(10));
  const std::string openedText = ReadText(opened);
  ASSERT_THAT(openedText, HasSubstr("report.html")) << run.Log();
  const fs::path report = openedText.substr(0, openedText.find('\n'));
  EXPECT_TRUE(fs::is_regular_file(report)) << report;
  EXPECT_THAT(ReadText(report), HasSubstr("IMG_003"));
  const std::string runLog = ReadText(report.parent_path() / "trianor.log");
  for (const char* phase : {"PROGRESS input", "PROGRESS adjust", "PROGRESS report"})
    EXPECT_THAT(runLog, HasSubstr(phase)) << phase;
  // The import of the oriented block opened the block in 3D (File > Oriented
  // block in 3D is checked), which finds the photographs of its images in
  // the project's block.
  EXPECT_TRUE(run.WaitForLog("[bundle-view] rasters: 4 of 4 images found in the project's block", seconds(10)))
      << run.Log();
  EXPECT_THAT(run.Log(), HasSubstr(": bundle view opened\n")) << run.Log();
  // File > Oriented block in 3D closes the view, and opens it again in front
  // of the windows over it.
  desk_.Click(kFileMenuX, kFileMenuY);
  desk_.WaitFrames(4, milliseconds(1000));
  desk_.Click(kMenuBundleViewX, kMenuBundleViewY);
  EXPECT_TRUE(run.WaitForLog(": bundle view closed", seconds(10))) << run.Log();
  desk_.WaitFrames(4, milliseconds(700));
  desk_.Click(kFileMenuX, kFileMenuY);
  desk_.WaitFrames(4, milliseconds(1000));
  desk_.Click(kMenuBundleViewX, kMenuBundleViewY);
  desk_.WaitFrames(4, milliseconds(700));
  pictures.Take(desk_, "bundle-view");
  // A click on the first image of its list (Images tab) looks through that camera, with the
  // photograph drawn on the pyramid's base ("Raster" is on).
  const std::optional<Picture> before = desk_.Grab();
  ASSERT_TRUE(before.has_value());
  const double flat = before->GreySpread(kBundleCanvasLeft, kBundleCanvasTop, kBundleCanvasRight, kBundleCanvasBottom);
  desk_.Click(kBundleImagesTabX, kBundleImagesTabY);
  desk_.WaitFrames(4, milliseconds(700));
  desk_.Click(kBundleListX, kBundleListY);
  // The photograph is read in the background and drawn a few frames later.
  const std::optional<Picture> focused = pictures.TakeWhen(
      desk_, "bundle-view-image",
      [&](const Picture& p) {
        return p.GreySpread(kBundleCanvasLeft, kBundleCanvasTop, kBundleCanvasRight, kBundleCanvasBottom) > flat + 10;
      },
      seconds(15));
  ASSERT_TRUE(focused.has_value());
  const double textured =
      focused->GreySpread(kBundleCanvasLeft, kBundleCanvasTop, kBundleCanvasRight, kBundleCanvasBottom);
  EXPECT_GT(textured, flat + 10) << "the photograph on the pyramid";
  desk_.RequestClose(run.window);
  EXPECT_EQ(run.Wait(seconds(30)), 0) << run.Log();
  // The oriented block has no scale yet (its ground spans a fraction of a
  // unit), so no navigation surface can be measured on it: the program says
  // so in its one error line, and nothing else fails.
  std::string rest = run.Log();
  const std::string unmeasured = " ERROR [surface] not computed: no node of the block has a stereo pair\n";
  EXPECT_NE(rest.find(unmeasured), std::string::npos) << rest;
  for (size_t at; (at = rest.find(unmeasured)) != std::string::npos;) rest.erase(at, unmeasured.size());
  EXPECT_EQ(rest.find(" ERROR "), std::string::npos) << rest;
}

}  // namespace
}  // namespace lumetra::e2e
