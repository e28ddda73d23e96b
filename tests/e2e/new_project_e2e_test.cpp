// A new project from a folder of real drone photographs, the operator's way:
// the new-project window recognises the seventeen 10 MP photographs as images
// to orient, proposes the project's name, and "Orient and create the project"
// makes the project and starts the orientation on them. The orientation itself
// is trianor's and takes minutes and gigabytes on these images: here a
// stand-in beside the program takes its command line, unless
// LUMETRA_DESK_REAL_TRIANOR is set (a walk by hand with the real program).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "desk.h"
#include "project/storage.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

// The welcome screen's New project button on a 1920 x 1080 work area.
constexpr int kWelcomeNewProjectX = 984, kWelcomeNewProjectY = 374;

// The program's folder with the program's files, and, unless the real one is
// asked for, a trianor that writes its arguments into `record` and fails (exit 2).
fs::path ProgramFolderWithTrianor(const fs::path& folder, const fs::path& record) {
  LinkProgramFolder(folder, {"trianor"});
  if (std::getenv("LUMETRA_DESK_REAL_TRIANOR")) {
    fs::create_hard_link(ProgramFolder() / "trianor", folder / "trianor");
  } else {
    std::ofstream(folder / "trianor") << "#!/bin/sh\necho \"$@\" > '" << record.string() << "'\nexit 2\n";
    fs::permissions(folder / "trianor", fs::perms::owner_all);
  }
  return folder;
}

class NewProjectDeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk_.problem().empty()) GTEST_SKIP() << desk_.problem();
    project::SetManifestEngineName("Lumetra");
  }
  VirtualDesk desk_;
  TestFolder tmp_;
};

TEST_F(NewProjectDeskTest, SeventeenDronePhotographsBecomeAProjectToOrient) {
  LUMETRA_REQUIRE_SHARED(photos, "data/photos/seneca_repeat");
  StepPictures pictures("new-project-photographs");
  const fs::path chooser = tmp_ / "chooser.sh";
  std::ofstream(chooser) << "#!/bin/sh\necho '" << photos.string() << "'\n";
  fs::permissions(chooser, fs::perms::owner_all);
  const fs::path arguments = tmp_ / "trianor-arguments.txt";
  ProgramRun run(desk_, tmp_ / "home");
  run.programFolder = ProgramFolderWithTrianor(tmp_ / "program", arguments);
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  desk_.WaitFrames(4, milliseconds(1500));
  desk_.Click(kWelcomeNewProjectX, kWelcomeNewProjectY);
  // The window says where its buttons are; it takes its place in the frames
  // after it opens, so the last place it names is the one to click.
  ASSERT_TRUE(run.WaitForLog("[new-project] Choose folder at ", seconds(20))) << run.Log();
  desk_.WaitFrames(4, milliseconds(800));
  int x = 0, y = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), "[new-project] Choose folder at ", &x, &y)) << run.Log();
  pictures.Take(desk_, "pick");
  desk_.Click(x, y);
  ASSERT_TRUE(run.WaitForLog("[new-project] detected", seconds(60))) << run.Log();
  // Seventeen photographs without orientation: the project is named after
  // their folder and is made by orienting them.
  EXPECT_TRUE(std::regex_search(run.Log(), std::regex(R"(\[new-project\] detected ok=0 .* name=seneca_repeat )")))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("[new-project] Create at ", seconds(20))) << run.Log();
  desk_.WaitFrames(4, milliseconds(800));
  pictures.Take(desk_, "found");
  ASSERT_TRUE(LoggedPlace(run.Log(), "[new-project] Create at ", &x, &y)) << run.Log();
  desk_.Click(x, y);
  ASSERT_TRUE(run.WaitForLog("[new-project] photographs to orient: " + photos.string(), seconds(20))) << run.Log();
  const fs::path created = tmp_ / "home" / "Documents" / "Lumetra" / "seneca_repeat";
  EXPECT_TRUE(fs::is_regular_file(created / "manifest.json")) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] settings opened: images " + photos.string() + " (project)", seconds(20)))
      << run.Log();
  // Their EXIF gives the camera and the GPS: nothing keeps the orientation
  // from starting by itself.
  ASSERT_TRUE(run.WaitForLog("[at] started with the new project", seconds(60))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] started: images " + photos.string(), seconds(10))) << run.Log();
  desk_.WaitFrames(4, milliseconds(800));
  pictures.Take(desk_, "orientation-started");
  if (std::getenv("LUMETRA_DESK_REAL_TRIANOR")) {
    // The real orientation: followed to its end and imported.
    ASSERT_TRUE(run.WaitForLog("[at] finished:", seconds(3600))) << run.Log();
    ASSERT_TRUE(run.WaitForLog("[at] dataset imported into " + created.string(), seconds(600))) << run.Log();
    desk_.WaitFrames(4, milliseconds(1500));
    pictures.Take(desk_, "oriented");
  } else {
    ASSERT_TRUE(run.WaitForLog("[at] finished: exit 2", seconds(60))) << run.Log();
    // The run goes into a new orientation of the project, on the project's
    // own cache of converted images.
    const std::string line = ReadText(arguments);
    EXPECT_THAT(line, HasSubstr("--images " + photos.string() + " --out " + (created / "dataset").string()));
    EXPECT_THAT(line, HasSubstr("--ecw-cache " + (created / "immagini_ecw").string()));
    EXPECT_THAT(line, HasSubstr("--title seneca_repeat"));
  }
  desk_.RequestClose(run.window);
  EXPECT_TRUE(run.Wait(seconds(60)).has_value()) << run.Log();
}

}  // namespace
}  // namespace lumetra::e2e
