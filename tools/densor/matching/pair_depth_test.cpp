#include "tools/densor/matching/pair_depth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <opencv2/calib3d.hpp>

#include "tools/densor/matching/stereo_network.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// Two identical nadir cameras 40 m apart, 100 m above the ground: over flat
// ground every point has the disparity f B / H with f the epipolar frame's focal length.
pg::StereoPair NadirPair(std::string* error) {
  const pg::FrameCamera camera = TestCamera(800, 600, 1000);
  pg::ImagePose a, b;
  a.center = {0, 0, 100};
  b.center = {40, 0, 100};
  auto pair = BuildStereoPair({camera, a}, {camera, b}, error);
  return pair ? *pair : pg::StereoPair{};
}

TEST(DisparityRange, FlatGroundWideRangeAndCut) {
  std::string error;
  const pg::StereoPair pair = NadirPair(&error);
  ASSERT_TRUE(error.empty()) << error;
  const pg::EpipolarRect& rect = pair.eyeBounds[0];
  const pg::ImagePose& pose = pair.eyes[0].pose;
  int D = 0;
  double m = 0;
  bool cut = false;
  const double a = pair.focalPx * 40 / 100, b = pair.focalPx * 40 / 50;
  // Flat: m = a - 4 s and D = 16.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 0, false, 2.0, 1 << 20, D, m, &cut));
  EXPECT_NEAR(m, a - 8, 1e-6);
  EXPECT_EQ(D, 16);
  EXPECT_FALSE(cut);
  // Heights 0 and 50 m: (b - a) / 2 raster pixels plus 4 on each side, rounded up to 16.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 50, false, 2.0, 1 << 20, D, m, &cut));
  EXPECT_EQ(D, (static_cast<int>(std::ceil((b - a + 16) / 2)) + 15) / 16 * 16);
  EXPECT_NEAR(m, a - 8, 1e-6);
  EXPECT_FALSE(cut);
  // Cut to 64 around the centre of the range.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 50, false, 2.0, 64, D, m, &cut));
  EXPECT_EQ(D, 64);
  EXPECT_NEAR(m, (a + b) / 2 - 64, 1e-6);
  EXPECT_TRUE(cut);
}

TEST(BuildStereoPair, TheReferenceIsTheLeftEye) {
  std::string error;
  EXPECT_TRUE(NadirPair(&error).eyes[0].pose.center == (pg::Vec3{0, 0, 100})) << error;
}

// A raster whose right image ends part way along the rows and whose left image
// starts some rows down, as at the edges of two frames' overlap: right pixel xr
// sees what left pixel xr + d0 sees.
constexpr int kEdgeN = 32, kEdgeW = 220, kEdgeH = 70, kEdgeD0 = 12, kEdgeCut = 150, kEdgeTop = 12;

EpiRaster OverlapEdgeRaster() {
  const int n = kEdgeN, W = kEdgeW, H = kEdgeH, d0 = kEdgeD0;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grey(20, 235);
  std::vector<uint8_t> ground(static_cast<size_t>(W + n + d0) * H);
  for (uint8_t& g : ground) g = static_cast<uint8_t>(grey(random));
  EpiRaster raster;
  raster.width = W + n;
  raster.height = H;
  raster.disparities = n;
  const size_t size = static_cast<size_t>(raster.width) * H;
  raster.left.resize(size);
  raster.right.resize(size);
  raster.leftValid.resize(size);
  raster.rightValid.resize(size);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const size_t at = static_cast<size_t>(y) * raster.width + x;
      const uint8_t l = ground[static_cast<size_t>(y) * (W + n + d0) + x];
      const uint8_t r = ground[static_cast<size_t>(y) * (W + n + d0) + x + d0];
      raster.leftValid[at] = y >= kEdgeTop;
      raster.rightValid[at] = x < kEdgeCut;
      raster.left[at] = raster.leftValid[at] ? l : 0;
      raster.right[at] = raster.rightValid[at] ? r : 0;
    }
  }
  return raster;
}

// Over a matched overlap-edge raster: every disparity that counts is the true
// one, none whose input (a window of half sizes rx x ry around the left and
// the right pixel) read the empty part counts, and the rest of the overlap
// stays measured.
void ExpectNothingFromTheEmptyPart(const EpiRaster& matched, int rx, int ry) {
  const int n = kEdgeN, H = kEdgeH, d0 = kEdgeD0;
  int wrong = 0, readEmpty = 0, measured = 0, inner = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = n; x < matched.width; ++x) {
      const float d = ValidDisparityAt(matched, x, y);
      // Well inside both images: every sample of the input exists.
      const bool wellInside = y >= kEdgeTop + ry && y < H - ry && x - d0 + rx < kEdgeCut && x >= n + rx &&
                              x + rx < matched.width;
      inner += wellInside;
      if (d < 0) continue;
      ++measured;
      wrong += std::abs(d - d0) > 1;
      const long xr = x - std::lround(d);
      readEmpty += y < kEdgeTop + ry || xr + rx >= kEdgeCut;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(readEmpty, 0);
  EXPECT_GT(measured, inner * 9 / 10) << inner;
}

