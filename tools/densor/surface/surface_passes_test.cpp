// The grid helpers, the roof fill, the water flattening and the
// regularisation on small grids whose answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "pg/las_file.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tools/densor/densor_run.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/dsm_grid.h"
#include "tools/densor/surface/cloud_snap.h"
#include "tools/densor/surface/grid_filters.h"
#include "tools/densor/surface/regularize.h"
#include "tools/densor/surface/roof_fill.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/surface/water.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {


TEST(GridFilters, BothSquareFiltersAgreeWithADirectScan) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-5, 5);
  const float inf = std::numeric_limits<float>::infinity();
  // Shapes include a single row and a single column; radii from none to wider than the grid.
  const int shapes[][2] = {{13, 9}, {1, 17}, {17, 1}, {5, 5}};
  for (const auto& shape : shapes) {
    const int w = shape[0], h = shape[1];
    std::vector<float> grid(static_cast<size_t>(w) * h);
    for (float& v : grid) v = value(random);
    grid[0] = inf;  // never wins a minimum unless alone
    for (int r : {0, 1, 2, 6}) {
      for (bool takeMax : {false, true}) {
        std::vector<float> expected(grid.size());
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            float best = takeMax ? -inf : inf;
            for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy) {
              for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx) {
                const float v = grid[static_cast<size_t>(yy) * w + xx];
                best = takeMax ? std::max(best, v) : std::min(best, v);
              }
            }
            expected[static_cast<size_t>(y) * w + x] = best;
          }
        }
        std::vector<float> queue = grid, blocks = grid;
        MinMaxFilter(queue, w, h, r, takeMax);
        MinMaxFilterWindow(blocks, w, h, 2 * r + 1, takeMax);
        EXPECT_EQ(queue, expected) << w << "x" << h << " r " << r;
        EXPECT_EQ(blocks, expected) << w << "x" << h << " r " << r;
      }
    }
  }
}

TEST(GridFilters, MeanDistanceAndSolvers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> grid{1, nan, 3, std::numeric_limits<float>::infinity()};
  EXPECT_FLOAT_EQ(BoxMeanFinite(grid, 2, 2, 9)[3], 2.0f);  // window larger than the grid: mean of the finite cells
  EXPECT_TRUE(std::isnan(BoxMeanFinite({nan, nan}, 2, 1, 3)[0]));
  std::vector<uint8_t> mask(7 * 5, 0);
  mask[2 * 7 + 4] = 1;
  std::vector<float> distance;
  SquaredDistanceTransform(distance, mask, 7, 5);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 7; ++c) EXPECT_EQ(distance[static_cast<size_t>(r) * 7 + c], float((r - 2) * (r - 2) + (c - 4) * (c - 4)));
  }
  double plane[3];
  EXPECT_FALSE(FitPlane({0, 1, 2}, {0, 1, 2}, {1, 2, 3}, nullptr, plane));  // collinear
  EXPECT_FALSE(FitPlane({0, 1}, {0, 1}, {1, 2}, nullptr, plane));
  ASSERT_TRUE(FitPlane({0, 1, 0, 1}, {0, 0, 1, 1}, {5, 7, 2, 4}, nullptr, plane));
  EXPECT_NEAR(plane[0], 2, 1e-12);
  EXPECT_NEAR(plane[1], -3, 1e-12);
  EXPECT_NEAR(plane[2], 5, 1e-12);
  std::vector<double> solution{42};
  EXPECT_FALSE(SolveLinearSystem({1, 2, 2, 4}, {1, 2}, 2, solution));
  EXPECT_EQ(solution, std::vector<double>{42});
  ASSERT_TRUE(SolveLinearSystem({0, 1, 2, 0}, {3, 4}, 2, solution));  // needs the row swap
  EXPECT_NEAR(solution[0], 2, 1e-12);
  EXPECT_NEAR(solution[1], 3, 1e-12);
}

TEST(RoofFill, BuildingsOnlyInsideAndUnusableArguments) {
  // 0.25 m cells: ground at 100 with a 10 x 8 m flat roof at 106 holding a
  // 2 x 2 m hole, a small hut of 2 m2 and an empty band along the north edge.
  const int w = 120, h = 100;
  const double cell = 0.25;
  std::vector<float> z(static_cast<size_t>(w) * h, 100.0f);
  auto at = [&](int r, int c) -> float& { return z[static_cast<size_t>(r) * w + c]; };
  for (int r = 30; r < 62; ++r) {
    for (int c = 30; c < 70; ++c) at(r, c) = 106.0f;
  }
  for (int r = 40; r < 48; ++r) {
    for (int c = 40; c < 48; ++c) at(r, c) = kEmptyHeight;
  }
  for (int r = 80; r < 86; ++r) {
    for (int c = 90; c < 95; ++c) at(r, c) = 104.0f;
  }
  for (int c = 0; c < w; ++c) at(0, c) = at(1, c) = kEmptyHeight;
  std::vector<float> out = z;
  std::vector<uint8_t> fill, roofs;
  const RoofFillReport report = FillRoofs(out, fill, {}, {}, w, h, cell, kEmptyHeight, {}, 0, &roofs);
  EXPECT_EQ(report.roofs, 1);
  EXPECT_EQ(report.rejected, 0);  // the hut is below the smallest building, not rejected
  EXPECT_DOUBLE_EQ(report.filledM2, 64 * cell * cell);
  EXPECT_NEAR(out[static_cast<size_t>(44) * w + 44], 106.0f, 1e-4);
  EXPECT_EQ(fill[static_cast<size_t>(44) * w + 44], 1);
  EXPECT_EQ(roofs[static_cast<size_t>(31) * w + 31], 1);
  EXPECT_EQ(roofs[static_cast<size_t>(82) * w + 92], 0);
  for (int c = 0; c < w; ++c) EXPECT_EQ(out[static_cast<size_t>(c)], kEmptyHeight);
  // Wrong sizes and a bad cell leave the heights and give a zero report.
  std::vector<float> small{1, 2, 3};
  EXPECT_EQ(FillRoofs(small, fill, {}, {}, 2, 2, 0.5, kEmptyHeight, {}, 1).roofs, 0);
  EXPECT_EQ(fill.size(), 4u);
  EXPECT_EQ(FillRoofs(out, fill, {}, {}, w, h, 0, kEmptyHeight, {}, 1).roofs, 0);
}

