// End-to-end checks of the image preparation on synthetic projects.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "pg/frame_camera.h"
#include "pg/image_pyramid.h"
#include "pg/overview_matching.h"
#include "pg/rectify.h"
#include "pg/stereo_images.h"
#include "pg/image_test_rasters.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

namespace fs = std::filesystem;
using pg::testfx::TempFolder;

// Reads a whole band as 8-bit grey, with bands counted from 1 as GDAL does. A file that cannot be
// opened or read gives an empty matrix, which callers can test for.
cv::Mat ReadGrey(const fs::path& path, int band = 1) {
  pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) return {};
  cv::Mat m(ds->GetRasterYSize(), ds->GetRasterXSize(), CV_8UC1);
  // Buffer and window have the same size, so nothing is resampled. The zero spacings mean tightly
  // packed rows, which holds because the matrix was just allocated in one piece.
  if (ds->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, m.cols, m.rows, m.data, m.cols, m.rows,
                                        GDT_Byte, 0, 0, nullptr) != CE_None) {
    return {};
  }
  return m;
}

// Every pixel is the rounded mean of the texture that its samples' rays meet on
// the ground, traced one by one through the lens, the readout motion and the
// terrain: the render's shared work (the lens table, all bands at once) gives
// the same values bit for bit.
TEST(SyntheticProject, EachPixelIsTheMeanTextureOfTheGroundItsSamplesSee) {
  // One sample per pixel lies at its centre, c + 0.5; with two per side they lie at c + 0.25 and c
  // + 0.75.
  for (const int ss : {1, 2}) {
    SCOPED_TRACE(ss);
    TempFolder folder;
    SyntheticOptions o;
    o.imageCount = 3;
    // The images are tiny because every sample is traced singly: 48 x 36 pixels, three images and
    // four samples already make 20736 rays.
    o.widthPx = 48;
    o.heightPx = 36;
    o.bands = 3;
    o.fields = true;
    o.rollingShutter = true;
    o.supersampling = ss;
    o.seed = 11;
    std::string error;
    const auto project = MakeSyntheticProject(folder.path(), o, &error);
    ASSERT_TRUE(project) << error;
    for (int k = 0; k < o.imageCount; ++k) {
      std::vector<cv::Mat> bands;
      for (int b = 1; b <= 3; ++b) bands.push_back(ReadGrey(project->block.images[k].sourcePath, b));
      int wrong = 0;
      for (int r = 0; r < o.heightPx; ++r) {
        for (int c = 0; c < o.widthPx; ++c) {
          double sum[3] = {0, 0, 0};
          int hits = 0;
          for (int sy = 0; sy < ss; ++sy) {
            for (int sx = 0; sx < ss; ++sx) {
              const auto g = GroundOfSourcePixel(*project, k, {c + (sx + 0.5) / ss, r + (sy + 0.5) / ss});
              // A ray that meets no ground is left out of the mean instead of counting as black,
              // so a pixel at the terrain's edge keeps its full brightness.
              if (!g) continue;
              for (int b = 0; b < 3; ++b) sum[b] += project->terrain.Texture(g->x, g->y, b);
              ++hits;
            }
          }
          for (int b = 0; b < 3; ++b) {
            // Three hits that sum to 301 give 100.33 and so 100; a pixel without hits must be 0.
            // Mismatches are counted so that a broken render reports one failure per image, not
            // thousands.
            const long expected = hits ? std::lround(sum[b] / hits) : 0;
            wrong += bands[b].at<std::uint8_t>(r, c) != expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "image " << k;
    }
  }
}

TEST(SyntheticProject, IsDeterministicAndConsistentWithItsTruth) {
  TempFolder a, b;
  SyntheticOptions o;
  o.imageCount = 2;
  o.rollingShutter = true;
  std::string error;
  const auto pa = MakeSyntheticProject(a.path(), o, &error);
  ASSERT_TRUE(pa) << error;
  const auto pb = MakeSyntheticProject(b.path(), o, &error);
  ASSERT_TRUE(pb) << error;
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Whole files are compared, made in two different folders, so neither the path nor the time of
  // writing may leave a trace in an image.
  EXPECT_EQ(bytes(pa->block.images[1].sourcePath), bytes(pb->block.images[1].sourcePath));
  const auto read = pg::ReadPhotoBlock(pa->blockFile, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->images.size(), 2u);
  // These comparisons are exact: cameras, poses and inverse depths must pass through the block
  // file without losing digits.
  EXPECT_EQ(read->cameras, pa->block.cameras);
  EXPECT_EQ(read->images[1].pose.center, pa->block.images[1].pose.center);
  EXPECT_EQ(read->images[1].inverseDepth, pa->block.images[1].inverseDepth);
  EXPECT_TRUE(fs::exists(pa->terrainFile));
  EXPECT_TRUE(fs::exists(pa->tiePointsFile));
  ASSERT_GT(pa->block.tiePoints.size(), 20u);

  // Every true observation casts back onto its own ground point.
  for (const pg::TiePoint& tie : pa->block.tiePoints) {
    for (const pg::TieObservation& ob : tie.observations) {
      // This runs the observation backwards, from source pixel through lens and readout motion to
      // the terrain, and so checks the stored pixels and the ray casting against each other.
      const auto g = GroundOfSourcePixel(*pa, ob.image, ob.pixel);
      ASSERT_TRUE(g);
      EXPECT_NEAR(g->x, tie.position.x, 1e-4);
      EXPECT_NEAR(g->y, tie.position.y, 1e-4);
      EXPECT_NEAR(g->z, tie.position.z, 1e-4);
    }
  }
}

// Each test gets a fixture and a temporary folder of its own, so it may change its project freely.
// Make has to come before Prepare, which works on the block that Make stored.
class PreparedSyntheticTest : public ::testing::Test {
 protected:
  void Make(SyntheticOptions o) {
    std::string error;
    auto p = MakeSyntheticProject(dir.path() / "project", o, &error);
    ASSERT_TRUE(p) << error;
    project = std::move(*p);
  }
  // Fills in the block's stereo paths. Repeated calls use the same cache folder, which is what
  // lets a second call reuse the files of the first.
  pg::StereoImageReport Prepare() {
    pg::StereoImageOptions options;
    options.cacheFolder = project.folder / "cache";
    options.threads = 2;
    return pg::PrepareStereoImages(project.block, options, {}, nullptr);
  }
  TempFolder dir;
  SyntheticProject project;
};

// The parameter is the number of bands.
class RectifiedPyramidTest : public PreparedSyntheticTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(RectifiedPyramidTest, RectifiedImagesAreTiledJpegPyramids) {
  const int bands = GetParam();
  SyntheticOptions o;
  o.imageCount = 2;
  // At 640 x 520 the image is larger than one 256 px block both ways, so the tiling shows. The
  // focal length of 600 keeps the default ratio to the width, 300 to 320.
  o.widthPx = 640;
  o.heightPx = 520;
  o.focalPx = 600;
  o.bands = bands;
  o.supersampling = 1;
  Make(o);
  const pg::StereoImageReport r = Prepare();
  ASSERT_EQ(r.rectified, 2) << (r.messages.empty() ? "" : r.messages[0]);
  for (const pg::BlockImage& image : project.block.images) {
    EXPECT_EQ(fs::path(image.stereoPath).filename(), image.label + ".rect.tif");
    pg::GdalDatasetPtr ds(
        GDALDataset::Open(image.stereoPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetRasterCount(), bands);
    int bx = 0, by = 0;
    ds->GetRasterBand(1)->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 256);
    EXPECT_EQ(by, 256);
    // GDAL reports JPEG data stored as luminance and chrominance under its own name, so colour and
    // grey files answer differently.
    EXPECT_STREQ(ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
                 bands == 3 ? "YCbCr JPEG" : "JPEG");
    // Exactly one reduced level is expected, at half size: 640 becomes 320.
    ASSERT_EQ(ds->GetRasterBand(1)->GetOverviewCount(), 1);
    EXPECT_EQ(ds->GetRasterBand(1)->GetOverview(0)->GetXSize(), 320);
  }
}

INSTANTIATE_TEST_SUITE_P(GreyAndColour, RectifiedPyramidTest, ::testing::Values(1, 3));

TEST_F(PreparedSyntheticTest, DistortionFreeImagesBecomeVrtsOverTheirSources) {
  SyntheticOptions o;
  o.imageCount = 2;
  o.distortion = false;
  Make(o);
  const pg::StereoImageReport r = Prepare();
  EXPECT_EQ(r.vrt, 2);
  const cv::Mat source = ReadGrey(project.block.images[0].sourcePath);
  const cv::Mat prepared = ReadGrey(project.block.images[0].stereoPath);
  ASSERT_FALSE(prepared.empty());
  // The infinity norm is the largest single difference, so 0 means that every pixel equals its
  // source.
  EXPECT_EQ(cv::norm(source, prepared, cv::NORM_INF), 0);  // 8-bit: band selection only
}

TEST_F(PreparedSyntheticTest, SixteenBitImagesAreStretchedTwoToNinetyEightPercent) {
  SyntheticOptions o;
  o.imageCount = 1;
  o.distortion = false;
  o.sixteenBit = true;
  Make(o);
  // Sixteen-bit sources without distortion also become VRTs: the stretch is part of the VRT and
  // needs no resampled file.
  ASSERT_EQ(Prepare().vrt, 1);
  const cv::Mat prepared = ReadGrey(project.block.images[0].stereoPath);
  ASSERT_FALSE(prepared.empty());
  std::vector<int> hist(256, 0);
  for (int r = 0; r < prepared.rows; ++r) {
    for (int c = 0; c < prepared.cols; ++c) ++hist[prepared.at<unsigned char>(r, c)];
  }
  const double n = prepared.total();
  // Samples at or below the 2 % value map to 1 and below; at or above 98 %, to 255.
  EXPECT_NEAR((hist[0] + hist[1]) / n, 0.02, 0.01);
  // Of the default 320 x 240 = 76800 pixels, 2 % are 1536; the tolerance accepts 768 to 2304 at
  // either end.
  EXPECT_NEAR(hist[255] / n, 0.02, 0.01);
  EXPECT_EQ(hist[0], 0);  // the stretch starts at 1
}

TEST_F(PreparedSyntheticTest, TiledPyramidsAreUsedInPlace) {
  SyntheticOptions o;
  o.imageCount = 1;
  o.distortion = false;
  o.tiledPyramid = true;
  o.widthPx = 640;
  o.heightPx = 520;
  o.focalPx = 600;
  o.supersampling = 1;
  Make(o);
  const pg::StereoImageReport r = Prepare();
  EXPECT_EQ(r.inPlace, 1);
  // The source itself serves as the stereo image, so both paths are the same.
  EXPECT_EQ(project.block.images[0].stereoPath, project.block.images[0].sourcePath);
}

// The rectified image must be what OpenCV's undistortion map gives for the same
// camera, to well under half a pixel.
TEST_F(PreparedSyntheticTest, RectificationAgreesWithOpenCvUndistortion) {
  SyntheticOptions o;
  o.imageCount = 1;
  Make(o);
  const pg::BlockImage& image = project.block.images[0];
  const pg::FrameCamera& c = project.block.cameras[0];
  pg::GdalDatasetPtr src(
      GDALDataset::Open(image.sourcePath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(src);
  pg::StereoImageOptions options;
  // The highest quality keeps JPEG loss small, so that the differences below come from geometry.
  options.jpegQuality = 100;
  const fs::path out = dir.path() / "rect.tif";
  std::string message;
  ASSERT_TRUE(pg::RectifyFrameImage(*src, c, image, out, options, message)) << message;

  // OpenCV puts pixel centres at whole numbers; the block at half numbers.
  const cv::Matx33d k(c.fxPx, c.skewPx, c.cxPx - 0.5, 0, c.fyPx, c.cyPx - 0.5, 0, 0, 1);
  // OpenCV expects the third radial term last, after the two tangential ones.
  const cv::Mat dist = (cv::Mat_<double>(1, 5) << c.k1, c.k2, c.p1, c.p2, c.k3);
  cv::Mat mapX, mapY;
  // The same matrix is given as the new camera, so the undistorted image keeps focal length, skew
  // and principal point.
  cv::initUndistortRectifyMap(k, dist, cv::Mat(), k, cv::Size(c.widthPx, c.heightPx), CV_32FC1,
                              mapX, mapY);
  const cv::Mat source = ReadGrey(image.sourcePath);
  cv::Mat expected;
  cv::remap(source, expected, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  const cv::Mat rectified = ReadGrey(out);
  ASSERT_EQ(rectified.size(), expected.size());

  // A margin of 20 px keeps the black areas and their edges out of the comparison.
  const cv::Rect inner(20, 20, c.widthPx - 40, c.heightPx - 40);
  cv::Mat a, b;
  rectified(inner).convertTo(a, CV_64F);
  expected(inner).convertTo(b, CV_64F);
  // Phase correlation finds a common shift to a fraction of a pixel; the mean difference after it
  // also catches local errors that shift nothing overall.
  const cv::Point2d shift = cv::phaseCorrelate(a, b);
  EXPECT_LT(std::hypot(shift.x, shift.y), 0.5);
  EXPECT_LT(cv::mean(cv::abs(a - b))[0], 3.0);

  // Pixels that map outside the source are black in both.
  cv::Mat outside = (mapX < 0) | (mapY < 0) | (mapX > c.widthPx - 1) | (mapY > c.heightPx - 1);
  // Shrinks the mask by one pixel, because pixels at its rim may still blend in some of the
  // source.
  cv::erode(outside, outside, cv::Mat());
  // Depending on the lens, no pixel may map outside, and then there is nothing to check.
  if (cv::countNonZero(outside) > 0) {
    double maxOutside = 0;
    cv::minMaxLoc(rectified, nullptr, &maxOutside, nullptr, nullptr, outside);
    EXPECT_LT(maxOutside, 16);  // JPEG ringing only
  }
}

// Rolling-shutter images are resampled into their ideal global-shutter images:
// matched features land where the ideal camera sees them, and a pair of them
// has no y-parallax left.
TEST_F(PreparedSyntheticTest, RollingShutterImagesBecomeIdealImages) {
  SyntheticOptions o;
  o.imageCount = 2;
  o.rollingShutter = true;
  Make(o);
  pg::StereoImageReport r = Prepare();
  ASSERT_EQ(r.rectified, 2) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_EQ(fs::path(project.block.images[0].stereoPath).filename(), "IMG_000.rsrect.tif");
  const pg::PreparedImageCheck check = pg::CheckPreparedImage(project.block, 0);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_TRUE(check.pass) << check.matches << " " << check.medianPx;
  const pg::PairParallax parallax = pg::MeasurePairParallax(project.block, 0, 1, 1200);
  ASSERT_TRUE(parallax.enough) << parallax.error;
  EXPECT_LT(parallax.medianAbsDy, 0.5);

  // A changed readout motion makes the rectified file again.
  r = Prepare();
  // Nothing has changed since the first run, so both files are kept.
  EXPECT_EQ(r.reused, 2);
  // Only image 1 changes, so the next run must keep image 0's file and make one anew.
  project.block.images[1].rsRotation.z += 0.001;
  r = Prepare();
  EXPECT_EQ(r.reused, 1);
  EXPECT_EQ(r.rectified, 1);
}

}  // namespace
}  // namespace lumetra::synthetic
