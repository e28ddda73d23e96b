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

// The Stereo menu row clicks where the pointer is when no place of the menu's
// title was recorded: not where the scenario put the pointer for an earlier
// window's button.
TEST(AskAiScenario, PressWithTheSimulatedPointerOffLandsUnderTheRealPointer) {
  TestFolder settings;
  ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  ::setenv("QV3D_DRAFCORE", (settings / "no-engine.so").c_str(), 1);
  ImGuiTestContext ui;
  AppShell shell;
  ::unsetenv("QV3D_DRAFCORE");
  shell.simulated.mouseX = 900;  // an earlier row's button, pointer since given back
  shell.simulated.mouseY = 40;
  ImGui::GetIO().MousePos = ImVec2(123, 456);
  PressLeftWherePointerIs(shell, true);
  EXPECT_TRUE(shell.simulated.mouse);
  EXPECT_TRUE(shell.simulated.leftDown);
  EXPECT_FLOAT_EQ(shell.simulated.mouseX, 123);
  EXPECT_FLOAT_EQ(shell.simulated.mouseY, 456);
  // Once on, the pointer stays where the press put it for the release.
  ImGui::GetIO().MousePos = ImVec2(5, 5);
  PressLeftWherePointerIs(shell, false);
  EXPECT_FALSE(shell.simulated.leftDown);
  EXPECT_FLOAT_EQ(shell.simulated.mouseX, 123);
  EXPECT_FLOAT_EQ(shell.simulated.mouseY, 456);
}

}  // namespace
}  // namespace lumetra::selftest
