/*
 * Smooths, closes, masks and classifies height grids that may hold empty cells. A least-squares
 * plane test over square windows is the shared core: DenoiseDsm writes the plane's centre value
 * into the surface, FlatCellMask turns the same test into flags, and EmptyPits and UrbanZones
 * build on those flags. DenoiseBuiltUpZones joins the strands: it denoises the whole surface, then
 * restores the measured heights outside the urban mask. Working rasters come from the caller's
 * pool or a local one, and a stage must finish before the next reads its output.
 */
#include "tools/densor/dsm_filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "base/parallel_for.h"

namespace lumetra::dense {

namespace {

// Calls fn(row) for every row in [0, rows) on `threads` threads (0: every core).
void ParallelRows(int threads, int rows, const std::function<void(int)>& fn) {
  // Negative values are clamped before the unsigned casts, which would otherwise turn -1 into a
  // huge number of rows or threads.
  base::ParallelFor(static_cast<size_t>(std::max(rows, 0)), static_cast<unsigned>(std::max(threads, 0)),
                    [&](size_t row) { fn(static_cast<int>(row)); });
}

// The reference height the plane sums are taken from: the first valid value
// that is a number. A NaN cell counts as valid, yet as the reference it would
// make every sum NaN and no window anywhere a plane.
float FirstValid(const std::vector<float>& s, float empty) {
  for (float v : s) {
    if (v != empty && std::isfinite(v)) return v;
  }
  // Reached when no cell holds a finite valid height. No window can pass the plane test then, so
  // the value does not affect the outcome.
  return 0.0f;
}

// The planar windows of a surface: for every cell with d <= row < height - d
// and d <= column < width - d whose full window is valid, whether the RMS
// distance from the least-squares plane is within the tolerance, and the
// plane's value at the centre. Rows are worked in bands of 64, each band
// keeping the row sums of its rows and d rows above and below.
void ForEachPlanarWindow(const std::vector<float>& s, int width, int height, float empty, int d, double tolerance,
                         int threads, const std::function<void(int row, int col, double centre)>& planar) {
  // The sums use heights minus this reference. Raw heights near 2000 m would put squares of
  // 4,000,000 into q and cost the small residual precision when large sums are subtracted.
  const double ref = FirstValid(s, empty);
  const int side = 2 * d + 1;
  const double n = static_cast<double>(side) * side;
  double sumK2 = 0;
  for (int k = -d; k <= d; ++k) sumK2 += static_cast<double>(k) * k;
  // The sum of squared offsets over the whole window, the same along rows and columns. For d = 2,
  // sumK2 = 4 + 1 + 0 + 1 + 4 = 10 and side = 5, so sxx = 50 and n = 25.
  const double sxx = side * sumK2;
  const double limit = tolerance * tolerance * n;
  constexpr int kBand = 64;
  // Rounds up so that a short last band takes the remainder: height 200 with d = 3 leaves 194
  // centre rows, (194 + 63) / 64 = 4 bands, the last with 2 rows.
  const int bands = (height - 2 * d + kBand - 1) / kBand;
  ParallelRows(threads, std::max(0, bands), [&](int band) {
    const int first = d + band * kBand;
    const int last = std::min(height - d, first + kBand);  // exclusive
    // Neighbouring bands both compute the 2d rows they share, so no band waits for another's
    // buffers. With d = 3, band 1 has first = 67 and last = 131, hence r0 = 64 and rows = 70.
    const int r0 = first - d, rows = last + d - r0;
    std::vector<double> cnt(static_cast<size_t>(rows) * width), sz(cnt.size()), sxz(cnt.size()), s2(cnt.size());
    for (int r = 0; r < rows; ++r) {
      const float* line = &s[static_cast<size_t>(r0 + r) * width];
      for (int j = d; j < width - d; ++j) {
        double c = 0, a = 0, b = 0, q = 0;
        for (int k = -d; k <= d; ++k) {
          const float v = line[j + k];
          if (v == empty) continue;
          const double dz = v - ref;
          c += 1;
          a += dz;
          b += k * dz;
          q += dz * dz;
        }
        const size_t at = static_cast<size_t>(r) * width + j;
        cnt[at] = c;
        sz[at] = a;
        sxz[at] = b;
        s2[at] = q;
      }
    }
    for (int i = first; i < last; ++i) {
      for (int j = d; j < width - d; ++j) {
        double c = 0, a = 0, bx = 0, by = 0, q = 0;
        for (int k = -d; k <= d; ++k) {
          const size_t at = static_cast<size_t>(i + k - r0) * width + j;
          c += cnt[at];
          a += sz[at];
          bx += sxz[at];
          by += k * sz[at];
          q += s2[at];
        }
        // One empty cell leaves c below n and rules the window out. Both are small whole numbers
        // that a double holds exactly, so comparing with != is reliable.
        if (c != n) continue;
        // The offsets are symmetric about the centre, so the mean, the column slope and the row
        // slope are independent, and their shares can be subtracted from q one by one to leave the
        // squared residual. For the same reason the plane's centre value is the mean, a / n. A NaN
        // in the window makes the comparison false. The callback runs on worker threads, at most
        // once per cell.
        if (q - a * a / n - bx * bx / sxx - by * by / sxx <= limit) planar(i, j, a / n + ref);
      }
    }
  });
}

}  // namespace

std::vector<float> DenoiseDsm(const std::vector<float>& surface, int width, int height, float empty, int d,
                              double tolerance, int threads, RasterPool* pool) {
  if (width < 3 || height < 3 || surface.size() != static_cast<size_t>(width) * height) return surface;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  std::vector<float> work = rasters.floats.Take(surface.size(), 0.0f);
  ParallelRows(threads, height, [&](int i) {
    float values[9];
    for (int j = 0; j < width; ++j) {
      const size_t at = static_cast<size_t>(i) * width + j;
      if (surface[at] == empty) {
        work[at] = empty;
        continue;
      }
      int n = 0;
      for (int y = std::max(0, i - 1); y <= std::min(height - 1, i + 1); ++y)
        for (int x = std::max(0, j - 1); x <= std::min(width - 1, j + 1); ++x) {
          const float v = surface[static_cast<size_t>(y) * width + x];
          if (v != empty) values[n++] = v;
        }
      // n is at least 1 because the centre cell is valid. An even count takes the upper middle
      // value: a corner holding 1, 2, 3 and 4 gives values[2] = 3.
      std::nth_element(values, values + n / 2, values + n);
      work[at] = values[n / 2];
    }
  });
  // No window of a negative half size: the median alone.
  if (d < 0 || 2 * d >= width || 2 * d >= height) return work;
  // Planes go into a copy because other threads still read work; writing in place would feed
  // smoothed cells into neighbouring windows and make the result depend on timing. Cells without a
  // plane keep their median.
  std::vector<float> result = rasters.floats.Copy(work);
  ForEachPlanarWindow(work, width, height, empty, d, tolerance, threads, [&](int i, int j, double centre) {
    result[static_cast<size_t>(i) * width + j] = static_cast<float>(centre);
  });
  rasters.floats.Give(work);
  return result;
}

// The square window is split into a pass along rows and a pass down columns over the first result,
// so a cell costs about 2(2r + 1) reads instead of (2r + 1)^2.
std::vector<float> WindowExtremum(const std::vector<float>& surface, int width, int height, float empty, int r,
                                  Extremum mode, int threads, RasterPool* pool) {
  auto better = [mode](float a, float b) { return mode == Extremum::Maximum ? a > b : a < b; };
  // One pass along lines of `count` cells, `stride` apart, `lines` lines `step` apart.
  auto pass = [&](const std::vector<float>& in, std::vector<float>& out, int lines, int count, size_t step,
                  size_t stride) {
    ParallelRows(threads, lines, [&](int line) {
      const size_t base = line * step;
      for (int i = 0; i < count; ++i) {
        float best = empty;
        // The flag is needed because empty is an ordinary float: with -9999 as empty, a minimum
        // search starting from it would not accept any higher height.
        bool found = false;
        for (int k = std::max(0, i - r); k <= std::min(count - 1, i + r); ++k) {
          const float v = in[base + k * stride];
          if (v == empty) continue;
          if (!found || better(v, best)) best = v;
          found = true;
        }
        out[base + i * stride] = best;
      }
    });
  };
  if (surface.size() != static_cast<size_t>(width) * height) return surface;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  std::vector<float> across = rasters.floats.Take(surface.size(), 0.0f);
  std::vector<float> result = rasters.floats.Take(surface.size(), 0.0f);
  pass(surface, across, height, width, static_cast<size_t>(width), 1);
  // Step and stride swap, so a line is now a column. With width 100, row 2 of column 7 is 7 + 2 *
  // 100 = 207, the cell the first pass reached as 200 + 7.
  pass(across, result, width, height, 1, static_cast<size_t>(width));
  rasters.floats.Give(across);
  return result;
}

std::vector<uint8_t> FlatCellMask(const std::vector<float>& heights, int width, int height, float empty, int d,
                                  double tolerance, int threads, RasterPool* pool) {
  const size_t cells = static_cast<size_t>(std::max(0, width)) * std::max(0, height);
  std::vector<uint8_t> mask = pool ? pool->bytes.Take(cells, 0) : std::vector<uint8_t>(cells, 0);
  if (heights.size() != mask.size() || 2 * d >= width || 2 * d >= height || d < 0) return mask;
  // Workers set different elements, and each uint8_t is its own memory location, so no lock is
  // needed. A packed vector<bool> would break that.
  ForEachPlanarWindow(heights, width, height, empty, d, tolerance, threads,
                      [&](int i, int j, double) { mask[static_cast<size_t>(i) * width + j] = 1; });
  return mask;
}

int64_t EmptyPits(std::vector<float>& heights, int width, int height, float empty, int r, double depth,
                  double tolerance, int threads, RasterPool* pool) {
  if (r <= 0 || heights.size() != static_cast<size_t>(width) * height) return 0;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  // A maximum followed by a minimum of the same radius is a closing: it fills dips too narrow to
  // hold a full window. With r = 1, a single 98 in a field of 100 becomes 100.
  std::vector<float> dilated = WindowExtremum(heights, width, height, empty, r, Extremum::Maximum, threads, &rasters);
  std::vector<float> closed = WindowExtremum(dilated, width, height, empty, r, Extremum::Minimum, threads, &rasters);
  rasters.floats.Give(dilated);
  // The flatness window reaches one cell further than the closing window, so cells closer than r +
  // 1 to an edge are not emptied.
  std::vector<uint8_t> flat = FlatCellMask(closed, width, height, empty, r + 1, tolerance, threads, &rasters);
  int64_t emptied = 0;
  for (size_t c = 0; c < heights.size(); ++c) {
    // The test is strict: with a closing of 100 and a depth of 1, a 98 is emptied and a 99 stays.
    // Changing heights in place is possible because closed and flat are already complete.
    if (heights[c] != empty && closed[c] != empty && flat[c] && closed[c] - depth > heights[c]) {
      heights[c] = empty;
      ++emptied;
    }
  }
  rasters.floats.Give(closed);
  rasters.bytes.Give(flat);
  return emptied;
}

std::vector<uint8_t> UrbanZones(const std::vector<uint8_t>& classes, const std::vector<float>& heights, int width,
                                int height, float empty, double cell, double radius, double share, int threads,
                                RasterPool* pool) {
  if (width < 1 || height < 1) return {};
  const size_t cells = static_cast<size_t>(width) * height;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  std::vector<uint8_t> urban = rasters.bytes.Take(cells, 0);
  if (heights.size() != cells || classes.size() != cells || !(cell > 0)) return urban;
  // Half a metre in cells, but at least 2: 0.1 m cells give 5, 1 m cells give 2.
  const int flatHalf = std::max(static_cast<int>(std::lround(0.5 / cell)), 2);
  std::vector<uint8_t> built = FlatCellMask(heights, width, height, empty, flatHalf, 0.1, threads, &rasters);
  for (size_t c = 0; c < cells; ++c) built[c] = classes[c] == 1 || (classes[c] == 2 && built[c]);
  // The block edge in cells, about 2 m: 0.3 m cells give lround(6.67) = 7, a block of 2.1 m. The
  // block counts round up, so the last row and column of blocks may be partial.
  const int b = std::max(1, static_cast<int>(std::lround(2.0 / cell)));
  const int bw = (width + b - 1) / b, bh = (height + b - 1) / b;
  // Summed-area tables of valid and built-valid cells per block, one row and column of zeros ahead.
  std::vector<int64_t> validSum(static_cast<size_t>(bw + 1) * (bh + 1), 0), builtSum(validSum.size(), 0);
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const size_t c = static_cast<size_t>(i) * width + j;
      // Empty cells enter neither table, so holes do not dilute the built share.
      if (heights[c] == empty) continue;
      const size_t at = static_cast<size_t>(i / b + 1) * (bw + 1) + (j / b + 1);
      ++validSum[at];
      if (built[c]) ++builtSum[at];
    }
  }
  for (int y = 1; y <= bh; ++y)
    for (int x = 1; x <= bw; ++x) {
      const size_t at = static_cast<size_t>(y) * (bw + 1) + x;
      // Accumulates in place, so the scan order matters: the left and upper entries must already
      // be totals. The diagonal entry is subtracted because both of them contain it.
      validSum[at] += validSum[at - 1] + validSum[at - (bw + 1)] - validSum[at - (bw + 1) - 1];
      builtSum[at] += builtSum[at - 1] + builtSum[at - (bw + 1)] - builtSum[at - (bw + 1) - 1];
    }
  auto rect = [&](const std::vector<int64_t>& t, int x0, int y0, int x1, int y1) {  // inclusive blocks
    auto v = [&](int x, int y) { return t[static_cast<size_t>(y) * (bw + 1) + x]; };
    return v(x1 + 1, y1 + 1) - v(x0, y1 + 1) - v(x1 + 1, y0) + v(x0, y0);
  };
  const int reach = std::max(1, static_cast<int>(std::lround(radius / (b * cell))));
  std::vector<uint8_t> urbanBlock(static_cast<size_t>(bw) * bh, 0);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const int x0 = std::max(0, x - reach), x1 = std::min(bw - 1, x + reach);
      const int y0 = std::max(0, y - reach), y1 = std::min(bh - 1, y + reach);
      const int64_t e = rect(validSum, x0, y0, x1, y1);
      // Without e > 0, a neighbourhood with no valid cells would pass as 0 >= 0. With e = 4096 and
      // a share of 0.1 the threshold is 409.6, so 410 built cells are needed.
      urbanBlock[static_cast<size_t>(y) * bw + x] = e > 0 && rect(builtSum, x0, y0, x1, y1) >= e * share;
    }
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      const size_t c = static_cast<size_t>(i) * width + j;
      // A built cell stays urban even where its block misses the share.
      urban[c] = built[c] || urbanBlock[static_cast<size_t>(i / b) * bw + j / b];
    }
  rasters.bytes.Give(built);
  return urban;
}

