/*
 * Works out the ground under a height grid, picks out the raised regions that stand clear of it,
 * fits roof planes or a curved surface to each, and uses that model to fill empty cells and
 * replace badly supported ones. FillRoofs runs the whole sequence: ground estimate, cell masks,
 * component labels, then one TraceRoofComponent call per component in parallel. The calls share a
 * RoofJob that points at an unchanged copy of the heights, and each writes only to the cells of
 * its own label and its own result slot, so no locks are needed. The totals are summed once the
 * parallel part is done.
 */
#include "tools/densor/surface/roof_fill.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>
#include <thread>

#include "base/parallel_for.h"
#include "tools/densor/surface/grid_filters.h"

namespace lumetra::dense {

namespace {

// The isfinite test also covers a nodata value of NaN, for which the first comparison is true for
// every height.
bool Valid(float h, float nodata) { return h != nodata && std::isfinite(h); }

// Takes its argument by value because nth_element reorders it. For an even count it returns the
// upper middle value, so of 4 values the third smallest. The input must hold at least one value;
// the callers see to that.
float MedianOf(std::vector<float> values) {
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// Polynomial terms of degree 2 (6) or 3 (10) at normalised (X, Y).
int Terms(int degree, double X, double Y, double* t) {
  // The caller's array needs 6 slots for degree 2 and 10 for degree 3; every degree other than 2
  // is treated as 3.
  t[0] = 1, t[1] = X, t[2] = Y, t[3] = X * X, t[4] = X * Y, t[5] = Y * Y;
  if (degree == 2) return 6;
  t[6] = X * X * X, t[7] = X * X * Y, t[8] = X * Y * Y, t[9] = Y * Y * Y;
  return 10;
}

}  // namespace

// Each step grows or shrinks the mask by one cell in all eight directions, done as a row pass into
// tmp and a column pass back, so one cell dilated twice becomes a 5 x 5 square. Cells beyond the
// grid count as 0, so erosion also eats inward from the grid's edge.
void MorphMask(std::vector<uint8_t>& mask, int width, int height, int steps, bool dilate) {
  if (width <= 0 || height <= 0) return;
  std::vector<uint8_t> tmp(mask.size());
  for (int s = 0; s < steps; ++s) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = mask.data() + static_cast<size_t>(y) * width;
      uint8_t* o = tmp.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // Neighbours are reduced to 0 or 1 first, because the bitwise operators would otherwise go
        // wrong on other mask values: 2 & 1 is 0 although both cells are set.
        const uint8_t l = x > 0 ? row[x - 1] != 0 : 0, c = row[x] != 0, r = x + 1 < width ? row[x + 1] != 0 : 0;
        o[x] = dilate ? (l | c | r) : (l & c & r);
      }
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const uint8_t u = y > 0 ? tmp[i - width] : 0, c = tmp[i], d = y + 1 < height ? tmp[i + width] : 0;
        mask[i] = dilate ? (u | c | d) : (u & c & d);
      }
    }
  }
}

// Numbers the 8-connected groups of set cells from 1 in the row order of their first cell and
// returns how many there are. Label 0 means not set, and boxes gets a placeholder at index 0 so
// that it can be indexed by label directly.
int LabelMaskComponents(const std::vector<uint8_t>& mask, int width, int height, std::vector<int>& labels,
                        std::vector<ComponentBox>& boxes) {
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  labels.assign(cells, 0);
  boxes.assign(1, ComponentBox{});
  std::vector<size_t> stack;
  int n = 0;
  for (size_t start = 0; start < cells && start < mask.size(); ++start) {
    if (!mask[start] || labels[start]) continue;
    ++n;
    // The box starts inverted, so the first cell visited sets all four sides.
    ComponentBox box{height, width, -1, -1, 0};
    labels[start] = n;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int r = static_cast<int>(i / width), c = static_cast<int>(i % width);
      box.minRow = std::min(box.minRow, r), box.maxRow = std::max(box.maxRow, r);
      box.minCol = std::min(box.minCol, c), box.maxCol = std::max(box.maxCol, c);
      ++box.cells;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr < 0 || cc < 0 || rr >= height || cc >= width) continue;
          const size_t j = static_cast<size_t>(rr) * width + cc;
          // Labelling a cell when it is pushed, not when it is popped, keeps it from entering the
          // stack twice.
          if (mask[j] && !labels[j]) labels[j] = n, stack.push_back(j);
        }
      }
    }
    boxes.push_back(box);
  }
  return n;
}

// Least squares on the vertical distance: it sums the normal equations of z = a x + b y + c and
// returns {a, b, c}, or nothing when the solver reports failure.
std::optional<std::vector<double>> FitRoofPlane(const std::vector<RoofPoint>& points, const std::vector<int>& indices) {
  double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0, n = 0, sxz = 0, syz = 0, sz = 0;
  for (int i : indices) {
    const RoofPoint& p = points[static_cast<size_t>(i)];
    sxx += p.x * p.x, sxy += p.x * p.y, sx += p.x, syy += p.y * p.y, sy += p.y, n += 1;
    sxz += p.x * p.z, syz += p.y * p.z, sz += p.z;
  }
  std::vector<double> plane;
  if (!SolveLinearSystem({sxx, sxy, sx, sxy, syy, sy, sx, sy, n}, {sxz, syz, sz}, 3, plane)) return std::nullopt;
  return plane;
}

