#include "pg/ground/dtm_cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra::pg {
namespace {

using terrain::DtmProvenance;
using terrain::GroundDtmRaster;

constexpr uint8_t kMeasured = static_cast<uint8_t>(DtmProvenance::Measured);
constexpr uint8_t kFilled = static_cast<uint8_t>(DtmProvenance::Filled);

GroundDtmRaster Flat(int32_t w, int32_t h, double cell) {
  GroundDtmRaster raster;
  raster.valid = true;
  raster.cellSize = cell;
  raster.width = w;
  raster.height = h;
  raster.heights.assign(static_cast<size_t>(w) * h, 0.0f);
  raster.provenance.assign(raster.heights.size(), kMeasured);
  return raster;
}

void Set(GroundDtmRaster& r, int32_t col, int32_t row, float z, uint8_t provenance) {
  r.heights[static_cast<size_t>(row) * r.width + col] = z;
  r.provenance[static_cast<size_t>(row) * r.width + col] = provenance;
}

// Level ground at 0 with a flat roof of 20 x 20 m at `roof` metres, its edge
// ringed by 2 m of filled cells (the cleared margin of the ground model).
GroundDtmRaster RoofOnLevelGround(float roof) {
  GroundDtmRaster r = Flat(160, 160, 0.5);
  for (int32_t row = 56; row < 104; ++row)
    for (int32_t col = 56; col < 104; ++col) {
      const bool top = row >= 60 && row < 100 && col >= 60 && col < 100;
      Set(r, col, row, top ? roof : roof / 2, top ? kMeasured : kFilled);
    }
  return r;
}

TEST(RaisedIslandsTest, AHighRoofIsEmptiedWithItsWallsAndALowOneStays) {
  uint64_t islands = 0;
  GroundDtmRaster high = RoofOnLevelGround(6.0f);
  // The 40 x 40 roof cells and the 704 filled cells around them.
  EXPECT_EQ(ClearRaisedIslands(high, {}, islands), 48u * 48u);
  EXPECT_EQ(islands, 1u);
  EXPECT_TRUE(std::isnan(high.heights[80 * 160 + 80]));
  EXPECT_TRUE(std::isnan(high.heights[57 * 160 + 57]));
  EXPECT_EQ(high.heights[55 * 160 + 55], 0.0f);

  GroundDtmRaster low = RoofOnLevelGround(1.2f);
  const std::vector<float> before = low.heights;
  EXPECT_EQ(ClearRaisedIslands(low, {}, islands), 0u);
  EXPECT_EQ(islands, 0u);
  EXPECT_EQ(low.heights, before);
}

TEST(RaisedIslandsTest, SmallIslandsAHigherRingAndNoProvenanceAreLeftAlone) {
  uint64_t islands = 0;
  // 14 x 14 cells of 0.5 m = 49 m2, under the 50 m2 limit.
  GroundDtmRaster small = Flat(100, 100, 0.5);
  for (int32_t row = 40; row < 58; ++row)
    for (int32_t col = 40; col < 58; ++col) {
      const bool top = row >= 42 && row < 56 && col >= 42 && col < 56;
      Set(small, col, row, top ? 6.0f : 3.0f, top ? kMeasured : kFilled);
    }
  EXPECT_EQ(ClearRaisedIslands(small, {}, islands), 0u);

  // A plateau whose surroundings are partly higher than its edge.
  GroundDtmRaster plateau = RoofOnLevelGround(6.0f);
  for (int32_t col = 50; col < 110; ++col)
    for (int32_t row = 104; row < 110; ++row) Set(plateau, col, row, 7.0f, kMeasured);
  EXPECT_EQ(ClearRaisedIslands(plateau, {}, islands), 0u);

  GroundDtmRaster bare = RoofOnLevelGround(6.0f);
  bare.provenance.clear();
  EXPECT_EQ(ClearRaisedIslands(bare, {}, islands), 0u);
}

// The walls take in filled, extrapolated and empty cells alike; only the
// cells that had a height are emptied and counted.
TEST(RaisedIslandsTest, WallCellsWithoutAHeightAreTakenInButNotCounted) {
  GroundDtmRaster r = RoofOnLevelGround(6.0f);
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  for (int32_t col = 60; col < 70; ++col) {
    Set(r, col, 57, kNone, static_cast<uint8_t>(DtmProvenance::None));
    Set(r, col, 58, 3.0f, static_cast<uint8_t>(DtmProvenance::Extrapolated));
  }
  Set(r, 70, 102, kNone, kMeasured);  // measured without a height is no measurement
  uint64_t islands = 0;
  EXPECT_EQ(ClearRaisedIslands(r, {}, islands), 48u * 48u - 11u);
  EXPECT_EQ(islands, 1u);
  EXPECT_TRUE(std::isnan(r.heights[58 * 160 + 65]));
  EXPECT_EQ(r.heights[55 * 160 + 65], 0.0f);
}

// An island in empty cells whose ring meets only a few measured cells: with
// fewer than five it is left alone, with five it goes (only its own cells
// had a height).
TEST(RaisedIslandsTest, AnIslandNeedsFiveMeasuredRingCells) {
  constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
  for (const int ringCells : {4, 5}) {
    GroundDtmRaster r = Flat(60, 30, 2.0);
    for (int32_t row = 0; row < 30; ++row)
      for (int32_t col = 30; col < 60; ++col) Set(r, col, row, kNone, static_cast<uint8_t>(DtmProvenance::None));
    for (int32_t row = 10; row < 15; ++row)
      for (int32_t col = 45; col < 50; ++col) Set(r, col, row, 6.0f, kMeasured);
    // Single ground cells five steps from the island: the first ring pass.
    const int32_t at[5][2] = {{40, 12}, {54, 12}, {47, 5}, {47, 19}, {54, 11}};
    for (int k = 0; k < ringCells; ++k) Set(r, at[k][0], at[k][1], 0.0f, kMeasured);
    uint64_t islands = 0;
    EXPECT_EQ(ClearRaisedIslands(r, {}, islands), ringCells >= 5 ? 25u : 0u) << ringCells;
    EXPECT_EQ(islands, ringCells >= 5 ? 1u : 0u) << ringCells;
  }
}

// With 2 m cells the area limit is 12.5 cells rounded up: a raised strip of
// 13 cells ringed by filled cells goes with its ring, one of 12 stays.
TEST(RaisedIslandsTest, TheAreaLimitRoundsUpToWholeCells) {
  for (const int32_t length : {13, 12}) {
    GroundDtmRaster r = Flat(40, 40, 2.0);
    for (int32_t row = 19; row <= 21; ++row)
      for (int32_t col = 9; col <= 10 + length; ++col) {
        const bool top = row == 20 && col >= 10 && col < 10 + length;
        Set(r, col, row, top ? 6.0f : 3.0f, top ? kMeasured : kFilled);
      }
    uint64_t islands = 0;
    const uint64_t ringed = 3u * static_cast<uint64_t>(length + 2);
    EXPECT_EQ(ClearRaisedIslands(r, {}, islands), length >= 13 ? ringed : 0u) << length;
    EXPECT_EQ(islands, length >= 13 ? 1u : 0u) << length;
  }
}

TEST(MembraneFillTest, FilledCellsEndAtTheMeanOfTheirNeighbours) {
  struct Case {
    const char* name;
    int32_t col, row;  // the one filled cell of a 3 x 3 raster
    float expected;
  };
  // Heights 1..9 in raster order; the filled cell starts at 100.
  const Case cases[] = {{"centre", 1, 1, (2 + 4 + 6 + 8) / 4.0f}, {"edge", 1, 0, (1 + 3 + 5) / 3.0f}};
  for (const Case& c : cases) {
    GroundDtmRaster r = Flat(3, 3, 1.0);
    for (int i = 0; i < 9; ++i) r.heights[i] = static_cast<float>(i + 1);
    Set(r, c.col, c.row, 100.0f, kFilled);
    ASSERT_TRUE(MembraneFill(r, 1, 5000, 1e-6, nullptr, nullptr)) << c.name;
    EXPECT_NEAR(r.heights[c.row * 3 + c.col], c.expected, 1e-4) << c.name;
    for (int i = 0; i < 9; ++i)
      if (i != c.row * 3 + c.col) EXPECT_EQ(r.heights[i], static_cast<float>(i + 1)) << c.name;
  }
}

TEST(MembraneFillTest, AFilledStripBecomesAPlaneBetweenItsHeldEdges) {
  // Columns 0 and 39 measured at 0 and 39 m; between them filled cells start
  // at 0 with an extrapolated column in the middle held at 20 m. The sides
  // are free, so the membrane is the plane z = column.
  GroundDtmRaster r = Flat(40, 12, 0.5);
  for (int32_t row = 0; row < 12; ++row) {
    Set(r, 39, row, 39.0f, kMeasured);
    for (int32_t col = 1; col < 39; ++col) Set(r, col, row, 0.0f, kFilled);
  }
  Set(r, 20, 5, 20.0f, static_cast<uint8_t>(DtmProvenance::Extrapolated));
  float last = -1;
  ASSERT_TRUE(MembraneFill(r, 2, 5000, 1e-9, [&](float f) { last = f; }, nullptr));
  EXPECT_GE(last, 0.0f);
  for (int32_t row = 0; row < 12; ++row)
    for (int32_t col = 0; col < 40; ++col) EXPECT_NEAR(r.heights[row * 40 + col], col, 1e-3) << col << "," << row;
}

TEST(MembraneFillTest, NothingChangesWithoutWorkOrWhenCancelledAndNoProvenanceFails) {
  GroundDtmRaster r = Flat(5, 5, 1.0);
  Set(r, 2, 2, 50.0f, kFilled);
  Set(r, 3, 3, std::nanf(""), kFilled);
  ASSERT_TRUE(MembraneFill(r, 1, 0, 1e-6, nullptr, nullptr));
  EXPECT_EQ(r.heights[12], 50.0f);
  const std::atomic<bool> cancel{true};
  ASSERT_TRUE(MembraneFill(r, 1, 5000, 1e-6, nullptr, &cancel));
  EXPECT_EQ(r.heights[12], 50.0f);
  ASSERT_TRUE(MembraneFill(r, 1, 5000, 1e-6, nullptr, nullptr));
  EXPECT_NEAR(r.heights[12], 0.0f, 1e-4);
  EXPECT_TRUE(std::isnan(r.heights[18]));  // a filled cell without a height is not solved for
  r.provenance.clear();
  EXPECT_FALSE(MembraneFill(r, 1, 5000, 1e-6, nullptr, nullptr));
}

TEST(MaxInnerDistanceTest, DistanceToTheNearestUnsetCell) {
  std::vector<uint8_t> strip(5 * 3, 0);
  for (int c = 0; c < 5; ++c) strip[5 + c] = 1;
  EXPECT_DOUBLE_EQ(MaxInnerDistance(strip, 5, 3), 1.0);
  std::vector<uint8_t> square(9 * 9, 0);
  for (int r = 1; r < 8; ++r)
    for (int c = 1; c < 8; ++c) square[r * 9 + c] = 1;
  EXPECT_DOUBLE_EQ(MaxInnerDistance(square, 9, 9), 4.0);
  EXPECT_DOUBLE_EQ(MaxInnerDistance(std::vector<uint8_t>(4, 0), 2, 2), 0.0);
}

// A coarse grid of 1 m cells over level ground at 0 with one raised block; the
// fine grid (two cells per metre) carries the block's top, so its border is a
// wall. The block is a candidate only: the object filter flagged none of it.
struct GateGrid {
  int32_t W = 40, H = 40;
  std::vector<float> zmin, fine;
  std::vector<uint8_t> candidate, object;
  GateGrid() : zmin(1600, 0.0f), fine(6400, 0.0f), candidate(1600, 0), object(1600, 0) {}
  void Block(int32_t c0, int32_t r0, int32_t w, int32_t h, float z) {
    for (int32_t r = r0; r < r0 + h; ++r)
      for (int32_t c = c0; c < c0 + w; ++c) {
        candidate[r * W + c] = 1;
        zmin[r * W + c] = z;
        for (int32_t fr = 2 * r; fr < 2 * r + 2; ++fr)
          for (int32_t fc = 2 * c; fc < 2 * c + 2; ++fc) fine[fr * 2 * W + fc] = z;
      }
  }
  WallGateCounts Run(const WallGateLimits& limits) {
    WallGateCounts counts;
    WallGate(fine, 2, W, H, 1.0, 2, candidate, object, zmin, limits, counts);
    return counts;
  }
};

TEST(WallGateTest, SteepBlocksOfAtLeastAHundredSquareMetresAreAddedWhole) {
  struct Case {
    int32_t w, h;
    bool added;
  };
  for (const Case& c : {Case{10, 10, true}, Case{11, 9, false}}) {  // 100 m2 and 99 m2
    GateGrid g;
    g.Block(10, 10, c.w, c.h, 5.0f);
    g.object[12 * 40 + 12] = 1;  // one cell the object filter found
    const WallGateCounts counts = g.Run({0, 40, 0.9});
    EXPECT_EQ(counts.components, c.added ? 1u : 0u);
    EXPECT_EQ(counts.cellsAdded, c.added ? 99u : 0u);  // the flagged cell is not counted again
    EXPECT_EQ(g.object[15 * 40 + 15], c.added ? 1 : 0);
  }
}

TEST(WallGateTest, ElongatedGentleAndLowWalledRegionsAreRejected) {
  struct Case {
    const char* name;
    WallGateLimits limits;
    uint64_t accepted, elongated, gentle;
  };
  // A 20 x 5 m block (100 m2, inner distance 3 cells, thickness 6 m,
  // elongation 2.8) whose west side meets a ramp 0.2 m lower: a gentle edge of
  // 5 m, and 3 of its 46 boundary cells without a steep wall.
  const Case cases[] = {
      {"no tests", {0, 0, 0}, 1, 0, 0},
      {"elongation 2 rejects", {2.0, 0, 0}, 0, 1, 0},
      {"elongation 3 accepts", {3.0, 0, 0}, 1, 0, 0},
      {"gentle 5 m rejects", {0, 5.0, 0}, 0, 0, 1},
      {"gentle 20 m accepts", {0, 20.0, 0}, 1, 0, 0},
      {"steep share 0.95 rejects", {0, 0, 0.95}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GateGrid g;
    g.Block(10, 10, 20, 5, 5.0f);
    for (int32_t r = 10; r < 15; ++r) {  // the ramp's top, not a candidate
      g.zmin[r * 40 + 9] = 4.8f;
      for (int32_t fr = 2 * r; fr < 2 * r + 2; ++fr) g.fine[fr * 80 + 18] = g.fine[fr * 80 + 19] = 4.8f;
    }
    const WallGateCounts counts = g.Run(c.limits);
    EXPECT_EQ(counts.components, 1u) << c.name;
    EXPECT_EQ(counts.accepted, c.accepted) << c.name;
    EXPECT_EQ(counts.rejectedElongated, c.elongated) << c.name;
    EXPECT_EQ(counts.rejectedGentle, c.gentle) << c.name;
    EXPECT_EQ(counts.cellsAdded, c.accepted * 100) << c.name;
  }
}

TEST(FillHolesByRingsTest, InnerHolesAreFilledAndBorderRegionsExtrapolated) {
  GroundDtmRaster r = Flat(6, 5, 1.0);
  for (int i = 0; i < 30; ++i) r.heights[i] = static_cast<float>(i % 6);
  r.heights[2 * 6 + 2] = std::nanf("");  // inside: the mean of its eight neighbours
  for (int row = 0; row < 5; ++row) r.heights[row * 6 + 5] = std::nanf("");  // a strip along the east border
  FillHolesByRings(r, 64);
  EXPECT_FLOAT_EQ(r.heights[2 * 6 + 2], (1 + 2 + 3 + 1 + 3 + 1 + 2 + 3) / 8.0f);
  EXPECT_EQ(r.provenance[2 * 6 + 2], kFilled);
  EXPECT_FLOAT_EQ(r.heights[2 * 6 + 5], 4.0f);
  EXPECT_EQ(r.provenance[2 * 6 + 5], static_cast<uint8_t>(DtmProvenance::Extrapolated));
  EXPECT_EQ(r.provenance[0], kMeasured);

  // One ring per pass: the middle of a 5-cell hole needs three passes.
  GroundDtmRaster wide = Flat(9, 9, 1.0);
  for (int row = 2; row < 7; ++row)
    for (int col = 2; col < 7; ++col) wide.heights[row * 9 + col] = std::nanf("");
  FillHolesByRings(wide, 2);
  EXPECT_TRUE(std::isnan(wide.heights[4 * 9 + 4]));
  EXPECT_EQ(wide.heights[3 * 9 + 3], 0.0f);
  FillHolesByRings(wide, 64);
  EXPECT_EQ(wide.heights[4 * 9 + 4], 0.0f);
}

TEST(FlattenSmallReliefTest, SmallSpikesAndPitsAreLevelledLargeOnesStay) {
  struct Case {
    const char* name;
    float spike;  // height of the one-cell feature over ground at 10 m
    double area;  // m2, cells of 1 m
    uint64_t changed;
    float after;
  };
  const Case cases[] = {{"spike", 2.0f, 4.0, 1, 10.0f},
                        {"pit", -2.0f, 4.0, 1, 10.0f},
                        {"area under two cells", 2.0f, 1.4, 0, 12.0f},
                        {"no area", 2.0f, 0.0, 0, 12.0f}};
  for (const Case& c : cases) {
    GroundDtmRaster r = Flat(7, 7, 1.0);
    for (float& h : r.heights) h = 10.0f;
    r.heights[3 * 7 + 3] = 10.0f + c.spike;
    r.heights[0] = 10.01f;  // within 0.025 m of its level: kept exactly
    r.heights[6] = std::nanf("");
    EXPECT_EQ(FlattenSmallRelief(r, c.area), c.changed) << c.name;
    EXPECT_NEAR(r.heights[3 * 7 + 3], c.spike < 0 && c.changed == 0 ? 10.0f + c.spike : c.after, 1e-5) << c.name;
    EXPECT_EQ(r.provenance[3 * 7 + 3], c.changed ? kFilled : kMeasured) << c.name;
    EXPECT_EQ(r.heights[0], 10.01f) << c.name;
    EXPECT_TRUE(std::isnan(r.heights[6])) << c.name;
  }
}

TEST(RaisedCityGroundTest, PiecesStandingAboveTheStreetsAreFlagged) {
  struct Case {
    const char* name;
    float roof;  // height of a 10 x 10 cell block over streets at 0
    bool ramp;   // a ramp of 0.2 m steps joins the block to the street
    uint64_t pieces, cells;
  };
  const Case cases[] = {{"2.5 m", 2.5f, false, 1, 100},
                        {"1.8 m", 1.8f, false, 0, 0},
                        {"joined by a ramp", 2.5f, true, 0, 0},
                        {"one piece", 0.0f, false, 0, 0}};
  for (const Case& c : cases) {
    GroundDtmRaster r = Flat(40, 40, 1.0);
    for (int32_t row = 15; row < 25; ++row)
      for (int32_t col = 15; col < 25; ++col) Set(r, col, row, c.roof, kMeasured);
    if (c.ramp)
      for (int32_t col = 2; col < 15; ++col) Set(r, col, 20, c.roof - 0.2f * static_cast<float>(15 - col), kMeasured);
    uint64_t pieces = 9, cells = 9;
    std::string error;
    const std::vector<uint8_t> mask = FindRaisedCityGround(r, 1, 2.0, 0.3, pieces, cells, error, nullptr, nullptr);
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(pieces, c.pieces) << c.name;
    EXPECT_EQ(cells, c.cells) << c.name;
    EXPECT_EQ(!mask.empty() && mask[20 * 40 + 20], c.pieces > 0) << c.name;
  }
  GroundDtmRaster r = Flat(20, 20, 1.0);
  for (int32_t row = 5; row < 10; ++row)
    for (int32_t col = 5; col < 10; ++col) Set(r, col, row, 5.0f, kMeasured);
  uint64_t pieces = 0, cells = 0;
  std::string error;
  const std::atomic<bool> stop{true};
  EXPECT_TRUE(FindRaisedCityGround(r, 1, 2.0, 0.3, pieces, cells, error, nullptr, &stop).empty());
  EXPECT_EQ(error, "cancelled");
  r.provenance.clear();
  EXPECT_TRUE(FindRaisedCityGround(r, 1, 2.0, 0.3, pieces, cells, error, nullptr, nullptr).empty());
  EXPECT_EQ(error, "the ground model has no provenance after the first fill");
}

TEST(RaisedCityGroundTest, MedianAndMainGroundFollowTheScanOrder) {
  const uint8_t kFilled = static_cast<uint8_t>(DtmProvenance::Filled);
  // Four measured cells 1.0, 2.1, 2.2 and 3.0 above flat streets, fenced off
  // by filled cells: the median is the upper middle, 2.2, above 2.15 where
  // the lower middle and the mean of the two are not.
  GroundDtmRaster r = Flat(20, 20, 1.0);
  for (int32_t row = 8; row <= 10; ++row)
    for (int32_t col = 7; col <= 12; ++col) Set(r, col, row, 0.0f, kFilled);
  const float roof[4] = {1.0f, 2.1f, 2.2f, 3.0f};
  for (int32_t k = 0; k < 4; ++k) Set(r, 8 + k, 9, roof[k], kMeasured);
  uint64_t pieces = 0, cells = 0;
  std::string error;
  for (const double threshold : {2.15, 2.25}) {
    const std::vector<uint8_t> mask =
        FindRaisedCityGround(r, 2, threshold, 1.2, pieces, cells, error, nullptr, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(cells, threshold < 2.2 ? 4u : 0u) << threshold;
    EXPECT_EQ(!mask.empty() && mask[9 * 20 + 8], threshold < 2.2) << threshold;
  }
  // Two halves of 100 cells, the right one 5 m higher, split by a filled
  // column: the left half, met first, is the street level.
  GroundDtmRaster halves = Flat(21, 10, 1.0);
  for (int32_t row = 0; row < 10; ++row) {
    Set(halves, 10, row, 2.5f, kFilled);
    for (int32_t col = 11; col < 21; ++col) Set(halves, col, row, 5.0f, kMeasured);
  }
  const std::vector<uint8_t> mask = FindRaisedCityGround(halves, 1, 2.0, 0.3, pieces, cells, error, nullptr, nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(pieces, 1u);
  EXPECT_EQ(cells, 100u);
  ASSERT_EQ(mask.size(), 210u);
  EXPECT_EQ(mask[5 * 21 + 15], 1);
  EXPECT_EQ(mask[5 * 21 + 5], 0);
}

}  // namespace
}  // namespace lumetra::pg
