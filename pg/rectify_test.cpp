#include "pg/rectify.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "pg/image_pyramid.h"
#include "pg/image_test_rasters.h"
#include "pg/rolling_shutter.h"
#include "pg/stereo_images.h"
#include "tests/support/shared_data.h"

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

// A linear ramp is reproduced exactly by bilinear sampling wherever the source
// position falls: each output pixel is the ramp at its source position, up to
// the rounding of the weights and JPEG at full quality. Weights swapped or
// misplaced by a pixel show as a mean error of a level or more. Output pixels
// whose position is missing or off the frame, far from any that is not, are 0.
struct RampCase {
  const char* name;
  double k1;
  double turn;  // rolling-shutter rotation about y over the readout; 0: none
  int bands;    // the ramp in each
  bool offFrame;  // some output pixels see nothing of the frame
};
class RectifyRampTest : public ::testing::TestWithParam<RampCase> {};

// The checks of RectifyRampTest on one band of the output.
void ExpectTheRamp(const RampCase& c, const FrameCamera& camera, const BlockImage& image,
                   const std::vector<GByte>& got) {
  const int w = camera.widthPx, h = camera.heightPx;
  std::vector<double> sx(w * h), sy(w * h);
  IdealToSourceRows(camera, image, 0, h, w, sx.data(), sy.data());
  const auto off = [&](int i) {
    const double u = sx[i] - 0.5, v = sy[i] - 0.5;
    return !(u >= -3 && v >= -3 && u <= w + 2 && v <= h + 2);
  };
  double sum = 0, worst = 0, shifted = 0, worstOff = 0;
  int inside = 0, missing = 0, farOff = 0;
  for (int i = 0; i < w * h; ++i) {
    const double u = sx[i] - 0.5, v = sy[i] - 0.5;
    if (std::isnan(u)) ++missing;
    bool alone = true;  // every output pixel within 3 is off the frame too
    for (int dy = -3; dy <= 3 && alone; ++dy) {
      for (int dx = -3; dx <= 3 && alone; ++dx) {
        const int x = i % w + dx, y = i / w + dy;
        alone = x < 0 || y < 0 || x >= w || y >= h || off(y * w + x);
      }
    }
    if (alone) {
      worstOff = std::max(worstOff, static_cast<double>(got[i]));
      ++farOff;
    }
    if (std::isnan(u) || u < 1 || v < 1 || u > w - 2 || v > h - 2) continue;  // away from the JPEG's edge
    const double error = std::abs(got[i] - (3 * u + v));
    sum += error;
    worst = std::max(worst, error);
    shifted = std::max(shifted, std::abs(u - i % w) + std::abs(v - i / w));
    ++inside;
  }
  ASSERT_GT(inside, w * h / 8);
  if (c.offFrame) ASSERT_GT(farOff, 20);
  if (c.turn != 0) EXPECT_GT(missing, 0);
  EXPECT_GT(shifted, 1.0);  // the distortion moves pixels by more than one
  EXPECT_LE(sum / inside, 0.75);
  EXPECT_LE(worst, 3.0);
  EXPECT_LE(worstOff, 2.0);
}

