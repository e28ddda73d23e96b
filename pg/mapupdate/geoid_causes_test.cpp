/*
 * Checks the geoid causes against small synthetic rasters whose undulation is linear in longitude,
 * so the expected values can be worked out by hand. WriteGrid and Measures build the input, and
 * files go into a TestFolder. The EGM2008 checks split on pg::GeoidAvailable(): with a grid
 * installed the values are compared with the geoid service, otherwise the refusals are tested. The
 * MapSystem tests write a MapCorrection to a file, load it and check conversions and refusals.
 */
#include "pg/mapupdate/geoid_causes.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "pg/geoid.h"
#include "pg/mapupdate/map_system.h"
#include "tests/support/test_folder.h"

namespace lumetra::mapupdate {
namespace {

namespace fs = std::filesystem;

// A geographic grid over 10..12 E, 44..46 N at 0.1 degree whose undulation
// is base + slope * (longitude - 10) metres.
std::string WriteGrid(const fs::path& path, double base, double slope) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 21, 21, 1, GDT_Float32, nullptr);
  // The origin lies half a cell outside 10 E, 46 N so that cell centres fall on whole tenths:
  // column 5 is centred on 9.95 + 5.5 * 0.1 = 10.5 E.
  double gt[6] = {9.95, 0.1, 0, 46.05, 0, -0.1};
  GDALSetGeoTransform(ds, gt);
  GDALSetProjection(ds, "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]");
  std::vector<float> values(21 * 21);
  // Every row gets the same values, so the latitude of a measure does not affect the expected
  // undulation.
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 21; ++c) values[r * 21 + c] = static_cast<float>(base + slope * (c * 0.1));
  GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 21, 21, values.data(), 21, 21, GDT_Float32, 0, 0);
  GDALClose(ds);
  return path.string();
}

std::vector<MapMeasure> Measures(std::initializer_list<std::pair<double, double>> lonLat) {
  std::vector<MapMeasure> out;
  for (auto [lon, lat] : lonLat) {
    MapMeasure m;
    m.x = lon, m.y = lat;
    out.push_back(m);
  }
  return out;
}

