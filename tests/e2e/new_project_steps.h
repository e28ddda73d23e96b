#pragma once
// A new project made from a folder of photographs the operator's way: the
// welcome screen's New project, the folder chosen, Create; the orientation
// then starts by itself, with the real trianor or a stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "desk.h"

namespace lumetra::e2e {

// The welcome screen's New project button on a 1920 x 1080 work area.
inline constexpr int kWelcomeNewProjectX = 984, kWelcomeNewProjectY = 374;

// The program's folder with the program's files and either the real trianor
// or one that writes its arguments into `record` and fails (exit 2).
inline std::filesystem::path ProgramFolderWithTrianor(const std::filesystem::path& folder,
                                                      const std::filesystem::path& record, bool real) {
  namespace fs = std::filesystem;
  LinkProgramFolder(folder, {"trianor"});
  if (real) {
    fs::create_hard_link(ProgramFolder() / "trianor", folder / "trianor");
  } else {
    std::ofstream(folder / "trianor") << "#!/bin/sh\necho \"$@\" > '" << record.string() << "'\nexit 2\n";
    fs::permissions(folder / "trianor", fs::perms::owner_all);
  }
  return folder;
}

// The project of the photographs in `photos`, made at `created` (the per-user
// folder's Documents/Lumetra/<folder name>); `work` takes the file chooser's
// script ("chooser.sh") and the program's folder. Call under
// ASSERT_NO_FATAL_FAILURE.
inline void CreateProjectOfPhotographs(VirtualDesk& desk, ProgramRun& run, StepPictures& pictures,
                                       const std::filesystem::path& photos, const std::filesystem::path& work,
                                       const std::filesystem::path& arguments, bool realTrianor,
                                       const std::filesystem::path& created) {
  namespace fs = std::filesystem;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const fs::path chooser = work / "chooser.sh";
  fs::create_directories(work);
  std::ofstream(chooser) << "#!/bin/sh\necho '" << photos.string() << "'\n";
  fs::permissions(chooser, fs::perms::owner_all);
  run.programFolder = ProgramFolderWithTrianor(work / "program", arguments, realTrianor);
  ASSERT_TRUE(run.Start({}, {"LUMETRA_FILE_CHOOSER=" + chooser.string()})) << run.Log();
  desk.WaitFrames(4, milliseconds(1500));
  desk.Click(kWelcomeNewProjectX, kWelcomeNewProjectY);
  // The window says where its buttons are; it takes its place in the frames
  // after it opens, so the last place it names is the one to click.
  ASSERT_TRUE(run.WaitForLog("[new-project] Choose folder at ", seconds(20))) << run.Log();
  desk.WaitFrames(4, milliseconds(800));
  int x = 0, y = 0;
  ASSERT_TRUE(LoggedPlace(run.Log(), "[new-project] Choose folder at ", &x, &y)) << run.Log();
  pictures.Take(desk, "pick");
  desk.Click(x, y);
  ASSERT_TRUE(run.WaitForLog("[new-project] detected", seconds(60))) << run.Log();
  // Photographs without orientation: the project is named after their folder
  // and is made by orienting them.
  const std::string name = photos.filename().string();
  EXPECT_TRUE(std::regex_search(run.Log(), std::regex(R"(\[new-project\] detected ok=0 .* name=)" + name + " ")))
      << run.Log();
  ASSERT_TRUE(run.WaitForLog("[new-project] Create at ", seconds(20))) << run.Log();
  desk.WaitFrames(4, milliseconds(800));
  pictures.Take(desk, "found");
  ASSERT_TRUE(LoggedPlace(run.Log(), "[new-project] Create at ", &x, &y)) << run.Log();
  desk.Click(x, y);
  ASSERT_TRUE(run.WaitForLog("[new-project] photographs to orient: " + photos.string(), seconds(20))) << run.Log();
  EXPECT_TRUE(fs::is_regular_file(created / "manifest.json")) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] settings opened: images " + photos.string() + " (project)", seconds(20)))
      << run.Log();
  // Their EXIF gives the camera and the GPS: nothing keeps the orientation
  // from starting by itself.
  ASSERT_TRUE(run.WaitForLog("[at] started with the new project", seconds(60))) << run.Log();
  ASSERT_TRUE(run.WaitForLog("[at] started: images " + photos.string(), seconds(10))) << run.Log();
}

}  // namespace lumetra::e2e