// One worker on two components of a 0.25 m grid: a flat roof at 106 over
// ground at 100 with a 2 x 2 cell hole, and a component that is mostly hole
// with one valued row of 20 cells. The traced roof reports its three lines.
TEST(RoofFill, ComponentWorkerRejectsThinRimsAndTracesItsDecisions) {
  const int w = 60, h = 60;
  std::vector<float> z(static_cast<size_t>(w) * h, 100.0f);
  std::vector<uint8_t> members(z.size(), 0);
  auto at = [&](int r, int c) { return static_cast<size_t>(r) * w + c; };
  for (int r = 10; r < 30; ++r) {
    for (int c = 10; c < 30; ++c) z[at(r, c)] = 106.0f, members[at(r, c)] = 1;
  }
  for (int r = 18; r < 20; ++r) {
    for (int c = 18; c < 20; ++c) z[at(r, c)] = kEmptyHeight;
  }
  for (int r = 35; r < 55; ++r) {
    for (int c = 35; c < 55; ++c) z[at(r, c)] = r == 35 ? 106.0f : kEmptyHeight, members[at(r, c)] = 1;
  }
  std::vector<int> labels;
  std::vector<ComponentBox> boxes;
  ASSERT_EQ(LabelMaskComponents(members, w, h, labels, boxes), 2);
  RoofFillOptions options;
  options.curvedRoofs = false;
  const std::vector<int> order{1, 2};
  std::vector<RoofComponentResult> results(order.size());
  const std::vector<float> work = z, texture;
  const std::vector<uint8_t> support;
  std::vector<float> out = z;
  std::vector<uint8_t> fill(z.size(), 0), roofs(z.size(), 0);
  RoofJob job;
  job.order = &order, job.boxes = &boxes, job.results = &results;
  job.width = w, job.height = h, job.labels = &labels, job.heights = &work, job.nodata = kEmptyHeight;
  job.cell = 0.25, job.cellArea = 0.0625, job.options = &options;
  job.roofMask = &roofs, job.texture = &texture, job.support = &support, job.out = &out, job.fillMask = &fill;

  ASSERT_EQ(setenv("LMTR_ROOF_TRACE", "15,12", 1), 0);
  ::testing::internal::CaptureStderr();
  TraceRoofComponent(job, 0);
  TraceRoofComponent(job, 1);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("LMTR_ROOF_TRACE");
  EXPECT_EQ(trace,
            "[roof] component 1: 396 valued cells, window 28 x 28\n"
            "[roof]   ring 276, below 276\n"
            "[roof]   1 planes, explained 396 of 396, curve -1 (not used)\n");

  EXPECT_TRUE(results[0].roof);
  EXPECT_FALSE(results[0].curved);
  EXPECT_EQ(results[0].filled, 4);
  EXPECT_NEAR(out[at(18, 19)], 106.0f, 1e-4);
  EXPECT_EQ(fill[at(18, 19)], 1);
  EXPECT_EQ(roofs[at(10, 10)], 1);
  // Fewer than 30 valued cells: rejected before the ring test, no building mark.
  EXPECT_TRUE(results[1].rejected);
  EXPECT_FALSE(results[1].roof);
  for (int r = 35; r < 55; ++r) {
    for (int c = 35; c < 55; ++c) {
      ASSERT_EQ(roofs[at(r, c)], 0) << r << "," << c;
      ASSERT_EQ(fill[at(r, c)], 0) << r << "," << c;
    }
  }
  int changed = 0;
  for (size_t i = 0; i < z.size(); ++i) changed += out[i] != z[i];
  EXPECT_EQ(changed, 4);  // the hole, nothing else
}

// A corner cell has 8 neighbours in its 5 x 5 square: it needs all 8 with a
// height and 4 of them within 0.3 m (strictly). A clipped 9 x 9 window of the
// second row holds 54 cells, enough for flatness; a corner's 25 are not.
TEST(Water, CornerNeighboursAndClippedWindows) {
  const int w = 12, h = 12;
  std::vector<float> grid(static_cast<size_t>(w) * h, 50.0f);
  grid[0] = 10.0f;
  const size_t near[] = {1, 2, static_cast<size_t>(w), static_cast<size_t>(w) + 1};
  for (const size_t c : near) grid[c] = 10.2f;
  EXPECT_TRUE(HasSimilarNeighbours(grid, w, h, kEmptyHeight, 0));  // 4 of 8
  grid[2] = 10.3f;                                                  // 0.3 is not below 0.3
  EXPECT_FALSE(HasSimilarNeighbours(grid, w, h, kEmptyHeight, 0));
  grid[2] = 10.2f;
  grid[static_cast<size_t>(2) * w + 2] = kEmptyHeight;  // 7 neighbours with a height
  EXPECT_FALSE(HasSimilarNeighbours(grid, w, h, kEmptyHeight, 0));

  std::vector<float> level(20 * 20, 3.0f);
  std::vector<uint8_t> flat;
  BuildFlatnessMask(level, [](size_t) { return true; }, 20, 20, 4, 0.05, 3.0, flat);
  EXPECT_EQ(flat[1 * 20 + 4], 1);  // 6 x 9 cells
  EXPECT_EQ(flat[0 * 20 + 4], 1);  // 5 x 9 = 45 cells
  EXPECT_EQ(flat[0 * 20 + 0], 0);  // 5 x 5
  EXPECT_EQ(flat[1 * 20 + 1], 0);  // 6 x 6 = 36 cells
  // Only the cells the predicate selects count toward the 41 a cell needs.
  BuildFlatnessMask(level, [](size_t i) { return i % 20 < 10; }, 20, 20, 4, 0.05, 3.0, flat);
  EXPECT_EQ(flat[10 * 20 + 7], 1);   // 7 of the 9 columns selected: 63 cells
  EXPECT_EQ(flat[10 * 20 + 10], 0);  // 4 of 9: 36 cells
}

TEST(Water, HelpersAndAWellMeasuredSquare) {
  std::vector<float> heights{5.1f, 2.0f, 5.0f, 2.2f, 2.1f};
  EXPECT_FLOAT_EQ(DensestClusterHeight(heights, 0.5), 2.1f);
  std::vector<float> tie{1.0f, 1.1f, 3.0f, 3.1f};
  EXPECT_FLOAT_EQ(DensestClusterHeight(tie, 0.5), 1.1f);  // the lower of two equal runs
  // A corner cell: its clipped 9 x 9 window never holds half a full window.
  std::vector<float> level(20 * 20, 7.0f);
  std::vector<uint8_t> flat;
  BuildFlatnessMask(level, [](size_t) { return true; }, 20, 20, 4, 0.01, 7.0, flat);
  EXPECT_EQ(flat[0], 0);
  EXPECT_EQ(flat[1 * 20 + 10], 1);
  BuildFlatnessMask(level, [](size_t) { return true; }, 20, 20, 4, 0.0, 7.0, flat);
  EXPECT_EQ(flat[10 * 20 + 10], 0);  // sigma 0 marks nothing
  // A flat, well measured square with low spread is too well measured to be water.
  const int n = 120;
  std::vector<float> grid(static_cast<size_t>(n) * n), spread(grid.size(), 0.5f);
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0, 0.02f);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) grid[static_cast<size_t>(r) * n + c] = 10 + noise(random);
  }
  std::vector<float> before = grid;
  std::vector<uint8_t> water;
  const WaterFlattenResult result = FlattenWater(grid, water, spread, n, n, 0.1, kEmptyHeight, WaterFlattenOptions{});
  EXPECT_EQ(result.water, 0);
  EXPECT_EQ(grid, before);
  // Too small a grid is left alone.
  std::vector<float> tiny(8 * 8, 1.0f), tinySpread(64, 0.0f);
  EXPECT_EQ(FlattenWater(tiny, water, tinySpread, 8, 8, 0.1, kEmptyHeight, WaterFlattenOptions{}).groups, 0);
  EXPECT_EQ(water, std::vector<uint8_t>(64, 0));
}

