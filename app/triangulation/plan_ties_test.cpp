#include "app/triangulation/plan_ties.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

pg::BundleViewImage Camera(double x, double y, double tiltDeg) {
  pg::BundleViewImage im;
  im.oriented = true;
  im.centre = {x, y, 100};
  const double a = tiltDeg * M_PI / 180;
  im.rotation = pg::Mat3::FromColumns({1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)});
  im.widthPx = 1000;
  im.heightPx = 800;
  im.fxPx = 1000;
  im.cxPx = 500;
  im.cyPx = 400;
  return im;
}

TEST(PlanTies, ObliqueBlocksAndTheOpticalAxis) {
  const auto nadir = OpticalAxis(Camera(0, 0, 0));
  ASSERT_TRUE(nadir);
  EXPECT_NEAR(nadir->z, -1, 1e-9);
  const auto tilted = OpticalAxis(Camera(0, 0, 45));
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(-tilted->z, std::cos(M_PI / 4), 1e-9);
  pg::BundleViewImage noCamera = Camera(0, 0, 45);
  noCamera.fxPx = 0;
  EXPECT_FALSE(OpticalAxis(noCamera));

  pg::BundleView view;
  EXPECT_FALSE(IsObliqueBlock(view));
  for (int i = 0; i < 2; ++i) view.images.push_back(Camera(i, 0, 10));
  for (int i = 0; i < 2; ++i) view.images.push_back(Camera(i, 5, 45));
  EXPECT_FALSE(IsObliqueBlock(view)) << "exactly half tilted";
  view.images.push_back(Camera(9, 9, 45));
  EXPECT_TRUE(IsObliqueBlock(view)) << "one more tilted";
  view.images.back().oriented = false;
  EXPECT_FALSE(IsObliqueBlock(view)) << "images not oriented do not count";
}

TEST(PlanTies, QuantilesGroundHeightAndColours) {
  EXPECT_EQ(Quantile({}, 0.5), 0);
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 0.5), 3);
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 0.99), 4) << "floor(q (n - 1))";
  EXPECT_EQ(Quantile({5, 1, 4, 2, 3}, 1.0), 5);

  pg::BundleView view;
  view.images.push_back(Camera(0, 0, 0));
  for (int i = 0; i < 19; ++i) view.tiePoints.push_back({double(i), 0, 10.0 + i});
  EXPECT_FALSE(GroundHeightFromTies(view)) << "19 tie points";
  view.tiePoints.push_back({19, 0, 29});
  const auto ground = GroundHeightFromTies(view);
  ASSERT_TRUE(ground);
  EXPECT_DOUBLE_EQ(*ground, 11) << "the 10th percentile of 10..29";
  // Far points (beyond 3 x the median distance and 50 m) are left out.
  for (int i = 0; i < 5; ++i) view.tiePoints.push_back({5000, 0, -500});
  EXPECT_DOUBLE_EQ(*GroundHeightFromTies(view), 11);
  view.images[0].oriented = false;
  EXPECT_FALSE(GroundHeightFromTies(view));

  float rgb[3];
  TieColour(0, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.25f);
  EXPECT_FLOAT_EQ(rgb[1], 0.25f);
  EXPECT_FLOAT_EQ(rgb[2], 1.0f);
  TieColour(0.5, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 1.0f);
  TieColour(2, rgb);  // clamped to red
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 0.25f + 0.75f * 0.4f);
  EXPECT_FLOAT_EQ(rgb[2], 0.25f);
}

TEST(PlanTies, FollowsItsFileAndSurvivesADamagedOne) {
  const fs::path folder = fs::temp_directory_path() / ("lumetra_ties_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "bundle_view.bin";
  PlanTies ties;
  ties.Refresh(file, 0);
  EXPECT_FALSE(ties.Loaded());
  std::ofstream(file, std::ios::binary) << "not a bundle view at all";
  ties.Refresh(file, 500'000'000);
  EXPECT_FALSE(ties.Loaded()) << "checked at most once a second";
  ::testing::internal::CaptureStderr();
  ties.Refresh(file, 1'000'000'000);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ties.Loaded());
  EXPECT_NE(log.find("[plan-ties]"), std::string::npos) << log;
  EXPECT_NE(log.find("not read"), std::string::npos) << log;
  ties.Refresh({}, 1'000'000'001);
  EXPECT_FALSE(ties.Loaded());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::triangulation
