// bundle_view.bin written and read back through the main program's reader.
#include "tools/trianor/output/bundle_view_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "pg/bundle_view.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

// Fills the fields with mostly distinct values, so that two swapped fields or a wrong width show
// up when the file is read back.
TEST(BundleViewFile, EveryFieldReadsBack) {
  testing::TempFolder folder("bundle_view_out");
  pg::BundleView view;
  view.crs = "EPSG:32632";
  view.gsd = 0.031;
  view.sigma0 = 0.9;
  view.rmsPx = 0.42;
  view.verdict = 1;
  pg::BundleViewImage oriented;
  oriented.name = "IMG 0001";
  oriented.oriented = true;
  oriented.centre = {500000.5, 5000000.25, 312.5};
  // Single off-diagonal elements without equal mirror partners: rows and columns swapped on one
  // side only would not compare equal.
  oriented.rotation.m[0][1] = 0.25;
  oriented.rotation.m[2][0] = -0.5;
  oriented.widthPx = 6000;
  oriented.heightPx = 4000;
  oriented.fxPx = 8000;
  oriented.fyPx = 8001;
  oriented.cxPx = 3000.5;
  oriented.cyPx = 1999.5;
  oriented.gsd = 0.03;
  oriented.hasSigma = true;
  oriented.sigmaCentre = {0.01, 0.02, 0.03};
  oriented.sigmaOpk = {0.001, 0.002, 0.003};
  oriented.hasGnss = true;
  oriented.gnssResidual = {-0.1, 0.2, -0.3};
  oriented.observations = 1234;
  oriented.rmsPx = 0.37;
  // The second image keeps its defaults, so a record with an empty name follows a full one and
  // must start at the right byte.
  view.images = {oriented, pg::BundleViewImage{}};
  // 65535 is the largest ray count that fits the two bytes it takes in the file.
  view.tiePoints = {{1, 2, 3, 0.5f, 7}, {4, 5, 6, 0, 65535}};
  pg::BundleViewGroundPoint ground;
  ground.name = "GCP 12";
  ground.checkPoint = true;
  ground.position = {1, 2, 3};
  ground.sigmaPrior = {0.02, 0.02, 0.03};
  ground.estimated = true;
  ground.residual = {0.004, -0.005, 0.006};
  ground.rmsPx = 0.8;
  ground.imageCount = 5;
  view.groundPoints = {ground};

  const fs::path path = folder.path() / "bundle_view.bin";
  std::string error;
  ASSERT_TRUE(WriteBundleView(path, view, &error)) << error;
  // 52 bytes are the fixed part: 4 letters, a 4-byte number, the length of crs, three doubles, the
  // verdict and three list counts. Then come crs (10), two image records of 235 plus the 8-byte
  // name, two tie points of 30, and a ground point of 90 plus its 6-byte name.
  EXPECT_EQ(fs::file_size(path), 52 + 10 + 2 * 235 + 8 + 2 * 30 + 90 + 6);
  pg::BundleView back;
  ASSERT_TRUE(pg::ReadBundleView(path, back, &error)) << error;
  EXPECT_EQ(back.crs, view.crs);
  EXPECT_EQ(back.gsd, view.gsd);
  EXPECT_EQ(back.sigma0, view.sigma0);
  EXPECT_EQ(back.rmsPx, view.rmsPx);
  EXPECT_EQ(back.verdict, 1);
  ASSERT_EQ(back.images.size(), 2u);
  const pg::BundleViewImage& m = back.images[0];
  EXPECT_EQ(m.name, "IMG 0001");
  EXPECT_TRUE(m.oriented);
  // Exact comparison is right here, because the doubles are stored in binary and not rounded to
  // text.
  EXPECT_EQ(m.centre, oriented.centre);
  EXPECT_EQ(m.rotation, oriented.rotation);
  EXPECT_EQ(m.widthPx, 6000);
  EXPECT_EQ(m.heightPx, 4000);
  EXPECT_EQ(m.fyPx, 8001);
  EXPECT_EQ(m.cyPx, 1999.5);
  EXPECT_EQ(m.gsd, 0.03);
  EXPECT_TRUE(m.hasSigma);
  EXPECT_EQ(m.sigmaCentre, oriented.sigmaCentre);
  EXPECT_EQ(m.sigmaOpk, oriented.sigmaOpk);
  EXPECT_TRUE(m.hasGnss);
  EXPECT_EQ(m.gnssResidual, oriented.gnssResidual);
  EXPECT_EQ(m.observations, 1234);
  EXPECT_EQ(m.rmsPx, 0.37);
  EXPECT_FALSE(back.images[1].oriented);
  // The matrix is written for an image that is not oriented too, so its default value must come
  // back.
  EXPECT_EQ(back.images[1].rotation, pg::Mat3{});
  ASSERT_EQ(back.tiePoints.size(), 2u);
  EXPECT_EQ(back.tiePoints[0].rmsPx, 0.5f);
  EXPECT_EQ(back.tiePoints[1].rays, 65535);
  EXPECT_EQ(back.tiePoints[1].z, 6);
  ASSERT_EQ(back.groundPoints.size(), 1u);
  const pg::BundleViewGroundPoint& g = back.groundPoints[0];
  EXPECT_EQ(g.name, "GCP 12");
  EXPECT_TRUE(g.checkPoint);
  EXPECT_EQ(g.position, ground.position);
  EXPECT_EQ(g.sigmaPrior, ground.sigmaPrior);
  EXPECT_TRUE(g.estimated);
  EXPECT_EQ(g.residual, ground.residual);
  EXPECT_EQ(g.rmsPx, 0.8);
  EXPECT_EQ(g.imageCount, 5);
}

TEST(BundleViewFile, EmptyBlockLongNamesAndFailures) {
  testing::TempFolder folder("bundle_view_edges");
  pg::BundleView view;
  view.crs = "LOCAL";
  const fs::path path = folder.path() / "bundle_view.bin";
  std::string error;
  ASSERT_TRUE(WriteBundleView(path, view, &error));
  // With three empty lists only the fixed 52 bytes and the 5 letters of LOCAL remain.
  EXPECT_EQ(fs::file_size(path), 52u + 5);

  view.crs = std::string(70000, 'x');
  // A text that is too long is cut and the write succeeds, unlike a list that is too long. The
  // path already holds the file from the step above, so this also covers replacing one.
  ASSERT_TRUE(WriteBundleView(path, view, &error));
  pg::BundleView back;
  ASSERT_TRUE(pg::ReadBundleView(path, back, &error)) << error;
  EXPECT_EQ(back.crs.size(), 65536u);

  // A file standing where the folder should be.
  { std::ofstream(folder.path() / "missing") << "x"; }
  // The parent of this path is a regular file, so the write already fails at creating the
  // temporary file.
  EXPECT_FALSE(WriteBundleView(folder.path() / "missing" / "bundle_view.bin", view, &error));
  // The full text is compared, which pins both the failing step and the system's reason.
  EXPECT_EQ(error, std::string("cannot create the file: ") + std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace lumetra::at
