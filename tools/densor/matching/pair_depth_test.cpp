#include "tools/densor/matching/pair_depth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include <opencv2/calib3d.hpp>

#include "pg/multi_view_height.h"
#include "pg/test_scene.h"
#include "synthetic_project.h"
#include "tools/densor/dense_report.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/matching/depth_map.h"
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
  auto pair = imagestereo::BuildReferencePair({camera, a}, {camera, b}, error);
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
  // A highest surface a micrometre under the cameras: the full range runs to
  // some 10^10 raster pixels, beyond any count, and is cut around its centre.
  const double top = pair.focalPx * 40 / 1e-6;
  cut = false;
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 100 - 1e-6, false, 2.0, 1 << 20, D, m, &cut));
  EXPECT_EQ(D, 1 << 20);
  EXPECT_TRUE(cut);
  EXPECT_NEAR(m, (a + top) / 2 - (1 << 20), 1e-4 * top);
}

TEST(DensorPair, TheReferenceIsTheLeftEye) {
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

// The one rule by which a disparity counts: none in the room columns, none
// outside the raster, none where the matcher wrote none, where the left sample
// is missing, or where the right pixel it names (rounded half away from zero)
// lies off the raster or on a missing right sample.
TEST(ValidDisparityAt, RoomColumnsAndMissingSamplesGiveNone) {
  EpiRaster raster;
  raster.width = 10;
  raster.height = 2;
  raster.disparities = 3;
  raster.leftValid.assign(20, 1);
  raster.rightValid.assign(20, 1);
  raster.disparity.assign(20, 32);  // 2 raster pixels everywhere
  raster.leftValid[6] = 0;
  raster.rightValid[4] = 0;
  raster.disparity[5] = -16;
  raster.disparity[7] = 40;   // 2.5 names column 7 - 3 = 4, whose right sample is missing
  raster.disparity[8] = 24;   // 1.5 names column 8 - 2 = 6
  raster.disparity[9] = 160;  // 10 names column -1
  raster.disparity[1] = 16;   // a room column
  const struct {
    int x, y;
    float expected;
  } cases[] = {{1, 0, -1},  {3, 0, 2},    {5, 0, -1},  {6, 0, -1}, {7, 0, -1}, {8, 0, 1.5f}, {9, 0, -1},
               {6, 1, 2},   {10, 0, -1},  {-1, 0, -1}, {4, -1, -1}, {4, 2, -1}};
  for (const auto& c : cases) EXPECT_EQ(ValidDisparityAt(raster, c.x, c.y), c.expected) << c.x << "," << c.y;
  // A raster whose disparities were released has none.
  raster.disparity.clear();
  EXPECT_EQ(ValidDisparityAt(raster, 3, 0), -1);
}

// The GPU against CPU comparison asked for with the GPU off: the full-range
// run still tries the graphics card, and where it cannot run, the processor's
// result stands and nothing is counted.
TEST(MatchFullRaster, AComparisonWithoutAUsableCardCountsNothing) {
  if (GpuSgm::Instance().Init()) GTEST_SKIP() << "a usable graphics card is present here";
  const EpiRaster raster = OverlapEdgeRaster();
  SgmCheckStats check;
  MatchOptions options;
  options.gpu = false;
  options.sgmCheck = &check;
  PairDepthStats withCheck, plain;
  EpiRaster compared = raster, alone = raster;
  MatchFullRaster(compared, options, withCheck);
  options.sgmCheck = nullptr;
  MatchFullRaster(alone, options, plain);
  EXPECT_FALSE(withCheck.gpuUsed);
  EXPECT_FALSE(withCheck.gpuError.empty());  // the card was tried
  EXPECT_TRUE(plain.gpuError.empty());       // and is not without the comparison
  EXPECT_EQ(compared.disparity, alone.disparity);
  EXPECT_EQ(check.pairs, 0);
  EXPECT_EQ(check.bothValid + check.cpuOnly + check.gpuOnly, 0u);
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
    return 0.0;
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


// Two neighbouring images of the synthetic strip, rendered over a terrain
// whose heights are known: the pair's depths put the ground where the terrain is.
class PairDepthOfTheStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    std::string error;
    project_ = synthetic::MakeSyntheticProject(folder_ / "project", SmallStripOptions(320, 240), &error);
    ASSERT_TRUE(project_) << error;
    ASSERT_EQ(AddHalfResolutionLevel(project_->block), "");
    // The ground the two images see, with a margin: the range of the call.
    low_ = 1e300, high_ = -1e300;
    for (int y = 0; y <= 240; y += 20) {
      for (int x = 0; x <= 320; x += 20) {
        const pg::Vec2 pixel{static_cast<double>(x), static_cast<double>(y)};
        const std::optional<pg::Vec3> g = synthetic::GroundOfSourcePixel(*project_, 0, pixel);
        if (!g) continue;
        low_ = std::min(low_, g->z - 3);
        high_ = std::max(high_, g->z + 3);
      }
    }
    ASSERT_LT(low_, high_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::shared_ptr<imagestereo::EpipolarSampler> Sampler(int image) const {
    auto source = imagestereo::ImageTileSource::Open(project_->block.images[image].sourcePath);
    return source ? imagestereo::EpipolarSampler::Create(source, 64) : nullptr;
  }
  DepthMap Depth(int reference, int partner, const MatchOptions& options, PairDepthStats& stats) const {
    auto a = Sampler(reference), b = Sampler(partner);
    if (!a || !b) {
      ADD_FAILURE() << "the images do not open";
      return {};
    }
    return ComputePairDepth(project_->block, reference, partner, low_, high_, *a, *b, options, &stats);
  }
  // The median of |height - terrain height| over the map's depths, and their count.
  double MedianHeightError(const DepthMap& map, int reference, int* count) const {
    std::vector<double> errors;
    for (int r = 0; r < map.height; ++r) {
      for (int c = 0; c < map.width; ++c) {
        const float d = map.depth[static_cast<size_t>(r) * map.width + c];
        if (!(d > 0)) continue;
        const std::optional<pg::Vec3> p = PointAt(project_->block, reference, map, c, r, d);
        if (p) errors.push_back(std::fabs(p->z - project_->terrain.Height(p->x, p->y)));
      }
    }
    *count = static_cast<int>(errors.size());
    if (errors.empty()) return 1e300;
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    return errors[errors.size() / 2];
  }

  std::filesystem::path folder_ = ScratchPath("pair_depth");
  std::optional<synthetic::SyntheticProject> project_;
  double low_ = 0, high_ = 0;
};

// A partner straight above but for a plan offset of 0.2 micrometres, with
// cameras pitched so that their x axes point down: that offset gives the base
// no direction, the cameras order the eyes against the reference, and the
// pair is refused as the stereo measurement refuses it.
TEST_F(PairDepthOfTheStrip, APartnerStraightAboveIsRefusedLikeTheStereoMeasurementRefusesIt) {
  pg::PhotoBlock block = project_->block;
  const double phi = 40 * M_PI / 180;
  block.images[0].pose = pg::testing::TiltedPose({0, 0, 800}, 0, phi, 0);
  block.images[1].pose = pg::testing::TiltedPose({0, 2e-7, 1100}, 0, phi, 0);
  const pg::StereoEye low{pg::IdealCamera(*block.CameraOf(0)), block.images[0].pose};
  const pg::StereoEye high{pg::IdealCamera(*block.CameraOf(1)), block.images[1].pose};
  std::string error;
  EXPECT_FALSE(imagestereo::BuildReferencePair(low, high, &error));
  auto a = Sampler(0), b = Sampler(1);
  ASSERT_TRUE(a && b);
  PairDepthStats stats;
  const DepthMap map = ComputePairDepth(block, 0, 1, low_, high_, *a, *b, MatchOptions{}, &stats);
  EXPECT_EQ(stats.error, "pair: " + error);
  EXPECT_EQ(error, "the reference is not the left eye");
  EXPECT_EQ(map.width, 0);
}

// Either image of the pair may be the reference: the stereo model makes it
// the left eye.
TEST_F(PairDepthOfTheStrip, DepthsLieOnTheTerrainFromEitherImage) {
  const pg::BlockImage& a = project_->block.images[0];
  const pg::BlockImage& b = project_->block.images[1];
  const double base = pg::Length(b.pose.center - a.pose.center);
  // Half a pixel of parallax in height at the flying height: the bound on the median error.
  const double bound = 0.5 * project_->groundPixel * (a.pose.center.z - (low_ + high_) / 2) / base;
  for (const auto& [reference, partner] : {std::pair{0, 1}, std::pair{1, 0}}) {
    for (const int level : {0, 1}) {
      SCOPED_TRACE(std::to_string(reference) + " with " + std::to_string(partner) + " at level " +
                   std::to_string(level));
      MatchOptions options;
      options.level = level;
      PairDepthStats stats;
      const DepthMap map = Depth(reference, partner, options, stats);
      ASSERT_EQ(stats.error, "");
      EXPECT_EQ(map.level, level);
      EXPECT_EQ(map.width, 320 >> level);
      EXPECT_EQ(map.height, 240 >> level);
      EXPECT_FALSE(stats.rangeClamped);
      EXPECT_EQ(stats.disparities % 16, 0);
      int measured = 0;
      const double error = MedianHeightError(map, reference, &measured);
      EXPECT_LT(error, bound * (1 << level));
      EXPECT_EQ(measured, stats.depthPixels);
      // The strip's images overlap by well over half.
      EXPECT_GT(stats.depthPixels, map.width * map.height / 3);
    }
  }
}

// Without bands, a range wider than the largest disparity count is matched
// over that count around the middle of the range; with bands, the coarsest
// level is cut and the wanted level follows its bands down to the terrain.
TEST_F(PairDepthOfTheStrip, ARangeWiderThanTheMatcherTakesIsCutAroundItsMiddle) {
  low_ -= 60;
  high_ += 60;
  MatchOptions whole;
  whole.level = 0;
  whole.maxDisparities = 1 << 20;
  PairDepthStats full;
  Depth(0, 1, whole, full);
  ASSERT_EQ(full.error, "");
  ASSERT_FALSE(full.rangeClamped);
  ASSERT_GT(full.disparities, 64);
  const double middle = full.minDisparity + full.disparities / 2.0;
  for (const bool hierarchical : {false, true}) {
    SCOPED_TRACE(hierarchical ? "bands" : "full range");
    MatchOptions options;
    options.level = 0;
    options.maxDisparities = 64;
    options.hierarchical = hierarchical;
    PairDepthStats stats;
    const DepthMap map = Depth(0, 1, options, stats);
    ASSERT_EQ(stats.error, "");
    EXPECT_TRUE(stats.rangeClamped);
    int measured = 0;
    const double error = MedianHeightError(map, 0, &measured);
    if (hierarchical) {
      EXPECT_GT(stats.band, 0);
      EXPECT_LT(error, 0.5);
      EXPECT_GT(measured, map.width * map.height / 3);
    } else {
      EXPECT_EQ(stats.band, 0);
      EXPECT_EQ(stats.disparities, 64);
      // Inside the whole range, around its middle (which the rounding of the
      // whole count to 16 moves by less than 16).
      EXPECT_GE(stats.minDisparity, full.minDisparity);
      EXPECT_LE(stats.minDisparity + 64, full.minDisparity + full.disparities);
      EXPECT_NEAR(stats.minDisparity + 32, middle, 16);
    }
  }
}

// A cap below one run of 16 disparities cannot cut the range: the level fails
// without a message of its own, and the map keeps the level's size, all empty.
TEST_F(PairDepthOfTheStrip, ACapTooSmallToCutTheRangeFailsTheMatching) {
  MatchOptions options;
  options.level = 1;
  options.maxDisparities = 8;
  PairDepthStats stats;
  const DepthMap map = Depth(0, 1, options, stats);
  EXPECT_EQ(stats.error, "matching failed");
  EXPECT_EQ(map.width, 160);
  EXPECT_EQ(map.height, 120);
  EXPECT_EQ(stats.depthPixels, 0);
  EXPECT_TRUE(std::all_of(map.depth.begin(), map.depth.end(), [](float d) { return std::isnan(d); }));
}

// The stereo network asked for but not loaded is no failure of the pair: its
// note says why, and semi-global matching (over bands or the full range)
// gives the depths.
TEST_F(PairDepthOfTheStrip, AStereoNetworkThatIsNotLoadedLeavesThePairToSemiGlobalMatching) {
  for (const bool hierarchical : {false, true}) {
    SCOPED_TRACE(hierarchical ? "bands" : "full range");
    MatchOptions options;
    options.level = 0;
    options.network = true;
    options.hierarchical = hierarchical;
    PairDepthStats stats;
    const DepthMap map = Depth(0, 1, options, stats);
    ASSERT_EQ(stats.error, "");
    EXPECT_FALSE(stats.networkUsed);
    EXPECT_FALSE(stats.networkBandUsed);
    EXPECT_NE(stats.networkNote.find(StereoNetwork::kModelFile), std::string::npos) << stats.networkNote;
    EXPECT_EQ(stats.networkTiles, 0);
    EXPECT_EQ(stats.band > 0, hierarchical);
    int measured = 0;
    EXPECT_LT(MedianHeightError(map, 0, &measured), 0.5);
    EXPECT_GT(measured, map.width * map.height / 3);
  }
}

// The sub-pixel diagnostic: one "SUBPIX" line per matched pair with the two
// indices and sixteen counts, only with the variable set to "1".
TEST_F(PairDepthOfTheStrip, TheSubpixelHistogramIsOneLineOnlyWhenAskedFor) {
  int reference = 0, partner = 1;
  MatchOptions options;
  options.level = 1;
  PairDepthStats stats;
  Depth(reference, partner, options, stats);
  if (!stats.error.empty()) std::swap(reference, partner);
  for (const char* value : {"1", "0", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "unset");
    if (value)
      ::setenv("LUMETRA_SUBPIXEL_HIST", value, 1);
    else
      ::unsetenv("LUMETRA_SUBPIXEL_HIST");
    ::testing::internal::CaptureStderr();
    Depth(reference, partner, options, stats);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("LUMETRA_SUBPIXEL_HIST");
    ASSERT_EQ(stats.error, "");
    if (value && value[0] == '1') {
      const std::string head = "SUBPIX " + std::to_string(reference) + " " + std::to_string(partner);
      ASSERT_EQ(err.rfind(head, 0), 0u) << err;
      ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      ASSERT_EQ(err.back(), '\n');
      std::istringstream counts(err.substr(head.size()));
      long long total = 0, c = 0;
      int n = 0;
      while (counts >> c) {
        total += c;
        ++n;
      }
      EXPECT_EQ(n, 16);
      EXPECT_GT(total, 0);
    } else {
      EXPECT_EQ(err.find("SUBPIX"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace lumetra::dense
