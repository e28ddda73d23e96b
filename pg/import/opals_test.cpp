/*
 * Checks the OPALS reader on small tables and images that each test writes into its own folder.
 * The header test works on text alone, while the other two run the full import and compare either
 * the resulting block and report or the exact error text. The expected counts depend on the rows
 * and files together, so changing one fixture line usually means adjusting several expectations.
 */
#include "pg/import/opals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

TEST(Opals, Header) {
  bool io = false;
  EXPECT_TRUE(ProbeOpalsHeader("#Label x0 y0 z0 Omega Phi Kappa c x0 y0", &io));
  EXPECT_TRUE(io);
  // An unclosed bracket is accepted. The table ends at kappa, so the X0 and Y0 of the projection
  // centre must not pass for a principal point.
  EXPECT_TRUE(ProbeOpalsHeader("  # l X0 Y0 Z0 omega[deg] phi[deg] kappa[deg", &io));
  EXPECT_FALSE(io);
  EXPECT_FALSE(ProbeOpalsHeader("l X0 Y0 Z0 omega phi kappa", &io));
  // Without Z0 there are just six names, one short of the fixed set.
  EXPECT_FALSE(ProbeOpalsHeader("#l X0 Y0 omega phi kappa", &io));
  // Mixed units pass the header parser; refusing them is left to ReadOpalsOrientation.
  const auto header = ParseOpalsHeader("#l X0 Y0 Z0 omega[deg] phi[gon] kappa[deg");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->units[5], "gon");
  EXPECT_EQ(header->units[6], "deg");
}

TEST(Opals, RowsCamerasAndObservations) {
  TestFolder dir;
  ASSERT_TRUE(WriteTestTiff(dir / "IMG_7.jpg", 60, 40));
  // An empty decoy: the .jpg comes first in the search order, so this file must not be chosen.
  WriteWholeFile(dir / "IMG_7.tif", "");
  ASSERT_TRUE(WriteTestTiff(dir / "IMG_8.tif", 60, 40));
  ASSERT_TRUE(WriteTestTiff(dir / "IMG_9.tif", 30, 20));
  // Of the six data rows, "short" has too few tokens and IMG_X has a negative c, which gives 2
  // skipped and 4 kept. IMG_6 has no image file and is kept switched off. The leading blank line
  // and the comment are not counted.
  WriteWholeFile(dir / "o.txt",
                 "\n#label X0 Y0 Z0 omega[deg] phi[deg] kappa[deg] c x0 y0 a3\n"
                 "IMG_6 1 2 3 0 0 0 3000 2999.5 -1999.5 0\n"
                 "IMG_7 1 2 3 90 0 0 3000 2999.5 -1999.5 0\n"
                 "# comment\n"
                 "IMG_8 1 2 3 0 0 0 3000 2999.5 -1999.5 0\n"
                 "IMG_9 4 5 6 0 0 0 2000 2999.5 -1999.5 0\n"
                 "short 1 2 3\n"
                 "IMG_X 1 2 3 0 0 0 -5 1 1 0\n");
  std::filesystem::create_directories(dir / "obs");
  // Ids 12.7 and 12 fall on one tie point with two observations, and "bad" is dropped for having
  // one token.
  WriteWholeFile(dir / "obs" / "IMG_7_obs.txt", "12.7 10 -20\n12 1 1\nbad\n");
  OpalsReport report;
  std::string error;
  const auto block =
      ReadOpalsOrientation({dir / "o.txt", dir.path(), dir / "obs"}, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "opals");
  EXPECT_EQ(report.rows, 4);
  EXPECT_EQ(report.skipped, 2);
  EXPECT_EQ(report.imagesMissing, 1);
  EXPECT_EQ(report.obsFiles, 1);
  EXPECT_EQ(report.observations, 2);
  ASSERT_EQ(block->cameras.size(), 2u);
  EXPECT_EQ(block->cameras[0].name, "opals_1");
  // The principal point 2999.5, -1999.5 becomes 2999.5 + 0.5 = 3000 and 0.5 + 1999.5 = 2000. These
  // values are exact in binary, so plain equality holds.
  EXPECT_EQ(block->cameras[0].cxPx, 3000);
  EXPECT_EQ(block->cameras[0].cyPx, 2000);
  EXPECT_EQ(block->cameras[0].widthPx, 60);  // from the second image: the first is missing
  EXPECT_EQ(block->cameras[1].widthPx, 30);
  EXPECT_FALSE(block->images[0].enabled);
  EXPECT_EQ(block->images[1].sourcePath, (dir / "IMG_7.jpg").string());
  // The row gives omega as 90 with the unit deg, hence a quarter turn in radians.
  const pg::Mat3 expected = pg::RotationFromAngles(M_PI / 2, 0, 0, 0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(block->images[1].pose.rotation.m[i][k], expected.m[i][k], 1e-15);
  ASSERT_EQ(block->tiePoints.size(), 1u);
  EXPECT_EQ(block->tiePoints[0].observations[0].pixel, (pg::Vec2{10.5, 20.5}));
}

TEST(Opals, Errors) {
  TestFolder dir;
  ASSERT_TRUE(WriteTestTiff(dir / "a.tif", 60, 40));
  // Differs from a.tif in width, which triggers the size conflict once both rows share the camera
  // (10, 1, 1).
  ASSERT_TRUE(WriteTestTiff(dir / "b.tif", 30, 40));
  const std::string head = "#l X0 Y0 Z0 omega phi kappa c x0 y0 a3\n";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"l X0\n", "not an OPALS orientation file: the first line must be the header (#label X0 Y0 "
                 "Z0 omega phi kappa ...)"},
      {"#l X0 Y0 Z0 omega[deg] phi[gon] kappa[deg] c x0 y0\n",
       "angle unit [deg] not known or not the same for the three angles (deg, rad, gon)"},
      {"#l X0 Y0 Z0 omega phi kappa c\n",
       "the orientation file has no interior orientation (c, x0, y0 columns): use the adjustment "
       "output that carries them"},
      {head + "a 1 2 3 0 0 0 10 1 1 1e-9\n",
       "image a: lens distortion a3 is not zero - the OPALS distortion model is not converted yet "
       "(no dataset to validate it)"},
      {head + "a 1 2 3 0 0 0 10 1 1 0\nb 1 2 3 0 0 0 10 1 1 0\n",
       "image b is 30x40, the other images of its camera 60x40"},
      {head, "no orientation rows recognised"},
      {head + "zz 1 2 3 0 0 0 10 1 1 0\n",
       "the size of the images is unknown: no image of the file was found in the images folder"},
  };
  // The cases follow the order of the checks in the reader, and each must pass the earlier checks
  // to reach its own message. The null report and empty observations folder are allowed arguments.
  for (const Case& c : cases) {
    WriteWholeFile(dir / "o.txt", c.text);
    std::string error;
    EXPECT_FALSE(ReadOpalsOrientation({dir / "o.txt", dir.path(), {}}, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_FALSE(ReadOpalsOrientation({dir / "none.txt", dir.path(), {}}, nullptr, &error));
  EXPECT_EQ(error, "orientation file not readable");
}

}  // namespace
}  // namespace lumetra::importers