// A pond on a bank: level cells measured with a low spread, empty cells and
// deep reflections with no spread, banks measured too well to be candidates.
// An empty square lies inside it; when the pond reaches the north edge of
// the grid, an empty strip lies along that edge within the pond.
struct Pond {
  static constexpr int n = 160;
  static constexpr double cell = 0.25;
  double cx = 80, cy = 80;
  std::vector<float> heights, spread;
  explicit Pond(bool atEdge, double bank = 10.3)
      : cy(atEdge ? 40 : 80), heights(static_cast<size_t>(n) * n), spread(heights.size()) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 0.02);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        const size_t i = static_cast<size_t>(r) * n + c;
        const double x = u(random);
        if (std::hypot(c - cx, r - cy) < 50) {
          if (x < 0.6) {
            heights[i] = static_cast<float>(10 + noise(random)), spread[i] = 1.0f;
          } else if (x < 0.85) {
            heights[i] = kEmptyHeight, spread[i] = std::nanf("");
          } else {
            heights[i] = static_cast<float>(10 - 3 - 5 * u(random)), spread[i] = std::nanf("");
          }
        } else {
          heights[i] = static_cast<float>(bank + noise(random)), spread[i] = 6.0f;
        }
      }
    }
    for (int r = -3; r < 3; ++r)
      for (int c = -3; c < 3; ++c) heights[static_cast<size_t>(cy + r) * n + static_cast<size_t>(cx + c)] = kEmptyHeight;
    if (atEdge) {
      for (int r = 0; r < 3; ++r)
        for (int c = 60; c < 100; ++c) heights[static_cast<size_t>(r) * n + c] = kEmptyHeight;
    }
  }
};

TEST(Water, APondIsSetToItsLevelAndItsInnerHoleFilled) {
  for (const bool atEdge : {false, true}) {
    SCOPED_TRACE(atEdge ? "cut by the grid edge" : "inside the grid");
    Pond pond(atEdge);
    std::vector<float> grid = pond.heights;
    std::vector<uint8_t> water;
    const WaterFlattenResult result =
        FlattenWater(grid, water, pond.spread, Pond::n, Pond::n, Pond::cell, kEmptyHeight, WaterFlattenOptions{});
    EXPECT_EQ(result.water, 1);
    const size_t hole = static_cast<size_t>(pond.cy) * Pond::n + static_cast<size_t>(pond.cx);
    EXPECT_EQ(water[hole], 1);
    EXPECT_NEAR(grid[hole], 10.0f, 0.05f);
    size_t flat = 0, wrong = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const int r = static_cast<int>(i / Pond::n), c = static_cast<int>(i % Pond::n);
      const double radius = std::hypot(c - pond.cx, r - pond.cy);
      if (atEdge && r < 6) {
        // The empty strip on the edge and the empty cells joining it stay empty.
        if (r < 3 && c >= 60 && c < 100) wrong += grid[i] != kEmptyHeight || water[i];
      } else if (radius < 45) {
        ++flat;
        wrong += !water[i] || std::fabs(grid[i] - 10.0f) > 0.05f;
      } else if (radius > 55) {
        wrong += water[i] || grid[i] != pond.heights[i];
      }
    }
    EXPECT_GT(flat, 5000u);
    EXPECT_EQ(wrong, 0u);
  }
}

