#include <fcntl.h>
#include <gdal_priv.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json.h"

#include "pg/e57_file.h"
#include "pg/octree_reader.h"
#include "pg/octree_records.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/node_output.h"
#include "tools/octor/node_tree.h"
#include "tools/octor/octor_run.h"
#include "tools/octor/out_of_core.h"
#include "tools/octor/outlier_scan.h"
#include "tools/octor/raster_stack.h"
#include "tools/octor/scan_poses.h"
#include "tools/octor/spacing_sampler.h"
#include "tools/octor/test_las.h"

namespace lumetra::octree {
namespace {

namespace fs = std::filesystem;
using testing::RasterTestPoints;
using testing::Scratch;
using testing::WriteTestLas;

// Every point of an octree in world coordinates, with its colour, intensity and class.
struct Cloud {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 5>> attributes;
  nlohmann::json meta;
  std::string error;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  bool Has(double x, double y, double z, double tolerance) const {
    for (const auto& p : xyz)
      if (std::abs(p[0] - x) <= tolerance && std::abs(p[1] - y) <= tolerance && std::abs(p[2] - z) <= tolerance)
        return true;
    return false;
  }
};

Cloud ReadCloud(const fs::path& output) {
  Cloud c;
  pg::OctreeReader reader;
  if (!reader.Open(output / "octree", &c.error)) return c;
  c.meta = nlohmann::json::parse(std::ifstream(output / "octree" / "octree_metadata.json"));
  reader.ReadAllNodes(
      [&](int32_t, const pg::TilePointData& t) {
        for (size_t i = 0; i < t.positions.size() / 3; ++i) {
          std::array<double, 3> p;
          for (int a = 0; a < 3; ++a) {
            p[a] = t.positions[3 * i + a] + reader.sceneOrigin[a];
            c.lo[a] = std::min(c.lo[a], p[a]);
            c.hi[a] = std::max(c.hi[a], p[a]);
          }
          c.xyz.push_back(p);
          c.attributes.push_back({t.colours.empty() ? -1 : t.colours[3 * i], t.colours.empty() ? -1 : t.colours[3 * i + 1],
                                  t.colours.empty() ? -1 : t.colours[3 * i + 2],
                                  t.intensities.empty() ? -1 : t.intensities[i], t.classes.empty() ? -1 : t.classes[i]});
        }
        return true;
      },
      &c.error, 1);
  return c;
}

int Build(const std::vector<std::string>& args) { return RunOctor(args); }

// One input built out of core with the given thread count, read back; the
// octree is removed. A failed build leaves the cloud's error set.
Cloud BuildAndRead(const fs::path& input, const char* threads) {
  const fs::path out = Scratch("octor_real");
  Cloud cloud;
  if (Build({"--input", input.string(), "--output", out.string(), "--threads", threads}) != 0) {
    cloud.error = "the build of " + input.string() + " failed";
  } else {
    cloud = ReadCloud(out);
  }
  fs::remove_all(out);
  return cloud;
}

// Every readable LAS and E57 file of ../shared/data, built out of core: every
// point is in the octree, within the bounds the reference gives, and the
// reference points are there. Figures: las/SOURCES.md (the header table's
// point counts and boxes, PDAL's check_p0_p1_p2 and check_p100, the
// collector's true bounds of simple1_3.las, whose header holds raw integers)
// and e57/SOURCES.md (recordCount, declared cartesianBounds where there are
// any, PDAL's E57ReaderTest points). The other files are refused below.
TEST(OutOfCoreBuild, RealFilesKeepEveryPoint) {
  struct Case {
    const char* file;
    uint64_t points;
    double lo[3], hi[3];
    std::vector<std::array<double, 3>> known;  // points that must be in the octree
  };
  const Case cases[] = {
      {"las/liblas/1.2-with-color.las", 1065, {635619.85, 848899.70, 406.59}, {638982.55, 853535.43, 586.38},
       {{637012.24, 849028.31, 431.66}, {636896.33, 849087.70, 446.39}, {636784.74, 849106.66, 426.71},
        {636661.06, 849854.13, 424.90}}},
      {"las/laspy/1_4_w_evlr.las", 1000, {1694038.446, 1816492.706, 5592.749917}, {1694539.677, 1816497.976, 5599.069687}, {}},
      {"las/laspy/autzen.las", 106, {635616.31, 848977.79, 407.35}, {638864.6, 853362.37, 536.84}, {}},
      {"las/laspy/autzen_geo_proj.las", 106, {635616.31, 848977.79, 407.35}, {638864.6, 853362.37, 536.84}, {}},
      {"las/laspy/extrabytes.las", 1065, {635619.85, 848899.7, 406.59}, {638982.55, 853535.43, 586.38}, {}},
      {"las/laspy/file_with_both_wkt_and_geotiff_vlrs.las", 25408, {2445180, 604300, 1352.7}, {2445239.99, 604339.98, 1403.96}, {}},
      {"las/laspy/simple.las", 1065, {635619.85, 848899.7, 406.59}, {638982.55, 853535.43, 586.38}, {}},
      {"las/laspy/simple1_1.las", 1065, {635619.85, 848899.7, 406.59}, {638982.55, 853535.43, 586.38}, {}},
      {"las/laspy/simple1_3.las", 999, {-235434.519, 5800843.145, 265.094}, {-234935.841, 5800946.249, 273.811}, {}},
      {"las/laspy/simple1_4.las", 22600, {1, 1, 44}, {226, 100, 254}, {}},
      {"las/laspy/test1_4.las", 1000, {1694038.446, 1816492.706, 5592.749917}, {1694539.677, 1816497.976, 5599.069686}, {}},
      {"las/laspy/vegetation_1_3.las", 10683, {-98451.205, -55975.417, -81460.091}, {-98447.447, -55969.405, -81455.203}, {}},
      {"las/liblas/1.0_0.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.0_1.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.1_0.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.1_1.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.2_0.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.2_1.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.2_2.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/1.2_3.las", 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}, {}},
      {"las/liblas/certainty3d-color-utm-feet-navd88.las", 10126, {6326651.02, 2067603.044, 2627.154184}, {6330335.818, 2071980.613, 3102.064652}, {}},
      {"las/liblas/srs.las", 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}, {}},
      {"las/liblas/srs_utm17.las", 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}, {}},
      {"las/liblas/srs_vertcs.las", 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}, {}},
      {"las/pdal/autzen_autzen-bmx-2010.las", 829, {194472.82, 259222.19, 422.93}, {194506.92, 259264.09, 434.51}, {}},
      {"las/pdal/autzen_autzen-bmx-2023.las", 687, {194472.8, 259222.74, 423.62}, {194507.61, 259264.6, 439.11}, {}},
      {"las/pdal/las_1.2-empty-geotiff-vlrs.las", 43, {-25.79175, -15.9695, -13.1125}, {211.08525, 81.46075, 3.28325}, {}},
      {"las/pdal/las_4_6_crop.las", 23875, {1639600, 1454500.02, 7077.92}, {1639799.98, 1454700, 7139.7}, {}},
      {"las/pdal/las_bad_vlr_count.las", 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}, {}},
      {"las/pdal/las_epsg_4326.las", 5380, {-94.6834654, 31.0367341, 39.0810002}, {-94.6606311, 31.0473291, 78.1190002}, {}},
      {"las/pdal/las_gps-time-nan.las", 1, {0, 0, 0}, {0, 0, 0}, {}},
      {"las/pdal/las_hextest.las", 8, {0, 0, 0}, {2, 2.31, 0}, {}},
      {"las/pdal/las_mvk-thin.las", 6280, {2045001.76, 1267501.19, 95.79}, {2049993.92, 1272499.79, 228.73}, {}},
      {"las/pdal/las_permutations_1.0_0.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.0_1.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.1_0.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.1_1.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.2_0.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.2_1.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.2_2.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_permutations_1.2_3.las", 1, {470692.44, 4602888.9, 16}, {470692.44, 4602888.9, 16}, {}},
      {"las/pdal/las_test_epsg_4326_axis.las", 10, {39.0126, -83.4276, 170.58}, {39.0126, -83.4275, 170.76}, {}},
      {"las/pdal/las_test_utm16.las", 10, {809327.6839, 4324249.478, 170.58}, {809331.8966, 4324251.741, 170.76}, {}},
      {"las/pdal/las_utm17.las", 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}, {}},
      {"las/pdal/las_wontcompress3.las", 1000, {768321.06, 2028734.533, 104.98}, {768376.937, 2028768.078, 113.03}, {}},
      {"e57/pdal/A4.e57", 4, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {{-44.300098, -1.132100, 0.335800}, {-44.506901, -0.886000, 0.328600}}},
      {"e57/pdal/A4_moved.e57", 4, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/pdal/B2.e57", 2, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/pdal/A_B.e57", 6, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {{-44.300098, -1.132100, 0.335800}}},
      {"e57/pdal/A_merged_B.e57", 6, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/pdal/A_moved_B.e57", 6, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/pdal/A_B_different_dims.e57", 2, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/libE57Format-test-data/reference/bunnyDouble.e57", 30571, {-0.094689, 0.040011, -0.061873}, {0.061009, 0.187321, 0.058799}, {}},
      {"e57/libE57Format-test-data/reference/bunnyInt32.e57", 30571, {-0.094689, 0.040011, -0.061873}, {0.061009, 0.187321, 0.058799}, {}},
      {"e57/libE57Format-test-data/3rdParty/las2e57/ColourRepresentation.e57", 153, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {}},
      {"e57/libE57Format-test-data/self/ColouredCubeDouble.e57", 7680, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
      {"e57/libE57Format-test-data/self/ColouredCubeFloat.e57", 7680, {-1e9, -1e9, -1e9}, {1e9, 1e9, 1e9}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(input, std::string("data/") + c.file);
    const Cloud cloud = BuildAndRead(input, "3");
    ASSERT_TRUE(cloud.error.empty()) << cloud.error;
    EXPECT_EQ(cloud.xyz.size(), c.points);
    EXPECT_EQ(cloud.meta["sourcePointCount"], c.points);
    // Stored as float offsets from a node corner: within a millimetre at these extents.
    const double tolerance = 1e-3 + 1e-7 * std::max(std::abs(c.hi[0]), std::abs(c.hi[1]));
    for (int a = 0; a < 3; ++a) {
      EXPECT_GE(cloud.lo[a], c.lo[a] - tolerance) << "axis " << a;
      EXPECT_LE(cloud.hi[a], c.hi[a] + tolerance) << "axis " << a;
    }
    for (const auto& p : c.known) EXPECT_TRUE(cloud.Has(p[0], p[1], p[2], tolerance)) << p[0] << " " << p[1];
  }
}

// A header box written from the coordinates before they were rounded to the
// file's scale misses the points by less than a step: the header is right and
// places the octree (las_test_utm16.las: header minimum x 809327.6839, points
// from 809327.68 at a step of 0.01, las/SOURCES.md). A header of raw integers
// (simple1_3.las) is still replaced by the points' own box.
TEST(OutOfCoreBuild, HeaderBoxesMissedByRoundingAreKept) {
  struct Case {
    const char* file;
    bool recovered;
    double originX;
  } cases[] = {{"las/pdal/las_test_utm16.las", false, 809327.6839}, {"las/laspy/simple1_3.las", true, -235434.519}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(input, std::string("data/") + c.file);
    const Cloud cloud = BuildAndRead(input, "2");
    ASSERT_TRUE(cloud.error.empty()) << cloud.error;
    EXPECT_EQ(cloud.meta["originBoundsRecovered"], c.recovered);
    EXPECT_NEAR(cloud.meta["sceneOrigin"]["x"].get<double>(), c.originX, 1e-4);
  }
}

// The attributes of real files survive the build: colour, intensity and
// class of every point of a LAS file, as its records hold them made 8-bit by
// the build's rules (16-bit colour / 257, intensity shifted so that its 99.5th
// percentile fits a byte); the E57 points that PDAL's E57ReaderTest describes
// (e57/SOURCES.md: A4 point 0 pure green with intensity 0, A_B's last point
// full green and full intensity, A_B_different_dims' colourless first scan and
// the colour of its second) carry those values in the octree.
TEST(OutOfCoreBuild, RealFilesKeepTheirAttributes) {
  using Attributes = std::array<int, 5>;
  auto build = [](const fs::path& input) {
    const fs::path out = Scratch("octor_attr");
    EXPECT_EQ(Build({"--input", input.string(), "--output", out.string(), "--threads", "2"}), 0);
    Cloud cloud = ReadCloud(out);
    fs::remove_all(out);
    return cloud;
  };
  for (const char* file : {"las/liblas/1.2-with-color.las", "las/laspy/simple1_4.las", "las/laspy/test1_4.las",
                           "las/pdal/autzen_autzen-bmx-2010.las", "las/pdal/las_4_6_crop.las",
                           "las/liblas/certainty3d-color-utm-feet-navd88.las"}) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(input, std::string("data/") + file);
    pg::LasFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(input, &error)) << error;
    std::vector<pg::LasPoint> points;
    ASSERT_TRUE(reader.Read(0, reader.info().pointCount, points, &error)) << error;
    const bool rgb = reader.info().hasRgb;
    uint16_t maxColour = 0;
    std::vector<uint32_t> histogram(65536, 0);
    for (const pg::LasPoint& p : points) {
      if (rgb) maxColour = std::max({maxColour, p.red, p.green, p.blue});
      ++histogram[p.intensity];
    }
    const uint64_t target = static_cast<uint64_t>(0.995 * static_cast<double>(points.size()));
    uint32_t p995 = 0;
    for (uint64_t sum = 0; p995 < 65535; ++p995)
      if ((sum += histogram[p995]) >= target) break;
    int shift = 0;
    while (shift < 8 && (p995 >> shift) > 255) ++shift;
    std::multiset<Attributes> expected;
    for (const pg::LasPoint& p : points) {
      auto to8 = [&](uint16_t v) { return maxColour > 255 ? v / 257 : std::min<int>(v, 255); };
      expected.insert({rgb ? to8(p.red) : -1, rgb ? to8(p.green) : -1, rgb ? to8(p.blue) : -1,
                       std::min(p.intensity >> shift, 255), p.classification});
    }
    const Cloud cloud = build(input);
    ASSERT_TRUE(cloud.error.empty()) << cloud.error;
    const std::multiset<Attributes> stored(cloud.attributes.begin(), cloud.attributes.end());
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored == expected) << "colour, intensity or class changed on the way into the octree";
  }

  struct Known {
    double x, y, z;
    Attributes attributes;  // red, green, blue, intensity; class -1: any
  };
  auto has = [](const Cloud& cloud, const Known& k) {
    for (size_t i = 0; i < cloud.xyz.size(); ++i) {
      const auto& p = cloud.xyz[i];
      if (std::abs(p[0] - k.x) > 1e-4 || std::abs(p[1] - k.y) > 1e-4 || std::abs(p[2] - k.z) > 1e-4) continue;
      const auto& a = cloud.attributes[i];
      if (a[0] == k.attributes[0] && a[1] == k.attributes[1] && a[2] == k.attributes[2] && a[3] == k.attributes[3])
        return true;
    }
    return false;
  };
  LUMETRA_REQUIRE_SHARED(a4, "data/e57/pdal/A4.e57");
  EXPECT_TRUE(has(build(a4), {-44.300098, -1.132100, 0.335800, {0, 255, 0, 0, -1}}));
  LUMETRA_REQUIRE_SHARED(ab, "data/e57/pdal/A_B.e57");
  const Cloud abCloud = build(ab);
  ASSERT_EQ(abCloud.xyz.size(), 6u);
  EXPECT_GE(std::count_if(abCloud.attributes.begin(), abCloud.attributes.end(),
                          [](const Attributes& a) { return a[1] == 255 && a[3] == 255; }),
            1);
  LUMETRA_REQUIRE_SHARED(dims, "data/e57/pdal/A_B_different_dims.e57");
  std::multiset<std::array<int, 3>> colours;
  for (const Attributes& a : build(dims).attributes) colours.insert({a[0], a[1], a[2]});
  EXPECT_EQ(colours, (std::multiset<std::array<int, 3>>{{0, 0, 0}, {19018 / 257, 23644 / 257, 13878 / 257}}));
}

