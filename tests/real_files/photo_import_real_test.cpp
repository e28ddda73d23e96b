// The orientation importers and the satellite window read on real images of the
// shared data folder: the Seneca drone survey (SenseFly Swinglet CAM, 3600 x 2700
// JPEG, photos/SOURCES.md) and the s2p Pleiades crops (UInt16 GeoTIFF, img_02.tif
// 1028 x 1040, satellite/SOURCES.md).
#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pg/import/opals.h"
#include "pg/import/orientation_table.h"
#include "pg/import/satellite_window.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// The Seneca images are found by name with and without extension, take their
// size from the files, and a row naming no file gives a switched-off image.
TEST(PhotoImportReal, OpalsTableOverSenecaImages) {
  LUMETRA_REQUIRE_SHARED(image, "data/photos/seneca_aerial/IMG_0461.jpg");
  const fs::path images = image.parent_path();
  TestFolder folder;
  ASSERT_FALSE(folder.path().empty());
  WriteWholeFile(folder / "orientations.txt",
                 "#label X0 Y0 Z0 omega[deg] phi[deg] kappa[deg] c x0 y0\n"
                 "IMG_0461 1000.0 2000.0 90.0 1.5 -2.0 55.0 2774.19 1799.5 -1349.5\n"
                 "IMG_0462.jpg 1030.0 2020.0 91.0 0.5 1.0 56.0 2774.19 1799.5 -1349.5\n"
                 "IMG_9999 1060.0 2040.0 92.0 0 0 57.0 2774.19 1799.5 -1349.5\n");
  OpalsReport report;
  std::string error;
  const auto block =
      ReadOpalsOrientation({folder / "orientations.txt", images, {}}, &report, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->cameras.size(), 1u);
  EXPECT_EQ(block->cameras[0].widthPx, 3600);
  EXPECT_EQ(block->cameras[0].heightPx, 2700);
  EXPECT_DOUBLE_EQ(block->cameras[0].cxPx, 1800.0);
  EXPECT_DOUBLE_EQ(block->cameras[0].cyPx, 1350.0);
  ASSERT_EQ(block->images.size(), 3u);
  EXPECT_EQ(fs::path(block->images[0].sourcePath), images / "IMG_0461.jpg");
  EXPECT_TRUE(block->images[0].enabled);
  EXPECT_EQ(block->images[1].label, "IMG_0462");
  EXPECT_TRUE(block->images[1].enabled);
  EXPECT_FALSE(block->images[2].enabled);
  EXPECT_EQ(report.rows, 3);
  EXPECT_EQ(report.imagesMissing, 1);
}

// A camera typed by hand takes the size of the real images it orients; images
// of two sizes in one table are refused with both sizes named.
TEST(PhotoImportReal, TypedCameraTakesTheSenecaImageSize) {
  LUMETRA_REQUIRE_SHARED(image, "data/photos/seneca_aerial/IMG_0461.jpg");
  LUMETRA_REQUIRE_SHARED(crop, "data/satellite/s2p/input_triplet/img_02.tif");
  TestFolder folder;
  ASSERT_FALSE(folder.path().empty());
  WriteWholeFile(folder / "eo.txt",
                 "IMG_0461.jpg 1000 2000 90 0 0 55\n"
                 "IMG_0462.jpg 1030 2020 91 0 0 56\n");
  OrientationTableSpec spec;
  spec.focalMm = 4.3;
  spec.pixelUm = 1.55;
  spec.tableFile = folder / "eo.txt";
  spec.imagesFolder = image.parent_path();
  OrientationTableStats stats;
  std::string error;
  const auto block = ImportOrientationTable(spec, &stats, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->cameras.size(), 1u);
  EXPECT_EQ(block->cameras[0].widthPx, 3600);
  EXPECT_EQ(block->cameras[0].heightPx, 2700);
  EXPECT_NEAR(block->cameras[0].fxPx, 4.3 / 0.00155, 1e-9);
  EXPECT_EQ(stats.typedWidth, 3600);
  EXPECT_EQ(stats.typedHeight, 2700);

  fs::copy_file(image, folder / "IMG_0461.jpg");
  fs::copy_file(crop, folder / "img_02.tif");
  WriteWholeFile(folder / "mixed.txt",
                 "IMG_0461.jpg 1000 2000 90 0 0 55\n"
                 "img_02.tif 1 2 3 0 0 0\n");
  spec.tableFile = folder / "mixed.txt";
  spec.imagesFolder = folder.path();
  EXPECT_FALSE(ImportOrientationTable(spec, &stats, &error));
  EXPECT_NE(error.find("3600x2700 and 1028x1040 in "), std::string::npos) << error;
  EXPECT_NE(error.find("img_02.tif): one camera typed by hand cannot fit them"), std::string::npos)
      << error;
}

// The window of the 1028 x 1040 Pleiades crop stays inside the raster at its
// corner, and its 8-bit pixels keep the order of the raw 16-bit ones.
TEST(PhotoImportReal, CentredWindowOfAPleiadesCrop) {
  LUMETRA_REQUIRE_SHARED(crop, "data/satellite/s2p/input_triplet/img_02.tif");
  GDALAllRegister();
  GDALDatasetH raster = GDALOpen(crop.string().c_str(), GA_ReadOnly);
  ASSERT_NE(raster, nullptr);
  ASSERT_EQ(GDALGetRasterXSize(raster), 1028);
  ASSERT_EQ(GDALGetRasterYSize(raster), 1040);
  std::int32_t x0 = -1, y0 = -1;
  const cv::Mat window = ReadCenteredWindow(256, raster, 1027.9, 5.0, x0, y0);
  ASSERT_EQ(window.type(), CV_8UC1);
  ASSERT_EQ(window.cols, 256);
  ASSERT_EQ(window.rows, 256);
  EXPECT_EQ(x0, 1028 - 256);
  EXPECT_EQ(y0, 0);

  std::vector<std::uint16_t> raw(256 * 256);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(raster, 1), GF_Read, x0, y0, 256, 256, raw.data(), 256,
                         256, GDT_UInt16, 0, 0),
            CE_None);
  // The stretch is monotone: a brighter raw pixel is never darker in the window.
  int disordered = 0, spread = 0;
  for (int i = 0; i + 1 < 256 * 256; i += 7) {
    const int j = (i * 31 + 1) % (256 * 256);
    const int wi = window.at<unsigned char>(i / 256, i % 256);
    const int wj = window.at<unsigned char>(j / 256, j % 256);
    if (raw[i] < raw[j] && wi > wj) ++disordered;
    if (raw[i] > raw[j] && wi < wj) ++disordered;
    if (wi != wj) ++spread;
  }
  EXPECT_EQ(disordered, 0);
  EXPECT_GT(spread, 0);
  GDALClose(raster);
}

}  // namespace
}  // namespace lumetra::importers
