#include "app/dense/ortho_picture.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace lumetra::cloudview {
namespace {

namespace fs = std::filesystem;

// A north-up orthophoto of w x h pixels of 0.5 m from (500, 800), three bands
// (red the column, green the row, blue 7) and a mask of the dataset that
// hides the first eight columns.
void WriteOrtho(const fs::path& file, int w, int h) {
  GDALAllRegister();
  GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), file.c_str(), w, h, 3, GDT_Byte, nullptr);
  ASSERT_NE(d, nullptr);
  double g[6] = {500, 0.5, 0, 800, 0, -0.5};
  GDALSetGeoTransform(d, g);
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
  for (int b = 1; b <= 3; ++b) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) plane[r * w + c] = uint8_t(b == 1 ? c : b == 2 ? r : 7);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(d, b), GF_Write, 0, 0, w, h, plane.data(), w, h, GDT_Byte, 0, 0),
              CE_None);
  }
  ASSERT_EQ(GDALCreateDatasetMaskBand(d, GMF_PER_DATASET), CE_None);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) plane[r * w + c] = c < 8 ? 0 : 255;
  ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(d, 1)), GF_Write, 0, 0, w, h, plane.data(), w, h,
                         GDT_Byte, 0, 0),
            CE_None);
  GDALClose(d);
}

TEST(OrthoPicture, ALargeOrthophotoShrinksToTheSideGivenAndKeepsItsGroundAndMask) {
  TestFolder folder;
  const fs::path file = folder / "ortho.tif";
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(file, 200, 100));
  OrthoPicture p;
  std::string error;
  ASSERT_TRUE(ReadOrthoPicture(file, 50, &p, &error)) << error;
  EXPECT_EQ(p.width, 50);
  EXPECT_EQ(p.height, 25);
  ASSERT_EQ(p.rgba.size(), 50u * 25u * 4u);
  EXPECT_EQ(p.left, 500);
  EXPECT_EQ(p.top, 800);
  EXPECT_EQ(p.right, 600);
  EXPECT_EQ(p.bottom, 750);
  // Every fourth column and row; the masked west edge is transparent.
  const uint8_t* px = &p.rgba[(10 * 50 + 10) * 4];
  EXPECT_NEAR(px[0], 40, 2);
  EXPECT_NEAR(px[1], 40, 2);
  EXPECT_EQ(px[2], 7);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(p.rgba[(10 * 50) * 4 + 3], 0);
  // A small one stays as it is.
  ASSERT_TRUE(ReadOrthoPicture(file, 4096, &p, &error)) << error;
  EXPECT_EQ(p.width, 200);
  EXPECT_EQ(p.height, 100);
}

TEST(OrthoPicture, BrokenFilesAreRefusedWithAMessage) {
  TestFolder folder;
  const fs::path file = folder / "ortho.tif";
  ASSERT_NO_FATAL_FAILURE(WriteOrtho(file, 64, 64));
  // Cut short, empty, not a raster, missing.
  const auto size = fs::file_size(file);
  fs::copy_file(file, folder / "cut.tif");
  fs::resize_file(folder / "cut.tif", size / 3);
  std::ofstream(folder / "empty.tif");
  std::ofstream(folder / "text.tif") << "not a picture\n";
  OrthoPicture p;
  for (const char* name : {"cut.tif", "empty.tif", "text.tif", "missing.tif"}) {
    std::string error;
    EXPECT_FALSE(ReadOrthoPicture(folder / name, 64, &p, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  // A grid without a geotransform has no place on the plan.
  GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), (folder / "plain.tif").c_str(), 4, 4, 1, GDT_Byte,
                              nullptr);
  ASSERT_NE(d, nullptr);
  GDALClose(d);
  std::string error;
  EXPECT_FALSE(ReadOrthoPicture(folder / "plain.tif", 64, &p, &error));
  EXPECT_EQ(error, "the orthophoto is not a north-up grid");
}

}  // namespace
}  // namespace lumetra::cloudview
