/*
 * Exercises the coordinate code with positions whose answers are known in closed form: reading a
 * system from an EPSG code or WKT, the local east-north-up frame, grid convergence, the refraction
 * coefficient, projection of an adjusted block, and IMU attitudes. Most cases build a few images
 * or points at latitude 45, longitude 9, which is the central meridian of UTM zone 32, so expected
 * values are round numbers. The last case checks that the PROJ set-up leaves process-wide state
 * alone, and it restores the folder it touches.
 */
#include "tools/trianor/geodesy.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>

#include "pg/proj_data.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at {
namespace {

TEST(OpenCrs, EpsgTextsAndErrors) {
  std::string error;
  const auto upper = OpenCrs("EPSG:4326", &error);
  const auto lower = OpenCrs("epsg:4326", &error);
  ASSERT_TRUE(upper && lower);
  EXPECT_TRUE(upper->geographic);
  EXPECT_TRUE(upper->hasEpsgCode);
  EXPECT_EQ(upper->epsgCode, 4326);
  // Equal WKT shows that the case of the authority prefix leaves no trace in the result.
  EXPECT_EQ(upper->wkt, lower->wkt);
  // A bare number names no authority, so it is refused, and the message quotes the text as the
  // user gave it.
  EXPECT_FALSE(OpenCrs("4326", &error));
  EXPECT_EQ(error, "the CRS '4326' is not readable");

  const auto utm = OpenCrs("EPSG:32632", &error);
  ASSERT_TRUE(utm);
  EXPECT_FALSE(utm->geographic);
  // The WKT goes back in as input, so the code has to be recovered from the text of the
  // definition, not from an "EPSG:" prefix.
  const auto fromWkt = OpenCrs(utm->wkt, &error);
  ASSERT_TRUE(fromWkt);
  EXPECT_TRUE(fromWkt->hasEpsgCode);
  EXPECT_EQ(fromWkt->epsgCode, 32632);

  // A system of another register has no EPSG code, though its WKT carries a number.
  OGRSpatialReference esri;
  ASSERT_EQ(esri.SetFromUserInput("ESRI:102100"), OGRERR_NONE);
  char* esriWkt = nullptr;
  ASSERT_EQ(esri.exportToWkt(&esriWkt), OGRERR_NONE);
  const std::string esriText = esriWkt;
  // GDAL allocates the WKT buffer and leaves it to the caller, so the text is copied to a string
  // before the release.
  CPLFree(esriWkt);
  ASSERT_NE(esriText.find("102100"), std::string::npos);
  const auto mercator = OpenCrs(esriText, &error);
  ASSERT_TRUE(mercator) << error;
  EXPECT_FALSE(mercator->hasEpsgCode);
  EXPECT_EQ(mercator->epsgCode, 0);

  // Heights pass through unchanged; longitude-first order for the system.
  const auto en = utm->FromWgs84(45.0, 9.0, 123.4);
  ASSERT_TRUE(en);
  // Longitude 9 is the central meridian of zone 32, where the easting is exactly the false easting
  // of 500000 m.
  EXPECT_NEAR((*en)[0], 500000, 1e-3);
  EXPECT_EQ((*en)[2], 123.4);
  const auto back = utm->ToWgs84((*en)[0], (*en)[1], 77);
  ASSERT_TRUE(back);
  EXPECT_NEAR((*back)[0], 45.0, 1e-9);
  EXPECT_NEAR((*back)[1], 9.0, 1e-9);
  // The height given here differs from the 123.4 above, so a height carried over from the first
  // call would show.
  EXPECT_EQ((*back)[2], 77);
}

TEST(LocalFrame, GeodeticRoundTripAndAxes) {
  // Angles are compared to 1e-10 degrees, about 0.01 mm on the ground, while the height is held to
  // 1 mm.
  const Vec3d g = EcefToGeodetic(GeodeticToEcef(45.123, 9.456, 321.0));
  EXPECT_NEAR(g[0], 45.123, 1e-10);
  EXPECT_NEAR(g[1], 9.456, 1e-10);
  EXPECT_NEAR(g[2], 321.0, 1e-3);
  const LocalFrame f = LocalFrame::At(45, 9, 100);
  const Vec3d o = f.FromGeodetic(45, 9, 100);
  for (double v : o) EXPECT_NEAR(v, 0, 1e-6);
  // The origin lies at height 100, so a point 10 m above it on the same vertical has only a z
  // component, of 10.
  const Vec3d up = f.FromGeodetic(45, 9, 110);
  EXPECT_NEAR(up[2], 10, 1e-6);
  // A step of 0.001 degrees of latitude is about 111 m. It stays on the origin's meridian, so the
  // east component must vanish.
  const Vec3d north = f.FromGeodetic(45.001, 9, 100);
  EXPECT_GT(north[1], 100);
  EXPECT_NEAR(north[0], 0, 1e-6);
  const Vec3d p = f.ToGeodetic({100, 200, 30});
  const Vec3d q = f.FromGeodetic(p[0], p[1], p[2]);
  EXPECT_NEAR(q[0], 100, 1e-6);
  EXPECT_NEAR(q[2], 30, 1e-6);
}

TEST(LocalFrame, RotationToUtmIsTheGridConvergence) {
  std::string error;
  const auto utm = OpenCrs("EPSG:32632", &error);
  ASSERT_TRUE(utm);
  // East of the central meridian the grid north turns clockwise from true north.
  const LocalFrame f = LocalFrame::At(45, 11, 0);
  const auto q = LocalToCrsRotation(f, *utm, {0, 0, 0});
  ASSERT_TRUE(q);
  const double convergence = std::atan2((*q)[3], (*q)[0]) * kRadToDeg;
  // With a longitude difference of 2 degrees at latitude 45, tan(2 deg) * sin(45 deg) = 0.0349 *
  // 0.7071 = 0.0247, a convergence of about 1.41 degrees. The sign matters as well: the opposite
  // turn would miss by 2.8 degrees.
  EXPECT_NEAR(convergence, std::atan(std::tan(2 * kDegToRad) * std::sin(45 * kDegToRad)) * kRadToDeg, 0.01);
  EXPECT_NEAR((*q)[8], 1, 1e-6);
}

TEST(Refraction, CoefficientFromHeights) {
  std::vector<AtImage> images(3);
  for (AtImage& i : images) i.oriented = true;
  images[0].centre = {0, 0, 1000};
  images[1].centre = {0, 0, 9};
  images[2].centre = {0, 0, 1000};
  // This image has the same height as the first one, so only the missing orientation can explain
  // its zero coefficient.
  images[2].oriented = false;
  SetRefraction(images, 0, 0);
  // For the camera 1000 m up, 2410 / 245 * 1e-6 is about 9.84e-6; the camera at 9 m gets exactly
  // zero.
  EXPECT_NEAR(images[0].refraction, 2410.0 / 245 * 1e-6, 1e-15);
  EXPECT_EQ(images[1].refraction, 0);
  EXPECT_EQ(images[2].refraction, 0);
}

TEST(ProjectBlock, LocalAndProjected) {
  std::vector<AtImage> images(2);
  images[0].oriented = true;
  images[0].rotation = PoseRotationFromOpk(kIdentity9);
  images[0].centre = {10, 20, 500};
  images[0].hasGnss = true;
  images[0].gnss = {10, 20, 499};
  // The second image is not oriented and the second track is not valid, so each output list must
  // hold one entry.
  std::vector<Track> tracks(2);
  tracks[0].valid = true;
  tracks[0].position = {1, 2, 3};
  ProjectedBlock local;
  ProjectBlockLocal(images, tracks, local);
  EXPECT_EQ(local.crsName, "LOCAL");
  ASSERT_EQ(local.images.size(), 1u);
  // The image has a GNSS position, yet the local variant reports no residual for it. The projected
  // variant below does.
  EXPECT_FALSE(local.images[0].hasGnssResidual);
  EXPECT_NEAR(local.images[0].omegaPhiKappaDeg[0], 0, 1e-12);
  ASSERT_EQ(local.tiePoints.size(), 1u);
  EXPECT_EQ(local.tiePoints[0].trackIndex, 0);

  std::string error;
  const auto utm = OpenCrs("EPSG:32632", &error);
  ASSERT_TRUE(utm);
  const LocalFrame frame = LocalFrame::At(45, 9, 100);
  std::vector<GroundPoint> points(1);
  const auto surveyed = utm->FromWgs84(45, 9, 100);
  // The surveyed position is the frame's origin expressed in UTM, so the adjusted local offset is
  // itself the expected residual.
  points[0].surveyed = *surveyed;
  points[0].solved = true;
  points[0].adjusted = {0.1, 0, 0.05};
  ProjectedBlock out;
  ASSERT_TRUE(ProjectBlock(frame, *utm, images, tracks, points, out, &error));
  EXPECT_EQ(out.epsgCode, 32632);
  ASSERT_EQ(out.images.size(), 1u);
  EXPECT_TRUE(out.images[0].hasGnssResidual);
  // The residual is the adjusted centre minus the GNSS position: 500 - 499 = 1 m in height.
  EXPECT_NEAR(out.images[0].gnssResidual[2], 1, 1e-6);
  // On the central meridian the UTM scale is 0.9996, so 0.1 m of local east becomes 0.09996 m on
  // the grid. The tolerance of 1 mm covers that, whereas the height is not scaled and is checked
  // more tightly.
  EXPECT_NEAR(points[0].residual[0], 0.1, 1e-3);
  EXPECT_NEAR(points[0].residual[2], 0.05, 1e-6);
}

TEST(ProjectBlock, SigmasFollowTheCovariance) {
  std::vector<AtImage> images(1);
  AtImage& i = images[0];
  i.oriented = true;
  // Small omega and phi keep the camera near vertical but away from the exact half turn, and kappa
  // is clearly non-zero.
  i.rotation = PoseRotationFromOpk(RotationFromOpk(0.01, 0.02, 0.3));
  i.hasPoseCovariance = true;
  i.poseCovariance[0] = 0.04;   // x: 0.2 m
  i.poseCovariance[4] = 0.09;   // y: 0.3 m
  i.poseCovariance[8] = 0.01;   // z: 0.1 m
  const double s = 1e-3;        // rad
  // The rotation's 3x3 block follows the position's nine values, so its diagonal sits at 9, 13 and
  // 17.
  i.poseCovariance[9] = i.poseCovariance[13] = i.poseCovariance[17] = s * s;
  ProjectedBlock block;
  ProjectBlockLocal(images, {}, block);
  ASSERT_TRUE(block.images[0].hasSigmas);
  EXPECT_NEAR(block.images[0].sigmas[0], 0.2, 1e-12);
  EXPECT_NEAR(block.images[0].sigmas[1], 0.3, 1e-12);
  // The pose rotation of a near-vertical camera is about a half turn about x:
  // steps of its angle-axis vector along the axis move omega one to one, steps
  // across it move the angles by sin(pi/2) / (pi/2) of their size.
  const double deg = s * kRadToDeg;
  EXPECT_NEAR(block.images[0].sigmas[3], deg, 0.03 * deg);
  // The factor sin(pi/2) / (pi/2) is 2 / pi = 0.637, so a step of 0.0573 degrees gives about
  // 0.0365 degrees. The 5 percent margin absorbs the small tilt.
  for (int k = 4; k < 6; ++k) EXPECT_NEAR(block.images[0].sigmas[k], deg * 2 / 3.14159265, 0.05 * deg);
}

TEST(TransformAttitudes, GeographicAttitudeAtTheOrigin) {
  std::string error;
  const auto wgs = OpenCrs("EPSG:4326", &error);
  ASSERT_TRUE(wgs);
  std::vector<AtImage> images(2);
  images[0].hasGnss = true;
  images[0].gnssRaw = {45, 9, 100};
  images[0].hasAttitude = true;
  images[0].attitudeDeg = {0, 0, 30};
  images[1].hasAttitude = true;  // no GNSS: dropped
  const LocalFrame frame = LocalFrame::At(45, 9, 100);
  ASSERT_TRUE(TransformAttitudes(images, frame, *wgs, &error));
  EXPECT_FALSE(images[1].hasAttitude);
  // At the frame's origin the axes of the geographic system and of the frame coincide, so the 30
  // degrees of kappa must come through with only the change to the pose convention.
  const Mat9 expected = PoseRotationFromOpk(RotationFromOpk(0, 0, 30 * kDegToRad));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(images[0].attitude[k], expected[k], 1e-12);
}

// A "proj" folder beside the program that lacks the database changes nothing:
// PROJ keeps its own search and the environment stays as it was.
TEST(SetupProjData, FolderWithoutDatabaseIsIgnored) {
  const std::filesystem::path folder = pg::ProjFolder();
  std::error_code ec;
  if (std::filesystem::exists(folder / "proj.db", ec)) GTEST_SKIP() << "a PROJ database is installed beside the tests";
  // True only when the folder did not exist before, which decides whether the test may remove it
  // at the end.
  const bool made = std::filesystem::create_directory(folder, ec);
  // An optional keeps an unset variable apart from one set to an empty text. The value is copied
  // because the pointer from getenv may not survive a later change of the environment.
  const auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto searchPaths = [] {
    std::vector<std::string> paths;
    // The list is null-terminated and belongs to the caller, hence the copy into strings and the
    // CSLDestroy.
    char** list = OSRGetPROJSearchPaths();
    for (char** p = list; p && *p; ++p) paths.emplace_back(*p);
    CSLDestroy(list);
    return paths;
  };
  // Both variables and the search paths are recorded before the call, since they are process-wide
  // and may hold anything on the machine running the tests.
  const auto projData = environment("PROJ_DATA"), projLib = environment("PROJ_LIB");
  const std::vector<std::string> paths = searchPaths();
  EXPECT_EQ(SetupProjData(), "");
  EXPECT_EQ(environment("PROJ_DATA"), projData);
  EXPECT_EQ(environment("PROJ_LIB"), projLib);
  EXPECT_EQ(searchPaths(), paths);
  if (made) std::filesystem::remove(folder, ec);
}

}  // namespace
}  // namespace lumetra::at
