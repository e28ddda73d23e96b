#include "pg/import/satellite_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <gdal.h>
#include <opencv2/features2d.hpp>

#include "pg/import/satellite_scene.h"
#include "pg/import/satellite_window.h"
#include "pg/satellite_synthetic.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

TEST(SatelliteAlignment, MedianIsTheUpperMiddle) {
  EXPECT_EQ(Median({4, 1, 3, 2}), 3);
  EXPECT_EQ(Median({5}), 5);
  EXPECT_EQ(Median({2, 9, 1}), 2);
}

TEST(SatelliteAlignment, LinearSolverRefusesPivotsOfAtMostOneInATrillion) {
  std::vector<double> x;
  ASSERT_TRUE(SolveLinearSystem({{0, 2, 1}, {1, 0, 0}, {0, 1, 3}}, {3, 2, 5}, x));
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], 0.8, 1e-12);
  EXPECT_NEAR(x[2], 1.4, 1e-12);
  // The conditioning of an alignment whose windows move no epipolar row adds
  // 1e-12 to the diagonal: that system is singular, not solved as zero shifts.
  x = {7};
  EXPECT_FALSE(SolveLinearSystem({{1e-12, 0}, {0, 1e9}}, {0, 0}, x));
  EXPECT_FALSE(SolveLinearSystem({{1, 0}, {0, -1e-12}}, {1, 1}, x));
  EXPECT_EQ(x, std::vector<double>{7});
  EXPECT_TRUE(SolveLinearSystem({{1, 0}, {0, 2e-12}}, {1, 1}, x));
  EXPECT_FALSE(SolveLinearSystem({{1, 0}}, {1}, x));
}

TEST(SatelliteAlignment, NothingToMeasureKeepsTheModels) {
  std::string error;
  auto block = pg::MakeSyntheticStereoBlock(&error);
  ASSERT_TRUE(block) << error;
  // The synthetic scenes have no image files.
  const auto models = std::vector{block->images[0].rpc, block->images[1].rpc};
  std::vector<std::string> log;
  const SatelliteAlignmentReport report = AlignSatelliteScenes(*block, [&log](const std::string& l) { log.push_back(l); });
  EXPECT_FALSE(report.corrected);
  ASSERT_EQ(report.unmeasured.size(), 1u);
  EXPECT_NE(report.unmeasured[0].find(": cannot open the scenes' images"), std::string::npos) << report.unmeasured[0];
  EXPECT_EQ(log.back(), "satellite alignment: nothing measured, the supplier's models kept");
  EXPECT_EQ(block->images[0].rpc, models[0]);
  EXPECT_EQ(block->images[1].rpc, models[1]);

  std::string reason;
  EXPECT_FALSE(EstimateSatelliteTerrainHeight(*block, &reason, {}));
  EXPECT_EQ(reason, "too few matches intersected (0)");
}

// The kept matches of OpenCV's brute-force two-neighbour search and the
// 0.75 ratio test, the reference of RatioMatchesBothWays.
std::vector<cv::DMatch> BruteForceRatio(const cv::Mat& query, const cv::Mat& train) {
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_L2, false).knnMatch(query, train, knn, 2);
  std::vector<cv::DMatch> out;
  for (const auto& m : knn)
    if (m.size() == 2 && !(m[0].distance > 0.75f * m[1].distance)) out.push_back(m[0]);
  return out;
}

void ExpectSameMatches(const std::vector<cv::DMatch>& got, const std::vector<cv::DMatch>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].queryIdx, want[k].queryIdx) << k;
    EXPECT_EQ(got[k].trainIdx, want[k].trainIdx) << k;
    // The same float, not a close one: the pairs' medians are built on them.
    EXPECT_EQ(std::memcmp(&got[k].distance, &want[k].distance, sizeof(float)), 0) << k;
  }
}

