/*
 * Replaces enclosed empty cells of a height raster with plausible heights, first smoothly and
 * then, for sloped roofs, from fitted planes. FillDsmHoles drives it: a flood from the border
 * separates outer gaps from holes, and WindowMinMax supplies the local relief that tells ground
 * holes from roof holes. Cells beside walls get a low value first and then act as fixed boundary
 * for the smooth fill, a pyramid followed by relaxation. FindRoofPlanes and RoofHeightAt come
 * last, because their result is checked against that smooth fill and replaces it. Working rasters
 * are borrowed from a RasterPool and handed back as soon as a stage is done with them.
 */
#include "tools/densor/surface/hole_fill.h"

#include "tools/densor/surface/roof_fill.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <tuple>

namespace lumetra::dense {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The finite test also covers a nodata value of NaN, which compares unequal to everything, itself
// included.
bool IsValid(float v, float nodata) { return v != nodata && std::isfinite(v); }

// Sliding minimum and maximum of one line with monotone queues.
void FilterLine(const float* minIn, const float* maxIn, size_t stride, int n, int r, float* minOut, float* maxOut,
                size_t outStride, std::deque<int>& qMin, std::deque<int>& qMax) {
  // Both queues hold indices in ascending order, with their values rising in qMin and falling in
  // qMax, so the front is the extreme of the window. An index enters each queue once, which keeps
  // the cost linear in n whatever the radius. The radius must not be negative: the newest index
  // then always lies inside the window and the queues never run empty.
  qMin.clear();
  qMax.clear();
  int seen = 0;
  for (int j = 0; j < n; ++j) {
    for (; seen <= std::min(n - 1, j + r); ++seen) {
      // Minimum and maximum come from separate inputs because an invalid cell is +inf in one and
      // -inf in the other, so it never wins against a real height.
      const float vMin = minIn[static_cast<size_t>(seen) * stride], vMax = maxIn[static_cast<size_t>(seen) * stride];
      while (!qMin.empty() && minIn[static_cast<size_t>(qMin.back()) * stride] >= vMin) qMin.pop_back();
      qMin.push_back(seen);
      while (!qMax.empty() && maxIn[static_cast<size_t>(qMax.back()) * stride] <= vMax) qMax.pop_back();
      qMax.push_back(seen);
    }
    while (qMin.front() < j - r) qMin.pop_front();
    while (qMax.front() < j - r) qMax.pop_front();
    // Input and output must not overlap, since later windows still read cells at and before j.
    minOut[static_cast<size_t>(j) * outStride] = minIn[static_cast<size_t>(qMin.front()) * stride];
    maxOut[static_cast<size_t>(j) * outStride] = maxIn[static_cast<size_t>(qMax.front()) * stride];
  }
}

}  // namespace

// A square window is separable: the extremes along rows, filtered again along columns, equal the
// extremes over the whole square. The work therefore does not grow with the radius.
std::pair<std::vector<float>, std::vector<float>> WindowMinMax(const std::vector<float>& grid, int width, int height,
                                                               int radius, float nodata, RasterPool* pool) {
  const size_t n = static_cast<size_t>(width) * height;
  RasterPool own;
  // Without a pool a local one serves, so the code below has a single path.
  RasterPool& rasters = pool ? *pool : own;
  std::vector<float> lo = rasters.floats.Take(n, 0.0f), hi = rasters.floats.Take(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const bool valid = IsValid(grid[i], nodata);
    lo[i] = valid ? grid[i] : kInf;
    hi[i] = valid ? grid[i] : -kInf;
  }
  std::vector<float> rowLo = rasters.floats.Take(n, 0.0f), rowHi = rasters.floats.Take(n, 0.0f);
  std::deque<int> qMin, qMax;
  for (int r = 0; r < height; ++r) {
    const size_t o = static_cast<size_t>(r) * width;
    FilterLine(&lo[o], &hi[o], 1, width, radius, &rowLo[o], &rowHi[o], 1, qMin, qMax);
  }
  for (int c = 0; c < width; ++c) {
    // The column pass can write back into lo and hi because the row pass has finished with them. A
    // stride of one width steps down a column.
    FilterLine(&rowLo[c], &rowHi[c], static_cast<size_t>(width), height, radius, &lo[c], &hi[c],
               static_cast<size_t>(width), qMin, qMax);
  }
  rasters.floats.Give(rowLo);
  rasters.floats.Give(rowHi);
  return {std::move(lo), std::move(hi)};
}