// Scans are placed by their poses: a file of two scans holds the points of
// the two single-scan files (PDAL's E57ReaderTest: A_B = A4 + B2,
// A_moved_B = A4_moved + B2); colours come through as stored.
TEST(OutOfCoreBuild, E57ScansArePosed) {
  LUMETRA_REQUIRE_SHARED(dir, "data/e57/pdal");
  auto points = [&](const std::string& name) {
    std::multiset<std::array<long long, 3>> set;
    std::string error;
    EXPECT_TRUE(pg::e57src::StreamFile(
        dir / name,
        [&](const pg::e57src::SourcePoint& p) {
          set.insert({std::llround(p.x * 1e4), std::llround(p.y * 1e4), std::llround(p.z * 1e4)});
          return true;
        },
        &error))
        << error;
    return set;
  };
  auto merged = points("A4.e57");
  for (const auto& p : points("B2.e57")) merged.insert(p);
  EXPECT_EQ(points("A_B.e57"), merged);
  auto moved = points("A4_moved.e57");
  for (const auto& p : points("B2.e57")) moved.insert(p);
  EXPECT_EQ(points("A_moved_B.e57"), moved);
  EXPECT_NE(points("A4_moved.e57"), points("A4.e57"));

  pg::e57src::Probe probe;
  std::string error;
  ASSERT_TRUE(pg::e57src::ProbeFile(dir / "A4.e57", probe, &error)) << error;
  EXPECT_EQ(probe.pointCount, 4u);
  EXPECT_TRUE(probe.hasRgb);
  EXPECT_EQ(probe.maxColour, 255);  // A4's point 0 is pure green, stored as 0..255
  int seen = 0;
  pg::e57src::StreamFile(
      dir / "A4.e57",
      [&](const pg::e57src::SourcePoint& p) {
        if (seen++ == 0) {
          EXPECT_EQ(p.red, 0);
          EXPECT_EQ(p.green, 255);
          EXPECT_EQ(p.blue, 0);
        }
        return false;  // a stop asked by the caller is no failure
      },
      &error);
  EXPECT_EQ(seen, 1);
  // PDAL's E57ReaderTest: A_B_different_dims' first scan has no colour, the
  // first point of its second has RGB (19018, 23644, 13878) once PDAL scales
  // 0..255 onto 0..65535, that is (74, 92, 54) as stored.
  std::vector<std::array<int, 3>> colours;
  ASSERT_TRUE(pg::e57src::StreamFile(
      dir / "A_B_different_dims.e57",
      [&](const pg::e57src::SourcePoint& p) {
        colours.push_back({p.red, p.green, p.blue});
        return true;
      },
      &error))
      << error;
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(colours[1], (std::array<int, 3>{19018 / 257, 23644 / 257, 13878 / 257}));
}

