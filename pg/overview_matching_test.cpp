/*
 * Runs the overview loader, the SIFT matching and the pair checks on rasters written to a
 * temporary folder, on noise made in memory and on small descriptor tables set by hand. Pixel
 * values come from formulas or a fixed seed, so the expected size, grey value or shift can be
 * worked out in advance. The matcher is held against OpenCV's own brute-force search as the
 * reference. The last test needs no image files, as its block is refused before any pair is tried.
 */
#include "pg/overview_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "pg/image_test_rasters.h"

namespace lumetra::pg {
namespace {

using testfx::TempFolder;
using testfx::WriteRaster;

TEST(LoadGrayOverview, SizeScaleAndStretch) {
  TempFolder dir;
  // Narrower than the limit of 1200, so it must keep its size and scale 1. Values run 0..99 in
  // equal shares.
  WriteRaster(dir / "small.tif", 300, 200, 1, GDT_Byte,
              [](int x, int, int) { return x % 100; });
  // Cells are 4x4 pixels and 2000 / 500 = 4, so each overview pixel covers exactly one cell and
  // averages to a pure 1000 or 3000.
  WriteRaster(dir / "big.tif", 2000, 1000, 1, GDT_UInt16,
              [](int x, int y, int) { return (x / 4 + y / 4) % 2 ? 3000 : 1000; });
  WriteRaster(dir / "flat.tif", 64, 64, 1, GDT_Byte, [](int, int, int) { return 77; });
  // Band 4 differs wildly; only the first three are averaged.
  WriteRaster(dir / "rgba.tif", 64, 64, 4, GDT_Byte,
              [](int x, int, int b) { return b == 3 ? 255 - x : 10 * b + x; });
  // JPEG is lossy, so only the width is checked for this file, not its grey values.
  WriteRaster(dir / "photo.jpg", 64, 48, 3, GDT_Byte, [](int x, int y, int) { return x + y; });

  GrayOverview o;
  std::string error;
  ASSERT_TRUE(LoadGrayOverview((dir / "small.tif").string(), 1200, o, error));
  EXPECT_EQ(o.image.cols, 300);
  EXPECT_EQ(o.image.rows, 200);
  EXPECT_EQ(o.scale, 1.0);
  EXPECT_EQ(o.image.at<unsigned char>(0, 99), 255);
  EXPECT_EQ(o.image.at<unsigned char>(0, 0), 0);

  ASSERT_TRUE(LoadGrayOverview((dir / "big.tif").string(), 500, o, error));
  EXPECT_EQ(o.image.cols, 500);
  EXPECT_EQ(o.image.rows, 250);
  EXPECT_EQ(o.scale, 4.0);
  // Average resampling of 4x4 checker cells keeps them apart.
  EXPECT_EQ(o.image.at<unsigned char>(0, 0), 0);
  EXPECT_EQ(o.image.at<unsigned char>(0, 1), 255);

  ASSERT_TRUE(LoadGrayOverview((dir / "flat.tif").string(), 1200, o, error));
  // A constant image has equal 1 % and 99 % values and so no range to stretch; black is the
  // expected result.
  EXPECT_EQ(cv::countNonZero(o.image), 0);

  ASSERT_TRUE(LoadGrayOverview((dir / "rgba.tif").string(), 1200, o, error));
  // The first three bands average to 10 + x: 12 at column 2 against 70 at column 60, so the left
  // one must be darker.
  EXPECT_LT(o.image.at<unsigned char>(5, 2), o.image.at<unsigned char>(5, 60));

  ASSERT_TRUE(LoadGrayOverview((dir / "photo.jpg").string(), 1200, o, error));
  EXPECT_EQ(o.image.cols, 64);

  EXPECT_FALSE(LoadGrayOverview((dir / "none.tif").string(), 1200, o, error));
  EXPECT_EQ(error, "cannot open " + (dir / "none.tif").string());
}

// SIFT's float descriptors hold whole values of 0..255: the search on them
// keeps OpenCV's brute-force matches, to the bit of each distance.
TEST(MatchWithRatioTest, SiftMatchesAreThoseOfTheBruteForceSearch) {
  cv::Mat noise(400, 400, CV_8UC1), image, moved;
  // The fixed seed repeats the same noise on each run. The blur turns it into blobs SIFT can find,
  // and the normalisation restores the contrast that the blur takes away.
  cv::RNG(11).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, image, cv::Size(0, 0), 2.0);
  cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
  // A turn of 7 degrees and a scale of 1.05 make the two descriptor sets differ, so the distances
  // compared are not merely zeros.
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(200, 200), 7, 1.05);
  cv::warpAffine(image, moved, turn, image.size());
  const ImageFeatures a = DetectSiftFeatures(image, 3000), b = DetectSiftFeatures(moved, 3000);
  ASSERT_GT(a.descriptors.rows, 500);
  // Without this the comparison below could succeed on descriptors that have no byte form.
  ASSERT_FALSE(WholeByteDescriptors(a.descriptors).empty());
  for (const float ratio : {0.7f, 0.75f, 1.0f}) {
    SCOPED_TRACE(ratio);
    std::vector<std::vector<cv::DMatch>> knn;
    // Cross-checking has to be off, because OpenCV allows it only with a single neighbour, and the
    // ratio test needs two.
    cv::BFMatcher(cv::NORM_L2, false).knnMatch(a.descriptors, b.descriptors, knn, 2);
    std::vector<cv::DMatch> want;
    for (const auto& pair : knn)
      if (pair.size() == 2 && pair[0].distance <= ratio * pair[1].distance) want.push_back(pair[0]);
    const std::vector<cv::DMatch> got = MatchWithRatioTest(a, b, ratio);
    ASSERT_EQ(got.size(), want.size());
    // Guards against two empty or tiny lists agreeing with each other.
    if (ratio == 0.75f) {
      EXPECT_GT(got.size(), 100u);
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].queryIdx, want[k].queryIdx) << k;
      EXPECT_EQ(got[k].trainIdx, want[k].trainIdx) << k;
      EXPECT_EQ(got[k].imgIdx, want[k].imgIdx) << k;
      // Comparing the bytes shows even a difference in the last bit of the distance.
      EXPECT_EQ(std::memcmp(&got[k].distance, &want[k].distance, sizeof(float)), 0) << k;
    }
  }
  // One train only: no second neighbour, no match.
  ImageFeatures one;
  one.descriptors = b.descriptors.rowRange(0, 1);
  EXPECT_TRUE(MatchWithRatioTest(a, one, 1.0f).empty());
}

