#include "app/selftest/smoke_save_as_scenario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/shell/app_shell.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "old";
}

// The preparation waits two frames, then clears the left-overs of an earlier
// run, makes the full folder and hands the project to the shell to open.
TEST(SaveAsScenario, PreparesTheFoldersAndOpensTheProject) {
  TestFolder folder;
  const fs::path work = folder / "lavoro", project = folder / "Progetto prova";
  fs::create_directories(project);
  Touch(work / "Progetto prova - copia" / "manifest.json");
  AppShell shell;
  shell.settings.denseAskOnOpen = true;
  SmokeSaveAsScenario scenario(work, project);
  EXPECT_FALSE(scenario.Step(shell));
  EXPECT_FALSE(scenario.Step(shell));
  EXPECT_TRUE(fs::exists(work / "Progetto prova - copia"));
  EXPECT_TRUE(shell.commandLineProject.Folder().empty());
  EXPECT_FALSE(scenario.Step(shell));
  EXPECT_FALSE(fs::exists(work / "Progetto prova - copia"));
  std::ifstream busy(work / "piena" / "occupata.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(busy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(shell.settings.denseAskOnOpen);
  EXPECT_EQ(shell.commandLineProject.Folder(), project);
}

// The project folder as a command line gives it, relative or with a trailing
// separator: the copy is still named after the project folder's last name and
// the shell opens the absolute folder, which the phases then wait for.
TEST(SaveAsScenario, TakesTheProjectFolderAsTheCommandLineSpellsIt) {
  TestFolder folder;
  const fs::path work = folder / "lavoro", project = folder / "Progetto prova";
  fs::create_directories(project);
  const fs::path relative = fs::relative(project, fs::current_path());
  for (const fs::path& spelled : {relative, fs::path(project.string() + "/"), relative / ".." / project.filename()}) {
    SCOPED_TRACE(spelled.string());
    Touch(work / "Progetto prova - copia" / "manifest.json");
    AppShell shell;
    SmokeSaveAsScenario scenario(fs::relative(work, fs::current_path()), spelled);
    for (int step = 0; step < 3; ++step) EXPECT_FALSE(scenario.Step(shell));
    EXPECT_FALSE(fs::exists(work / "Progetto prova - copia"));
    EXPECT_FALSE(fs::exists(work / " - copia"));
    const fs::path opened = shell.commandLineProject.Folder();
    EXPECT_TRUE(opened.is_absolute());
    EXPECT_EQ(opened.filename(), "Progetto prova");
    EXPECT_TRUE(fs::equivalent(opened, project));
  }
}

// A project in the operator's projects folder is refused at once: the run
// fails and nothing is made or removed.
TEST(SaveAsScenario, RefusesAProjectOfTheOperator) {
  TestFolder folder;
  const fs::path work = folder / "lavoro", project = folder / "LUMETRA PROGETTI" / "Cantiere";
  fs::create_directories(project);
  Touch(work / "Cantiere - copia" / "manifest.json");
  AppShell shell;
  SmokeSaveAsScenario scenario(work, project);
  EXPECT_FALSE(scenario.Step(shell));
  EXPECT_FALSE(scenario.Step(shell));
  EXPECT_TRUE(scenario.Step(shell));
  EXPECT_FALSE(scenario.verdict);
  EXPECT_TRUE(fs::exists(work / "Cantiere - copia" / "manifest.json"));
  EXPECT_FALSE(fs::exists(work / "piena"));
  EXPECT_TRUE(shell.commandLineProject.Folder().empty());
}

}  // namespace
}  // namespace lumetra::selftest
