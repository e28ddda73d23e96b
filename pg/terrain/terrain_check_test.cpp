#include "pg/terrain/terrain_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace lumetra::terrain {
namespace {

// A gentle slope (steps of a few centimetres between cells) with known blocks
// raised or sunk into it.
struct Injected {
  int c0, r0, size;
  float dz;
};

double Ground(double x, double y) { return 50 + 0.02 * x + 0.01 * y + 0.3 * std::sin(x / 20); }

GroundDtmRaster SlopeWith(const std::vector<Injected>& blocks) {
  GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1.0;
  r.width = 120;
  r.height = 90;
  r.heights.resize(120 * 90);
  for (int j = 0; j < 90; ++j)
    for (int i = 0; i < 120; ++i) r.heights[j * 120 + i] = static_cast<float>(Ground(i + 0.5, j + 0.5));
  for (const auto& b : blocks)
    for (int j = b.r0; j < b.r0 + b.size; ++j)
      for (int i = b.c0; i < b.c0 + b.size; ++i) r.heights[j * 120 + i] += b.dz;
  return r;
}

TEST(TerrainCheck, FindsExactlyTheInjectedIslandsAndTheFencesRemoveThem) {
  const std::vector<Injected> reported{{10, 10, 4, 3.0f}, {60, 40, 3, -2.0f}, {95, 25, 5, 6.0f}};
  std::vector<Injected> all = reported;
  all.push_back({65, 36, 51, 4.0f});  // 2601 m2: larger than the largest island
  all.push_back({0, 20, 4, 3.0f});    // touches the grid edge
  all.push_back({100, 10, 4, 0.5f});  // a step below the smallest step: terrain
  GroundDtmRaster r = SlopeWith(all);
  r.heights[80 * 120 + 5] = NAN;  // an empty cell next to a raised one
  r.heights[80 * 120 + 6] += 3.0f;

  const TerrainCheckAnalysis a = AnalyseTerrainIslands(r, 50, 1.0, 2500);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.islands.size(), reported.size());
  // Largest step first; centre names and signs as injected.
  std::vector<std::string> names;
  for (const auto& b : {reported[2], reported[0], reported[1]}) {
    char name[64];
    std::snprintf(name, sizeof name, "%.1f_%.1f", b.c0 + b.size / 2.0, b.r0 + b.size / 2.0);
    names.push_back(name);
  }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(a.islands[i].name, names[i]);
  EXPECT_NEAR(a.islands[0].step, 6.0, 0.1);
  EXPECT_NEAR(a.islands[2].step, -2.0, 0.1);
  EXPECT_DOUBLE_EQ(a.islands[0].area, 25.0);
  EXPECT_DOUBLE_EQ(a.islands[1].minX, 10.0);
  EXPECT_DOUBLE_EQ(a.islands[1].maxY, 14.0);
  EXPECT_EQ(a.tiles.size(), 6u);  // 120 x 90 m in tiles of 50 m
  EXPECT_EQ(TileKey(a.tiles[0].column, a.tiles[0].row), "0,0");

  // A fence one cell wider than each island rebuilds the ground under it.
  std::vector<DtmFence> fences;
  for (const auto& is : a.islands) {
    DtmFence f;
    f.origin = "island";
    f.ring = {{is.minX - 1, is.minY - 1}, {is.maxX + 1, is.minY - 1}, {is.maxX + 1, is.maxY + 1},
              {is.minX - 1, is.maxY + 1}};
    fences.push_back(f);
  }
  const FenceFillCounts counts = FillDtmFences(r, fences, std::nullopt, nullptr);
  EXPECT_EQ(counts.cellsInside, 36u + 25u + 49u);  // each block grown by one cell
  EXPECT_EQ(counts.noBorder, 0u);
  for (const auto& b : reported)
    for (int j = b.r0; j < b.r0 + b.size; ++j)
      for (int i = b.c0; i < b.c0 + b.size; ++i)
        EXPECT_NEAR(r.heights[j * 120 + i], Ground(i + 0.5, j + 0.5), 0.05) << i << "," << j;
  EXPECT_TRUE(AnalyseTerrainIslands(r, 50, 1.0, 2500).islands.empty());
}

TEST(TerrainCheck, UnusableTerrainAndEmptyFence) {
  GroundDtmRaster empty;
  EXPECT_FALSE(AnalyseTerrainIslands(empty, 100, 1, 2500).ok);
  DtmFence none;
  EXPECT_FALSE(none.Contains(0, 0));
}

}  // namespace
}  // namespace lumetra::terrain