std::vector<float> DenoiseBuiltUpZones(const std::vector<float>& heights, const std::vector<uint8_t>& roofClasses,
                                       int width, int height, float empty, double cell, double radius,
                                       double builtShare, int threads, double* share, RasterPool* pool) {
  // Set before the early return, so that a rejected input also reports 0.
  if (share) *share = 0;
  if (width < 1 || height < 1 || !(cell > 0) || heights.size() != static_cast<size_t>(width) * height) return heights;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  const int window = std::max(2, static_cast<int>(std::lround(1.0 / cell)));
  std::vector<float> out = DenoiseDsm(heights, width, height, empty, window, 0.35, threads, &rasters);
  // Classes of another size give an all-zero mask, and the loop below then restores each valid
  // height. Flatness is judged on the measured heights, not on the denoised ones.
  std::vector<uint8_t> urban =
      roofClasses.size() == heights.size()
          ? UrbanZones(roofClasses, heights, width, height, empty, cell, radius, builtShare, threads, &rasters)
          : rasters.bytes.Take(heights.size(), 0);
  int64_t valid = 0, denoised = 0;
  for (size_t i = 0; i < heights.size() && i < out.size(); ++i) {
    if (heights[i] == empty) continue;
    ++valid;
    if (urban[i]) {
      // Counts valid cells inside the zones, including those whose height the filter left
      // unchanged.
      ++denoised;
    } else {
      out[i] = heights[i];
    }
  }
  if (share && valid > 0) *share = static_cast<double>(denoised) / static_cast<double>(valid);
  rasters.bytes.Give(urban);
  return out;
}

}  // namespace lumetra::dense