// The alignment's pose file: its errors, and a station that moves a scan by a
// translation moves every point of it by that much. Image export of a file
// whose pinhole images have no focal length: nothing written, all counted as
// skipped.
TEST(ScanPoses, PoseFileAndImages) {
  const fs::path file = Scratch("octor_poses.json");
  struct Case {
    const char* text;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {R"({"version":1,"stations":[]})", " lists no stations"},
      {R"({"stations":[{"file":"a.e57","q":[1,0,0,0],"t":[0,0,0]}]})", ": expected version 1 with a \"stations\" array"},
      {R"({"version":1,"stations":[{"file":"a.e57","q":[1,0,0],"t":[0,0,0]}]})", ": a station lacks file, q[4] or t[3]"},
      {R"({"version":1,"stations":[{"file":"a.e57","q":[0,0,0,0.4],"t":[0,0,0]}]})", ": zero quaternion for a.e57"},
      {R"({"version":1,"stations":[{"file":"a.e57","q":[0,0,0,0.6],"t":[0,0,0]}]})", nullptr},
      {R"({"version":1,)", ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(file) << c.text;
    std::vector<pg::e57src::AlignmentStation> stations;
    std::string error;
    EXPECT_EQ(LoadPoseFile(file, stations, &error), c.message == nullptr);
    if (c.message) EXPECT_EQ(error.rfind("pose file " + file.string() + c.message, 0), 0u) << error;
    else EXPECT_EQ(stations.at(0).scan, 0);
  }
  fs::remove(file);

  LUMETRA_REQUIRE_SHARED(a4, "data/e57/pdal/A4.e57");
  auto first = [&]() {
    std::array<double, 3> p{};
    std::string error;
    pg::e57src::StreamFile(a4, [&](const pg::e57src::SourcePoint& s) { p = {s.x, s.y, s.z}; return false; }, &error);
    return p;
  };
  const auto before = first();
  pg::e57src::AlignmentStation moved;
  moved.file = "/elsewhere/A4.E57";
  moved.t[0] = 10;
  pg::e57src::SetAlignmentStations({moved});
  const auto after = first();
  pg::e57src::SetAlignmentStations({});
  EXPECT_NEAR(after[0] - before[0], 10, 1e-9);
  EXPECT_NEAR(after[1], before[1], 1e-9);

  LUMETRA_REQUIRE_SHARED(pinhole, "data/e57/libE57Format-test-data/self/PinholeImageWithDistortionParameters.e57");
  BuildOptions options;
  options.inputs = {pinhole};
  options.imagesDir = Scratch("octor_images");
  std::string error;
  ASSERT_TRUE(ExportInputImages(options, &error)) << error;
  const nlohmann::json index = nlohmann::json::parse(std::ifstream(options.imagesDir / "images.json"));
  EXPECT_EQ(index["images"].size(), 0u);
  EXPECT_EQ(index["skippedNonPinhole"], 3);
  fs::remove_all(options.imagesDir);
}

// A small E57 file with two scans without points (their guids and header
// poses) and the images2D section given, each image's JPEG bytes in a blob
// section of their own; `blobs[k]` replaces "@OFFSET k@" in the XML by the
// blob's physical offset; `scanBw` is the w of scan B's rotation as written.
void WriteImageE57(const fs::path& path, const std::string& images, const std::vector<std::string>& blobs,
                   const char* scanBw = "2") {
  auto physical = [](uint64_t logical) { return logical / 1020 * 1024 + logical % 1020; };
  std::string logical(48, '\0');
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e57Root type=\"Structure\" xmlns=\"http://www.astm.org/COMMIT/"
      "E57/2010-e57-v1.0\"><formatName type=\"String\"><![CDATA[ASTM E57 3D Imaging Data File]]></formatName>"
      "<data3D type=\"Vector\" allowHeterogeneousChildren=\"1\">"
      "<vectorChild type=\"Structure\"><guid type=\"String\"><![CDATA[scanA]]></guid><name type=\"String\">"
      "<![CDATA[A]]></name><pose type=\"Structure\"><rotation type=\"Structure\"><w type=\"Float\">"
      "0.70710678118654757</w><x type=\"Float\">0</x><y type=\"Float\">0</y><z type=\"Float\">0.70710678118654757</z>"
      "</rotation><translation type=\"Structure\"><x type=\"Float\">10</x><y type=\"Float\">0</y><z type=\"Float\">0"
      "</z></translation></pose></vectorChild>"
      "<vectorChild type=\"Structure\"><guid type=\"String\"><![CDATA[scanB]]></guid><name type=\"String\">"
      "<![CDATA[B]]></name><pose type=\"Structure\"><rotation type=\"Structure\"><w type=\"Float\">" +
      std::string(scanBw) + "</w><x type="
      "\"Float\">0</x><y type=\"Float\">0</y><z type=\"Float\">0</z></rotation><translation type=\"Structure\"><x "
      "type=\"Float\">1</x><y type=\"Float\">2</y><z type=\"Float\">3</z></translation></pose></vectorChild>"
      "</data3D><images2D type=\"Vector\" allowHeterogeneousChildren=\"1\">" +
      images + "</images2D></e57Root>";
  for (size_t k = 0; k < blobs.size(); ++k) {
    const std::string mark = "@OFFSET " + std::to_string(k) + "@";
    xml.replace(xml.find(mark), mark.size(), std::to_string(physical(logical.size())));
    std::string header(16, '\0');
    const uint64_t length = 16 + blobs[k].size();
    for (int b = 0; b < 8; ++b) header[8 + b] = static_cast<char>(length >> (8 * b));
    logical += header + blobs[k];
  }
  const uint64_t xmlLogical = logical.size();
  logical += xml;
  logical.resize((logical.size() + 1019) / 1020 * 1020, '\0');
  const uint64_t pages = logical.size() / 1020;
  auto put = [&](size_t at, uint64_t v) {
    for (int b = 0; b < 8; ++b) logical[at + b] = static_cast<char>(v >> (8 * b));
  };
  std::memcpy(logical.data(), "ASTM-E57", 8);
  put(8, 1);  // major 1, minor 0
  put(16, pages * 1024);
  put(24, physical(xmlLogical));
  put(32, xml.size());
  put(40, 1024);
  std::string bytes;
  for (uint64_t p = 0; p < pages; ++p) {
    bytes += logical.substr(p * 1020, 1020);
    const uint32_t crc = pg::e57src::PageChecksum(reinterpret_cast<const uint8_t*>(&logical[p * 1020]), 1020);
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(crc >> (24 - 8 * b));
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// One image of the fixture: a pinhole picture (JPEG blob k, 0.02 m lens on
// 10 µm pixels) or, when k < 0, a spherical one only.
std::string ImageXml(const char* name, const char* scanGuid, int k, const char* q, const char* t) {
  auto xyz = [](const char* tag, const char* values, const char* names) {
    std::string out = std::string("<") + tag + " type=\"Structure\">";
    std::istringstream in(values);
    for (const char* n = names; *n; ++n) {
      std::string v;
      in >> v;
      out += std::string("<") + *n + " type=\"Float\">" + v + "</" + *n + ">";
    }
    return out + "</" + tag + ">";
  };
  std::string out = std::string("<vectorChild type=\"Structure\"><name type=\"String\"><![CDATA[") + name +
                    "]]></name><sensorModel type=\"String\"><![CDATA[Kamera Ü]]></sensorModel>"
                    "<associatedData3DGuid type=\"String\"><![CDATA[" + scanGuid + "]]></associatedData3DGuid>"
                    "<pose type=\"Structure\">" + xyz("rotation", q, "wxyz") + xyz("translation", t, "xyz") + "</pose>";
  if (k < 0) {
    out += "<sphericalRepresentation type=\"Structure\"><imageHeight type=\"Integer\">4</imageHeight>"
           "<imageWidth type=\"Integer\">8</imageWidth></sphericalRepresentation>";
  } else {
    out += "<pinholeRepresentation type=\"Structure\"><jpegImage type=\"Blob\" fileOffset=\"@OFFSET " +
           std::to_string(k) + "@\" length=\"" + std::to_string(k == 0 ? 1500 : 700) + "\"/>"
           "<focalLength type=\"Float\">0.02</focalLength><imageHeight type=\"Integer\">300</imageHeight>"
           "<imageWidth type=\"Integer\">400</imageWidth><pixelHeight type=\"Float\">1e-05</pixelHeight>"
           "<pixelWidth type=\"Float\">1e-05</pixelWidth><principalPointX type=\"Float\">199.5</principalPointX>"
           "<principalPointY type=\"Float\">149.5</principalPointY></pinholeRepresentation>";
  }
  return out + "</vectorChild>";
}

// The pinhole images of an E57 input come out byte for byte under their own
// index (a spherical one left out keeps its number free), listed in
// images.json with their stored pose and camera; under an alignment they move
// with the scan they belong to.
TEST(ScanPoses, ImagesComeOutWithTheirPoseAndFollowTheAlignment) {
  const fs::path dir = Scratch("octor_image_export");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string jpeg0(1500, '\0'), jpeg2(700, '\0');
  for (size_t i = 0; i < jpeg0.size(); ++i) jpeg0[i] = static_cast<char>(i * 7 + 1);  // crosses a page
  for (size_t i = 0; i < jpeg2.size(); ++i) jpeg2[i] = static_cast<char>(255 - i);
  const fs::path input = dir / "Station.e57";
  WriteImageE57(input,
                ImageXml("front", "scanA", 0, "0.5 0.5 0.5 0.5", "11 1 1.5") +
                    ImageXml("pano", "scanA", -1, "1 0 0 0", "0 0 0") +
                    ImageXml("left", "scanB", 1, "0.8660254037844386 0.5 0 0", "4 5 6"),
                {jpeg0, jpeg2});
  BuildOptions options;
  options.inputs = {input};
  options.imagesDir = dir / "images";
  auto run = [&](std::string* error) {
    fs::remove_all(options.imagesDir);
    return ExportInputImages(options, error);
  };
  auto read = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  std::string error;
  ASSERT_TRUE(run(&error)) << error;
  EXPECT_EQ(read(options.imagesDir / "Station" / "img_000.jpg"), jpeg0);
  EXPECT_FALSE(fs::exists(options.imagesDir / "Station" / "img_001.jpg"));
  EXPECT_EQ(read(options.imagesDir / "Station" / "img_002.jpg"), jpeg2);
  const std::string text = read(options.imagesDir / "images.json");
  EXPECT_NE(text.find("Kamera Ü"), std::string::npos);  // UTF-8 as it is
  EXPECT_NE(text.back(), '\n');
  const nlohmann::ordered_json index = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : index.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"images", "poseConvention", "skippedNonPinhole", "version"}));
  EXPECT_EQ(index["skippedNonPinhole"], 1);
  EXPECT_EQ(index["version"], 1);
  ASSERT_EQ(index["images"].size(), 2u);
  const auto& front = index["images"][0];
  keys.clear();
  for (const auto& [key, value] : front.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "index", "name", "pinhole", "pose", "scanGuid", "sensorModel",
                                            "source"}));
  EXPECT_EQ(front["file"], "Station/img_000.jpg");
  EXPECT_EQ(front["source"], "Station.e57");
  EXPECT_EQ(front["name"], "front");
  EXPECT_EQ(front["scanGuid"], "scanA");
  EXPECT_DOUBLE_EQ(front["pinhole"]["fxPx"].get<double>(), 2000);
  EXPECT_DOUBLE_EQ(front["pinhole"]["fyPx"].get<double>(), 2000);
  EXPECT_EQ(front["pinhole"]["width"], 400);
  EXPECT_EQ(front["pinhole"]["principalPointPx"][0], 199.5);
  EXPECT_EQ(front["pose"]["t"], nlohmann::json({11, 1, 1.5}));
  EXPECT_EQ(index["images"][1]["index"], 2);
  EXPECT_EQ(index["images"][1]["file"], "Station/img_002.jpg");

  // A picture that cannot be made is not written; one cut short failed on the way.
  const std::string jpeg = (options.imagesDir / "Station" / "img_000.jpg").string();
  for (const auto& [step, code, message] :
       {std::tuple{base::AtomicWriteStep::kCreateTemp, EACCES, "cannot write " + jpeg + ": "},
        std::tuple{base::AtomicWriteStep::kReplace, EISDIR, "cannot write " + jpeg + ": "},
        std::tuple{base::AtomicWriteStep::kWriteTemp, ENOSPC, "write failed on " + jpeg + ": "}}) {
    base::InjectAtomicWriteFailure(step, code, 1, "img_000.jpg");
    EXPECT_FALSE(run(&error));
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }

  // Scan A keeps its header pose (its station's quaternion not normalised),
  // scan B moves by (5, 0, -1): its image moves with it and keeps its rotation.
  std::vector<pg::e57src::AlignmentStation> stations(3);
  stations[0].file = "station.E57";
  const double a[4] = {3 * 0.70710678118654757, 0, 0, 3 * 0.70710678118654757};
  std::copy(a, a + 4, stations[0].q);
  stations[0].t[0] = 10;
  stations[1].file = "/elsewhere/Station.e57";
  stations[1].scan = 1;
  const double b[3] = {6, 2, 2};
  std::copy(b, b + 3, stations[1].t);
  stations[2].file = "not-an-input.e57";
  pg::e57src::SetAlignmentStations(stations);
  const bool aligned = run(&error);
  pg::e57src::SetAlignmentStations({});
  ASSERT_TRUE(aligned) << error;
  const nlohmann::json moved = nlohmann::json::parse(read(options.imagesDir / "images.json"));
  const double expected[2][7] = {{0.5, 0.5, 0.5, 0.5, 11, 1, 1.5}, {0.8660254037844386, 0.5, 0, 0, 9, 5, 5}};
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(moved["images"][i]["pose"]["q"][k].get<double>(), expected[i][k], 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved["images"][i]["pose"]["t"][k].get<double>(), expected[i][4 + k], 1e-12);
  }

  // Scan B turned by 90 degrees about z around its own position: its image
  // turns about that position and its rotation is composed after its own.
  const double c45 = std::sqrt(0.5), c30 = std::sqrt(0.75);
  const double turn[4] = {c45, 0, 0, c45};
  std::copy(turn, turn + 4, stations[1].q);
  const double at[3] = {1, 2, 3};
  std::copy(at, at + 3, stations[1].t);
  pg::e57src::SetAlignmentStations(stations);
  const bool turned = run(&error);
  pg::e57src::SetAlignmentStations({});
  ASSERT_TRUE(turned) << error;
  const nlohmann::json left = nlohmann::json::parse(read(options.imagesDir / "images.json"))["images"][1]["pose"];
  const double q[4] = {c45 * c30, c45 * 0.5, c45 * 0.5, c45 * c30}, t[3] = {-2, 5, 6};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(left["q"][k].get<double>(), q[k], 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(left["t"][k].get<double>(), t[k], 1e-12);

  // An alignment without a pose for scan B, and an image of no scan.
  pg::e57src::SetAlignmentStations({stations[0]});
  EXPECT_FALSE(run(&error));
  EXPECT_EQ(error, "the alignment has no pose for scan 1 (\"B\") of Station.e57");
  WriteImageE57(input, ImageXml("lost", "scanC", 0, "1 0 0 0", "0 0 0"), {jpeg0});
  pg::e57src::SetAlignmentStations(stations);
  EXPECT_FALSE(run(&error));
  pg::e57src::SetAlignmentStations({});
  EXPECT_EQ(error, "image 0 of Station.e57 belongs to no scan of the file: it cannot follow the alignment");
  fs::remove_all(dir);
}