std::vector<uint8_t> MarkExteriorEmpty(const std::vector<uint8_t>& flags, int width, int height) {
  return FloodFromBorder(flags, width, height, true);
}

std::optional<RoofPlane> FitPlaneLeastSquares(const std::vector<PlanePoint>& points, const std::vector<int>& indices) {
  // Three unknowns need at least three points.
  if (indices.size() < 3) return std::nullopt;
  double mx = 0, my = 0, mz = 0;
  for (int i : indices) mx += points[static_cast<size_t>(i)].x, my += points[static_cast<size_t>(i)].y, mz += points[static_cast<size_t>(i)].z;
  const double n = static_cast<double>(indices.size());
  mx /= n, my /= n, mz /= n;
  double sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
  for (int i : indices) {
    const PlanePoint& p = points[static_cast<size_t>(i)];
    sxx += p.x * p.x, syy += p.y * p.y, sxy += p.x * p.y, sxz += p.x * p.z, syz += p.y * p.z;
  }
  // These become variances and covariances, mean of products minus product of means, which removes
  // c and leaves two equations for a and b.
  sxx = sxx / n - mx * mx, syy = syy / n - my * my, sxy = sxy / n - mx * my;
  sxz = sxz / n - mx * mz, syz = syz / n - my * mz;
  const double det = syy * sxx - sxy * sxy;
  // Points on one line in plan give a determinant near zero and no unique slope. Written as a
  // negated comparison, the test also rejects NaN.
  if (!(std::abs(det) > 1e-9)) return std::nullopt;
  RoofPlane plane;
  plane.a = (sxz * syy - syz * sxy) / det;
  plane.b = (syz * sxx - sxz * sxy) / det;
  // This offset makes the plane pass through the mean point. Samples and centre stay unset here;
  // FindRoofPlanes fills them.
  plane.c = mz - plane.a * mx - plane.b * my;
  return plane;
}