TEST_P(RectifyRampTest, SamplesTheRampAtTheSourcePositions) {
  const RampCase c = GetParam();
  TempFolder dir;
  const int w = 70, h = 45;
  auto src = WriteRaster(dir / "s.tif", w, h, c.bands, GDT_Byte, [](int x, int y, int) { return 3 * x + y; });
  FrameCamera camera = Camera(w, h);
  camera.k1 = c.k1;
  BlockImage image;
  if (c.turn != 0) {
    // Turning so fast during the readout that parts look behind the camera.
    image.hasRollingShutter = true;
    image.rsRotation = {0, c.turn, 0};
  }
  StereoImageOptions options;
  options.tileSize = 16;
  options.jpegQuality = 100;
  std::string message;
  ASSERT_TRUE(RectifyFrameImage(*src, camera, image, dir / "o.tif", options, message)) << message;
  GdalDatasetPtr out(GDALDataset::Open((dir / "o.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetRasterCount(), c.bands);
  for (int band = 1; band <= c.bands; ++band) {
    SCOPED_TRACE(band);
    std::vector<GByte> got(w * h);
    ASSERT_EQ(out->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, w, h, got.data(), w, h, GDT_Byte, 0, 0,
                                                 nullptr),
              CE_None);
    ExpectTheRamp(c, camera, image, got);
  }
}

INSTANTIATE_TEST_SUITE_P(Mappings, RectifyRampTest,
                         ::testing::Values(RampCase{"lens", 2.0, 0, 1, false}, RampCase{"strongLens", 8.0, 0, 1, true},
                                           RampCase{"rollingShutter", 0.3, 2.0, 1, true},
                                           RampCase{"lensColour", 8.0, 0, 3, true}),
                         [](const ::testing::TestParamInfo<RampCase>& info) { return info.param.name; });

// A real phone photograph with the lens that OpenSfM published for it: the
// rectified image is OpenCV's undistortion of the same photograph with the
// same camera (its principal point on pixel centres, ours on pixel corners).
TEST(RectifyFrameImage, RealPhotoMatchesOpenCvUndistortion) {
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/opensfm_berlin/images/01.jpg");
  EnsureRasterDrivers();
  GdalDatasetPtr src(GDALDataset::Open(photo.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(src);
  const int w = src->GetRasterXSize(), h = src->GetRasterYSize();
  ASSERT_EQ(w, 3264);
  ASSERT_EQ(h, 2448);
  FrameCamera camera = Camera(w, h);
  camera.fxPx = camera.fyPx = 0.8696658484855359 * std::max(w, h);  // normalised by the longer side
  camera.k1 = 0.08851464962037196;
  camera.k2 = -0.2324428377906099;

  TempFolder dir;
  StereoImageOptions options;
  options.jpegQuality = 100;
  std::string message;
  ASSERT_TRUE(RectifyFrameImage(*src, camera, {}, dir / "o.tif", options, message)) << message;
  GdalDatasetPtr out(GDALDataset::Open((dir / "o.tif").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetRasterCount(), 3);

  const auto grey = [w, h](GDALDataset& ds, cv::Mat& image) {
    cv::Mat rgb(h, w, CV_8UC3);
    int bands[] = {1, 2, 3};
    if (ds.RasterIO(GF_Read, 0, 0, w, h, rgb.data, w, h, GDT_Byte, 3, bands, 3, 3 * w, 1, nullptr) != CE_None)
      return false;
    cv::cvtColor(rgb, image, cv::COLOR_RGB2GRAY);
    return true;
  };
  cv::Mat source, ours;
  ASSERT_TRUE(grey(*src, source));
  ASSERT_TRUE(grey(*out, ours));

  const cv::Matx33d k(camera.fxPx, 0, camera.cxPx - 0.5, 0, camera.fyPx, camera.cyPx - 0.5, 0, 0, 1);
  const cv::Vec4d distortion(camera.k1, camera.k2, camera.p1, camera.p2);
  cv::Mat mapX, mapY, theirs;
  cv::initUndistortRectifyMap(k, distortion, cv::noArray(), k, cv::Size(w, h), CV_32FC1, mapX, mapY);
  cv::remap(source, theirs, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));

  // Compared where the source position lies well inside the photograph; beyond
  // its edge the rectified image is black.
  double sum = 0;
  long compared = 0, outside = 0, lit = 0;
  cv::Mat inside(h, w, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float sx = mapX.at<float>(y, x), sy = mapY.at<float>(y, x);
      if (sx > 2 && sy > 2 && sx < w - 3 && sy < h - 3) {
        inside.at<std::uint8_t>(y, x) = 255;
        sum += std::abs(int(ours.at<std::uint8_t>(y, x)) - int(theirs.at<std::uint8_t>(y, x)));
        ++compared;
      } else if (sx < -2 || sy < -2 || sx > w + 1 || sy > h + 1) {
        ++outside;
        if (ours.at<std::uint8_t>(y, x) > 8) ++lit;
      }
    }
  }
  ASSERT_GT(compared, static_cast<long>(w) * h / 2);
  EXPECT_LT(sum / compared, 0.8);
  EXPECT_GT(outside, 0);  // the barrel of this lens pulls the corners in
  EXPECT_LT(lit, outside / 100 + 1);

  // No shift between the two: a half-pixel slip of either convention shows.
  cv::Mat a, b;
  ours(cv::Rect(w / 4, h / 4, 1024, 1024)).convertTo(a, CV_64F);
  theirs(cv::Rect(w / 4, h / 4, 1024, 1024)).convertTo(b, CV_64F);
  const cv::Point2d shift = cv::phaseCorrelate(a, b);
  EXPECT_LT(std::hypot(shift.x, shift.y), 0.05) << shift.x << " " << shift.y;
}

}  // namespace
}  // namespace lumetra::pg
