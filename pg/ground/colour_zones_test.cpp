#include "pg/ground/colour_zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lumetra::pg {
namespace {

TEST(ColourZonesTest, LabOfWhiteBlackAndRed) {
  const auto white = SrgbToLab(255, 255, 255), black = SrgbToLab(0, 0, 0), red = SrgbToLab(255, 0, 0);
  EXPECT_NEAR(white[0], 100, 0.01);
  EXPECT_NEAR(white[1], 0, 0.05);  // the rounded matrix leaves a hundredth
  EXPECT_NEAR(white[2], 0, 0.05);
  EXPECT_NEAR(black[0], 0, 0.01);
  EXPECT_NEAR(red[0], 53.24, 0.05);  // the textbook CIELAB of sRGB red: 53.24, 80.09, 67.20
  EXPECT_NEAR(red[1], 80.09, 0.1);
  EXPECT_NEAR(red[2], 67.20, 0.1);
}

TEST(ColourZonesTest, SuperpixelsNeedAHundredCellsAndCoverEveryMaskedCell) {
  struct Case {
    int32_t w, h, masked;
    int32_t minLabels, maxLabels;
  };
  for (const Case& c : {Case{10, 10, 99, 0, 0}, Case{10, 10, 100, 1, 1}, Case{100, 60, 6000, 60, 140}}) {
    const size_t n = static_cast<size_t>(c.w) * c.h;
    std::vector<float> colours(3 * n, 0.0f);
    std::vector<uint8_t> mask(n, 0);
    for (int32_t i = 0; i < c.masked; ++i) mask[i] = 1;
    for (size_t i = 0; i < n; ++i) colours[3 * i] = (i % c.w) < static_cast<size_t>(c.w / 2) ? 30.0f : 70.0f;
    std::vector<int32_t> labels(n, -1);
    const int32_t count = TileSuperpixels(colours, mask, c.w, 0, 0, c.w, c.h, 3 << 16, labels);
    EXPECT_GE(count, c.minLabels) << c.masked;
    EXPECT_LE(count, c.maxLabels) << c.masked;
    for (size_t i = 0; i < n; ++i) {
      if (count == 0) {
        EXPECT_EQ(labels[i], -1);  // nothing written
      } else if (mask[i]) {
        EXPECT_GT(labels[i], 3 << 16);
        EXPECT_LE(labels[i], (3 << 16) + count);
      } else {
        EXPECT_EQ(labels[i], 0);
      }
    }
  }
}

// A 20 x 20 tile of one colour cut by an unmasked column at x = 15, with a
// 2 x 2 island of masked cells beyond it: 304 cells, K = 5, a step of 8, so
// seeds at (4, 4), (12, 4), (4, 12), (12, 12). The island is reached by the
// search window but touches no other region: smaller than the minimum of 30
// cells, it still keeps a label of its own. Tile 3 labels from 196609 up.
TEST(ColourZonesTest, AnIsolatedSmallRegionKeepsALabelOfItsOwn) {
  const int32_t w = 20, h = 20;
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 15; ++x) mask[static_cast<size_t>(y) * w + x] = 1;
  for (int32_t y : {0, 1})
    for (int32_t x : {16, 17}) mask[static_cast<size_t>(y) * w + x] = 1;
  std::vector<float> colours(3 * mask.size(), 50.0f);
  std::vector<int32_t> labels(mask.size(), -1);
  const int32_t base = 3 << 16;
  const int32_t count = TileSuperpixels(colours, mask, w, 0, 0, w, h, base, labels);
  ASSERT_GE(count, 2);
  const int32_t island = labels[16];
  for (int32_t y : {0, 1})
    for (int32_t x : {16, 17}) EXPECT_EQ(labels[static_cast<size_t>(y) * w + x], island);
  int32_t lowest = std::numeric_limits<int32_t>::max();
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) {
      EXPECT_EQ(labels[i], 0) << i;
      continue;
    }
    lowest = std::min(lowest, labels[i]);
    if (i % w < 15) EXPECT_NE(labels[i], island) << i;
  }
  EXPECT_EQ(lowest, 196609);
  // Seeds go only on masked grid points: a mask that leaves out every
  // fourth column, the seed columns 4 and 12 among them, places no centre,
  // and the tile is left unwritten.
  std::vector<uint8_t> holes(mask.size(), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) holes[static_cast<size_t>(y) * w + x] = x % 4 != 0;
  std::vector<int32_t> none(mask.size(), -1);
  EXPECT_EQ(TileSuperpixels(colours, holes, w, 0, 0, w, h, base, none), 0);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](int32_t l) { return l == -1; }));
}

