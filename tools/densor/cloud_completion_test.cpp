#include "tools/densor/cloud_completion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/densor/las_writer.h"

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

DensePoint Point(double x, double y, double z) {
  DensePoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

struct Record {
  double x, y, z;
  uint8_t classification;
  uint16_t red;
};

std::vector<Record> ReadRecords(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  LasHeaderInfo h;
  EXPECT_TRUE(ReadLasHeader(f, h));
  std::vector<Record> out;
  std::vector<uint8_t> r(h.recordLength);
  std::fseek(f, h.pointOffset, SEEK_SET);
  while (std::fread(r.data(), 1, r.size(), f) == r.size()) {
    double xyz[3];
    LasRecordPoint(h, r.data(), xyz);
    out.push_back({xyz[0], xyz[1], xyz[2], r[15], static_cast<uint16_t>(r[20] | r[21] << 8)});
  }
  std::fclose(f);
  EXPECT_EQ(out.size(), h.count);
  return out;
}

class CloudCompletion : public ::testing::Test {
 protected:
  fs::path las_ = ScratchPath("densor_completion.las");
  void TearDown() override { fs::remove(las_); }
  void Write(const std::vector<DensePoint>& points) {
    LasWriter writer;
    ASSERT_TRUE(writer.Open(las_, 0, 0, 0, std::nullopt));
    writer.Append(points, 0);
    ASSERT_TRUE(writer.Close());
  }
};

// A 3 x 1 grid of 1 m cells over x 0..3, y 0..1; surface 10 m everywhere
// except the third cell, which has no value.
TEST_F(CloudCompletion, RemovalsAndSyntheticQuarters) {
  DsmGrid grid(0, 0, 3, 1, 1);
  const std::vector<float> surface = {10, 10, -9999};
  const std::vector<uint8_t> classes = {2, 4, 0};
  const std::vector<uint8_t> flat = {0, 1, 0};
  Write({Point(0.25, 0.75, 10.1), Point(0.75, 0.75, 10.3),  // class 2: 0.1 stays, 0.3 goes
         Point(1.25, 0.75, 10.0), Point(1.75, 0.25, 9.4),   // flat class 4: 0.6 below goes (also beyond tolerance)
         Point(2.25, 0.75, 3.0),                           // a cell without surface: no test, no synthetic
         Point(7.0, 7.0, 50.0)});                          // outside the grid: kept
  CompletionInputs in;
  in.surface = &surface;
  in.classes = &classes;
  in.flatCells = &flat;
  CompletionResult result;
  std::string error;
  ASSERT_TRUE(CompleteCloudFromDsm(las_, grid, in, &result, &error)) << error;
  EXPECT_EQ(result.removed, 2);
  EXPECT_EQ(result.removedBelow, 0);  // the tolerance test comes first
  EXPECT_EQ(result.added, 6);         // three quarters in each of the first two cells
  EXPECT_EQ(result.addedOnRoofs, 3);
  const std::vector<Record> records = ReadRecords(las_);
  ASSERT_EQ(records.size(), 4u + 6u);
  EXPECT_NEAR(records[3].x, 7.0, 1e-9);
  for (size_t i = 4; i < records.size(); ++i) {
    EXPECT_NEAR(records[i].z, 10.0, 1e-3);
    EXPECT_EQ(records[i].red, 32896);  // grey: no coloured cell anywhere
    EXPECT_EQ(records[i].classification, i < 7 ? 38 : 41);
  }
  // Cell 0 keeps its north-west point: its first synthetic point is north-east.
  EXPECT_NEAR(records[4].x, 0.75, 1e-9);
  EXPECT_NEAR(records[4].y, 0.75, 1e-9);
}

// A 7 x 1 row of 1 m cells with no point of the cloud on it. The grid knows a
// colour in cell 1 (a roof of class 1, never lent), cell 3 (red 30 and 31:
// rounded 31) and cell 5 (red 90); the images colour cell 6 only. Cell 4 has
// cells 3 and 5 on its first ring and takes the western one.
TEST_F(CloudCompletion, SyntheticColoursFromTheImagesElseFromTheNearestColouredCell) {
  DsmGrid grid(0, 0, 7, 1, 1);
  DensePoint roof = Point(1.5, 0.5, 10), a = Point(3.5, 0.5, 10), b = Point(3.6, 0.5, 10), c = Point(5.5, 0.5, 10);
  roof.red = 200, a.red = 30, b.red = 31, c.red = 90;
  grid.AddPoints({roof, a, b, c});
  const std::vector<float> surface(7, 10.0f);
  const std::vector<uint8_t> classes = {0, 1, 0, 0, 0, 0, 0};
  Write({Point(20, 20, 0)});
  CompletionInputs in;
  in.surface = &surface;
  in.classes = &classes;
  std::vector<int64_t> asked;
  in.colours = [&](const std::vector<int64_t>& cells, std::vector<uint8_t>& rgb, std::vector<uint8_t>& flags) {
    asked = cells;
    ASSERT_EQ(rgb.size(), 21u);
    ASSERT_EQ(flags.size(), 7u);
    rgb[18] = 7;
    flags[6] = 1;
  };
  CompletionResult result;
  ASSERT_TRUE(CompleteCloudFromDsm(las_, grid, in, &result));
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  const std::vector<Record> records = ReadRecords(las_);
  ASSERT_EQ(records.size(), 1u + 7u * 4u);
  const uint16_t expected[7] = {31, 31, 31, 31, 31, 90, 7};  // cell 1 skips its own roof colour
  for (int cell = 0; cell < 7; ++cell) {
    for (int q = 0; q < 4; ++q) EXPECT_EQ(records[1 + 4 * cell + q].red, expected[cell] * 257) << cell;
  }
}

// A 2 x 2 grid of 1 m cells, heights 0 and 4 in the north row, 8 and none in
// the south row, and no point on it: every quarter of the three cells with a
// height gets a point whose height is the bilinear interpolation between cell
// centres, among the cells inside the grid that have a height.
TEST_F(CloudCompletion, SyntheticHeightsInterpolateTheValidCellsAround) {
  DsmGrid grid(0, 0, 2, 2, 1);
  const std::vector<float> surface = {0, 4, 8, -9999};
  const std::vector<uint8_t> classes(4, 0);
  Write({Point(20, 20, 0)});
  CompletionInputs in;
  in.surface = &surface;
  in.classes = &classes;
  CompletionResult result;
  ASSERT_TRUE(CompleteCloudFromDsm(las_, grid, in, &result));
  EXPECT_EQ(result.added, 12);
  EXPECT_EQ(result.addedOnRoofs, 0);
  const std::vector<Record> records = ReadRecords(las_);
  ASSERT_EQ(records.size(), 13u);
  // Cells in row order, quarters north-west, north-east, south-west, south-east.
  const double expected[12][3] = {{0.25, 1.75, 0.0}, {0.75, 1.75, 1.0}, {0.25, 1.25, 2.0},
                                  {0.75, 1.25, 2.4},  // 2.25 / 0.9375: the empty cell takes no part
                                  {1.25, 1.75, 3.0}, {1.75, 1.75, 4.0}, {1.25, 1.25, 2.75 / 0.8125},
                                  {1.75, 1.25, 4.0}, {0.25, 0.75, 6.0}, {0.75, 0.75, 4.75 / 0.8125},
                                  {0.25, 0.25, 8.0}, {0.75, 0.25, 8.0}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(records[1 + i].x, expected[i][0], 1e-9) << i;
    EXPECT_NEAR(records[1 + i].y, expected[i][1], 1e-9) << i;
    EXPECT_NEAR(records[1 + i].z, expected[i][2], 2e-3) << i;
    EXPECT_EQ(records[1 + i].classification, 33) << i;
  }
}

TEST_F(CloudCompletion, FloorAndSizeMismatch) {
  const std::vector<float> heights = {5, 5, 5, 5};
  const FloorGrid floor(heights, 2, 2, -9999, 1);
  EXPECT_EQ(floor.At(1, 1), 5.0f);
  EXPECT_EQ(floor.At(2, 0), 3e38f);
  const FloorGrid sparse(std::vector<float>{-9999, -9999, -9999, -9999}, 2, 2, -9999, 1);
  EXPECT_EQ(sparse.At(0, 0), 3e38f);

  DsmGrid grid(0, 0, 2, 2, 1);
  Write({Point(0.5, 1.5, -1.0), Point(1.5, 1.5, 4.5)});
  const std::vector<uint8_t> classes(4, 0);
  CompletionInputs in;
  in.surface = &heights;
  in.classes = &classes;
  in.floor = &floor;
  in.depthBelowFloor = 5.0;
  CompletionResult result;
  ASSERT_TRUE(CompleteCloudFromDsm(las_, grid, in, &result));
  EXPECT_EQ(result.removedBelow, 1);  // 6 m below the floor of 5 m

  const std::vector<uint8_t> shortClasses(3, 0);
  in.classes = &shortClasses;
  std::string error;
  EXPECT_FALSE(CompleteCloudFromDsm(las_, grid, in, &result, &error));
  EXPECT_EQ(error, "roof fill: raster size mismatch");
}

}  // namespace
}  // namespace lumetra::dense