// Water does not stand above its banks; water zones give a group its level,
// and zones where no cell stands over a deep drop give none, so no group
// inside them is judged.
TEST(Water, BanksAndZones) {
  const auto flatten = [](Pond& pond, std::vector<float>& grid, std::vector<uint8_t>& water,
                          std::function<int32_t(int, int)> zoneAt) {
    grid = pond.heights;
    WaterFlattenOptions options;
    options.zoneAt = std::move(zoneAt);
    return FlattenWater(grid, water, pond.spread, Pond::n, Pond::n, Pond::cell, kEmptyHeight, options);
  };
  std::vector<float> grid;
  std::vector<uint8_t> water;
  {
    SCOPED_TRACE("banks 0.5 m below the water");
    Pond pond(false, 9.5);
    const WaterFlattenResult result = flatten(pond, grid, water, nullptr);
    EXPECT_GE(result.groups, 1);
    EXPECT_EQ(result.water, 0);
    EXPECT_EQ(grid, pond.heights);
    EXPECT_EQ(std::count(water.begin(), water.end(), 1), 0);
  }
  {
    SCOPED_TRACE("a zone on the bank only, where nothing drops");
    Pond pond(false);
    const WaterFlattenResult result = flatten(pond, grid, water, [](int c, int r) { return c < 20 && r < 20 ? 1 : 0; });
    EXPECT_EQ(result.groups, 0);
    EXPECT_EQ(result.water, 0);
    EXPECT_EQ(grid, pond.heights);
  }
  {
    SCOPED_TRACE("a zone over the pond");
    Pond pond(false);
    const WaterFlattenResult result =
        flatten(pond, grid, water, [&pond](int c, int r) { return std::hypot(c - pond.cx, r - pond.cy) < 52 ? 1 : 0; });
    EXPECT_EQ(result.water, 1);
    const size_t centre = static_cast<size_t>(pond.cy) * Pond::n + static_cast<size_t>(pond.cx);
    const float level = grid[centre];
    EXPECT_NEAR(level, 10.0f, 0.35f);
    size_t wrong = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const double radius = std::hypot(static_cast<int>(i % Pond::n) - pond.cx, static_cast<int>(i / Pond::n) - pond.cy);
      if (radius < 45) wrong += !water[i] || grid[i] != level;  // one level, reflections and holes included
      if (radius > 55) wrong += water[i] || grid[i] != pond.heights[i];
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Colours of the cells in both masks are smoothed to their neighbourhood's
// mean; every other cell keeps its colour, and sizes that do not agree or a
// cell of no size change nothing.
TEST(Water, SmoothedColoursStayInsideBothMasks) {
  const int w = 120, h = 100;
  const size_t cells = static_cast<size_t>(w) * h;
  std::vector<uint8_t> rgb(3 * cells), a(cells, 1), b(cells, 0);
  for (size_t i = 0; i < cells; ++i) {
    const uint8_t v = (i % w + i / w) % 2 ? 100 : 120;  // a chequerboard of waves
    rgb[3 * i] = v, rgb[3 * i + 1] = static_cast<uint8_t>(v + 20), rgb[3 * i + 2] = 7;
    if (i % w >= 20 && i % w < 100) b[i] = 1;
  }
  a[50 * w + 60] = 0;  // water, but outside the first mask
  const std::vector<uint8_t> before = rgb;
  SmoothWaterColours(rgb, a, b, w, h, 0.1, 8.0);
  size_t wrong = 0;
  for (size_t i = 0; i < cells; ++i) {
    const bool both = a[i] && b[i];
    for (int ch = 0; ch < 3; ++ch) {
      const int expected = both ? (ch == 0 ? 110 : ch == 1 ? 130 : 7) : before[3 * i + ch];
      wrong += std::abs(rgb[3 * i + ch] - expected) > (both && ch < 2 ? 1 : 0);
    }
  }
  EXPECT_EQ(wrong, 0u);
  std::vector<uint8_t> again = before;
  SmoothWaterColours(again, a, b, w, h, 0.0, 8.0);
  SmoothWaterColours(again, a, std::vector<uint8_t>(cells - 1, 1), w, h, 0.1, 8.0);
  EXPECT_EQ(again, before);
}

TEST(Water, ZonesFile) {
  const std::filesystem::path folder = ScratchPath("water_zones");
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "zones.txt").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("1 2\r\n# seen from the images\nwater 1\nzone\n0 0\n10 0\r\n# inside\n10 10\nzone\n5 5\n6 6\n", f);
  std::fclose(f);
  bool water = false;
  std::vector<std::vector<std::array<double, 2>>> zones;
  ASSERT_TRUE(ReadWaterZones(path, water, zones));
  EXPECT_TRUE(water);
  ASSERT_EQ(zones.size(), 1u);  // the two-vertex zone is dropped, the stray vertex before any zone ignored
  EXPECT_EQ(zones[0][1], (std::array<double, 2>{10, 0}));
  f = std::fopen(path.c_str(), "wb");
  std::fputs("zone\n0 0\n1 0\n1 1\n", f);
  std::fclose(f);
  EXPECT_FALSE(ReadWaterZones(path, water, zones));  // no water line
  EXPECT_EQ(zones.size(), 1u);
  EXPECT_FALSE(ReadWaterZones((folder / "missing.txt").string(), water, zones));
  std::filesystem::remove_all(folder);
}

// The water flag: the integer after "water", 0 when it is missing or not a
// number, the last "water" line deciding; a file with a flag and no zone is read.
TEST(Water, ZonesFileWaterFlag) {
  const std::filesystem::path folder = ScratchPath("water_flag");
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "zones.txt").string();
  struct Case {
    const char* text;
    bool water;
  } cases[] = {{"water 0\n", false}, {"water 2\n", true},  {"water\n", false},
               {"water yes\n", false}, {"water 1\r\nwater 0\r\n", false}, {"\twater\t-3\n", true}};
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(c.text, f);
    std::fclose(f);
    bool water = !c.water;
    std::vector<std::vector<std::array<double, 2>>> zones(1);
    EXPECT_TRUE(ReadWaterZones(path, water, zones)) << c.text;
    EXPECT_EQ(water, c.water) << c.text;
    EXPECT_TRUE(zones.empty()) << c.text;
  }
  std::filesystem::remove_all(folder);
}

TEST(Regularize, TiltedPlaneAndUnusableGrids) {
  const int w = 40, h = 30;
  std::vector<float> plane(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) plane[static_cast<size_t>(r) * w + c] = static_cast<float>(50 + 0.1 * c - 0.05 * r);
  }
  const RegularizedSurface s = RegularizeDsm(plane, w, h, kEmptyHeight, 0.5, RegularizeOptions{}, 2);
  EXPECT_NEAR(s.noise, 0, 1e-4);
  EXPECT_NEAR(s.threshold, 1.0, 1e-12);  // cell x cell factor
  EXPECT_EQ(s.cellsByWindow[0], static_cast<int64_t>(w) * h);
  // The border cells' 3 x 3 medians leave the plane by millimetres only.
  for (size_t i = 0; i < plane.size(); ++i) ASSERT_NEAR(s.heights[i], plane[i], 0.01) << i;
  EXPECT_NEAR(s.heights[static_cast<size_t>(15) * w + 20], plane[static_cast<size_t>(15) * w + 20], 1e-4);
  const size_t inner = static_cast<size_t>(15) * w + 20;
  EXPECT_NEAR(s.slopeX[inner], 0.2, 1e-4);  // 0.1 per 0.5 m column toward east
  EXPECT_NEAR(s.slopeY[inner], 0.1, 1e-4);  // rows run south
  RegularizeOptions none;
  none.windows.clear();
  const RegularizedSurface median = RegularizeDsm(plane, w, h, kEmptyHeight, 0.5, none, 1);
  EXPECT_EQ(median.threshold, 0);
  EXPECT_EQ(median.cellsByWindow[3], 0);
  const RegularizedSurface narrow = RegularizeDsm({1, 2, 3, 4}, 2, 2, kEmptyHeight, 0.5, RegularizeOptions{}, 1);
  EXPECT_EQ(narrow.heights, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(narrow.validCells, 0);
}