// Marks the mask cells that can be reached from the grid's edge through other mask cells. What
// stays 0 although the mask is set is enclosed. With dimensions that do not fit the mask the
// result is all 0.
std::vector<uint8_t> FloodFromBorder(const std::vector<uint8_t>& mask, int width, int height, bool eightConnected) {
  std::vector<uint8_t> out(mask.size(), 0);
  if (width <= 0 || height <= 0 || mask.size() < static_cast<size_t>(width) * height) return out;
  std::vector<size_t> stack;
  // Ignores cells outside the mask and cells already marked, so the corners, which are seeded from
  // both a row and a column, do no harm, and the same lambda serves for the spreading below.
  auto seed = [&](int r, int c) {
    const size_t i = static_cast<size_t>(r) * width + c;
    if (mask[i] && !out[i]) out[i] = 1, stack.push_back(i);
  };
  for (int c = 0; c < width; ++c) seed(0, c), seed(height - 1, c);
  for (int r = 0; r < height; ++r) seed(r, 0), seed(r, width - 1);
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const int r = static_cast<int>(i / width), c = static_cast<int>(i % width);
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if ((!dr && !dc) || (!eightConnected && dr && dc)) continue;
        const int rr = r + dr, cc = c + dc;
        if (rr >= 0 && cc >= 0 && rr < height && cc < width) seed(rr, cc);
      }
    }
  }
  return out;
}

namespace {

// The window of one component on the grid: its box widened by 4 cells, and
// the component's cells inside it.
struct RoofWindow {
  // r0 and c0 are the grid row and column of the window's top left cell, ww and wh its width and
  // height in cells, and W the width of the full grid.
  int r0 = 0, c0 = 0, ww = 0, wh = 0, W = 0;
  std::vector<uint8_t> comp;

  size_t Cells() const { return static_cast<size_t>(ww) * wh; }
  // With r0 = 10, c0 = 20 and W = 100, window cell (1, 2) is grid cell (11, 22), index 1122.
  size_t GridIndex(int wr, int wc) const { return static_cast<size_t>(wr + r0) * W + (wc + c0); }
  // Visits the component's cells row by row and hands over the window row, the window column and
  // the grid index.
  template <typename Body>
  void ForComponent(Body&& body) const {
    for (int wr = 0; wr < wh; ++wr) {
      for (int wc = 0; wc < ww; ++wc) {
        if (comp[static_cast<size_t>(wr) * ww + wc]) body(wr, wc, GridIndex(wr, wc));
      }
    }
  }
};

// Ring test: a building stands over its surroundings, so most valued cells of
// the ring around the component lie well below its nearby roof.
bool RingDropsFromRoof(const RoofJob& job, const RoofWindow& win, float median, bool traced) {
  const RoofFillOptions& o = *job.options;
  const std::vector<float>& heights = *job.heights;
  const int ww = win.ww, wh = win.wh;
  std::vector<uint8_t> ring = win.comp;
  // Three dilations give a ring three cells wide, which the window's margin of 4 has room for
  // unless the grid's edge cuts it off.
  MorphMask(ring, ww, wh, 3, true);
  // Search radius of about 1 m in cells. It is at least 3 so that it still reaches the component
  // from the outermost ring cell: cells of 0.1 m give 10, cells of 0.5 m give 2, raised to 3.
  const int rr = std::max(3, static_cast<int>(std::lround(1.0 / job.cell)));
  int64_t ringCount = 0, below = 0;
  for (int wr = 0; wr < wh; ++wr) {
    for (int wc = 0; wc < ww; ++wc) {
      const size_t w = static_cast<size_t>(wr) * ww + wc;
      if (!ring[w] || win.comp[w]) continue;
      const float h = heights[win.GridIndex(wr, wc)];
      if (!Valid(h, job.nodata)) continue;
      ++ringCount;
      // A ring cell has to lie below the median roof height and also below the highest roof cell
      // near it. The cheap median test comes first and spares most of the neighbourhood searches
      // on level surroundings.
      if (!(h < median - o.minWallDrop)) continue;
      // Stays at minus infinity when no valued roof cell is in reach, and the cell is then not
      // counted as below.
      float highest = -std::numeric_limits<float>::infinity();
      for (int y = std::max(0, wr - rr); y <= std::min(wh - 1, wr + rr); ++y) {
        for (int x = std::max(0, wc - rr); x <= std::min(ww - 1, wc + rr); ++x) {
          if (!win.comp[static_cast<size_t>(y) * ww + x]) continue;
          const float v = heights[win.GridIndex(y, x)];
          if (Valid(v, job.nodata)) highest = std::max(highest, v);
        }
      }
      if (h < highest - o.minWallDrop) ++below;
    }
  }
  if (traced) std::fprintf(stderr, "[roof]   ring %lld, below %lld\n", (long long)ringCount, (long long)below);
  // Fewer than 10 valued ring cells are too few to judge. Otherwise at least 60 percent must lie
  // below: of 50 ring cells, 29 fail and 31 pass.
  return !(ringCount < 10 || 0.6 * static_cast<double>(ringCount) > static_cast<double>(below));
}

// Planes by RANSAC on the sample, one after the other over the points the
// earlier planes left, while a plane holds at least minInliers of them.
std::vector<std::vector<double>> ExtractRoofPlanes(const std::vector<RoofPoint>& points, const std::vector<int>& sample,
                                                   int minInliers, const RoofFillOptions& o, std::mt19937& rng) {
  std::vector<std::vector<double>> planes;
  // Indexed by point, not by position in the sample, since the inlier lists hold point indices.
  std::vector<uint8_t> used(points.size(), 0);
  std::vector<int> remaining, inliers, best;
  for (int pass = 0; pass < o.maxPlanes; ++pass) {
    remaining.clear();
    for (int i : sample) {
      if (!used[static_cast<size_t>(i)]) remaining.push_back(i);
    }
    if (static_cast<int>(remaining.size()) < minInliers) break;
    std::uniform_int_distribution<size_t> pick(0, remaining.size() - 1);
    best.clear();
    for (int trial = 0; trial < 300; ++trial) {
      // The three picks may coincide. The cross product is then zero and the length test below
      // discards the trial.
      const RoofPoint& p1 = points[remaining[pick(rng)]];
      const RoofPoint& p2 = points[remaining[pick(rng)]];
      const RoofPoint& p3 = points[remaining[pick(rng)]];
      const double ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
      const double vx = p3.x - p1.x, vy = p3.y - p1.y, vz = p3.z - p1.z;
      const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const double t = std::sqrt(nx * nx + ny * ny + nz * nz);
      // nz / t is the cosine of the plane's slope, so 0.34 drops planes steeper than about 70
      // degrees. That keeps walls out and ensures that the plane can be written as a height over x
      // and y.
      if (t < 1e-9 || std::fabs(nz) / t < 0.34) continue;
      inliers.clear();
      for (int i : remaining) {
        const RoofPoint& q = points[static_cast<size_t>(i)];
        // This is the distance perpendicular to the plane, whereas TraceRoofComponent later
        // measures vertically. On a 45 degree roof, 0.14 m here corresponds to 0.2 m there.
        if (std::fabs(nx * (q.x - p1.x) + ny * (q.y - p1.y) + nz * (q.z - p1.z)) / t < o.planeTolerance) {
          inliers.push_back(i);
        }
      }
      if (inliers.size() > best.size()) best.swap(inliers);
    }
    if (static_cast<int>(best.size()) < minInliers) break;
    // The points are taken out even if the refit below fails, so the next pass cannot find the
    // same set again.
    for (int i : best) used[static_cast<size_t>(i)] = 1;
    if (auto plane = FitRoofPlane(points, best)) planes.push_back(*plane);
  }
  return planes;
}

// A curved roof: a polynomial surface of degree 2 or 3 in coordinates centred
// on the points' mean and scaled by 10 m.
struct RoofCurve {
  int count = -1;  // points within the tolerance; -1 when no surface was fitted
  int degree = 0;
  std::vector<double> coef;
  // Mean position of the points; coefficients only make sense together with this origin and the 10
  // m scale.
  double mx = 0, my = 0;

