#include "tools/densor/satellite/pair_matching.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "synthetic_project.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

TEST(SatellitePairMatching, RoundUpTo16) {
  const std::pair<double, int> cases[] = {{0, 16},          {-5, 16},          {16, 16},  {16.5, 32},
                                          {1, 16},          {33, 48},          {1000.2, 1008},
                                          {std::nan(""), 16}, {1e300, 1 << 26}, {HUGE_VAL, 1 << 26}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(RoundUpTo16(x), expected) << x;
}

// The coarse pass narrows the reference height +- halfRange (here 100 +- 300).
TEST(SatellitePairMatching, CoarseHeightsNarrowTheRange) {
  struct Case {
    const char* what;
    std::vector<double> heights;
    double low, high;
  };
  auto spread = [](size_t n, double from, double to) {
    std::vector<double> h(n);
    for (size_t i = 0; i < n; ++i) h[i] = from + (to - from) * double(i) / double(n - 1);
    return h;
  };
  std::vector<double> outliers = spread(1000, 120, 122);
  for (int i = 0; i < 20; ++i) outliers[size_t(i)] = i % 2 ? -5000 : 5000;  // 2 % each side
  const Case cases[] = {
      {"200 heights or fewer leave the range", spread(200, 120, 122), -200, 400},
      {"a flat scene keeps 15 m on each side", spread(1000, 120, 122), 120 + 2.0 / 999 * 20 - 15,
       122 - 2.0 / 999 * 20 + 15},
      {"half the span on each side, inside the first range", spread(1000, 0, 300), 2 * 300.0 / 999 * 20 - 150, 400},
      {"the extreme 2 % on each side do not count", outliers, 0, 0},
  };
  for (const Case& c : cases) {
    double low = -200, high = 400;
    NarrowHeightRange(c.heights, &low, &high);
    if (c.low == 0 && c.high == 0) {
      EXPECT_GT(low, 100) << c.what;
      EXPECT_LT(high, 140) << c.what;
    } else {
      EXPECT_NEAR(low, c.low, 1e-9) << c.what;
      EXPECT_NEAR(high, c.high, 1e-9) << c.what;
    }
  }
}

TEST(SatellitePairMatching, CpuMatchFindsAKnownShift) {
  // The right raster is the left one shifted 7 pixels west: every matched pixel
  // reads disparity 7 (112 sixteenths); the device text names the processor.
  PairRaster r;
  r.columns = 160;
  r.rows = 60;
  r.disparities = 32;
  const size_t size = static_cast<size_t>(r.columns) * r.rows;
  r.left.resize(size);
  r.right.resize(size);
  r.valid.assign(size, 1);
  auto texture = [](int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y / 2) * 40503u;
    h ^= h >> 13;
    return static_cast<uint8_t>(40 + (h * 2246822519u >> 24) % 170);
  };
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) r.left[static_cast<size_t>(y) * r.columns + x] = texture(x / 2, y);
  }
  // Right pixel x shows what the left shows at x + 7.
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) {
      const int src = std::min(x + 7, r.columns - 1);
      r.right[static_cast<size_t>(y) * r.columns + x] = r.left[static_cast<size_t>(y) * r.columns + src];
    }
  }
  std::vector<int16_t> disparity;
  std::string device = "unset", gpuError;
  ASSERT_TRUE(MatchPairRaster(r, r.disparities, false, disparity, &device, &gpuError));
  EXPECT_EQ(device, "CPU");
  EXPECT_EQ(gpuError, "");
  int matched = 0, right = 0;
  for (int y = 5; y < r.rows - 5; ++y) {
    for (int x = r.disparities + 5; x < r.columns - 12; ++x) {
      const int d = disparity[static_cast<size_t>(y) * r.columns + x];
      if (d < 0) continue;
      ++matched;
      right += std::abs(d - 7 * 16) <= 8 ? 1 : 0;
    }
  }
  EXPECT_GT(matched, 0);
  EXPECT_GT(right, matched * 95 / 100) << matched;
}

