/*
 * Tests the geoid grid on rasters it writes itself, so no installed grid is needed. The fixture
 * fills a global one-degree raster from a formula and opens it, and its tests work out the
 * expected undulations from the same formula. They go from single positions to lists of points,
 * which are first carried from their own CRS to latitude and longitude, and then to lists that
 * must fail without changing a point. The last two tests do without the fixture: one opens files
 * the grid must refuse, the other goes through the process-wide functions.
 */
#include "pg/geoid.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "pg/test_rasters.h"

namespace lumetra::pg {
namespace {

// Global one-degree grid in the layout of the EGM2008 file: north-up, the first
// sample centred on (-180, 90), the last row on latitude -90.
float NodeValue(int column, int row) {
  // Column 190 is longitude 10 and row 45 is latitude 45. The lon / 20 term jumps at the 180
  // degree meridian, from 8.95 in column 359 to -9 in column 0, so a sample taken from the wrong
  // side of the seam shows at once.
  const double lon = -180.0 + column, lat = 90.0 - row;
  return static_cast<float>(30.0 * std::sin(lat * M_PI / 180) * std::cos(lon * M_PI / 180) +
                            lon / 20.0);
}

// Every test gets its own raster and an open grid on it. grid_ is declared after folder_, so it is
// destroyed first.
class GeoidGridTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests use grid_ without checking
  // it.
  void SetUp() override {
    // A geotransform names the outer corner of the first pixel, half a step before its centre:
    // -180.5 + 0.5 = -180 and 90.5 - 0.5 = 90. With 360 columns the last one is longitude 179, so
    // positions between 179 and 180 need column 0 as their right neighbour.
    const double gt[6] = {-180.5, 1.0, 0.0, 90.5, 0.0, -1.0};
    path_ = folder_.path() / "egm.tif";
    ASSERT_TRUE(testing::WriteTestRaster(path_, 360, 181, 1, GDT_Float32, gt,
                                         [](int, int x, int y) { return NodeValue(x, y); }));
    grid_ = GeoidGrid::Open(path_);
    ASSERT_TRUE(grid_->Usable()) << grid_->Message();
  }
  testing::TempFolder folder_{"geoid"};
  std::filesystem::path path_;
  std::unique_ptr<GeoidGrid> grid_;
};

TEST_F(GeoidGridTest, SamplesBilinearlyAndWrapsLongitude) {
  // Column is longitude + 180, row is 90 - latitude.
  const float n00 = NodeValue(190, 45), n01 = NodeValue(191, 45);  // lat 45, lon 10 and 11
  const float n10 = NodeValue(190, 46), n11 = NodeValue(191, 46);  // lat 44
  // The cases are a node, a point along one row, the middle of a cell (the mean of its four
  // nodes), a longitude one turn too far (370 is 10), and both poles, where there is no further
  // row beyond.
  struct Case {
    double lat, lon, expected;
  } cases[] = {
      {45.0, 10.0, n00},
      {45.0, 10.25, n00 + 0.25 * (n01 - n00)},
      {44.5, 10.5, 0.5 * (n00 + 0.5 * (n01 - n00)) + 0.5 * (n10 + 0.5 * (n11 - n10))},
      {45.0, 370.0, n00},
      {-90.0, 0.0, NodeValue(180, 180)},
      {90.0, 0.0, NodeValue(180, 0)},
  };
  for (const Case& c : cases) {
    std::optional<double> n = grid_->UndulationAt(c.lat, c.lon);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(n) << c.lat << " " << c.lon;
    EXPECT_NEAR(*n, c.expected, 1e-5) << c.lat << " " << c.lon;
  }
  // 180, 540 and -180 are one meridian and must give one value. Latitude 12.3 falls between rows
  // 77 and 78, so two rows take part.
  const double at180 = *grid_->UndulationAt(12.3, 180.0);
  EXPECT_DOUBLE_EQ(*grid_->UndulationAt(12.3, 540.0), at180);
  EXPECT_DOUBLE_EQ(*grid_->UndulationAt(12.3, -180.0), at180);
}

TEST_F(GeoidGridTest, RefusesPositionsOffTheGlobe) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN makes every ordered comparison false, so a test such as lat > 90 alone would let it
  // through. An infinite longitude cannot be wrapped, unlike the finite 370 above.
  for (auto [lat, lon] : {std::pair{90.5, 0.0}, {-90.1, 0.0}, {nan, 0.0}, {0.0, nan},
                          {0.0, std::numeric_limits<double>::infinity()}}) {
    // Fresh for each position, so a message left by the one before cannot pass the check.
    std::string error;
    EXPECT_FALSE(grid_->UndulationAt(lat, lon, &error));
    EXPECT_EQ(error, "latitude / longitude out of range");
  }
}

