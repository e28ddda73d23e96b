#include "app/selftest/smoke_ask_ai_scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

// Started while a project is open (one given on the command line), the scenario
// still makes its working folder before it asks for its first picture there.
TEST(AskAiScenario, MakesItsWorkingFolderWithAProjectOpen) {
  TestFolder settings;
  TestFolder home;
  ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  ::setenv("QV3D_DRAFCORE", (settings / "no-engine.so").c_str(), 1);
  ImGuiTestContext ui;
  AppShell shell;
  const fs::path project = home / "open";
  fs::create_directories(project);
  ASSERT_TRUE(project::Qv3dProject::Create(project, "open"));
  shell.projectWindows.FinishOpenProject(project, "");
  ASSERT_TRUE(shell.ProjectOpen());

  const fs::path work = home.path() / "not" / "made" / "yet";
  SmokeAskAiScenario scenario(work);
  const bool asked = lumetra::testing::WaitUntil([&] { return !scenario.screenshotRequest.empty(); },
                                                 [&] { ui.Frame([&] { scenario.Step(shell); }); });
  ::unsetenv("QV3D_DRAFCORE");
  ASSERT_TRUE(asked);
  EXPECT_EQ(fs::path(scenario.screenshotRequest).parent_path(), work);
  EXPECT_TRUE(fs::is_directory(work));
}

}  // namespace
}  // namespace lumetra::selftest