  // Takes the coefficients as arguments so that FitRoofCurve can evaluate a candidate that it has
  // not yet stored in the curve.
  double At(const std::vector<double>& c, int d, double x, double y) const {
    double t[10];
    const int n = Terms(d, (x - mx) / 10.0, (y - my) / 10.0, t);
    double z = 0;
    for (int k = 0; k < n; ++k) z += c[k] * t[k];
    return z;
  }
  double At(double x, double y) const { return At(coef, degree, x, y); }
};

// The surface of degree 2 and of degree 3, each refitted six times on the
// points near it; the one that explains more points is kept.
RoofCurve FitRoofCurve(const std::vector<RoofPoint>& points, const RoofFillOptions& o) {
  // Needs at least one point because of the division by N. With curvedRoofs off the count stays
  // -1, which the caller reads as no curve.
  const size_t N = points.size();
  RoofCurve curve;
  for (const RoofPoint& p : points) curve.mx += p.x, curve.my += p.y;
  curve.mx /= static_cast<double>(N), curve.my /= static_cast<double>(N);
  if (!o.curvedRoofs) return curve;
  for (int degree = 2; degree <= 3; ++degree) {
    const int terms = degree == 2 ? 6 : 10;
    // Three points per coefficient: 3 x 6 = 18 and 3 x 10 = 30.
    const size_t minPoints = degree == 2 ? 18 : 30;
    std::vector<uint8_t> in(N, 1);
    std::vector<double> coef;
    int count = 0;
    bool dropped = false;
    for (int pass = 0; pass < 6 && !dropped; ++pass) {
      std::vector<double> A(static_cast<size_t>(terms) * terms, 0.0), b(static_cast<size_t>(terms), 0.0);
      size_t inCount = 0;
      double t[10];
      for (size_t i = 0; i < N; ++i) {
        if (!in[i]) continue;
        ++inCount;
        // Scaling keeps the powers in a similar range, which the normal equations need to stay
        // solvable: 30 m from the mean becomes 3, and its cube 27 instead of 27000.
        Terms(degree, (points[i].x - curve.mx) / 10.0, (points[i].y - curve.my) / 10.0, t);
        for (int r = 0; r < terms; ++r) {
          for (int c = 0; c < terms; ++c) A[static_cast<size_t>(r) * terms + c] += t[r] * t[c];
          b[static_cast<size_t>(r)] += t[r] * points[i].z;
        }
      }
      // Too few points left or a failed solve in one pass discards this degree altogether, even if
      // earlier passes worked.
      if (inCount < minPoints || !SolveLinearSystem(A, b, terms, coef)) {
        dropped = true;
        break;
      }
      count = 0;
      for (size_t i = 0; i < N; ++i) {
        const double d = std::fabs(curve.At(coef, degree, points[i].x, points[i].y) - points[i].z);
        // The next refit uses points within twice the tolerance, but only those within the single
        // tolerance count as explained. The flag is recomputed for every point, so one that was
        // dropped can come back when the surface moves closer.
        in[i] = d < 2 * o.planeTolerance;
        if (d < o.planeTolerance) ++count;
      }
    }
    // The comparison is strict, so degree 3 replaces degree 2 only if it explains more points; on
    // a tie the simpler surface stays.
    if (!dropped && count > curve.count) curve.count = count, curve.degree = degree, curve.coef = coef;
  }
  return curve;
}

// The plane of every window cell: that of the points the planes explain,
// spread to the other cells by 8-connected growth.
std::vector<int> CellPlanes(const RoofWindow& win, const std::vector<RoofPoint>& points, const std::vector<int>& planeOf,
                            const std::vector<double>& residual, double tolerance) {
  // All explained points start in the first wave, so each other cell takes the plane of an
  // explained point that is the fewest steps away. The growth covers the whole window, gaps in the
  // data included. Without a single explained point every cell keeps -1.
  const int ww = win.ww, wh = win.wh;
  std::vector<int> cellPlane(win.Cells(), -1);
  std::vector<size_t> frontier, next;
  for (size_t i = 0; i < points.size(); ++i) {
    if (residual[i] < tolerance) {
      const size_t w = static_cast<size_t>(points[i].row) * ww + points[i].col;
      cellPlane[w] = planeOf[i];
      frontier.push_back(w);
    }
  }
  while (!frontier.empty()) {
    next.clear();
    for (size_t w : frontier) {
      const int wr = static_cast<int>(w / ww), wc = static_cast<int>(w % ww);
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int y = wr + dr, x = wc + dc;
          if ((!dr && !dc) || y < 0 || x < 0 || y >= wh || x >= ww) continue;
          const size_t v = static_cast<size_t>(y) * ww + x;
          // Setting the plane at once marks the cell as taken; between neighbours of the same
          // wave, the one earlier in the list wins.
          if (cellPlane[v] < 0) cellPlane[v] = cellPlane[w], next.push_back(v);
        }
      }
    }
    frontier.swap(next);
  }
  return cellPlane;
}