TEST(MatchFullRaster, NoDisparityFromCostsThatReadTheEmptyPart) {
  const EpiRaster raster = OverlapEdgeRaster();
  for (const bool census : {false, true}) {
    SCOPED_TRACE(census ? "census" : "block costs");
    MatchOptions options;
    options.useCensus = census;
    PairDepthStats stats;
    EpiRaster matched = raster;
    MatchFullRaster(matched, options, stats);
    ExpectNothingFromTheEmptyPart(matched, 4, 3);
  }
}

// The processor's full-range road is OpenCV's semi-global block matcher in
// its three-way mode with the fixed settings, nothing else filtered: every
// disparity kept is OpenCV's own, and OpenCV's valid ones inside the images stay.
TEST(MatchFullRaster, OnTheProcessorItIsOpenCvsThreeWayMatcher) {
  const EpiRaster raster = OverlapEdgeRaster();
  MatchOptions options;
  options.useCensus = true;  // the census cost belongs to the band runs only
  PairDepthStats stats;
  EpiRaster matched = raster;
  MatchFullRaster(matched, options, stats);
  EXPECT_FALSE(stats.gpuUsed);
  const int b = 5, n = raster.disparities;
  cv::Mat left(raster.height, raster.width, CV_8UC1, const_cast<uint8_t*>(raster.left.data()));
  cv::Mat right(raster.height, raster.width, CV_8UC1, const_cast<uint8_t*>(raster.right.data()));
  cv::Mat expected;
  cv::StereoSGBM::create(0, n, b, 8 * b * b, 32 * b * b, 1, 63, 10, 100, 2, cv::StereoSGBM::MODE_SGBM_3WAY)
      ->compute(left, right, expected);
  int64_t same = 0, kept = 0;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const int16_t got = matched.disparity[static_cast<size_t>(y) * raster.width + x];
      const int16_t want = expected.at<int16_t>(y, x);
      if (got < 0) continue;
      ++kept;
      same += got == want;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_EQ(same, kept);
}

// A stand-in network that matches locally, as a network does: each pixel takes
// the shift (0 .. maxShift) with the smallest mean absolute difference over a
// 7 x 7 window of the tiles, so next to the raster's empty part it compares
// texture with the fill, as the network does.
NetworkTileFn LocalWindowMatcher(int T, int maxShift) {
  return [T, maxShift](const float* left, const float* right, float* out) {
    for (int y = 0; y < T; ++y) {
      for (int x = 0; x < T; ++x) {
        int best = -1;
        double bestCost = 0;
        for (int s = 0; s <= std::min(maxShift, x); ++s) {
          double cost = 0;
          int count = 0;
          for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
              const int yy = y + dy, xl = x + dx, xr = x + dx - s;
              if (yy < 0 || yy >= T || xr < 0 || xl >= T) continue;
              cost += std::fabs(left[static_cast<size_t>(yy) * T + xl] - right[static_cast<size_t>(yy) * T + xr]);
              ++count;
            }
          }
          cost /= count;
          if (best < 0 || cost < bestCost) {
            bestCost = cost;
            best = s;
          }
        }
        out[static_cast<size_t>(y) * T + x] = static_cast<float>(best);
      }
    }
  };
}

// The network's road over the same edge, with its left-right check: what the
// network gives where its input held the empty part is dropped as the
// matchers' is.
TEST(FinishNetworkRaster, NoDisparityFromInputThatHeldTheEmptyPart) {
  EpiRaster raster = OverlapEdgeRaster();
  constexpr int kTile = 256;
  raster.disparity.assign(raster.left.size(), -16);
  std::string error;
  ASSERT_TRUE(MatchWithTileNetwork(kTile, LocalWindowMatcher(kTile, kEdgeN), raster.left.data(),
                                   raster.right.data(), raster.width, raster.height, kEdgeN, raster.disparity.data(),
                                   &error, nullptr, nullptr, true))
      << error;
  FinishNetworkRaster(raster);
  ExpectNothingFromTheEmptyPart(raster, kNetworkSupportRadius, kNetworkSupportRadius);
}

}  // namespace
}  // namespace lumetra::dense