// A damaged image header costs its own picture only: it is left out under its
// number, and the file's points still read. A scan whose header cannot be read
// gives no correction: without an alignment the images come out, with one its
// images belong to no scan.
TEST(ScanPoses, DamagedHeadersCostTheirOwnImageOrScan) {
  const fs::path dir = Scratch("octor_image_damage");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string jpeg0(1500, 'a'), jpeg2(700, 'b');
  std::string bad = ImageXml("bad", "scanA", -1, "1 0 0 0", "0 0 0");
  bad.replace(bad.find("<sphericalRepresentation"), 0,
              "<pinholeRepresentation type=\"Structure\"><focalLength type=\"Float\">f=20mm</focalLength>"
              "</pinholeRepresentation>");
  const std::string images = ImageXml("front", "scanA", 0, "1 0 0 0", "1 2 3") + bad +
                             ImageXml("left", "scanB", 1, "1 0 0 0", "4 5 6");
  const fs::path input = dir / "Station.e57";
  BuildOptions options;
  options.inputs = {input};
  options.imagesDir = dir / "images";
  auto read = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  WriteImageE57(input, images, {jpeg0, jpeg2});
  std::string error;
  EXPECT_TRUE(pg::e57src::StreamFile(input, [](const pg::e57src::SourcePoint&) { return true; }, &error)) << error;
  ASSERT_TRUE(ExportInputImages(options, &error)) << error;
  EXPECT_EQ(read(options.imagesDir / "Station" / "img_000.jpg"), jpeg0);
  EXPECT_FALSE(fs::exists(options.imagesDir / "Station" / "img_001.jpg"));
  EXPECT_EQ(read(options.imagesDir / "Station" / "img_002.jpg"), jpeg2);
  nlohmann::json index = nlohmann::json::parse(read(options.imagesDir / "images.json"));
  EXPECT_EQ(index["skippedNonPinhole"], 1);
  ASSERT_EQ(index["images"].size(), 2u);
  EXPECT_EQ(index["images"][1]["name"], "left");

  fs::remove_all(options.imagesDir);
  WriteImageE57(input, images, {jpeg0, jpeg2}, "half");
  ASSERT_TRUE(ExportInputImages(options, &error)) << error;
  index = nlohmann::json::parse(read(options.imagesDir / "images.json"));
  ASSERT_EQ(index["images"].size(), 2u);
  EXPECT_EQ(index["images"][1]["pose"]["t"], nlohmann::json({4, 5, 6}));

  pg::e57src::AlignmentStation station;
  station.file = "Station.e57";
  pg::e57src::SetAlignmentStations({station});
  const bool aligned = ExportInputImages(options, &error);
  pg::e57src::SetAlignmentStations({});
  EXPECT_FALSE(aligned);
  EXPECT_EQ(error, "image 2 of Station.e57 belongs to no scan of the file: it cannot follow the alignment");
  fs::remove_all(dir);
}

