/*
 * Bins hand-placed points into small grids and compares medians, counts, colours and luma with
 * values that can be worked out on paper. The first tests read the grid's rasters and accessors
 * directly; the last one writes files and reads them back through GDAL. Cells are addressed by
 * row-major index from the north-west corner, so in a grid 3 wide index 3 is the first cell of the
 * second row.
 */
#include "tools/densor/dsm_grid.h"

#include <gtest/gtest.h>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// The fill argument lands in coarseClass, the field that marks a point as secondary; fields not
// set here keep DensePoint's own defaults.
DensePoint At(double x, double y, double z, bool fill = false, uint8_t red = 0) {
  DensePoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.coarseClass = fill;
  p.red = red;
  return p;
}

TEST(DsmGrid, CellsEdgesAndMedians) {
  DsmGrid grid(0, 0, 3, 2, 1);  // 3 x 2 cells
  ASSERT_EQ(grid.width(), 3);
  ASSERT_EQ(grid.height(), 2);
  // With cell size 1, x = 3.0 gives column 3, past the last column 2, so the 9 is dropped. Were it
  // clamped inwards, cell 2 would no longer be empty below.
  grid.AddPoints({At(3.0, 1.5, 9), At(0.0, 1.5, 1), At(0.5, 1.5, 2)});  // east edge outside, west edge in
  grid.AddPoints({At(1.5, 1.5, 5), At(1.5, 1.5, 6), At(1.5, 1.5, 7)});
  const std::vector<float> h = grid.HeightRaster();
  EXPECT_EQ(h[0], 2);  // two samples: the higher
  EXPECT_EQ(h[1], 6);  // three: the middle one
  EXPECT_EQ(h[2], kEmptyHeight);
  EXPECT_EQ(grid.CountFilledCells(), 2);
}

TEST(DsmGrid, SecondaryPointsNeverDisplacePrimary) {
  DsmGrid grid(0, 0, 1, 1, 1);
  grid.AddPoints({At(0.5, 0.5, 10, true), At(0.5, 0.5, 11, true)});
  EXPECT_EQ(grid.HeightRaster()[0], 11);
  // The first primary point drops both secondary ones, so the count goes to 1, not 3.
  grid.AddPoints({At(0.5, 0.5, 3)});
  EXPECT_EQ(grid.PointCount(0), 1);
  EXPECT_EQ(grid.HeightRaster()[0], 3);
  // If this late secondary point were kept, the upper median of 3 and 50 would be 50.
  grid.AddPoints({At(0.5, 0.5, 50, true)});
  EXPECT_EQ(grid.PointCount(0), 1);
  EXPECT_EQ(grid.HeightRaster()[0], 3);
}

TEST(DsmGrid, SampleDoesNotDependOnOrder) {
  std::vector<DensePoint> points;
  // Forty distinct heights for a sample of 8, so which ones survive matters and an order-dependent
  // choice could show in the median.
  for (int i = 0; i < 40; ++i) points.push_back(At(0.5, 0.5, i * 0.25));
  DsmGrid a(0, 0, 1, 1, 1), b(0, 0, 1, 1, 1);
  a.AddPoints(points);
  std::shuffle(points.begin(), points.end(), std::mt19937(7));
  // One call per point also shows that the split into batches has no influence.
  for (const DensePoint& p : points) b.AddPoints({p});
  EXPECT_EQ(a.HeightRaster(), b.HeightRaster());
  EXPECT_EQ(a.PointCount(0), 40);
}

TEST(DsmGrid, ColourAndLuma) {
  DsmGrid grid(0, 0, 2, 1, 1);
  grid.AddPoints({At(0.5, 0.5, 0, false, 1), At(0.5, 0.5, 0, false, 1), At(0.5, 0.5, 0, false, 2)});
  uint8_t rgb[3];
  ASSERT_TRUE(grid.CellColour(0, rgb));
  EXPECT_EQ(rgb[0], 1);  // (4 + 1) / 3
  EXPECT_FALSE(grid.CellColour(1, rgb));
  // Index 5 lies beyond this grid's two cells and must be refused, just like the empty cell 1.
  EXPECT_FALSE(grid.CellColour(5, rgb));
  EXPECT_TRUE(std::isnan(grid.LumaRaster()[1]));
  // Integer lumas 0, 0, 1 (red 1, 1, 2 weigh 0.299): spread sqrt(1/3 - 1/9).
  EXPECT_NEAR(grid.LumaSpreadRaster()[0], std::sqrt(1.0 / 3.0 - 1.0 / 9.0), 1e-6);
  // The colour of the first 16384 points only.
  DsmGrid many(0, 0, 1, 1, 1);
  many.AddPoints(std::vector<DensePoint>(16384, At(0.5, 0.5, 0, false, 200)));
  // If these 100 black points counted, the mean red would be 3276800 / 16484, about 198.8, and not
  // 200.
  many.AddPoints(std::vector<DensePoint>(100, At(0.5, 0.5, 0, false, 0)));
  ASSERT_TRUE(many.CellColour(0, rgb));
  EXPECT_EQ(rgb[0], 200);
}

TEST(DsmGrid, Writers) {
  const auto folder = ScratchPath("densor_dsm_grid");
  std::filesystem::create_directories(folder);
  // The north edge is 602, so y = 601.5 falls in row 0 and y = 600.5 in row 1, which makes (500.5,
  // 600.5) cell 3 and (501.5, 600.5) cell 4.
  DsmGrid grid(500, 600, 503, 602, 1);
  std::vector<DensePoint> points;
  for (int i = 0; i < 8; ++i) points.push_back(At(500.5, 601.5, 7 - i));  // 8 samples: the fifth lowest
  points.push_back(At(500.5, 600.5, 7.25));                                  // one sample: itself
  points.push_back(At(501.5, 600.5, 3));                                     // two: the higher
  points.push_back(At(501.5, 600.5, 5));
  grid.AddPoints(points);
  std::string error;
  ASSERT_TRUE(grid.WriteDsm(folder / "dsm.tif", 32633, "", &error)) << error;
  GDALDatasetH ds = GDALOpen((folder / "dsm.tif").c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  float cells[6];
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 3, 2, cells, 3, 2, GDT_Float32, 0, 0), CE_None);
  EXPECT_EQ(cells[0], 4.0f);
  EXPECT_EQ(cells[1], kEmptyHeight);
  EXPECT_EQ(cells[2], kEmptyHeight);
  EXPECT_EQ(cells[3], 7.25f);
  EXPECT_EQ(cells[4], 5.0f);
  EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), nullptr), kEmptyHeight);
  GDALClose(ds);

  const std::vector<uint8_t> mask(6, 1), shortMask(5, 1);
  const std::vector<float> heights(6, 2.0f);
  EXPECT_FALSE(grid.WriteRaster(folder / "m.tif", nullptr, &shortMask, 255, {}, "", &error));
  EXPECT_EQ(error, "raster size mismatch: " + (folder / "m.tif").string());
  // Passing both heights and a mask is refused, even though each has the right six values.
  EXPECT_FALSE(grid.WriteRaster(folder / "m.tif", &heights, &mask, 255, {}, "", &error));
  // Neither refused call may leave a file behind; the accepted write below uses the same path.
  EXPECT_FALSE(std::filesystem::exists(folder / "m.tif"));
  ASSERT_TRUE(grid.WriteRaster(folder / "m.tif", nullptr, &mask, 255, {}, "", &error));
  ds = GDALOpen((folder / "m.tif").c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(ds, 1)), GDT_Byte);
  EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), nullptr), 255);
  GDALClose(ds);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