TEST(GeoidCauses, GridPairsGiveEveryOrderedDifference) {
  TestFolder dir;
  // At 10.5 E the three grids hold 41, 45 and 29.5 m; at 11.0 E they hold 42, 45 and 29 m.
  const std::vector<GeoidGrid> grids = {{"A", WriteGrid(dir / "a.tif", 40, 2)},
                                        {"B", WriteGrid(dir / "b.tif", 45, 0)},
                                        {"C", WriteGrid(dir / "c.tif", 30, -1)}};
  const auto measures = Measures({{10.5, 45.0}, {11.0, 44.5}});
  std::string note;
  const auto causes = BuildKnownCauses(measures, "EPSG:4326", false, grids, &note);
  ASSERT_EQ(causes.size(), 6u);
  const char* names[] = {"geoide: carta A, modello B", "geoide: carta A, modello C", "geoide: carta B, modello A",
                         "geoide: carta B, modello C", "geoide: carta C, modello A", "geoide: carta C, modello B"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(causes[i].name, names[i]);
  // A at 10.5 E is 41 m, B 45 m: carta A, modello B = 41 - 45.
  EXPECT_NEAR(causes[0].values[0], -4.0, 1e-4);
  EXPECT_NEAR(causes[2].values[1], 45.0 - 42.0, 1e-4);
  EXPECT_TRUE(note.empty());

  // One grid: no pair. No grid and no EGM2008: nothing, and nothing to say.
  EXPECT_TRUE(BuildKnownCauses(measures, "EPSG:4326", false, {grids[0]}, &note).empty());
  // EGM2008 is asked for here, but the empty CRS skips the lookup before it can fail, so note
  // stays empty.
  EXPECT_TRUE(BuildKnownCauses(measures, "", true, {}, &note).empty());
  EXPECT_TRUE(note.empty());
}

TEST(GeoidCauses, AnUnreadableOrTooSmallGridDropsEveryGridCause) {
  TestFolder dir;
  const std::string a = WriteGrid(dir / "a.tif", 40, 2);
  std::string note;
  // Grid A is readable and is sampled first; the missing B still leaves no cause at all.
  EXPECT_TRUE(BuildKnownCauses(Measures({{10.5, 45.0}}), "EPSG:4326", false,
                               {{"A", a}, {"B", (dir / "missing.tif").string()}}, &note)
                  .empty());
  EXPECT_EQ(note, "griglia non leggibile: " + (dir / "missing.tif").string());
  // Within half a cell of the edge is outside.
  EXPECT_TRUE(BuildKnownCauses(Measures({{9.97, 45.0}}), "EPSG:4326", false, {{"A", a}, {"B", a}}, &note).empty());
  EXPECT_EQ(note, "punto fuori dalla griglia " + a);
  std::vector<double> values;
  std::string error;
  EXPECT_FALSE(SampleGeoidGrid(a, "not a crs", Measures({{10.5, 45.0}}), values, &error));
  EXPECT_EQ(error, "trasformazione verso la griglia fallita");
  // Projected measures reach the geographic grid through the CRS.
  // 118 km east of UTM 32's central meridian (9 E) at 45 N is about 10.5 E.
  ASSERT_TRUE(SampleGeoidGrid(a, "EPSG:32632", Measures({{618000, 5000000}}), values, &error)) << error;
  // The grid rises 2 m per degree, so 0.05 m allows 0.025 degrees, about 2 km at this latitude:
  // enough to show that the reprojection happened, not how precise it is.
  EXPECT_NEAR(values[0], 41.0, 0.05);
}

TEST(GeoidCauses, OnlyEgm2008CausesAreComputedAtVertices) {
  // The 7 is a marker: a refused call must leave the vector untouched.
  std::vector<double> values = {7};
  EXPECT_FALSE(GeoidKnown("geoide: carta A, modello B", "EPSG:4326")({{10, 45, 0}}, values));
  EXPECT_FALSE(GeoidKnown("carta sull'ellissoide (EGM2008)", "")({{10, 45, 0}}, values));
  // This label is long enough to pass the length test, so it is the absence of EGM2008 that
  // refuses it.
  EXPECT_FALSE(GeoidKnown("(EGM96)", "EPSG:4326")({{10, 45, 0}}, values));
  EXPECT_EQ(values, std::vector<double>{7});
  EXPECT_EQ(GeoidCauseSign("carta sull'ellissoide (EGM2008)"), -1);
  EXPECT_EQ(GeoidCauseSign("modello sull'ellissoide (EGM2008)"), 1);
  EXPECT_EQ(GeoidCauseSign("Carta sull'ellissoide (EGM2008)"), 1);  // the test of the start is exact
  if (pg::GeoidAvailable()) {
    // A grid is installed beside the tests: every label naming EGM2008 is
    // computed, -N for a map on the ellipsoid, +N otherwise.
    pg::Vec3 p{10.5, 45.0, 0};
    pg::Vec3* points[] = {&p};
    ASSERT_TRUE(pg::GeoidUndulationsAt("EPSG:4326", points, nullptr, nullptr));
    // The service lowers z = 0 by N, so the sign is turned back to get N itself.
    const double n = -p.z;
    // The height of 100 must not enter the result, since GeoidKnown looks the geoid up at z = 0.
    const std::vector<MapPoint> vertices = {{10.5, 45.0, 100}};
    for (const auto& [label, sign] : {std::pair<const char*, double>{"carta sull'ellissoide (EGM2008)", -1},
                                      {"modello sull'ellissoide (EGM2008)", 1}, {"EGM2008", 1}}) {
      ASSERT_TRUE(GeoidKnown(label, "EPSG:4326")(vertices, values)) << label;
      ASSERT_EQ(values.size(), 1u);
      EXPECT_NEAR(values[0], sign * n, 1e-9) << label;
    }
    std::string note;
    const auto causes = BuildKnownCauses(Measures({{10.5, 45.0}}), "EPSG:4326", true, {}, &note);
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(causes[0].name, "carta sull'ellissoide (EGM2008)");
    EXPECT_NEAR(causes[0].values[0], -n, 1e-9);
    EXPECT_EQ(causes[1].name, "modello sull'ellissoide (EGM2008)");
    EXPECT_NEAR(causes[1].values[0], n, 1e-9);
    return;
  }
  // Without the grid an EGM2008 cause cannot be computed either.
  EXPECT_FALSE(GeoidKnown("EGM2008", "EPSG:4326")({{10, 45, 0}}, values));
  EXPECT_EQ(values, std::vector<double>{7});
  std::string note;
  EXPECT_TRUE(BuildKnownCauses(Measures({{10.5, 45.0}}), "EPSG:4326", true, {}, &note).empty());
  // Only the start of the message is compared, so its tail is free to vary.
  EXPECT_EQ(note.rfind("geoide EGM2008 non disponibile: the EGM2008 geoid grid is missing: ", 0), 0u) << note;
}

MapCorrection HeightProportional() {
  MapCorrection c;
  c.crs = "EPSG:32632";
  c.height.valid = true;
  c.height.terms = Constant | Tilt | Focal;
  // One coefficient per column, in TermRow order: constant, tilt along x, tilt along y, and metres
  // per 100 m of height above zMean.
  c.height.raw = {0.4, 0.2, -0.1, 0.003};
  c.height.x0 = 1000, c.height.y0 = 2000, c.height.halfSize = 1000, c.height.zMean = 300;
  return c;
}

TEST(MapSystem, ConvertsBothWaysAndHoldsTheHeightAtTheAreaBorder) {
  TestFolder dir;
  MapCorrection c = HeightProportional();
  c.plan.valid = true;
  c.plan.a = {1.5, 1.0001, 0.0002, -0.7, -0.0002, 1.0001};
  c.plan.cx = 1000, c.plan.cy = 2000;
  ASSERT_TRUE(WriteMapCorrection((dir / "c.json").string(), c));
  MapSystem system;
  std::string error;
  ASSERT_TRUE(system.Load((dir / "c.json").string(), &error)) << error;
  EXPECT_TRUE(system.active);
  EXPECT_TRUE(system.gridValues.empty());
  double x = 1300, y = 1800, z = 450;
  system.MapToWorld(x, y, z);
  // Without this, a conversion that does nothing would pass the round trip below.
  EXPECT_NE(z, 450);
  system.WorldToMap(x, y, z);
  EXPECT_NEAR(x, 1300, 1e-6);
  EXPECT_NEAR(y, 1800, 1e-6);
  EXPECT_NEAR(z, 450, 1e-6);
  // 5 km out: the value at the border of the area (1.25 half sizes), no extrapolation.
  EXPECT_DOUBLE_EQ(system.HeightAt(6000, 2000, 300), HeightCorrectionAt(system.correction.height, 2250, 2000, 300, 0));
  // Inactive: nothing moves.
  system.Clear();
  x = 1300, y = 1800, z = 450;
  system.MapToWorld(x, y, z);
  EXPECT_EQ(std::make_tuple(x, y, z), std::make_tuple(1300.0, 1800.0, 450.0));
}

TEST(MapSystem, RefusesWhatItCannotCompute) {
  TestFolder dir;
  MapSystem system;
  std::string error;
  MapCorrection empty;
  // Writing an empty correction succeeds; it is Load that refuses it.
  ASSERT_TRUE(WriteMapCorrection((dir / "empty.json").string(), empty));
  EXPECT_FALSE(system.Load((dir / "empty.json").string(), &error));
  EXPECT_EQ(error, "la correzione non contiene nulla da applicare");
  MapCorrection pair = HeightProportional();
  pair.height.known = "geoide: carta A, modello B";
  ASSERT_TRUE(WriteMapCorrection((dir / "pair.json").string(), pair));
  EXPECT_FALSE(system.Load((dir / "pair.json").string(), &error));
  EXPECT_EQ(error, "la correzione contiene una causa nota (geoide: carta A, modello B) che qui non si sa calcolare");
  EXPECT_FALSE(system.active);
  // With the geoid installed this cause can be computed, so the refusal below is expected only
  // without it.
  if (pg::GeoidAvailable()) return;
  MapCorrection egm = HeightProportional();
  egm.height.known = "carta sull'ellissoide (EGM2008)";
  ASSERT_TRUE(WriteMapCorrection((dir / "egm.json").string(), egm));
  EXPECT_FALSE(system.Load((dir / "egm.json").string(), &error));
  EXPECT_EQ(error.rfind("geoide non disponibile: ", 0), 0u) << error;
}

}  // namespace
}  // namespace lumetra::mapupdate