// 60 x 60 cells of 1 m: grey ground sloping gently, with a red roof of
// 16 x 16 m standing 5 m above it; every cell one point of its colour.
struct Scene {
  int32_t W = 60, H = 60;
  std::vector<float> heights;
  std::vector<uint32_t> red, green, blue, counts;
  explicit Scene(int32_t coloured = 3600) {
    const size_t n = 3600;
    heights.assign(n, std::numeric_limits<float>::infinity());
    red.assign(n, 0), green.assign(n, 0), blue.assign(n, 0), counts.assign(n, 0);
    for (int32_t i = 0; i < coloured; ++i) {
      const int32_t x = i % W, y = i / W;
      const bool roof = x >= 20 && x < 36 && y >= 20 && y < 36;
      heights[i] = 0.02f * x + (roof ? 5.0f : 0.0f);
      red[i] = roof ? 200 : 110, green[i] = roof ? 40 : 110, blue[i] = roof ? 30 : 105, counts[i] = 1;
    }
  }
};

TEST(ColourZonesTest, ARaisedRoofOfItsOwnColourIsFoundAndCleared) {
  Scene scene;
  uint64_t zones = 0;
  float last = 0;
  const std::vector<uint8_t> mask =
      RaisedColorZones(scene.heights, scene.red, scene.green, scene.blue, scene.counts, 60, 60, 1.0, 2, zones,
                       [&](float f) { last = f; });
  EXPECT_EQ(zones, 1u);
  EXPECT_GT(last, 0.85f);
  EXPECT_EQ(mask[28 * 60 + 28], 1);
  EXPECT_EQ(mask[5 * 60 + 5], 0);

  terrain::GroundDtmRaster raster;
  raster.valid = true;
  raster.cellSize = 1;
  raster.width = raster.height = 60;
  raster.heights = scene.heights;
  raster.provenance.assign(3600, static_cast<uint8_t>(terrain::DtmProvenance::Measured));
  // The roof's edge cells may fall outside the opened mask; standing above
  // the fitted ground they are cleared all the same.
  EXPECT_EQ(ClearColorZones(raster, mask), 256u);
  EXPECT_TRUE(std::isnan(raster.heights[20 * 60 + 20]));
  EXPECT_FALSE(std::isnan(raster.heights[19 * 60 + 19]));
  raster.provenance.clear();
  EXPECT_EQ(ClearColorZones(raster, mask), 0u);
}

// A 16 x 16 m plateau 5 m above flat grey ground, its west half red and its
// east half blue. Halves whose heights are 0.3 m apart are one zone; 0.31 m
// apart they are two zones, each raised along most of its boundary.
TEST(ColourZonesTest, HalvesOfAPlateauMergeUpToThreeDecimetresApart) {
  struct Case {
    float ground, step;
    uint64_t zones;
  };
  for (const Case& c : {Case{10, 0.3f, 1}, Case{10, 0.31f, 2}, Case{10, -0.3f, 1}, Case{245, 0.3f, 1},
                        Case{245, 0.31f, 2}, Case{0, 0.3f, 1}}) {
    Scene scene;
    for (size_t i = 0; i < 3600; ++i) {
      const int32_t x = static_cast<int32_t>(i % 60), y = static_cast<int32_t>(i / 60);
      const bool plateau = x >= 20 && x < 36 && y >= 20 && y < 36, east = x >= 28;
      const float top = c.ground + 5.0f;
      scene.heights[i] = plateau ? (east ? top + c.step : top) : c.ground;
      scene.red[i] = plateau && !east ? 200 : plateau ? 30 : 110;
      scene.green[i] = plateau ? 40 : 110;
      scene.blue[i] = plateau && east ? 200 : plateau ? 30 : 105;
    }
    uint64_t zones = 0;
    RaisedColorZones(scene.heights, scene.red, scene.green, scene.blue, scene.counts, 60, 60, 1.0, 1, zones, nullptr);
    EXPECT_EQ(zones, c.zones) << c.ground << " " << c.step;
  }
}

// A raised red strip 5 m wide on the grey ground: it is a zone and is
// counted, but the opening (3 erosions and 3 dilations at 1 m cells) takes
// it off the mask. The progress goes up in the steps of the search.
TEST(ColourZonesTest, AThinRaisedZoneIsCountedButOpenedAway) {
  Scene scene;
  for (size_t i = 0; i < 3600; ++i) {
    const int32_t x = static_cast<int32_t>(i % 60), y = static_cast<int32_t>(i / 60);
    const bool strip = x >= 28 && x < 33 && y >= 10 && y < 50;
    scene.heights[i] = 0.02f * x + (strip ? 5.0f : 0.0f);
    scene.red[i] = strip ? 200 : 110, scene.green[i] = strip ? 40 : 110, scene.blue[i] = strip ? 30 : 105;
  }
  uint64_t zones = 0;
  std::vector<float> steps;
  const std::vector<uint8_t> mask = RaisedColorZones(scene.heights, scene.red, scene.green, scene.blue, scene.counts,
                                                     60, 60, 1.0, 2, zones, [&](float f) { steps.push_back(f); });
  EXPECT_EQ(zones, 1u);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 0);
  const std::vector<float> expected = {0.15f, 0.45f, 0.6f, 0.75f, 0.85f, 0.875f, 0.9f, 0.925f, 0.95f, 0.975f};
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t k = 0; k < steps.size(); ++k) EXPECT_NEAR(steps[k], expected[k], 1e-6) << k;
}

