/*
 * Numeric passes over row-major float grids, with small dense solvers for plane fitting and linear
 * systems. The two-dimensional filters and the distance transform work one axis at a time, the
 * second pass reading what the first one left. The box mean uses summed tables instead. The
 * callers must pass grids that hold at least width x height values, since the sizes are not
 * checked against the vectors.
 */
#include "tools/densor/surface/grid_filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/densor/surface/grid_window.h"
#include "tools/densor/surface/needles.h"

namespace lumetra::dense {

// The extreme of a square is the extreme of its rows' extremes, so two line passes suffice. The
// row results go to a second buffer and the column pass writes them back into the grid.
void MinMaxFilter(std::vector<float>& grid, int width, int height, int radius, bool takeMax) {
  if (width <= 0 || height <= 0 || radius <= 0) return;
  const size_t cells = static_cast<size_t>(width) * height;
  std::vector<float> rows(cells);
  std::vector<int> queue;
  queue.reserve(static_cast<size_t>(std::max(width, height)) + 1);
  for (int y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * width;
    LineExtremumFilter(grid.data() + at, width, 1, rows.data() + at, -radius, radius, takeMax, queue);
  }
  for (int x = 0; x < width; ++x) {
    LineExtremumFilter(rows.data() + x, height, width, grid.data() + x, -radius, radius, takeMax, queue);
  }
}


// An even window acts as the next odd one: 4 gives radius 2 and so spans 5 cells. Filtering in
// place works because WindowExtremum copies each line before overwriting it.
void MinMaxFilterRows(std::vector<float>& grid, int width, int height, int window, bool takeMax) {
  if (width <= 0 || height <= 0 || window <= 1) return;
  WindowScratch scratch;
  for (int y = 0; y < height; ++y) {
    WindowExtremum(grid.data() + static_cast<size_t>(y) * width, width, 1, window / 2, takeMax, scratch);
  }
}

void MinMaxFilterColumns(std::vector<float>& grid, int width, int height, int window, bool takeMax) {
  if (width <= 0 || height <= 0 || window <= 1) return;
  WindowScratch scratch;
  for (int x = 0; x < width; ++x) {
    WindowExtremum(grid.data() + x, height, static_cast<size_t>(width), window / 2, takeMax, scratch);
  }
}

void MinMaxFilterWindow(std::vector<float>& grid, int width, int height, int window, bool takeMax) {
  MinMaxFilterRows(grid, width, height, window, takeMax);
  MinMaxFilterColumns(grid, width, height, window, takeMax);
}

std::vector<float> BoxMeanFinite(const std::vector<float>& grid, int width, int height, int window) {
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  std::vector<float> out(cells, std::numeric_limits<float>::quiet_NaN());
  if (cells == 0) return out;
  const int r = window / 2;
  const size_t stride = static_cast<size_t>(width) + 1;
  // Both tables have an extra zero row and column in front, so boxes touching the top or left edge
  // need no special case.
  std::vector<double> sum(stride * (height + 1), 0.0), count(stride * (height + 1), 0.0);
  for (int y = 0; y < height; ++y) {
    double rowSum = 0, rowCount = 0;
    for (int x = 0; x < width; ++x) {
      const float v = grid[static_cast<size_t>(y) * width + x];
      // One NaN added here would spread to all later table entries to the right and below.
      if (std::isfinite(v)) rowSum += v, rowCount += 1;
      sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1] + rowSum;
      count[(y + 1) * stride + x + 1] = count[y * stride + x + 1] + rowCount;
    }
  }
  for (int y = 0; y < height; ++y) {
    // The upper bounds are exclusive: in a row of 5 cells with r = 1, x = 0 covers columns 0 to 1
    // and gives x0 = 0, x1 = 2.
    const int y0 = std::max(0, y - r), y1 = std::min(height, y + r + 1);
    for (int x = 0; x < width; ++x) {
      const int x0 = std::max(0, x - r), x1 = std::min(width, x + r + 1);
      auto box = [&](const std::vector<double>& t) {
        return t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0];
      };
      const double n = box(count);
      if (n > 0) out[static_cast<size_t>(y) * width + x] = static_cast<float>(box(sum) / n);
    }
  }
  return out;
}

