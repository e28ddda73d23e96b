#include "pg/geo_grid.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <ogr_srs_api.h>

namespace lumetra::pg {
namespace {

// A linear node function: latitude and longitude change with Y and X, undulation
// with both; bilinear interpolation reproduces it exactly.
std::optional<GeoGrid::Node> LinearNode(double x, double y) {
  return GeoGrid::Node{45 + y * 1e-5, 15 + x * 2e-5, 40 + x * 1e-3 - y * 2e-3};
}

TEST(GeoGrid, BuildsNodesOverTheArea) {
  std::string error;
  std::optional<GeoGrid> g = BuildGeoGrid(1000, 2000, 3000, 3000, 100, LinearNode, &error);
  ASSERT_TRUE(g) << error;
  EXPECT_EQ(g->columns, 21);
  EXPECT_EQ(g->rows, 11);
  EXPECT_EQ(g->step, 100);
  EXPECT_FALSE(g->heightsAboveSea);
  ASSERT_EQ(g->nodes.size(), 21u * 11u);
  const GeoGrid::Node last = *LinearNode(3000, 3000);
  EXPECT_EQ(g->nodes.back().latitude, last.latitude);
  EXPECT_EQ(g->nodes.back().longitude, last.longitude);

  // A side that would need more than 1024 nodes gets a wider spacing.
  std::optional<GeoGrid> wide = BuildGeoGrid(0, 0, 500000, 1000, 100, LinearNode);
  ASSERT_TRUE(wide);
  EXPECT_DOUBLE_EQ(wide->step, 500000.0 / 1023);
  EXPECT_EQ(wide->columns, 1024);
  EXPECT_EQ(wide->rows, 4);  // ceil(1000 / spacing) + 1
}

TEST(GeoGrid, RefusesEmptyAreasAndFailedNodes) {
  const double inf = std::numeric_limits<double>::infinity();
  for (auto [minX, maxX, step] : {std::tuple{0.0, 0.0, 100.0}, {10.0, 0.0, 100.0}, {0.0, 10.0, 0.0},
                                  {0.0, inf, 100.0}, {0.0, 10.0, inf},
                                  {-1e308, 1e308, 100.0}}) {  // finite ends, a span beyond double
    std::string error;
    EXPECT_FALSE(BuildGeoGrid(minX, 0, maxX, 10, step, LinearNode, &error));
    EXPECT_EQ(error, "geo grid: empty area");
  }
  int calls = 0;
  auto failing = [&](double x, double y) -> std::optional<GeoGrid::Node> {
    ++calls;
    if (x > 250 && y > 150) return std::nullopt;
    return LinearNode(x, y);
  };
  std::string error;
  EXPECT_FALSE(BuildGeoGrid(0, 0, 1000, 1000, 100, failing, &error));
  EXPECT_EQ(error, "geo grid: the coordinate transformation failed at 300.000000 200.000000");
  EXPECT_EQ(calls, 11 * 2 + 4);  // rows outer: stops at the first failing node
}

TEST(GeoGrid, InterpolatesAndExtrapolatesLinearly) {
  GeoGrid g = *BuildGeoGrid(0, 0, 1000, 500, 100, LinearNode);
  for (auto [x, y] : {std::pair{300.0, 200.0}, {333.3, 250.7}, {1050.0, 200.0}, {-75.0, 620.0}}) {
    const GeoGrid::Node n = g.Interpolate(x, y), e = *LinearNode(x, y);
    EXPECT_NEAR(n.latitude, e.latitude, 1e-12) << x << " " << y;
    EXPECT_NEAR(n.longitude, e.longitude, 1e-12);
    EXPECT_NEAR(n.z, e.z, 1e-9);
  }
  // Exactly at a node: that node.
  const GeoGrid::Node& node = g.nodes[3 * g.columns + 4];
  const GeoGrid::Node at = g.Interpolate(400, 300);
  EXPECT_EQ(at.latitude, node.latitude);
  EXPECT_EQ(at.longitude, node.longitude);
  EXPECT_EQ(at.z, node.z);

  std::optional<Vec2> p = g.Locate(node.latitude, node.longitude);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 400, 1e-7);
  EXPECT_NEAR(p->y, 300, 1e-7);
  EXPECT_FALSE(GeoGrid{}.Locate(45, 15));