TEST(SatelliteAlignment, MatchesBothWaysAreTheBruteForceSearchFromEachSide) {
  // Hand-made sets: an exact tie for the nearest (the first one held wins),
  // a second nearest equal to the nearest (refused by the ratio), one
  // descriptor only on the other side (no second neighbour, no match), and
  // empty sets.
  const cv::Mat a = (cv::Mat_<float>(4, 2) << 0, 0, 10, 10, 5, 5, 20, 0);
  const cv::Mat b = (cv::Mat_<float>(5, 2) << 1, 0, -1, 0, 10, 11, 30, 30, 20, 1);
  // Sets of several bands of rows, small whole values: many equal distances.
  cv::Mat manyA(600, 8, CV_32F), manyB(700, 8, CV_32F);
  cv::RNG random(7);
  random.fill(manyA, cv::RNG::UNIFORM, 0, 4);
  random.fill(manyB, cv::RNG::UNIFORM, 0, 4);
  for (cv::Mat* m : {&manyA, &manyB})
    for (float& v : cv::Mat_<float>(*m)) v = std::floor(v);
  const struct {
    const char* name;
    cv::Mat a, b;
  } cases[] = {{"tie", a, b},          {"one row", a, b.rowRange(0, 1)}, {"one row first", a.rowRange(0, 1), b},
               {"empty", cv::Mat(), b}, {"same set", a, a},              {"many rows", manyA, manyB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::DMatch> ab, ba;
    RatioMatchesBothWays(c.a, c.b, ab, ba);
    if (c.a.empty() || c.b.empty()) {
      EXPECT_TRUE(ab.empty());
      EXPECT_TRUE(ba.empty());
      continue;
    }
    ExpectSameMatches(ab, BruteForceRatio(c.a, c.b));
    ExpectSameMatches(ba, BruteForceRatio(c.b, c.a));
    if (c.a.rows > 256) EXPECT_GT(std::min(ab.size(), ba.size()), 20u);
  }

  // Two scenes of the s2p Pleiades triplet (data/satellite/SOURCES.md), their
  // SIFT features as the pairs' measurement takes them.
  const std::filesystem::path folder = ::lumetra::testing::SharedFile("data/satellite/s2p/input_triplet");
  if (folder.empty()) GTEST_SKIP() << "the shared data folder is not there";
  GDALAllRegister();
  cv::Mat descriptors[2];
  const char* names[2] = {"img_01.tif", "img_02.tif"};
  for (int i = 0; i < 2; ++i) {
    GDALDatasetH scene = GDALOpen((folder / names[i]).c_str(), GA_ReadOnly);
    ASSERT_TRUE(scene) << names[i];
    const cv::Mat window = ReadStretchedWindow(scene, 0, 0, 1000, 1000);
    GDALClose(scene);
    ASSERT_FALSE(window.empty()) << names[i];
    std::vector<cv::KeyPoint> keypoints;
    cv::SIFT::create(4000, 3, 0.04, 10, 1.6, false)->detectAndCompute(window, cv::noArray(), keypoints, descriptors[i]);
  }
  ASSERT_GT(descriptors[0].rows, 1000);
  ASSERT_GT(descriptors[1].rows, 1000);
  std::vector<cv::DMatch> ab, ba;
  RatioMatchesBothWays(descriptors[0], descriptors[1], ab, ba);
  EXPECT_GT(ab.size(), 500u);
  ExpectSameMatches(ab, BruteForceRatio(descriptors[0], descriptors[1]));
  ExpectSameMatches(ba, BruteForceRatio(descriptors[1], descriptors[0]));
}


// The s2p Pleiades triplet (data/satellite/SOURCES.md) with its suppliers' RPCs.
std::optional<pg::PhotoBlock> SuppliersTriplet() {
  const std::filesystem::path folder = ::lumetra::testing::SharedFile("data/satellite/s2p/input_triplet");
  if (folder.empty()) return std::nullopt;
  SatelliteReadReport report;
  std::string error;
  auto block = ReadSatelliteBlock(folder, "", false, &report, &error, {});
  EXPECT_TRUE(block) << error;
  return block;
}

TEST(SatelliteAlignment, TheTripletsPairsLoseTheirYParallaxAndTooManyImagesAreRefused) {
  std::optional<pg::PhotoBlock> block = SuppliersTriplet();
  if (!block) GTEST_SKIP() << "the shared data folder is not there";
  ASSERT_EQ(block->images.size(), 3u);
  SatelliteMatchSession session;

  // Twenty-two images (66 unknowns): the one pair with RPCs is measured, but
  // the block is too big for the equations and keeps its models.
  pg::PhotoBlock big = *block;
  big.images.resize(2);
  while (big.images.size() < 22) {
    pg::BlockImage extra = big.images[0];
    extra.rpc = nullptr;
    extra.label = "extra" + std::to_string(big.images.size());
    big.images.push_back(extra);
  }
  const auto kept = std::vector{big.images[0].rpc, big.images[1].rpc};
  std::vector<std::string> bigLog;
  const SatelliteAlignmentReport refused =
      AlignSatelliteScenes(big, [&bigLog](const std::string& l) { bigLog.push_back(l); });
  ASSERT_EQ(refused.before.size(), 1u) << (refused.unmeasured.empty() ? "" : refused.unmeasured[0]);
  EXPECT_FALSE(refused.corrected);
  EXPECT_TRUE(refused.after.empty());
  EXPECT_EQ(bigLog.back(), "satellite alignment: the pairs' equations are singular, the supplier's models kept");
  EXPECT_EQ(big.images[0].rpc, kept[0]);
  EXPECT_EQ(big.images[1].rpc, kept[1]);

  // The whole triplet: every pair measured before and after, in the same eye
  // order, and what is left of the y-parallax is below half a pixel.
  const auto models = std::vector{block->images[0].rpc, block->images[1].rpc, block->images[2].rpc};
  const std::vector<pg::RpcModel> values{*models[0], *models[1], *models[2]};
  std::vector<std::string> log;
  const SatelliteAlignmentReport report =
      AlignSatelliteScenes(*block, [&log](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(report.corrected);
  ASSERT_FALSE(report.before.empty());
  ASSERT_EQ(report.after.size(), report.before.size());
  for (std::size_t k = 0; k < report.after.size(); ++k) {
    EXPECT_EQ(report.after[k].image0, report.before[k].image0) << k;
    EXPECT_LT(std::fabs(report.after[k].yParallax), 0.5) << k;
  }
  int replaced = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (block->images[i].rpc == models[i]) continue;
    ++replaced;
    // A corrected model is a new object; the supplier's stays as it was.
    EXPECT_EQ(models[i]->bias.sample, values[i].bias.sample);
    EXPECT_EQ(models[i]->linear.lineDL, values[i].linear.lineDL);
  }
  EXPECT_GT(replaced, 0);
  // One image holds its slopes: the reference takes no slope correction.
  int withoutSlope = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const pg::RpcModel& m = *block->images[i].rpc;
    const double slope = std::fabs(m.linear.sampleDS) + std::fabs(m.linear.sampleDL) + std::fabs(m.linear.lineDS) +
                         std::fabs(m.linear.lineDL);
    if (slope < 1e-6) ++withoutSlope;
  }
  EXPECT_GE(withoutSlope, 1);
}

// Two scenes of the triplet, the second's pixels replaced by noise: the
// suppliers' RPCs still make the pair, but no window has matches that agree.
TEST(SatelliteAlignment, APairWhoseMatchesDoNotAgreeIsNotMeasured) {
  const std::filesystem::path folder = ::lumetra::testing::SharedFile("data/satellite/s2p/input_triplet");
  if (folder.empty()) GTEST_SKIP() << "the shared data folder is not there";
  TestFolder dir;
  for (const char* name : {"img_01.tif", "img_02.tif"}) std::filesystem::copy_file(folder / name, dir / name);
  GDALAllRegister();
  GDALDatasetH noisy = GDALOpen((dir / "img_02.tif").c_str(), GA_Update);
  ASSERT_TRUE(noisy);
  const int w = GDALGetRasterXSize(noisy), h = GDALGetRasterYSize(noisy);
  cv::Mat pixels(h, w, CV_16U);
  cv::RNG(3).fill(pixels, cv::RNG::UNIFORM, 0, 4000);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(noisy, 1), GF_Write, 0, 0, w, h, pixels.data, w, h, GDT_UInt16, 0, 0),
            CE_None);
  GDALClose(noisy);
  SatelliteReadReport read;
  std::string error;
  std::optional<pg::PhotoBlock> block = ReadSatelliteBlock(dir.path(), "", false, &read, &error, {});
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 2u);

  std::string reason;
  EXPECT_FALSE(MeasurePairParallax(*block, 0, 1, &reason));
  int agreeing = -1;
  ASSERT_EQ(std::sscanf(reason.c_str(), "too few matches agree (%d)", &agreeing), 1) << reason;
  EXPECT_LT(agreeing, 50);
  EXPECT_EQ(reason, "too few matches agree (" + std::to_string(agreeing) + ")");

  const auto models = std::vector{block->images[0].rpc, block->images[1].rpc};
  std::vector<std::string> log;
  const SatelliteAlignmentReport report = AlignSatelliteScenes(*block, [&log](const std::string& l) { log.push_back(l); });
  const std::string name = block->images[0].label + " - " + block->images[1].label;
  EXPECT_EQ(report.unmeasured, std::vector<std::string>{name + ": " + reason});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "satellite alignment " + name + ": not measured (" + reason + ")");
  EXPECT_EQ(log[1], "satellite alignment: nothing measured, the supplier's models kept");
  EXPECT_FALSE(report.corrected);
  EXPECT_TRUE(report.before.empty());
  EXPECT_EQ(block->images[0].rpc, models[0]);
  EXPECT_EQ(block->images[1].rpc, models[1]);
}

}  // namespace
}  // namespace lumetra::importers
