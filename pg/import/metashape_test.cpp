#include "pg/import/metashape.h"

#include <gdal.h>
#include <limits>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "pg/import/crs.h"
#include "pg/import/test_fixtures.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

std::string Sensor(const std::string& extra = "") {
  return "<sensors><sensor id=\"0\" label=\"cam\" type=\"frame\">"
         "<property name=\"pixel_width\" value=\"0.004\"/>"
         "<calibration><resolution width=\"6000\" height=\"4000\"/>"
         "<f>3000</f><cx>10</cx><cy>-4</cy><b1>5</b1><b2>0.1</b2><p1>0.001</p1><p2>0.002</p2>"
         "</calibration></sensor>" + extra + "</sensors>";
}

// A camera at c in chunk coordinates, camera axes equal to the chunk's.
std::string Camera(int id, const std::string& label, double x, double y, double z,
                   bool full = true) {
  std::string transform = "1 0 0 " + std::to_string(x) + " 0 1 0 " + std::to_string(y) +
                          " 0 0 1 " + std::to_string(z) + (full ? " 0 0 0 1" : "");
  return "<camera id=\"" + std::to_string(id) + "\" sensor_id=\"0\" label=\"" + label +
         "\"><transform>" + transform + "</transform></camera>";
}

const std::string kMarkers =
    "<markers><marker id=\"1\" label=\"gcp1\"><reference x=\"11.5\" y=\"45\" z=\"100\"/></marker>"
    "<group><marker id=\"2\"><reference x=\"1\" y=\"2\" z=\"3\"/></marker></group>"
    "<marker id=\"3\"/></markers>"
    "<frames><frame><markers><marker marker_id=\"1\"><location camera_id=\"0\" x=\"5\" y=\"6\"/>"
    "<location camera_id=\"9\" x=\"1\" y=\"1\"/></marker>"
    "<marker marker_id=\"3\"><location camera_id=\"0\" x=\"1\" y=\"1\"/></marker>"
    "</markers></frame></frames>";

TEST(Metashape, ChunkWithoutTransformKeepsCameraPoses) {
  TestFolder dir;
  std::filesystem::create_directories(dir / "sub");
  WriteWholeFile(dir / "sub" / "img_0001.jpg", "");
  WriteWholeFile(dir / "c.xml",
                 "<document><chunk>" + Sensor() + "<cameras>" + Camera(0, "IMG_0001.JPG", 1, 2, 3) +
                     "<group>" + Camera(1, "IMG_0002", 4, 5, 6, false) + "</group></cameras>" +
                     kMarkers + "</chunk></document>");
  MetashapeRequest request{dir / "c.xml", dir.path(), "", ""};
  MetashapeReport report;
  std::string error;
  const auto block = ReadMetashapeCameras(request, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "metashape");
  const pg::FrameCamera& c = block->cameras[0];
  EXPECT_EQ(c.fxPx, 3005);
  EXPECT_EQ(c.fyPx, 3000);
  EXPECT_EQ(c.skewPx, 0.1);
  EXPECT_EQ(c.cxPx, 3010);
  EXPECT_EQ(c.cyPx, 1996);
  EXPECT_EQ(c.p1, 0.002);
  EXPECT_EQ(c.p2, 0.001);
  EXPECT_EQ(c.pixelSizeMm, 0.004);
  EXPECT_EQ(report.cameras, 2);
  EXPECT_EQ(report.withoutTransform, 1);
  EXPECT_EQ(report.notFound, 0);
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].sourcePath, (dir / "sub" / "img_0001.jpg").string());
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1, 2, 3}));
  pg::Mat3 flipped;
  flipped.m[1][1] = flipped.m[2][2] = -1;
  EXPECT_EQ(block->images[0].pose.rotation, flipped);
  EXPECT_TRUE(block->crsWkt.empty());
  EXPECT_FALSE(block->crsFromSource);
  ASSERT_EQ(block->controlPoints.size(), 1u);
  EXPECT_EQ(block->controlPoints[0].position, (pg::Vec3{11.5, 45, 100}));
  ASSERT_EQ(block->controlPoints[0].observations.size(), 1u);
  EXPECT_EQ(report.markers, 1);
}