// Two flat roofs 6 m apart with the wall blurred over three cells and 5 cm
// of noise: with the threshold fixed at 0.3 m the blurred cells take one
// roof's plane or the other's, and any thread count gives the same surface.
// A plane steeper than the steepest accepted keeps the median inside.
TEST(Regularize, WallStepFixedThresholdThreadsAndSteepPlanes) {
  const int w = 60, h = 50;
  std::vector<float> roofs(static_cast<size_t>(w) * h);
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const float wall = c < 29 ? 0.0f : c > 31 ? 6.0f : 1.5f * static_cast<float>(c - 28);
      roofs[static_cast<size_t>(r) * w + c] = 100.0f + wall + noise(rng);
    }
  }
  RegularizeOptions fixed;
  fixed.threshold = 0.3;
  const RegularizedSurface one = RegularizeDsm(roofs, w, h, kEmptyHeight, 0.5, fixed, 1);
  EXPECT_EQ(one.threshold, 0.3);
  EXPECT_GT(one.noise, 0.0);
  EXPECT_GT(one.stepCells, 0);
  EXPECT_EQ(one.validCells, static_cast<int64_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 26; c <= 34; ++c) {
      const size_t i = static_cast<size_t>(r) * w + c;
      ASSERT_NE(one.window[i], 0) << r << " " << c;
      const float z = one.heights[i];
      ASSERT_TRUE(std::fabs(z - 100) < 0.3f || std::fabs(z - 106) < 0.3f) << r << " " << c << ": " << z;
    }
  }
  for (int threads : {2, 5}) {
    const RegularizedSurface more = RegularizeDsm(roofs, w, h, kEmptyHeight, 0.5, fixed, threads);
    EXPECT_EQ(more.heights, one.heights) << threads;
    EXPECT_EQ(more.window, one.window) << threads;
    EXPECT_EQ(more.slopeX, one.slopeX) << threads;
    EXPECT_EQ(more.noise, one.noise) << threads;
    EXPECT_EQ(more.cellsByWindow, one.cellsByWindow) << threads;
  }

  std::vector<float> steep(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) steep[static_cast<size_t>(r) * w + c] = static_cast<float>(0.6 * c);  // 1.2 m per m
  }
  // Only the border's medians flatten a window enough; the step stage
  // carries those planes 6 cells (3 m) further in, and no further.
  const RegularizedSurface median = RegularizeDsm(steep, w, h, kEmptyHeight, 0.5, RegularizeOptions{}, 2);
  for (int r = 0; r < h; ++r) {
    for (int c = 16; c < w - 16; ++c) {
      const size_t i = static_cast<size_t>(r) * w + c;
      ASSERT_EQ(median.window[i], 0) << r << " " << c;
      ASSERT_EQ(median.heights[i], steep[i]) << r << " " << c;
    }
  }
}

TEST(Regularize, FileTool) {
  const std::filesystem::path folder = ScratchPath("regularize_files");
  std::filesystem::create_directories(folder);
  const int w = 40, h = 30;
  std::vector<float> z(static_cast<size_t>(w) * h, 20.0f);
  const double transform[6] = {1000, 0.5, 0, 2000, 0, -0.5};
  const std::string dsm = (folder / "in.tif").string();
  ASSERT_TRUE(WriteToolRaster(dsm, w, h, transform, "", GDT_Float32, z.data(), true));
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--regularize-files", dsm, (folder / "out").string(), "--threshold", "0.3"}, text.file(), stderr), 0);
  EXPECT_NE(text.Text().find("DSM 40x30 cell 0.500 m: noise 0.000 m, threshold 0.300 m; cells on planes 100%"),
            std::string::npos)
      << text.Text();
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "dsm.tif"));
  // With a cloud: its copy beside the surface model is put onto the planes.
  LasWriter writer;
  ASSERT_TRUE(writer.Open(folder / "in.las", 1000, 2000, 20, std::nullopt));
  DensePoint p;
  p.x = 1005.1, p.y = 1995.1, p.z = 20.05;
  writer.Append({p}, 0);
  ASSERT_TRUE(writer.Close());
  CapturedOutput withCloud;
  EXPECT_EQ(RunDensor({"--regularize-files", dsm, (folder / "out").string(), (folder / "in.las").string()},
                      withCloud.file(), stderr),
            0);
  EXPECT_NE(withCloud.Text().find("cloud: 1 points, spread 0.00 m, tolerance 0.15 m; 1 onto the surfaces, 0 facade, 0 out "
                                  "(fog), 1199 synthetic on the surfaces\n"),
            std::string::npos)
      << withCloud.Text();
  EXPECT_TRUE(std::filesystem::exists(folder / "out" / "cloud.las"));
  CapturedOutput usage;
  EXPECT_EQ(RunDensor({"--regularize-files", dsm, (folder / "out").string(), "a.las", "b.las"}, usage.file(), stderr), 2);
  EXPECT_EQ(RunDensor({"--regularize-files", dsm, (folder / "out").string(), "--step"}, usage.file(), stderr), 2);
  const double southUp[6] = {1000, 0.5, 0, 2000, 0, 0.5};
  ASSERT_TRUE(WriteToolRaster((folder / "up.tif").string(), w, h, southUp, "", GDT_Float32, z.data(), true));
  CapturedOutput refused;
  EXPECT_EQ(RunDensor({"--regularize-files", (folder / "up.tif").string(), (folder / "out").string()}, refused.file(),
                      stderr),
            1);
  EXPECT_NE(refused.Text().find("a north-up DSM of square cells is needed"), std::string::npos);
  // A surface model or a cloud that lies where the outputs go is refused and
  // left as it was.
  const std::string inOut = (folder / "out" / "dsm.tif").string(), cloudOut = (folder / "out" / "cloud.las").string();
  const auto surfaceTime = std::filesystem::last_write_time(inOut);
  const auto cloudTime = std::filesystem::last_write_time(cloudOut);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--regularize-files", inOut, (folder / "out").string()},
        std::vector<std::string>{"--regularize-files", dsm, (folder / "out").string(), cloudOut}}) {
    CapturedOutput onItself;
    EXPECT_EQ(RunDensor(args, onItself.file(), stderr), 1) << args[1];
    EXPECT_NE(onItself.Text().find("FAIL the output "), std::string::npos) << onItself.Text();
  }
  EXPECT_EQ(std::filesystem::last_write_time(inOut), surfaceTime);
  EXPECT_EQ(std::filesystem::last_write_time(cloudOut), cloudTime);
  std::filesystem::remove_all(folder);
}

std::vector<uint8_t> SnapFileBytes(const std::filesystem::path& path);