// Files that cannot be read end with a message naming the reason: every LAZ
// and COPC file of ../shared/data/las (no LASzip here), the broken LAS files,
// and the E57 files with a bad page checksum or no valid point.
TEST(OutOfCoreBuild, BrokenAndCompressedFilesAreRefused) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"las/laspy/1_4_w_evlr.laz", "LAZ files cannot be read"},
      {"las/laspy/append-bug.laz", "LAZ files cannot be read"},
      {"las/laspy/autzen_trim.laz", "LAZ files cannot be read"},
      {"las/laspy/extra.laz", "LAZ files cannot be read"},
      {"las/laspy/fullwave.laz", "LAZ files cannot be read"},
      {"las/laspy/plane.laz", "LAZ files cannot be read"},
      {"las/laspy/simple.copc.laz", "LAZ files cannot be read"},
      {"las/laspy/simple.laz", "LAZ files cannot be read"},
      {"las/laspy/simple_with_page.copc.laz", "LAZ files cannot be read"},
      {"las/liblas/1.2-with-color.laz", "LAZ files cannot be read"},
      {"las/pdal/copc_lone-star.copc.laz", "LAZ files cannot be read"},
      {"las/pdal/las_no-points.las", "LAS preview invalid or empty"},
      {"las/pdal/las_garbage_nVariableLength.las", "LAS file truncated"},
      {"e57/libE57Format-test-data/self/bad-crc.e57", "checksum mismatch"},
      {"e57/libE57Format-test-data/self/empty.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/ZeroPoints.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/ZeroPointsInvalid.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/InvalidCVHeader.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/PinholeImageWithDistortionParameters.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/test filename äöü.e57", "E57 holds no valid points"},
      {"e57/libE57Format-test-data/self/测试点云.e57", "E57 holds no valid points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(input, std::string("data/") + c.file);
    pg::e57src::Probe probe;
    std::string error;
    if (std::string(c.file).ends_with(".e57")) {
      EXPECT_FALSE(pg::e57src::ProbeFile(input, probe, &error));
    } else {
      pg::LasFileReader reader;
      if (reader.Open(input, &error)) error = reader.info().pointCount == 0 ? "LAS preview invalid or empty" : "";
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // A pinhole image 9.2e18 pixels wide in the XML: left out before any conversion.
  {
    LUMETRA_REQUIRE_SHARED(wide, "repro/e57/ubsan-recordCount-to-long.e57");
    pg::e57src::Probe probe;
    std::string error;
    EXPECT_FALSE(pg::e57src::ProbeFile(wide, probe, &error));
    EXPECT_NE(error.find("E57 holds no valid points"), std::string::npos) << error;
  }
  // A truncated copy of a real E57 file: a message, not a crash.
  LUMETRA_REQUIRE_SHARED(bunny, "data/e57/libE57Format-test-data/reference/bunnyInt32.e57");
  const fs::path cut = Scratch("octor_cut.e57");
  fs::copy_file(bunny, cut, fs::copy_options::overwrite_existing);
  fs::resize_file(cut, 100'000);
  pg::e57src::Probe probe;
  std::string error;
  EXPECT_FALSE(pg::e57src::ProbeFile(cut, probe, &error));
  EXPECT_NE(error.find("E57 error reading"), std::string::npos) << error;
  fs::remove(cut);
}

// The out-of-core build gives the octree of the in-memory build: the same
// nodes in the same order with the same point counts, whether nodes are split
// by streaming (small chunk), whether the root pass finishes the root's
// children, and whether the node phase runs on one thread or several.
TEST(OutOfCoreBuild, SameOctreeAsInMemory) {
  std::vector<pg::LasPoint> points;
  for (int i = 0; i < 60'000; ++i) {
    pg::LasPoint p;
    p.x = 1000 + (i * 37 % 400) * 0.25;  // exact in float and in 0.001 steps
    p.y = 2000 + (i * 91 % 300) * 0.25;
    p.z = 50 + (i % 7) * 0.5 + (i % 5 == 0 ? 30 : 0);
    p.intensity = static_cast<uint16_t>(i % 200);
    p.classification = static_cast<uint8_t>(i % 3);
    p.red = 200;
    points.push_back(p);
  }
  const fs::path las = Scratch("octor_same.las");
  WriteTestLas(las, 2, points);
  auto records = [](const fs::path& out) {
    std::ifstream h(out / "octree" / "hierarchy.bin", std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(h), std::istreambuf_iterator<char>()};
    std::vector<std::array<uint32_t, 3>> r;
    namespace of = pg::octree_file;
    for (size_t at = of::kHierarchyHeaderSize; at + of::kNodeRecordSize <= b.size(); at += of::kNodeRecordSize) {
      const of::NodeRecord n = of::LoadNodeRecord(&b[at]);
      r.push_back({n.childMask, n.level, n.pointCount});
    }
    return r;
  };
  const fs::path a = Scratch("octor_same_mem"), b = Scratch("octor_same_ooc");
  ASSERT_EQ(Build({"--in-memory", "--grid", "8", "--input", las.string(), "--output", a.string()}), 0);
  const auto expected = records(a);
  ASSERT_GT(expected.size(), 20u);
  // A chunk of 2000 makes the root pass finish the root's children too (the
  // cloud holds more than four chunks); 100000 leaves them to the node phase.
  for (const auto& [threads, chunk] : {std::pair{"1", "2000"}, {"4", "2000"}, {"4", "100000"}, {"1", "100000"}}) {
    SCOPED_TRACE(std::string(threads) + " threads, chunk " + chunk);
    ASSERT_EQ(Build({"--grid", "8", "--chunk", chunk, "--threads", threads, "--input", las.string(), "--output",
                     b.string()}),
              0);
    EXPECT_EQ(records(b), expected);
    const Cloud cloud = ReadCloud(b);
    ASSERT_EQ(cloud.xyz.size(), points.size());
    EXPECT_FALSE(fs::exists(b / "octree" / "_tmp"));
    EXPECT_EQ(cloud.meta["pointCount"], points.size());
  }
  fs::remove_all(a);
  fs::remove_all(b);
  fs::remove(las);
}

// Inputs far apart are refused as separate places; inputs that lack an
// attribute the others carry get the substitutes: no colour is drawn from the
// intensity (grey), no intensity from the colour's luminance.
TEST(OutOfCoreBuild, PlacesAndSubstitutedAttributes) {
  std::vector<pg::LasPoint> a(50), b(50);
  for (int i = 0; i < 50; ++i) {
    a[i].x = i * 0.2;
    a[i].y = (i % 7) * 0.5;
    a[i].intensity = 100;
    b[i] = a[i];
    b[i].x += 2000;  // 2 km away from a 10 m cloud
    b[i].red = b[i].green = b[i].blue = 255;
  }
  const fs::path las0 = Scratch("octor_place0.las"), las1 = Scratch("octor_place1.las"), out = Scratch("octor_places");
  WriteTestLas(las0, 0, a);
  WriteTestLas(las1, 2, b);
  EXPECT_EQ(Build({"--input", las0.string(), "--input", las1.string(), "--output", out.string()}), 1);
  EXPECT_FALSE(fs::exists(out / "octree"));
  for (auto& p : b) p.x -= 1995;  // now beside the first
  WriteTestLas(las1, 2, b);
  // The in-memory build fills what a file lacks by the same rules.
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "out of core");
    std::vector<std::string> args = {"--input", las0.string(), "--input", las1.string(), "--output", out.string()};
    if (inMemory) args.push_back("--in-memory");
    ASSERT_EQ(Build(args), 0);
    const Cloud cloud = ReadCloud(out);
    ASSERT_EQ(cloud.xyz.size(), 100u);
    int grey = 0, white = 0;
    for (size_t i = 0; i < cloud.xyz.size(); ++i) {
      const auto& at = cloud.attributes[i];
      if (at[0] == 100 && at[1] == 100 && at[2] == 100 && at[3] == 100) ++grey;  // colour from intensity 100
      if (at[0] == 255 && at[3] == 100) ++white;  // the file's own intensity kept
    }
    EXPECT_EQ(grey, 50);
    EXPECT_EQ(white, 50);
    fs::remove_all(out);
  }
  fs::remove(las0);
  fs::remove(las1);
}