// The interior cells that deviate from the roof model, grouped into patches
// (patchOf: 0 none, else the patch number); a patch is replaceable when it
// is a speck, poorly textured or poorly supported.
struct DeviationPatches {
  // deviation and patchOf are indexed by window cell, replaceable and speck by patch number, with
  // slot 0 unused.
  std::vector<uint8_t> deviation;
  std::vector<int> patchOf;
  std::vector<uint8_t> replaceable, speck;
};

// modelAt gives the roof height for a window row and column. Texture and support only decide
// whether a patch may be replaced, not whether it deviates.
template <typename Model>
DeviationPatches FindDeviations(const RoofJob& job, const RoofWindow& win, const Model& modelAt) {
  const RoofFillOptions& o = *job.options;
  const std::vector<float>& heights = *job.heights;
  const int W = job.width, H = job.height;
  const int ww = win.ww, wh = win.wh;
  DeviationPatches out;
  std::vector<uint8_t> interior = win.comp;
  // Erosion leaves the roof's rim out, where cells may mix roof and ground. Empty cells belong to
  // the component too, so holes in the data do not shrink the interior.
  MorphMask(interior, ww, wh, o.interiorMargin, false);
  out.deviation.assign(win.Cells(), 0);
  for (int wr = 0; wr < wh; ++wr) {
    for (int wc = 0; wc < ww; ++wc) {
      const size_t w = static_cast<size_t>(wr) * ww + wc;
      if (!interior[w]) continue;
      const float h = heights[win.GridIndex(wr, wc)];
      if (Valid(h, job.nodata) && std::fabs(h - modelAt(wr, wc)) > o.deviationTolerance) out.deviation[w] = 1;
    }
  }
  std::vector<ComponentBox> patches;
  const int patchCount = LabelMaskComponents(out.deviation, ww, wh, out.patchOf, patches);
  out.replaceable.assign(static_cast<size_t>(patchCount) + 1, 0);
  out.speck.assign(static_cast<size_t>(patchCount) + 1, 0);
  if (patchCount <= 0) return out;
  std::vector<std::vector<float>> sigmas(static_cast<size_t>(patchCount) + 1),
      supports(static_cast<size_t>(patchCount) + 1);
  const bool hasTexture = job.texture && job.texture->size() == static_cast<size_t>(W) * H;
  const bool hasSupport = job.support && job.support->size() == static_cast<size_t>(W) * H;
  for (int wr = 0; wr < wh; ++wr) {
    for (int wc = 0; wc < ww; ++wc) {
      const int p = out.patchOf[static_cast<size_t>(wr) * ww + wc];
      if (!p) continue;
      const int gr = wr + win.r0, gc = wc + win.c0;
      double s = 0, s2 = 0;
      int count = 0;
      if (hasTexture) {
        for (int y = std::max(0, gr - 2); y <= std::min(H - 1, gr + 2); ++y) {
          for (int x = std::max(0, gc - 2); x <= std::min(W - 1, gc + 2); ++x) {
            const float t = (*job.texture)[static_cast<size_t>(y) * W + x];
            if (std::isfinite(t)) s += t, s2 += static_cast<double>(t) * t, ++count;
          }
        }
      }
      // Kept when fewer than 5 finite texture values lie in the 5 x 5 neighbourhood, so that an
      // unknown texture is not mistaken for a poor one.
      double sigma = 1e9;
      if (count >= 5) {
        const double mean = s / count;
        // Rounding can make the variance of an even area slightly negative, and its square root
        // would be NaN.
        sigma = std::sqrt(std::max(0.0, s2 / count - mean * mean));
      }
      sigmas[static_cast<size_t>(p)].push_back(static_cast<float>(sigma));
      supports[static_cast<size_t>(p)].push_back(
          hasSupport ? static_cast<float>((*job.support)[static_cast<size_t>(gr) * W + gc]) : 255.0f);
    }
  }
  for (int p = 1; p <= patchCount; ++p) {
    const ComponentBox& pb = patches[static_cast<size_t>(p)];
    const double texture = MedianOf(sigmas[static_cast<size_t>(p)]);
    const double support = MedianOf(supports[static_cast<size_t>(p)]);
    const int sideA = pb.maxRow - pb.minRow + 1, sideB = pb.maxCol - pb.minCol + 1;
    // A speck is both small and compact. A patch of 2 x 7 cells can be one; at 2 x 8 the longer
    // side reaches four times the shorter and it no longer is, which spares thin features such as
    // ridges.
    const bool isSpeck = static_cast<double>(pb.cells) * job.cellArea < o.maxSpeckArea &&
                         std::max(sideA, sideB) < 4 * std::min(sideA, sideB);
    out.speck[static_cast<size_t>(p)] = isSpeck;
    out.replaceable[static_cast<size_t>(p)] = isSpeck || texture < o.minTextureSigma || support <= o.minSupport;
  }
  return out;
}

}  // namespace

