/*
 * Closes small holes in the ground on a plan grid instead of working on the points directly. Base
 * points are sorted into cells, each cell gets a low height or is marked raised against a coarser
 * ground grid, and the empty cells are flood-filled into components, of which the small ones are
 * accepted. Accepted cells take a starting height from the ground around them and are then
 * averaged with their neighbours. Cells remember a source point by index, so weak points are
 * compacted out and the indices renumbered before new points copy colours and views from those
 * sources.
 */
#include "tools/densor/solid/ground_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/vec3.h"
#include "tools/densor/solid/point_cleaning.h"

namespace lumetra::dense {

namespace {

// A cell is ground when height is a number, raised when its points stand too high, and empty
// otherwise. value is the membrane height and matters only where fill is set. source is the index
// of the point that lends its colour and views, or -1. inside stays 1 when no polygon applies.
struct GapCell {
  float height = std::numeric_limits<float>::quiet_NaN();
  float value = std::numeric_limits<float>::quiet_NaN();
  std::int64_t source = -1;
  std::uint8_t raised = 0, inside = 1, fill = 0;
};

}  // namespace

// The early exits leave the set unchanged. filled is written only when there are cells to fill, so
// otherwise the caller keeps what it passed in. A return of 0 can still come with removed above 0.
std::int64_t FillGroundGaps(VoxelPoints& set, double cell, double groundGap, double sampleSpacing,
                            const Polygon2& polygon, FilledGroundGrid& filled, std::int64_t& removed) {
  using base::Vec3;
  // Reset before the first exit, so a refused call does not leave an old count behind.
  removed = 0;
  const size_t n = set.positions.size();
  const auto K = static_cast<size_t>(std::max(0, set.viewsPerPoint));
  // The negated comparison also refuses a NaN cell. With no views per point K is 0, and views must
  // then be empty.
  if (n == 0 || !(cell > 0) || set.weak.size() != n || set.views.size() != n * K) return 0;
  const bool hasSynthetic = set.synthetic.size() == n;
  // Base points are neither weak nor synthetic. Only they define the ground, so points laid by an
  // earlier fill do not support a new one.
  auto isBase = [&](size_t i) { return set.weak[i] == 0 && !(hasSynthetic && set.synthetic[i] != 0); };

  GroundGrid ground;
  ground.cell = 2.0;
  {
    std::vector<Vec3> base;
    for (size_t i = 0; i < n; ++i)
      if (isBase(i)) base.push_back(set.positions[i]);
    if (!BuildGroundGrid(ground, base)) return 0;
  }

  double lo[2], hi[2];
  PlanBounds(set.positions, lo, hi);
  // The extra cell takes in the points on the upper edge: an extent of 11.75 with 1 m cells gives
  // 11 + 1 = 12.
  const double wd = std::floor((hi[0] - lo[0]) / cell) + 1, hd = std::floor((hi[1] - lo[1]) / cell) + 1;
  // Checked in double before the casts to int. Both factors are at least 1, so a product within
  // the limit means each fits an int; NaN fails the test too.
  if (!(wd * hd <= 200'000'000.0)) return 0;
  const int W = static_cast<int>(wd), H = static_cast<int>(hd);
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(H);
  auto cellOf = [&](double x, double y) {
    // The inner clamp runs in double because casting an out-of-range double to int is undefined;
    // the outer one brings the value wd itself back to the last column.
    const int c = std::clamp(static_cast<int>(std::clamp((x - lo[0]) / cell, 0.0, wd)), 0, W - 1);
    const int r = std::clamp(static_cast<int>(std::clamp((y - lo[1]) / cell, 0.0, hd)), 0, H - 1);
    return static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
  };

  // Base points per cell as (height, index), in a counting-sort layout.
  std::vector<std::uint32_t> start(cells + 1, 0);
  // Counts go one slot ahead, so that after the running sum cell k owns the range from start[k] to
  // start[k + 1]. Counts of 2, 0, 3 become 0, 2, 2, 5.
  for (size_t i = 0; i < n; ++i)
    if (isBase(i)) ++start[cellOf(set.positions[i].x, set.positions[i].y) + 1];
  for (size_t k = 0; k < cells; ++k) start[k + 1] += start[k];
  std::vector<std::pair<float, std::int64_t>> lists(start[cells]);
  {
    // A copy serves as the write cursors, since start is still needed to find the ranges.
    std::vector<std::uint32_t> put(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i)
      if (isBase(i)) {
        const size_t k = cellOf(set.positions[i].x, set.positions[i].y);
        lists[put[k]++] = {static_cast<float>(set.positions[i].z), static_cast<std::int64_t>(i)};
      }
  }
  std::vector<GapCell> grid(cells);
  const bool usePolygon = polygon.size() >= 3;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const size_t k = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
      const double cx = lo[0] + (c + 0.5) * cell, cy = lo[1] + (r + 0.5) * cell;
      GapCell& g = grid[k];
      if (usePolygon) g.inside = AreaContains(polygon, cx, cy) ? 1 : 0;
      const size_t b = start[k], e = start[k + 1];
      if (b == e) continue;
      auto first = lists.begin() + static_cast<std::ptrdiff_t>(b);
      // Takes the height a tenth of the way up: the second lowest of 16 points, or the lowest when
      // there are fewer than ten. Pairs compare by index after height, so ties are settled the
      // same way each time.
      auto nth = first + static_cast<std::ptrdiff_t>((e - b) / 10);
      std::nth_element(first, nth, lists.begin() + static_cast<std::ptrdiff_t>(e));
      // The cell is ground if this height is less than 1 m above the coarse grid. A NaN difference
      // fails the comparison and marks the cell raised.
      if (nth->first - ground.HeightAt(cx, cy) < 1.0f) {
        g.height = nth->first;
        g.source = nth->second;
      } else {
        g.raised = 1;
      }
    }
  // Swapping with a temporary frees the memory, which clear would not have to do. The cells
  // already hold the indices they need.
  std::vector<std::pair<float, std::int64_t>>().swap(lists);
  std::vector<std::uint32_t>().swap(start);