// Rasters made during a build and from the octree afterwards: every point is
// counted once, heights are above the scene origin, colour layers come only
// with colour.
TEST(Rasters, FromTheBuildAndFromAnOctree) {
  const std::vector<pg::LasPoint> points = RasterTestPoints();
  const fs::path las = Scratch("octor_raster.las"), out = Scratch("octor_raster_out");
  WriteTestLas(las, 0, points);
  ASSERT_EQ(Build({"--input", las.string(), "--output", out.string(), "--raster-out", (out / "r1").string(),
                   "--raster-res", "2", "--origin", "0,0,100"}),
            0);
  ASSERT_EQ(Build({"--raster-from-octree", (out / "octree" / "octree_metadata.json").string(), "--raster-out",
                   (out / "r2").string(), "--raster-res", "2"}),
            0);
  GDALAllRegister();
  for (const char* folder : {"r1", "r2"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(fs::exists(out / folder / "red.tif"));  // no colour in the cloud
    EXPECT_TRUE(fs::exists(out / folder / "preview_zstd.tif"));
    auto read = [&](const char* layer) {
      GDALDataset* d = static_cast<GDALDataset*>(GDALOpen((out / folder / layer).c_str(), GA_ReadOnly));
      std::vector<float> v;
      if (!d) return v;
      v.resize(static_cast<size_t>(d->GetRasterXSize()) * d->GetRasterYSize());
      EXPECT_EQ(d->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, d->GetRasterXSize(), d->GetRasterYSize(), v.data(),
                                              d->GetRasterXSize(), d->GetRasterYSize(), GDT_Float32, 0, 0),
                CE_None);
      GDALClose(d);
      return v;
    };
    double sum = 0;
    for (const float c : read("count.tif")) sum += c > 0 ? c : 0;
    EXPECT_EQ(sum, 400);
    const std::vector<float> minz = read("minz.tif");
    ASSERT_FALSE(minz.empty());
    EXPECT_NEAR(*std::min_element(minz.begin(), minz.end(), [](float a, float b) {
      return (a == -9999 ? 1e9f : a) < (b == -9999 ? 1e9f : b);
    }), 2.5, 1e-4);
  }

  // A full disk while the rasters are made again (a file-size limit of 256
  // bytes, below any of them): a failure with the reason, and every raster of
  // the earlier run as it was.
  auto files = [](const fs::path& folder) {
    std::map<std::string, std::string> content;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      content[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return content;
  };
  const auto before = files(out / "r2");
  const auto full = ::lumetra::testing::RunInChild(
      [&] {
        return Build({"--raster-from-octree", (out / "octree").string(), "--raster-out", (out / "r2").string(),
                      "--raster-res", "2"});
      },
      {.fileSize = 256});
  EXPECT_EQ(full.code, 1) << full.output;
  EXPECT_NE(full.output.find("octor: failed writing " + (out / "r2" / "count.tif").string()), std::string::npos)
      << full.output;
  EXPECT_EQ(full.output.find("[octor] done"), std::string::npos);
  EXPECT_EQ(files(out / "r2"), before);
  fs::remove_all(out);
  fs::remove(las);
}

// Rasters from an octree named by the build's output folder follow the
// metadata's attribute mask, not the blobs: without the colour bit there are
// no colour layers though every blob carries colour. A node whose blob cannot
// be decoded stops the run with its index before any raster is written.
TEST(Rasters, FromAnOctreeFollowTheMaskAndStopAtABrokenNode) {
  const fs::path out = Scratch("octor_raster_octree");
  fs::remove_all(out);
  std::vector<RawPoint> points;  // 20 x 20 coloured points 1 m apart: several nodes of grid 4
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) points.push_back({i * 1.0, j * 1.0, (i + j) * 0.1, 200, 100, 50});
  BuildOptions options;
  options.output = out;
  options.grid = 4;
  ASSERT_TRUE(BuildInMemory(points, options, true, false, false, nullptr));
  const fs::path metaPath = out / "octree" / "octree_metadata.json";
  nlohmann::json meta = nlohmann::json::parse(std::ifstream(metaPath));
  ASSERT_EQ(meta["availableAttributeMask"], 3);
  meta["availableAttributeMask"] = 1;
  std::ofstream(metaPath) << meta.dump();
  ASSERT_EQ(Build({"--raster-from-octree", out.string(), "--raster-out", (out / "plain").string(), "--raster-res", "2"}),
            0);
  EXPECT_TRUE(fs::exists(out / "plain" / "count.tif"));
  EXPECT_FALSE(fs::exists(out / "plain" / "red.tif"));
  EXPECT_FALSE(fs::exists(out / "plain" / "preview_rgb.tif"));

  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
  ASSERT_GE(reader.nodes.size(), 2u);
  size_t broken = 1;
  while (broken < reader.nodes.size() && reader.nodes[broken].pointCount == 0) ++broken;
  ASSERT_LT(broken, reader.nodes.size());
  {
    std::fstream blob(out / "octree" / "octree.bin", std::ios::in | std::ios::out | std::ios::binary);
    blob.seekp(static_cast<std::streamoff>(reader.nodes[broken].blobOffset));
    blob.write("XXXX", 4);
  }
  reader = pg::OctreeReader();
  options.rasterFromOctree = metaPath;
  options.rasterOut = out / "broken";
  options.rasterRes = 2;
  EXPECT_FALSE(RastersFromOctree(options, &error));
  EXPECT_EQ(error, "failed reading node " + std::to_string(broken) + ": bad node blob magic");
  EXPECT_FALSE(fs::exists(out / "broken"));
  fs::remove_all(out);
}

// The automatic cell of rasters from an octree: rootSpacing halved down to
// the level where the running point count first reaches half of all points.
TEST(Rasters, NativeSpacingOfAnOctreeIsThatOfItsMedianLevel) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> nodes;  // level, points
    double rootSpacing, native;
  } cases[] = {
      {{{2, 10}, {2, 30}, {2, 5}}, 4, 1},               // every node at level 2
      {{{0, 10}, {1, 30}, {2, 60}}, 8, 2},              // 40 of 100 by level 1
      {{{2, 25}, {0, 25}, {1, 50}}, 8, 4},              // 50 of 100 by level 1, nodes in any order
      {{{0, 0}, {3, 0}}, 8, 0},                         // no points
      {{}, 8, 0},                                       // no nodes
  };
  for (const Case& c : cases) {
    pg::OctreeReader reader;
    reader.rootSpacing = c.rootSpacing;
    for (const auto& [level, points] : c.nodes) {
      pg::OctreeNode node;
      node.depth = static_cast<uint8_t>(level);
      node.pointCount = points;
      reader.nodes.push_back(node);
    }
    EXPECT_DOUBLE_EQ(EstimateOctreeSpacing(reader), c.native) << c.nodes.size() << " nodes";
  }
  EXPECT_DOUBLE_EQ(AutoRasterRes(1.0), 1.0);  // 2 x 1 limited to 1
}

// A grid too large for 3 GiB of accumulators is coarsened by 1.25 a step, and
// every step says what the grid would have needed before it (the figures of
// the rule worked out by hand: (ceil(span / cell) + 1)^2 cells of 36 bytes, 60
// with colour).
TEST(Rasters, CoarsenedOneStepAtATime) {
  struct Case {
    double span, cell;
    bool colour;
    double coarsened;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {5000, 1, false, 1, {}},
      {10216, 1, false, 1.25, {"3.5 GB at that resolution; coarsened to 1.250 m"}},
      {10216, 1, true, 1.5625,
       {"5.8 GB at that resolution; coarsened to 1.250 m", "3.7 GB at that resolution; coarsened to 1.562 m"}},
      {10216, 0.5, false, 1.220703125,
       {"14.0 GB at that resolution; coarsened to 0.625 m", "9.0 GB at that resolution; coarsened to 0.781 m",
        "5.7 GB at that resolution; coarsened to 0.977 m", "3.7 GB at that resolution; coarsened to 1.221 m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.span) + " m at " + std::to_string(c.cell) + (c.colour ? " with colour" : ""));
    ::testing::internal::CaptureStdout();
    const double cell = CoarsenRasterCell(c.span, c.span, c.cell, c.colour);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(cell, c.coarsened);
    std::string expected;
    for (const std::string& note : c.notes) expected += "  NOTE: raster would need " + note + "\n";
    EXPECT_EQ(out, expected);
  }
}

// A header box with bounds that are no numbers (NaN on x) cannot place the
// cube or size the rasters: the bounds come from the points, and the build
// ends in bounded time with every point in place.
TEST(Rasters, HeaderBoundsThatAreNoNumbers) {
  const std::vector<pg::LasPoint> points = RasterTestPoints();
  const fs::path las = Scratch("octor_nan_bounds.las"), out = Scratch("octor_nan_bounds_out");
  WriteTestLas(las, 0, points);
  {
    std::fstream f(las, std::ios::in | std::ios::out | std::ios::binary);
    const double nan = std::nan("");
    for (int at : {179, 187}) {
      f.seekp(at);
      f.write(reinterpret_cast<const char*>(&nan), 8);
    }
  }
  const auto r = ::lumetra::testing::RunInChild(
      [&] {
        return Build({"--input", las.string(), "--output", out.string(), "--raster-out", (out / "r").string(),
                      "--raster-res", "2"});
      },
      {.seconds = 30});
  ASSERT_EQ(r.code, 0) << "signal " << r.signal << "\n" << r.output;
  EXPECT_NE(r.output.find("LAS header bounding box is not finite"), std::string::npos) << r.output;
  const Cloud cloud = ReadCloud(out);
  ASSERT_TRUE(cloud.error.empty()) << cloud.error;
  EXPECT_EQ(cloud.xyz.size(), 400u);
  EXPECT_NEAR(cloud.lo[0], 100, 1e-3);
  EXPECT_NEAR(cloud.hi[0], 119, 1e-3);
  EXPECT_LT(cloud.meta["rootCube"]["size"].get<double>(), 40);
  EXPECT_TRUE(fs::exists(out / "r" / "count.tif"));
  fs::remove_all(out);
  fs::remove(las);
}

// The cell rules read back through GDAL on a small stack at 1 m cells with a
// scene origin of (1000, 2000, 100): a cell of three points has no standard
// deviation, one of four points at one height has 0, the files cover only the
// cells that hold points, north row first, and the previews map as their
// ranges say (a fixed 0..0.15 m for zstd, every equal value to black).
TEST(Rasters, CellRulesReadBackThroughGdal) {
  const fs::path out = Scratch("octor_raster_cells");
  fs::remove_all(out);
  RasterStack stack;
  ::testing::internal::CaptureStdout();
  const bool sized = stack.Allocate(0, 10, 0, 10, 1, true, nullptr);
  // Cell (2, 3): four points at 2.0 m. Cell (4, 5): three points. Cell (2, 5): four points 0 and 0.3 m high.
  for (int k = 0; k < 4; ++k) stack.Add(2.5, 3.5, 2.0, 40, 10, 20, 31);
  for (int k = 0; k < 3; ++k) stack.Add(4.2, 5.7, 1.0 + k, 80, 255, 0, 0);
  for (int k = 0; k < 4; ++k) stack.Add(2.1, 5.1, k % 2 ? 0.3 : 0.0, 40, 0, 0, 0);
  stack.Add(-5, 3.5, 1, 0, 0, 0, 0);  // beyond the west edge: not in any cell
  std::string error;
  const bool written = stack.Write(out, SceneOrigin{1000, 2000, 100}, &error);
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sized);
  ASSERT_TRUE(written) << error;
  EXPECT_NE(console.find("(3x3 window, 3/9 cells with data, 33.3%)"), std::string::npos) << console;

  GDALAllRegister();
  struct Band {
    int width = 0, height = 0;
    double transform[6] = {};
    std::vector<float> v;
    float at(int col, int row) const { return v[static_cast<size_t>(row) * width + col]; }
  };
  auto read = [&](const char* file, int band) {
    Band b;
    GDALDataset* d = static_cast<GDALDataset*>(GDALOpen((out / file).c_str(), GA_ReadOnly));
    if (!d) return b;
    b.width = d->GetRasterXSize();
    b.height = d->GetRasterYSize();
    d->GetGeoTransform(b.transform);
    b.v.resize(static_cast<size_t>(b.width) * b.height);
    EXPECT_EQ(d->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, b.width, b.height, b.v.data(), b.width, b.height,
                                                GDT_Float32, 0, 0),
              CE_None);
    GDALClose(d);
    return b;
  };
  // The window: columns 2..4, rows 3..5; image row 0 is grid row 5.
  const Band count = read("count.tif", 1);
  ASSERT_EQ(count.width, 3);
  ASSERT_EQ(count.height, 3);
  EXPECT_DOUBLE_EQ(count.transform[0], 1002);
  EXPECT_DOUBLE_EQ(count.transform[3], 2006);
  EXPECT_DOUBLE_EQ(count.transform[1], 1);
  EXPECT_DOUBLE_EQ(count.transform[5], -1);
  EXPECT_EQ(count.at(0, 2), 4);      // (2, 3)
  EXPECT_EQ(count.at(2, 0), 3);      // (4, 5)
  EXPECT_EQ(count.at(0, 0), 4);      // (2, 5)
  EXPECT_EQ(count.at(1, 1), -9999);  // no point

  const Band zstd = read("zstd.tif", 1), hrange = read("hrange.tif", 1), meanz = read("meanz.tif", 1);
  ASSERT_EQ(zstd.v.size(), 9u);
  EXPECT_EQ(zstd.at(0, 2), 0);
  EXPECT_EQ(zstd.at(2, 0), -9999);  // three points: no deviation
  EXPECT_NEAR(zstd.at(0, 0), 0.15, 1e-6);
  EXPECT_EQ(hrange.at(2, 0), 2);
  EXPECT_NEAR(meanz.at(2, 0), 2, 1e-6);  // heights above the origin's z, never shifted by it

  // The zstd preview on its fixed range: 0 m black, 0.15 m white; cells without data transparent.
  const Band zg = read("preview_zstd.tif", 1), za = read("preview_zstd.tif", 4);
  ASSERT_EQ(zg.v.size(), 9u);
  EXPECT_EQ(zg.at(0, 2), 0);
  EXPECT_EQ(za.at(0, 2), 255);
  EXPECT_GE(zg.at(0, 0), 254);
  EXPECT_EQ(za.at(1, 1), 0);
  EXPECT_EQ(za.at(2, 0), 0);  // zstd has no data in the cell of three points
  // The intensity preview stretches between the 2nd and 98th percentile: 40 black, 80 white.
  const Band ig = read("preview_intensity.tif", 1);
  ASSERT_EQ(ig.v.size(), 9u);
  EXPECT_EQ(ig.at(0, 2), 0);
  EXPECT_EQ(ig.at(2, 0), 255);
  // Colour: means by integer division, 31 * 4 / 4 = 31.
  const Band red = read("preview_rgb.tif", 1), blue = read("preview_rgb.tif", 3);
  ASSERT_EQ(red.v.size(), 9u);
  EXPECT_EQ(red.at(2, 0), 255);
  EXPECT_EQ(blue.at(0, 2), 31);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) files += entry.path().extension() == ".tif";
  EXPECT_EQ(files, 14u);  // ten layers and four previews with colour
  fs::remove_all(out);

  // Every sampled value equal: the preview maps it to black, still opaque.
  RasterStack flat;
  ::testing::internal::CaptureStdout();
  const bool flatSized = flat.Allocate(0, 0, 0, 0, 0, false, nullptr);
  flat.Add(0.1, 0.1, 0, 0, 0, 0, 0);
  const bool flatWritten = flat.Write(out, SceneOrigin{}, &error);
  const std::string flatConsole = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(flatSized);
  EXPECT_EQ(flat.width, 3);  // zero spans at the 0.5 m default: ceil(1 / 0.5) + 1
  EXPECT_DOUBLE_EQ(flat.cell, 0.5);
  ASSERT_TRUE(flatWritten) << error;
  EXPECT_NE(flatConsole.find("(1x1 window, 1/1 cells with data, 100.0%)"), std::string::npos) << flatConsole;
  EXPECT_EQ(read("preview_intensity.tif", 1).v, std::vector<float>{0});
  EXPECT_EQ(read("preview_intensity.tif", 4).v, std::vector<float>{255});
  fs::remove_all(out);

  RasterStack empty;
  ::testing::internal::CaptureStdout();
  const bool emptySized = empty.Allocate(0, 4, 0, 4, 1, false, nullptr);
  empty.Add(-3, -3, 0, 0, 0, 0, 0);
  const bool emptyWritten = empty.Write(out, SceneOrigin{}, &error);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(emptySized);
  EXPECT_FALSE(emptyWritten);
  EXPECT_EQ(error, "raster is empty: no cell received a point");
  EXPECT_FALSE(fs::exists(out / "count.tif"));
}

