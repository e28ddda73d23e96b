#include "tools/densor/surface/unmeasured.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumetra::dense {
namespace {

constexpr float kVoid = -9999.0f;

// A 50 m square of 0.5 m cells over a tilted plane, well supported, with a
// square patch of weakly supported cells of which those `scatter` picks stand
// 10 m off the plane.
struct ScatterScene {
  static constexpr int kSide = 100;
  static constexpr double kCell = 0.5;
  std::vector<float> z;
  std::vector<uint8_t> support;
  static double Plane(int x, int y) { return 20 + 0.05 * x - 0.02 * y; }
  ScatterScene(int patchFrom, int patchSide, const std::function<bool(int, int)>& scatter)
      : z(kSide * kSide), support(kSide * kSide, 4) {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const size_t i = static_cast<size_t>(y) * kSide + x;
        z[i] = static_cast<float>(Plane(x, y));
        const bool inPatch = x >= patchFrom && y >= patchFrom && x < patchFrom + patchSide && y < patchFrom + patchSide;
        if (!inPatch) continue;
        support[i] = 1;
        if (scatter(x, y)) z[i] += 10;
      }
    }
  }
};

TEST(UnmeasuredZones, ScatteredPatchIsReplacedBySmoothSurface) {
  ScatterScene scene(35, 30, [](int x, int y) { return (x * 7 + y * 13) % 5 < 2; });
  std::vector<uint8_t> mask;
  const UnmeasuredZoneStats s = SmoothUnmeasuredZones(scene.z, scene.support, ScatterScene::kSide, ScatterScene::kSide,
                                                      ScatterScene::kCell, kVoid, {}, mask);
  EXPECT_EQ(s.zones, 1);
  EXPECT_GE(s.cells, 30 * 30);
  EXPECT_DOUBLE_EQ(s.areaM2, s.cells * 0.25);
  double worst = 0;
  int64_t marked = 0, blendedOnly = 0;
  for (int y = 0; y < ScatterScene::kSide; ++y) {
    for (int x = 0; x < ScatterScene::kSide; ++x) {
      const size_t i = static_cast<size_t>(y) * ScatterScene::kSide + x;
      marked += mask[i];
      // The soft border: moved by less than half, neither marked nor counted.
      if (!mask[i] && scene.z[i] != static_cast<float>(ScatterScene::Plane(x, y))) ++blendedOnly;
      const bool inPatch = x >= 35 && y >= 35 && x < 65 && y < 65;
      if (inPatch) {
        EXPECT_EQ(mask[i], 1);
        worst = std::max(worst, std::fabs(scene.z[i] - ScatterScene::Plane(x, y)));
      }
      // Far from the patch nothing moves.
      if (x < 10 || y < 10 || x >= 90 || y >= 90) {
        ASSERT_FLOAT_EQ(scene.z[i], static_cast<float>(ScatterScene::Plane(x, y))) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(marked, s.cells);
  EXPECT_GT(blendedOnly, 0);
  EXPECT_LT(worst, 0.3) << "the smooth surface strays from the plane around the patch";
}

TEST(UnmeasuredZones, NothingChangesWithoutWeakCellsOrBelowTheLeastArea) {
  struct Case {
    const char* name;
    int patchSide;
    bool weak;
  } cases[] = {{"all cells well supported", 30, false}, {"zone smaller than 100 m2", 8, true}};
  for (const Case& c : cases) {
    ScatterScene scene(40, c.patchSide, [](int x, int y) { return (x + y) % 2 == 0; });
    if (!c.weak) scene.support.assign(scene.support.size(), 4);
    const std::vector<float> before = scene.z;
    std::vector<uint8_t> mask(5, 1);
    const UnmeasuredZoneStats s = SmoothUnmeasuredZones(scene.z, scene.support, ScatterScene::kSide,
                                                        ScatterScene::kSide, ScatterScene::kCell, kVoid, {}, mask);
    EXPECT_EQ(s.zones, 0) << c.name;
    EXPECT_EQ(s.cells, 0) << c.name;
    EXPECT_EQ(scene.z, before) << c.name;
    EXPECT_EQ(mask, std::vector<uint8_t>(scene.z.size(), 0)) << c.name;
  }
  // Sizes that do not match and a cell of no size change nothing either.
  std::vector<float> z(10, 1.0f);
  std::vector<uint8_t> support(9, 1), mask;
  EXPECT_EQ(SmoothUnmeasuredZones(z, support, 5, 2, 0.5, kVoid, {}, mask).zones, 0);
  EXPECT_EQ(mask.size(), 10u);
  support.resize(10);
  EXPECT_EQ(SmoothUnmeasuredZones(z, support, 5, 2, 0.0, kVoid, {}, mask).zones, 0);
}

TEST(UnmeasuredZones, BSplineReproducesPlanesInsideTheGrid) {
  const int columns = 8, rows = 6, per = 4;
  std::vector<float> grid(columns * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) grid[r * columns + c] = static_cast<float>(2 * r + 3 * c);
  }
  // Fine cells whose four taps lie inside the grid.
  for (int row = 6; row < 14; ++row) {
    for (int column = 6; column < 22; ++column) {
      const double u = (row + 0.5) / per - 0.5, v = (column + 0.5) / per - 0.5;
      EXPECT_NEAR(SampleBSpline(grid, columns, rows, per, row, column), 2 * u + 3 * v, 1e-4) << row << "," << column;
    }
  }
  // At the border the clamped taps still give a constant grid its value.
  const std::vector<float> flat(columns * rows, 7.5f);
  EXPECT_NEAR(SampleBSpline(flat, columns, rows, per, 0, 0), 7.5, 1e-5);
  EXPECT_NEAR(SampleBSpline(flat, columns, rows, per, rows * per - 1, columns * per - 1), 7.5, 1e-5);
}

}  // namespace
}  // namespace lumetra::dense
