/*
 * Checks the placing and stretching of windows on in-memory rasters, and the failure helper with
 * and without a place for its message.
 */
#include "pg/import/satellite_window.h"

#include <gdal.h>
#include <gtest/gtest.h>

namespace lumetra::importers {
namespace {

// Each pixel holds its column number, so a window's left edge is its darkest part and its right
// edge its brightest. The caller closes the dataset.
GDALDatasetH MemoryRaster(int width, int height) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 1, GDT_Float32, nullptr);
  std::vector<float> ramp(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % width);
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, width, height, ramp.data(),
                         width, height, GDT_Float32, 0, 0),
            CE_None);
  return ds;
}

TEST(SatelliteWindow, WindowStaysInsideTheRaster) {
  GDALDatasetH big = MemoryRaster(5000, 4000);
  std::int32_t x0 = -1, y0 = -1;
  // The row start would be 3990 - 512 = 3478 and is clamped to 4000 - 1024 = 2976; the column
  // start 100 - 512 is negative and becomes 0.
  const cv::Mat window = ReadCenteredWindow(1024, big, 100.7, 3990, x0, y0);
  EXPECT_EQ(window.cols, 1024);
  EXPECT_EQ(window.rows, 1024);
  EXPECT_EQ(window.type(), CV_8UC1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 2976);
  // The ramp is stretched between its 2nd and 98th percentiles.
  EXPECT_EQ(window.at<unsigned char>(0, 0), 0);
  EXPECT_EQ(window.at<unsigned char>(0, 1023), 255);
  GDALClose(big);

  GDALDatasetH small = MemoryRaster(800, 600);
  EXPECT_FALSE(ReadCenteredWindow(1024, small, 400, 300, x0, y0).empty());
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  // The marker value 7 shows that refused centres leave x0 and y0 alone.
  x0 = y0 = 7;
  EXPECT_TRUE(ReadCenteredWindow(1024, small, -0.5, 10, x0, y0).empty());
  EXPECT_TRUE(ReadCenteredWindow(1024, small, 10, 600.1, x0, y0).empty());
  EXPECT_EQ(x0, 7);
  // The far corner itself still counts as inside.
  const cv::Mat corner = ReadCenteredWindow(1024, small, 800, 600, x0, y0);
  EXPECT_EQ(corner.cols, 800);
  EXPECT_EQ(corner.rows, 600);
  GDALClose(small);
}

TEST(SatelliteWindow, FailWithMessage) {
  std::string error;
  EXPECT_FALSE(FailWithMessage<int>(&error, "no overlap"));
  EXPECT_EQ(error, "no overlap");
  EXPECT_FALSE(FailWithMessage<int>(nullptr, "dropped"));
}

}  // namespace
}  // namespace lumetra::importers
