#include "tools/densor/ortho/colour_balance.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "pg/frame_camera.h"
#include "synthetic_project.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

BalancePoint Point(std::initializer_list<std::pair<int, float>> seen) {
  BalancePoint point;
  for (const auto& [image, value] : seen) {
    BalanceObservation o;
    o.image = image;
    o.rgb[0] = o.rgb[1] = o.rgb[2] = value;
    point.push_back(o);
  }
  return point;
}

TEST(ColourBalance, GainsPullImagesTogetherWithinTheirLimits) {
  // Image 1 is 1.2 times brighter than image 0 everywhere; image 2 shares no point;
  // image 3 is 2x image 0 (beyond the 0.4 log difference: no pull).
  std::vector<BalancePoint> points;
  for (float v = 40; v < 160; v += 10) {
    points.push_back(Point({{0, v}, {1, 1.2f * v}}));
    points.push_back(Point({{0, v}, {3, 2.0f * v}}));
  }
  const std::vector<double> gains = SolveColourGains(points, 4);
  ASSERT_EQ(gains.size(), 12u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(gains[0 * 3 + c], 1.0);
    EXPECT_LT(gains[1 * 3 + c], 1.0);
    const double ratio = gains[0 * 3 + c] / gains[1 * 3 + c];
    EXPECT_GT(ratio, 1.1);
    EXPECT_LT(ratio, 1.2);
    EXPECT_EQ(gains[2 * 3 + c], 1.0);
    EXPECT_EQ(gains[3 * 3 + c], 1.0);
  }
  // A strong pull is clamped to e^0.5.
  std::vector<BalancePoint> strong;
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{0, 100}, {1, 139}}));
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{1, 100}, {2, 139}}));
  for (int k = 0; k < 50; ++k) strong.push_back(Point({{2, 100}, {3, 139}}));
  for (double g : SolveColourGains(strong, 4)) {
    EXPECT_LE(g, std::exp(0.5) + 1e-12);
    EXPECT_GE(g, std::exp(-0.5) - 1e-12);
  }
}

// The synthetic strip in colour over its true surface: the images see the
// same ground with the same exposure, so whatever the balance makes of an
// image is what was done to its file.
class ColourBalanceStrip : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("colour_balance_strip");
  std::optional<synthetic::SyntheticProject> project_;
  MosaicSurface surface_;
  std::vector<pg::FrameCamera> cameras_;
  std::vector<std::string> paths_;
  void SetUp() override {
    synthetic::SyntheticOptions o = SmallStripOptions(480, 360);
    o.bands = 3;
    std::string error;
    project_ = synthetic::MakeSyntheticProject(folder_ / "project", o, &error);
    ASSERT_TRUE(project_) << error;
    surface_.width = 1000;
    surface_.height = 400;
    surface_.cellSize = 0.5;
    surface_.originX = 499880;
    surface_.originY = 5000100;
    surface_.heights.resize(static_cast<size_t>(surface_.width) * surface_.height);
    for (int r = 0; r < surface_.height; ++r) {
      for (int c = 0; c < surface_.width; ++c) {
        surface_.heights[static_cast<size_t>(r) * surface_.width + c] = static_cast<float>(project_->terrain.Height(
            surface_.originX + (c + 0.5) * surface_.cellSize, surface_.originY - (r + 0.5) * surface_.cellSize));
      }
    }
    surface_.Prepare(0);
    for (const pg::FrameCamera& camera : project_->block.cameras) cameras_.push_back(pg::IdealCamera(camera));
    for (const pg::BlockImage& image : project_->block.images) paths_.push_back(image.sourcePath);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A tiled copy of image `image` with every sample replaced by change(value).
  void Repaint(int image, const std::function<double(double)>& change) {
    const fs::path to = folder_ / ("repainted_" + std::to_string(image) + ".tif");
    GDALDatasetH from = GDALOpen(paths_[static_cast<size_t>(image)].c_str(), GA_ReadOnly);
    ASSERT_NE(from, nullptr);
    char** create = CSLSetNameValue(nullptr, "TILED", "YES");
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("GTiff"), to.c_str(), from, FALSE, create, nullptr, nullptr);
    CSLDestroy(create);
    GDALClose(from);
    ASSERT_NE(copy, nullptr);
    const int w = GDALGetRasterXSize(copy), h = GDALGetRasterYSize(copy);
    std::vector<double> values(static_cast<size_t>(w) * h);
    for (int b = 1; b <= GDALGetRasterCount(copy); ++b) {
      GDALRasterBandH band = GDALGetRasterBand(copy, b);
      ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float64, 0, 0), CE_None);
      for (double& v : values) v = std::clamp(std::round(change(v)), 0.0, 255.0);
      ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, w, h, values.data(), w, h, GDT_Float64, 0, 0), CE_None);
    }
    // The pyramid of the rendered images, so that the balance reads its level of it.
    int factors[] = {2, 4};
    ASSERT_EQ(GDALBuildOverviews(copy, "AVERAGE", 2, factors, 0, nullptr, nullptr, nullptr), CE_None);
    GDALClose(copy);
    paths_[static_cast<size_t>(image)] = to.string();
  }

  int64_t Balance(const std::vector<int>& images, std::vector<double>& gains) const {
    BalanceInput in;
    in.surface = &surface_;
    in.block = &project_->block;
    in.cameras = &cameras_;
    in.images = &images;
    in.paths = &paths_;
    in.level = 0;
    in.maxRow = surface_.height - 1;
    in.maxColumn = surface_.width - 1;
    in.threads = 2;
    return BalanceColours(in, {}, gains);
  }
};

TEST_F(ColourBalanceStrip, AlikeImagesKeepTheirColourAndABrighterOneIsTonedDown) {
  const std::vector<int> all{0, 1, 2, 3};
  std::vector<double> gains;
  EXPECT_GT(Balance(all, gains), 1000);
  ASSERT_EQ(gains.size(), 12u);
  for (double g : gains) EXPECT_NEAR(g, 1.0, 0.03);

  Repaint(1, [](double v) { return 1.2 * v; });
  Balance(all, gains);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(gains[1 * 3 + c], 1.0);
    for (int other : {0, 2, 3}) {
      const double ratio = gains[static_cast<size_t>(other) * 3 + c] / gains[1 * 3 + c];
      EXPECT_GT(ratio, 1.1) << "image " << other << " channel " << c;
      EXPECT_LT(ratio, 1.2) << "image " << other << " channel " << c;
    }
  }
}

TEST_F(ColourBalanceStrip, ColoursOutsideEightTo250AreNotObserved) {
  // An image that is all 251 or all 7 gives no observation: it keeps gains of
  // exactly 1, and the points the others see are kept only where two of them do.
  for (const double value : {251.0, 7.0}) {
    SCOPED_TRACE(value);
    paths_[1] = project_->block.images[1].sourcePath;
    Repaint(1, [value](double) { return value; });
    std::vector<double> gains;
    EXPECT_GT(Balance({0, 1, 2, 3}, gains), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(gains[1 * 3 + c], 1.0);
    // With image 0 alone beside it every point is seen by one image only.
    EXPECT_EQ(Balance({0, 1}, gains), 0);
    for (double g : gains) EXPECT_EQ(g, 1.0);
  }
}

}  // namespace
}  // namespace lumetra::dense
