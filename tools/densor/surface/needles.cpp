/*
 * Finds cells that stand alone above or below their surroundings and empties them in place.
 * RemoveNeedles turns metres into radii in cells and runs NeedlePass twice on the same raster,
 * spikes before pits, so the second pass sees what the first one emptied. A pass builds the
 * extreme of a square ring from four RectExtremumFilter calls, which chain LineExtremumFilter over
 * rows and then columns.
 */
#include "tools/densor/surface/needles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace lumetra::dense {

// From head on, the queue holds rising positions whose values strictly fall for a maximum or rise
// for a minimum, so the answer sits at head. With values 3, 1, 2, lo 0, hi 1 and a maximum,
// position 2 pushes out position 1 and the outputs are 3, 2, 2. Queued positions are read again
// after earlier outputs are written, so out must not overlap values.
void LineExtremumFilter(const float* values, int n, int stride, float* out, int lo, int hi, bool maximum,
                        std::vector<int>& queue) {
  const float none = maximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  queue.clear();
  size_t head = 0;
  int next = 0;  // first position not pushed yet
  auto at = [&](int p) { return values[static_cast<size_t>(p) * stride]; };
  for (int i = 0; i < n; ++i) {
    const int s = i + lo;
    const int e = std::min(i + hi, n - 1);
    for (int p = std::max(next, std::max(s, 0)); p <= e; ++p) {
      const float v = at(p);
      while (queue.size() > head && (maximum ? at(queue.back()) <= v : at(queue.back()) >= v)) queue.pop_back();
      queue.push_back(p);
      next = p + 1;
    }
    while (queue.size() > head && queue[head] < s) ++head;
    out[static_cast<size_t>(i) * stride] = (queue.size() > head && e >= s) ? at(queue[head]) : none;
  }
}

std::vector<float> RectExtremumFilter(const std::vector<float>& values, int width, int height, int rowLo, int rowHi,
                                      int colLo, int colHi, bool maximum, RasterPool* pool) {
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || values.size() != cells) return {};
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  std::vector<float> rows = rasters.floats.Take(cells, 0.0f), result = rasters.floats.Take(cells, 0.0f);
  std::vector<int> queue;
  queue.reserve(static_cast<size_t>(std::max(width, height)));
  for (int y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    LineExtremumFilter(values.data() + at, width, 1, rows.data() + at, colLo, colHi, maximum, queue);
  }
  // The columns run over rows, not values: each entry there already covers colLo .. colHi, and a
  // stride of width steps down one column.
  for (int x = 0; x < width; ++x) {
    LineExtremumFilter(rows.data() + x, height, width, result.data() + x, rowLo, rowHi, maximum, queue);
  }
  rasters.floats.Give(rows);
  return result;
}

namespace {

// One pass over the ring: up (maxima of the ring, cells standing above them)
// or down (minima, cells sunk below them). Returns the cells emptied.
int64_t NeedlePass(std::vector<float>& heights, int width, int height, float empty, int f, int g, double threshold,
                   bool up, RasterPool& pool) {
  const float fill = up ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  auto valid = [empty](float v) { return std::isfinite(v) && v != empty; };
  std::vector<float> work = pool.floats.Take(heights.size(), 0.0f);
  for (size_t i = 0; i < heights.size(); ++i) work[i] = valid(heights[i]) ? heights[i] : fill;
  // The ring f <= max(|dx|, |dy|) <= g as four rectangles (rows, then columns),
  // each folded into the ring's extreme as it is made.
  const int rect[4][4] = {{-g, -f, -g, g}, {f, g, -g, g}, {1 - f, f - 1, -g, -f}, {1 - f, f - 1, f, g}};
  // With f 3 and g 4 the rectangles are rows -4..-3 and 3..4 over columns -4..4, then rows -2..2
  // at columns -4..-3 and 3..4, which leaves out the 5 x 5 middle.
  std::vector<float> ring = RectExtremumFilter(work, width, height, rect[0][0], rect[0][1], rect[0][2], rect[0][3], up,
                                               &pool);
  for (int k = 1; k < 4; ++k) {
    std::vector<float> part =
        RectExtremumFilter(work, width, height, rect[k][0], rect[k][1], rect[k][2], rect[k][3], up, &pool);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = up ? std::max(ring[i], part[i]) : std::min(ring[i], part[i]);
    pool.floats.Give(part);
  }
  pool.floats.Give(work);
  int64_t emptied = 0;
  // The heights change only now that the ring is complete, so the order of the cells within a pass
  // does not matter.
  for (size_t i = 0; i < heights.size(); ++i) {
    if (!valid(heights[i])) continue;
    const float m = ring[i];
    // With no valid cell in the ring the infinity remains, and a cell with nothing to compare
    // against stays.
    if (!std::isfinite(m)) continue;
    const double stand = up ? static_cast<double>(heights[i]) - m : static_cast<double>(m) - heights[i];
    if (stand > threshold) {
      heights[i] = empty;
      ++emptied;
    }
  }
  pool.floats.Give(ring);
  return emptied;
}

}  // namespace

NeedleStats RemoveNeedles(std::vector<float>& heights, int width, int height, double cell, float empty,
                          const NeedleSettings& settings, RasterPool* pool) {
  const auto start = std::chrono::steady_clock::now();
  NeedleStats stats;
  if (width <= 0 || height <= 0 || heights.size() != static_cast<size_t>(width) * static_cast<size_t>(height) ||
      !(cell > 0) || !(settings.threshold > 0)) {
    return stats;
  }
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  // A ring reaching past the raster's largest side holds no cell whatever its
  // size: the radii are counted up to there only, so that a cell size far
  // finer than the raster (a foreign file's) cannot overflow them.
  const double largest = std::max(width, height);
  const auto cells = [largest](double metres) {
    return static_cast<int>(std::max(1L, std::lround(std::min(metres, largest))));
  };
  // At 0.5 m cells a radius of 1.5 gives f 3 and g 4; at 2 m both lengths come to the minimum of
  // one cell, so f is 1 and g 2. Since f is at least 1, a cell is never in its own ring.
  const int f = std::min(cells(settings.radius / cell), static_cast<int>(largest));
  const int g = std::min(f + cells(0.5 / cell), static_cast<int>(largest));
  stats.up = NeedlePass(heights, width, height, empty, f, g, settings.threshold, true, rasters);
  stats.down = NeedlePass(heights, width, height, empty, f, g, settings.threshold, false, rasters);
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace lumetra::dense
