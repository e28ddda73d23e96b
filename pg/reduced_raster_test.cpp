/*
 * Checks LoadReducedRaster on small generated rasters, for output size, channel count and pixel
 * layout, and on paths that hold no image.
 */
#include "pg/reduced_raster.h"

#include <gtest/gtest.h>

#include "pg/test_rasters.h"

namespace lumetra::pg {
namespace {

TEST(ReducedRaster, ScalesTheLargerSideAndKeepsBands) {
  testing::TempFolder folder("thumb");
  const auto rgb = folder.path() / "rgb.tif";
  const auto grey = folder.path() / "grey.tif";
  // Bands 1 and 2 carry the column and the row, so swapped axes or channels show in the values.
  auto value = [](int band, int x, int y) { return band == 1 ? x % 256 : band == 2 ? y % 256 : 7; };
  // Four bands, of which the loader is expected to keep three.
  ASSERT_TRUE(testing::WriteTestRaster(rgb, 300, 200, 4, GDT_Byte, nullptr, value));
  ASSERT_TRUE(testing::WriteTestRaster(grey, 30, 20, 1, GDT_Byte, nullptr, value));

  struct Case {
    std::filesystem::path path;
    int maxSide, width, height, channels;
  } cases[] = {
      {rgb, 100, 100, 67, 3},  // 200 / 3 rounds up
      {rgb, 1000, 300, 200, 3},  // never enlarged
      {rgb, 0, 1, 1, 3},         // at least one pixel
      {grey, 10, 10, 7, 1},
  };
  for (const Case& c : cases) {
    ReducedRaster t;
    ASSERT_TRUE(LoadReducedRaster(c.path.string(), c.maxSide, t)) << c.path << " " << c.maxSide;
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    EXPECT_EQ(t.channels, c.channels);
    EXPECT_EQ(t.pixels.size(), static_cast<size_t>(c.width) * c.height * c.channels);
  }

  // Full size: pixel-interleaved, rows from the top.
  ReducedRaster t;
  ASSERT_TRUE(LoadReducedRaster(rgb.string(), 300, t));
  // Column 40 of row 150, three bytes per pixel. At full size nothing is resampled, so the bytes
  // are exactly 40, 150 and the constant 7.
  const size_t at = (static_cast<size_t>(150) * 300 + 40) * 3;
  EXPECT_EQ(t.pixels[at], 40);
  EXPECT_EQ(t.pixels[at + 1], 150);
  EXPECT_EQ(t.pixels[at + 2], 7);
}

TEST(ReducedRaster, FailsOnFilesThatAreNotRasters) {
  ReducedRaster t;
  EXPECT_FALSE(LoadReducedRaster("/nonexistent/image.tif", 64, t));
  testing::TempFolder folder("thumb_bad");
  // This file exists but its content is plain text, so here recognising the format fails, not
  // finding the path.
  const auto text = folder.path() / "a.tif";
  { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("text", f); std::fclose(f); }
  EXPECT_FALSE(LoadReducedRaster(text.string(), 64, t));
}

}  // namespace
}  // namespace lumetra::pg
