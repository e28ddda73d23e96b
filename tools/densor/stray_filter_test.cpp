#include "tools/densor/stray_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "tools/densor/las_writer.h"

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DensePoint Point(double x, double y, double z) {
  DensePoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.red = 200;
  p.rays = 5;
  return p;
}

// A dense 10 m x 10 m slab (4 points per square metre at z 0), plus extras.
fs::path WriteCloud(const fs::path& path, const std::vector<DensePoint>& extras) {
  std::vector<DensePoint> points;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) points.push_back(Point(i * 0.5 + 0.25, j * 0.5 + 0.25, 0.1));
  points.insert(points.end(), extras.begin(), extras.end());
  LasWriter writer;
  EXPECT_TRUE(writer.Open(path, 0, 0, 0, std::nullopt));
  writer.Append(points, 0);
  EXPECT_TRUE(writer.Close());
  return path;
}

class StrayFilter : public ::testing::Test {
 protected:
  fs::path las_ = ScratchPath("densor_stray_filter.las");
  void TearDown() override { fs::remove(las_); }
};

// The grid takes each record's colour from the high byte of its 16-bit
// channels and its support from the user data byte.
TEST_F(StrayFilter, FactorZeroOnlyFeedsTheGrid) {
  WriteCloud(las_, {Point(40.5, 40.5, 30)});
  {
    // The last record (the far point) gets 16-bit colours whose bytes differ, and 9 views.
    std::fstream f(las_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-26 + 17, std::ios::end);
    f.put(9);
    f.seekp(-26 + 20, std::ios::end);
    const unsigned char rgb[6] = {0xAB, 0x12, 0xCD, 0x34, 0xEF, 0x56};
    f.write(reinterpret_cast<const char*>(rgb), 6);
  }
  const auto before = Bytes(las_);
  DsmGrid grid(0, 0, 50, 50, 1);
  StrayFilterResult r;
  ASSERT_TRUE(FilterStrayPoints(las_, 1.0, 0, grid, &r, {}));
  EXPECT_EQ(Bytes(las_), before);
  EXPECT_EQ(r.kept, 401);
  EXPECT_EQ(r.medianNeighbourhood, 0);
  EXPECT_EQ(r.threshold, 0);
  EXPECT_EQ(grid.CountFilledCells(), 101);
  const int64_t far = 9 * 50 + 40;  // row 9 from the north edge, column 40
  uint8_t rgb[3] = {};
  ASSERT_TRUE(grid.CellColour(far, rgb));
  EXPECT_EQ(rgb[0], 0x12);
  EXPECT_EQ(rgb[1], 0x34);
  EXPECT_EQ(rgb[2], 0x56);
  EXPECT_EQ(grid.SupportOf(far), 9);
}

TEST_F(StrayFilter, SparsePointsAndSmallClustersGo) {
  // Far single points (sparse) and a dense clump of 8 points in two voxels
  // touching only at a corner (one component, below a quarter of the median).
  std::vector<DensePoint> extras = {Point(40, 40, 30), Point(45, 5, 20)};
  for (int k = 0; k < 4; ++k) extras.push_back(Point(30.2, 30.2, 10.2));
  for (int k = 0; k < 4; ++k) extras.push_back(Point(31.2, 31.2, 11.2));
  WriteCloud(las_, extras);
  DsmGrid grid(0, 0, 50, 50, 1);
  StrayFilterResult r;
  std::vector<int> phases;
  ASSERT_TRUE(FilterStrayPoints(las_, 1.0, 0.2, grid, &r, [&](int phase) { phases.push_back(phase); }));
  EXPECT_EQ(phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.kept, 400);
  EXPECT_EQ(r.removedSparse, 2);
  EXPECT_EQ(r.removedClusters, 8);
  EXPECT_GT(r.medianNeighbourhood, 0);
  const auto b = Bytes(las_);
  LasHeaderInfo h;
  std::FILE* f = std::fopen(las_.c_str(), "rb");
  ASSERT_TRUE(ReadLasHeader(f, h));
  std::fclose(f);
  EXPECT_EQ(h.count, 400u);
  EXPECT_EQ(b.size(), h.pointOffset + 400u * 26);
  EXPECT_NEAR(h.max[0], 9.75, 1e-9);
  EXPECT_NEAR(h.max[2], 0.1, 1e-9);
  EXPECT_EQ(grid.CountFilledCells(), 100);
}

