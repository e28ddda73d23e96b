#include "pg/rectify.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include "pg/image_test_rasters.h"
#include "pg/stereo_images.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;
using testfx::TempFolder;
using testfx::WriteRaster;

FrameCamera Camera(int w, int h) {
  FrameCamera c;
  c.widthPx = w;
  c.heightPx = h;
  c.fxPx = c.fyPx = 200;
  c.cxPx = w / 2.0;
  c.cyPx = h / 2.0;
  return c;
}

TEST(RectifyFrameImage, RefusesWhatItCannotResample) {
  TempFolder dir;
  auto wide = WriteRaster(dir / "w.tif", 40, 30, 1, GDT_UInt16, [](int, int, int) { return 9; });
  StereoImageOptions options;
  std::string message;
  EXPECT_FALSE(RectifyFrameImage(*wide, Camera(40, 30), {}, dir / "o.tif", options, message));
  EXPECT_EQ(message, "only 8-bit images are rectified for now");
  EXPECT_FALSE(fs::exists(dir / "o.tif"));
  auto byte = WriteRaster(dir / "b.tif", 40, 30, 1, GDT_Byte, [](int, int, int) { return 9; });
  EXPECT_FALSE(RectifyFrameImage(*byte, Camera(0, 0), {}, dir / "o.tif", options, message));
  EXPECT_EQ(message, "image size 40x30 differs from its camera 0x0");
}

struct BandCase {
  int bands, outBands;
  const char* compression;
};
class RectifyBandsTest : public ::testing::TestWithParam<BandCase> {};

// Without distortion the resampling is the identity: every pixel centre maps
// onto itself, in every strip (the last one shorter).
TEST_P(RectifyBandsTest, DistortionFreeCameraKeepsThePixels) {
  const BandCase c = GetParam();
  TempFolder dir;
  auto src = WriteRaster(dir / "s.tif", 70, 45, c.bands, GDT_Byte,
                         [](int x, int y, int) { return 30 + ((x / 8 + y / 8) % 2) * 150; });
  StereoImageOptions options;
  options.tileSize = 16;
  options.jpegQuality = 100;
  std::string message;
  ASSERT_TRUE(RectifyFrameImage(*src, Camera(70, 45), {}, dir / "o.tif", options, message))
      << message;
  GdalDatasetPtr out(GDALDataset::Open((dir / "o.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetRasterCount(), c.outBands);
  EXPECT_STREQ(out->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), c.compression);
  int bx = 0, by = 0;
  out->GetRasterBand(1)->GetBlockSize(&bx, &by);
  EXPECT_EQ(bx, 16);
  std::vector<GByte> a(70 * 45), b(70 * 45);
  ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 70, 45, a.data(), 70, 45, GDT_Byte, 0,
                                           0, nullptr),
            CE_None);
  ASSERT_EQ(out->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 70, 45, b.data(), 70, 45, GDT_Byte, 0,
                                           0, nullptr),
            CE_None);
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, 8);  // JPEG at full quality
}

INSTANTIATE_TEST_SUITE_P(Bands, RectifyBandsTest,
                         ::testing::Values(BandCase{1, 1, "JPEG"}, BandCase{2, 1, "JPEG"},
                                           BandCase{4, 3, "YCbCr JPEG"}));

}  // namespace
}  // namespace lumetra::pg
