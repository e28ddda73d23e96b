#include "pg/las_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <ogr_spatialref.h>

#include "tests/support/limited_child.h"
#include "tests/support/test_folder.h"
#include "tests/support/shared_data.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;

struct Bounds {
  double min[3] = {INFINITY, INFINITY, INFINITY};
  double max[3] = {-INFINITY, -INFINITY, -INFINITY};
};

Bounds BoundsOf(const std::vector<LasPoint>& points) {
  Bounds b;
  for (const LasPoint& p : points) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      b.min[i] = std::min(b.min[i], c[i]);
      b.max[i] = std::max(b.max[i], c[i]);
    }
  }
  return b;
}

bool ReadAll(const fs::path& path, LasFileReader& reader, std::vector<LasPoint>& points, std::string* error) {
  return reader.Open(path, error) && reader.Read(0, reader.info().pointCount, points, error);
}

// Point counts and bounds of real files, from the header table of
// data/las/SOURCES.md (each file's own stored values), except where a row names
// another reference.
TEST(LasFileReader, RealFiles) {
  struct Case {
    const char* file;
    int version;  // 10 * major + minor
    int format;
    uint64_t count;
    double min[3], max[3];
  };
  const Case cases[] = {
      // PDAL LasReaderTest "header": simple.las, 1.2, format 3, 1065 points, these bounds.
      {"data/las/laspy/simple.las", 12, 3, 1065, {635619.85, 848899.70, 406.59}, {638982.55, 853535.43, 586.38}},
      {"data/las/laspy/simple1_1.las", 11, 1, 1065, {635619.85, 848899.70, 406.59}, {638982.55, 853535.43, 586.38}},
      {"data/las/liblas/1.0_0.las", 10, 0, 1, {470692.4475, 4602888.905, 16}, {470692.4475, 4602888.905, 16}},
      // LAS 1.4: the legacy count is 0, the 64-bit count holds 1000.
      {"data/las/laspy/1_4_w_evlr.las", 14, 6, 1000, {1694038.446, 1816492.706, 5592.749917},
       {1694539.677, 1816497.976, 5599.069687}},
      {"data/las/laspy/simple1_4.las", 14, 7, 22600, {1, 1, 44}, {226, 100, 254}},
      // The header bounds are raw integers here; these are the collector's bounds of the 999 points.
      {"data/las/laspy/simple1_3.las", 13, 4, 999, {-235434.519, 5800843.145, 265.094},
       {-234935.841, 5800946.249, 273.811}},
      // PDAL LasReaderTest: 1.2-empty-geotiff-vlrs.las reads as 43 points.
      {"data/las/pdal/las_1.2-empty-geotiff-vlrs.las", 12, 1, 43, {-25.79175, -15.9695, -13.1125},
       {211.08525, 81.46075, 3.28325}},
      // A VLR count one too high: the VLRs are not read, the points are all there.
      {"data/las/pdal/las_bad_vlr_count.las", 12, 3, 10, {289814.15, 4320978.61, 170.58}, {289818.5, 4320980.59, 170.76}},
      {"data/las/pdal/las_no-points.las", 12, 3, 0, {INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(path, c.file);
    LasFileReader reader;
    std::vector<LasPoint> points;
    std::string error;
    ASSERT_TRUE(ReadAll(path, reader, points, &error)) << error;
    EXPECT_EQ(reader.info().versionMajor * 10 + reader.info().versionMinor, c.version);
    EXPECT_EQ(reader.info().pointFormat, c.format);
    EXPECT_EQ(reader.info().pointCount, c.count);
    EXPECT_EQ(points.size(), c.count);
    const Bounds b = BoundsOf(points);
    for (int i = 0; i < 3; ++i) {
      // Header bounds need not be on the scale's steps, and the table rounds to 1 mm.
      const double tolerance = std::max(reader.info().scale[i], 1e-3);
      if (std::isinf(c.min[i])) {
        EXPECT_EQ(b.min[i], c.min[i]);
        continue;
      }
      EXPECT_NEAR(b.min[i], c.min[i], tolerance) << "axis " << i;
      EXPECT_NEAR(b.max[i], c.max[i], tolerance) << "axis " << i;
    }
  }
}

// PDAL test/unit/Support.cpp check_p0_p1_p2 and check_p100_p101_p102 on
// 1.2-with-color.las: single points, read from their place in the file.
TEST(LasFileReader, PointsAtTheirPlace) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/liblas/1.2-with-color.las");
  LasFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, &error)) << error;
  EXPECT_TRUE(reader.info().hasRgb);
  const std::pair<uint64_t, std::array<double, 3>> expected[] = {
      {0, {637012.24, 849028.31, 431.66}},   {1, {636896.33, 849087.70, 446.39}},
      {2, {636784.74, 849106.66, 426.71}},   {100, {636661.06, 849854.13, 424.90}},
      {101, {636568.18, 850179.49, 441.80}}, {102, {636554.63, 850040.03, 499.11}},
  };
  for (const auto& [index, xyz] : expected) {
    std::vector<LasPoint> one;
    ASSERT_TRUE(reader.Read(index, 1, one, &error)) << error;
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].x, xyz[0], 1e-6) << index;
    EXPECT_NEAR(one[0].y, xyz[1], 1e-6) << index;
    EXPECT_NEAR(one[0].z, xyz[2], 1e-6) << index;
  }
  std::vector<LasPoint> tail;
  ASSERT_TRUE(reader.Read(1060, 100, tail, &error));  // cut at the header's count
  EXPECT_EQ(tail.size(), 5u);
}