TEST_F(StrayFilter, EverythingRemovedAndBadFiles) {
  {
    LasWriter writer;
    ASSERT_TRUE(writer.Open(las_, 0, 0, 0, std::nullopt));
    writer.Append({Point(0, 0, 0), Point(100, 100, 100)}, 0);
    ASSERT_TRUE(writer.Close());
  }
  DsmGrid grid(0, 0, 1, 1, 1);
  StrayFilterResult r;
  // Each point's neighbourhood is itself: with the threshold above it, nothing stays.
  ASSERT_TRUE(FilterStrayPoints(las_, 1.0, 2.0, grid, &r, {}));
  EXPECT_EQ(r.kept, 0);
  LasHeaderInfo h;
  std::FILE* f = std::fopen(las_.c_str(), "rb");
  ASSERT_TRUE(ReadLasHeader(f, h));
  std::fclose(f);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.max[0], 0.0);
  EXPECT_EQ(fs::file_size(las_), h.pointOffset);

  std::string error;
  EXPECT_FALSE(FilterStrayPoints(las_.string() + ".missing", 1, 1, grid, nullptr, {}, &error));
  EXPECT_EQ(error, "cannot open " + las_.string() + ".missing");
  std::ofstream(las_, std::ios::binary) << "LASX not a cloud";
  EXPECT_FALSE(FilterStrayPoints(las_, 1, 1, grid, nullptr, {}, &error));
  EXPECT_EQ(error, "not a LAS: " + las_.string());
}

// A header whose bounds or scale hold no finite number (a damaged cloud) is
// filtered all the same: the voxel grid stays finite and every index inside
// it, the far points still go and the header gets the bounds of what stays.
TEST_F(StrayFilter, HeaderWithoutFiniteBoundsOrScale) {
  struct Field {
    size_t offset;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<Field> fields;
    bool boundsOnly;
  } cases[] = {
      {"infinite max X", {{179, inf}}, true},
      {"NaN min Y", {{203, nan}}, true},
      {"span beyond a double", {{195, 1e308}, {203, -1e308}}, true},
      {"NaN X scale", {{131, nan}}, false},
      {"NaN Z offset", {{171, nan}}, false},
  };
  for (const auto& c : cases) {
    WriteCloud(las_, {Point(40, 40, 30), Point(45, 5, 20)});
    {
      std::fstream f(las_, std::ios::in | std::ios::out | std::ios::binary);
      for (const Field& field : c.fields) {
        f.seekp(static_cast<std::streamoff>(field.offset));
        f.write(reinterpret_cast<const char*>(&field.value), sizeof field.value);
      }
    }
    DsmGrid grid(0, 0, 50, 50, 1);
    StrayFilterResult r;
    std::string error;
    ASSERT_TRUE(FilterStrayPoints(las_, 1.0, 0.2, grid, &r, {}, &error)) << c.what << ": " << error;
    EXPECT_EQ(r.kept + r.removedSparse + r.removedClusters, 402) << c.what;
    EXPECT_TRUE(std::isfinite(r.voxel)) << c.what;
    if (!c.boundsOnly) continue;
    EXPECT_EQ(r.kept, 400) << c.what;
    EXPECT_EQ(r.removedSparse, 2) << c.what;
    LasHeaderInfo h;
    std::FILE* f = std::fopen(las_.c_str(), "rb");
    ASSERT_TRUE(ReadLasHeader(f, h));
    std::fclose(f);
    EXPECT_NEAR(h.max[0], 9.75, 1e-9) << c.what;
    EXPECT_NEAR(h.min[1], 0.25, 1e-9) << c.what;
  }
}

// The read and write buffers hold the cloud's records, never more: a cloud of
// two points with the longest record a header can give is filtered without
// buffers sized for a million such records.
TEST_F(StrayFilter, BuffersFollowTheRecordsOfTheCloud) {
  {
    LasWriter writer;
    ASSERT_TRUE(writer.Open(las_, 0, 0, 0, std::nullopt));
    writer.Append({Point(1, 1, 1), Point(1.2, 1.2, 1)}, 0);
    ASSERT_TRUE(writer.Close());
  }
  std::vector<uint8_t> bytes = Bytes(las_);
  LasHeaderInfo h;
  std::FILE* f = std::fopen(las_.c_str(), "rb");
  ASSERT_TRUE(ReadLasHeader(f, h));
  std::fclose(f);
  constexpr uint16_t kLong = 65535;
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + h.pointOffset);
  out[105] = kLong & 0xFF;
  out[106] = kLong >> 8;
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint8_t* record = bytes.data() + h.pointOffset + i * h.recordLength;
    out.insert(out.end(), record, record + h.recordLength);
    out.resize(out.size() + (kLong - h.recordLength), 0);
  }
  std::ofstream(las_, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
  DsmGrid grid(0, 0, 2, 2, 1);
  StrayFilterResult r;
  std::string error;
  ASSERT_TRUE(FilterStrayPoints(las_, 1.0, 0.5, grid, &r, {}, &error)) << error;
  EXPECT_EQ(r.kept, 2);
  EXPECT_EQ(fs::file_size(las_), h.pointOffset + 2u * kLong);
}

}  // namespace
}  // namespace lumetra::dense