// index is a position in job.order and job.results, not a label. The steps either reject the
// component without touching a height or go through to the cell actions at the end.
void TraceRoofComponent(const RoofJob& job, size_t index) {
  const RoofFillOptions& o = *job.options;
  const int label = (*job.order)[index];
  const ComponentBox& box = (*job.boxes)[static_cast<size_t>(label)];
  RoofComponentResult& result = (*job.results)[index];
  const int W = job.width, H = job.height;
  const std::vector<float>& heights = *job.heights;
  const std::vector<int>& labels = *job.labels;
  // 1. Window and component mask.
  RoofWindow win;
  win.r0 = std::max(0, box.minRow - 4), win.c0 = std::max(0, box.minCol - 4);
  const int r1 = std::min(H - 1, box.maxRow + 4), c1 = std::min(W - 1, box.maxCol + 4);
  win.ww = c1 - win.c0 + 1, win.wh = r1 - win.r0 + 1;
  win.W = W;
  const int ww = win.ww, wh = win.wh;
  win.comp.assign(win.Cells(), 0);
  std::vector<float> valued;
  for (int wr = 0; wr < wh; ++wr) {
    for (int wc = 0; wc < ww; ++wc) {
      const size_t g = win.GridIndex(wr, wc);
      // Another component can reach into the window, so membership goes by label and not by
      // position.
      if (labels[g] != label) continue;
      win.comp[static_cast<size_t>(wr) * ww + wc] = 1;
      if (Valid(heights[g], job.nodata)) valued.push_back(heights[g]);
    }
  }
  // 2. Trace selection.
  bool traced = false;
  // The variable holds column, then row: "120,45" traces the component that covers column 120 of
  // row 45.
  if (const char* env = std::getenv("LMTR_ROOF_TRACE")) {
    int tc = 0, tr = 0;
    if (std::sscanf(env, "%d,%d", &tc, &tr) == 2 && tr >= win.r0 && tr <= r1 && tc >= win.c0 && tc <= c1 &&
        win.comp[static_cast<size_t>(tr - win.r0) * ww + (tc - win.c0)]) {
      traced = true;
      std::fprintf(stderr, "[roof] component %d: %zu valued cells, window %d x %d\n", label, valued.size(), ww, wh);
    }
  }
  // 3. Enough cells; 4. the ring test.
  if (valued.size() < 30 || !RingDropsFromRoof(job, win, MedianOf(valued), traced)) {
    // Leaves before the building mark, so these cells stay 0 in the roof mask.
    result.rejected = true;
    return;
  }
  // 5. Building mark.
  if (job.roofMask) win.ForComponent([&](int, int, size_t g) { (*job.roofMask)[g] = 2; });
  // 6. Points and sample.
  std::vector<RoofPoint> points;
  // Coordinates are metres from the window's top left cell, with y negated because rows run south.
  // modelAt has to use the same formula, or the planes would be evaluated in the wrong place.
  win.ForComponent([&](int wr, int wc, size_t g) {
    if (Valid(heights[g], job.nodata)) points.push_back({wc * job.cell, -wr * job.cell, heights[g], wr, wc});
  });
  const size_t N = points.size();
  // Seeding from the label gives each component its own random sequence, independent of which
  // thread handles it and when.
  std::mt19937 rng(static_cast<uint32_t>(12345u + static_cast<uint32_t>(label) * 2654435761u));
  std::vector<int> sample(N);
  for (size_t i = 0; i < N; ++i) sample[i] = static_cast<int>(i);
  // Caps the cost of the plane search on large roofs. Only the search uses the sample; the
  // assignment below covers every point.
  if (N > 60000) {
    std::shuffle(sample.begin(), sample.end(), rng);
    sample.resize(60000);
    std::sort(sample.begin(), sample.end());
  }
  // The area limit in cells, reduced by the share of points sampled, but at least 30. With 4 m2,
  // cells of 0.25 m and 120000 points, 64 cells become 32, as only half the points are in the
  // sample.
  const int minInliers = std::max(
      30, static_cast<int>(std::floor(o.minPlaneArea / job.cellArea * static_cast<double>(sample.size()) / N)));
  // 7. Plane extraction.
  const std::vector<std::vector<double>> planes = ExtractRoofPlanes(points, sample, minInliers, o, rng);
  // 8. Plane assignment.
  std::vector<int> planeOf(N, -1);
  std::vector<double> residual(N, 1e9);
  // -1 stands for no planes, so that the fraction test below rejects the component unless the
  // curve is used, and modelAt does not index an empty list.
  int explained = planes.empty() ? -1 : 0;
  for (size_t i = 0; i < N; ++i) {
    for (size_t k = 0; k < planes.size(); ++k) {
      const double d = std::fabs(planes[k][0] * points[i].x + planes[k][1] * points[i].y + planes[k][2] - points[i].z);
      if (d < residual[i]) residual[i] = d, planeOf[i] = static_cast<int>(k);
    }
    if (!planes.empty() && residual[i] < o.planeTolerance) ++explained;
  }
  // 9. Curved surface.
  const RoofCurve curve = FitRoofCurve(points, o);
  // 10. Decision.
  const double n = static_cast<double>(N);
  // The curve must explain enough points, replace at least three planes and fall behind them by no
  // more than 2 percent of the points. With 1000 points and 900 explained by planes it needs 880.
  // A flat or gable roof found as one or two planes therefore keeps them.
  const bool useCurve = curve.count >= 0 && curve.count >= o.minExplainedFraction * n && planes.size() >= 3 &&
                        curve.count >= explained - 0.02 * n;
  if (traced) {
    std::fprintf(stderr, "[roof]   %zu planes, explained %d of %d, curve %d (%s)\n", planes.size(), explained,
                 static_cast<int>(N), curve.count, useCurve ? "used" : "not used");
  }
  if (!useCurve && explained < o.minExplainedFraction * n) {
    // The cells keep mark 2 in the roof mask: they passed the ring test, but no model describes
    // them well enough. Heights stay as they are.
    result.rejected = true;
    return;
  }
  result.roof = true;
  result.curved = useCurve;
  // 11. Cell model.
  std::vector<int> cellPlane;
  if (!useCurve) cellPlane = CellPlanes(win, points, planeOf, residual, o.planeTolerance);
  auto modelAt = [&](int wr, int wc) {
    const double x = wc * job.cell, y = -wr * job.cell;
    if (useCurve) return curve.At(x, y);
    // Falls back to the first plane for a cell that the growth did not reach. The list is not
    // empty here, see explained above.
    const int k = std::max(0, cellPlane[static_cast<size_t>(wr) * ww + wc]);
    return planes[static_cast<size_t>(k)][0] * x + planes[static_cast<size_t>(k)][1] * y + planes[static_cast<size_t>(k)][2];
  };
  // 12. Deviations in the interior, grouped into patches.
  const DeviationPatches patches = FindDeviations(job, win, modelAt);
  // 13. Cell actions.
  win.ForComponent([&](int wr, int wc, size_t g) {
    // Raises the mark from 2, set before the fit, to 1 now that a model has been accepted.
    if (job.roofMask) (*job.roofMask)[g] = 1;
    const float h = heights[g];
    const size_t w = static_cast<size_t>(wr) * ww + wc;
    // Empty cells are filled everywhere in the component, the rim included, while measured cells
    // can only change in the interior.
    if (!Valid(h, job.nodata)) {
      (*job.out)[g] = static_cast<float>(modelAt(wr, wc));
      (*job.fillMask)[g] = 1;
      ++result.filled;
      return;
    }
    if (!patches.deviation[w]) return;
    const int p = patches.patchOf[w];
    const double model = modelAt(wr, wc);
    if (!patches.replaceable[static_cast<size_t>(p)]) {
      // Textured and supported deviations are taken as real structures on the roof and keep their
      // measured height.
      ++result.keptOff;
    } else if (!patches.speck[static_cast<size_t>(p)] && h - model > o.maxLowering) {
      // Checked cell by cell, so one patch can be partly replaced and partly kept. With a limit of
      // 2 m, a cell 2.5 m above the model stays while one 1.5 m above is pulled down. Specks are
      // exempt, and raising a cell has no limit.
      ++result.notLowered;
    } else {
      (*job.out)[g] = static_cast<float>(model);
      (*job.fillMask)[g] = 2;
      ++result.replaced;
    }
  });
}

