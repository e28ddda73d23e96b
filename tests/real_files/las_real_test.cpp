// The LAS reader on LAS files of laspy, libLAS and PDAL. Header figures come
// from the header table of shared/data/las/SOURCES.md; point figures from
// PDAL's own tests, as quoted there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pg/las_file.h"
#include "tests/support/shared_data.h"

namespace lumetra::pg {
namespace {

struct Bounds {
  std::array<double, 3> min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max()};
  std::array<double, 3> max{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::lowest()};
  void Add(const LasPoint& p) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      min[i] = std::min(min[i], v[i]);
      max[i] = std::max(max[i], v[i]);
    }
  }
};

std::vector<LasPoint> ReadAll(LasFileReader& reader) {
  std::vector<LasPoint> points;
  std::string error;
  EXPECT_TRUE(reader.Read(0, reader.info().pointCount, points, &error)) << error;
  EXPECT_EQ(points.size(), reader.info().pointCount);
  return points;
}

// Header values of the SOURCES.md table, and the bounds of the points read,
// which must agree with the header's.
TEST(RealLas, HeadersAndPointBoundsOfTheSourceTable) {
  struct Case {
    const char* file;
    int major, minor, format;
    uint64_t points;
    uint16_t recordLength;
    double scale[3];
    double min[3], max[3];
  } cases[] = {
      {"liblas/1.0_0.las", 1, 0, 0, 1, 20, {0.01, 0.01, 0.01}, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}},
      {"liblas/1.2-with-color.las", 1, 2, 3, 1065, 34, {0.01, 0.01, 0.01},
       {635619.85, 848899.7, 406.59}, {638982.55, 853535.43, 586.38}},
      {"laspy/simple1_1.las", 1, 1, 1, 1065, 28, {0.01, 0.01, 0.01},
       {635619.85, 848899.7, 406.59}, {638982.55, 853535.43, 586.38}},
      {"laspy/vegetation_1_3.las", 1, 3, 1, 10683, 28, {0.001, 0.001, 0.001},
       {-98451.205, -55975.417, -81460.091}, {-98447.447, -55969.405, -81455.203}},
      {"laspy/test1_4.las", 1, 4, 6, 1000, 30, {1.16451e-06, 1.16451e-06, 1.00314e-06},
       {1694038.446, 1816492.706, 5592.749917}, {1694539.677, 1816497.976, 5599.069686}},
      {"laspy/simple1_4.las", 1, 4, 7, 22600, 36, {1e-06, 1e-07, 0.001}, {1, 1, 44}, {226, 100, 254}},
      {"pdal/autzen_autzen-bmx-2010.las", 1, 4, 7, 829, 36, {0.01, 0.01, 0.01},
       {194472.82, 259222.19, 422.93}, {194506.92, 259264.09, 434.51}},
      {"pdal/las_epsg_4326.las", 1, 2, 0, 5380, 20, {1e-07, 1e-07, 1e-07},
       {-94.6834654, 31.0367341, 39.0810002}, {-94.6606311, 31.0473291, 78.1190002}},
      // PDAL LasReaderTest: 1.2-empty-geotiff-vlrs.las must read as 43 points.
      {"pdal/las_1.2-empty-geotiff-vlrs.las", 1, 2, 1, 43, 34, {0.00025, 0.00025, 0.00025},
       {-25.79175, -15.9695, -13.1125}, {211.08525, 81.46075, 3.28325}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::SharedFile(std::string("data/las/") + c.file);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    LasFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, &error)) << error;
    const LasFileInfo& info = reader.info();
    EXPECT_EQ(info.versionMajor, c.major);
    EXPECT_EQ(info.versionMinor, c.minor);
    EXPECT_EQ(info.pointFormat, c.format);
    EXPECT_EQ(info.pointCount, c.points);
    EXPECT_EQ(info.recordLength, c.recordLength);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(info.scale[i], c.scale[i], c.scale[i] * 1e-4);
      EXPECT_NEAR(info.min[i], c.min[i], 1e-6 * std::max(1.0, std::fabs(c.min[i])));
      EXPECT_NEAR(info.max[i], c.max[i], 1e-6 * std::max(1.0, std::fabs(c.max[i])));
    }
    Bounds b;
    for (const LasPoint& p : ReadAll(reader)) b.Add(p);
    // Within one scale unit: some writers store header bounds off the grid
    // of the scale (1.0_0.las: 470692.4475 at scale 0.01).
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(b.min[i], c.min[i], c.scale[i] + 1e-9 * std::fabs(c.min[i])) << "axis " << i;
      EXPECT_NEAR(b.max[i], c.max[i], c.scale[i] + 1e-9 * std::fabs(c.max[i])) << "axis " << i;
    }
  }
}