// Parabola v[k] is the lowest from z[k] to z[k + 1]. The first loop builds this list from left to
// right and the second reads the minimum off it. For {0, 1e20, 1e20} the parabola at 0 stays
// lowest over the whole line, which gives {0, 1, 4}.
void DistanceTransform1D(float infinity, float* f, int count) {
  if (count <= 0) return;
  std::vector<int> v(static_cast<size_t>(count));
  std::vector<float> z(static_cast<size_t>(count) + 1), d(static_cast<size_t>(count));
  int k = 0;
  v[0] = 0;
  z[0] = -infinity;
  z[1] = infinity;
  // Where the parabolas rooted at q and p cross; q > p keeps the divisor positive.
  auto meet = [&](int q, int p) {
    return ((static_cast<float>(q) * q + f[q]) - (static_cast<float>(p) * p + f[p])) / (2.0f * q - 2.0f * p);
  };
  for (int q = 1; q < count; ++q) {
    float s = meet(q, v[k]);
    // If the new parabola crosses the last one at or before that one's start, the last one is
    // nowhere lowest and is dropped.
    while (k >= 1 && s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    if (s <= z[k]) {
      v[0] = q;
      z[0] = -infinity;
      z[1] = infinity;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = infinity;
    }
  }
  int j = 0;
  for (int q = 0; q < count; ++q) {
    while (z[j + 1] < static_cast<float>(q)) ++j;
    const float dq = static_cast<float>(q - v[j]);
    d[q] = dq * dq + f[v[j]];
  }
  // The values in f are needed until the last distance is known, so results are gathered in d
  // first.
  std::copy(d.begin(), d.end(), f);
}

std::vector<float>& SquaredDistanceTransform(std::vector<float>& out, const std::vector<uint8_t>& mask, int width,
                                             int height) {
  // Large but finite: the difference of two unset cells is then 0, where true infinities would
  // give NaN.
  const float inf = 1e20f;
  out.resize(mask.size());
  for (size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] ? 0.0f : inf;
  if (width <= 0 || height <= 0) return out;
  std::vector<float> line(static_cast<size_t>(std::max(width, height)));
  // Columns first, then rows over their result. For a single set cell 3 columns and 4 rows away,
  // the column pass leaves 16 in its column and the row pass adds 9, giving 25.
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) line[y] = out[static_cast<size_t>(y) * width + x];
    DistanceTransform1D(inf, line.data(), height);
    for (int y = 0; y < height; ++y) out[static_cast<size_t>(y) * width + x] = line[y];
  }
  for (int y = 0; y < height; ++y) DistanceTransform1D(inf, out.data() + static_cast<size_t>(y) * width, width);
  return out;
}

bool PlaneSums::Solve(double plane[3]) const {
  const double m[3][3] = {{xx, xy, x}, {xy, yy, y}, {x, y, n}};
  const double r[3] = {xz, yz, z};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  // Points on one line make the determinant vanish; the negated test also catches NaN. The plane
  // is left unwritten then.
  if (!(std::fabs(d) >= 1e-12)) return false;
  for (int c = 0; c < 3; ++c) {
    double t[3][3];
    for (int i = 0; i < 3; ++i) {
      // Column c is replaced by the right-hand side. For (0,0,1), (1,0,3), (0,1,4) the determinant
      // is 1 and the first replaced one is 2, so a = 2.
      for (int j = 0; j < 3; ++j) t[i][j] = j == c ? r[i] : m[i][j];
    }
    plane[c] = det(t) / d;
  }
  return true;
}

bool FitPlane(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& zs,
              const std::vector<uint8_t>* mask, double plane[3]) {
  if (xs.empty() || ys.size() != xs.size() || zs.size() != xs.size()) return false;
  PlaneSums sums;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Points past the end of a shorter mask count as unset.
    if (mask && (i >= mask->size() || !(*mask)[i])) continue;
    sums.Add(xs[i], ys[i], zs[i]);
  }
  if (sums.n < 3) return false;
  return sums.Solve(plane);
}

// The system is taken by value because elimination overwrites both parts. For 2x + y = 5 and x +
// 3y = 10, the factor 0.5 leaves 2.5y = 7.5, so y = 3 and then x = (5 - 3) / 2 = 1.
bool SolveLinearSystem(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& solution) {
  if (n < 0 || a.size() < static_cast<size_t>(n) * n || b.size() < static_cast<size_t>(n)) return false;
  for (int i = 0; i < n; ++i) {
    // Taking the largest entry as pivot keeps the factors at most 1 in size and gets past a zero
    // on the diagonal.
    int p = i;
    for (int r = i + 1; r < n; ++r) {
      if (std::fabs(a[r * n + i]) > std::fabs(a[p * n + i])) p = r;
    }
    if (!(std::fabs(a[p * n + i]) >= 1e-12)) return false;
    if (p != i) {
      for (int k = 0; k < n; ++k) std::swap(a[i * n + k], a[p * n + k]);
      std::swap(b[i], b[p]);
    }
    for (int r = i + 1; r < n; ++r) {
      const double f = a[r * n + i] / a[i * n + i];
      if (f == 0) continue;
      for (int k = i; k < n; ++k) a[r * n + k] -= f * a[i * n + k];
      b[r] -= f * b[i];
    }
  }
  solution.resize(static_cast<size_t>(n), 0.0);
  // Runs upwards because each row needs the unknowns after its own.
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= a[i * n + k] * solution[k];
    solution[i] = s / a[i * n + i];
  }
  return true;
}

}  // namespace lumetra::dense