// A camera's "enabled" is a number, 0 for off, or the words Metashape writes its
// other flags with; without it the camera is on.
TEST(Metashape, CameraEnabledAsANumberOrAWord) {
  const struct {
    const char* attribute;
    bool enabled;
  } cases[] = {{"", true}, {" enabled=\"1\"", true}, {" enabled=\"0\"", false},
               {" enabled=\"true\"", true}, {" enabled=\"false\"", false}, {" enabled=\"2\"", true}};
  for (const auto& c : cases) {
    TestFolder dir;
    std::string camera = Camera(0, "IMG_0001", 1, 2, 3);
    camera.insert(camera.find('>'), c.attribute);
    WriteWholeFile(dir / "c.xml", "<document><chunk>" + Sensor() + "<cameras>" + camera + "</cameras></chunk></document>");
    MetashapeRequest request{dir / "c.xml", dir.path(), "", ""};
    MetashapeReport report;
    std::string error;
    const auto block = ReadMetashapeCameras(request, &report, &error);
    ASSERT_TRUE(block) << error << c.attribute;
    ASSERT_EQ(block->images.size(), 1u) << c.attribute;
    EXPECT_EQ(block->images[0].enabled, c.enabled) << c.attribute;
  }
}

TEST(Metashape, GeocentricChunkGoesToUtm) {
  TestFolder dir;
  std::vector<pg::Vec3> centre = {{11.5, 45, 1000}};
  ASSERT_TRUE(ToGeocentric(centre, EpsgToWkt(4326), nullptr));
  const pg::Vec3& g = centre[0];
  WriteWholeFile(dir / "c.xml",
                 "<document><chunk>" + Sensor() + "<cameras>" + Camera(0, "a", 0, 0, 0) +
                     "</cameras><transform><rotation>1 0 0 0 1 0 0 0 1</rotation><translation>" +
                     std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.z) +
                     "</translation></transform><reference>" + EpsgToWkt(4326) + "</reference>" +
                     kMarkers + "</chunk></document>");
  MetashapeRequest request{dir / "c.xml", dir.path(), "", ""};
  MetashapeReport report;
  std::string error;
  const auto block = ReadMetashapeCameras(request, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(report.convertedInto, "EPSG:32632");
  EXPECT_TRUE(report.heightsEllipsoidal);
  EXPECT_TRUE(block->crsFromSource);
  EXPECT_EQ(report.notFound, 1);

  OGRSpatialReference geo, utm;
  geo.importFromEPSG(4326);
  utm.importFromEPSG(32632);
  geo.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  auto* t = OGRCreateCoordinateTransformation(&geo, &utm);
  double x = 11.5, y = 45, z = 1000;
  ASSERT_TRUE(t->Transform(1, &x, &y, &z));
  OGRCoordinateTransformation::DestroyCT(t);
  EXPECT_NEAR(block->images[0].pose.center.x, x, 1e-3);
  EXPECT_NEAR(block->images[0].pose.center.y, y, 1e-3);
  EXPECT_NEAR(block->images[0].pose.center.z, 1000, 1e-3);
  const pg::Mat3& r = block->images[0].pose.rotation;
  const pg::Mat3 rtr = pg::Mat3::Multiply(pg::Mat3::Transpose(r), r);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rtr.m[i][k], i == k ? 1 : 0, 1e-12);
  // The marker in degrees is carried into the same system.
  ASSERT_EQ(block->controlPoints.size(), 1u);
  EXPECT_NEAR(block->controlPoints[0].position.z, 100, 1e-3);
}