TEST_F(GeoidGridTest, LowersPointsGivenInAnyCrs) {
  // Latitude 45, longitude 10 and 11 are nodes; in UTM 32 north they are carried first.
  Vec3 a{10, 45, 100}, b{11, 45, 200};
  // UTM 32 north of latitude 45.2, longitude 10.25, by PROJ.
  OGRSpatialReference wgs, zone;
  wgs.importFromEPSG(4326);
  zone.importFromEPSG(32632);
  // Longitude first, as the grid expects its points; by default GDAL 3 takes EPSG:4326 with
  // latitude first.
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  zone.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs, &zone));
  Vec3 utm{10.25, 45.2, 300};
  // Overwrites x and y with easting and northing; z stays 300.
  ASSERT_TRUE(toUtm->Transform(1, &utm.x, &utm.y));
  Vec3* geographic[] = {&a, &b};
  GeoidStats stats;
  std::string error;
  ASSERT_TRUE(grid_->UndulationsAt("EPSG:4326", geographic, &stats, &error)) << error;
  // The undulation here is 30 * sin 45 * cos 10 + 0.5, about 21.39, so z goes from 100 to about
  // 78.61.
  EXPECT_NEAR(a.z, 100 - NodeValue(190, 45), 1e-5);
  EXPECT_NEAR(b.z, 200 - NodeValue(191, 45), 1e-5);
  EXPECT_EQ(stats.count, 2);
  EXPECT_NEAR(stats.mean, (NodeValue(190, 45) + NodeValue(191, 45)) / 2, 1e-5);
  // Exact equality can be asked for: the undulation at a node is a 32-bit float, and taking it
  // from 100 or 200 in double loses no bits.
  EXPECT_EQ(stats.minimum, std::min(100 - a.z, 200 - b.z));

  Vec3* projected[] = {&utm};
  ASSERT_TRUE(grid_->UndulationsAt("EPSG:32632", projected, &stats, &error)) << error;
  // Here the undulation changes by about 0.36 m per degree of latitude, so 1e-6 m leaves room for
  // roughly 0.3 m of north-south error from the way to UTM and back.
  EXPECT_NEAR(utm.z, 300 - *grid_->UndulationAt(45.2, 10.25), 1e-6);

  // An empty list succeeds, and the count must be set to 0 over what the call before left in
  // stats.
  ASSERT_TRUE(grid_->UndulationsAt("EPSG:4326", {}, &stats, &error));
  EXPECT_EQ(stats.count, 0);
}

TEST_F(GeoidGridTest, ObliqueMercatorWktIsRepairedBeforeItIsRead) {
  // The ESRI form of the Malayan RSO: PROJ reads "Oblique_Mercator" but cannot
  // carry a point of it back to latitude / longitude.
  const std::string esri =
      R"(PROJCS["Kertau_RSO_Malaya_Meters",GEOGCS["GCS_Kertau",DATUM["D_Kertau",)"
      R"(SPHEROID["Everest_1830_Modified",6377304.063,300.8017]],PRIMEM["Greenwich",0.0],)"
      R"(UNIT["Degree",0.0174532925199433]],PROJECTION["Oblique_Mercator"],)"
      R"(PARAMETER["False_Easting",804671.0],PARAMETER["False_Northing",0.0],PARAMETER["Scale_Factor",0.99984],)"
      R"(PARAMETER["Azimuth",323.0257905],PARAMETER["Longitude_Of_Center",102.25],)"
      R"(PARAMETER["Latitude_Of_Center",4.0],UNIT["Meter",1.0]])";
  std::string hotine = esri;
  // The search includes the closing quote and bracket so that it hits the PROJECTION entry, but
  // only the 16 letters of the name are replaced.
  hotine.replace(hotine.find("Oblique_Mercator\"]"), 16, "Hotine_Oblique_Mercator_Azimuth_Center");
  // Where PROJ puts latitude 3, longitude 101.5 in the plane of the named projection.
  OGRSpatialReference wgs, rso;
  wgs.importFromEPSG(4326);
  ASSERT_EQ(rso.importFromWkt(hotine.c_str()), OGRERR_NONE);
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  rso.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toRso(OGRCreateCoordinateTransformation(&wgs, &rso));
  // OGRCreateCoordinateTransformation returns null when it finds no way between the two systems.
  ASSERT_TRUE(toRso);
  Vec3 p{101.5, 3.0, 50};
  ASSERT_TRUE(toRso->Transform(1, &p.x, &p.y));
  Vec3* points[] = {&p};
  std::string error;
  // The point was placed with the Hotine name but is handed over with the ESRI text, so it gets
  // back to longitude 101.5, latitude 3 only if the repair picks the same projection.
  ASSERT_TRUE(grid_->UndulationsAt(esri, points, nullptr, &error)) << error;
  EXPECT_NEAR(p.z, 50 - *grid_->UndulationAt(3.0, 101.5), 1e-4);
}