// PDAL test/unit/Support.cpp check_p0_p1_p2 and check_p100_p101_p102 on
// 1.2-with-color.las.
TEST(RealLas, PdalPublishedPointsOfTheColourFile) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/liblas/1.2-with-color.las");
  LasFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, &error)) << error;
  const std::vector<LasPoint> points = ReadAll(reader);
  ASSERT_GE(points.size(), 103u);
  const struct {
    size_t index;
    double x, y, z;
  } expected[] = {{0, 637012.24, 849028.31, 431.66},   {1, 636896.33, 849087.70, 446.39},
                  {2, 636784.74, 849106.66, 426.71},   {100, 636661.06, 849854.13, 424.90},
                  {101, 636568.18, 850179.49, 441.80}, {102, 636554.63, 850040.03, 499.11}};
  for (const auto& e : expected) {
    EXPECT_NEAR(points[e.index].x, e.x, 1e-6) << e.index;
    EXPECT_NEAR(points[e.index].y, e.y, 1e-6) << e.index;
    EXPECT_NEAR(points[e.index].z, e.z, 1e-6) << e.index;
  }
  // A reading from the middle of the file gives the same points.
  std::vector<LasPoint> tail;
  ASSERT_TRUE(reader.Read(100, 3, tail, &error)) << error;
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_NEAR(tail[0].x, 636661.06, 1e-6);
  EXPECT_NEAR(tail[2].z, 499.11, 1e-6);
}

// simple1_3.las stores raw integer extents in its header (SOURCES.md): the
// points themselves lie where the collector measured them.
TEST(RealLas, PointsOfAFileWithImplausibleHeaderBounds) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/laspy/simple1_3.las");
  LasFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, &error)) << error;
  EXPECT_EQ(reader.info().pointFormat, 4);
  EXPECT_EQ(reader.info().pointCount, 999u);
  Bounds b;
  for (const LasPoint& p : ReadAll(reader)) b.Add(p);
  const double min[3] = {-235434.519, 5800843.145, 265.094}, max[3] = {-234935.841, 5800946.249, 273.811};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.min[i], min[i], 5e-4) << "axis " << i;
    EXPECT_NEAR(b.max[i], max[i], 5e-4) << "axis " << i;
  }
}

// The same points as LAZ: refused with a clear message rather than read as
// garbage. A file without points opens and reads nothing.
TEST(RealLas, CompressedFilesAreRefusedAndEmptyFilesRead) {
  LUMETRA_REQUIRE_SHARED(laz, "data/las/laspy/simple.laz");
  LasFileReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open(laz, &error));
  EXPECT_NE(error.find("LAZ"), std::string::npos) << error;

  LUMETRA_REQUIRE_SHARED(empty, "data/las/pdal/las_no-points.las");
  LasFileReader none;
  ASSERT_TRUE(none.Open(empty, &error)) << error;
  EXPECT_EQ(none.info().pointCount, 0u);
  std::vector<LasPoint> points;
  EXPECT_TRUE(none.Read(0, 0, points, &error)) << error;
  EXPECT_TRUE(points.empty());
}

}  // namespace
}  // namespace lumetra::pg