  // The gap in whole cells, rounded up and at least 1: 2.5 m with 1 m cells allows 3.
  const int maxGap = std::max(1, static_cast<int>(std::ceil(groundGap / cell)));
  auto hasHeight = [&](const GapCell& g) { return !std::isnan(g.height); };
  auto isHole = [&](const GapCell& g) { return !hasHeight(g) && !g.raised && g.inside; };
  const int dc[4] = {1, -1, 0, 0}, dr[4] = {0, 0, 1, -1};

  // Enclosed holes small enough and touching the ground more than obstacles.
  std::vector<std::uint8_t> visited(cells, 0);
  std::vector<size_t> component, stack;
  std::vector<size_t> fillCells;
  for (size_t k0 = 0; k0 < cells; ++k0) {
    if (visited[k0] || !isHole(grid[k0])) continue;
    component.clear();
    stack.assign(1, k0);
    visited[k0] = 1;
    // Contacts are counted per cell edge, so a ground cell bordering two cells of the hole counts
    // twice.
    std::int64_t groundContacts = 0, blocked = 0;
    int cMin = W, cMax = -1, rMin = H, rMax = -1;
    while (!stack.empty()) {
      const size_t k = stack.back();
      stack.pop_back();
      component.push_back(k);
      const int c = static_cast<int>(k % static_cast<size_t>(W)), r = static_cast<int>(k / static_cast<size_t>(W));
      cMin = std::min(cMin, c), cMax = std::max(cMax, c), rMin = std::min(rMin, r), rMax = std::max(rMax, r);
      for (int d = 0; d < 4; ++d) {
        const int c2 = c + dc[d], r2 = r + dr[d];
        if (c2 < 0 || c2 >= W || r2 < 0 || r2 >= H) {
          // The edge of the grid counts as an obstacle, which keeps holes open to the outside from
          // passing as enclosed.
          ++blocked;
          continue;
        }
        const size_t k2 = static_cast<size_t>(r2) * static_cast<size_t>(W) + static_cast<size_t>(c2);
        const GapCell& g = grid[k2];
        if (hasHeight(g)) {
          ++groundContacts;
        } else if (g.raised || !g.inside) {
          ++blocked;
        } else if (!visited[k2]) {
          // Marked when pushed, not when popped; otherwise a cell reached from two sides would
          // enter the component twice.
          visited[k2] = 1;
          stack.push_back(k2);
        }
      }
    }
    // A free 3 x 3 hole has 12 ground contacts and none blocked. Walled on three sides it has 3
    // against 9 and is rejected. The size limit applies to the bounding box along each axis, not
    // to the area.
    if (groundContacts >= blocked && cMax - cMin + 1 <= maxGap && rMax - rMin + 1 <= maxGap)
      for (size_t k : component) grid[k].fill = 1;
  }
  for (size_t k = 0; k < cells; ++k)
    if (grid[k].fill) fillCells.push_back(k);

