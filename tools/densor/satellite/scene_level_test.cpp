#include "tools/densor/satellite/scene_level.h"

#include <gtest/gtest.h>

#include "pg/image_test_rasters.h"

namespace lumetra::dense {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

TEST(SceneLevel, SixteenBitStretchAndLevels) {
  TempFolder folder;
  // 200 .. 2993 along x. The samples (every fourth row and column) hold x = 0,
  // 4, ..., 396 25 times each: the 2 % sample is x = 8 (256), the 98 % one
  // x = 392 (2944).
  ASSERT_TRUE(WriteRaster(folder / "ramp.tif", 400, 100, 1, GDT_UInt16, [](int x, int, int) { return 200 + 7 * x; }));
  SceneLevel level;
  std::string error;
  ASSERT_TRUE(LoadSceneLevel((folder / "ramp.tif").string(), 0, level, &error)) << error;
  ASSERT_EQ(level.width, 400);
  ASSERT_EQ(level.height, 100);
  EXPECT_EQ(level.scale, 1.0);
  auto at = [&](int x) { return level.image[static_cast<size_t>(50) * level.width + x]; };
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(8), 0);
  EXPECT_EQ(at(100), 61);  // (900 - 256) x 255 / 2688
  EXPECT_EQ(at(392), 255);
  EXPECT_EQ(at(399), 255);

  // Few positive samples: the values are kept, clipped to 0..255.
  ASSERT_TRUE(WriteRaster(folder / "few.tif", 20, 20, 1, GDT_UInt16, [](int x, int, int) { return x < 10 ? 7 : 300; }));
  ASSERT_TRUE(LoadSceneLevel((folder / "few.tif").string(), 0, level, &error)) << error;
  EXPECT_EQ(level.image[0], 7);
  EXPECT_EQ(level.image[15], 255);

  // Level 1 of an 8-bit scene: 2 x 2 averages, scale 2; bilinear samples in level-0 pixels.
  ASSERT_TRUE(WriteRaster(folder / "grey.tif", 8, 6, 1, GDT_Byte, [](int x, int y, int) { return 10 * x + y; }));
  ASSERT_TRUE(LoadSceneLevel((folder / "grey.tif").string(), 1, level, &error)) << error;
  ASSERT_EQ(level.width, 4);
  ASSERT_EQ(level.height, 3);
  EXPECT_EQ(level.scale, 2.0);
  EXPECT_EQ(level.image[0], 6);   // (0 + 10 + 1 + 11) / 4 = 5.5, rounded to even
  EXPECT_EQ(level.image[5], 28);  // column 1, row 1: (22 + 32 + 23 + 33) / 4 = 27.5
  EXPECT_NEAR(level.SampleLevel0(1.0, 1.0), level.image[0], 1e-9);
  EXPECT_NEAR(level.SampleLevel0(2.0, 1.0), (level.image[0] + level.image[1]) / 2.0, 1e-9);
  EXPECT_LT(level.SampleLevel0(0.5, 1.0), 0);  // west of the first pixel centre
  EXPECT_LT(level.SampleLevel0(7.5, 1.0), 0);
}

TEST(SceneLevel, Failures) {
  TempFolder folder;
  SceneLevel level;
  std::string error;
  const std::string missing = (folder / "missing.tif").string();
  EXPECT_FALSE(LoadSceneLevel(missing, 0, level, &error));
  EXPECT_EQ(error, "cannot open " + missing);

  // Narrower than 2 x 2^level: the window is larger than the raster.
  const std::string small = (folder / "small.tif").string();
  ASSERT_TRUE(WriteRaster(small, 3, 3, 1, GDT_Byte, [](int, int, int) { return 9; }));
  EXPECT_FALSE(LoadSceneLevel(small, 1, level, &error));
  EXPECT_EQ(error, "cannot read " + small);
  EXPECT_TRUE(level.Empty());

  // 40,000 x 40,000 at level 0 is above the limit (a sparse file holds no data).
  const std::string large = (folder / "large.tif").string();
  {
    pg::EnsureRasterDrivers();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
    pg::GdalDatasetPtr ds(driver->Create(large.c_str(), 40000, 40000, 1, GDT_Byte, const_cast<char**>(options)));
    ASSERT_TRUE(ds);
  }
  EXPECT_FALSE(LoadSceneLevel(large, 0, level, &error));
  EXPECT_EQ(error,
            "the scene is too large for the satellite DSM at this level (40000 x 40000): the tiled reading comes with "
            "the whole scenes (docs/RAV_OVAZEZ.md F-S2)");

  // The cache: a failed load leaves the slot empty and names the reason.
  pg::PhotoBlock block;
  block.images.resize(2);
  block.images[0].sourcePath = small;
  block.images[1].sourcePath = (folder / "grey.tif").string();
  ASSERT_TRUE(WriteRaster(block.images[1].sourcePath, 8, 6, 1, GDT_Byte, [](int, int, int) { return 50; }));
  SceneLevelCache cache(block);
  EXPECT_EQ(cache.Get(0, 1), nullptr);
  EXPECT_EQ(cache.Error(), "cannot read " + small);
  const SceneLevel* first = cache.Get(1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.Get(1, 0), first);  // a loaded slot is returned whatever the level
  EXPECT_EQ(first->scale, 2.0);
  EXPECT_EQ(cache.Get(5, 0), nullptr);
}

}  // namespace
}  // namespace lumetra::dense
