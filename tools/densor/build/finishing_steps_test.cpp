#include "tools/densor/build/finishing_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/densor/dense_point.h"
#include "tools/densor/dsm_filters.h"

namespace lumetra::dense {
namespace {

// A block of four gabled houses, 14 m square and 12 m high, on flat ground,
// 0.25 m cells, every cell measured once by five views with 2 cm of grain:
// roofs the matching measured whole, with no hole to fill and nothing to
// replace.
struct MeasuredTown {
  static constexpr double kSide = 60, kCell = 0.25;
  static double Roof(double x, double y) {
    for (const double cx : {18.0, 42.0}) {
      for (const double cy : {18.0, 42.0}) {
        if (std::fabs(x - cx) < 7 && std::fabs(y - cy) < 7) return 112 - 0.3 * std::fabs(y - cy);
      }
    }
    return NAN;
  }
  static double Grain(int k, int r) {
    const uint32_t h = (static_cast<uint32_t>(k) * 73856093u) ^ (static_cast<uint32_t>(r) * 19349663u);
    return 0.02 * (static_cast<double>((h * 2654435761u) >> 8) / 16777216.0 - 0.5) * 3.4;
  }
  MeasuredTown() : grid(0, 0, kSide, kSide, kCell) {
    std::vector<DensePoint> points;
    for (int r = 0; r < grid.height(); ++r) {
      for (int k = 0; k < grid.width(); ++k) {
        DensePoint p;
        p.x = (k + 0.5) * kCell;
        p.y = kSide - (r + 0.5) * kCell;
        const double roof = Roof(p.x, p.y);
        const bool onRoof = !std::isnan(roof);
        p.z = (onRoof ? roof : 100.0) + Grain(k, r);
        p.red = onRoof ? 170 : 80, p.green = onRoof ? 90 : 140, p.blue = onRoof ? 80 : 60;
        p.rays = 5;
        points.push_back(p);
      }
    }
    grid.AddPoints(points);
    heights = grid.HeightRaster();
  }
  DsmGrid grid;
  std::vector<float> heights;
};

// The denoising of the finishing works in the built-up zones the roof step
// finds: its buildings, not the classes of what it filled or replaced. A town
// whose roofs were measured whole loses its grain on them, while the classes
// alone would leave no zone built up.
TEST(RoofStep, WellMeasuredRoofsMakeTheZoneBuiltUp) {
  MeasuredTown town;
  std::vector<float> heights = town.heights;
  std::vector<uint8_t> classes, buildings;
  RasterPool rasters;
  const RoofFillReport roofs = RebuildRoofs(town.grid, heights, classes, &buildings, 0, 2, rasters);
  EXPECT_EQ(roofs.roofs, 4);
  const int w = town.grid.width(), h = town.grid.height();
  ASSERT_EQ(buildings.size(), static_cast<size_t>(w) * h);
  ASSERT_EQ(classes.size(), buildings.size());
  int64_t roofCells = 0, onRoofs = 0, offRoofs = 0;
  for (int r = 0; r < h; ++r) {
    for (int k = 0; k < w; ++k) {
      const size_t i = static_cast<size_t>(r) * w + k;
      const bool roof = !std::isnan(MeasuredTown::Roof((k + 0.5) * MeasuredTown::kCell,
                                                       MeasuredTown::kSide - (r + 0.5) * MeasuredTown::kCell));
      roofCells += roof;
      onRoofs += roof && buildings[i] == 1;
      offRoofs += !roof && buildings[i] != 0;
    }
  }
  EXPECT_GE(onRoofs * 10, roofCells * 9) << onRoofs << " of " << roofCells;
  EXPECT_LT(offRoofs * 20, roofCells) << offRoofs;

  double share = 0;
  const std::vector<float> denoised = DenoiseBuiltUpZones(heights, buildings, w, h, kEmptyHeight,
                                                          MeasuredTown::kCell, 50.0, 0.1, 2, &share);
  EXPECT_GT(share, 0.2);
  // On the roofs' slopes away from ridges and eaves the grain is gone.
  double before = 0, after = 0;
  int n = 0;
  for (int r = 0; r < h; ++r) {
    for (int k = 0; k < w; ++k) {
      const double x = (k + 0.5) * MeasuredTown::kCell, y = MeasuredTown::kSide - (r + 0.5) * MeasuredTown::kCell;
      const double roof = MeasuredTown::Roof(x, y);
      const auto at = [](double px, double py) { return MeasuredTown::Roof(px, py); };
      const bool inner = !std::isnan(roof) && !std::isnan(at(x + 2, y)) && !std::isnan(at(x - 2, y)) &&
                         !std::isnan(at(x, y + 2)) && !std::isnan(at(x, y - 2));
      if (!inner || std::fabs(at(x, y + 1) + at(x, y - 1) - 2 * roof) > 1e-9) continue;
      const size_t i = static_cast<size_t>(r) * w + k;
      before += (heights[i] - roof) * (heights[i] - roof);
      after += (denoised[i] - roof) * (denoised[i] - roof);
      ++n;
    }
  }
  ASSERT_GT(n, 1000);
  EXPECT_LT(std::sqrt(after / n), 0.5 * std::sqrt(before / n)) << n << " roof cells";
}

// The water zones' labels on a 10 x 10 grid of 1 m cells (west 0, north 10):
// a cell takes the first polygon whose inside holds its centre, a polygon
// reaching beyond the grid labels the cells it covers, and only the first
// 255 polygons are drawn (a 257th would wrap round to label 1).
TEST(WaterZoneLabels, FirstPolygonWinsAndOnly255AreDrawn) {
  const DsmGrid grid(0, 0, 10, 10, 1);
  using Zone = std::vector<std::array<double, 2>>;
  const auto box = [](double x0, double y0, double x1, double y1) {
    return Zone{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  };
  const auto label = [&](const std::vector<uint8_t>& labels, int column, int row) {
    return static_cast<int>(labels[static_cast<size_t>(row) * grid.width() + column]);
  };
  // The west half, then the whole grid and beyond; a strip whose east edge
  // passes short of the second column's centres.
  std::vector<uint8_t> labels = DrawWaterZones(grid, {box(0, 0, 5, 10), box(-20, -20, 30, 30), box(0, 0, 1.4, 3)});
  ASSERT_EQ(labels.size(), 100u);
  EXPECT_EQ(label(labels, 0, 0), 1);
  EXPECT_EQ(label(labels, 4, 9), 1);
  EXPECT_EQ(label(labels, 5, 0), 2);
  EXPECT_EQ(label(labels, 9, 9), 2);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 3), 0) << "covered by the first polygon already";
  labels = DrawWaterZones(grid, {box(6, 0, 7.4, 3)});
  EXPECT_EQ(label(labels, 6, 8), 1);   // centre (6.5, 1.5)
  EXPECT_EQ(label(labels, 7, 8), 0);   // centre (7.5, 1.5) lies east of the strip
  EXPECT_EQ(label(labels, 6, 6), 0);   // centre (6.5, 3.5) lies north of it
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 1), 3);

  std::vector<Zone> many(256, box(100, 100, 101, 101));  // off the grid
  many.push_back(box(0, 0, 10, 10));
  labels = DrawWaterZones(grid, many);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 0), 100);
  many.resize(254);
  many.push_back(box(0, 0, 10, 10));
  labels = DrawWaterZones(grid, many);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), 255), 100);
}

}  // namespace
}  // namespace lumetra::dense
