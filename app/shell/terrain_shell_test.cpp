// The terrain check and the accuracy layers reached from the Cloud menu of a
// shell on this build's engine.
#include <gtest/gtest.h>

#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/terrain_check_tool.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class TerrainShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    const fs::path folder = projects_ / "terrain";
    fs::create_directories(folder);
    ASSERT_TRUE(project::Qv3dProject::Create(folder, "Terrain"));
    shell_.FinishOpenProject(folder, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  }
};

TEST_F(TerrainShellTest, CloudMenuOpensTheTerrainCheckWithItsPlanSection) {
  if (IsSkipped()) return;
  Frame();
  const std::vector<MenuEntry> cloud = shell_.CloudMenuEntries();
  const MenuEntry* check = FindMenuEntry(cloud, "lmtr.terrain.menu");
  ASSERT_NE(check, nullptr);
  ASSERT_TRUE(check->enabled);
  check->action();
  ASSERT_TRUE(shell_.terrainCheck);
  EXPECT_TRUE(shell_.terrainCheck->windowOpen);
  // Bands asked for without any surface model: the plan keeps drawing.
  shell_.settings.planBands = true;
  Frame();
  Frame();
  EXPECT_EQ(shell_.terrainCheck->host.settings, &shell_.settings);
  EXPECT_EQ(shell_.terrainCheck->BandsStatus(0), "idle");

  // The accuracy layers: offered once there is something to show.
  ASSERT_TRUE(shell_.accuracy);
  const std::vector<MenuEntry> again = shell_.CloudMenuEntries();
  const MenuEntry* reference = FindMenuEntry(again, "lmtr.layers.reference");
  // No comparison yet: the entry that opens the accuracy window, disabled without references.
  const MenuEntry* difference = FindMenuEntry(again, "lmtr.layers.difference_open");
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(difference, nullptr);
  EXPECT_FALSE(reference->enabled);
  EXPECT_FALSE(difference->enabled);
}

}  // namespace
}  // namespace lumetra