// On the processor a pass is OpenCV's semi-global block matcher in its
// three-way mode with the pair settings and no speckle window of its own, then
// a 3 x 3 median and OpenCV's speckle filter: the same disparities, pixel for
// pixel, on a raster whose parallax changes across it (a raster without the
// per-scene flags keeps everything the filters keep).
TEST(SatellitePairMatching, TheProcessorPassIsOpenCvsThreeWayMatcherAndItsFilters) {
  PairRaster r;
  r.columns = 240;
  r.rows = 90;
  const int count = 48;
  r.disparities = count;
  const size_t size = static_cast<size_t>(r.columns) * r.rows;
  r.left.resize(size);
  r.right.resize(size);
  r.valid.assign(size, 1);
  auto texture = [](double x, int y) {
    const int xi = static_cast<int>(std::floor(x));
    uint32_t h = static_cast<uint32_t>(xi) * 2654435761u ^ static_cast<uint32_t>(y / 2) * 40503u;
    h ^= h >> 13;
    return static_cast<double>(30 + (h * 2246822519u >> 24) % 190);
  };
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) {
      // Left pixel x shows ground that the right scene shows at x - d, d from
      // 9 to 30 pixels across the rows and columns, with a step half way.
      const double d = 9 + 12.0 * x / r.columns + 6.0 * y / r.rows + (x > r.columns / 2 ? 3 : 0);
      r.left[static_cast<size_t>(y) * r.columns + x] = static_cast<uint8_t>(texture(x / 2.0, y));
      r.right[static_cast<size_t>(y) * r.columns + x] = static_cast<uint8_t>(texture((x + d) / 2.0, y));
    }
  }
  std::vector<int16_t> disparity;
  std::string device, gpuError;
  const int openCvThreads = cv::getNumThreads();
  ASSERT_TRUE(MatchPairRaster(r, count, false, disparity, &device, &gpuError, 3));
  EXPECT_EQ(device, "CPU");
  EXPECT_EQ(cv::getNumThreads(), openCvThreads);  // the run's threads only while it matched

  const cv::Mat left(r.rows, r.columns, CV_8UC1, r.left.data());
  const cv::Mat right(r.rows, r.columns, CV_8UC1, r.right.data());
  cv::Mat expected;
  // OpenCV's matcher splits the rows among its threads: the same three.
  const int threadsBefore = cv::getNumThreads();
  cv::setNumThreads(3);
  cv::StereoSGBM::create(0, count, 5, 200, 800, 1, 63, 10, 0, 0, cv::StereoSGBM::MODE_SGBM_3WAY)
      ->compute(left, right, expected);
  cv::setNumThreads(threadsBefore);
  cv::medianBlur(expected.clone(), expected, 3);
  cv::filterSpeckles(expected, -16, 100, 32);
  int64_t differ = 0, matched = 0;
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) {
      const int16_t want = expected.at<int16_t>(y, x);
      matched += want >= 0;
      differ += disparity[static_cast<size_t>(y) * r.columns + x] != want;
    }
  }
  EXPECT_GT(matched, static_cast<int64_t>(size / 2));
  EXPECT_EQ(differ, 0) << "of " << size;
}

// The scene as a GeoTIFF of only its first `columns` x `rows` pixels: the
// sensor still describes the whole scene, so the common area of the pair
// reaches past the end of the data, as where a scene was delivered cut.
bool CutScene(const std::filesystem::path& from, const std::filesystem::path& to, int columns, int rows) {
  GDALAllRegister();
  GDALDatasetH source = GDALOpen(from.c_str(), GA_ReadOnly);
  if (!source) return false;
  const std::string c = std::to_string(columns), r = std::to_string(rows);
  char* argv[] = {const_cast<char*>("-srcwin"), const_cast<char*>("0"), const_cast<char*>("0"),
                  const_cast<char*>(c.c_str()), const_cast<char*>(r.c_str()), nullptr};
  GDALTranslateOptions* options = GDALTranslateOptionsNew(argv, nullptr);
  GDALDatasetH cut = GDALTranslate(to.c_str(), source, options, nullptr);
  GDALTranslateOptionsFree(options);
  GDALClose(source);
  if (cut) GDALClose(cut);
  return cut != nullptr;
}

// A pair whose right scene ends part way, along its columns or its rows: no
// point of the pair comes from a cost that read past the end of the scene
// (there the matcher compared texture with the empty fill and the heights it
// gave were metres off), and the ground that both scenes see stays measured.
TEST(SatellitePairMatching, NoPointFromCostsThatReadPastASceneEnd) {
  const std::filesystem::path folder = ScratchPath("satellite_cut");
  synthetic::SyntheticSatelliteOptions o;
  o.amplitude = 15;
  o.widthPx = 300;
  o.heightPx = 300;
  std::string error;
  auto project = synthetic::MakeSyntheticSatelliteProject(folder / "project", o, &error);
  ASSERT_TRUE(project) << error;
  const std::vector<SatellitePair> pairs = PlanSatellitePairs(project->block, 0.15);
  ASSERT_EQ(pairs.size(), 1u);
  const SatellitePair& pair = pairs[0];
  const int leftImage = pair.stereo->swapped ? pair.second : pair.first;
  const int rightImage = pair.stereo->swapped ? pair.first : pair.second;
  // minShare: of the whole pair's points, what the ground both scenes still
  // see gives at least (the scenes overlap along their rows only in part).
  struct Case {
    const char* what;
    int columns, rows;
    double minShare;
  };
  size_t whole = 0;
  for (const Case& cut : {Case{"whole", o.widthPx, o.heightPx, 1.0}, Case{"columns", 190, o.heightPx, 0.55},
                          Case{"rows", o.widthPx, 190, 0.15}}) {
    SCOPED_TRACE(cut.what);
    pg::PhotoBlock block = project->block;
    const std::filesystem::path cutScene = folder / (std::string("cut_") + cut.what + ".tif");
    ASSERT_TRUE(CutScene(block.images[static_cast<size_t>(rightImage)].sourcePath, cutScene, cut.columns, cut.rows));
    block.images[static_cast<size_t>(rightImage)].sourcePath = cutScene.string();
    SceneLevelCache coarse(block), matching(block);
    DenseReport report;
    const PairMatchResult result =
        MatchSatellitePair(pair, leftImage, rightImage, coarse, matching, 0, false, 1, {}, report);
    ASSERT_TRUE(result.ok) << result.error;
    int off = 0;
    for (const DensePoint& p : result.points) off += std::fabs(p.z - project->terrain.Height(p.x, p.y)) > 2.0;
    std::printf("cut %s: %zu points, %d more than 2 m off\n", cut.what, result.points.size(), off);
    EXPECT_EQ(off, 0);
    if (whole == 0) {
      whole = result.points.size();
      EXPECT_GT(whole, static_cast<size_t>(o.widthPx * o.heightPx / 2));
    }
    EXPECT_GE(static_cast<double>(result.points.size()), cut.minShare * static_cast<double>(whole));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
