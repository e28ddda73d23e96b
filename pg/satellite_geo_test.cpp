/*
 * Checks the grid that AttachSatelliteGeo gives a block: its refusals, node coordinates,
 * undulations, spacing and what remains after a failure. BoxBlock supplies blocks with bare RPC
 * boxes, and most tests pass a constant geoid so that no installed grid file is needed. Comparing
 * geoGrid pointers shows whether a call replaced the grid or left it alone.
 */
#include "pg/satellite_geo.h"

#include <cmath>

#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include "pg/geo_grid.h"
#include "pg/geoid.h"
#include "pg/rpc_model.h"
#include "pg/test_rasters.h"

namespace lumetra::pg {
namespace {

// A block whose scenes are only RPC validity boxes: that is all the grid needs.
PhotoBlock BoxBlock(std::initializer_list<std::pair<double, double>> centres, double halfDeg = 0.02) {
  PhotoBlock block;
  // UTM zone 33 north, whose central meridian is 15 degrees east, close to the scenes used here.
  block.epsg = 32633;
  block.heightsAboveSea = false;
  for (auto [lat, lon] : centres) {
    RpcModel r;
    r.latOff = lat;
    r.longOff = lon;
    r.latScale = halfDeg;
    r.longScale = -halfDeg;  // the sign of a scale does not matter
    BlockImage image;
    image.rpc = std::make_shared<const RpcModel>(r);
    block.images.push_back(image);
  }
  return block;
}

// Gives the same undulation everywhere and never fails, so a refusal in a test that uses it has
// another cause.
GeoidSampler ConstantGeoid(double n) {
  return [n](double, double, std::string*) { return std::optional<double>(n); };
}

TEST(AttachSatelliteGeo, RefusesBlocksItCannotPlace) {
  struct Case {
    std::function<void(PhotoBlock&)> setUp;
    std::string message;
  } cases[] = {
      {[](PhotoBlock& b) { b.epsg.reset(); }, "the satellite block has no CRS"},
      {[](PhotoBlock& b) { b.epsg = 4326; }, "the satellite block needs a projected CRS (metres), not EPSG:4326"},
      {[](PhotoBlock& b) { b.crsWkt = "PROJCS[nonsense"; }, "unknown CRS PROJCS[nonsense"},
      // A CRS text is never taken as a file to read.
      {[](PhotoBlock& b) { b.crsWkt = "/etc/hostname"; }, "unknown CRS /etc/hostname"},
      {[](PhotoBlock& b) { b.images.clear(); }, "no satellite scene in the block"},
  };
  // Each case spoils one thing in a block that would otherwise succeed. The block keeps EPSG 32633
  // in the two crsWkt cases, so they also show that a bad text is not quietly replaced by the
  // code.
  for (const Case& c : cases) {
    PhotoBlock block = BoxBlock({{45.1, 15.2}});
    c.setUp(block);
    std::string error;
    EXPECT_FALSE(AttachSatelliteGeo(block, ConstantGeoid(0), &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(block.geoGrid, nullptr);
  }
}

TEST(AttachSatelliteGeo, NodesMatchProj) {
  // The sampler's 99 would show up in the nodes if it were consulted; with ellipsoidal heights
  // they must stay 0.
  PhotoBlock block = BoxBlock({{45.1, 15.2}, {45.15, 15.3}});
  std::string error;
  ASSERT_TRUE(AttachSatelliteGeo(block, ConstantGeoid(99), &error)) << error;
  const GeoGrid& g = *block.geoGrid;
  EXPECT_FALSE(g.heightsAboveSea);
  EXPECT_EQ(g.step, 100);
  for (const GeoGrid::Node& n : g.nodes) ASSERT_EQ(n.z, 0);  // ellipsoidal heights

  // The expected values come from a separate transformation made through the C interface, with the
  // same axis order as the code under test.
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr), wgs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(utm, 32633);
  OSRImportFromEPSG(wgs, 4326);
  OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(utm, wgs);
  // First node, last node and one inside. Nodes are stored row by row: with 50 columns, i = 2 and
  // j = 3 is node 152.
  for (auto [i, j] : {std::pair{0, 0}, {g.columns - 1, g.rows - 1}, {g.columns / 3, g.rows / 2}}) {
    double x = g.x0 + i * g.step, y = g.y0 + j * g.step, z = 0;
    ASSERT_TRUE(OCTTransform(t, 1, &x, &y, &z));
    const GeoGrid::Node& n = g.nodes[static_cast<size_t>(j) * g.columns + i];
    EXPECT_DOUBLE_EQ(n.longitude, x);
    EXPECT_DOUBLE_EQ(n.latitude, y);
  }
  // The grid reaches 1000 m beyond every scene corner.
  double lon = 15.3 + 0.02, lat = 45.15 + 0.02, z = 0;
  OGRCoordinateTransformationH back = OCTNewCoordinateTransformation(wgs, utm);
  // Transforms in place: from here on lon and lat hold the easting and northing of the second
  // scene's north-east corner, which is why 1000 metres can be added to them.
  ASSERT_TRUE(OCTTransform(back, 1, &lon, &lat, &z));
  EXPECT_GE(g.x0 + (g.columns - 1) * g.step, lon + 1000);
  EXPECT_GE(g.y0 + (g.rows - 1) * g.step, lat + 1000);
  // Handles from the C interface have no owner and are released by hand.
  OCTDestroyCoordinateTransformation(t);
  OCTDestroyCoordinateTransformation(back);
  OSRDestroySpatialReference(utm);
  OSRDestroySpatialReference(wgs);
}

TEST(AttachSatelliteGeo, HeightsAboveSeaTakeTheGeoid) {
  // A small grid in the EGM2008 file layout: undulation 40 + latitude / 10.
  testing::TempFolder folder("attach_geoid");
  // Origin 10.25, 50.25 with half-degree pixels puts the centre of row y at latitude 50 - 0.5 * y.
  // The 720 columns go once round the globe and the 20 rows reach from 50 down to 40.5, which
  // takes in the scene at 45.1.
  const double gt[6] = {10.25, 0.5, 0, 50.25, 0, -0.5};
  const auto path = folder.path() / "egm.tif";
  // Row 10 lies at latitude 45 and stores 44.5.
  ASSERT_TRUE(testing::WriteTestRaster(path, 720, 20, 1, GDT_Float32, gt,
                                       [](int, int, int y) { return 40 + (50 - 0.5 * y) / 10; }));
  std::unique_ptr<GeoidGrid> geoid = GeoidGrid::Open(path);
  ASSERT_TRUE(geoid->Usable());
  PhotoBlock block = BoxBlock({{45.1, 15.2}});
  block.heightsAboveSea = true;
  std::string error;
  ASSERT_TRUE(AttachSatelliteGeo(
      block, [&](double lat, double lon, std::string* e) { return geoid->UndulationAt(lat, lon, e); },
      &error))
      << error;
  EXPECT_TRUE(block.geoGrid->heightsAboveSea);
  // The undulation is linear in latitude, so linear interpolation between rows adds no error of
  // its own. Float32 values near 44 are about 4e-6 apart, well inside the tolerance.
  for (const GeoGrid::Node& n : block.geoGrid->nodes) ASSERT_NEAR(n.z, 40 + n.latitude / 10, 1e-4);
}

// Without the EGM2008 grid installed, a block with heights above the sea fails with
// a message that names the missing file, and keeps everything it had.
TEST(AttachSatelliteGeo, MissingGeoidNamesTheFileAndLosesNothing) {
  // The expected message appears just where no grid is installed, so the test is skipped
  // elsewhere.
  if (GeoidAvailable()) GTEST_SKIP() << "a real geoid grid is installed";
  PhotoBlock block = BoxBlock({{45.1, 15.2}});
  ASSERT_TRUE(AttachSatelliteGeo(block, ConstantGeoid(0), nullptr));  // ellipsoidal first
  const std::shared_ptr<const GeoGrid> first = block.geoGrid;
  block.heightsAboveSea = true;
  // Copied after heightsAboveSea is set, so the comparisons below cover what the failing call did
  // and not the test's own change.
  const PhotoBlock before = block;
  std::string error;
  // The overload without a sampler, which turns to the process's own geoid grid.
  EXPECT_FALSE(AttachSatelliteGeo(block, &error));
  EXPECT_EQ(error, "the EGM2008 geoid is needed for heights above the sea: "
                   "the EGM2008 geoid grid is missing: " + GeoidGridPath().string());
  EXPECT_EQ(block.geoGrid, first);
  EXPECT_EQ(block.images, before.images);
  EXPECT_EQ(block.cameras, before.cameras);
  EXPECT_TRUE(block.heightsAboveSea);
  EXPECT_EQ(block.epsg, before.epsg);
}

TEST(AttachSatelliteGeo, WideAreasAndRepeatedCalls) {
  // Scenes 300 km apart in x: the 1024-node limit sets the spacing.
  PhotoBlock block = BoxBlock({{45.0, 13.1}, {45.0, 16.9}}, 0.001);
  ASSERT_TRUE(AttachSatelliteGeo(block, ConstantGeoid(0), nullptr));
  const GeoGrid& g = *block.geoGrid;
  // About 300 km plus the two margins, divided into 1023 intervals, comes to roughly 295 m instead
  // of the usual 100 m.
  EXPECT_GT(g.step, 290);
  EXPECT_LT(g.step, 310);
  EXPECT_EQ(g.columns, 1024);

  // Holding the old grid keeps it alive, so the new one cannot get the same address and the
  // pointer comparison is reliable.
  const auto first = block.geoGrid;
  ASSERT_TRUE(AttachSatelliteGeo(block, ConstantGeoid(0), nullptr));
  EXPECT_NE(block.geoGrid, first);  // replaced
  const auto second = block.geoGrid;
  // A geographic CRS makes the third call fail, and the grid from the second call must still be
  // there.
  block.epsg = 4326;
  EXPECT_FALSE(AttachSatelliteGeo(block, ConstantGeoid(0), nullptr));
  EXPECT_EQ(block.geoGrid, second);
}

}  // namespace
}  // namespace lumetra::pg
