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

TEST(SyntheticKappa, TrueOrientationsFitAndTurnedOnesAreFound) {
  TempFolder dir;
  SyntheticOptions o;
  o.imageCount = 3;
  std::string error;
  auto project = MakeSyntheticProject(dir.path(), o, &error);
  ASSERT_TRUE(project) << error;
  pg::PhotoBlock& block = project->block;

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
  for (pg::BlockImage& image : block.images) {
    image.pose.rotation = pg::Mat3::Multiply(image.pose.rotation, pg::RotationZ(3.14159265358979323846));
  }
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

}  // namespace
}  // namespace lumetra::synthetic
