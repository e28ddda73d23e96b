#include "tools/densor/surface/grid_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra::dense {

void WindowExtremum(float* line, int n, size_t stride, int r, bool takeMax, WindowScratch& scratch) {
  if (n <= 0 || r <= 0) return;
  const int k = 2 * r + 1;
  // Whether a replaces b as the running extreme (never on a tie or a NaN).
  auto beats = [takeMax](float a, float b) { return takeMax ? a > b : a < b; };
  std::vector<float>& b = scratch.b;
  std::vector<float>& g = scratch.g;
  std::vector<float>& h = scratch.h;
  b.resize(static_cast<size_t>(n));
  g.resize(static_cast<size_t>(n));
  h.resize(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) b[j] = line[static_cast<size_t>(j) * stride];
  for (int j = 0; j < n; ++j) g[j] = j % k == 0 || beats(b[j], g[j - 1]) ? b[j] : g[j - 1];
  for (int j = n - 1; j >= 0; --j) {
    const bool blockEnd = (j + 1) % k == 0 || j == n - 1;
    h[j] = blockEnd || beats(b[j], h[j + 1]) ? b[j] : h[j + 1];
  }
  // A window inside one block is one cut at an end of the line: it starts the
  // block (the forward extreme covers it) or ends the line inside the last
  // block. For the latter, t[j - last] is the extreme of b[j..n-1] taken in
  // line order like g (an unordered b[j] stays), which the backward extreme
  // is not when the line holds NaN.
  const int last = (n - 1) / k * k;
  std::vector<float>& t = scratch.t;
  t.resize(static_cast<size_t>(n - last));
  float tail = std::numeric_limits<float>::quiet_NaN();  // extreme of the numbers after j, NaN for none
  for (int j = n - 1; j >= last; --j) {
    if (!std::isnan(b[j]) && (std::isnan(tail) || !beats(tail, b[j]))) tail = b[j];
    t[static_cast<size_t>(j - last)] = std::isnan(b[j]) ? b[j] : tail;
  }
  for (int j = 0; j < n; ++j) {
    const int lo = std::max(0, j - r), hi = std::min(n - 1, j + r);
    float best;
    if (lo / k == hi / k) {
      best = lo % k == 0 ? g[hi] : t[static_cast<size_t>(lo - last)];
    } else {
      best = beats(g[hi], h[lo]) ? g[hi] : h[lo];
    }
    line[static_cast<size_t>(j) * stride] = best;
  }
}

double BoxSums::Sum(int x0, int y0, int x1, int y1) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width - 1);
  y1 = std::min(y1, height - 1);
  if (x1 < x0 || y1 < y0) return 0;
  return sums[Index(x1 + 1, y1 + 1)] - sums[Index(x0, y1 + 1)] - sums[Index(x1 + 1, y0)] + sums[Index(x0, y0)];
}

double PlaneResidual(const std::vector<float>& heights, int width, int height, float empty, int x, int y, int r) {
  const double centre = heights[static_cast<size_t>(y) * width + x];
  double n = 0, sz = 0, sx = 0, sy = 0, szz = 0, sxx = 0, syy = 0, sxy = 0, szx = 0, szy = 0;
  for (int row = std::max(0, y - r); row <= std::min(y + r, height - 1); ++row) {
    for (int column = std::max(0, x - r); column <= std::min(x + r, width - 1); ++column) {
      const float v = heights[static_cast<size_t>(row) * width + column];
      if (v == empty) continue;
      const double dz = v - centre, dx = column - x, dy = row - y;
      n += 1;
      sz += dz;
      sx += dx;
      sy += dy;
      szz += dz * dz;
      sxx += dx * dx;
      syy += dy * dy;
      sxy += dx * dy;
      szx += dz * dx;
      szy += dz * dy;
    }
  }
  if (n < 6) return 1e9;
  const double mz = sz / n, mx = sx / n, my = sy / n;
  const double varX = sxx / n - mx * mx, varY = syy / n - my * my, covXY = sxy / n - mx * my;
  double varZ = szz / n - mz * mz;
  const double det = varX * varY - covXY * covXY;
  if (det > 1e-12) {
    const double covZX = szx / n - mz * mx, covZY = szy / n - mz * my;
    const double slopeX = (covZX * varY - covZY * covXY) / det, slopeY = (covZY * varX - covZX * covXY) / det;
    varZ -= slopeX * covZX + slopeY * covZY;
  }
  return varZ > 0 ? std::sqrt(varZ) : 0.0;
}

}  // namespace lumetra::dense