// The system a file declares: its WKT record first, else the EPSG code of its
// GeoTIFF keys; nothing for a file without them or with empty ones.
TEST(LasFileReader, TheDeclaredCoordinateSystem) {
  const struct {
    const char* file;
    const char* crs;  // nullptr: a WKT text
  } cases[] = {
      {"data/las/pdal/las_epsg_4326.las", "EPSG:4326"},
      {"data/las/laspy/simple.las", ""},
      {"data/las/pdal/las_1.2-empty-geotiff-vlrs.las", ""},
      {"data/las/laspy/file_with_both_wkt_and_geotiff_vlrs.las", nullptr},
  };
  for (const auto& c : cases) {
    LUMETRA_REQUIRE_SHARED(path, c.file);
    LasFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, &error)) << c.file << ": " << error;
    const std::string& crs = reader.info().crs;
    if (c.crs) {
      EXPECT_EQ(crs, c.crs) << c.file;
    } else {
      OGRSpatialReference srs;
      EXPECT_EQ(srs.SetFromUserInput(crs.c_str()), OGRERR_NONE) << c.file << ": " << crs.substr(0, 200);
      EXPECT_TRUE(srs.IsProjected()) << c.file;
    }
  }
}

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record whose length runs past the points' offset ends the search: the
// file still opens, without a system.
TEST(LasFileReader, ARecordLongerThanItsRoomIsIgnored) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/pdal/las_epsg_4326.las");
  std::vector<char> bytes = Bytes(path);
  ASSERT_GT(bytes.size(), 400u);
  const uint16_t headerSize = static_cast<uint8_t>(bytes[94]) | static_cast<uint8_t>(bytes[95]) << 8;
  bytes[headerSize + 20] = '\xff';
  bytes[headerSize + 21] = '\xff';
  TestFolder dir;
  const fs::path broken = dir.path() / "long_record.las";
  std::ofstream(broken, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  LasFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(broken, &error)) << error;
  EXPECT_EQ(reader.info().crs, "");
  EXPECT_EQ(reader.info().pointCount, 5380u);
}

// Opens and reads the file in a child limited to 1 GiB of address space and 20 s.
testing::ChildOutcome OpenLimited(const fs::path& path) {
  return testing::RunReaderInChild(
      [&](std::string& error) {
        LasFileReader reader;
        std::vector<LasPoint> points;
        return ReadAll(path, reader, points, &error);
      },
      {.addressSpace = uint64_t{1} << 30, .seconds = 20});
}

TEST(LasFileReader, HostileFilesEndWithAMessage) {
  struct Case {
    const char* name;
    std::function<std::vector<char>()> make;
    const char* message;  // the start of the reader's message
  };
  LUMETRA_REQUIRE_SHARED(simple, "data/las/laspy/simple.las");
  LUMETRA_REQUIRE_SHARED(v14, "data/las/laspy/simple1_4.las");
  LUMETRA_REQUIRE_SHARED(huge, "repro/las_file/las-huge-record-buffer.las");
  LUMETRA_REQUIRE_SHARED(streaming, "repro/las_file/libfuzzer-oom-streaming-read.las");
  LUMETRA_REQUIRE_SHARED(garbage, "data/las/pdal/las_garbage_nVariableLength.las");
  auto edited = [](const fs::path& from, size_t at, std::vector<uint8_t> bytes) {
    return [=] {
      std::vector<char> b = Bytes(from);
      std::memcpy(&b[at], bytes.data(), bytes.size());
      return b;
    };
  };
  const std::vector<Case> cases = {
      // 227 bytes announcing 65,536 records of 65,535 bytes.
      {"las-huge-record-buffer", [&] { return Bytes(huge); },
       "LAS file truncated: header says 65536 points of 65535 bytes from offset 227, file has 227 bytes"},
      {"libfuzzer-oom-streaming-read", [&] { return Bytes(streaming); }, "unsupported LAS version 32.32"},
      // A real broken file (VLR count 1069128089): its last record lacks 6 bytes.
      {"las_garbage_nVariableLength", [&] { return Bytes(garbage); },
       "LAS file truncated: header says 719 points of 20 bytes from offset 227, file has 14601 bytes"},
      {"points cut short", [&] { auto b = Bytes(simple); b.resize(b.size() - 10); return b; },
       "LAS file truncated: header says 1065 points of 34 bytes from offset 227, file has 36427 bytes"},
      {"point offset past the end", edited(simple, 96, {0xFF, 0xFF, 0xFF, 0x7F}), "LAS file truncated"},
      {"64-bit count of 2^60", edited(v14, 247, {0, 0, 0, 0, 0, 0, 0, 0x10}),
       "LAS file truncated: header says 1152921504606846976 points of 36 bytes"},
      {"header size below 227", edited(simple, 94, {100, 0}), "not a LAS file"},
      {"zero y scale", edited(simple, 139, {0, 0, 0, 0, 0, 0, 0, 0}), "LAS header holds an unusable scale factor"},
      {"NaN z offset", edited(simple, 171, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}),
       "LAS header holds an unusable scale factor or offset"},
      {"record length below the format's", edited(simple, 105, {20, 0}), "not a LAS file"},
      {"header cut short", [&] { auto b = Bytes(simple); b.resize(200); return b; }, "not a LAS file"},
  };
  const fs::path file = fs::temp_directory_path() / ("las_hostile_" + std::to_string(::getpid()) + ".las");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> bytes = c.make();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const testing::ChildOutcome r = OpenLimited(file);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
  }
  fs::remove(file);
}

TEST(LasFileReader, CompressedFilesAreRefusedByName) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/laspy/simple.laz");
  LasFileReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open(path, &error));
  EXPECT_EQ(error.rfind("LAZ files cannot be read", 0), 0u) << error;
}

}  // namespace
}  // namespace lumetra::pg