  // Starting values: the first ground met along each axis direction.
  for (size_t k : fillCells) {
    const int c = static_cast<int>(k % static_cast<size_t>(W)), r = static_cast<int>(k / static_cast<size_t>(W));
    double sum = 0;
    int count = 0;
    // Walks over empty cells until it meets ground, and gives up at an obstacle or the grid's
    // edge. An accepted hole is at most maxGap cells wide, so maxGap steps are enough to leave it.
    for (int d = 0; d < 4; ++d)
      for (int s = 1; s <= maxGap; ++s) {
        const int c2 = c + s * dc[d], r2 = r + s * dr[d];
        if (c2 < 0 || c2 >= W || r2 < 0 || r2 >= H) break;
        const GapCell& g = grid[static_cast<size_t>(r2) * static_cast<size_t>(W) + static_cast<size_t>(c2)];
        if (hasHeight(g)) {
          sum += g.height;
          ++count;
          if (grid[k].source < 0) grid[k].source = g.source;
          break;
        }
        if (g.raised || !g.inside) break;
      }
    if (count > 0) grid[k].value = static_cast<float>(sum / count);
  }

  // Relaxation towards the mean of the neighbours, the ground held fixed.
  auto valueOf = [&](const GapCell& g) { return hasHeight(g) ? g.height : (g.fill ? g.value : g.height); };
  // New values go to separate buffers, so a pass reads only the previous pass and the result does
  // not depend on the order of the cells.
  std::vector<float> next(fillCells.size());
  std::vector<std::int64_t> nextSource(fillCells.size());
  // A fixed number of passes without a convergence test: a gap of 3 cells gets 12.
  for (int it = 0; !fillCells.empty() && it < 4 * maxGap; ++it) {
    for (size_t j = 0; j < fillCells.size(); ++j) {
      const size_t k = fillCells[j];
      const int c = static_cast<int>(k % static_cast<size_t>(W)), r = static_cast<int>(k / static_cast<size_t>(W));
      double sum = 0;
      int count = 0;
      std::int64_t source = grid[k].source;
      for (int d = 0; d < 4; ++d) {
        const int c2 = c + dc[d], r2 = r + dr[d];
        if (c2 < 0 || c2 >= W || r2 < 0 || r2 >= H) continue;
        const GapCell& g = grid[static_cast<size_t>(r2) * static_cast<size_t>(W) + static_cast<size_t>(c2)];
        const float v = valueOf(g);
        // Raised, outside and unfilled cells give NaN and are left out of the mean, so a wall next
        // to the hole does not pull the surface up.
        if (!std::isnan(v)) sum += v, ++count;
        // A cell that saw no ground along the axes takes over a neighbour's source, which spreads
        // one cell per pass.
        if (source < 0 && g.source >= 0) source = g.source;
      }
      next[j] = count > 0 ? static_cast<float>(sum / count) : grid[k].value;
      nextSource[j] = source;
    }
    for (size_t j = 0; j < fillCells.size(); ++j) {
      grid[fillCells[j]].value = next[j];
      grid[fillCells[j]].source = nextSource[j];
    }
  }