// A geocentric chunk in degrees goes into the UTM zone of its cameras: north
// or south, and the ETRS zone when the chunk's system is European.
TEST(Metashape, GeocentricChunkChoosesItsUtmZone) {
  const struct {
    int geographic;
    double lon, lat;
    const char* convertedInto;
  } cases[] = {{4326, 11.5, 45, "EPSG:32632"},
               {4258, 11.5, 45, "EPSG:25832"},
               {4326, 151.2, -33.9, "EPSG:32756"},
               {4258, -70.6, -33.4, "EPSG:32719"}};
  for (const auto& c : cases) {
    TestFolder dir;
    std::vector<pg::Vec3> centre = {{c.lon, c.lat, 500}};
    ASSERT_TRUE(ToGeocentric(centre, EpsgToWkt(c.geographic), nullptr));
    const pg::Vec3& g = centre[0];
    WriteWholeFile(dir / "c.xml",
                   "<document><chunk>" + Sensor() + "<cameras>" + Camera(0, "a", 0, 0, 0) +
                       "</cameras><transform><rotation>1 0 0 0 1 0 0 0 1</rotation><translation>" +
                       std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.z) +
                       "</translation></transform><reference>" + EpsgToWkt(c.geographic) +
                       "</reference></chunk></document>");
    MetashapeReport report;
    std::string error;
    const auto block = ReadMetashapeCameras({dir / "c.xml", dir.path(), "", ""}, &report, &error);
    ASSERT_TRUE(block) << error << " " << c.convertedInto;
    EXPECT_EQ(report.convertedInto, c.convertedInto);
    EXPECT_FALSE(IsGeographicWkt(block->crsWkt)) << c.convertedInto;
  }
}

// A transform that holds "nan" or "inf" is no transform: that camera is left
// out and counted, and the others keep the zone and positions of their own.
TEST(Metashape, ATransformThatIsNoNumberLeavesItsCameraOut) {
  TestFolder dir;
  std::vector<pg::Vec3> centre = {{11.5, 45, 500}};
  ASSERT_TRUE(ToGeocentric(centre, EpsgToWkt(4326), nullptr));
  const pg::Vec3& g = centre[0];
  std::string broken = Camera(1, "b", 0, 0, 0);
  broken.replace(broken.find("<transform>1"), std::string("<transform>1").size(), "<transform>nan");
  const std::string infinite = Camera(2, "c", std::numeric_limits<double>::infinity(), 0, 0);
  WriteWholeFile(dir / "c.xml",
                 "<document><chunk>" + Sensor() + "<cameras>" + Camera(0, "a", 0, 0, 0) + broken + infinite +
                     "</cameras><transform><rotation>1 0 0 0 1 0 0 0 1</rotation><translation>" +
                     std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.z) +
                     "</translation></transform><reference>" + EpsgToWkt(4326) + "</reference></chunk></document>");
  MetashapeReport report;
  std::string error;
  const auto block = ReadMetashapeCameras({dir / "c.xml", dir.path(), "", ""}, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(report.convertedInto, "EPSG:32632");
  EXPECT_EQ(report.cameras, 3);
  EXPECT_EQ(report.withoutTransform, 2);
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].label, "a");
  EXPECT_NEAR(block->images[0].pose.center.z, 500, 1e-3);
  EXPECT_EQ(ParseNumberList("1 nan 2"), (std::vector<double>{1}));
  EXPECT_EQ(ParseNumberList("-inf 1"), (std::vector<double>{}));
}

// A local chunk places its cameras with the chunk transform alone: scale,
// rotation and shift on the centres, the rotation (not the scale) on the axes.
TEST(Metashape, LocalChunkAppliesItsTransformOnly) {
  TestFolder dir;
  WriteWholeFile(dir / "c.xml",
                 "<document><chunk>" + Sensor() + "<cameras>" + Camera(0, "a", 1, 2, 3) +
                     "</cameras><transform><rotation>0 -1 0 1 0 0 0 0 1</rotation>"
                     "<translation>100 200 300</translation><scale>2</scale></transform>"
                     "<reference>LOCAL_CS[\"Local Coordinates (m)\",LOCAL_DATUM[\"Local Datum\",0]]</reference>"
                     "</chunk></document>");
  MetashapeReport report;
  std::string error;
  const auto block = ReadMetashapeCameras({dir / "c.xml", dir.path(), "", ""}, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_FALSE(block->crsFromSource);
  EXPECT_TRUE(report.crs.empty());
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{100 - 4, 200 + 2, 300 + 6}));
  const pg::Mat3& r = block->images[0].pose.rotation;
  const double expected[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.m[i][k], expected[i][k], 1e-12) << i << k;
}

