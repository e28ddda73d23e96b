// gisvex's layer reader on Shapefiles and GeoPackages of Fiona, pyshp and
// pyogrio. Figures from shared/data/gis/SOURCES.md: Fiona's tests (counts and
// bounds), pyshp's README (counts, Z values) and pyogrio's fixture notes.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "base/process.h"
#include "tests/support/shared_data.h"
#include "tools/gisvex/gis_reader.h"

namespace lumetra::gisvex {
namespace {

struct ReadOutcome {
  int64_t features = 0;
  std::vector<GisFeatureRecord> records;
  std::array<double, 3> min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max()};
  std::array<double, 3> max{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::lowest()};
};

// The program's own path: survey the layers, then read every work item.
ReadOutcome ReadLayers(const std::filesystem::path& path) {
  GDALAllRegister();
  ReadOutcome out;
  GisConvertOptions options;
  options.input = path.string();
  GDALDataset* ds = static_cast<GDALDataset*>(
      GDALOpenEx(options.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  EXPECT_TRUE(ds) << path;
  if (!ds) return out;
  const LayerSurvey survey = SurveyLayers(ds, options, nullptr);
  GDALClose(ds);
  LayerReaderContext context(options, nullptr, survey.expected);
  for (LayerReadResult& r : ReadAllItems(survey.items, context)) {
    EXPECT_EQ(r.error, "") << path;
    out.features += r.featuresRead;
    for (GisFeatureRecord& f : r.features) {
      for (const GisPart& part : f.parts)
        for (size_t i = 0; i + 2 < part.xyz.size(); i += 3)
          for (int k = 0; k < 3; ++k) {
            out.min[k] = std::min(out.min[k], part.xyz[i + k]);
            out.max[k] = std::max(out.max[k], part.xyz[i + k]);
          }
      out.records.push_back(std::move(f));
    }
  }
  return out;
}

TEST(RealGis, FeatureCountsAndBoundsPublishedBySources) {
  struct Case {
    const char* file;
    int64_t features;
    bool hasBounds;
    double minX, minY, maxX, maxY;  // the published extent
    double tolerance;
  } cases[] = {
      // Fiona tests: len == 67, bounds (-113.564247, 37.068981, -104.970871, 41.996277).
      {"fiona/coutwildrnp.shp", 67, true, -113.564247, 37.068981, -104.970871, 41.996277, 1e-6},
      // Fiona docs data: 48 polygons, extent (-8.621390, 49.911700) - (1.749440, 60.844400):
      // the extent the GeoPackage stores, rounded, so the vertices lie within 1e-4 of it.
      {"fiona/test_uk.gpkg", 48, true, -8.621390, 49.911700, 1.749440, 60.844400, 1e-4},
      // pyshp README: len(sf) == 663.
      {"pyshp/blockgroups.shp", 663, false, 0, 0, 0, 0, 0},
      // Grenada, extent (-62.006587, 11.786000) - (-61.173214, 12.596653).
      {"fiona/gre.shp", 1, true, -62.006587, 11.786000, -61.173214, 12.596653, 1e-6},
      {"pyshp/NullTest.shp", 3, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::SharedFile(std::string("data/gis/") + c.file);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    const ReadOutcome r = ReadLayers(path);
    EXPECT_EQ(r.features, c.features);
    if (!c.hasBounds) continue;
    EXPECT_NEAR(r.min[0], c.minX, c.tolerance);
    EXPECT_NEAR(r.min[1], c.minY, c.tolerance);
    EXPECT_NEAR(r.max[0], c.maxX, c.tolerance);
    EXPECT_NEAR(r.max[1], c.maxY, c.tolerance);
  }
}

// pyshp README: linez.shp is one record of three parts whose vertices are
// (1,5,18) (5,5,20) (5,1,22) (3,3,0) (1,1,0) | (3,2,0) (2,6,0) | (3,2,15)
// (2,6,13) (1,9,14): the heights reach the drawing.
TEST(RealGis, PolylineZHeightsOfPyshp) {
  LUMETRA_REQUIRE_SHARED(path, "data/gis/pyshp/linez.shp");
  const ReadOutcome r = ReadLayers(path);
  ASSERT_EQ(r.features, 1);
  std::vector<std::vector<double>> parts;
  for (const auto& f : r.records)
    for (const auto& p : f.parts) parts.push_back(p.xyz);
  const std::vector<std::vector<double>> expected = {
      {1, 5, 18, 5, 5, 20, 5, 1, 22, 3, 3, 0, 1, 1, 0}, {3, 2, 0, 2, 6, 0}, {3, 2, 15, 2, 6, 13, 1, 9, 14}};
  EXPECT_EQ(parts, expected);
}

// pyogrio line_zm.gpkg: one LineString ZM (-123.210798458304 48.9861498642401 0 0,
// -95.0352956582186 49.0147638313549 0 0).
TEST(RealGis, GeoPackageLineZM) {
  LUMETRA_REQUIRE_SHARED(path, "data/gis/pyogrio/line_zm.gpkg");
  const ReadOutcome r = ReadLayers(path);
  ASSERT_EQ(r.features, 1);
  ASSERT_EQ(r.records.size(), 1u);
  ASSERT_EQ(r.records[0].parts.size(), 1u);
  const std::vector<double>& xyz = r.records[0].parts[0].xyz;
  ASSERT_EQ(xyz.size(), 6u);
  EXPECT_NEAR(xyz[0], -123.210798458304, 1e-9);
  EXPECT_NEAR(xyz[1], 48.9861498642401, 1e-9);
  EXPECT_NEAR(xyz[3], -95.0352956582186, 1e-9);
  EXPECT_NEAR(xyz[4], 49.0147638313549, 1e-9);
  EXPECT_EQ(xyz[2], 0);
  EXPECT_EQ(xyz[5], 0);
}

// The attributes of every feature against ogrinfo's listing of the same file:
// the same fields in field order, null ones left out, booleans, 16- and 64-bit
// integers, 32- and 64-bit reals and dates of the same value. ogrinfo prints
// reals with the field's width and dates with solidi, so numbers compare as
// numbers and a date as its digits.
std::vector<std::vector<std::pair<std::string, std::string>>> OgrinfoAttributes(const std::filesystem::path& path) {
  std::vector<std::vector<std::pair<std::string, std::string>>> records;
  const base::ProcessResult r = base::RunProcess({"ogrinfo", "-al", "-q", path.string()});
  EXPECT_TRUE(r.Succeeded()) << r.errors;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      records.emplace_back();
      continue;
    }
    const size_t type = line.find(" ("), equals = line.find(") = ");
    if (records.empty() || line.rfind("  ", 0) != 0 || type == std::string::npos || equals == std::string::npos)
      continue;
    std::string value = line.substr(equals + 4);
    if (value != "(null)") records.back().emplace_back(line.substr(2, type - 2), value);
  }
  return records;
}

bool SameValue(const std::string& ours, const std::string& theirs) {
  char* end = nullptr;
  const double a = std::strtod(ours.c_str(), &end);
  const bool oursNumber = !ours.empty() && *end == 0;
  const double b = std::strtod(theirs.c_str(), &end);
  if (oursNumber && !theirs.empty() && *end == 0) return a == b;
  std::string date = theirs;  // ogrinfo's 2014/12/03 is our 2014-12-03
  if (date.size() >= 10 && date[4] == '/' && date[7] == '/') date[4] = date[7] = '-';
  return ours == date;
}

TEST(RealGis, AttributesAsOgrinfoListsThem) {
  if (base::RunProcess({"ogrinfo", "--version"}).exitCode != 0) GTEST_SKIP() << "no ogrinfo";
  for (const char* name : {"data/gis/pyogrio/test_gpkg_nulls.gpkg", "data/gis/pyshp/NullTest.shp",
                           "data/gis/fiona/coutwildrnp.shp", "data/gis/fiona/test_uk.gpkg"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = testing::SharedFile(name);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << name;
    const ReadOutcome r = ReadLayers(path);
    const auto expected = OgrinfoAttributes(path);
    ASSERT_EQ(r.records.size(), expected.size());  // every feature of these files has a geometry
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto& ours = r.records[i].attributes;
      ASSERT_EQ(ours.size(), expected[i].size()) << "feature " << i;
      for (size_t k = 0; k < ours.size(); ++k) {
        EXPECT_EQ(ours[k].first, expected[i][k].first) << "feature " << i;
        EXPECT_TRUE(SameValue(ours[k].second, expected[i][k].second))
            << "feature " << i << " " << ours[k].first << ": " << ours[k].second << " / " << expected[i][k].second;
      }
    }
  }
}

}  // namespace
}  // namespace lumetra::gisvex
