// The surface steps give the same surface whether their working rasters are
// new or come back from a pool that earlier steps left dirty.
#include "tools/densor/surface/raster_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "tools/densor/dsm_filters.h"
#include "tools/densor/dsm_grid.h"
#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/needles.h"
#include "tools/densor/surface/outlines.h"
#include "tools/densor/surface/unmeasured.h"

namespace lumetra::dense {
namespace {

constexpr int kWidth = 180, kHeight = 140;
constexpr double kCell = 0.1;

// Rolling ground, two buildings (one with a pitched roof), spikes and pits,
// empty holes inside and at the edge, and a patch of scattered weak heights.
struct Surface {
  std::vector<float> heights;
  std::vector<uint8_t> support, classes;
  Surface() : heights(static_cast<size_t>(kWidth) * kHeight), support(heights.size(), 4), classes(heights.size(), 0) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f), scatter(-9.0f, 9.0f);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kWidth + x;
        float h = 100.0f + 0.01f * x + 0.3f * std::sin(y * 0.05f) + noise(random);
        if (x >= 30 && x < 80 && y >= 20 && y < 70) h += 6.0f, classes[i] = 1;
        if (x >= 110 && x < 160 && y >= 60 && y < 120) h += 8.0f - 0.08f * std::abs(x - 135), classes[i] = 2;
        if (x >= 10 && x < 40 && y >= 95 && y < 130) {
          h += scatter(random);
          support[i] = 1;
        }
        heights[i] = h;
      }
    }
    const auto empty = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) heights[static_cast<size_t>(y) * kWidth + x] = kEmptyHeight;
      }
    };
    empty(50, 40, 56, 47);    // a hole in a roof
    empty(90, 30, 98, 36);    // a hole in the ground
    empty(0, 0, 12, 5);       // empty at the edge
    empty(120, 80, 131, 84);  // across the pitch
    heights[static_cast<size_t>(10) * kWidth + 100] += 12.0f;  // a needle
    heights[static_cast<size_t>(90) * kWidth + 60] -= 9.0f;    // a pit
  }
};

// A pool holding rasters of every size a step may ask for, filled with values
// no step should ever read.
RasterPool DirtyPool() {
  RasterPool pool;
  const size_t cells = static_cast<size_t>(kWidth) * kHeight;
  for (size_t n : {cells, cells + 7, cells / 3, cells * 2, cells, cells}) {
    pool.floats.Give(std::vector<float>(n, std::numeric_limits<float>::quiet_NaN()));
    pool.floats.Give(std::vector<float>(n, 1e30f));
    pool.bytes.Give(std::vector<uint8_t>(n, 0xA5));
  }
  return pool;
}

TEST(RasterPool, ARasterGivenBackIsTakenAgainFilledAsAsked) {
  ScratchRasters<float> pool;
  std::vector<float> raster(1000, 5.0f);
  const float* pages = raster.data();
  pool.Give(raster);
  EXPECT_TRUE(raster.empty());
  const std::vector<float> again = pool.Take(800, -1.0f);
  EXPECT_EQ(again.data(), pages);
  EXPECT_EQ(again, std::vector<float>(800, -1.0f));
  const std::vector<float> values = {1, 2, 3};
  EXPECT_EQ(pool.Copy(values), values);
}

// Each step, and the steps one after the other as the surface model's repair
// runs them, with new rasters and with the dirty pool: the same bytes.
TEST(RasterPool, TheStepsGiveTheSameSurfaceFromADirtyPoolAsFromNewRasters) {
  using Step = std::function<std::string(Surface&, RasterPool*)>;
  const auto bytesOf = [](const auto& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(values[0]));
  };
  const Step pits = [&](Surface& s, RasterPool* pool) {
    return std::to_string(EmptyPits(s.heights, kWidth, kHeight, kEmptyHeight, 4, 1.0, 0.1, 2, pool));
  };
  const Step needles = [&](Surface& s, RasterPool* pool) {
    const NeedleStats n = RemoveNeedles(s.heights, kWidth, kHeight, kCell, kEmptyHeight, NeedleSettings{5.0, 1.5}, pool);
    return std::to_string(n.up) + "/" + std::to_string(n.down);
  };
  const Step holes = [&](Surface& s, RasterPool* pool) {
    const HoleFillStats h = FillDsmHoles(s.heights, s.classes, {}, kWidth, kHeight, kCell, kEmptyHeight, pool);
    return std::to_string(h.holeCells) + "/" + std::to_string(h.holes) + "/" + std::to_string(h.pitchHoles);
  };
  const Step unmeasured = [&](Surface& s, RasterPool* pool) {
    std::vector<uint8_t> mask;
    const UnmeasuredZoneStats u = SmoothUnmeasuredZones(s.heights, s.support, kWidth, kHeight, kCell, kEmptyHeight,
                                                        {5.0, 5.0, 0.15, 1.0}, mask, pool);
    return std::to_string(u.cells) + "/" + std::to_string(u.zones) + "/" + bytesOf(mask);
  };
  const Step denoise = [&](Surface& s, RasterPool* pool) {
    double share = 0;
    s.heights = DenoiseBuiltUpZones(s.heights, s.classes, kWidth, kHeight, kEmptyHeight, kCell, 5.0, 0.1, 2, &share, pool);
    return std::to_string(share);
  };
  const Step outlines = [&](Surface& s, RasterPool* pool) {
    const StraightenResult r = StraightenBuildingOutlines(s.heights, kWidth, kHeight, kCell, kEmptyHeight, 2, pool);
    return std::to_string(r.runCount) + "/" + std::to_string(r.cellsToRoof) + "/" + std::to_string(r.cellsToGround);
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"pits", {pits}},
      {"needles", {needles}},
      {"holes", {holes}},
      {"unmeasured zones", {unmeasured}},
      {"denoising", {denoise}},
      {"outlines", {outlines}},
      {"one after the other", {pits, needles, holes, unmeasured, denoise, outlines}},
  };
  for (const auto& c : cases) {
    Surface fresh, pooled;
    RasterPool pool = DirtyPool();
    for (const Step& step : c.steps) {
      const std::string alone = step(fresh, nullptr);
      EXPECT_TRUE(step(pooled, &pool) == alone) << c.name;
    }
    EXPECT_TRUE(bytesOf(pooled.heights) == bytesOf(fresh.heights)) << c.name;
    EXPECT_EQ(pooled.classes, fresh.classes) << c.name;
    // Something changed, so the comparison says something.
    EXPECT_FALSE(bytesOf(fresh.heights) == bytesOf(Surface().heights)) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::dense