TEST_F(GeoidGridTest, FailedListsChangeNoPoint) {
  // The bad latitude, 95, stands in the middle: code that lowered points as it went would already
  // have changed the first two.
  std::vector<Vec3> points = {{10, 45, 1}, {11, 45, 2}, {12, 95, 3}, {13, 45, 4}, {14, 45, 5}};
  const std::vector<Vec3> before = points;
  std::vector<Vec3*> refs;
  // The pointers lead into the vector, so it must not grow after this.
  for (Vec3& p : points) refs.push_back(&p);
  std::string error;
  EXPECT_FALSE(grid_->UndulationsAt("EPSG:4326", refs, nullptr, &error));
  EXPECT_EQ(error, "latitude / longitude out of range");
  EXPECT_EQ(points, before);
  // The list still holds latitude 95, yet the CRS is what gets reported: it is read before any
  // point is sampled.
  EXPECT_FALSE(grid_->UndulationsAt("epsg:4326", refs, nullptr, &error));
  EXPECT_EQ(error, "the CRS of the heights is not readable: epsg:4326");
  EXPECT_EQ(points, before);

  // In UTM 33 north the third point cannot be carried to latitude / longitude.
  std::vector<Vec3> utm = {{500000, 5000000, 1}, {501000, 5000000, 2},
                           {std::numeric_limits<double>::infinity(), 5000000, 3},
                           {502000, 5000000, 4}, {503000, 5000000, 5}};
  const std::vector<Vec3> utmBefore = utm;
  std::vector<Vec3*> utmRefs;
  for (Vec3& p : utm) utmRefs.push_back(&p);
  EXPECT_FALSE(grid_->UndulationsAt("EPSG:32633", utmRefs, nullptr, &error));
  EXPECT_EQ(error, "a point could not be carried to latitude / longitude");
  EXPECT_EQ(utm, utmBefore);

  // A site grid tied to no datum has no road to latitude / longitude.
  const std::string local = R"(LOCAL_CS["site grid",LOCAL_DATUM["site",0],UNIT["metre",1]])";
  // The text is readable as a CRS, so the failure comes one stage later, and before the infinite
  // easting in the list is reached.
  EXPECT_FALSE(grid_->UndulationsAt(local, utmRefs, nullptr, &error));
  EXPECT_EQ(error, "no transformation from " + local + " to latitude / longitude");
  EXPECT_EQ(utm, utmBefore);
}

// Open returns an object for a bad file too, and later sampling repeats the message it kept.
TEST(GeoidGrid, UnusableFilesNameThemselves) {
  testing::TempFolder folder("geoid_bad");
  const auto missing = folder.path() / "none.tif";
  const auto text = folder.path() / "text.tif";
  { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not a raster", f); std::fclose(f); }
  const auto rotated = folder.path() / "rotated.tif";
  // The third coefficient, 0.1, shifts longitude with every row, so a column no longer stands for
  // one longitude.
  const double gt[6] = {-180.5, 1.0, 0.1, 90.5, 0.0, -1.0};
  ASSERT_TRUE(testing::WriteTestRaster(rotated, 8, 8, 1, GDT_Float32, gt,
                                       [](int, int, int) { return 1.0; }));
  const auto flat = folder.path() / "flat.tif";  // a zero sample step
  // With a step of 0 all columns share one longitude, and dividing by the step could not yield a
  // column.
  const double flatGt[6] = {-180.5, 0.0, 0.0, 90.5, 0.0, -1.0};
  ASSERT_TRUE(testing::WriteTestRaster(flat, 8, 8, 1, GDT_Float32, flatGt,
                                       [](int, int, int) { return 1.0; }));
  const auto plain = folder.path() / "plain.tif";
  ASSERT_TRUE(testing::WriteTestRaster(plain, 8, 8, 1, GDT_Float32, nullptr,
                                       [](int, int, int) { return 1.0; }));
  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {missing, "the EGM2008 geoid grid is missing: " + missing.string()},
      {text, "the EGM2008 geoid grid is not readable: " + text.string()},
      {rotated, "the EGM2008 geoid grid is not readable: " + rotated.string()},
      {plain, "the EGM2008 geoid grid is not readable: " + plain.string()},
      {flat, "the EGM2008 geoid grid is not readable: " + flat.string()},
  };
  for (const Case& c : cases) {
    auto grid = GeoidGrid::Open(c.path);
    EXPECT_FALSE(grid->Usable());
    EXPECT_EQ(grid->Message(), c.message);
    std::string error;
    // The position itself is valid, so the error can only come from the grid.
    EXPECT_FALSE(grid->UndulationAt(10, 10, &error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(GeoidGrid, ProcessGridLivesBesideTheProgram) {
  const auto path = GeoidGridPath();
  EXPECT_EQ(path.filename(), "us_nga_egm08_25.tif");
  EXPECT_EQ(path.parent_path().filename(), "proj");
  // The skip leaves the test here: the path is checked on every machine, the missing-grid answers
  // only where no file is installed.
  if (std::filesystem::exists(path)) GTEST_SKIP() << "a real grid is installed at " << path;
  EXPECT_FALSE(GeoidAvailable());
  std::string error;
  EXPECT_FALSE(GeoidUndulationAt(45, 10, &error));
  EXPECT_EQ(error, "the EGM2008 geoid grid is missing: " + path.string());
}

}  // namespace
}  // namespace lumetra::pg