TEST(MatchWithRatioTest, OnlyWholeByteDescriptorsTakeTheExactSums) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    cv::Mat m;
    bool whole;
  } cases[] = {
      {"bytes", cv::Mat(3, 128, CV_8UC1, cv::Scalar(255)), true},
      {"whole floats", (cv::Mat_<float>(1, 4) << 0, 1, 254, 255), true},
      {"a fraction", (cv::Mat_<float>(1, 4) << 0, 1.5f, 2, 3), false},
      {"negative", (cv::Mat_<float>(1, 4) << 0, -1, 2, 3), false},
      {"above a byte", (cv::Mat_<float>(1, 4) << 0, 256, 2, 3), false},
      {"not a number", (cv::Mat_<float>(1, 4) << 0, nan, 2, 3), false},
      // 257 values of 255 apart would pass 2^24 in the sum of squares.
      {"too wide", cv::Mat(1, 257, CV_8UC1, cv::Scalar(0)), false},
      {"doubles", cv::Mat(1, 4, CV_64FC1, cv::Scalar(1)), false},
      {"empty", cv::Mat(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(!WholeByteDescriptors(c.m).empty(), c.whole) << c.name;
  // The widest rows at the largest distance: every square counted exactly.
  const cv::Mat zeros(2, 256, CV_8UC1, cv::Scalar(0)), full(3, 256, CV_8UC1, cv::Scalar(255));
  // Two query rows times three train rows, stored row after row.
  float out[6];
  WholeByteL2Distances(zeros, 0, 2, full, out);
  // 256 * 255 * 255 = 16,646,400 is still below 2^24 = 16,777,216, so a float holds it exactly;
  // the root is 16 * 255 = 4080.
  for (const float d : out) EXPECT_EQ(d, std::sqrt(256.0f * 255 * 255));
}

TEST(MatchWithRatioTest, KeepsDistinctNearestOnly) {
  ImageFeatures a, b, none;
  a.descriptors = (cv::Mat_<float>(3, 2) << 0, 0, 10, 0, 5, 5);
  // The -3 has no byte form, so these rows also test matching on descriptors that
  // WholeByteDescriptors refuses.
  b.descriptors = (cv::Mat_<float>(3, 2) << 0, 1, 10, 3, 10, -3);
  // a0: nearest b0 (1) vs b2 (~10.4): kept. a1: b1 and b2 tie at 3: 3 <= 0.75*3 fails.
  // a2: b0 (~6.4), b1 (~5.4): 5.39 <= 0.75 * 6.40 fails.
  const std::vector<cv::DMatch> m = MatchWithRatioTest(a, b, 0.75f);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].queryIdx, 0);
  EXPECT_EQ(m[0].trainIdx, 0);
  // At ratio 1 the tie of a1 passes as 3 <= 3, and the nearest neighbour of each row is kept.
  EXPECT_EQ(MatchWithRatioTest(a, b, 1.0f).size(), 3u);  // equality is kept
  EXPECT_TRUE(MatchWithRatioTest(a, none, 0.75f).empty());
}

