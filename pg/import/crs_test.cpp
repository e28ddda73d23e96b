/*
 * Checks the CRS helpers against systems with known properties, mainly UTM zone 32N, whose central
 * meridian at 9 degrees east has easting 500000 and scale 0.9996. EpsgToWkt supplies most of the
 * WKT, so these tests need a working PROJ database. Two tests switch LUMETRA_CRS_FORCE_EPSG on and
 * must clear it again, since the environment is shared by all tests in the process. Error texts
 * are compared word for word, so rewording one in the code means changing it here.
 */
#include "pg/import/crs.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "pg/proj_data.h"
#include "pg/rotation.h"

namespace lumetra::importers {
namespace {

// The defective name occurs twice to show that each occurrence is replaced. The last name merely
// starts the same way and must survive, so the match has to cover the whole quoted name.
TEST(Crs, RepairsKnownWktDefects) {
  const std::string wkt =
      "PROJECTION[\"Oblique_Mercator\"],PROJECTION[\"Oblique_Mercator\"],"
      "PARAMETER[\"recitified_grid_angle\",1],PROJECTION[\"Oblique_Mercator_X\"]";
  EXPECT_EQ(RepairCrsWkt(wkt),
            "PROJECTION[\"Hotine_Oblique_Mercator_Azimuth_Center\"],"
            "PROJECTION[\"Hotine_Oblique_Mercator_Azimuth_Center\"],"
            "PARAMETER[\"rectified_grid_angle\",1],PROJECTION[\"Oblique_Mercator_X\"]");
}

TEST(Crs, ReadsWktInThreeDimensionsWithLabels) {
  const std::string wkt = EpsgToWkt(32632);
  ASSERT_FALSE(wkt.empty());
  OGRSpatialReference srs;
  std::string label, error;
  ASSERT_TRUE(ReadCrsWkt(wkt, srs, label, &error)) << error;
  EXPECT_EQ(label, "wkt");
  // The EPSG definition has two axes, so a count of three shows that the reader promoted it.
  EXPECT_EQ(srs.GetAxesCount(), 3);

  // This WKT exports to PROJ.4 without trouble, so the variable is what brings the rebuild from
  // the code about. It has no TOWGS84, hence the label without a suffix.
  setenv("LUMETRA_CRS_FORCE_EPSG", "1", 1);
  OGRSpatialReference forced;
  EXPECT_TRUE(ReadCrsWkt(wkt, forced, label, &error));
  unsetenv("LUMETRA_CRS_FORCE_EPSG");
  EXPECT_EQ(label, "epsg:32632");

  EXPECT_FALSE(ReadCrsWkt("not a crs", srs, label, &error));
  EXPECT_EQ(error, "a CRS WKT is not readable");
}

TEST(Crs, RebuiltFromEpsgKeepsTheDatumShiftOfTheWkt) {
  // Monte Mario / Italy zone 1 as a foreign program writes it, with its seven parameters.
  const std::string wkt =
      "PROJCS[\"Monte Mario / Italy zone 1\",GEOGCS[\"Monte Mario\",DATUM[\"Monte_Mario\","
      "SPHEROID[\"International 1924\",6378388,297,AUTHORITY[\"EPSG\",\"7022\"]],"
      "TOWGS84[-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68],AUTHORITY[\"EPSG\",\"6265\"]],"
      "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
      "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
      "AUTHORITY[\"EPSG\",\"4265\"]],PROJECTION[\"Transverse_Mercator\"],"
      "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],"
      "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",1500000],"
      "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
      "AUTHORITY[\"EPSG\",\"3003\"]]";
  OGRSpatialReference srs;
  std::string label, error;
  ASSERT_TRUE(ReadCrsWkt(wkt, srs, label, &error)) << error;
  // Without the variable the WKT is used as it stands, although it carries an EPSG code.
  EXPECT_EQ(label, "wkt");

  setenv("LUMETRA_CRS_FORCE_EPSG", "1", 1);
  OGRSpatialReference forced;
  const bool read = ReadCrsWkt(wkt, forced, label, &error);
  // Cleared before the assertion, which leaves the test on failure and would otherwise pass the
  // setting on to later tests.
  unsetenv("LUMETRA_CRS_FORCE_EPSG");
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(label, "epsg:3003+towgs84");
  EXPECT_EQ(forced.GetAxesCount(), 3);
  double shift[7] = {};
  ASSERT_EQ(forced.GetTOWGS84(shift, 7), OGRERR_NONE);
  const double expected[7] = {-104.1, -49.1, -9.9, 0.971, -2.917, 0.714, -11.68};
  // All seven parameters are compared, in order, because they are copied one by one onto the
  // rebuilt reference.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(shift[i], expected[i], 1e-9) << i;
}

TEST(Crs, DisplayNames) {
  EXPECT_EQ(CrsDisplayName("EPSG:32632"), "WGS 84 / UTM zone 32N");
  EXPECT_EQ(CrsDisplayName("epsg:32632"), "WGS 84 / UTM zone 32N");
  EXPECT_EQ(CrsDisplayName("EPSG:0"), "");
  // With no digits, or with letters, the code parses as 0 and is refused before GDAL is asked.
  EXPECT_EQ(CrsDisplayName("EPSG:"), "");
  EXPECT_EQ(CrsDisplayName("EPSG:abc"), "");
  EXPECT_EQ(EpsgToWkt(0), "");
  EXPECT_EQ(EpsgToWkt(999999), "");
}

// A coordinate system read from a project or data file is a definition: text
// that names a file holding one is not opened.
TEST(Crs, TextIsReadAsADefinitionNeverAsAFileName) {
  const std::string wkt = EpsgToWkt(32632);
  ASSERT_FALSE(wkt.empty());
  // The file really exists and holds valid WKT, so a reader that opened it would succeed and fail
  // the test. The process id keeps parallel runs from sharing it.
  const std::string file = ::testing::TempDir() + "crs_definition_" + std::to_string(::getpid()) + ".wkt";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(wkt.c_str(), f);
    std::fclose(f);
  }
  OGRSpatialReference srs;
  EXPECT_TRUE(pg::ReadCrsText("EPSG:32632", srs));
  EXPECT_TRUE(pg::ReadCrsText(wkt, srs));
  EXPECT_TRUE(pg::ReadCrsText("+proj=utm +zone=32 +datum=WGS84", srs));
  EXPECT_FALSE(pg::ReadCrsText(file, srs));
  EXPECT_FALSE(pg::ReadCrsText("", srs));
  // The display name takes the same text route, so the path must give an empty name too.
  EXPECT_EQ(CrsDisplayName(file), "");
  std::remove(file.c_str());
}

