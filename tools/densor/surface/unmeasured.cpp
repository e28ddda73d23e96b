/*
 * Heights pass through four stages: cells are judged rough or reliable, the share of rough ones
 * becomes a soft weight, small weighted regions are dropped, and a coarse surface is blended in by
 * the weight that remains. The stages share `weight`, and the caller's heights are written in the
 * last loop alone, so the judging and the coarse medians see the input as it came. A return before
 * that loop therefore leaves the heights unchanged and the mask cleared. Support decides which
 * cells may count as rough and which may feed the surface inside a zone.
 */
#include "tools/densor/surface/unmeasured.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/densor/surface/grid_window.h"
#include "tools/densor/surface/needles.h"

namespace lumetra::dense {

namespace {

// Needs at least one value and reorders the caller's list. With an even count the higher of the
// two middle values is taken: for 1, 2, 3, 4 that is index 2, so 3.
float UpperMedian(std::vector<float>& values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

float SampleBSpline(const std::vector<float>& coarse, int columns, int rows, int perCoarse, int row, int column) {
  // Both centres lie half a cell in, hence the two shifts by 0.5. With 4 fine cells per coarse
  // one, row 6 gives u = 6.5 / 4 - 0.5 = 1.125, so the taps are coarse rows 0 to 3 with t = 0.125.
  const double u = (row + 0.5) / perCoarse - 0.5, v = (column + 0.5) / perCoarse - 0.5;
  const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
  auto weights = [](double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = (1 - 3 * t + 3 * t2 - t3) / 6;
    w[1] = (4 - 6 * t2 + 3 * t3) / 6;
    w[2] = (1 + 3 * t + 3 * t2 - 3 * t3) / 6;
    w[3] = t3 / 6;
  };
  double wu[4], wv[4];
  weights(u - i0, wu);
  weights(v - j0, wv);
  double sum = 0;
  for (int a = 0; a < 4; ++a) {
    // Taps past the edge repeat the border value. The four weights still add up to one, so a
    // constant grid keeps its value there. A single NaN tap makes the whole sum NaN.
    const int r = std::clamp(i0 - 1 + a, 0, rows - 1);
    for (int b = 0; b < 4; ++b) {
      const int c = std::clamp(j0 - 1 + b, 0, columns - 1);
      sum += wu[a] * wv[b] * coarse[static_cast<size_t>(r) * columns + c];
    }
  }
  return static_cast<float>(sum);
}

UnmeasuredZoneStats SmoothUnmeasuredZones(std::vector<float>& heights, const std::vector<uint8_t>& support, int width,
                                          int height, double cell, float empty,
                                          const UnmeasuredZoneSettings& settings, std::vector<uint8_t>& mask,
                                          RasterPool* pool) {
  UnmeasuredZoneStats stats;
  const size_t cells = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  mask.assign(cells, 0);
  // The mask already has its size and is cleared here, so a refused input still gives a usable
  // mask. Writing the test as !(cell > 0) refuses NaN as well.
  if (cells == 0 || heights.size() != cells || support.size() != cells || !(cell > 0)) return stats;
  auto valid = [&](size_t i) { return std::isfinite(heights[i]) && heights[i] != empty; };
  auto measured = [&](size_t i) { return valid(i) && support[i] != 0; };

  // Local roughness against the median of a sparse neighbourhood.
  const int w = static_cast<int>(std::max(1L, std::lround(0.5 / cell)));
  // The stride bounds the samples per cell on fine grids: 0.05 m cells give w = 10 and step 2, so
  // 11 x 11 samples instead of 21 x 21. At 0.5 m both are 1 and the window is 3 x 3.
  const int step = std::max(1, w / 4);
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  PooledRaster<uint8_t> roughRaster(rasters.bytes, cells, 0), reliableRaster(rasters.bytes, cells, 0);
  std::vector<uint8_t>& rough = roughRaster.raster;
  std::vector<uint8_t>& reliable = reliableRaster.raster;
  std::vector<float> near;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (!measured(i)) continue;
      near.clear();
      for (int r = std::max(0, y - w); r <= std::min(y + w, height - 1); r += step) {
        for (int c = std::max(0, x - w); c <= std::min(x + w, width - 1); c += step) {
          const size_t j = static_cast<size_t>(r) * width + c;
          if (valid(j)) near.push_back(heights[j]);
        }
      }
      // Too few samples make no median to judge by, so the cell becomes neither rough nor
      // reliable, though it still counts as measured below.
      if (near.size() < 5) continue;
      const double off = std::fabs(static_cast<double>(heights[i]) - UpperMedian(near));
      // The two marks are not opposites. A weak cell close to the median gets neither, and so does
      // a well supported one far from it, such as a roof edge.
      if (off > settings.roughness && support[i] <= 2) rough[i] = 1;
      if (off <= settings.roughness && support[i] >= 3) reliable[i] = 1;
    }
  }

