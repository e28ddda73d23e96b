/*
 * Straightens the jagged edges of buildings in a height raster. A pass marks cells well above the
 * local ground as building, drops small regions, traces the borders of the mask with TraceOutlines
 * and walks each outline for stretches that FitLine finds straight. A stretch with building on one
 * side, a clear height step and a mostly planar roof becomes a run, and cells on the wrong side of
 * its line take a height from the side they belong to. StraightenBuildingOutlines makes two such
 * passes with different options, the second on the grid the first one changed.
 */
#include "tools/densor/surface/outlines.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "tools/densor/dsm_filters.h"
#include "tools/densor/surface/needles.h"

namespace lumetra::dense {

// Fits points i to j, both included, by the main axis of their scatter, which measures distance
// across the line and so copes with vertical walls. For (0,0), (0,1), (0,2) sxx is 0, syy 2 and
// sxy 0, so theta is pi/2 and the direction (0,1). As (dx, dy) has length 1, the cross product
// below is a distance.
LineFit FitLine(const std::vector<double>& xs, const std::vector<double>& ys, int i, int j) {
  LineFit fit;
  const int n = j - i + 1;
  if (n <= 0) return fit;
  for (int k = i; k <= j; ++k) {
    fit.cx += xs[static_cast<size_t>(k)];
    fit.cy += ys[static_cast<size_t>(k)];
  }
  fit.cx /= n;
  fit.cy /= n;
  double sxx = 0, syy = 0, sxy = 0;
  for (int k = i; k <= j; ++k) {
    const double x = xs[static_cast<size_t>(k)] - fit.cx, y = ys[static_cast<size_t>(k)] - fit.cy;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  const double theta = 0.5 * std::atan2(2 * sxy, sxx - syy);
  fit.dx = std::cos(theta);
  fit.dy = std::sin(theta);
  for (int k = i; k <= j; ++k) {
    const double d = std::fabs((ys[static_cast<size_t>(k)] - fit.cy) * fit.dx - (xs[static_cast<size_t>(k)] - fit.cx) * fit.dy);
    fit.largestDistance = std::max(fit.largestDistance, d);
  }
  return fit;
}

namespace {

// The traced outlines of the building cells: closed lists of lattice
// vertices with the building on the right-hand side of a north-up map.
std::vector<std::vector<std::array<double, 2>>> TraceOutlines(const std::vector<uint8_t>& building, int width,
                                                              int height) {
  // A row of lattice points has one point more than a row of cells; without it the right end of
  // one row would share its key with the left end of the next.
  const int64_t stride = width + 1;
  // Two edges leave the same vertex where two building cells touch only at a corner, and there are
  // never more.
  struct Ends {
    int64_t to[2];
    int count = 0;
  };
  std::map<int64_t, Ends> edges;
  auto add = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Ends& e = edges[y0 * stride + x0];
    if (e.count < 2) e.to[e.count++] = y1 * stride + x1;
  };
  auto isBuilding = [&](int r, int c) {
    return r >= 0 && c >= 0 && r < height && c < width && building[static_cast<size_t>(r) * width + c];
  };
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      if (!isBuilding(r, c)) continue;
      // Border sides become directed edges, clockwise round the cell with y pointing down. Sides
      // between two building cells are not added, so the rest joins up into closed loops, those
      // round courtyards included.
      if (!isBuilding(r - 1, c)) add(c, r, c + 1, r);
      if (!isBuilding(r, c + 1)) add(c + 1, r, c + 1, r + 1);
      if (!isBuilding(r + 1, c)) add(c + 1, r + 1, c, r + 1);
      if (!isBuilding(r, c - 1)) add(c, r + 1, c, r);
    }
  }
  std::vector<std::vector<std::array<double, 2>>> outlines;
  while (!edges.empty()) {
    const int64_t start = edges.begin()->first;
    std::vector<std::array<double, 2>> outline;
    int64_t current = start;
    while (true) {
      outline.push_back({static_cast<double>(current % stride), static_cast<double>(current / stride)});
      auto it = edges.find(current);
      if (it == edges.end()) break;
      const int64_t next = it->second.to[0];
      // An edge is used up as it is followed, so the walk must end and no edge is traced twice; a
      // second edge at the vertex moves up for a later visit.
      it->second.to[0] = it->second.to[1];
      if (--it->second.count == 0) edges.erase(it);
      if (next == start || edges.find(next) == edges.end()) break;
      current = next;
    }
    // The start is not repeated at the end. A single cell gives 4 vertices and is dropped, a 2 x 2
    // block gives 8 and stays.
    if (outline.size() >= 8) outlines.push_back(std::move(outline));
  }
  return outlines;
}

}  // namespace