TEST(ColourZonesTest, FewerThanAHundredColouredCellsFindNothing) {
  Scene scene(99);
  uint64_t zones = 7;
  const std::vector<uint8_t> mask =
      RaisedColorZones(scene.heights, scene.red, scene.green, scene.blue, scene.counts, 60, 60, 1.0, 1, zones, nullptr);
  EXPECT_EQ(zones, 0u);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 0);
}

// A 40 x 40 m model at 1 m on a 2 % slope, every cell measured, with a 4 x 4
// zone 5 m above it at columns and rows 18..21: the ring is 5..8 cells from
// the zone, the cells it clears with the zone lie within 4.
TEST(ColourZonesTest, ZonesAreJudgedAgainstAPlaneThroughTheirRing) {
  constexpr int32_t W = 40;
  const auto slope = [](int32_t col) { return 0.02f * static_cast<float>(col); };
  const auto distance = [](int32_t col, int32_t row) {
    return std::max({18 - col, col - 21, 18 - row, row - 21, 0});
  };
  struct Cell {
    int32_t col, row;
    float lift;  // above the slope
    bool cleared;
  };
  struct Case {
    const char* name;
    int32_t ringKept;         // ring cells left measured, spread over the ring; -1: all
    float ringLift;           // ring cells this far above the slope: every other one (a checkerboard),
    bool quarter;             // or one in four (even columns of even rows)
    bool lowZone;             // a second zone 10 m below the slope at columns 27..28, rows 18..21
    int32_t emptyZoneCells;   // zone cells already without a height
    std::vector<Cell> cells;  // near cells
    uint64_t emptied;
  };
  const Case cases[] = {
      {"the plane follows the slope", -1, 0, false, false, 0,
       {{22, 19, 0.6f, true}, {22, 20, 0.4f, false}, {25, 19, 0.45f, false}, {14, 19, 0.45f, false}}, 17},
      {"ring cells 0.2 m above stay in the fit", -1, 0.2f, false, false, 0,
       {{22, 19, 0.7f, true}, {22, 20, 0.55f, false}}, 17},
      // Samples below the plane never leave the fit, which stays 0.25 m below the slope.
      {"ring cells 1 m below stay in the fit", -1, -1.0f, true, false, 0,
       {{22, 20, 0.3f, true}, {22, 19, 0.2f, false}}, 17},
      {"19 ring samples leave the zone", 19, 0, false, false, 0, {{22, 19, 0.6f, false}}, 0},
      {"20 ring samples judge it", 20, 0, false, false, 0, {{22, 19, 0.6f, true}}, 17},
      {"empty zone cells are not counted", -1, 0, false, false, 2, {}, 14},
      {"another zone is no ring sample", -1, 0, false, true, 0, {{22, 20, 0.3f, false}}, 24},
  };
  for (const Case& c : cases) {
    terrain::GroundDtmRaster raster;
    raster.valid = true;
    raster.cellSize = 1;
    raster.width = raster.height = W;
    raster.heights.resize(W * W);
    raster.provenance.assign(W * W, static_cast<uint8_t>(terrain::DtmProvenance::Measured));
    std::vector<uint8_t> mask(W * W, 0);
    int32_t ring = 0;
    for (int32_t row = 0; row < W; ++row)
      for (int32_t col = 0; col < W; ++col) {
        const size_t i = static_cast<size_t>(row) * W + col;
        const int32_t d = distance(col, row);
        raster.heights[i] = slope(col) + (d == 0 ? 5.0f : 0.0f);
        mask[i] = d == 0;
        if (d < 5 || d > 8) continue;
        if (c.quarter ? col % 2 == 0 && row % 2 == 0 : (col + row) % 2 == 0) raster.heights[i] += c.ringLift;
        const bool kept = c.ringKept < 0 || (ring % 12 == 0 && ring / 12 < c.ringKept);
        if (!kept) raster.provenance[i] = static_cast<uint8_t>(terrain::DtmProvenance::Filled);
        ++ring;
      }
    ASSERT_EQ(ring, 256) << c.name;
    ASSERT_TRUE(c.ringKept < 0 || (ring + 11) / 12 >= c.ringKept) << c.name;
    if (c.lowZone)
      for (int32_t row = 18; row <= 21; ++row)
        for (int32_t col = 27; col <= 28; ++col) {
          raster.heights[static_cast<size_t>(row) * W + col] = slope(col) - 10.0f;
          mask[static_cast<size_t>(row) * W + col] = 1;
        }
    for (int32_t k = 0; k < c.emptyZoneCells; ++k)
      raster.heights[static_cast<size_t>(18) * W + 18 + k] = std::numeric_limits<float>::quiet_NaN();
    for (const Cell& cell : c.cells) raster.heights[static_cast<size_t>(cell.row) * W + cell.col] += cell.lift;
    EXPECT_EQ(ClearColorZones(raster, mask), c.emptied) << c.name;
    for (const Cell& cell : c.cells)
      EXPECT_EQ(std::isnan(raster.heights[static_cast<size_t>(cell.row) * W + cell.col]), cell.cleared)
          << c.name << " " << cell.col << "," << cell.row;
  }
}

}  // namespace
}  // namespace lumetra::pg
