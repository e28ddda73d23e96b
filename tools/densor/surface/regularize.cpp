/*
 * Replaces the noisy heights of a grid by heights read off locally fitted planes, keeping steps
 * such as walls sharp. The heights first go through a 3x3 median, and all later fits read that
 * median, not the input. Planes are then fitted in up to three window sizes, the last listed
 * first; its residuals also set the noise and the threshold by which every size is judged. Cells
 * that no plane claimed may take over a nearby plane, and plane cells are finally averaged along
 * their planes. Each parallel step writes just its own row's cells and reads data finished before
 * it, so the thread count does not change the result.
 */
#include "tools/densor/surface/regularize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "base/parallel_for.h"

namespace lumetra::dense {

namespace {

// One call per index on `threads` threads (0 or less = every core).
void RowsParallel(int count, int threads, const std::function<void(int)>& fn) {
  // A negative count would turn into a huge size_t in the cast below.
  if (count <= 0) return;
  base::ParallelFor(static_cast<size_t>(count), static_cast<unsigned>(std::max(0, threads)),
                    [&](size_t i) { fn(static_cast<int>(i)); });
}

// Empty cells stay empty and do not count as neighbours, so holes are neither filled nor spread.
// At the border the window shrinks to the cells inside the grid.
std::vector<float> Median3(const std::vector<float>& grid, int width, int height, float nodata, int threads) {
  std::vector<float> out = grid;
  RowsParallel(height, threads, [&](int row) {
    float values[9];
    for (int col = 0; col < width; ++col) {
      const size_t i = static_cast<size_t>(row) * width + col;
      if (grid[i] == nodata) continue;
      int n = 0;
      for (int r = std::max(0, row - 1); r <= std::min(height - 1, row + 1); ++r) {
        for (int c = std::max(0, col - 1); c <= std::min(width - 1, col + 1); ++c) {
          const float v = grid[static_cast<size_t>(r) * width + c];
          if (v != nodata) values[n++] = v;
        }
      }
      // The cell itself is valid, so n is at least 1. With an even number of values this picks the
      // upper of the two middle ones: the four values 1, 2, 3, 4 of a grid corner give 3.
      std::nth_element(values, values + n / 2, values + n);
      out[i] = values[n / 2];
    }
  });
  return out;
}

// For each cell, looks at several windows of 2r+1 cells a side that contain it, mostly off centre,
// and takes the plane of the one that fits best. A cell beside a wall can so use a window lying
// wholly on its own side. The slopes a and b are height per cell along columns and rows, and
// slopeLimit is in the same unit. An rms of -1 marks a cell without a plane; 0 is a perfect fit.
void BestPlanes(const std::vector<float>& grid, int width, int height, float nodata, double baseHeight, int r,
                double slopeLimit, int threads, std::vector<float>& rms, std::vector<float>& planeHeight,
                std::vector<float>& a, std::vector<float>& b) {
  const size_t cells = static_cast<size_t>(width) * height;
  rms.assign(cells, -1.0f);
  planeHeight.assign(cells, nodata);
  a.assign(cells, 0.0f);
  b.assign(cells, 0.0f);
  // No whole window fits into the grid, so every cell keeps rms -1.
  if (width <= 2 * r || height <= 2 * r) return;
  const int s = 2 * r + 1;
  // In a full window the offsets from the centre are symmetric and their cross sums vanish, so the
  // least-squares plane needs no equation system: the mean is Z / S0 and the slopes are X / Sxx
  // and Y / Sxx. For r = 1, S0 is 9 and Sxx is 2 * 3 = 6.
  const double S0 = static_cast<double>(s) * s;
  double Sxx = 0;
  for (int k = -r; k <= r; ++k) Sxx += static_cast<double>(k) * k;
  Sxx *= s;
  const int h = r / 2;
  // With r = 1 the half shift would be 0 and repeat the centre. No shift may exceed r, or the
  // window would no longer contain the cell.
  std::vector<int> shifts = h >= 1 ? std::vector<int>{-r, -h, 0, h, r} : std::vector<int>{-r, 0, r};
  // Working in bands of rows bounds the memory of the sums, which would otherwise be four doubles
  // for every cell of the grid.
  const int band = 256;
  // Row sums and window planes of one band, indexed from the band's first data or centre row.
  std::vector<double> rowN, rowZ, rowX, rowQ;
  std::vector<float> wMean, wA, wB, wRms;
  std::vector<uint8_t> wHas;
  for (int b0 = 0; b0 < height; b0 += band) {
    const int b1 = std::min(height, b0 + band);
    // The cells of a band may choose centres up to r rows outside it, and those windows reach r
    // rows further. With r = 3 and 1000 rows, the band 256..511 needs centres 253..514 and data
    // rows 250..517. Neighbouring bands compute the shared centres again, so their results agree
    // across the seam.
    const int c0 = std::max(r, b0 - r), c1 = std::min(b1 + r, height - r);
    if (c0 >= c1) continue;
    const int d0 = std::max(c0 - r, 0), d1 = std::min(c1 + r, height);
    const size_t dataCells = static_cast<size_t>(d1 - d0) * width;
    rowN.assign(dataCells, 0), rowZ.assign(dataCells, 0), rowX.assign(dataCells, 0), rowQ.assign(dataCells, 0);
    RowsParallel(d1 - d0, threads, [&](int k) {
      const int row = d0 + k;
      for (int col = r; col < width - r; ++col) {
        double n = 0, z = 0, x = 0, q = 0;
        for (int dc = -r; dc <= r; ++dc) {
          const float v = grid[static_cast<size_t>(row) * width + col + dc];
          if (v == nodata) continue;
          // Heights are taken relative to baseHeight to keep the squares small; the rms below is a
          // small difference of large sums and would lose digits.
          const double dz = static_cast<double>(v) - baseHeight;
          n += 1, z += dz, x += dc * dz, q += dz * dz;
        }
        const size_t o = static_cast<size_t>(k) * width + col;
        rowN[o] = n, rowZ[o] = z, rowX[o] = x, rowQ[o] = q;
      }
    });
    const size_t centreCells = static_cast<size_t>(c1 - c0) * width;
    wMean.assign(centreCells, 0), wA.assign(centreCells, 0), wB.assign(centreCells, 0), wRms.assign(centreCells, 0);
    wHas.assign(centreCells, 0);
    RowsParallel(c1 - c0, threads, [&](int k) {
      const int row = c0 + k;
      for (int col = r; col < width - r; ++col) {
        double N = 0, Z = 0, X = 0, Y = 0, Q = 0;
        for (int dr = -r; dr <= r; ++dr) {
          const size_t o = static_cast<size_t>(row + dr - d0) * width + col;
          // Row sums are reused by every window that covers the row, so a window costs 2r+1
          // additions here instead of (2r+1) squared. Within one row dr is constant, so Y needs
          // just the row's height sum.
          N += rowN[o], Z += rowZ[o], X += rowX[o], Y += dr * rowZ[o], Q += rowQ[o];
        }
        // One empty cell rules the window out, because the short formulas hold for full windows
        // only.
        if (N < S0) continue;
        const double pa = X / Sxx, pb = Y / Sxx;
        if (std::hypot(pa, pb) > slopeLimit) continue;
        const size_t w = static_cast<size_t>(k) * width + col;
        wHas[w] = 1;
        wMean[w] = static_cast<float>(Z / S0);
        wA[w] = static_cast<float>(pa);
        wB[w] = static_cast<float>(pb);
        // Residual sum of squares without a second pass over the cells. Rounding can push it
        // slightly below zero on a perfect plane, and the square root would then give NaN.
        wRms[w] = static_cast<float>(std::sqrt(std::max(Q - Z * Z / S0 - X * X / Sxx - Y * Y / Sxx, 0.0) / S0));
      }
    });
    RowsParallel(b1 - b0, threads, [&](int k) {
      const int row = b0 + k;
      for (int col = 0; col < width; ++col) {
        const size_t i = static_cast<size_t>(row) * width + col;
        if (grid[i] == nodata) continue;
        float bestCost = 0;
        int bestM = 0, bestK = 0;
        size_t best = SIZE_MAX;
        for (int m : shifts) {
          const int cr = row + m;
          if (cr < c0 || cr >= c1) continue;
          for (int kk : shifts) {
            const int cc = col + kk;
            if (cc < r || cc >= width - r) continue;
            const size_t w = static_cast<size_t>(cr - c0) * width + cc;
            if (!wHas[w]) continue;
            // A shifted window pays up to 4% on its rms (both shifts r: 2r * 0.02 / r), so that
            // near ties go to the more centred one. On equal costs the first one tried stays.
            const float cost = ((std::abs(m) + std::abs(kk)) * 0.02f / r + 1.0f) * wRms[w];
            if (best == SIZE_MAX || cost < bestCost) bestCost = cost, best = w, bestM = m, bestK = kk;
          }
        }
        if (best == SIZE_MAX) continue;
        rms[i] = wRms[best];
        // The cell lies at (-bestK, -bestM) from the window's centre, hence the minus signs. With
        // mean 5, slope 0.1 per column and a centre 2 columns to the right, the cell gets 5 - 0.2
        // = 4.8 plus baseHeight.
        planeHeight[i] = static_cast<float>((wMean[best] - wA[best] * bestK - wB[best] * bestM) + baseHeight);
        a[i] = wA[best];
        b[i] = wB[best];
      }
    });
  }
}

}  // namespace

// The outcome depends on how far the input allows to go: a grid of the wrong size, under 3 cells a
// side or without a positive cell size comes back unchanged, and with no windows listed the result
// is the median alone. In both cases slopes and window numbers stay 0.
RegularizedSurface RegularizeDsm(const std::vector<float>& grid, int width, int height, float nodata, double cellSize,
                                 const RegularizeOptions& options, int threads) {
  RegularizedSurface out;
  out.heights = grid;
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  out.slopeX.assign(grid.size(), 0.0f);
  out.slopeY.assign(grid.size(), 0.0f);
  out.window.assign(grid.size(), 0);
  if (grid.size() != cells || width < 3 || height < 3 || !(cellSize > 0)) return out;
  const std::vector<float> median = Median3(grid, width, height, nodata, threads);
  out.heights = median;
  double baseHeight = 0;
  bool haveBase = false;
  for (float v : median) {
    if (v == nodata) continue;
    if (!haveBase) baseHeight = v, haveBase = true;
    ++out.validCells;
  }
  if (options.windows.empty()) return out;
  // cellsByWindow keeps its slot 3 for median cells, which leaves room for three windows; further
  // ones are ignored.
  const int n = static_cast<int>(std::min<size_t>(options.windows.size(), 3));
  std::vector<int> radii(static_cast<size_t>(n));
  // The listed sizes act as half widths: 2 m on 0.5 m cells gives r = 4, a window of 9 cells. A
  // radius of 0 would make Sxx zero and the slopes a division by zero.
  for (int i = 0; i < n; ++i) radii[static_cast<size_t>(i)] = std::max(1L, std::lround(options.windows[static_cast<size_t>(i)] / cellSize));
  std::vector<float> rms, planeHeight, a, b;
  const double slopeLimit = options.maxSlope * cellSize;
  BestPlanes(median, width, height, nodata, baseHeight, radii[static_cast<size_t>(n - 1)], slopeLimit, threads, rms,
             planeHeight, a, b);
  // Takes every cell below 4 million cells and thins out larger grids; 10 million cells give a
  // step of 5.
  const size_t step = std::max<size_t>(cells / 2000000, 1);
  std::vector<float> sampled;
  for (size_t i = 0; i < cells; i += step) {
    if (rms[i] >= 0) sampled.push_back(rms[i]);
  }
  if (!sampled.empty()) {
    // The 30% quantile, not the mean: rough windows over edges do not raise the noise while they
    // are fewer than about 70% of the samples. Of 10 samples it is the fourth smallest.
    const size_t rank = sampled.size() * 3 / 10;
    std::nth_element(sampled.begin(), sampled.begin() + static_cast<std::ptrdiff_t>(rank), sampled.end());
    out.noise = sampled[rank];
  }
  if (options.threshold > 0) {
    out.threshold = options.threshold;
  } else {
    const double v = std::max(cellSize * options.cellFactor, out.noise * options.noiseFactor);
    out.threshold = v > options.maxThreshold ? options.maxThreshold : std::max(v, options.minThreshold);
  }
  const float threshold = static_cast<float>(out.threshold);
  // Overwrites what an earlier call stored, so where several windows pass the threshold the one
  // listed first wins, being taken last. Window numbers start at 1, as 0 means no plane.
  auto take = [&](uint8_t windowNumber) {
    for (size_t i = 0; i < cells; ++i) {
      if (rms[i] >= 0 && rms[i] <= threshold) {
        out.heights[i] = planeHeight[i];
        out.slopeX[i] = static_cast<float>(a[i] / cellSize);
        // Rows count downwards while slopeY rises upwards in the grid, hence the sign; dividing by
        // cellSize turns height per cell into height per metre.
        out.slopeY[i] = static_cast<float>(-b[i] / cellSize);
        out.window[i] = windowNumber;
      }
    }
  };
  take(static_cast<uint8_t>(n));
  for (int i = n - 2; i >= 0; --i) {
    BestPlanes(median, width, height, nodata, baseHeight, radii[static_cast<size_t>(i)], slopeLimit, threads, rms,
               planeHeight, a, b);
    take(static_cast<uint8_t>(i + 1));
  }
  // Step edges: a blurred cell between planes takes the nearest plane's prediction.
  const int R = std::max(2L, std::lround(options.stepDistance / cellSize));
  // The step below reads these copies while it writes to out. Without them a cell just filled
  // could pass its plane on to the next one, and the result would depend on the order of the rows.
  const std::vector<uint8_t> window0 = out.window;
  const std::vector<float> heights0 = out.heights, slopeX0 = out.slopeX, slopeY0 = out.slopeY;
  // The height that the plane of cell nb has at a cell dx columns and dy rows before it. With 0.5
  // m cells, slopeX 0.1 and dx = 2, that is 0.1 m below nb's height.
  auto predict = [&](const std::vector<float>& h, size_t nb, int dx, int dy) {
    return h[nb] - static_cast<float>(dx * cellSize) * slopeX0[nb] + static_cast<float>(dy * cellSize) * slopeY0[nb];
  };
  RowsParallel(height, threads, [&](int row) {
    for (int col = 0; col < width; ++col) {
      const size_t c = static_cast<size_t>(row) * width + col;
      const float m = median[c];
      if (m == nodata || window0[c] != 0) continue;
      float lo = 0, hi = 0, bestDiff = 0;
      size_t e = SIZE_MAX;
      for (int dy = -R; dy <= R; ++dy) {
        const int rr = row + dy;
        if (rr < 0 || rr >= height) continue;
        for (int dx = -R; dx <= R; ++dx) {
          const int cc = col + dx;
          if (cc < 0 || cc >= width) continue;
          const size_t nb = static_cast<size_t>(rr) * width + cc;
          if (!window0[nb]) continue;
          const float p = predict(heights0, nb, dx, dy);
          const float diff = std::fabs(p - m);
          if (e == SIZE_MAX) {
            lo = hi = p, bestDiff = diff, e = nb;
          } else {
            lo = std::min(lo, p), hi = std::max(hi, p);
            if (diff < bestDiff) bestDiff = diff, e = nb;
          }
        }
      }
      if (e == SIZE_MAX) continue;
      // Between two clearly separate levels the cell always goes to the nearer one, however far
      // off: with planes at 100 and 112 and a threshold of 0.3, a median of 107 becomes about 112.
      // Elsewhere the nearest plane must lie within twice the threshold, or the cell keeps its
      // median.
      const bool onStep = lo < m && m < hi && hi - lo > 2 * threshold;
      if (!onStep && !(bestDiff <= 2 * threshold)) continue;
      const int dc = static_cast<int>(e % width) - col, dr = static_cast<int>(e / width) - row;
      out.heights[c] = heights0[e] - static_cast<float>(dc * cellSize) * slopeX0[e] +
                       static_cast<float>(dr * cellSize) * slopeY0[e];
      out.slopeX[c] = slopeX0[e];
      out.slopeY[c] = slopeY0[e];
      out.window[c] = window0[e];
    }
  });
  for (size_t i = 0; i < cells; ++i) {
    if (median[i] != nodata && window0[i] == 0 && out.window[i] != 0) ++out.stepCells;
  }
  // Plane-aware smoothing of the plane cells.
  const int Rs = std::max(1L, std::lround(options.smoothRadius / cellSize));
  std::vector<float> current = out.heights, next(cells);
  for (int pass = 0; pass < options.smoothPasses; ++pass) {
    RowsParallel(height, threads, [&](int row) {
      for (int col = 0; col < width; ++col) {
        const size_t c = static_cast<size_t>(row) * width + col;
        // The buffers swap after each pass, so a skipped cell must be copied or it would show an
        // older value.
        next[c] = current[c];
        if (current[c] == nodata || !out.window[c]) continue;
        double sum = 0;
        int count = 0;
        for (int dy = -Rs; dy <= Rs; ++dy) {
          const int rr = row + dy;
          if (rr < 0 || rr >= height) continue;
          for (int dx = -Rs; dx <= Rs; ++dx) {
            const int cc = col + dx;
            if (cc < 0 || cc >= width) continue;
            const size_t nb = static_cast<size_t>(rr) * width + cc;
            if (current[nb] == nodata || !out.window[nb]) continue;
            const float q = current[nb] - static_cast<float>(dx * cellSize) * out.slopeX[nb] +
                            static_cast<float>(dy * cellSize) * out.slopeY[nb];
            // Planes that predict another height here, such as the ground beside a roof, stay out
            // of the mean. The cell itself takes part with a difference of 0.
            if (std::fabs(q - current[c]) <= threshold) sum += q, ++count;
          }
        }
        if (count > 0) next[c] = static_cast<float>(sum / count);
      }
    });
    current.swap(next);
  }
  out.heights = current;
  for (size_t i = 0; i < cells; ++i) {
    if (median[i] == nodata) continue;
    ++out.cellsByWindow[out.window[i] ? out.window[i] - 1 : 3];
  }
  return out;
}

// Builds sloping ground with a flat roof 12 m above it and a pitched roof, blurs the heights over
// three columns, adds noise of 0.3 m and compares the result with the truth. The report may be
// null.
bool RegularizeSelfTest(std::string* report) {
  const int W = 240, H = 200;
  const double cell = 0.5;
  std::vector<double> truth(static_cast<size_t>(W) * H);
  std::vector<int> label(truth.size(), 0);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const size_t c = static_cast<size_t>(i) * W + j;
      const double t = 100 + 0.015 * j - 0.01 * i;
      truth[c] = t;
      if (j >= 40 && j <= 99 && i >= 50 && i <= 119) truth[c] = t + 12, label[c] = 1;
      if (j >= 140 && j <= 199 && i >= 40 && i <= 109) truth[c] = t + 10 - 0.2 * std::fabs(j - 169.5), label[c] = 2;
    }
  }
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> input(truth.size());
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      double sum = 0;
      int n = 0;
      for (int k = std::max(0, j - 1); k <= std::min(W - 1, j + 1); ++k) sum += truth[static_cast<size_t>(i) * W + k], ++n;
      input[static_cast<size_t>(i) * W + j] = static_cast<float>(sum / n + 0.3 * gauss(rng));
    }
  }
  const RegularizedSurface result = RegularizeDsm(input, W, H, -9999.0f, cell, RegularizeOptions{}, 4);
  double planeSq = 0, inputSq = 0;
  int64_t counted = 0;
  int halfway = 0, wallCells = 0;
  for (int i = 6; i <= 193; ++i) {
    for (int j = 6; j <= 233; ++j) {
      const size_t c = static_cast<size_t>(i) * W + j;
      // Five columns around each of the flat roof's west and east walls, away from its corners: 58
      // rows * 10 columns = 580 cells. One more than 1.5 m from both ground and roof counts as
      // halfway.
      if (i >= 56 && i <= 113 && ((j >= 38 && j <= 42) || (j >= 97 && j <= 101))) {
        ++wallCells;
        const double g = 100 + 0.015 * j - 0.01 * i;
        if (std::fabs(result.heights[c] - g) > 1.5 && std::fabs(result.heights[c] - (g + 12)) > 1.5) ++halfway;
      }
      // Cells near the ridge or within 4 cells of another surface are left out, so planesRms
      // measures plane areas alone. The loop margin of 6 keeps these lookups inside the grid.
      if (label[c] == 2 && std::fabs(j - 169.5) < 5) continue;
      bool same = true;
      for (int di = -4; di <= 4 && same; ++di) {
        for (int dj = -4; dj <= 4; ++dj) {
          if (label[static_cast<size_t>(i + di) * W + j + dj] != label[c]) {
            same = false;
            break;
          }
        }
      }
      if (!same) continue;
      ++counted;
      planeSq += (result.heights[c] - truth[c]) * (result.heights[c] - truth[c]);
      inputSq += (input[c] - truth[c]) * (input[c] - truth[c]);
    }
  }
  const double planesRms = std::sqrt(planeSq / std::max<int64_t>(counted, 1));
  const double inputRms = std::sqrt(inputSq / std::max<int64_t>(counted, 1));
  // Without wall cells the fraction is 1, which fails the test instead of passing it unchecked.
  const double fraction = wallCells > 0 ? static_cast<double>(halfway) / wallCells : 1.0;
  // The limits 0.105 and 5% are repeated in the report text below and must be changed in both
  // places.
  const bool passed = planesRms < 0.105 && fraction < 0.05 && result.noise > 0.03 && result.noise < 0.3;
  if (report) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "regularize: noise %.3f m (true %.2f), threshold %.3f m; planes RMS %.3f m (input %.3f, limit %.3f); "
                  "walls: %d of %d cells halfway (%.1f%%, limit 5%%); cells by window %lld/%lld/%lld, median %lld: %s",
                  result.noise, 0.3, result.threshold, planesRms, inputRms, 0.105, halfway, wallCells, fraction * 100,
                  (long long)result.cellsByWindow[0], (long long)result.cellsByWindow[1],
                  (long long)result.cellsByWindow[2], (long long)result.cellsByWindow[3], passed ? "OK" : "FAIL");
    *report = line;
  }
  return passed;
}

}  // namespace lumetra::dense