// Sequential RANSAC: the plane with the most points within tolerance is taken, its points are
// removed, and the search repeats on the rest for up to three planes. The same points and seed
// give the same planes.
std::vector<RoofPlane> FindRoofPlanes(const std::vector<PlanePoint>& points, double tolerance, int minInliers,
                                      uint32_t seed) {
  std::vector<RoofPlane> planes;
  std::vector<int> remaining(points.size());
  for (size_t i = 0; i < points.size(); ++i) remaining[i] = static_cast<int>(i);
  std::mt19937 generator(seed);
  // Uniform index below n: the high half of a 32 by 32 bit product is the result. Plain scaling
  // would favour some indices slightly, so products whose low half is below 2^32 mod n are drawn
  // again. For n = 10 that threshold is 6. The modulo is computed only when low is below n, as the
  // threshold is always smaller than n.
  auto draw = [&](uint32_t n) {
    uint64_t m = static_cast<uint64_t>(generator()) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) {
      const uint32_t threshold = static_cast<uint32_t>(-n) % n;
      while (low < threshold) {
        m = static_cast<uint64_t>(generator()) * n;
        low = static_cast<uint32_t>(m);
      }
    }
    return static_cast<uint32_t>(m >> 32);
  };
  // The check for an empty list matters when minInliers is zero or less, since there would be no
  // index to draw.
  while (planes.size() < 3 && static_cast<int>(remaining.size()) >= minInliers && !remaining.empty()) {
    const uint32_t n = static_cast<uint32_t>(remaining.size());
    int bestCount = -1;
    double ba = 0, bb = 0, bc = 0;
    for (int trial = 0; trial < 150; ++trial) {
      const PlanePoint& p0 = points[static_cast<size_t>(remaining[draw(n)])];
      const PlanePoint& p1 = points[static_cast<size_t>(remaining[draw(n)])];
      const PlanePoint& p2 = points[static_cast<size_t>(remaining[draw(n)])];
      // t, u and w are the normal of the triangle, the cross product of its two edges. w is twice
      // its area in plan, so repeated draws of one point and points in a line give zero and the
      // trial is skipped.
      const double w = (p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y);
      if (std::abs(w) <= 1e-9) continue;
      const double t = (p2.z - p0.z) * (p1.y - p0.y) - (p2.y - p0.y) * (p1.z - p0.z);
      const double u = (p2.x - p0.x) * (p1.z - p0.z) - (p2.z - p0.z) * (p1.x - p0.x);
      // Gradient limit of 2, about 63 degrees, so near-vertical planes through wall points do not
      // compete.
      if (std::sqrt(t * t + u * u) > 2 * std::abs(w)) continue;
      const double a = -t / w, b = -u / w, c = p0.z - a * p0.x - b * p0.y;
      int count = 0;
      for (int i : remaining) {
        const PlanePoint& p = points[static_cast<size_t>(i)];
        count += std::abs(p.z - (a * p.x + b * p.y + c)) <= tolerance;
      }
      // On equal counts the earlier trial stays.
      if (count > bestCount) bestCount = count, ba = a, bb = b, bc = c;
    }
    if (bestCount < minInliers) break;
    std::vector<int> inliers, outliers;
    // The split uses the sampled plane, before the refit, so the inliers are exactly the points
    // that were counted.
    for (int i : remaining) {
      const PlanePoint& p = points[static_cast<size_t>(i)];
      (std::abs(p.z - (ba * p.x + bb * p.y + bc)) <= tolerance ? inliers : outliers).push_back(i);
    }
    RoofPlane plane;
    // The refit averages out the noise of the three sampled points. Inliers that lie almost in a
    // line have no fit and keep the sampled plane.
    if (auto fit = FitPlaneLeastSquares(points, inliers)) {
      plane.a = fit->a, plane.b = fit->b, plane.c = fit->c;
    } else {
      plane.a = ba, plane.b = bb, plane.c = bc;
    }
    for (int i : inliers) plane.cx += points[static_cast<size_t>(i)].x, plane.cy += points[static_cast<size_t>(i)].y;
    plane.cx /= static_cast<double>(inliers.size());
    plane.cy /= static_cast<double>(inliers.size());
    // Thins the inliers to bound the distance search in RoofHeightAt: 1000 inliers give a step of
    // 5 and 200 samples, while 399 give a step of 1 and keep all.
    const size_t k = std::max<size_t>(1, inliers.size() / 200);
    for (size_t j = 0; j < inliers.size(); j += k) {
      plane.samples.emplace_back(points[static_cast<size_t>(inliers[j])].x, points[static_cast<size_t>(inliers[j])].y);
    }
    planes.push_back(std::move(plane));
    remaining = std::move(outliers);
  }
  return planes;
}