StraightenResult StraightenOutlinesPass(std::vector<float>& grid, int width, int height, double cellSize,
                                        float nodata, const StraightenOptions& options, int threads,
                                        RasterPool* pool) {
  const auto start = std::chrono::steady_clock::now();
  StraightenResult result;
  if (width < 4 || height < 4 || grid.size() != static_cast<size_t>(width) * static_cast<size_t>(height) ||
      !(cellSize > 0)) {
    return result;
  }
  const size_t cells = grid.size();
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  const PooledRaster<float> copyRaster(rasters.floats, grid);
  // Everything below reads heights through copy and writes them to grid. Reading grid instead
  // would let the result of one run feed the next.
  const std::vector<float>& copy = copyRaster.raster;
  auto valid = [&](size_t i) { return copy[i] != nodata && std::isfinite(copy[i]); };

  // Local ground: the running minimum of the valid cells.
  const int rg = std::max(2, static_cast<int>(std::lround(options.groundRadius / cellSize)));
  std::vector<float> lowest = rasters.floats.Take(cells, 0.0f);
  for (size_t i = 0; i < cells; ++i) lowest[i] = valid(i) ? copy[i] : std::numeric_limits<float>::infinity();
  std::vector<float> ground = RectExtremumFilter(lowest, width, height, -rg, rg, -rg, rg, false, &rasters);
  rasters.floats.Give(lowest);

  // Buildings, without the small ones.
  PooledRaster<uint8_t> buildingRaster(rasters.bytes, cells, 0);
  std::vector<uint8_t>& building = buildingRaster.raster;
  for (size_t i = 0; i < cells; ++i) {
    building[i] = valid(i) && std::isfinite(ground[i]) && copy[i] - ground[i] > options.buildingHeight;
  }
  // The outlines' own buffers come next: the idle rasters are not kept on top.
  rasters.floats.Give(ground);
  rasters.floats.Release();
  {
    // The area becomes a count of cells, rounded up: 10 square metres at 0.5 m cells make 40.
    const int64_t least = static_cast<int64_t>(std::ceil(options.minBuildingArea / (cellSize * cellSize)));
    PooledRaster<uint8_t> seenRaster(rasters.bytes, cells, 0);
    std::vector<uint8_t>& seen = seenRaster.raster;
    std::vector<size_t> stack, region;
    for (size_t s = 0; s < cells; ++s) {
      if (!building[s] || seen[s]) continue;
      region.clear();
      stack.assign(1, s);
      // Cells are marked when pushed, not when popped, so none is stacked twice. Only side
      // neighbours are followed, so blocks touching at a corner are measured separately.
      seen[s] = 1;
      while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        region.push_back(i);
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        const int nx[4] = {x, x, x - 1, x + 1}, ny[4] = {y - 1, y + 1, y, y};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
          const size_t j = static_cast<size_t>(ny[k]) * width + nx[k];
          if (building[j] && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
      }
      if (static_cast<int64_t>(region.size()) < least) {
        for (size_t i : region) building[i] = 0;
      }
    }
  }
  const std::vector<uint8_t> planar =
      FlatCellMask(copy, width, height, nodata, std::max(2, static_cast<int>(std::lround(0.5 / cellSize))), 0.1,
                   threads);

  const double F = options.tolerance / cellSize, G = options.minRunLength / cellSize;
  // These are all in cells. With a bandHalfWidth of 1 m and 0.5 m cells, w is 2, h 3, h2 5 and d12
  // 2. As h exceeds w by half a metre, the reference points lie beyond the band being corrected.
  const double w = options.bandHalfWidth / cellSize, h = (options.bandHalfWidth + 0.5) / cellSize;
  const double h2 = (options.bandHalfWidth + 1.5) / cellSize, d12 = h2 - h;
  const int a = std::max(2, static_cast<int>(std::lround(2 / cellSize)));
  // The cell under a lattice point, or -1 outside the grid.
  auto cellAt = [&](double x, double y) -> int64_t {
    // Taking the floor first turns -0.5 into -1, which is rejected; a plain cast would make it
    // column 0.
    const double fx = std::floor(x), fy = std::floor(y);
    if (fx < 0 || fy < 0 || fx >= width || fy >= height) return -1;
    return static_cast<int64_t>(fy) * width + static_cast<int64_t>(fx);
  };
  auto isBuilding = [&](int64_t c) { return c >= 0 && building[static_cast<size_t>(c)]; };
  // Shared by all outlines of the pass: the first run to reach a cell settles it.
  PooledRaster<uint8_t> touchedRaster(rasters.bytes, cells, 0);
  std::vector<uint8_t>& touched = touchedRaster.raster;

  for (auto& outline : TraceOutlines(building, width, height)) {
    ++result.outlines;
    const int I = static_cast<int>(outline.size());
    // The walk below does not wrap round, so the list is turned to begin at its sharpest corner;
    // otherwise a wall crossing the start would be cut in two. The angle compares the directions
    // over a vertices before and after: 0 on a straight stretch, about pi/2 at a square corner.
    if (I > 2 * a + 2) {
      int best = 0;
      double bestAngle = -1;
      for (int k = 0; k < I; ++k) {
        const auto& p = outline[static_cast<size_t>(k)];
        const auto& q = outline[static_cast<size_t>((k - a + I) % I)];
        const auto& r = outline[static_cast<size_t>((k + a) % I)];
        const double ux = p[0] - q[0], uy = p[1] - q[1], vx = r[0] - p[0], vy = r[1] - p[1];
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (lu < 1e-9 || lv < 1e-9) continue;
        // Rounding can push the cosine slightly past 1, where acos would give NaN.
        const double angle = std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
        if (angle > bestAngle) bestAngle = angle, best = k;
      }
      std::rotate(outline.begin(), outline.begin() + best, outline.end());
    }
    std::vector<double> xs(static_cast<size_t>(I)), ys(static_cast<size_t>(I));
    for (int k = 0; k < I; ++k) xs[static_cast<size_t>(k)] = outline[static_cast<size_t>(k)][0], ys[static_cast<size_t>(k)] = outline[static_cast<size_t>(k)][1];
    auto chord = [&](int i, int j) { return std::hypot(xs[static_cast<size_t>(j)] - xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)] - ys[static_cast<size_t>(i)]); };
    int l = 0;
    while (I > 2 && l + 2 < I) {
      // The shortest stretch from l whose chord reaches G is tried first. If it strays more than F
      // from its line, the start moves on by one vertex; if the outline ends before G is reached,
      // the walk stops.
      int N = l + 1;
      while (chord(l, N) < G && N < I - 1) ++N;
      if (chord(l, N) < G) break;
      LineFit fit = FitLine(xs, ys, l, N);
      if (fit.largestDistance > F) {
        ++l;
        continue;
      }
      while (N + 1 < I && FitLine(xs, ys, l, N + 1).largestDistance <= F) ++N;
      fit = FitLine(xs, ys, l, N);
      // A stretch grown up to the tolerance can creep round a corner, so end vertices more than
      // 0.85 F off the line are taken back. The lambda holds fit by reference and so follows each
      // new fit.
      auto offLine = [&](int k) {
        return std::fabs((ys[static_cast<size_t>(k)] - fit.cy) * fit.dx - (xs[static_cast<size_t>(k)] - fit.cx) * fit.dy);
      };
      while (N > l + 2 && offLine(N) > 0.85 * F) {
        --N;
        fit = FitLine(xs, ys, l, N);
      }
      auto along = [&](double x, double y) { return (x - fit.cx) * fit.dx + (y - fit.cy) * fit.dy; };
      const double tl = along(xs[static_cast<size_t>(l)], ys[static_cast<size_t>(l)]);
      const double tn = along(xs[static_cast<size_t>(N)], ys[static_cast<size_t>(N)]);
      // The fitted direction need not follow the order of the outline, so the ends are sorted
      // along the line.
      const double tmin = std::min(tl, tn), tmax = std::max(tl, tn);
      const int from = l;
      l = N;  // the next run starts where this one ends, whatever becomes of it
      if (tmax - tmin < G) {
        ++result.shortRuns;
        continue;
      }
      const double nx = -fit.dy, ny = fit.dx;
      // Long runs are sampled at about a dozen places: 60 edges give a step of 5 and 13 feet.
      const int step = std::max(1, (N - from) / 12);
      std::vector<std::array<double, 2>> feet;
      for (int k = from; k <= N; k += step) {
        const double t = along(xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)]);
        feet.push_back({fit.cx + t * fit.dx, fit.cy + t * fit.dy});
      }
      const int samples = static_cast<int>(feet.size());
      int mA = 0, mB = 0;
      for (const auto& f : feet) {
        mA += isBuilding(cellAt(f[0] + h * nx, f[1] + h * ny));
        mB += isBuilding(cellAt(f[0] - h * nx, f[1] - h * ny));
      }
      // Equal counts do not tell which side is the building. With 13 feet the stronger side also
      // needs at least 6 hits.
      if (mA == mB || std::max(mA, mB) < samples / 2) {
        ++result.twoSidedRuns;
        continue;
      }
      // (mx, my) points away from the building, which makes s negative on the roof side further
      // down.
      const double mx = mA > mB ? -nx : nx, my = mA > mB ? -ny : ny;
      double stepSum = 0;
      int stepCount = 0, planarCount = 0;
      for (const auto& f : feet) {
        const int64_t roof = cellAt(f[0] - h * mx, f[1] - h * my), low = cellAt(f[0] + h * mx, f[1] + h * my);
        if (roof >= 0 && low >= 0 && valid(static_cast<size_t>(roof)) && valid(static_cast<size_t>(low))) {
          stepSum += copy[static_cast<size_t>(roof)] - copy[static_cast<size_t>(low)];
          ++stepCount;
        }
        if (roof >= 0 && planar[static_cast<size_t>(roof)]) ++planarCount;
      }
      // The mean step may fall short of buildingHeight by a fifth; feet without valid cells on
      // both sides do not enter it.
      if (stepCount == 0 || stepSum / stepCount < 0.8 * options.buildingHeight) {
        ++result.lowRuns;
        continue;
      }
      if (2 * planarCount < samples) {
        ++result.roughRuns;
        continue;
      }
      EdgeRun run;
      run.x0 = fit.cx + tmin * fit.dx;
      run.y0 = fit.cy + tmin * fit.dy;
      run.x1 = fit.cx + tmax * fit.dx;
      run.y1 = fit.cy + tmax * fit.dy;
      run.nx = mx;
      run.ny = my;
      run.halfWidth = w;
      ++result.runCount;
      result.lengthM += (tmax - tmin) * cellSize;
      result.runs.push_back(run);

      // The band: cells on the wrong side of the line take the height of
      // their side a little further out.
      const double xsBand[4] = {run.x0 + w * mx, run.x0 - w * mx, run.x1 + w * mx, run.x1 - w * mx};
      const double ysBand[4] = {run.y0 + w * my, run.y0 - w * my, run.y1 + w * my, run.y1 - w * my};
      // The box only bounds the slanted band within the raster; the tests on t and s pick the
      // cells.
      const int c0 = std::max(0, static_cast<int>(std::floor(*std::min_element(xsBand, xsBand + 4))));
      const int c1 = std::min(width - 1, static_cast<int>(std::ceil(*std::max_element(xsBand, xsBand + 4))));
      const int r0 = std::max(0, static_cast<int>(std::floor(*std::min_element(ysBand, ysBand + 4))));
      const int r1 = std::min(height - 1, static_cast<int>(std::ceil(*std::max_element(ysBand, ysBand + 4))));
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
          const size_t i = static_cast<size_t>(r) * width + c;
          if (touched[i] || !valid(i)) continue;
          const double qx = c + 0.5, qy = r + 0.5;
          const double t = along(qx, qy), s = (qx - fit.cx) * mx + (qy - fit.cy) * my;
          if (t < tmin || t > tmax || std::fabs(s) > w) continue;
          // Marked even if the cell then keeps its height, so a run crossing here later cannot
          // change it.
          touched[i] = 1;
          const bool roofSide = s < 0;
          if (roofSide == static_cast<bool>(building[i])) continue;  // already on its side
          const double sigma = roofSide ? -1.0 : 1.0;
          const double fx = fit.cx + t * fit.dx, fy = fit.cy + t * fit.dy;
          const int64_t ref = cellAt(fx + sigma * h * mx, fy + sigma * h * my);
          // The reference must be of the kind its side calls for, or a narrow roof or yard would
          // hand over a height from beyond its far edge.
          if (ref < 0 || !valid(static_cast<size_t>(ref)) || static_cast<bool>(building[static_cast<size_t>(ref)]) != roofSide) {
            continue;
          }
          const float ref1 = copy[static_cast<size_t>(ref)];
          if (!roofSide) {
            grid[i] = ref1;
            ++result.cellsToGround;
            continue;
          }
          const int64_t second = cellAt(fx + sigma * h2 * mx, fy + sigma * h2 * my);
          float value = ref1;
          if (second >= 0 && valid(static_cast<size_t>(second)) && building[static_cast<size_t>(second)]) {
            const double ref2 = copy[static_cast<size_t>(second)];
            // Continues the roof's slope from the two reference heights towards the edge. With h
            // 3, d12 2, ref1 10, ref2 10.4 and a cell 1 away from the line this is 10 + 2 * (-0.4)
            // / 2 = 9.6. The clamp keeps a steep difference from moving the result more than 1.5
            // from ref1.
            value = static_cast<float>(std::clamp(ref1 + (h - std::fabs(s)) * (ref1 - ref2) / d12, ref1 - 1.5, ref1 + 1.5));
          }
          grid[i] = value;
          ++result.cellsToRoof;
        }
      }
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

