#include "app/clouds/ground_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/octree_reader.h"
#include "app/clouds/test_cloud.h"
#include "tests/support/wait_until.h"

namespace lumetra::clouds {
namespace {

namespace fs = std::filesystem;

// A flat field with one raised block: enough for a full run of the window.
fs::path SmallCloud() { return testing::FieldWithABlock("ground_tool_cloud", 50, 0, 10); }

TEST(GroundClassifyTool, RunsFromTheWindowAndLeavesClassesAndTerrain) {
  ImGuiTestContext ui;
  GroundClassifyTool tool;
  std::string status;
  auto frame = [&] { ui.Frame([&] { tool.Update([&](const std::string& s) { status = s; }); }); };

  // Without a cloud the window says why and cannot start.
  tool.Open({});
  frame();
  std::string why;
  EXPECT_FALSE(tool.CanRun(&why));
  EXPECT_FALSE(why.empty());
  tool.Start();
  EXPECT_EQ(tool.job, nullptr);

  const fs::path folder = SmallCloud();
  tool.Open(folder);
  tool.dryRun = false;
  tool.Start();
  ASSERT_NE(tool.job, nullptr);
  lumetra::testing::WaitUntil([&] { return !tool.job; }, frame, std::chrono::milliseconds(20));
  ASSERT_EQ(tool.job, nullptr);
  EXPECT_TRUE(tool.lastOk) << tool.message;
  EXPECT_EQ(status, tool.message);
  EXPECT_TRUE(terrain::SavedTerrainIsCurrent(folder));

  // The classes read back: the block is other, the field ground.
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(folder / "octree", &error)) << error;
  size_t wrong = 0, total = 0;
  for (size_t k = 0; k < reader.nodes.size(); ++k) {
    pg::TilePointData tile;
    ASSERT_TRUE(reader.ReadNode(static_cast<int32_t>(k), tile, &error)) << error;
    for (size_t i = 0; i < tile.classes.size(); ++i, ++total) {
      const bool raised = tile.positions[3 * i + 2] + reader.sceneOrigin[2] > 55;
      wrong += tile.classes[i] != (raised ? 1 : 2);
    }
  }
  EXPECT_EQ(total, 14400u);
  EXPECT_EQ(wrong, 0u);

  // Cancelling a run ends it with the stopped message and no job left.
  tool.Start();
  ASSERT_NE(tool.job, nullptr);
  tool.job->Cancel();
  lumetra::testing::WaitUntil([&] { return !tool.job; }, frame);
  EXPECT_EQ(tool.job, nullptr);
  EXPECT_FALSE(tool.message.empty());
  tool.Close();
  EXPECT_FALSE(tool.open);
}

// The dry run belongs to both engines: with the cloth engine chosen the switch
// still takes a click, and the run then leaves the point classes as they were.
TEST(GroundClassifyTool, ClothEngineTakesTheDryRunSwitch) {
  ImGuiTestContext ui;
  GroundClassifyTool tool;
  auto draw = [&] { tool.Update({}); };
  const fs::path folder = testing::FieldWithABlock("ground_tool_cloth_dry", 50, 0, 10);
  tool.Open(folder);
  tool.engine = 2;
  tool.dryRun = false;
  for (int i = 0; i < 2; ++i) ui.Frame(draw);  // the window takes the size of its contents
  const ImVec2 at = ui.FindItem("###GroundClassify", Translate("lmtr.ground.dry_run"), draw);
  ASSERT_GE(at.x, 0) << "the dry-run switch cannot be reached with the cloth engine";
  ui.Click(at, draw);
  EXPECT_TRUE(tool.dryRun);

  std::vector<uint8_t> classes;
  testing::ForEachClassedPoint(folder, [&](double, double, uint8_t c) { classes.push_back(c); });
  ASSERT_FALSE(classes.empty());
  tool.Start();
  ASSERT_NE(tool.job, nullptr);
  lumetra::testing::WaitUntil([&] { return !tool.job; }, [&] { ui.Frame(draw); }, std::chrono::milliseconds(20));
  ASSERT_EQ(tool.job, nullptr);
  EXPECT_TRUE(tool.lastOk) << tool.message;
  EXPECT_TRUE(terrain::SavedTerrainIsCurrent(folder));
  std::vector<uint8_t> now;
  testing::ForEachClassedPoint(folder, [&](double, double, uint8_t c) { now.push_back(c); });
  EXPECT_EQ(now, classes);
  tool.Close();
}

}  // namespace
}  // namespace lumetra::clouds