// Picks or blends the planes whose samples lie near (x, y). The list must not be empty, because
// the fallback reads the nearest plane; FillDsmHoles skips a hole without planes before calling.
double RoofHeightAt(const std::vector<RoofPlane>& planes, double x, double y) {
  auto heightOf = [&](const RoofPlane& p) { return p.a * x + p.b * y + p.c; };
  std::vector<double> d2(planes.size(), 1e300);
  size_t nearest = 0;
  std::vector<size_t> candidates;
  for (size_t i = 0; i < planes.size(); ++i) {
    for (const auto& [sx, sy] : planes[i].samples) d2[i] = std::min(d2[i], (x - sx) * (x - sx) + (y - sy) * (y - sy));
    if (d2[i] < d2[nearest]) nearest = i;
    // Squared distance, so a plane takes part when one of its samples is within 4 units.
    if (d2[i] <= 16) candidates.push_back(i);
  }
  if (candidates.empty()) return heightOf(planes[nearest]);
  if (candidates.size() == 1) return heightOf(planes[candidates[0]]);
  bool allRidges = true, allValleys = true;
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const RoofPlane& m = planes[candidates[i]];
      const RoofPlane& u = planes[candidates[j]];
      // How far each plane climbs from its own centre to the other's. If both climb they meet in a
      // ridge, if both fall in a valley. With z = x + 4 centred at x = 8 and z = 24 - x centred at
      // x = 12, both rise by 4, a ridge; at x = 9 they give 13 and 15, and the lower one, 13, is
      // the roof.
      const double riseM = m.a * (u.cx - m.cx) + m.b * (u.cy - m.cy);
      const double riseU = u.a * (m.cx - u.cx) + u.b * (m.cy - u.cy);
      // One pair that disagrees clears the flag for the whole set, and a level pair clears both.
      allRidges &= riseM > 0 && riseU > 0;
      allValleys &= riseM < 0 && riseU < 0;
    }
  }
  double lowest = 1e300, highest = -1e300, sum = 0, weights = 0;
  for (size_t i : candidates) {
    const double h = heightOf(planes[i]);
    lowest = std::min(lowest, h), highest = std::max(highest, h);
    // Inverse squared distance, floored so that a point on a sample does not divide by zero.
    const double w = 1 / std::max(d2[i], 1e-4);
    sum += w * h, weights += w;
  }
  if (allRidges) return lowest;
  if (allValleys) return highest;
  return sum / weights;
}