TEST(CloudSnap, SnapFacadeFogAndSyntheticPoints) {
  // A 10 x 10 grid of 1 m cells: ground planes at 100 m, a roof at 112 m on
  // columns 5 and up; every cell carries its flat plane.
  const int w = 10, h = 10;
  RegularizedSurface s;
  s.heights.assign(static_cast<size_t>(w) * h, 100.0f);
  for (int r = 0; r < h; ++r) {
    for (int c = 5; c < w; ++c) s.heights[static_cast<size_t>(r) * w + c] = 112.0f;
  }
  s.slopeX.assign(s.heights.size(), 0.0f);
  s.slopeY.assign(s.heights.size(), 0.0f);
  s.window.assign(s.heights.size(), 1);
  s.heights[0] = kEmptyHeight;  // an empty cell: its point stays as it is
  s.noise = 0.05;
  s.threshold = 0.2;
  const double originX = 500, originY = 800;
  auto at = [&](int r, int c, double z, uint8_t red) {
    DensePoint p;
    p.x = originX + c + 0.5, p.y = originY - r - 0.5, p.z = z, p.red = red;
    return p;
  };
  const std::vector<DensePoint> points = {
      at(2, 2, 100.1, 200),  // snapped onto the ground
      at(2, 5, 106.0, 10),   // on the wall between 100 and 112: facade
      at(7, 2, 104.0, 10),   // far above the ground with no step near: fog
      at(0, 0, 90.0, 10),    // over the empty cell: unchanged
      at(30, 30, 50.0, 10),  // off the grid: unchanged
  };
  const std::filesystem::path folder = ScratchPath("cloud_snap");
  std::filesystem::create_directories(folder);
  for (bool keepFacades : {true, false}) {
    const std::filesystem::path las = folder / "cloud.las";
    LasWriter writer;
    ASSERT_TRUE(writer.Open(las, originX, originY, 100, std::nullopt));
    writer.Append(points, 0);
    ASSERT_TRUE(writer.Close());
    RegularizeOptions options;
    options.cloudTolerance = 0.3;
    CloudSnapStats stats;
    std::string error;
    ASSERT_TRUE(SnapCloudToSurfaces(las, originX, originY, 1.0, w, h, kEmptyHeight, s, options, keepFacades, &stats, &error))
        << error;
    EXPECT_EQ(stats.points, 5);
    EXPECT_EQ(stats.snapped, 1);
    EXPECT_EQ(stats.facade, keepFacades ? 1 : 0);
    EXPECT_EQ(stats.removed, keepFacades ? 1 : 2);
    EXPECT_DOUBLE_EQ(stats.tolerance, 0.3);
    // Every valued cell but the snapped point's and the facade point's gets one synthetic point.
    EXPECT_EQ(stats.synthetic, 99 - 1 - (keepFacades ? 1 : 0));
    const int64_t kept = 5 - stats.removed + stats.synthetic;
    uint8_t header[227];
    std::FILE* in = std::fopen(las.string().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fread(header, 1, sizeof header, in), sizeof header);
    std::fclose(in);
    uint32_t pointOffset = 0, count = 0;
    std::memcpy(&pointOffset, header + 96, 4);
    std::memcpy(&count, header + 107, 4);
    EXPECT_EQ(count, static_cast<uint32_t>(kept));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(las)), pointOffset + kept * 26);
  }
  // A file that is no LAS is refused untouched.
  std::string error;
  const std::filesystem::path junk = folder / "junk.las";
  std::FILE* f = std::fopen(junk.string().c_str(), "wb");
  std::fputs("not a cloud", f);
  std::fclose(f);
  EXPECT_FALSE(SnapCloudToSurfaces(junk, originX, originY, 1.0, w, h, kEmptyHeight, s, {}, true, nullptr, &error));
  EXPECT_EQ(error, "not a LAS: " + junk.string());
  EXPECT_FALSE(SnapCloudToSurfaces(junk, originX, originY, 1.0, w + 1, h, kEmptyHeight, s, {}, true, nullptr, &error));
  EXPECT_EQ(error, "regularize: raster size mismatch");

  // A header announcing 65,536 records of 65,535 bytes in a 227-byte file is
  // refused before any buffer is sized from it, and the file is left as it was.
  const std::filesystem::path huge = folder / "huge.las";
  {
    std::vector<char> bytes(227);
    std::FILE* from = std::fopen((folder / "cloud.las").string().c_str(), "rb");
    ASSERT_NE(from, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), from), bytes.size());
    std::fclose(from);
    const uint16_t length = 65535;
    const uint32_t count = 65536, offset = 227;
    std::memcpy(&bytes[96], &offset, 4);
    std::memcpy(&bytes[105], &length, 2);
    std::memcpy(&bytes[107], &count, 4);
    std::FILE* to = std::fopen(huge.string().c_str(), "wb");
    ASSERT_NE(to, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), to);
    std::fclose(to);
  }
  const auto refused = ::lumetra::testing::RunReaderInChild([&](std::string& why) {
    return SnapCloudToSurfaces(huge, originX, originY, 1.0, w, h, kEmptyHeight, s, {}, true, nullptr, &why);
  });
  EXPECT_EQ(refused.code, 1) << "signal " << refused.signal;
  EXPECT_EQ(refused.output, "LAS read failed: " + huge.string() +
                                " (the header counts 65536 points of 65535 bytes from offset 227, the file holds "
                                "227 bytes)");
  EXPECT_EQ(std::filesystem::file_size(huge), 227u);

  // A full disk while the synthetic points are written (a file-size limit of
  // 1 KiB; they need about 2.5 KiB) is a failure, not a success, and the
  // cloud stays as it was, its records unsnapped and its header whole.
  {
    const std::filesystem::path las = folder / "cloud.las";
    LasWriter writer;
    ASSERT_TRUE(writer.Open(las, originX, originY, 100, std::nullopt));
    writer.Append(points, 0);
    ASSERT_TRUE(writer.Close());
    const std::vector<uint8_t> before = SnapFileBytes(las);
    const auto full = ::lumetra::testing::RunReaderInChild(
        [&](std::string& why) {
          RegularizeOptions options;
          options.cloudTolerance = 0.3;
          return SnapCloudToSurfaces(las, originX, originY, 1.0, w, h, kEmptyHeight, s, options, true, nullptr, &why);
        },
        {.fileSize = 1024});
    EXPECT_EQ(full.code, 1) << "signal " << full.signal;
    EXPECT_EQ(full.output, "LAS write failed: " + las.string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(SnapFileBytes(las), before);
  }
  std::filesystem::remove_all(folder);
}


