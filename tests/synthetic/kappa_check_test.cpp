// Orientation checks on synthetic projects whose true orientation is known.
#include "pg/kappa_check.h"

#include <gtest/gtest.h>

#include "pg/rotation.h"
#include "pg/stereo_images.h"
#include "pg/image_test_rasters.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

using pg::testfx::TempFolder;

class SyntheticKappa : public ::testing::Test {
 protected:
  void Make(int imageCount, bool rollingShutter = false) {
    SyntheticOptions o;
    o.imageCount = imageCount;
    o.rollingShutter = rollingShutter;
    std::string error;
    auto p = MakeSyntheticProject(dir.path() / "project", o, &error);
    ASSERT_TRUE(p) << error;
    project = std::move(*p);
  }
  // Every image as if imported half a turn off.
  void TurnEveryImageHalfway() {
    for (pg::BlockImage& image : project.block.images) {
      image.pose.rotation =
          pg::Mat3::Multiply(image.pose.rotation, pg::RotationZ(3.14159265358979323846));
    }
  }
  TempFolder dir;
  SyntheticProject project;
};

TEST_F(SyntheticKappa, TrueOrientationsFitAndTurnedOnesAreFound) {
  ASSERT_NO_FATAL_FAILURE(Make(3));
  pg::PhotoBlock& block = project.block;

  const pg::PairFit fit = pg::CheckPairFit(block, 0, 1, {});
  ASSERT_TRUE(fit.ok) << fit.error;
  EXPECT_TRUE(fit.enough);
  EXPECT_TRUE(fit.pass) << fit.medianPx;
  EXPECT_LT(fit.medianPx, 1.0);
  pg::PairFitOptions turned;
  turned.extraKappaDeg = 90;
  EXPECT_FALSE(pg::CheckPairFit(block, 0, 1, turned).pass);

  const pg::Mat3 trueLast = block.images[2].pose.rotation;
  // Every image imported half a turn off: all in class 2, corrected by 180.
  TurnEveryImageHalfway();
  std::string report;
  const auto corrections = pg::FindKappaCorrections(block, &report);
  ASSERT_TRUE(corrections) << report;
  EXPECT_EQ(*corrections, (std::vector<std::int32_t>{180, 180, 180}));
  EXPECT_NE(report.find("rotation 180: matches="), std::string::npos) << report;
  EXPECT_NE(report.find("kappa class 180 (3 images): rotation 180\n"), std::string::npos)
      << report;

  // One image left at its true rotation forms a class of its own, decided
  // from its nearest images of the decided class.
  block.images[2].pose.rotation = trueLast;
  report.clear();
  const auto mixed = pg::FindKappaCorrections(block, &report);
  ASSERT_TRUE(mixed) << report;
  EXPECT_EQ(*mixed, (std::vector<std::int32_t>{180, 180, 0}));
  EXPECT_NE(report.find("kappa class 0 (1 images): rotation 0, from the next strip\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("(IMG_001 at 180)"), std::string::npos) << report;
}

TEST_F(SyntheticKappa, AnUnreadablePairLeavesItsTrialUndecided) {
  ASSERT_NO_FATAL_FAILURE(Make(4));
  pg::PhotoBlock& block = project.block;
  TurnEveryImageHalfway();
  // The file of the first image of the first pair tried goes missing: that
  // trial gives no verdict and the search goes on with the next pair.
  const auto pairs = pg::NeighbourPairs(block, 4);
  ASSERT_GE(pairs.size(), 2u);
  pg::BlockImage& lost = block.images[static_cast<size_t>(pairs[0].first)];
  lost.sourcePath = (project.folder / "missing.tif").string();
  const std::string unreadable =
      lost.label + " / " + block.images[static_cast<size_t>(pairs[0].second)].label + ": ";

  std::string report;
  const auto corrections = pg::FindKappaCorrections(block, &report);
  ASSERT_TRUE(corrections) << report;
  EXPECT_EQ(*corrections, (std::vector<std::int32_t>{180, 180, 180, 180}));
  EXPECT_EQ(report.rfind(unreadable, 0), 0u) << report;
  EXPECT_NE(report.find("kappa class 180 (4 images): rotation 180\n"), std::string::npos) << report;
}

// Rolling-shutter images fit their true orientation both ways: the source
// images through their readout model, the prepared images with ideal cameras.
TEST_F(SyntheticKappa, RollingShutterPairsFitOnSourceAndPreparedImages) {
  ASSERT_NO_FATAL_FAILURE(Make(2, true));
  pg::PhotoBlock& block = project.block;

  const pg::PairFit source = pg::CheckPairFit(block, 0, 1, {});
  ASSERT_TRUE(source.ok) << source.error;
  EXPECT_TRUE(source.pass) << source.matches << " " << source.medianPx;

  pg::StereoImageOptions options;
  options.cacheFolder = project.folder / "cache";
  options.threads = 2;
  const pg::StereoImageReport r = pg::PrepareStereoImages(block, options, {}, nullptr);
  ASSERT_EQ(r.rectified, 2) << (r.messages.empty() ? "" : r.messages[0]);
  pg::PairFitOptions prepared;
  prepared.usePrepared = true;
  const pg::PairFit ideal = pg::CheckPairFit(block, 0, 1, prepared);
  ASSERT_TRUE(ideal.ok) << ideal.error;
  EXPECT_TRUE(ideal.pass) << ideal.matches << " " << ideal.medianPx;
  // The prepared images carry no distortion: measured with the distorted
  // cameras the true orientation would miss by a third of a pixel.
  EXPECT_LT(ideal.medianPx, 0.1);
}

}  // namespace
}  // namespace lumetra::synthetic