HoleFillStats FillDsmHoles(std::vector<float>& grid, std::vector<uint8_t>& mask, const std::vector<uint8_t>& area,
                           int width, int height, double cellSize, float nodata, RasterPool* pool) {
  const auto start = std::chrono::steady_clock::now();
  HoleFillStats stats;
  const size_t n = static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height));
  // Returns before the mask is touched, so a grid of the wrong size leaves both rasters as they
  // were.
  if (n == 0 || grid.size() != n) return stats;
  if (mask.size() != n) mask.assign(n, 0);
  // An area raster of any other size is ignored, just like an empty one.
  const bool hasArea = area.size() == n;
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  std::vector<uint8_t> empty = rasters.bytes.Take(n, 0), flagged = rasters.bytes.Take(n, 0);
  for (size_t i = 0; i < n; ++i) {
    empty[i] = !IsValid(grid[i], nodata);
    // Cells outside the area conduct the flood too, so an empty region that reaches the border
    // through them counts as exterior.
    flagged[i] = empty[i] || (hasArea && area[i] == 0);
  }
  std::vector<uint8_t> exterior = MarkExteriorEmpty(flagged, width, height);
  rasters.bytes.Give(flagged);
  std::vector<uint8_t> toFill = rasters.bytes.Take(n, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    // Cells outside the area are never filled, even when they lie inside a hole.
    toFill[i] = empty[i] && !exterior[i] && (!hasArea || area[i] != 0);
    any |= toFill[i] != 0;
  }
  rasters.bytes.Give(exterior);
  if (!any) {
    rasters.bytes.Give(empty);
    rasters.bytes.Give(toFill);
    return stats;
  }
  // Window radii in cells for 8 m and 2 m, which needs a positive cell size. Cells of 0.5 m give
  // 16 and 4.
  const int r8 = std::max(1, static_cast<int>(std::ceil(8 / cellSize)));
  const int r2 = std::max(2, static_cast<int>(std::ceil(2 / cellSize)));
  std::vector<float> min8, min2, max2;
  // The 8 m maximum is not needed; max2 only receives it so that its buffer can go back to the
  // pool before the second call.
  std::tie(min8, max2) = WindowMinMax(grid, width, height, r8, nodata, &rasters);
  rasters.floats.Give(max2);
  std::tie(min2, max2) = WindowMinMax(grid, width, height, r2, nodata, &rasters);
  // Heights as they came in. The roof fit reads its support from here, so filled values never pass
  // for measurements.
  std::vector<float> entry = rasters.floats.Copy(grid);

  // Holes: 4-connected regions of cells to fill, classified by their border.
  std::vector<uint8_t> visited = rasters.bytes.Take(n, 0);
  std::vector<std::vector<int>> roofHoles;
  std::vector<std::pair<size_t, float>> walls;
  std::vector<size_t> stack;
  const double cellArea = cellSize * cellSize;
  for (size_t seed = 0; seed < n; ++seed) {
    if (!toFill[seed] || visited[seed]) continue;
    ++stats.holes;
    std::vector<int> hole;
    int64_t border = 0, groundBorder = 0;
    float lowest = kInf;
    // Marked when pushed, not when popped, so a cell enters the stack once.
    visited[seed] = 1;
    stack.push_back(seed);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      hole.push_back(static_cast<int>(i));
      const int r = static_cast<int>(i / width), c = static_cast<int>(i % width);
      const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, c - 1, c + 1};
      for (int k = 0; k < 4; ++k) {
        if (nr[k] < 0 || nc[k] < 0 || nr[k] >= height || nc[k] >= width) continue;
        const size_t j = static_cast<size_t>(nr[k]) * width + nc[k];
        if (toFill[j]) {
          if (!visited[j]) visited[j] = 1, stack.push_back(j);
        } else if (IsValid(grid[j], nodata)) {
          // Counts cell sides rather than cells: a measured cell that touches the hole on two
          // sides counts twice. Empty cells outside the area count as neither hole nor border.
          ++border;
          lowest = std::min(lowest, grid[j]);
          // Ground means at most 3 m above the lowest measured cell within the 8 m window.
          if (std::isfinite(min8[j]) && grid[j] - min8[j] <= 3.0f) ++groundBorder;
        }
      }
    }
    stats.largestHoleM2 = std::max(stats.largestHoleM2, static_cast<double>(hole.size()) * cellArea);
    // Roof when less than half of the border is ground; an exact half is still ground. A hole with
    // no measured neighbour joins neither class but still gets the smooth fill.
    if (border == 0 || 0.5 * static_cast<double>(border) > static_cast<double>(groundBorder)) {
      if (border > 0) {
        ++stats.roofHoles;
        // Holes outside this size range keep the smooth fill and get no plane fit.
        if (hole.size() >= 4 && hole.size() <= 60000) roofHoles.push_back(std::move(hole));
      }
    } else {
      for (int i : hole) {
        const size_t k = static_cast<size_t>(i);
        // Over 3 m of relief within 2 m means a wall is close. Interpolating there would draw a
        // ramp up the wall, so the cell takes the window's low height, but never less than the
        // lowest border cell.
        if (std::isfinite(min8[k]) && std::isfinite(min2[k]) && max2[k] - min2[k] > 3.0f) {
          walls.emplace_back(k, std::max(lowest, min8[k]));
        }
      }
    }
  }
  rasters.bytes.Give(visited);
  rasters.bytes.Give(empty);
  rasters.floats.Give(min8);
  rasters.floats.Give(min2);
  rasters.floats.Give(max2);
  for (const auto& [i, value] : walls) {
    grid[i] = value;
    // No longer to be filled, these cells become fixed values that shield the rest of the hole
    // from the wall.
    toFill[i] = 0;
    mask[i] = 3;
  }
  stats.holeCells = static_cast<int64_t>(walls.size());

  // Push-pull pyramid for a first value, then relaxation.
  struct Level {
    // One pyramid step; weight is 1 where value is known and 0 where it is still to be found.
    int w, h;
    std::vector<float> value, weight;
  };
  std::vector<Level> levels;
  levels.push_back({width, height, rasters.floats.Take(n, 0.0f), rasters.floats.Take(n, 0.0f)});
  for (size_t i = 0; i < n; ++i) {
    if (IsValid(grid[i], nodata)) levels[0].value[i] = grid[i], levels[0].weight[i] = 1;
  }
  // Halving runs to a single cell, so even the middle of a wide hole finds a value at some level.
  while (!(levels.back().w <= 1 && levels.back().h < 2)) {
    const Level& below = levels.back();
    // Rounds up, so 5 cells become 3 and the last one has fewer children.
    Level up{(below.w + 1) / 2, (below.h + 1) / 2, {}, {}};
    up.value.assign(static_cast<size_t>(up.w) * up.h, 0);
    up.weight.assign(up.value.size(), 0);
    for (int i = 0; i < up.h; ++i) {
      for (int j = 0; j < up.w; ++j) {
        double s = 0, w = 0;
        for (int di = 0; di < 2; ++di) {
          for (int dj = 0; dj < 2; ++dj) {
            const int bi = 2 * i + di, bj = 2 * j + dj;
            if (bi >= below.h || bj >= below.w) continue;
            const size_t k = static_cast<size_t>(bi) * below.w + bj;
            s += static_cast<double>(below.weight[k]) * below.value[k];
            w += below.weight[k];
          }
        }
        if (w > 0) {
          up.value[static_cast<size_t>(i) * up.w + j] = static_cast<float>(s / w);
          // Capped at 1: one known child is enough to make the parent known.
          up.weight[static_cast<size_t>(i) * up.w + j] = static_cast<float>(std::min(w, 1.0));
        }
      }
    }
    levels.push_back(std::move(up));
  }
  for (int l = static_cast<int>(levels.size()) - 2; l >= 0; --l) {
    Level& here = levels[static_cast<size_t>(l)];
    const Level& up = levels[static_cast<size_t>(l) + 1];
    for (int i = 0; i < here.h; ++i) {
      for (int j = 0; j < here.w; ++j) {
        const size_t k = static_cast<size_t>(i) * here.w + j;
        // Known cells keep their value; only gaps take one from the coarser level.
        if (here.weight[k] >= 1) continue;
        // Cell centre in coarse coordinates: j = 3 gives 1.25, a quarter of the way from coarse
        // cell 1 to 2. Clamping handles j = 0, which would give -0.25.
        const double x = std::clamp((j + 0.5) * 0.5 - 0.5, 0.0, static_cast<double>(up.w - 1));
        const double y = std::clamp((i + 0.5) * 0.5 - 0.5, 0.0, static_cast<double>(up.h - 1));
        const int j0 = static_cast<int>(x), i0 = static_cast<int>(y);
        const int j1 = std::min(j0 + 1, up.w - 1), i1 = std::min(i0 + 1, up.h - 1);
        const double fx = x - j0, fy = y - i0;
        auto v = [&](int ii, int jj) { return static_cast<double>(up.value[static_cast<size_t>(ii) * up.w + jj]); };
        const double b = (v(i0, j0) * (1 - fx) + v(i0, j1) * fx) * (1 - fy) + (v(i1, j0) * (1 - fx) + v(i1, j1) * fx) * fy;
        here.value[k] = static_cast<float>(here.weight[k] * here.value[k] + (1 - here.weight[k]) * b);
        here.weight[k] = 1;
      }
    }
    // Drops the coarser level once it has been read; level 0 remains at the end.
    levels.resize(static_cast<size_t>(l) + 1);
  }
  std::vector<size_t> list;
  for (size_t i = 0; i < n; ++i) {
    if (toFill[i]) grid[i] = levels[0].value[i], list.push_back(i);
  }
  rasters.bytes.Give(toFill);
  rasters.floats.Give(levels[0].value);
  rasters.floats.Give(levels[0].weight);
  levels.clear();
  // Successive over-relaxation towards the mean of the neighbours, in place, so later cells of a
  // sweep already see new values. The pyramid start keeps the number of sweeps low, and 400 caps
  // it.
  for (int sweep = 0; sweep < 400; ++sweep) {
    double largest = 0;
    for (size_t i : list) {
      const int r = static_cast<int>(i / width), c = static_cast<int>(i % width);
      double sum = 0;
      int k = 0;
      const int nr[4] = {r - 1, r + 1, r, r}, nc[4] = {c, c, c - 1, c + 1};
      for (int d = 0; d < 4; ++d) {
        if (nr[d] < 0 || nc[d] < 0 || nr[d] >= height || nc[d] >= width) continue;
        const float v = grid[static_cast<size_t>(nr[d]) * width + nc[d]];
        if (IsValid(v, nodata)) sum += v, ++k;
      }
      if (k == 0) continue;
      const double m = grid[i];
      // Steps 1.8 times the way to the mean: from 10 with a mean of 11 to 11.8. The factor must
      // stay below 2 to converge.
      const float next = static_cast<float>(m + 1.8 * (sum / k - m));
      largest = std::max(largest, std::abs(static_cast<double>(next) - m));
      grid[i] = next;
    }
    if (largest < 1e-4) break;
  }
  for (size_t i : list) mask[i] = 3;
  stats.holeCells += static_cast<int64_t>(list.size());

  // Roof holes across ridges: the pitches around them.
  std::vector<int32_t> label(n, -1);
  for (size_t h = 0; h < roofHoles.size(); ++h) {
    const std::vector<int>& hole = roofHoles[h];
    // Below half a square metre the smooth fill stands.
    if (static_cast<double>(hole.size()) * cellArea < 0.5) continue;
    int rMin = height, rMax = -1, cMin = width, cMax = -1;
    for (int i : hole) {
      // The label tells this hole from others that reach into the same window.
      label[static_cast<size_t>(i)] = static_cast<int32_t>(h);
      const int r = i / width, c = i % width;
      rMin = std::min(rMin, r), rMax = std::max(rMax, r), cMin = std::min(cMin, c), cMax = std::max(cMax, c);
    }
    const int row0 = std::max(0, rMin - r2), row1 = std::min(height - 1, rMax + r2);
    const int col0 = std::max(0, cMin - r2), col1 = std::min(width - 1, cMax + r2);
    const int ww = col1 - col0 + 1, wh = row1 - row0 + 1;
    // Summed-area table with an extra zero row and column, so the lookups need no special case at
    // the edges.
    std::vector<int64_t> sat(static_cast<size_t>(ww + 1) * (wh + 1), 0);
    for (int r = 0; r < wh; ++r) {
      for (int c = 0; c < ww; ++c) {
        const bool in = label[static_cast<size_t>(row0 + r) * width + col0 + c] == static_cast<int32_t>(h);
        sat[static_cast<size_t>(r + 1) * (ww + 1) + c + 1] = in + sat[static_cast<size_t>(r) * (ww + 1) + c + 1] +
                                                             sat[static_cast<size_t>(r + 1) * (ww + 1) + c] -
                                                             sat[static_cast<size_t>(r) * (ww + 1) + c];
      }
    }
    auto holeCellsNear = [&](int r, int c) {
      // Number of this hole's cells in the square of radius r2 around (r, c), clipped to the
      // window, from four lookups.
      const int a0 = std::max(0, r - r2), a1 = std::min(wh - 1, r + r2), b0 = std::max(0, c - r2), b1 = std::min(ww - 1, c + r2);
      return sat[static_cast<size_t>(a1 + 1) * (ww + 1) + b1 + 1] - sat[static_cast<size_t>(a0) * (ww + 1) + b1 + 1] -
             sat[static_cast<size_t>(a1 + 1) * (ww + 1) + b0] + sat[static_cast<size_t>(a0) * (ww + 1) + b0];
    };
    std::vector<PlanePoint> support;
    double zMin = 1e300, zMax = -1e300;
    for (int r = 0; r < wh; ++r) {
      for (int c = 0; c < ww; ++c) {
        const size_t i = static_cast<size_t>(row0 + r) * width + col0 + c;
        // Support is the measured ring within r2 cells of the hole, not the whole bounding box.
        if (!IsValid(entry[i], nodata) || holeCellsNear(r, c) == 0) continue;
        // Metres from the window's corner to the cell centre; the fill loop below must use the
        // same origin.
        support.push_back({(c + 0.5) * cellSize, (r + 0.5) * cellSize, entry[i]});
        zMin = std::min(zMin, static_cast<double>(entry[i])), zMax = std::max(zMax, static_cast<double>(entry[i]));
      }
    }
    const size_t count = support.size();
    if (count < 12) continue;
    // Derived from the hole's first cell, so repeated runs draw the same planes.
    const uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(hole.front()) * 2654435761ull);
    std::vector<RoofPlane> planes =
        FindRoofPlanes(support, 0.12, std::max(10, static_cast<int>(0.15 * static_cast<double>(count))), seed);
    double top = -1e300;
    for (const RoofPlane& p : planes) top = std::max(top, p.a * p.cx + p.b * p.cy + p.c);
    // Planes centred more than 3 m below the highest one are ground or lower roofs and must not
    // shape this hole.
    std::erase_if(planes, [&](const RoofPlane& p) { return p.a * p.cx + p.b * p.cy + p.c < top - 3; });
    if (planes.empty()) continue;
    double steepest = 0;
    for (const RoofPlane& p : planes) steepest = std::max(steepest, std::hypot(p.a, p.b));
    // On a nearly flat roof the smooth fill is already adequate.
    if (steepest < 0.08) continue;
    size_t explained = 0;
    for (const PlanePoint& p : support) {
      explained += std::any_of(planes.begin(), planes.end(),
                               [&](const RoofPlane& q) { return std::abs(p.z - (q.a * p.x + q.b * p.y + q.c)) <= 0.12; });
    }
    // Planes that explain under 70 percent of the ring, dropped levels included, do not describe
    // this roof.
    if (static_cast<double>(explained) < 0.7 * static_cast<double>(count)) continue;
    std::vector<PlanePoint> residuals;
    const size_t s = std::max<size_t>(1, count / 300);
    for (size_t k = 0; k < count; k += s) {
      const double d = support[k].z - RoofHeightAt(planes, support[k].x, support[k].y);
      // Stores the residual in z. Differences over three tolerances, such as chimneys or street
      // cells, would distort the correction.
      if (std::abs(d) <= 0.36) residuals.push_back({support[k].x, support[k].y, d});
    }
    std::vector<float> values;
    values.reserve(hole.size());
    bool far = false;
    for (int i : hole) {
      const int r = i / width - row0, c = i % width - col0;
      const double x = (c + 0.5) * cellSize, y = (r + 0.5) * cellSize;
      double v = RoofHeightAt(planes, x, y);
      double sw = 0, sd = 0;
      for (const PlanePoint& q : residuals) {
        const double w = 1 / std::max((x - q.x) * (x - q.x) + (y - q.y) * (y - q.y), 1e-4);
        sw += w, sd += w * q.z;
      }
      // Shifts the plane height by the distance-weighted residuals, so the patch joins the
      // measured roof with less of a step.
      if (sw > 0) v += sd / sw;
      v = std::clamp(v, zMin - 0.5, zMax + 0.5);
      // grid still holds the smooth fill here. One value more than 4 m from it rejects the whole
      // hole, and since values are buffered, nothing has been overwritten.
      if (std::abs(v - grid[static_cast<size_t>(i)]) > 4) {
        far = true;
        break;
      }
      values.push_back(static_cast<float>(v));
    }
    if (far) continue;
    // values follows the order of hole. Mask and cell count were already settled with the smooth
    // fill.
    for (size_t k = 0; k < hole.size(); ++k) grid[static_cast<size_t>(hole[k])] = values[k];
    ++stats.pitchHoles;
  }
  rasters.floats.Give(entry);
  stats.holeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace lumetra::dense
