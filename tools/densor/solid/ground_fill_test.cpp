// Ground gap filling: small enclosed holes in the ground are closed with
// synthetic points; holes too wide, walled in or outside the area are not;
// weak points sunk under the ground go.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/densor/solid/ground_fill.h"
#include "tools/densor/solid/point_cleaning.h"

namespace lumetra::dense {
namespace {

// 12 x 12 m of flat ground at z = 0, a point every 0.25 m, with the 3 x 3 m
// patch [4, 7) x [4, 7) empty; wall cells (1 m) stand 5 m high.
VoxelPoints GroundWithHole(const std::vector<std::array<int, 2>>& wallCells = {}) {
  VoxelPoints set;
  set.viewsPerPoint = 2;
  set.images = {7};
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 48; ++i) {
      const double x = i * 0.25, y = j * 0.25;
      if (x >= 4 && x < 7 && y >= 4 && y < 7) continue;
      double z = 0;
      for (const auto& w : wallCells)
        if (static_cast<int>(x) == w[0] && static_cast<int>(y) == w[1]) z = 5;
      set.positions.push_back({x, y, z});
      set.colours.push_back({10, 20, 30});
      set.synthetic.push_back(0);
      set.weak.push_back(0);
      set.views.push_back({2.5f, 0});
      set.views.push_back({});
    }
  return set;
}

TEST(FillGroundGaps, FillsSmallEnclosedHolesOnly) {
  std::vector<std::array<int, 2>> walls;  // three sides of the hole
  for (int k = 3; k <= 7; ++k) walls.push_back({3, k}), walls.push_back({7, k}), walls.push_back({k, 7});
  struct Case {
    const char* what;
    double gap, spacing;
    bool walled;
    Polygon2 polygon;
    std::int64_t added;
  };
  const Polygon2 farAway = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
  const Case cases[] = {
      {"3 x 3 hole, gap of 3 cells, 4 x 4 samples per cell", 3, 0.25, false, {}, 9 * 16},
      {"one sample per cell at spacing >= cell", 3, 1.0, false, {}, 9},
      {"64 samples at a spacing of an eighth or less", 3, 0.1, false, {}, 9 * 64},
      {"gap of 2 cells: the hole is 3 wide", 2, 0.25, false, {}, 0},
      {"walled on three sides", 3, 0.25, true, {}, 0},
      {"hole outside the area", 3, 0.25, false, farAway, 0},
      {"a two-vertex polygon does not restrict", 3, 0.25, false, {{0, 0}, {1, 1}}, 9 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoxelPoints set = GroundWithHole(c.walled ? walls : std::vector<std::array<int, 2>>{});
    const size_t before = set.positions.size();
    FilledGroundGrid grid;
    std::int64_t removed = -1;
    const std::int64_t added = FillGroundGaps(set, 1.0, c.gap, c.spacing, c.polygon, grid, removed);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(removed, 0);
    ASSERT_EQ(set.positions.size(), before + static_cast<size_t>(added));
    ASSERT_EQ(set.views.size(), set.positions.size() * 2);
    for (size_t i = before; i < set.positions.size(); ++i) {
      const auto& p = set.positions[i];
      EXPECT_TRUE(p.x > 4 && p.x < 7 && p.y > 4 && p.y < 7) << p.x << " " << p.y;
      EXPECT_NEAR(p.z, 0, 1e-6);
      EXPECT_EQ(set.colours[i].g, 20);
      EXPECT_EQ(set.synthetic[i], 1);
      EXPECT_EQ(set.weak[i], 0);
      EXPECT_EQ(set.views[2 * i].image, 0);
    }
    if (added > 0) {
      ASSERT_EQ(grid.width, 12);
      ASSERT_EQ(grid.heights.size(), 144u);
      int filledCells = 0;
      for (float h : grid.heights) filledCells += std::isnan(h) ? 0 : 1;
      EXPECT_EQ(filledCells, 9);
      EXPECT_NEAR(grid.heights[5 * 12 + 5], 0, 1e-6);
    }
  }
}

// A cloud read without a minimum support has no weak flags; once the
// vegetation has been split off, every point has one and the gaps are filled.
TEST(FillGroundGaps, FillsAfterTheVegetationSplitOfACloudWithoutWeakFlags) {
  VoxelPoints set = GroundWithHole();
  set.weak.clear();
  FilledGroundGrid grid;
  std::int64_t removed = -1;
  VoxelPoints unsplit = set;
  EXPECT_EQ(FillGroundGaps(unsplit, 1.0, 3, 0.25, {}, grid, removed), 0);
  EXPECT_TRUE(SplitVegetation(set, 0.06, 1.0).positions.empty());
  ASSERT_EQ(set.weak.size(), set.positions.size());
  EXPECT_EQ(FillGroundGaps(set, 1.0, 3, 0.25, {}, grid, removed), 9 * 16);
  EXPECT_EQ(removed, 0);
}

TEST(FillGroundGaps, RemovesWeakPointsSunkUnderTheGround) {
  VoxelPoints set = GroundWithHole();
  auto add = [&](double x, double y, double z, bool weak) {
    set.positions.push_back({x, y, z});
    set.colours.push_back({1, 2, 3});
    set.synthetic.push_back(0);
    set.weak.push_back(weak ? 1 : 0);
    set.views.push_back({1.0f, 0});
    set.views.push_back({});
  };
  add(1.6, 1.6, -0.6, true);   // goes
  add(1.6, 2.6, -0.4, true);   // stays
  add(2.6, 1.6, -0.6, false);  // strong: stays
  add(5.5, 5.5, -0.7, true);   // under the filled hole: goes
  const size_t before = set.positions.size();
  FilledGroundGrid grid;
  std::int64_t removed = 0;
  const std::int64_t added = FillGroundGaps(set, 1.0, 3, 1.0, {}, grid, removed);
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(added, 9);
  ASSERT_EQ(set.positions.size(), before - 2 + 9);
  int sunk = 0;
  for (const auto& p : set.positions) sunk += p.z < -0.3 ? 1 : 0;
  EXPECT_EQ(sunk, 2);  // the weak one at 0.4 m and the strong one at 0.6 m
  EXPECT_EQ(set.weak.size(), set.positions.size());
  EXPECT_EQ(set.colours.size(), set.positions.size());
}

TEST(FillGroundGaps, RefusesBadInput) {
  FilledGroundGrid grid;
  std::int64_t removed = 5;
  VoxelPoints set = GroundWithHole();
  set.weak.clear();  // one weak flag per point is required
  EXPECT_EQ(FillGroundGaps(set, 1.0, 3, 1.0, {}, grid, removed), 0);
  EXPECT_EQ(removed, 0);
  set = GroundWithHole();
  EXPECT_EQ(FillGroundGaps(set, 0.0, 3, 1.0, {}, grid, removed), 0);
  set.views.pop_back();
  EXPECT_EQ(FillGroundGaps(set, 1.0, 3, 1.0, {}, grid, removed), 0);
  VoxelPoints empty;
  EXPECT_EQ(FillGroundGaps(empty, 1.0, 3, 1.0, {}, grid, removed), 0);
  EXPECT_TRUE(grid.heights.empty());
}

// A set that keeps no views per point is filled all the same; its new points
// have no view slots either.
TEST(FillGroundGaps, FillsASetWithoutViewSlots) {
  VoxelPoints set = GroundWithHole();
  set.viewsPerPoint = 0;
  set.views.clear();
  FilledGroundGrid grid;
  std::int64_t removed = -1;
  EXPECT_EQ(FillGroundGaps(set, 1.0, 3, 1.0, {}, grid, removed), 9);
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(set.views.empty());
}

}  // namespace
}  // namespace lumetra::dense