namespace {

// Breadth-first fill of the NaN cells of a block grid from their filled
// neighbours (8 or 4), wave by wave.
void FillBlocksByWaves(std::vector<float>& blocks, int bw, int bh, bool eight) {
  // Every filled block starts in the first wave, so a gap takes the value of a block the fewest
  // steps away. If all blocks are NaN there is no wave and the grid stays as it is.
  std::vector<size_t> wave, next;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!std::isnan(blocks[i])) wave.push_back(i);
  }
  while (!wave.empty()) {
    next.clear();
    for (size_t i : wave) {
      const int r = static_cast<int>(i / bw), c = static_cast<int>(i % bw);
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if ((!dr && !dc) || (!eight && dr && dc)) continue;
          const int y = r + dr, x = c + dc;
          if (y < 0 || x < 0 || y >= bh || x >= bw) continue;
          const size_t j = static_cast<size_t>(y) * bw + x;
          // The copied value ends the block's NaN state, so each block is queued at most once.
          if (std::isnan(blocks[j])) blocks[j] = blocks[i], next.push_back(j);
        }
      }
    }
    wave.swap(next);
  }
}

}  // namespace

// Changes heights in place. fillMask ends as 0 untouched, 1 filled or 2 replaced, and roofMask,
// which may be null, as 0 none, 1 modelled roof or 2 building without a model. Both are resized
// and cleared even when the input is refused.
RoofFillReport FillRoofs(std::vector<float>& heights, std::vector<uint8_t>& fillMask, const std::vector<float>& texture,
                         const std::vector<uint8_t>& support, int width, int height, double cell, float nodata,
                         const RoofFillOptions& options, int threads, std::vector<uint8_t>* roofMask) {
  const auto start = std::chrono::steady_clock::now();
  RoofFillReport report;
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  fillMask.assign(cells, 0);
  if (roofMask) roofMask->assign(cells, 0);
  // Written as a negation so that a NaN cell size is refused too.
  if (cells == 0 || heights.size() != cells || !(cell > 0)) return report;
  // Components read their neighbours' cells in the ring test. Reading from this copy while writing
  // to heights keeps the result independent of the order in which the threads work.
  const std::vector<float> work = heights;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Coarse ground: the 5th percentile of blocks, gaps filled, then a 3 x 3 minimum.
  const int d = std::max(1, static_cast<int>(std::floor(options.groundBlock / cell)));
  // Rounds up so that a partial block covers the remainder: 1050 cells in blocks of 100 give 11,
  // the last 50 wide.
  const int cw = (width + d - 1) / d, ch = (height + d - 1) / d;
  std::vector<float> coarse(static_cast<size_t>(cw) * ch, nan);
  {
    std::vector<float> values;
    for (int by = 0; by < ch; ++by) {
      for (int bx = 0; bx < cw; ++bx) {
        values.clear();
        for (int y = by * d; y < std::min(height, (by + 1) * d); ++y) {
          for (int x = bx * d; x < std::min(width, (bx + 1) * d); ++x) {
            const float h = work[static_cast<size_t>(y) * width + x];
            if (Valid(h, nodata)) values.push_back(h);
          }
        }
        if (values.empty()) continue;
        // A low percentile instead of the minimum ignores a few stray low cells: of 2500 values,
        // the 125 lowest are skipped. Below 20 values the rank is 0 and it is the minimum.
        const size_t rank = values.size() * 5 / 100;
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
        coarse[static_cast<size_t>(by) * cw + bx] = values[rank];
      }
    }
    FillBlocksByWaves(coarse, cw, ch, true);
    // The minimum has to read unfiltered neighbours; done in place, low values would spread
    // further than one block.
    const std::vector<float> raw = coarse;
    for (int by = 0; by < ch; ++by) {
      for (int bx = 0; bx < cw; ++bx) {
        float m = nan;
        for (int y = std::max(0, by - 1); y <= std::min(ch - 1, by + 1); ++y) {
          for (int x = std::max(0, bx - 1); x <= std::min(cw - 1, bx + 1); ++x) {
            const float v = raw[static_cast<size_t>(y) * cw + x];
            if (!std::isnan(v) && (std::isnan(m) || v < m)) m = v;
          }
        }
        coarse[static_cast<size_t>(by) * cw + bx] = m;
      }
    }
  }
  // Takes a row and column in cells, not in blocks.
  auto coarseAt = [&](int row, int col) { return coarse[static_cast<size_t>(row / d) * cw + col / d]; };
  // Fine ground: 1 m blocks opened progressively, plateaus judged by their ring.
  const bool fine = options.groundWindow > 0;
  const int f = std::max(1, static_cast<int>(std::lround(1.0 / cell)));
  const int fw = (width + f - 1) / f, fh = (height + f - 1) / f;
  std::vector<float> combined;
  if (fine) {
    // True side of a fine block, which is seldom exactly 1 m: cells of 0.3 m give f = 3 and s =
    // 0.9.
    const double s = f * cell;
    const size_t fcells = static_cast<size_t>(fw) * fh;
    std::vector<float> means(fcells, nan);
    // Remembers which blocks were measured, since after the gap fill the means no longer show it.
    // Filled blocks count neither as plateau nor as ring.
    std::vector<uint8_t> had(fcells, 0);
    for (int by = 0; by < fh; ++by) {
      for (int bx = 0; bx < fw; ++bx) {
        double sum = 0;
        int n = 0;
        for (int y = by * f; y < std::min(height, (by + 1) * f); ++y) {
          for (int x = bx * f; x < std::min(width, (bx + 1) * f); ++x) {
            const float h = work[static_cast<size_t>(y) * width + x];
            if (Valid(h, nodata)) sum += h, ++n;
          }
        }
        if (n > 0) means[static_cast<size_t>(by) * fw + bx] = static_cast<float>(sum / n), had[static_cast<size_t>(by) * fw + bx] = 1;
      }
    }
    FillBlocksByWaves(means, fw, fh, false);
    std::vector<float> opened = means;
    // Largest half window. A groundWindow of 60 m with 1 m blocks gives 29, a window of 59 blocks,
    // reached through half windows 1, 2, 4, 8, 16 and 29.
    const int K = std::max(1, static_cast<int>(std::floor((options.groundWindow / s - 1) * 0.5)));
    int k = 1, previous = 1;
    while (true) {
      std::vector<float> o = opened;
      MinMaxFilter(o, fw, fh, k, false);
      MinMaxFilter(o, fw, fh, k, true);
      // The permitted drop grows with the widening of the window since the last round, so that
      // sloping ground is not cut away, and is capped at the building height. Going from k = 2 to
      // k = 4 widens it by 9 - 5 = 4 blocks.
      const double threshold =
          std::min(options.minBuildingHeight, options.groundSlope * (2 * k + 1 - previous) * s + options.groundStep);
      for (size_t i = 0; i < fcells; ++i) {
        // Lowers a block only where the opening drops it by more than the threshold; smaller
        // relief remains ground.
        if (opened[i] - o[i] > threshold) opened[i] = o[i];
      }
      if (k == K) break;
      previous = 2 * k + 1;
      k = std::min(K, 2 * k);
    }
    combined.assign(fcells, nan);
    std::vector<float> coarseOfBlock(fcells);
    for (int by = 0; by < fh; ++by) {
      for (int bx = 0; bx < fw; ++bx) {
        // The centre cell of the fine block, clamped because the last row and column of blocks may
        // be cut short.
        const int row = std::min(f / 2 + by * f, height - 1), col = std::min(f / 2 + bx * f, width - 1);
        const size_t i = static_cast<size_t>(by) * fw + bx;
        coarseOfBlock[i] = coarseAt(row, col);
        combined[i] = std::max(opened[i], coarseOfBlock[i]);
      }
    }
    // Plateaus: raised above the coarse ground but not above the opening.
    std::vector<uint8_t> plateau(fcells, 0);
    for (size_t i = 0; i < fcells; ++i) {
      // The opening cannot remove a building wider than its window, so its roof would pass for
      // ground. These blocks stand out against the coarse ground alone, and their surroundings
      // decide below between a large building and a terrace.
      plateau[i] = had[i] && means[i] - coarseOfBlock[i] > options.minBuildingHeight &&
                   means[i] - opened[i] <= options.minBuildingHeight;
    }
    std::vector<int> groupOf;
    std::vector<ComponentBox> groups;
    const int groupCount = LabelMaskComponents(plateau, fw, fh, groupOf, groups);
    std::vector<std::vector<size_t>> members(static_cast<size_t>(groupCount) + 1);
    for (size_t i = 0; i < fcells; ++i) {
      if (groupOf[i]) members[static_cast<size_t>(groupOf[i])].push_back(i);
    }
    // Holds the last group that counted a block. Stamping with the group number makes an ungrouped
    // block count once per group without clearing the array in between.
    std::vector<int> met(fcells, 0);
    for (int g = 1; g <= groupCount; ++g) {
      std::vector<float> groupMeans;
      for (size_t i : members[static_cast<size_t>(g)]) groupMeans.push_back(means[i]);
      const float median = MedianOf(groupMeans);
      int64_t ring = 0, belowCount = 0;
      for (size_t i : members[static_cast<size_t>(g)]) {
        const int r = static_cast<int>(i / fw), c = static_cast<int>(i % fw);
        for (int y = std::max(0, r - 2); y <= std::min(fh - 1, r + 2); ++y) {
          for (int x = std::max(0, c - 2); x <= std::min(fw - 1, c + 2); ++x) {
            const size_t j = static_cast<size_t>(y) * fw + x;
            if (groupOf[j] == g) continue;
            if (!groupOf[j]) {
              if (met[j] == g) continue;
              met[j] = g;
            }
            if (!had[j]) continue;
            ++ring;
            if (means[j] < median - options.minWallDrop) ++belowCount;
          }
        }
      }
      // A building drops off along enough of its ring, a terrace runs on into higher ground. With
      // a fraction of 0.5, a ring of 40 needs 20 blocks below. A plateau with no measured ring is
      // left as terrace.
      if (ring >= 1 && static_cast<double>(belowCount) >= static_cast<double>(ring) * options.terraceWallFraction) {
        ++report.bigBuildings;
        // Drops the ground to the coarse level so that the whole roof counts as raised in the cell
        // masks. A terrace keeps the opened ground and does not.
        for (size_t i : members[static_cast<size_t>(g)]) combined[i] = coarseOfBlock[i];
      } else {
        ++report.terraces;
        report.terraceM2 += static_cast<double>(members[static_cast<size_t>(g)].size()) * s * s;
      }
    }
  }
  // Cell masks: raised, empty, exterior, closed, outside, building.
  std::vector<uint8_t> empty(cells), raised(cells);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const float h = work[i];
      empty[i] = !Valid(h, nodata);
      if (empty[i]) continue;
      const float ground = fine ? combined[static_cast<size_t>(y / f) * fw + x / f] : coarseAt(y, x);
      raised[i] = h - ground > options.minBuildingHeight;
    }
  }
  // Empty cells joined to the grid's edge are missing coverage around the data, not holes in a
  // roof, and are not to be filled.
  const std::vector<uint8_t> exterior = FloodFromBorder(empty, width, height, true);
  std::vector<uint8_t> closed = raised;
  // Dilating and then eroding by 2 closes gaps up to 4 cells wide in the raised outline, so that
  // the flood below does not run in through them.
  MorphMask(closed, width, height, 2, true);
  MorphMask(closed, width, height, 2, false);
  for (auto& v : closed) v = !v;
  // After the inversion closed marks the open cells. The flood is 4-connected here, unlike the one
  // for the empty cells, so that it cannot slip diagonally through a thin outline.
  const std::vector<uint8_t> outside = FloodFromBorder(closed, width, height, false);
  std::vector<uint8_t> building(cells);
  // A building cell is raised, or empty and enclosed. A measured low cell, as in a courtyard, is
  // left out even when it is surrounded.
  for (size_t i = 0; i < cells; ++i) building[i] = !outside[i] && (raised[i] || (empty[i] && !exterior[i]));
  std::vector<int> labels;
  std::vector<ComponentBox> boxes;
  const int count = LabelMaskComponents(building, width, height, labels, boxes);
  const int64_t minCells = static_cast<int64_t>(std::floor(options.minRoofArea / (cell * cell)));
  std::vector<int> order;
  for (int k = 1; k <= count; ++k) {
    if (boxes[static_cast<size_t>(k)].cells >= minCells) order.push_back(k);
  }
  // Largest first; the stable sort leaves components of equal size in label order, so the sequence
  // is the same on every run.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return boxes[static_cast<size_t>(a)].cells > boxes[static_cast<size_t>(b)].cells;
  });
  // Sized before the parallel part, as each call keeps a reference to its slot.
  std::vector<RoofComponentResult> results(order.size());
  RoofJob job;
  job.order = &order;
  job.boxes = &boxes;
  job.results = &results;
  job.width = width, job.height = height;
  job.labels = &labels;
  job.heights = &work;
  job.nodata = nodata;
  job.cell = cell, job.cellArea = cell * cell;
  job.options = &options;
  job.roofMask = roofMask;
  job.texture = &texture;
  job.support = &support;
  job.out = &heights;
  job.fillMask = &fillMask;
  // The job holds pointers to locals of this function, and the sums below need every slot
  // complete, so the loop has to finish before either is used further. Negative thread counts are
  // passed as 0.
  base::ParallelFor(order.size(), static_cast<unsigned>(std::max(0, threads)),
                    [&](size_t i) { TraceRoofComponent(job, i); });
  int64_t filled = 0, replaced = 0, keptOff = 0;
  for (const RoofComponentResult& r : results) {
    report.roofs += r.roof, report.curved += r.curved, report.rejected += r.rejected;
    filled += r.filled, replaced += r.replaced, keptOff += r.keptOff, report.notLowered += r.notLowered;
  }
  // Cell counts become areas: 400 cells of 0.5 m are 100 m2.
  report.filledM2 = static_cast<double>(filled) * cell * cell;
  report.replacedM2 = static_cast<double>(replaced) * cell * cell;
  report.keptOffM2 = static_cast<double>(keptOff) * cell * cell;
  report.seconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1e9;
  return report;
}

}  // namespace lumetra::dense