  // Weak points sunk more than half a metre under the ground go.
  std::vector<std::uint8_t> keep(n, 1);
  for (size_t i = 0; i < n; ++i) {
    if (!set.weak[i]) continue;
    const GapCell& g = grid[cellOf(set.positions[i].x, set.positions[i].y)];
    // Stays NaN over raised and unfilled cells, where there is no ground to compare with and weak
    // points are kept.
    const float ref = hasHeight(g) ? g.height : (g.fill ? g.value : std::numeric_limits<float>::quiet_NaN());
    if (!std::isnan(ref) && set.positions[i].z < static_cast<double>(ref) - 0.5) {
      keep[i] = 0;
      ++removed;
    }
  }
  if (removed > 0) {
    std::vector<std::int64_t> newIndex(n, -1);
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!keep[i]) continue;
      newIndex[i] = static_cast<std::int64_t>(m);
      // m never runs ahead of i, so compacting in place does not overwrite a point that is still
      // to be read.
      set.positions[m] = set.positions[i];
      if (set.colours.size() == n) set.colours[m] = set.colours[i];
      if (hasSynthetic) set.synthetic[m] = set.synthetic[i];
      set.weak[m] = set.weak[i];
      for (size_t s = 0; s < K; ++s) set.views[m * K + s] = set.views[i * K + s];
      ++m;
    }
    set.positions.resize(m);
    if (set.colours.size() == n) set.colours.resize(m);
    if (hasSynthetic) set.synthetic.resize(m);
    set.weak.resize(m);
    set.views.resize(m * K);
    // Sources are base points and so never weak, which means none was removed and each one has a
    // new index.
    for (GapCell& g : grid)
      if (g.source >= 0) g.source = newIndex[static_cast<size_t>(g.source)];
  }
  if (fillCells.empty()) return 0;

  filled.originX = lo[0];
  filled.originY = lo[1];
  filled.cell = cell;
  filled.width = W;
  filled.height = H;
  filled.heights.assign(cells, std::numeric_limits<float>::quiet_NaN());
  // Samples per cell side, from 1 to 8: a 1 m cell at 0.25 m spacing gets 4, so 16 points, while
  // 0.1 m would need 10 and is held to 8. The floor of 0.001 keeps a zero spacing from dividing.
  const int C = std::min(8, std::max(1, static_cast<int>(std::ceil(cell / std::max(0.001, sampleSpacing)))));
  const size_t before = set.positions.size();
  const bool colours = set.colours.size() == before;
  // Without flags so far, the existing points get 0 first, so that the flags appended below line
  // up with their points.
  if (!hasSynthetic) set.synthetic.assign(before, 0);
  for (size_t k : fillCells) {
    const GapCell& g = grid[k];
    if (std::isnan(g.value) || g.source < 0) continue;
    const int c = static_cast<int>(k % static_cast<size_t>(W)), r = static_cast<int>(k / static_cast<size_t>(W));
    filled.heights[k] = g.value;
    // Off the grid, or where a neighbour has no height, the cell's own value stands in, so no NaN
    // enters the interpolation.
    auto valueAt = [&](int cc, int rr) {
      if (cc < 0 || cc >= W || rr < 0 || rr >= H) return static_cast<double>(g.value);
      const float v = valueOf(grid[static_cast<size_t>(rr) * static_cast<size_t>(W) + static_cast<size_t>(cc)]);
      return std::isnan(v) ? static_cast<double>(g.value) : static_cast<double>(v);
    };
    // Kept as an index because the appends below may reallocate the vectors.
    const auto src = static_cast<size_t>(g.source);
    for (int a = 0; a < C; ++a)
      for (int b = 0; b < C; ++b) {
        // In these coordinates whole numbers are cell centres. For c = 5, C = 4 and a = 0, u is
        // 4.625: the sample blends columns 4 and 5 with weight 0.625 on column 5, and lands at
        // 5.125 cells from the origin.
        const double u = c + (a + 0.5) / C - 0.5, v = r + (b + 0.5) / C - 0.5;
        const int c0 = static_cast<int>(std::floor(u)), r0 = static_cast<int>(std::floor(v));
        const double fu = u - c0, fv = v - r0;
        const double z = (1 - fu) * (1 - fv) * valueAt(c0, r0) + fu * (1 - fv) * valueAt(c0 + 1, r0) +
                         (1 - fu) * fv * valueAt(c0, r0 + 1) + fu * fv * valueAt(c0 + 1, r0 + 1);
        set.positions.push_back({lo[0] + (u + 0.5) * cell, lo[1] + (v + 0.5) * cell, z});
        if (colours) set.colours.push_back(set.colours[src]);
        set.synthetic.push_back(1);
        set.weak.push_back(0);
        for (size_t s = 0; s < K; ++s) set.views.push_back(set.views[src * K + s]);
      }
  }
  return static_cast<std::int64_t>(set.positions.size() - before);
}

}  // namespace lumetra::dense