TEST(OutlierScan, CutsOnlyTheWidestAxis) {
  auto tile = [](double side, double thick, double outlierZ) {
    AxisExtremes e;
    for (int i = 0; i < 200; ++i)
      for (int j = 0; j < 100; ++j) e.Add(side * i / 199, side * j / 99, thick * ((i * 7 + j) % 11) / 10);
    e.Add(side / 2, side / 2, outlierZ);
    return e;
  };
  PointWindow w;
  double lo[3], hi[3];
  // 500 m x 500 m x 20 m with one point 1000 m above: Z is cut to the body.
  AnalyseOutliers(tile(500, 20, 1020), w, lo, hi);
  EXPECT_TRUE(w.cut[2]);
  EXPECT_FALSE(w.cut[0] || w.cut[1]);
  EXPECT_EQ(w.expectedLeftOut, 1u);
  EXPECT_DOUBLE_EQ(w.keptMax[2], 20);
  EXPECT_DOUBLE_EQ(hi[2], 1020);
  EXPECT_TRUE(w.Outside(250, 250, 1020));
  EXPECT_FALSE(w.Outside(250, 250, 20));  // on keptMax: kept
  // 1 km x 1 km x 20 m with one point 300 m above: Z never holds the widest span.
  AnalyseOutliers(tile(1000, 20, 320), w, lo, hi);
  EXPECT_FALSE(w.anyCut);
  // Two halves of extremes merged give what one collector gives.
  AxisExtremes a = tile(500, 20, 1020), b;
  b.Merge(a);
  PointWindow w2;
  AnalyseOutliers(b, w2, lo, hi);
  EXPECT_TRUE(w2.cut[2]);
  // 4095 points 1000 m below a 1 m thick body of 5905: the low tail ends
  // before the body is reached, so Z is left undecided and uncut although it
  // holds the widest span.
  AxisExtremes apart;
  for (int i = 0; i < 10000; ++i) apart.Add(i % 10, i / 1000, i < 4095 ? -1000 - 1e-3 * i : 1e-4 * i);
  AnalyseOutliers(apart, w, lo, hi);
  EXPECT_TRUE(w.undetermined[2]);
  EXPECT_FALSE(w.anyCut || w.cut[2]);
  EXPECT_EQ(w.expectedLeftOut, 0u);
  EXPECT_DOUBLE_EQ(w.keptMin[2], lo[2]);
  // 8192 points or fewer: no analysis.
  AxisExtremes small;
  for (int i = 0; i < 8000; ++i) small.Add(i % 100, i / 100, i == 0 ? 1e6 : 1);
  AnalyseOutliers(small, w, lo, hi);
  EXPECT_FALSE(w.anyCut || w.undetermined[0] || w.undetermined[1] || w.undetermined[2]);
  EXPECT_EQ(hi[2], 1e6);
}

// The tails hold exactly the 4096 lowest and highest values of each axis,
// whatever the order the points come in and however the collectors are split.
TEST(OutlierScan, TailsHoldTheTrueExtremes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1000, 1000);
  std::vector<std::array<double, 3>> points(50000);
  for (auto& p : points) p = {value(random), value(random), value(random)};
  AxisExtremes one, left, right, merged;
  for (size_t i = 0; i < points.size(); ++i) {
    one.Add(points[i][0], points[i][1], points[i][2]);
    (i % 3 == 0 ? left : right).Add(points[i][0], points[i][1], points[i][2]);
  }
  merged.Merge(left);
  merged.Merge(right);
  for (int a = 0; a < 3; ++a) {
    std::vector<double> sorted;
    for (const auto& p : points) sorted.push_back(p[static_cast<size_t>(a)]);
    std::sort(sorted.begin(), sorted.end());
    for (const AxisExtremes* e : {&one, &merged}) {
      ASSERT_EQ(e->low[a].size(), kTailSize);
      ASSERT_EQ(e->high[a].size(), kTailSize);
      EXPECT_EQ(e->low[a].top(), sorted[kTailSize - 1]);
      EXPECT_EQ(e->high[a].top(), sorted[sorted.size() - kTailSize]);
    }
  }
  EXPECT_EQ(merged.total, one.total);
}

// The spacing of a regular 0.1 m grid is measured as 0.1 m; too few points
// give no measurement. Window and query cell follow the hint.
TEST(SpacingSampler, MeasuresARegularGrid) {
  EXPECT_EQ(SplitMix64(0), 0xE220A8397B1DCDAFull);  // the published first output for seed 0
  const TileBounds bounds{0, 20, 0, 20, 0, 0.5};
  EXPECT_EQ(SpacingSampler(bounds, 0).window(), 1);
  EXPECT_EQ(SpacingSampler(bounds, 0).cell(), 0.05);
  EXPECT_EQ(SpacingSampler(bounds, 2).window(), 10);
  EXPECT_EQ(SpacingSampler(bounds, 2).cell(), 2);
  SpacingSampler grid(bounds, 0.1);
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 200; ++j)
      for (int k = 0; k < 5; ++k) grid.AddPoint(i * 0.1, j * 0.1, k * 0.1);
  uint64_t queries = 0, windows = 0;
  EXPECT_NEAR(grid.Result(queries, windows), 0.1, 1e-9);
  EXPECT_GE(queries, 1000u);
  SpacingSampler few(bounds, 0.1);
  for (int i = 0; i < 100; ++i) few.AddPoint(i * 0.1, 0, 0);
  EXPECT_EQ(few.Result(queries, windows), 0);
}

