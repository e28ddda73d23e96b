/*
 * Writes small rasters with different coordinate-system inputs, closes them and reopens them, so
 * that the checks see what reached the disk and not the state of the open dataset. It covers
 * georeferencing, no-data value, compression, tiling, tags and the TIFF variant, and ends with a
 * creation that must fail.
 */
#include "tools/densor/geotiff.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <string>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

TEST(DensorGeoTiff, TiledDeflateWithStampAndCrs) {
  const auto folder = ScratchPath("densor_geotiff");
  std::filesystem::create_directories(folder);
  struct Case {
    std::optional<int> epsg;
    std::string wkt;
    const char* expectInWkt;  // null: no coordinate system
  };
  // A WKT text given with a code wins over the code.
  std::string geographic;
  {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    char* text = nullptr;
    ASSERT_EQ(OSRImportFromEPSG(srs, 4326), OGRERR_NONE);
    ASSERT_EQ(OSRExportToWkt(srs, &text), OGRERR_NONE);
    // Copied into a string because the exported text belongs to GDAL's allocator and is freed
    // next.
    geographic = text;
    CPLFree(text);
    OSRDestroySpatialReference(srs);
  }
  // In order: a known code, neither code nor text, a code that is not known and so leaves no
  // coordinate system, and a text that contradicts its code.
  const Case cases[] = {
      {32633, "", "32633"}, {std::nullopt, "", nullptr}, {999999, "", nullptr}, {32633, geographic, "4326"}};
  int n = 0;
  for (const Case& c : cases) {
    const auto path = folder / ("r" + std::to_string(n++) + ".tif");
    std::string error;
    GDALDatasetH ds = CreateGeoTiff(path, 5, 4, 1000, 2000, 0.5, GDT_Float32, -9999, c.epsg, c.wkt, &error);
    ASSERT_TRUE(ds) << error;
    // One row of the four is enough, as the pixels are not read back.
    float row[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 5, 1, row, 5, 1, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    ds = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    double t[6];
    GDALGetGeoTransform(ds, t);
    EXPECT_EQ(t[0], 1000);
    EXPECT_EQ(t[3], 2000);
    EXPECT_EQ(t[5], -0.5);
    int hasNodata = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &hasNodata), -9999);
    EXPECT_STREQ(GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(GDALGetMetadataItem(ds, "TIFFTAG_SOFTWARE", nullptr)).rfind("Lumetra ", 0), 0u);
    EXPECT_NE(std::string(GDALGetMetadataItem(ds, "ALVENTOKITS_PROVENANCE", nullptr)).find("prod=raster"),
              std::string::npos);
    const std::string wkt = GDALGetProjectionRef(ds);
    if (!c.wkt.empty()) {
      EXPECT_EQ(wkt.find("32633"), std::string::npos) << wkt;
    }
    // Tiled: the blocks are squares of the driver's tile size, not rows.
    int blockX = 0, blockY = 0;
    GDALGetBlockSize(GDALGetRasterBand(ds, 1), &blockX, &blockY);
    EXPECT_EQ(blockX, blockY);
    // Strips would be as wide as the raster, 5 pixels; a wider block can only be a tile.
    EXPECT_GT(blockX, 5);
    if (c.expectInWkt) {
      EXPECT_NE(wkt.find(c.expectInWkt), std::string::npos) << wkt;
    } else {
      EXPECT_TRUE(wkt.empty()) << wkt;
    }
    GDALClose(ds);
    // A small raster stays classic TIFF under "BIGTIFF=IF_SAFER".
    char magic[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
    std::fclose(f);
    // The explicit length keeps the zero byte in the comparison. Classic TIFF has version 42, the
    // character '*', where BigTIFF has 43, a '+'.
    EXPECT_EQ(std::string(magic, 4), std::string("II*\0", 4));
  }
  std::string error;
  // The parent folder does not exist and is not created on the way, so the call returns null and
  // fills the message.
  EXPECT_FALSE(CreateGeoTiff(folder / "missing" / "x.tif", 1, 1, 0, 0, 1, GDT_Byte, 255, {}, "", &error));
  EXPECT_EQ(error.rfind("cannot create ", 0), 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