// The anchor lies on the central meridian near latitude 45 degrees. There the scale is at its
// minimum, so kN vanishes and kE is only a numerical remainder.
TEST(Crs, MetricFrameOfUtm) {
  std::string error;
  const auto frame = MetricFrameForCrs("EPSG:32632", 500000, 5000000, 0, &error);
  ASSERT_TRUE(frame) << error;
  EXPECT_TRUE(frame->active);
  EXPECT_NEAR(frame->k, 0.9996, 1e-6);
  EXPECT_NEAR(frame->curvature, 7.85e-8, 0.1e-8);
  EXPECT_NEAR(frame->kN, 0, 1e-9);
  EXPECT_GT(std::fabs(frame->kE), 0);  // symmetric about the meridian: tiny
  EXPECT_FALSE(frame->refraction);

  // One case for each early exit: a lower-case prefix taken for WKT, a geographic system without a
  // plan, and a code the database does not know.
  struct Case {
    const char* crs;
    const char* error;
  } cases[] = {{"epsg:32632", "a CRS WKT is not readable"},
               {"EPSG:4326", "not a projected CRS: no metric frame"},
               {"EPSG:999999", "unknown EPSG:999999"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(MetricFrameForCrs(c.crs, 500000, 5000000, 0, &error));
    EXPECT_EQ(error, c.error) << c.crs;
  }
}

// Goes from longitude, latitude and height to geocentric and on to UTM, so both directions must
// agree on datum and axis order. Swapped axes would not bring longitude 9 back to easting 500000.
TEST(Crs, GeocentricTransforms) {
  const std::string geographic = EpsgToWkt(4326);
  const std::string utm = EpsgToWkt(32632);
  std::vector<pg::Vec3> points = {{9, 45, 100}};
  std::string error;
  ASSERT_TRUE(ToGeocentric(points, geographic, &error)) << error;
  // The distance from the earth's centre at latitude 45 degrees is about 6367.5 km, plus the 100 m
  // of height.
  EXPECT_NEAR(pg::Length(points[0]), 6367600, 2000);

  const auto transform = MakeGeocentricTransform(geographic, utm, &error);
  ASSERT_TRUE(transform) << error;
  EXPECT_NE(transform->Description().find("(from geocentric in the datum of wkt)"),
            std::string::npos);
  const auto back = transform->Apply(points[0]);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 500000, 1e-3);
  EXPECT_NEAR(back->z, 100, 1e-3);
  const auto j = transform->Jacobian(points[0]);
  ASSERT_TRUE(j);
  // A geocentric metre is about 0.9996 projected metres in some direction.
  EXPECT_NEAR(pg::Length(j->Column(0)), 0.9996, 2e-3);

  // The first point is valid and the second has an impossible latitude of 95 degrees. The failure
  // therefore comes after one point has been transformed, and the unchanged first point shows that
  // nothing was written back.
  std::vector<pg::Vec3> bad = {{9, 45, 0}, {9, 95, 0}};
  EXPECT_FALSE(ToGeocentric(bad, geographic, &error));
  EXPECT_EQ(bad[0], (pg::Vec3{9, 45, 0}));
  EXPECT_EQ(error, "a point does not transform to geocentric");
}

TEST(Crs, Orthonormalize) {
  const pg::Mat3 r = pg::RotationFromAngles(0.1, 0.2, 0.3, 0);
  // A matrix that is already a rotation must come back unchanged to rounding.
  const pg::Mat3 same = Orthonormalize(r);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(same.m[i][k], r.m[i][k], 1e-15);
  // A uniform scale of 1.01 has the original rotation as its nearest one, so the iteration must
  // remove it completely.
  pg::Mat3 scaled = r;
  for (auto& row : scaled.m)
    for (double& v : row) v *= 1.01;
  const pg::Mat3 back = Orthonormalize(scaled);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.m[i][k], r.m[i][k], 1e-12);
}

}  // namespace
}  // namespace lumetra::importers