// A LAS 1.2 file of the given point format, without variable-length records:
// millimetre scales, zero offsets, each point (x, y, z, grey) with the grey
// level in its three channels where the format has colour.
struct SnapPoint {
  double x, y, z;
  uint16_t grey;
};
void WriteSnapLas(const std::filesystem::path& path, int format, const std::vector<SnapPoint>& points) {
  const uint16_t length = format == 1 ? 28 : format == 2 ? 26 : format == 3 ? 34 : 20;
  const int colourAt = format == 2 ? 20 : format == 3 ? 28 : -1;
  std::vector<uint8_t> bytes(227, 0);
  std::memcpy(bytes.data(), "LASF", 4);
  bytes[24] = 1, bytes[25] = 2;
  const uint16_t headerSize = 227;
  const uint32_t offset = 227, count = static_cast<uint32_t>(points.size());
  std::memcpy(&bytes[94], &headerSize, 2);
  std::memcpy(&bytes[96], &offset, 4);
  bytes[104] = static_cast<uint8_t>(format);
  std::memcpy(&bytes[105], &length, 2);
  std::memcpy(&bytes[107], &count, 4);
  const double scale = 0.001;
  for (int k = 0; k < 3; ++k) std::memcpy(&bytes[131 + 8 * k], &scale, 8);
  for (const SnapPoint& p : points) {
    std::vector<uint8_t> rec(length, 0);
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      const int32_t i = static_cast<int32_t>(std::lround(v[k] / scale));
      std::memcpy(&rec[4 * k], &i, 4);
    }
    if (colourAt >= 0) {
      for (int ch = 0; ch < 3; ++ch) std::memcpy(&rec[colourAt + 2 * ch], &p.grey, 2);
    }
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::vector<uint8_t> SnapFileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

TEST(CloudSnap, SyntheticPointsTakeNearbyColourSubCellsAndFormat) {
  // One row of 12 flat 1 m cells at 100 m; a single point, grey 200, on the
  // first cell's lower-right quarter.
  const int w = 12, h = 1;
  RegularizedSurface s;
  s.heights.assign(w, 100.0f);
  s.slopeX.assign(w, 0.0f), s.slopeY.assign(w, 0.0f), s.window.assign(w, 1);
  const double originX = 0, originY = 1;
  const std::filesystem::path folder = ScratchPath("cloud_snap_synthetic");
  std::filesystem::create_directories(folder);
  const std::filesystem::path las = folder / "cloud.las";
  const std::vector<SnapPoint> one = {{0.75, 0.25, 100.05, 200 << 8}};
  struct Case {
    int format, perCell;
    int64_t synthetic;
  };
  // The one point covers a quarter of cell 0 at two per side; 0 acts as 1 and 9 as 4.
  const Case cases[] = {{3, 2, 3 + 11 * 4}, {2, 0, 11}, {1, 9, 15 + 11 * 16}, {0, 1, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + ", per cell " + std::to_string(c.perCell));
    WriteSnapLas(las, c.format, one);
    RegularizeOptions options;
    options.cloudTolerance = 0.1;
    options.syntheticPerCell = c.perCell;
    CloudSnapStats stats;
    std::string error;
    ASSERT_TRUE(SnapCloudToSurfaces(las, originX, originY, 1.0, w, h, kEmptyHeight, s, options, true, &stats, &error))
        << error;
    EXPECT_EQ(stats.snapped, 1);
    EXPECT_EQ(stats.synthetic, c.synthetic);
    const std::vector<uint8_t> bytes = SnapFileBytes(las);
    const size_t length = c.format == 1 ? 28 : c.format == 2 ? 26 : c.format == 3 ? 34 : 20;
    ASSERT_EQ(bytes.size(), 227 + (1 + c.synthetic) * length);
    const int colourAt = c.format == 2 ? 20 : c.format == 3 ? 28 : -1;
    const int k = std::clamp(c.perCell, 1, 4);
    for (int64_t i = 1; i <= c.synthetic; ++i) {
      const uint8_t* rec = bytes.data() + 227 + i * length;
      int32_t x = 0, y = 0, z = 0;
      std::memcpy(&x, rec, 4), std::memcpy(&y, rec + 4, 4), std::memcpy(&z, rec + 8, 4);
      EXPECT_EQ(z, 100000);
      EXPECT_EQ(rec[14], 0x09);
      EXPECT_EQ(rec[15], 0x21);
      // Sub-cell centres only.
      const int32_t sub = 1000 / k;
      EXPECT_EQ((x - sub / 2) % sub, 0) << x;
      EXPECT_EQ((1000 - y - sub / 2) % sub, 0) << y;
      const int column = x / 1000;
      for (size_t b = 16; b < length; ++b) {
        if (colourAt >= 0 && b >= static_cast<size_t>(colourAt) && b < static_cast<size_t>(colourAt) + 6) continue;
        EXPECT_EQ(rec[b], 0) << "byte " << b;
      }
      if (colourAt < 0) continue;
      // Cells within 8 of the coloured one take its colour, the rest grey.
      const uint16_t expected = (column <= 8 ? 200 : 128) * 257;
      for (int ch = 0; ch < 3; ++ch) {
        uint16_t v = 0;
        std::memcpy(&v, rec + colourAt + 2 * ch, 2);
        EXPECT_EQ(v, expected) << "column " << column << " channel " << ch;
      }
    }
  }
  // Every point removed and no synthetic points: only the header, a count of
  // 0 and all six bounds 0.
  WriteSnapLas(las, 2, {{0.5, 0.5, 150, 0}, {3.5, 0.5, 40, 0}});
  RegularizeOptions options;
  options.cloudTolerance = 0.1;
  options.syntheticPoints = false;
  CloudSnapStats stats;
  std::string error;
  ASSERT_TRUE(SnapCloudToSurfaces(las, originX, originY, 1.0, w, h, kEmptyHeight, s, options, false, &stats, &error))
      << error;
  EXPECT_EQ(stats.removed, 2);
  const std::vector<uint8_t> bytes = SnapFileBytes(las);
  ASSERT_EQ(bytes.size(), 227u);
  uint32_t count = 1, returns = 1;
  std::memcpy(&count, &bytes[107], 4), std::memcpy(&returns, &bytes[111], 4);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(returns, 0u);
  for (int at = 179; at < 227; at += 8) {
    double v = 1;
    std::memcpy(&v, &bytes[at], 8);
    EXPECT_EQ(v, 0.0) << "offset " << at;
  }
  std::filesystem::remove_all(folder);
}

// A point exactly the tolerance away is snapped, one a millimetre further is
// fog; a cell's colour is the average of its first 65535 points only.
TEST(CloudSnap, ToleranceEdgeAndColourOfCrowdedCells) {
  const int w = 2, h = 1;
  RegularizedSurface s;
  s.heights.assign(w, 100.0f);
  s.slopeX.assign(w, 0.0f), s.slopeY.assign(w, 0.0f), s.window.assign(w, 1);
  std::vector<SnapPoint> points(65535, SnapPoint{0.5, 0.5, 100.0, 100 << 8});
  points.push_back({0.5, 0.5, 100.0, 250 << 8});
  points.push_back({0.5, 0.5, 100.0, 250 << 8});
  points.push_back({0.25, 0.25, 100.5, 250 << 8});   // at the tolerance
  points.push_back({0.75, 0.75, 100.501, 250 << 8});  // just beyond it
  const std::filesystem::path folder = ScratchPath("cloud_snap_edge");
  std::filesystem::create_directories(folder);
  const std::filesystem::path las = folder / "cloud.las";
  WriteSnapLas(las, 2, points);
  RegularizeOptions options;
  options.cloudTolerance = 0.5;
  CloudSnapStats stats;
  std::string error;
  ASSERT_TRUE(SnapCloudToSurfaces(las, 0, 1, 1.0, w, h, kEmptyHeight, s, options, false, &stats, &error)) << error;
  EXPECT_EQ(stats.snapped, 65538);
  EXPECT_EQ(stats.removed, 1);
  ASSERT_EQ(stats.synthetic, 1);  // the empty second cell
  const std::vector<uint8_t> bytes = SnapFileBytes(las);
  ASSERT_EQ(bytes.size(), 227u + 65539u * 26u);
  const uint8_t* synthetic = bytes.data() + 227 + 65538 * 26;
  for (int ch = 0; ch < 3; ++ch) {
    uint16_t v = 0;
    std::memcpy(&v, synthetic + 20 + 2 * ch, 2);
    EXPECT_EQ(v, 100 * 257) << "channel " << ch;
  }
  std::filesystem::remove_all(folder);
}

// Without a fixed tolerance the cloud's own spread about the planes sets it:
// 1.4826 times the median absolute deviation of the residuals, here 0.05 m
// (200 points at -0.1, -0.05, 0, 0.05 and 0.1 m), times 3, unless twice the
// surface's threshold is lower; never below 0.15 m. With 100 points or fewer
// the surface's own noise stands in for the spread.
TEST(CloudSnap, ToleranceFromTheSpreadOfTheCloud) {
  const int w = 10, h = 1;
  RegularizedSurface s;
  s.heights.assign(w, 100.0f);
  s.slopeX.assign(w, 0.0f), s.slopeY.assign(w, 0.0f), s.window.assign(w, 1);
  s.noise = 0.01;
  const double spread = 1.4826 * 0.05;
  struct Case {
    int points;
    double threshold, pointNoise, tolerance;
  };
  const Case cases[] = {
      {200, 1.0, spread, 3 * spread},  // the spread decides
      {200, 0.1, spread, 0.2},         // twice the threshold is lower
      {100, 1.0, 0.01, 0.15},          // too few: the surface's noise, then the floor
  };
  const std::filesystem::path folder = ScratchPath("cloud_snap_spread");
  std::filesystem::create_directories(folder);
  const std::filesystem::path las = folder / "cloud.las";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points, threshold " + std::to_string(c.threshold));
    std::vector<SnapPoint> points;
    for (int i = 0; i < c.points; ++i) points.push_back({0.5 + i % w, 0.5, 100 + 0.05 * (i % 5 - 2), 0});
    WriteSnapLas(las, 0, points);
    s.threshold = c.threshold;
    RegularizeOptions options;
    options.syntheticPoints = false;
    CloudSnapStats stats;
    std::string error;
    ASSERT_TRUE(SnapCloudToSurfaces(las, 0, 1, 1.0, w, h, kEmptyHeight, s, options, false, &stats, &error)) << error;
    EXPECT_NEAR(stats.pointNoise, c.pointNoise, 1e-6);
    EXPECT_NEAR(stats.tolerance, c.tolerance, 1e-6);
    EXPECT_EQ(stats.snapped + stats.removed, c.points);
  }
  std::filesystem::remove_all(folder);
}

