// Feature matching on small grey overviews of image files, and the checks made
// with it on prepared (ideal) images: a prepared image against its source, the
// parallax of a stereo pair, and the ground height of a block.
//
// Full-resolution pixels have the block's corner origin; a feature at (x, y)
// of an overview lies at ((x + 0.5) scale, (y + 0.5) scale). Functions never
// change the block and never throw; failures are in the result records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "pg/photo_block.h"

namespace lumetra::pg {

// A reduced grey copy of an image file, stretched between its 1 % and 99 %
// values onto 0..255.
struct GrayOverview {
  cv::Mat image;       // CV_8UC1
  double scale = 1.0;  // full-resolution pixels per overview pixel
};

struct ImageFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;  // one 128-value SIFT row per key point
};

struct OverviewMatch {
  GrayOverview overviewA;
  GrayOverview overviewB;
  ImageFeatures featuresA;
  ImageFeatures featuresB;
  std::vector<cv::DMatch> matches;  // query: A's key points, train: B's
};

struct PreparedImageCheck {
  bool ok = false;          // both overviews were read
  std::int32_t matches = 0;
  double medianPx = 0;      // median residual length, full-resolution pixels
  double meanDxPx = 0;
  double meanDyPx = 0;
  bool pass = false;
  std::string error;
};

struct PairParallax {
  bool ok = false;          // overviews read and matched
  std::int32_t matches = 0;  // matches mapped into the epipolar frame of both eyes
  double scale = 1.0;       // the larger overview scale
  double medianAbsDy = 0;   // epipolar units; y-parallax = y0 - y1
  double p90AbsDy = 0;
  double medianDy = 0;
  double positiveFraction = 0;  // share with x-parallax (x0 - x1) above 0
  double medianParallax = 0;    // of the matches with |dy| < tolerance
  std::int32_t flatMatches = 0;  // matches with |dy| < tolerance; without any there is no median
  double tolerance = 0;         // 2 * scale
  bool enough = false;          // 50 or more matches
  bool pass = false;
  std::string error;
};

struct BlockGroundEstimate {
  double medianZ = 0;
  double minZ = 0;
  double maxZ = 0;
  std::int32_t pairsMeasured = 0;
  std::int32_t pairsTried = 0;
  bool ok = false;
};

// The full-resolution pixel of a key point of an overview of the given scale.
Vec2 OverviewToImagePixel(const cv::KeyPoint& keypoint, double scale);

// The value of the given rank (from 0, ascending; clamped to the last) of a
// non-empty list, which is reordered.
double ValueOfRank(std::vector<double>& values, std::size_t rank);

// Reads the file reduced (average resampling) to at most maxSize pixels on its
// longer side (never enlarged), averaging its first three bands. JPEG files
// are read without their internal overviews. Sets error on failure.
bool LoadGrayOverview(const std::string& path, int maxSize, GrayOverview& overview,
                      std::string& error);

// SIFT, at most maxFeatures, over the whole image.
ImageFeatures DetectSiftFeatures(const cv::Mat& image, int maxFeatures);

// Descriptors of whole values 0..255 and at most 256 values a row (OpenCV's
// SIFT descriptors, bytes or floats) as bytes; an empty matrix for any other.
// The squared L2 distance of two such rows is a whole number below 2^24, so
// float sums of it are exact whatever their order: its square root is the
// distance OpenCV's brute-force search gives, to the bit.
cv::Mat WholeByteDescriptors(const cv::Mat& descriptors);

// The L2 distances of rows [r0, r1) of queries to every row of train (both
// from WholeByteDescriptors, of one width), (r1 - r0) x train.rows floats
// row after row into out, as cv::batchDistance(NORM_L2) gives them.
void WholeByteL2Distances(const cv::Mat& queries, int r0, int r1, const cv::Mat& train, float* out);

// For each descriptor of a, its nearest of b when nearest <= ratio * second.
// The matches of OpenCV's brute-force two-neighbour search (BFMatcher, NORM_L2).
std::vector<cv::DMatch> MatchWithRatioTest(const ImageFeatures& a, const ImageFeatures& b,
                                           float ratio);

// Overviews of both files (maxSize), 6000 SIFT features each, ratio 0.75.
bool MatchOverviews(const std::string& pathA, const std::string& pathB, int maxSize,
                    OverviewMatch& match, std::string& error);

// Does the prepared image show the source through the ideal camera?
PreparedImageCheck CheckPreparedImage(const PhotoBlock& block, int image);

// Parallax statistics of two prepared images in the epipolar frame of their
// ideal-camera pair.
PairParallax MeasurePairParallax(const PhotoBlock& block, int left, int right, int maxSize);

// Ground height of the block from up to `samples` neighbouring prepared pairs.
BlockGroundEstimate EstimateBlockGround(const PhotoBlock& block, int samples, int maxSize);

}  // namespace lumetra::pg
