/*
 * Raises fused heights to the classic ones, cell by cell, where the surroundings look like a tree
 * crown. Summed-area tables built once give the spread of the classic heights and the mean
 * greenness around a cell at a fixed cost. A candidate that passes both is then weighed against a
 * local ground height and the roughness of the fused surface, so a smooth surface high above the
 * ground normally keeps its height.
 */
#include "tools/densor/surface/crowns.h"

#include <algorithm>
#include <cmath>

#include "tools/densor/surface/grid_window.h"

namespace lumetra::dense {

CrownStats TakeCrownsFromClassic(std::vector<float>& heights, const std::vector<float>& classic,
                                 const std::vector<float>& excessGreen, int width, int height, double cell,
                                 const CrownSettings& settings) {
  CrownStats stats;
  const size_t cells = static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height));
  // The negated comparison also turns away a NaN cell size, which would otherwise reach the
  // divisions below.
  if (cells == 0 || heights.size() != cells || classic.size() != cells || excessGreen.size() != cells || !(cell > 0)) {
    return stats;
  }
  constexpr float kEmpty = -9999.0f;
  auto classicValid = [&](size_t i) { return std::isfinite(classic[i]) && classic[i] > -9000; };
  auto coloured = [&](size_t i) { return !std::isnan(excessGreen[i]); };
  const BoxSums sum(width, height, [&](size_t i) { return classicValid(i) ? classic[i] : 0.0; });
  const BoxSums squares(width, height, [&](size_t i) { return classicValid(i) ? double(classic[i]) * classic[i] : 0.0; });
  const BoxSums count(width, height, [&](size_t i) { return classicValid(i) ? 1.0 : 0.0; });
  const BoxSums green(width, height, [&](size_t i) { return coloured(i) ? excessGreen[i] : 0.0; });
  const BoxSums colouredCount(width, height, [&](size_t i) { return coloured(i) ? 1.0 : 0.0; });
  const int w = static_cast<int>(std::max(1L, std::lround(0.5 / cell)));

  // Local ground: the mean of the running minima around each cell.
  std::vector<float> ground;
  if (settings.flat > 0 && settings.above > 0) {
    // About 20 m across and forced odd: with 0.5 m cells 40 becomes 41, which reaches 20 cells
    // either side.
    const int t = std::max(3, static_cast<int>(std::lround(20 / cell))) | 1;
    std::vector<float> lifted(cells);
    // Left at -9999, an empty cell would win the minimum of every window it lies in.
    for (size_t i = 0; i < cells; ++i) lifted[i] = heights[i] == kEmpty ? 1e9f : heights[i];
    std::vector<float>& minima = lifted;
    WindowScratch scratch;
    for (int y = 0; y < height; ++y) WindowMinimum(minima.data() + static_cast<size_t>(y) * width, width, 1, t / 2, scratch);
    for (int x = 0; x < width; ++x) WindowMinimum(minima.data() + x, height, static_cast<size_t>(width), t / 2, scratch);
    const BoxSums minimumSum(width, height, [&](size_t i) { return minima[i] < 1e9f ? minima[i] : 0.0; });
    const BoxSums minimumCount(width, height, [&](size_t i) { return minima[i] < 1e9f ? 1.0 : 0.0; });
    ground.assign(cells, 1e9f);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double n = minimumCount.Around(x, y, t / 2);
        if (n > 0) ground[static_cast<size_t>(y) * width + x] = static_cast<float>(minimumSum.Around(x, y, t / 2) / n);
      }
    }
  }
  // Roughness is measured on this copy, so cells already raised cannot make their neighbours look
  // rough and the scan order does not matter.
  const std::vector<float> before = heights;
  const int residualRadius = static_cast<int>(std::max(1L, std::lround(0.75 / cell)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const float h = before[i], g = classic[i];
      if (h == kEmpty || !classicValid(i) || !(g > h)) continue;
      const double n = count.Around(x, y, w), nc = colouredCount.Around(x, y, w);
      if (n < 3 || nc < 3) continue;
      const double mean = sum.Around(x, y, w) / n;
      // Rounding can push the variance of equal heights slightly below zero, hence the clamp
      // before the root.
      const double spread = std::sqrt(std::max(0.0, squares.Around(x, y, w) / n - mean * mean));
      if (!(spread > settings.minStd) || !(green.Around(x, y, w) / nc > settings.minGreen)) continue;
      // The plane fit costs the most and so comes last. With the default settings, a fused height
      // 1 m over the ground is taken at once (1 <= 2.5), while one 10 m up needs a residual of at
      // least 0.06.
      const bool take = !(settings.flat > 0) || (!ground.empty() && h - ground[i] <= settings.above) ||
                        (settings.gap > 0 && g - h > settings.gap) ||
                        PlaneResidual(before, width, height, kEmpty, x, y, residualRadius) >= settings.flat;
      if (take) {
        heights[i] = g;
        ++stats.cells;
      } else {
        ++stats.flatSkipped;
      }
    }
  }
  return stats;
}

}  // namespace lumetra::dense