TEST(MatchOverviews, FindsTheShiftOfACopyAndNamesAMissingFile) {
  TempFolder dir;
  // Blocky noise, and the same noise moved 7 pixels left and 3 up.
  const auto noise = [](int x, int y) {
    // Dividing by 6 gives every pixel of a 6x6 cell the same hash. Unsigned overflow wraps by
    // definition, and the remainder keeps values within 0..250.
    const unsigned h = static_cast<unsigned>(x / 6) * 73856093u ^ static_cast<unsigned>(y / 6) * 19349663u;
    return static_cast<double>((h >> 7) % 251);
  };
  WriteRaster(dir / "a.tif", 400, 300, 1, GDT_Byte, [&](int x, int y, int) { return noise(x, y); });
  // Reading the noise at (x + 7, y + 3) moves its content the other way: what lies at (107, 53) in
  // a.tif appears at (100, 50) in b.tif.
  WriteRaster(dir / "b.tif", 400, 300, 1, GDT_Byte, [&](int x, int y, int) { return noise(x + 7, y + 3); });
  OverviewMatch match;
  std::string error;
  ASSERT_TRUE(MatchOverviews((dir / "a.tif").string(), (dir / "b.tif").string(), 1200, match, error)) << error;
  ASSERT_GE(match.matches.size(), 50u);
  int shifted = 0;
  for (const cv::DMatch& m : match.matches) {
    const cv::Point2f d = match.featuresB.keypoints[m.trainIdx].pt - match.featuresA.keypoints[m.queryIdx].pt;
    // Both files are below 1200 pixels, so overview pixels are file pixels and the shift needs no
    // scaling.
    shifted += std::abs(d.x + 7) < 0.5 && std::abs(d.y + 3) < 0.5;
  }
  // A few false matches are tolerated: of 50 matches at least 46 must show the shift.
  EXPECT_GT(shifted, static_cast<int>(match.matches.size()) * 9 / 10);
  EXPECT_FALSE(MatchOverviews((dir / "a.tif").string(), (dir / "none.tif").string(), 1200, match, error));
  EXPECT_EQ(error, "cannot open " + (dir / "none.tif").string());
}

TEST(PairChecks, RefuseBadIndicesAndUnpreparedImages) {
  PhotoBlock block;
  block.cameras.resize(1);
  block.images.resize(2);
  // With a valid camera index set, the missing prepared images are what the checks below have to
  // report.
  for (BlockImage& image : block.images) image.camera = 0;
  // Index 2 is one past the last of the two images.
  EXPECT_EQ(MeasurePairParallax(block, 0, 2, 1200).error, "image index out of the block");
  EXPECT_EQ(MeasurePairParallax(block, 0, 1, 1200).error, "stereo images not prepared");
  EXPECT_EQ(CheckPreparedImage(block, 1).error, "image not in the block or not prepared");
  const BlockGroundEstimate ground = EstimateBlockGround(block, 5, 1200);
  EXPECT_FALSE(ground.ok);
  EXPECT_EQ(ground.pairsTried, 0);
}

}  // namespace
}  // namespace lumetra::pg