  // A position or target that is not a number reads no node outside the grid:
  // the value is not a number, and nothing is located.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GeoGrid::Node n = g.Interpolate(nan, 200);
  EXPECT_TRUE(std::isnan(n.latitude) && std::isnan(n.longitude) && std::isnan(n.z));
  EXPECT_TRUE(std::isnan(g.Interpolate(300, nan).latitude));
  EXPECT_FALSE(g.Locate(nan, node.longitude));
  EXPECT_FALSE(g.Locate(node.latitude, nan));
}

// Against PROJ: a grid of UTM zone 33 north carries positions to latitude and
// longitude, and back, as PROJ does, to well under a millimetre.
class GeoGridProjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utm_ = OSRNewSpatialReference(nullptr);
    wgs_ = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(utm_, 32633), OGRERR_NONE);
    ASSERT_EQ(OSRImportFromEPSG(wgs_, 4326), OGRERR_NONE);
    OSRSetAxisMappingStrategy(utm_, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs_, OAMS_TRADITIONAL_GIS_ORDER);
    toGeo_ = OCTNewCoordinateTransformation(utm_, wgs_);
    toUtm_ = OCTNewCoordinateTransformation(wgs_, utm_);
    ASSERT_TRUE(toGeo_ && toUtm_);
  }
  void TearDown() override {
    OCTDestroyCoordinateTransformation(toGeo_);
    OCTDestroyCoordinateTransformation(toUtm_);
    OSRDestroySpatialReference(utm_);
    OSRDestroySpatialReference(wgs_);
  }
  std::optional<GeoGrid::Node> Node(double x, double y) const {
    double lon = x, lat = y, z = 0;
    if (!OCTTransform(toGeo_, 1, &lon, &lat, &z)) return std::nullopt;
    return GeoGrid::Node{lat, lon, 0};
  }
  OGRSpatialReferenceH utm_ = nullptr, wgs_ = nullptr;
  OGRCoordinateTransformationH toGeo_ = nullptr, toUtm_ = nullptr;
};

TEST_F(GeoGridProjTest, MatchesProjBothWays) {
  auto node = [this](double x, double y) { return Node(x, y); };
  std::optional<GeoGrid> g = BuildGeoGrid(480000, 4990000, 520000, 5020000, 100, node);
  ASSERT_TRUE(g);
  const std::pair<double, double> cases[] = {
      {480000, 4990000}, {500000, 5000000}, {481234.5, 5019876.5}, {519999.9, 4990000.1},
      {500050, 5005050}, {507777.7, 4999999.9}, {490321.1, 5012345.6},
  };
  for (auto [x, y] : cases) {
    const GeoGrid::Node n = g->Interpolate(x, y);
    const GeoGrid::Node truth = *Node(x, y);
    // Bilinear over 100 m cells: within 3e-9 degrees, about 0.3 mm.
    EXPECT_NEAR(n.latitude, truth.latitude, 3e-9) << x << " " << y;
    EXPECT_NEAR(n.longitude, truth.longitude, 3e-9) << x << " " << y;

    std::optional<Vec2> p = g->Locate(truth.latitude, truth.longitude);
    ASSERT_TRUE(p) << x << " " << y;
    double px = truth.longitude, py = truth.latitude, pz = 0;
    ASSERT_TRUE(OCTTransform(toUtm_, 1, &px, &py, &pz));
    EXPECT_NEAR(p->x, px, 3e-4) << x << " " << y;
    EXPECT_NEAR(p->y, py, 3e-4) << x << " " << y;
  }
}

}  // namespace
}  // namespace lumetra::pg