StraightenResult StraightenBuildingOutlines(std::vector<float>& grid, int width, int height, double cellSize,
                                            float nodata, int threads, RasterPool* pool) {
  RasterPool own;
  RasterPool& rasters = pool ? *pool : own;
  StraightenResult total =
      StraightenOutlinesPass(grid, width, height, cellSize, nodata, StraightenOptions{}, threads, &rasters);
  // Ground, mask and outlines are found anew on the corrected grid. The values match the options
  // by position, so reordering the fields of StraightenOptions would change this pass.
  const StraightenResult second = StraightenOutlinesPass(grid, width, height, cellSize, nodata,
                                                         {0.75, 4.0, 1.2, 1.2, 3.0, 4.0}, threads, &rasters);
  total.runs.insert(total.runs.end(), second.runs.begin(), second.runs.end());
  total.runCount += second.runCount;
  // The counts are sums over both passes, so a building outlined in each counts twice.
  total.outlines += second.outlines;
  total.shortRuns += second.shortRuns;
  total.twoSidedRuns += second.twoSidedRuns;
  total.roughRuns += second.roughRuns;
  total.lowRuns += second.lowRuns;
  total.lengthM += second.lengthM;
  total.cellsToRoof += second.cellsToRoof;
  total.cellsToGround += second.cellsToGround;
  total.seconds += second.seconds;
  return total;
}

}  // namespace lumetra::dense