  // Share of rough cells in the window, through a smooth step.
  const int U = static_cast<int>(std::max(1L, std::lround(settings.window * 0.5 / cell)));
  PooledRaster<float> weightRaster(rasters.floats, cells, 0.0f);
  std::vector<float>& weight = weightRaster.raster;
  {
    const BoxSums counted(width, height, [&](size_t i) { return measured(i) ? 1.0 : 0.0; });
    const BoxSums roughCount(width, height, [&](size_t i) { return measured(i) && rough[i] ? 1.0 : 0.0; });
    // With a fraction of 0.15 a share of 0.10 gives weight 0, 0.15 gives 0.5 and 0.20 gives 1;
    // 0.125 gives t = 0.25 and a weight of about 0.16.
    const double low = settings.roughFraction - 0.05, high = settings.roughFraction + 0.05;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (!valid(i)) continue;
        const double n = counted.Sum(x - U, y - U, x + U, y + U);
        if (n < 1) continue;
        const double ratio = roughCount.Sum(x - U, y - U, x + U, y + U) / n;
        const double t = std::clamp((ratio - low) / (high - low), 0.0, 1.0);
        weight[i] = static_cast<float>((3 - 2 * t) * t * t);
      }
    }
  }

  // Spread: dilation, then the window mean of the dilated weights.
  {
    // Dilating before averaging keeps the core at full strength: every cell in the window of a
    // strong cell has at least its weight after dilation, so the mean cannot fall below it.
    // Averaging alone would wear small zones down.
    std::vector<float> dilated = RectExtremumFilter(weight, width, height, -U, U, -U, U, true, &rasters);
    rasters.floats.Release();  // not kept on top of the window sums
    const BoxSums sums(width, height, [&](size_t i) { return std::max(0.0f, dilated[i]); });
    rasters.floats.Give(dilated);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (!valid(i)) continue;
        const int x0 = std::max(0, x - U), x1 = std::min(width - 1, x + U);
        const int y0 = std::max(0, y - U), y1 = std::min(height - 1, y + U);
        // Dividing by the clipped window keeps zones at the raster's edge from fading.
        const double n = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
        weight[i] = static_cast<float>(sums.Sum(x0, y0, x1, y1) / n);
      }
    }
  }

  // Zones: 4-connected regions of positive weight with enough strong area.
  {
    PooledRaster<uint8_t> seenRaster(rasters.bytes, cells, 0);
    std::vector<uint8_t>& seen = seenRaster.raster;
    std::vector<size_t> stack, region;
    for (size_t start = 0; start < cells; ++start) {
      if (seen[start] || !(weight[start] > 0)) continue;
      region.clear();
      stack.assign(1, start);
      seen[start] = 1;
      int64_t strong = 0;
      while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        region.push_back(i);
        if (weight[i] >= 0.5f) ++strong;
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        const int nx[4] = {x, x, x - 1, x + 1}, ny[4] = {y - 1, y + 1, y, y};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
          const size_t j = static_cast<size_t>(ny[k]) * width + nx[k];
          if (seen[j] || !(weight[j] > 0)) continue;
          seen[j] = 1;
          stack.push_back(j);
        }
      }
      // The soft rim belongs to the region but adds no area. At 0.5 m cells 100 m² takes 400
      // strong cells, and exactly 400 is enough. Zeroing the weights takes a dropped region out of
      // all later steps.
      if (settings.minArea > static_cast<double>(strong) * cell * cell) {
        for (size_t i : region) weight[i] = 0;
      } else {
        ++stats.zones;
      }
    }
  }
  if (stats.zones == 0) return stats;

  // Coarse grid of medians: reliable cells inside zones, measured cells elsewhere.
  const int Y = static_cast<int>(std::max(1L, std::lround(2.0 / cell)));
  // Rounded up, so a last partial coarse cell covers the remainder: 101 cells at 4 per coarse cell
  // make 26 columns. The centre of such a cell can lie past the edge, which is why centreWeight
  // limits it.
  const int cw = (width + Y - 1) / Y, ch = (height + Y - 1) / Y;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> coarse(static_cast<size_t>(cw) * ch, nan);
  auto centreWeight = [&](int cx, int cy) {
    const int r = std::min(cy * Y + Y / 2, height - 1), c = std::min(cx * Y + Y / 2, width - 1);
    return weight[static_cast<size_t>(r) * width + c];
  };
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const bool inZone = centreWeight(cx, cy) >= 0.5f;
      near.clear();
      for (int r = cy * Y; r < std::min(height, (cy + 1) * Y); ++r) {
        for (int c = cx * Y; c < std::min(width, (cx + 1) * Y); ++c) {
          const size_t i = static_cast<size_t>(r) * width + c;
          // Inside a zone the scattered weak heights must not shape the surface that replaces
          // them, so just the reliable cells vote there.
          if (inZone ? (reliable[i] && valid(i)) : measured(i)) near.push_back(heights[i]);
        }
      }
      if (near.size() >= 3) coarse[static_cast<size_t>(cy) * cw + cx] = UpperMedian(near);
    }
  }

  // Breadth-first fill from every seed at once, then relaxation of the cells to smooth.
  std::vector<int> front, next, smooth;
  // Cells with a median are left out of `smooth`, so the relaxation holds them fixed as its
  // boundary values.
  for (int k = 0; k < cw * ch; ++k) {
    if (!std::isnan(coarse[static_cast<size_t>(k)])) {
      front.push_back(k);
    } else if (centreWeight(k % cw, k / cw) > 0) {
      smooth.push_back(k);
    }
  }
  // Without a single coarse value there is nothing to build the surface from:
  // the heights stay as measured.
  if (front.empty()) return UnmeasuredZoneStats{0, 0, stats.zones};
  auto neighbours = [&](int k, int out[4]) {
    const int x = k % cw, y = k / cw;
    out[0] = y > 0 ? k - cw : -1;
    out[1] = y + 1 < ch ? k + cw : -1;
    out[2] = x > 0 ? k - 1 : -1;
    out[3] = x + 1 < cw ? k + 1 : -1;
  };
  while (!front.empty()) {
    next.clear();
    for (int k : front) {
      int n[4];
      neighbours(k, n);
      for (int j : n) {
        // The NaN test doubles as the visited mark, so the value that arrives first stays. The
        // grid is connected, so no NaN is left for the relaxation or the spline.
        if (j < 0 || !std::isnan(coarse[static_cast<size_t>(j)])) continue;
        coarse[static_cast<size_t>(j)] = coarse[static_cast<size_t>(k)];
        next.push_back(j);
      }
    }
    front.swap(next);
  }
  for (int sweep = 0; sweep < 4000 && !smooth.empty(); ++sweep) {
    double largest = 0;
    for (int k : smooth) {
      int n[4];
      neighbours(k, n);
      double sum = 0;
      int count = 0;
      for (int j : n) {
        if (j < 0) continue;
        sum += coarse[static_cast<size_t>(j)];
        ++count;
      }
      if (count == 0) continue;
      float& value = coarse[static_cast<size_t>(k)];
      // Each step overshoots the neighbours' mean by a factor of 1.8 to converge in fewer sweeps:
      // a value of 10 among neighbours averaging 12 moves by 3.6 to 13.6. Updates are in place, so
      // later cells in a sweep use them.
      const double change = (sum / count - value) * 1.8;
      value = static_cast<float>(value + change);
      largest = std::max(largest, std::fabs(change));
    }
    if (largest < 0.005) break;
  }
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass writes to a new grid, so it reads values of the previous pass alone. The medians
    // are averaged too and no longer hold exactly.
    std::vector<float> smoothed(coarse.size());
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        double sum = 0;
        int count = 0;
        for (int r = std::max(0, y - 1); r <= std::min(ch - 1, y + 1); ++r) {
          for (int c = std::max(0, x - 1); c <= std::min(cw - 1, x + 1); ++c) {
            sum += coarse[static_cast<size_t>(r) * cw + c];
            ++count;
          }
        }
        smoothed[static_cast<size_t>(y) * cw + x] = static_cast<float>(sum / count);
      }
    }
    coarse.swap(smoothed);
  }

  // Blend the smooth surface in by weight.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const float a = weight[i];
      // Empty cells stay empty: a zone replaces heights but fills no holes.
      if (!valid(i) || !(a > 0)) continue;
      const float smoothHeight = SampleBSpline(coarse, cw, ch, Y, y, x);
      if (!std::isfinite(smoothHeight)) continue;
      // With a weight of 0.25, a height of 20 and a smooth height of 24 the cell becomes 21. It
      // moves but is not marked or counted, as that starts at 0.5.
      heights[i] = smoothHeight * a + heights[i] * (1 - a);
      if (a >= 0.5f) {
        mask[i] = 1;
        ++stats.cells;
      }
    }
  }
  stats.areaM2 = static_cast<double>(stats.cells) * cell * cell;
  return stats;
}

}  // namespace lumetra::dense