// Clouds other programs wrote: a LAS 1.4 cloud of format 3 (with extra bytes)
// comes out with its 64-bit count rewritten as well, and reads back whole;
// records of format 6 and a 1.3 file with waveform data after its points are
// refused and left byte for byte as they were.
TEST(CloudSnap, RealCloudsAreSnappedOrRefusedUntouched) {
  LUMETRA_REQUIRE_SHARED(wide, "data/las/laspy/extrabytes.las");
  LUMETRA_REQUIRE_SHARED(format6, "data/las/pdal/las_wontcompress3.las");
  LUMETRA_REQUIRE_SHARED(waveforms, "data/las/laspy/simple1_3.las");
  const std::filesystem::path folder = ScratchPath("cloud_snap_real");
  std::filesystem::create_directories(folder);
  // 50 m cells over the 1.4 cloud (x 635619.85-638982.55, y 848899.70-853535.43), level at 500 m.
  const double originX = 635600, originY = 853550, cell = 50;
  const int w = 68, h = 94;
  RegularizedSurface s;
  s.heights.assign(static_cast<size_t>(w) * h, 500.0f);
  s.slopeX.assign(s.heights.size(), 0.0f), s.slopeY.assign(s.heights.size(), 0.0f);
  s.window.assign(s.heights.size(), 1);
  RegularizeOptions options;
  options.cloudTolerance = 40;
  {
    const std::filesystem::path las = folder / "wide.las";
    std::filesystem::copy_file(wide, las);
    CloudSnapStats stats;
    std::string error;
    ASSERT_TRUE(SnapCloudToSurfaces(las, originX, originY, cell, w, h, kEmptyHeight, s, options, true, &stats, &error))
        << error;
    EXPECT_EQ(stats.points, 1065);
    EXPECT_GT(stats.snapped, 0);
    EXPECT_GT(stats.removed, 0);
    const uint64_t kept = static_cast<uint64_t>(stats.points - stats.removed + stats.synthetic);
    pg::LasFileReader reader;
    std::vector<pg::LasPoint> points;
    ASSERT_TRUE(reader.Open(las, &error)) << error;
    EXPECT_EQ(reader.info().versionMinor, 4);
    EXPECT_EQ(reader.info().pointCount, kept);
    ASSERT_TRUE(reader.Read(0, kept, points, &error)) << error;
    const std::vector<uint8_t> bytes = SnapFileBytes(las);
    uint32_t legacy = 0;
    uint64_t count64 = 0, firstReturns = 0;
    std::memcpy(&legacy, &bytes[107], 4), std::memcpy(&count64, &bytes[247], 8), std::memcpy(&firstReturns, &bytes[255], 8);
    EXPECT_EQ(legacy, kept);
    EXPECT_EQ(count64, kept);
    EXPECT_EQ(firstReturns, kept);
    EXPECT_EQ(bytes.size(), reader.info().pointOffset + kept * reader.info().recordLength);
    for (const pg::LasPoint& p : points) {
      EXPECT_NEAR(p.z, 500.0, 1e-6);  // every point snapped or synthetic, on the level surface
      EXPECT_GE(p.x, reader.info().min[0]);
      EXPECT_LE(p.x, reader.info().max[0]);
    }
  }
  struct Refused {
    std::filesystem::path source;
    std::string message;
  };
  const Refused refused[] = {
      {format6, "LAS point format 6 cannot be snapped (formats 0 to 5 only): "},
      {waveforms, "LAS file keeps data after its points (waveforms or extended records), which rewriting would "
                  "destroy: "},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.source.string());
    const std::filesystem::path las = folder / r.source.filename();
    std::filesystem::copy_file(r.source, las);
    std::string error;
    EXPECT_FALSE(SnapCloudToSurfaces(las, originX, originY, cell, w, h, kEmptyHeight, s, options, true, nullptr, &error));
    EXPECT_EQ(error, r.message + las.string());
    EXPECT_EQ(SnapFileBytes(las), SnapFileBytes(r.source));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