// A window holding 120,000 points is still measured; the next point closes
// it for the rest of the pass. Two identical points are 0 apart, and a point
// below the bounds falls into the first window on that axis.
TEST(SpacingSampler, OvercrowdedWindowClosesAndDuplicatesCount) {
  const TileBounds bounds{0, 5, 0, 5, 0, 5};
  SpacingSampler full(bounds, 0);  // window 1 m, cell 0.05 m
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j)
      for (int k = 0; k < 48; ++k) full.AddPoint(0.01 + i * 0.02, 0.01 + j * 0.02, 0.01 + k * 0.02);
  uint64_t queries = 0, windows = 0;
  EXPECT_NEAR(full.Result(queries, windows), 0.02, 1e-9);
  EXPECT_EQ(windows, 1u);
  full.AddPoint(-3, 0.5, 0.5);  // the 120,001st point of window 0
  EXPECT_EQ(full.Result(queries, windows), 0);
  EXPECT_EQ(windows, 0u);
  for (int i = 0; i < 100; ++i) full.AddPoint(0.5, 0.5, 0.5);  // refused: the window is closed
  full.Result(queries, windows);
  EXPECT_EQ(windows, 0u);

  SpacingSampler twins(bounds, 0);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) {
      twins.AddPoint(0.1 + i * 0.02, 0.1 + j * 0.02, 0.5);
      twins.AddPoint(0.1 + i * 0.02, 0.1 + j * 0.02, 0.5);
    }
  EXPECT_EQ(twins.Result(queries, windows), 0);  // every nearest neighbour is its twin
  EXPECT_GE(queries, 1000u);

  // Cube 1024 m, grid 48 (root spacing 21.33 m), spacing 0.05 m: 21.33 / 2^9 = 0.0417 m.
  EXPECT_EQ(MaxLevelFor(1024, 48, 0.05), 9);
  EXPECT_EQ(MaxLevelFor(1024, 48, 0), 24);
}

// The node phase writes the same octree.bin whether finished blobs wait in
// memory or, past the budget, in part files; whether the workers' in-memory
// nodes all fit the shared budget at once or wait for one another; and with
// one thread; and whether a node finished in memory is one job or its parts
// are shared out among the workers.
TEST(NodePhase, SameBlobsWithAndWithoutPartFiles) {
  const fs::path folder = Scratch("octor_phase");
  fs::create_directories(folder);
  auto run = [&](int threads, uint64_t budget, uint64_t workBudget = 512ull << 20, uint64_t chunk = 1500,
                 uint64_t partPoints = 131'072) {
    // A fresh node file: a cloud of 30,000 points in the root's child 0.
    const fs::path file = folder / "r0.tmp";
    {
      std::ofstream out(file, std::ios::binary);
      for (int i = 0; i < 30'000; ++i) {
        const float xyz[3] = {static_cast<float>((i * 37 % 500) * 0.01), static_cast<float>((i * 91 % 400) * 0.01),
                              static_cast<float>((i % 13) * 0.1)};
        out.write(reinterpret_cast<const char*>(xyz), 12);
        const char attributes[5] = {1, 2, 3, static_cast<char>(i % 100), 2};
        out.write(attributes, 5);
      }
    }
    NodeSettings s;
    s.tempFolder = folder;
    s.grid = 8;
    s.chunk = chunk;
    s.heldBudget = budget;
    s.workBudget = workBudget;
    s.partPoints = partPoints;
    BlobSink sink;
    EXPECT_TRUE(sink.file.Open(folder / "octree.bin").ok());
    NodeIndex index;
    std::string error;
    EXPECT_TRUE(RunNodePhase(s, std::vector<NodeFile>{{"r0", OctreeCube{0, 0, 0, 5}, 1, file, 30'000}}, threads, sink, index, &error))
        << error;
    EXPECT_TRUE(sink.file.Commit().ok());
    EXPECT_EQ(sink.stored, 30'000u);
    std::ifstream in(folder / "octree.bin", std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string one = run(1, 0);
  EXPECT_EQ(run(3, 256ull << 20), one);
  EXPECT_EQ(run(3, 0), one);  // every blob through a part file
  EXPECT_EQ(run(3, 4096), one);  // some in memory, the rest in part files
  EXPECT_EQ(run(3, 256ull << 20, 1), one);  // each node larger than the shared budget: one at a time
  EXPECT_EQ(run(3, 4096, 200'000), one);  // a few at a time
  // The whole node in memory, its parts of 200 points or more on other workers.
  EXPECT_EQ(run(1, 0, 512ull << 20, 100'000, 200), one);
  EXPECT_EQ(run(3, 256ull << 20, 512ull << 20, 100'000, 200), one);
  EXPECT_EQ(run(3, 4096, 512ull << 20, 100'000, 200), one);
  EXPECT_EQ(run(4, 0, 200'000, 100'000, 1), one);  // every node a job, the node larger than the budget
  fs::remove_all(folder);
}

// Blobs copied from a part file land between the blobs written around them,
// with their records at the right offsets; a part file shorter than its
// blobs is a clear error.
TEST(NodePhase, BlobsCopiedFromAPartFileKeepTheirPlace) {
  const fs::path folder = Scratch("octor_copy");
  fs::create_directories(folder);
  std::string part(100, 0);
  for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>('a' + i % 26);
  std::ofstream(folder / "r0.part", std::ios::binary) << part;
  const int in = ::open((folder / "r0.part").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  BlobSink sink;
  ASSERT_TRUE(sink.file.Open(folder / "octree.bin").ok());
  NodeIndex index;
  std::vector<uint8_t> buffer;
  std::string error;
  const std::string first = "0123456789", last = "XYZ";
  ASSERT_TRUE(sink.Write("r", reinterpret_cast<const uint8_t*>(first.data()), first.size(), 1, 0, 1, index, &error));
  ASSERT_TRUE(sink.CopyFrom(in, 20, 50, folder / "r0.part", buffer, &error)) << error;
  sink.Record("r0", 0, 1, 2, 30, index);
  sink.Record("r1", 0, 1, 3, 20, index);
  ASSERT_TRUE(sink.Write("r2", reinterpret_cast<const uint8_t*>(last.data()), last.size(), 0, 1, 1, index, &error));
  EXPECT_EQ(sink.offset, 63u);
  EXPECT_FALSE(sink.CopyFrom(in, 90, 20, folder / "r0.part", buffer, &error));  // 10 bytes short
  EXPECT_NE(error.find("short read from"), std::string::npos) << error;
  ::close(in);
  ASSERT_TRUE(sink.file.Commit().ok());
  std::ifstream back(folder / "octree.bin", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>()};
  // The failed copy may have appended its first bytes; what was recorded stands.
  ASSERT_GE(bytes.size(), 63u);
  EXPECT_EQ(bytes.substr(0, 63), first + part.substr(20, 50) + last);
  fs::remove_all(folder);
}

// A split keeps the first point of each cell and sends the others to their
// octant's file; a child file that cannot be created fails the split with its
// path and leaves the node's file for the next attempt.
TEST(NodeSplit, ChildFileThatCannotBeCreatedKeepsTheNodeFile) {
  const fs::path folder = Scratch("octor_split");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "r0.tmp";
  auto writeNode = [&] {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 3; ++i) {  // the same cell three times
      const float xyz[3] = {0.1f, 0.1f, 0.1f};
      out.write(reinterpret_cast<const char*>(xyz), 12);
      const char attributes[5] = {10, 20, 30, 40, 2};
      out.write(attributes, 5);
    }
  };
  NodeSettings s;
  s.tempFolder = folder;
  s.grid = 8;
  s.hasRgb = s.hasIntensity = s.hasClass = true;
  const NodeFile node{"r0", OctreeCube{0, 0, 0, 5}, 1, file, 3};
  writeNode();
  fs::create_directories(folder / "r00.tmp");  // no file can be made there
  NodeBlob blob;
  NodeFile children[8];
  std::string error;
  EXPECT_FALSE(SplitNodeFile(s, node, blob, children, &error));
  EXPECT_EQ(error.rfind("cannot open temp child: " + (folder / "r00.tmp").string(), 0), 0u) << error;
  EXPECT_EQ(fs::file_size(file), 3 * kTempRecordSize);
  fs::remove_all(folder / "r00.tmp");
  error.clear();
  ASSERT_TRUE(SplitNodeFile(s, node, blob, children, &error)) << error;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(blob.pointCount, 1u);
  EXPECT_EQ(blob.childMask, 1);
  EXPECT_EQ(children[0].name, "r00");
  EXPECT_EQ(children[0].count, 2u);
  EXPECT_EQ(fs::file_size(folder / "r00.tmp"), 2 * kTempRecordSize);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(children[i].count, 0u) << i;
  fs::remove_all(folder);
}

// A cell set keeps every key through its growth and its change to a bitmap.
TEST(NodeTree, CellSetKeepsEveryKey) {
  for (const uint32_t cells : {0u, 48u * 48 * 48}) {
    CellSet set;
    for (uint32_t k = 0; k < 20'000; ++k) EXPECT_TRUE(set.Insert(k * 5 % 110'592, cells));
    for (uint32_t k = 0; k < 20'000; ++k) {
      EXPECT_FALSE(set.Insert(k * 5 % 110'592, cells));
      EXPECT_TRUE(set.Contains(k * 5 % 110'592));
    }
    EXPECT_FALSE(set.Contains(1));
    EXPECT_EQ(set.size(), 20'000u);
  }
}

}  // namespace
}  // namespace lumetra::octree
