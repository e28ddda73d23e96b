/*
 * Checks the camera of a reduced pyramid level and the test that lets a saved surface stand in for
 * a new measurement. The second test writes real block and surface files into a temporary folder
 * and reads the surface back. It then breaks one condition at a time: first the block file's write
 * time, then the node counts.
 */
#include "pg/ground/surface_measure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "pg/image_test_rasters.h"

namespace lumetra::surface {
namespace {

namespace fs = std::filesystem;

TEST(SurfaceLevelCamera, HalvesTheCameraPerLevel) {
  pg::FrameCamera c;
  c.widthPx = 301;
  c.heightPx = 200;
  c.fxPx = 1000;
  c.fyPx = 990;
  c.skewPx = 2;
  c.cxPx = 150;
  c.cyPx = 100;
  c.pixelSizeMm = 0.01;
  const pg::FrameCamera l1 = LevelCamera(c, 1);
  EXPECT_EQ(l1.widthPx, 151);
  EXPECT_EQ(l1.heightPx, 100);
  EXPECT_DOUBLE_EQ(l1.fxPx, 1000.0 * 151 / 301);
  EXPECT_DOUBLE_EQ(l1.skewPx, 2.0 * 151 / 301);
  EXPECT_DOUBLE_EQ(l1.fyPx, 990.0 * 0.5);
  EXPECT_DOUBLE_EQ(l1.cyPx, 50);
  // Pixels grow as their number shrinks, so the sensor keeps its width: 301 pixels of 0.01 mm and
  // 151 of the larger size both span 3.01 mm.
  EXPECT_DOUBLE_EQ(l1.pixelSizeMm, 0.01 * 301 / 151);
  const pg::FrameCamera l2 = LevelCamera(c, 2);
  // Rounding up happens at both levels: 301 gives 151, then 76, where dividing by four and
  // rounding down would give 75.
  EXPECT_EQ(l2.widthPx, 76);
  EXPECT_EQ(l2.heightPx, 50);
  EXPECT_EQ(LevelCamera(c, 0), c);
}

TEST(SurfaceServesBlock, ASavedSurfaceFollowsItsBlockFile) {
  pg::testfx::TempFolder folder;
  const fs::path block = folder / "block.json";
  { std::ofstream(block) << "{}"; }
  CoarseSurface s;
  s.x0 = 10;
  s.y0 = 20;
  s.step = 5;
  s.cols = 2;
  s.rows = 1;
  s.z = {100.f, 101.f};
  s.flags = {1, 2};
  s.covered = 2;
  s.measured = 1;
  s.filled = 1;
  s.blockStamp = BlockStamp(block);
  ASSERT_FALSE(s.blockStamp.empty());
  std::string why;
  const fs::path file = folder / "surface.json";
  EXPECT_FALSE(ReadCoarseSurface(file, &why));  // missing: measured again
  ASSERT_TRUE(WriteCoarseSurface(s, file, &why)) << why;
  const auto read = ReadCoarseSurface(file, &why);
  ASSERT_TRUE(read) << why;
  EXPECT_TRUE(SurfaceServesBlock(*read, BlockStamp(block), &why));

  // block.json written again: the surface is stale.
  fs::last_write_time(block, fs::last_write_time(block) + std::chrono::seconds(3));
  EXPECT_FALSE(SurfaceServesBlock(*read, BlockStamp(block), &why));
  EXPECT_EQ(why, "made from another block.json");

  CoarseSurface empty = *read;
  // The stamp still matches here, so only the counts can cause the refusal.
  empty.measured = empty.filled = 0;
  EXPECT_FALSE(SurfaceServesBlock(empty, read->blockStamp, &why));
  EXPECT_EQ(why, "nothing measured");
  // One share above zero is enough, whatever the other count says.
  const struct {
    int32_t measured, filled;
    bool serves;
  } shares[] = {{3, -5, true}, {-5, 3, true}, {0, 2, true}, {-1, 0, false}};
  for (const auto& c : shares) {
    CoarseSurface t = *read;
    t.measured = c.measured;
    t.filled = c.filled;
    EXPECT_EQ(SurfaceServesBlock(t, read->blockStamp, &why), c.serves) << c.measured << " " << c.filled;
  }
}

}  // namespace
}  // namespace lumetra::surface