// A label that matches several files takes the one of the camera's size, or
// when none has it the largest; each such label is counted once.
TEST(Metashape, ImageFoundTwiceTakesTheFileOfTheCamerasSize) {
  const std::string sensor =
      "<sensors><sensor id=\"0\" label=\"cam\"><calibration><resolution width=\"60\" height=\"40\"/>"
      "<f>50</f></calibration></sensor></sensors>";
  TestFolder dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  ASSERT_TRUE(WriteTestTiff(dir / "a" / "IMG_1.tif", 30, 20));
  ASSERT_TRUE(WriteTestTiff(dir / "b" / "IMG_1.tif", 60, 40));
  ASSERT_TRUE(WriteTestTiff(dir / "a" / "IMG_2.tif", 20, 20));
  ASSERT_TRUE(WriteTestTiff(dir / "b" / "IMG_2.tif", 50, 10));
  ASSERT_TRUE(WriteTestTiff(dir / "a" / "IMG_3.tif", 60, 40));
  WriteWholeFile(dir / "c.xml", "<document><chunk>" + sensor + "<cameras>" + Camera(0, "IMG_1", 0, 0, 0) +
                                    Camera(1, "img_2.JPG", 1, 0, 0) + Camera(2, "IMG_3", 2, 0, 0) +
                                    "</cameras></chunk></document>");
  MetashapeReport report;
  std::string error;
  const auto block = ReadMetashapeCameras({dir / "c.xml", dir.path(), "", ""}, &report, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 3u);
  EXPECT_EQ(block->images[0].sourcePath, (dir / "b" / "IMG_1.tif").string());
  EXPECT_EQ(block->images[1].sourcePath, (dir / "b" / "IMG_2.tif").string());
  EXPECT_EQ(block->images[2].sourcePath, (dir / "a" / "IMG_3.tif").string());
  EXPECT_EQ(report.duplicates, 2);
  EXPECT_EQ(report.notFound, 0);
}

TEST(Metashape, Errors) {
  TestFolder dir;
  struct Case {
    std::string xml;
    std::string error;
  } cases[] = {
      {"<document><chunk>", "XML not readable: "},
      {"<document/>", "not a Metashape cameras XML (no <document><chunk>)"},
      {"<chunk><sensors><sensor label=\"s\" type=\"spherical\"/></sensors></chunk>",
       "sensor type 'spherical' is not supported (frame cameras only)"},
      {"<chunk><sensors><sensor label=\"s\"/></sensors></chunk>", "sensor s has no calibration"},
      {"<chunk><sensors><sensor label=\"s\"><calibration><f>1</f></calibration></sensor>"
       "</sensors></chunk>",
       "sensor s has no resolution or focal length"},
      {"<chunk>" + Sensor() + "<cameras>" + Camera(0, "a", 0, 0, 0, false) + "</cameras></chunk>",
       "no aligned camera (with a transform) in the XML"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "c.xml", c.xml);
    std::string error;
    EXPECT_FALSE(ReadMetashapeCameras({dir / "c.xml", dir.path(), "", ""}, nullptr, &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  std::string error;
  EXPECT_FALSE(ReadMetashapeCameras({dir / "none.xml", dir.path(), "", ""}, nullptr, &error));
  EXPECT_EQ(error.rfind("XML not readable: ", 0), 0u);
}

TEST(Metashape, WktKinds) {
  EXPECT_TRUE(IsGeographicWkt("COMPD_CS[\"x\",GEOGCS[\"a\"],VERT_CS[\"b\"]]"));
  EXPECT_FALSE(IsGeographicWkt("COMPD_CS[\"x\",PROJCS[\"a\"],VERT_CS[\"b\"]]"));
  EXPECT_TRUE(HasVerticalCrs("COMPD_CS[\"x\",PROJCS[\"a\"],VERT_CS[\"b\"]]"));
  EXPECT_EQ(ParseNumberList("1 2 x 3"), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace lumetra::importers
