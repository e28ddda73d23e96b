/*
 * Cleans a gridded ground model: it empties or marks raised pieces, widens an object mask, fills
 * holes and smooths heights. The public functions keep no state between calls; they meet in the
 * raster's heights and in its provenance, which says whether a cell was measured, filled or
 * extrapolated. Clearing islands, the membrane and the search for raised ground give up without
 * provenance, while the ring fill rebuilds it from the heights alone. Emptied cells stay without a
 * height until a later fill. One flood fill serves both the island and the wall tests, and area
 * filtering does the work of the relief smoothing.
 */
#include "pg/ground/dtm_cleanup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/parallel_for.h"
#include "pg/ground/grid_fill.h"

namespace lumetra::pg {

using terrain::DtmProvenance;
using terrain::GroundDtmRaster;
using terrain::HasHeight;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stack flood of the 8-connected components of the cells where member is
// true, numbered 1, 2, ... in raster order of their first cell.
struct Components {
  // One entry per grid cell, 0 for a cell that is no member.
  std::vector<int32_t> label;
  struct Info {
    uint64_t cells = 0;
    // Inclusive bounding box in columns (c0..c1) and rows (r0..r1), so that callers can scan one
    // component without walking the whole grid.
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  };
  std::vector<Info> info;  // info[label - 1]
};

// Calls visit once for each member cell as it leaves the stack. The component's entry is appended
// to out.info only after its flood ends, so visit must not look up info for the id it is given.
template <typename Member, typename Visit>
void LabelComponents(int32_t W, int32_t H, const Member& member, Components& out, const Visit& visit) {
  out.label.assign(static_cast<size_t>(W) * H, 0);
  out.info.clear();
  std::vector<int64_t> stack;
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c < W; ++c) {
      const int64_t seed = static_cast<int64_t>(r) * W + c;
      if (out.label[seed] || !member(seed)) continue;
      const int32_t id = static_cast<int32_t>(out.info.size()) + 1;
      Components::Info info;
      info.c0 = info.c1 = c;
      info.r0 = info.r1 = r;
      out.label[seed] = id;
      stack.push_back(seed);
      while (!stack.empty()) {
        const int64_t i = stack.back();
        stack.pop_back();
        const int32_t rr = static_cast<int32_t>(i / W), cc = static_cast<int32_t>(i % W);
        ++info.cells;
        info.c0 = std::min(info.c0, cc);
        info.c1 = std::max(info.c1, cc);
        info.r0 = std::min(info.r0, rr);
        info.r1 = std::max(info.r1, rr);
        visit(id, i, rr, cc);
        for (int32_t dr = -1; dr <= 1; ++dr)
          for (int32_t dc = -1; dc <= 1; ++dc) {
            const int32_t nr = rr + dr, nc = cc + dc;
            if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= H || nc >= W) continue;
            const int64_t j = static_cast<int64_t>(nr) * W + nc;
            if (out.label[j] || !member(j)) continue;
            // The label is set on pushing, not on popping; otherwise a cell with several labelled
            // neighbours would be stacked and counted more than once.
            out.label[j] = id;
            stack.push_back(j);
          }
      }
      out.info.push_back(info);
    }
}

}  // namespace

// Splits the measured cells into flat pieces separated by steep relief, takes the largest piece as
// the ground, and empties each other piece of sufficient size whose rim stands above the cells
// around it. Returns the number of heights removed and sets islands to the number of pieces.
// Provenance entries are left as they were, so an emptied cell is recognised by its missing
// height.
uint64_t ClearRaisedIslands(GroundDtmRaster& raster, const RaisedIslandLimits& lim, uint64_t& islands) {
  islands = 0;
  const int32_t W = raster.width, H = raster.height;
  if (!raster.HasProvenance() || W <= 0 || H <= 0) return 0;
  const size_t n = static_cast<size_t>(W) * H;
  if (raster.heights.size() != n) return 0;
  const double c = raster.cellSize;
  const std::vector<float>& z = raster.heights;
  std::vector<uint8_t> measured(n);
  for (size_t i = 0; i < n; ++i)
    measured[i] = raster.provenance[i] == static_cast<uint8_t>(DtmProvenance::Measured) && HasHeight(z[i]);

  // Local relief over a square window of measured cells: a row pass, then a
  // column pass over the row results.
  const int32_t r = std::max<int32_t>(1, static_cast<int32_t>(std::lround(4.0 / c)) / 2);
  // Cells without a measured neighbour in the row window keep -inf and +inf, which are neutral in
  // the column pass. The half width r is 4 at c = 0.5 (8 / 2), a window of 9 cells, and never
  // falls below 1.
  std::vector<float> rowMax(n, -kInf), rowMin(n, kInf);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      float hi = -kInf, lo = kInf;
      for (int32_t k = std::max(0, x - r); k <= std::min(W - 1, x + r); ++k) {
        const size_t j = static_cast<size_t>(y) * W + k;
        if (!measured[j]) continue;
        hi = std::max(hi, z[j]);
        lo = std::min(lo, z[j]);
      }
      rowMax[static_cast<size_t>(y) * W + x] = hi;
      rowMin[static_cast<size_t>(y) * W + x] = lo;
    }
  std::vector<uint8_t> steep(n, 0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      if (!measured[i]) continue;
      float hi = -kInf, lo = kInf;
      for (int32_t k = std::max(0, y - r); k <= std::min(H - 1, y + r); ++k) {
        hi = std::max(hi, rowMax[static_cast<size_t>(k) * W + x]);
        lo = std::min(lo, rowMin[static_cast<size_t>(k) * W + x]);
      }
      // The cell itself is measured and lies in its own window, so hi and lo are finite here.
      // Steep cells belong to no piece, which is what cuts a roof or deck off from the ground
      // below it.
      steep[i] = static_cast<double>(hi) - static_cast<double>(lo) > lim.reliefLimit;
    }
  std::vector<float>().swap(rowMax);
  std::vector<float>().swap(rowMin);

  Components comps;
  LabelComponents(W, H, [&](int64_t i) { return measured[i] && !steep[i]; }, comps,
                  [](int32_t, int64_t, int32_t, int32_t) {});
  // A single piece is the ground itself and leaves nothing to compare. Among pieces of equal size
  // the first in raster order is the ground.
  if (comps.info.size() < 2) return 0;
  size_t groundIndex = 0;
  for (size_t k = 1; k < comps.info.size(); ++k)
    if (comps.info[k].cells > comps.info[groundIndex].cells) groundIndex = k;

  const uint64_t minCells = static_cast<uint64_t>(std::ceil(lim.minArea / (c * c)));
  const int32_t passes = std::max<int32_t>(1, static_cast<int32_t>(std::lround(lim.wallWidth / c)));
  std::vector<uint8_t> islandMask(n, 0);
  std::vector<uint8_t> mask, before;
  std::vector<float> edge, ring;
  for (size_t k = 0; k < comps.info.size(); ++k) {
    const Components::Info& info = comps.info[k];
    if (k == groundIndex || info.cells < minCells) continue;
    const int32_t id = static_cast<int32_t>(k) + 1;
    // The window leaves room for the wall passes, the two ring passes and one spare cell. It is
    // cut short only at the raster border, so a component cell on the window's edge is also on the
    // raster's edge and rightly counts as rim.
    const int32_t x0 = std::max(0, info.c0 - passes - 3), x1 = std::min(W - 1, info.c1 + passes + 3);
    const int32_t y0 = std::max(0, info.r0 - passes - 3), y1 = std::min(H - 1, info.r1 + passes + 3);
    const int32_t ww = x1 - x0 + 1, wh = y1 - y0 + 1;
    auto global = [&](int32_t lx, int32_t ly) { return static_cast<size_t>(ly + y0) * W + (lx + x0); };
    mask.assign(static_cast<size_t>(ww) * wh, 0);
    edge.clear();
    auto inComp = [&](int32_t lx, int32_t ly) {
      return lx >= 0 && ly >= 0 && lx < ww && ly < wh && comps.label[global(lx, ly)] == id;
    };
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx) {
        if (comps.label[global(lx, ly)] != id) continue;
        mask[static_cast<size_t>(ly) * ww + lx] = 1;
        if (!inComp(lx - 1, ly) || !inComp(lx + 1, ly) || !inComp(lx, ly - 1) || !inComp(lx, ly + 1))
          edge.push_back(z[global(lx, ly)]);
      }
    // One pass of four-neighbour growth into the cells accept allows; the
    // number of cells added.
    auto grow = [&](const auto& accept, const auto& added) {
      // Neighbours are tested against this snapshot. Testing the mask being written would let one
      // sweep run on through cells it has just added, and a pass would no longer be one cell wide.
      before = mask;
      uint64_t count = 0;
      for (int32_t ly = 0; ly < wh; ++ly)
        for (int32_t lx = 0; lx < ww; ++lx) {
          const size_t li = static_cast<size_t>(ly) * ww + lx;
          if (before[li]) continue;
          const bool touches = (lx > 0 && before[li - 1]) || (lx + 1 < ww && before[li + 1]) ||
                               (ly > 0 && before[li - ww]) || (ly + 1 < wh && before[li + ww]);
          if (!touches || !accept(global(lx, ly))) continue;
          mask[li] = 1;
          ++count;
          added(lx, ly);
        }
      return count;
    };
    // Takes the steep or unmeasured cells of the wall into the island, so that they are emptied
    // with it. Flat measured cells are not accepted, which keeps the growth out of neighbouring
    // pieces. With wallWidth 1.5 and c = 0.5 it goes 3 cells at most.
    for (int32_t pass = 0; pass < passes; ++pass)
      if (grow([&](size_t g) { return steep[g] || !measured[g]; }, [](int32_t, int32_t) {}) == 0) break;
    // This copy is what gets emptied; the ring passes below go on widening mask over cells that
    // are only sampled.
    const std::vector<uint8_t> grown = mask;
    ring.clear();
    for (int pass = 0; pass < 2; ++pass)
      grow([](size_t) { return true; },
           [&](int32_t lx, int32_t ly) {
             const size_t g = global(lx, ly);
             if (measured[g] && comps.label[g] != id) ring.push_back(z[g]);
           });
    // With fewer than five measured ring cells the piece is not judged and stays.
    if (ring.size() < 5 || edge.empty()) continue;
    const size_t mid = edge.size() / 2;
    std::nth_element(edge.begin(), edge.begin() + static_cast<std::ptrdiff_t>(mid), edge.end());
    const double m = edge[mid];
    uint64_t lower = 0, higher = 0;
    for (float h : ring) {
      const double d = m - static_cast<double>(h);
      lower += d > lim.raiseHeight;
      // The rim's median m is compared with each ring height. For m = 12 a ring cell at 12.6 gives
      // d = -0.6 and counts as higher, while one at 11 gives d = 1 and counts as lower only if
      // raiseHeight is below 1.
      higher += d < -0.5;
    }
    const double count = static_cast<double>(ring.size());
    if (static_cast<double>(lower) / count < lim.raisedShare || static_cast<double>(higher) / count > lim.higherShare)
      continue;
    // The island is only marked here. z refers to the raster's own heights, so emptying cells
    // inside the loop would take rim and ring samples away from the islands judged later.
    ++islands;
    for (int32_t ly = 0; ly < wh; ++ly)
      for (int32_t lx = 0; lx < ww; ++lx)
        if (grown[static_cast<size_t>(ly) * ww + lx]) islandMask[global(lx, ly)] = 1;
  }
  uint64_t emptied = 0;
  for (size_t i = 0; i < n; ++i)
    if (islandMask[i] && HasHeight(raster.heights[i])) {
      raster.heights[i] = kNaN;
      ++emptied;
    }
  return emptied;
}

// Solves for the filled cells so that each becomes the mean of its edge neighbours that have a
// height, with all other heights held fixed, using conjugate gradients without a stored matrix.
// Returns false only when there is no provenance; a size mismatch, nothing to solve and a
// cancelled run all return true with the heights unchanged.
bool MembraneFill(GroundDtmRaster& raster, int32_t threads, int32_t maxIterations, double tolerance,
                  const std::function<void(float)>& progress, const std::atomic<bool>* cancel) {
  if (!raster.HasProvenance()) return false;
  const int32_t W = raster.width, H = raster.height;
  const size_t cells = raster.heights.size();
  if (W <= 0 || H <= 0 || cells != static_cast<size_t>(W) * H) return true;
  std::vector<uint8_t> freeMask(cells, 0);
  std::vector<uint32_t> freeCells;
  for (size_t i = 0; i < cells; ++i)
    if (raster.provenance[i] == static_cast<uint8_t>(DtmProvenance::Filled) && HasHeight(raster.heights[i])) {
      freeMask[i] = 1;
      freeCells.push_back(static_cast<uint32_t>(i));
    }
  const size_t n = freeCells.size();
  if (n == 0) return true;
  const unsigned T = base::ResolveThreadCount(threads < 1 ? 0u : static_cast<unsigned>(threads));
  // Small systems stay on the calling thread: starting workers four times per
  // iteration would cost more than the work.
  const unsigned workers = n < 65536 ? 1u : T;
  const size_t chunks = std::min<size_t>(8 * static_cast<size_t>(std::max(T, 1u)), n);
  // Since chunks never exceeds n, no chunk is empty, and the last one ends exactly at n. For n =
  // 10 and 8 chunks the starts are 0, 1, 2, 3, 5, 6, 7, 8.
  auto chunkBegin = [&](size_t k) { return static_cast<size_t>(static_cast<uint64_t>(k) * n / chunks); };
  auto forChunks = [&](const std::function<void(size_t, size_t)>& body) {
    base::ParallelFor(chunks, workers, [&](size_t k) { body(chunkBegin(k), chunkBegin(k + 1)); });
  };
  std::vector<double> partial(chunks);
  // x and p span the whole grid so that neighbours can be read by cell index; diag, b, r and q
  // hold one entry per free cell, in the order of freeCells.
  std::vector<double> x(cells, 0.0), p(cells, 0.0), diag(n), b(n), r(n), q(n);
  // Starting from the heights already filled in leaves less to correct, and gives a cell with no
  // usable neighbour its value.
  for (size_t k = 0; k < n; ++k) x[freeCells[k]] = raster.heights[freeCells[k]];
  const float* heights = raster.heights.data();
  auto neighbours = [&](uint32_t i, const auto& use) {
    const int32_t row = static_cast<int32_t>(i / static_cast<uint32_t>(W));
    const int32_t col = static_cast<int32_t>(i % static_cast<uint32_t>(W));
    if (col > 0) use(i - 1);
    if (col + 1 < W) use(i + 1);
    if (row > 0) use(i - static_cast<uint32_t>(W));
    if (row + 1 < H) use(i + static_cast<uint32_t>(W));
  };
  forChunks([&](size_t a, size_t e) {
    for (size_t k = a; k < e; ++k) {
      double d = 0, rhs = 0;
      neighbours(freeCells[k], [&](uint32_t j) {
        // An empty neighbour is left out of both sides, so no height flows across that edge. A
        // cell with fixed neighbours at 10 and 12, one free neighbour u and one empty one gets d =
        // 3 and rhs = 22, that is 3v - u = 22. With no neighbour at all the row is zero and the
        // height stays as it was.
        if (!HasHeight(heights[j])) return;
        d += 1;
        if (!freeMask[j]) rhs += heights[j];
      });
      diag[k] = d;
      b[k] = rhs;
    }
  });
  // out = A v at the free cells.
  auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
    forChunks([&](size_t a, size_t e) {
      for (size_t k = a; k < e; ++k) {
        const uint32_t i = freeCells[k];
        double s = diag[k] * v[i];
        neighbours(i, [&](uint32_t j) {
          if (freeMask[j]) s -= v[j];
        });
        out[k] = s;
      }
    });
  };
  // The sum of term(k) over the free cells, added chunk by chunk in order so
  // that the result does not depend on the scheduling.
  auto total = [&](const auto& term) {
    base::ParallelFor(chunks, workers, [&](size_t k) {
      double s = 0;
      for (size_t i = chunkBegin(k); i < chunkBegin(k + 1); ++i) s += term(i);
      partial[k] = s;
    });
    double s = 0;
    for (double v : partial) s += v;
    return s;
  };
  apply(x, q);
  forChunks([&](size_t a, size_t e) {
    for (size_t k = a; k < e; ++k) {
      r[k] = b[k] - q[k];
      p[freeCells[k]] = r[k];
    }
  });
  double rr = total([&](size_t k) { return r[k] * r[k]; });
  const double rr0 = rr;
  const double bb = total([&](size_t k) { return b[k] * b[k]; });
  // Both sides are squared norms: the loop ends once the residual is at most tolerance times the
  // length of b. The floor of 1e-30 keeps the limit above zero when b is all zero and tolerance is
  // not.
  const double eps = tolerance * tolerance * std::max(1e-30, bb);
  const double scale = (rr0 > eps && eps > 0) ? std::log(rr0 / eps) : 0.0;
  for (int32_t it = 0; it < maxIterations && rr > eps; ++it) {
    if (cancel && cancel->load()) {
      // Going back to the starting heights makes the write-back below change nothing, so no
      // half-converged surface is left behind.
      for (size_t k = 0; k < n; ++k) x[freeCells[k]] = raster.heights[freeCells[k]];
      break;
    }
    if (progress && it % 10 == 0) {
      // Progress is measured on the logarithm of the residual: with rr0 = 1 and eps = 1e-8, rr =
      // 1e-4 is half way. The share of iterations used acts as a lower bound.
      const double f = (scale > 0 && rr > 0) ? std::log(rr0 / rr) / scale : 0.0;
      progress(static_cast<float>(std::clamp(std::max(f, static_cast<double>(it) / maxIterations), 0.0, 1.0)));
    }
    apply(p, q);
    const double pq = total([&](size_t k) { return p[freeCells[k]] * q[k]; });
    // Written as a negation so that NaN stops the loop as well as zero. The division below needs a
    // positive value.
    if (!(pq > 0)) break;
    const double alpha = rr / pq;
    forChunks([&](size_t a, size_t e) {
      for (size_t k = a; k < e; ++k) {
        x[freeCells[k]] += alpha * p[freeCells[k]];
        r[k] -= alpha * q[k];
      }
    });
    const double rrNext = total([&](size_t k) { return r[k] * r[k]; });
    const double beta = rrNext / rr;
    forChunks([&](size_t a, size_t e) {
      for (size_t k = a; k < e; ++k) p[freeCells[k]] = r[k] + beta * p[freeCells[k]];
    });
    rr = rrNext;
  }
  for (size_t k = 0; k < n; ++k) raster.heights[freeCells[k]] = static_cast<float>(x[freeCells[k]]);
  return true;
}

// The greatest distance, in cells between centres, from a set cell to its nearest unset cell. A 5
// x 5 block with unset cells around it gives 3. An empty mask gives 0 and a completely set one
// 1e9. Space outside the grid does not count as unset, so a caller who wants the border to act as
// an edge must pad the mask.
double MaxInnerDistance(const std::vector<uint8_t>& mask, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<uint8_t> unset(n);
  bool anySet = false;
  for (size_t i = 0; i < n; ++i) {
    unset[i] = !mask[i];
    anySet |= mask[i] != 0;
  }
  if (!anySet) return 0;
  std::vector<int64_t> nearest;
  NearestKnownIndex(unset, width, height, 1, nearest);
  double best = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    if (nearest[i] < 0) return 1e9;  // no unset cell at all
    const double dx = static_cast<double>(static_cast<int64_t>(i % width) - nearest[i] % width);
    const double dy = static_cast<double>(static_cast<int64_t>(i / width) - nearest[i] / width);
    best = std::max(best, dx * dx + dy * dy);
  }
  return std::sqrt(best);
}

// Adds to objectMask the candidate cells of those components that have a large enough area, a
// mostly steep outline, a compact shape and no long stretch where the height passes gently into
// the surroundings. counts is reset first, even when the arguments are then turned down for their
// sizes.
void WallGate(const std::vector<float>& fineMax, int32_t ratio, int32_t W, int32_t H, double c, int32_t threads,
              const std::vector<uint8_t>& candidate, std::vector<uint8_t>& objectMask, const std::vector<float>& zmin,
              const WallGateLimits& lim, WallGateCounts& counts) {
  counts = WallGateCounts{};
  if (W <= 0 || H <= 0 || ratio < 1 || !(c > 0)) return;
  const size_t n = static_cast<size_t>(W) * H;
  const int64_t FW = static_cast<int64_t>(ratio) * W, FH = static_cast<int64_t>(ratio) * H;
  if (objectMask.size() != n || candidate.size() != n || zmin.size() != n ||
      fineMax.size() != static_cast<size_t>(FW * FH))
    return;

  // Steep coarse cells: one fine cell of 45 degrees or more. Central
  // differences inside, one-sided ones at the border; a NaN neighbour gives a
  // NaN slope, which is never steep. A fine grid one cell across has no slope
  // along that axis.
  std::vector<uint8_t> steep(n, 0);
  const double d = c / ratio;
  const unsigned T = base::ResolveThreadCount(threads < 1 ? 0u : static_cast<unsigned>(threads));
  auto Z = [&](int64_t x, int64_t y) { return static_cast<double>(fineMax[static_cast<size_t>(y * FW + x)]); };
  auto slope = [d](int64_t i, int64_t count, const auto& at) {
    if (count < 2) return 0.0;
    if (i == 0) return (at(1) - at(0)) / d;
    if (i == count - 1) return (at(i) - at(i - 1)) / d;
    return (at(i + 1) - at(i - 1)) / (2 * d);
  };
  // Work is split by coarse rows, and each task writes only its own row of steep, so no locking is
  // needed. With d = 0.5, fine heights 0 and 1 on either side of a cell give a slope of 1 / (2 *
  // 0.5) = 1, just steep.
  base::ParallelFor(static_cast<size_t>(H), T, [&](size_t row) {
    for (int64_t y = static_cast<int64_t>(row) * ratio; y < static_cast<int64_t>(row + 1) * ratio; ++y)
      for (int64_t x = 0; x < FW; ++x) {
        const double gx = slope(x, FW, [&](int64_t k) { return Z(k, y); });
        const double gy = slope(y, FH, [&](int64_t k) { return Z(x, k); });
        if (std::hypot(gx, gy) >= 1.0) steep[row * W + static_cast<size_t>(x / ratio)] = 1;
      }
  });

  auto isCandidate = [&](int64_t i) { return objectMask[i] || candidate[i]; };
  struct Edge {
    uint64_t boundary = 0, steepBoundary = 0;
  };
  std::vector<Edge> edges;
  Components comps;
  // Existing objects and candidates are flooded together, so a candidate touching an object is
  // judged as part of it. As the flood is 8-connected, a neighbour that is a candidate always
  // belongs to the same component, and asking isCandidate is enough to find the outline before
  // labelling is complete.
  LabelComponents(W, H, isCandidate, comps, [&](int32_t id, int64_t i, int32_t r, int32_t col) {
    // The component's info entry does not exist yet during the flood, so the edge counts grow here
    // with the first visit of each id.
    if (static_cast<size_t>(id) > edges.size()) edges.resize(id);
    bool boundary = false;
    for (int32_t dr = -1; dr <= 1 && !boundary; ++dr)
      for (int32_t dc = -1; dc <= 1; ++dc) {
        const int32_t nr = r + dr, nc = col + dc;
        if (nr < 0 || nc < 0 || nr >= H || nc >= W || !isCandidate(static_cast<int64_t>(nr) * W + nc)) {
          boundary = true;
          break;
        }
      }
    if (!boundary) return;
    ++edges[id - 1].boundary;
    edges[id - 1].steepBoundary += steep[i];
  });

  // The cells within 1.5, in the units of c, of an outline cell: 3 at c = 0.5. The 1e-9 saves a
  // quotient that rounding has put just below a whole number.
  const int32_t R = std::max<int32_t>(1, static_cast<int32_t>(std::floor(1.5 / c + 1e-9)));
  std::vector<int32_t> accepted;
  std::vector<uint8_t> local, gentle;
  std::vector<int64_t> stack;
  for (size_t k = 0; k < comps.info.size(); ++k) {
    const Components::Info& info = comps.info[k];
    const int32_t id = static_cast<int32_t>(k) + 1;
    const double area = static_cast<double>(info.cells) * c * c;
    if (area < 100.0) continue;
    ++counts.components;
    const Edge& e = edges[k];
    // This rejection has no counter of its own; it is what remains of components after accepted,
    // rejectedElongated and rejectedGentle are taken away.
    if (e.boundary == 0 ||
        static_cast<double>(e.steepBoundary) / static_cast<double>(e.boundary) < lim.minSteepShare)
      continue;
    if (lim.maxElongation > 0) {
      // One unset cell is added on every side. Without it a component filling its bounding box
      // would have no unset cell to measure to.
      const int32_t bw = info.c1 - info.c0 + 3, bh = info.r1 - info.r0 + 3;
      local.assign(static_cast<size_t>(bw) * bh, 0);
      for (int32_t r = info.r0; r <= info.r1; ++r)
        for (int32_t col = info.c0; col <= info.c1; ++col)
          if (comps.label[static_cast<size_t>(r) * W + col] == id)
            local[static_cast<size_t>(r - info.r0 + 1) * bw + (col - info.c0 + 1)] = 1;
      const double thickness = 2 * MaxInnerDistance(local, bw, bh) * c;
      // Area over the squared thickness: a block of 10 x 40 cells at c = 1 has an inner distance
      // of 5, a thickness of 10 and an elongation of 400 / 100 = 4. A square gives about 1.
      const double elongation = thickness > 0 ? area / (thickness * thickness) : 1e30;
      if (elongation > lim.maxElongation) {
        ++counts.rejectedElongated;
        continue;
      }
    }
    if (lim.gentleEdge > 0) {
      const int32_t bw = info.c1 - info.c0 + 1, bh = info.r1 - info.r0 + 1;
      gentle.assign(static_cast<size_t>(bw) * bh, 0);
      auto inComp = [&](int32_t r, int32_t col) {
        return r >= 0 && col >= 0 && r < H && col < W && comps.label[static_cast<size_t>(r) * W + col] == id;
      };
      for (int32_t r = info.r0; r <= info.r1; ++r)
        for (int32_t col = info.c0; col <= info.c1; ++col) {
          if (!inComp(r, col)) continue;
          bool interior = true;
          for (int32_t dr = -1; dr <= 1 && interior; ++dr)
            for (int32_t dc = -1; dc <= 1; ++dc)
              if (!inComp(r + dr, col + dc)) {
                interior = false;
                break;
              }
          if (interior) continue;
          const double own = zmin[static_cast<size_t>(r) * W + col];
          bool isGentle = false;
          for (int32_t dr = -R; dr <= R && !isGentle; ++dr)
            for (int32_t dc = -R; dc <= R; ++dc) {
              if (static_cast<double>(dr * dr + dc * dc) * c * c > 2.250000001) continue;
              const int32_t nr = r + dr, nc = col + dc;
              if (nr < 0 || nc < 0 || nr >= H || nc >= W || inComp(nr, nc)) continue;
              const size_t j = static_cast<size_t>(nr) * W + nc;
              // The negated comparison also skips neighbours whose difference is NaN or infinite,
              // so a cell without a low height cannot make an edge gentle. Cells of other objects
              // are skipped because they are not ground.
              if (objectMask[j] || !(std::fabs(static_cast<double>(zmin[j]) - own) <= 0.5)) continue;
              isGentle = true;
              break;
            }
          if (isGentle) gentle[static_cast<size_t>(r - info.r0) * bw + (col - info.c0)] = 1;
        }
      // The longest 8-connected run of gentle-edge cells.
      uint64_t longest = 0;
      for (size_t seed = 0; seed < gentle.size(); ++seed) {
        if (gentle[seed] != 1) continue;
        uint64_t run = 0;
        // The value 2 marks a cell as already taken, so each cell enters one run only.
        gentle[seed] = 2;
        stack.assign(1, static_cast<int64_t>(seed));
        while (!stack.empty()) {
          const int64_t i = stack.back();
          stack.pop_back();
          ++run;
          const int32_t r = static_cast<int32_t>(i / bw), col = static_cast<int32_t>(i % bw);
          for (int32_t dr = -1; dr <= 1; ++dr)
            for (int32_t dc = -1; dc <= 1; ++dc) {
              const int32_t nr = r + dr, nc = col + dc;
              if (nr < 0 || nc < 0 || nr >= bh || nc >= bw) continue;
              const size_t j = static_cast<size_t>(nr) * bw + nc;
              if (gentle[j] != 1) continue;
              gentle[j] = 2;
              stack.push_back(static_cast<int64_t>(j));
            }
        }
        longest = std::max(longest, run);
      }
      // The run's length is its number of cells times c, with diagonal steps counted like straight
      // ones: 12 cells at c = 0.5 make 6.
      if (static_cast<double>(longest) * c >= lim.gentleEdge) {
        ++counts.rejectedGentle;
        continue;
      }
    }
    ++counts.accepted;
    accepted.push_back(id);
  }
  // objectMask is changed only after every component has been judged. The gentle-edge test reads
  // it, and earlier additions would make the outcome depend on the order of the components.
  for (int32_t id : accepted) {
    const Components::Info& info = comps.info[static_cast<size_t>(id) - 1];
    for (int32_t r = info.r0; r <= info.r1; ++r)
      for (int32_t col = info.c0; col <= info.c1; ++col) {
        const size_t i = static_cast<size_t>(r) * W + col;
        if (comps.label[i] != id || objectMask[i]) continue;
        objectMask[i] = 1;
        ++counts.cellsAdded;
      }
  }
}

// Rebuilds provenance and closes holes from their rims inwards, one ring of cells per pass, each
// new height being the mean of up to eight neighbours. Holes wider than twice the number of passes
// keep an empty core with provenance 0. With no passes only the measured cells are marked.
void FillHolesByRings(GroundDtmRaster& raster, int32_t passes) {
  const int32_t W = raster.width, H = raster.height;
  const size_t n = raster.heights.size();
  raster.provenance.assign(n, 0);
  if (W <= 0 || H <= 0 || n != static_cast<size_t>(W) * H) return;
  for (size_t i = 0; i < n; ++i)
    if (HasHeight(raster.heights[i])) raster.provenance[i] = static_cast<uint8_t>(DtmProvenance::Measured);
  // Empty cells connected to the border through empty cells (edge
  // neighbours), one bit per cell.
  std::vector<bool> border(n, false);
  // The flood crosses edges only, so a hole that meets the outer empty area just at a corner
  // counts as enclosed and is later marked Filled, not Extrapolated.
  std::vector<size_t> stack;
  auto seed = [&](int32_t c, int32_t r) {
    const size_t i = static_cast<size_t>(r) * W + c;
    if (!border[i] && !HasHeight(raster.heights[i])) {
      border[i] = true;
      stack.push_back(i);
    }
  };
  for (int32_t c = 0; c < W; ++c) seed(c, 0), seed(c, H - 1);
  for (int32_t r = 0; r < H; ++r) seed(0, r), seed(W - 1, r);
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const int32_t r = static_cast<int32_t>(i / W), c = static_cast<int32_t>(i % W);
    if (c > 0) seed(c - 1, r);
    if (c + 1 < W) seed(c + 1, r);
    if (r > 0) seed(c, r - 1);
    if (r + 1 < H) seed(c, r + 1);
  }
  for (int32_t pass = 0; pass < passes; ++pass) {
    // Means are taken from the previous pass and written to a copy. Writing in place would let new
    // heights feed the next cells of the same sweep, drawing the fill along the scan direction.
    std::vector<float> next = raster.heights;
    uint64_t filled = 0;
    for (int32_t r = 0; r < H; ++r)
      for (int32_t c = 0; c < W; ++c) {
        const size_t i = static_cast<size_t>(r) * W + c;
        if (HasHeight(raster.heights[i])) continue;
        double sum = 0;
        int count = 0;
        for (int32_t dr = -1; dr <= 1; ++dr)
          for (int32_t dc = -1; dc <= 1; ++dc) {
            const int32_t rr = r + dr, cc = c + dc;
            if (rr < 0 || cc < 0 || rr >= H || cc >= W) continue;
            const float v = raster.heights[static_cast<size_t>(rr) * W + cc];
            if (!HasHeight(v)) continue;
            sum += v;
            ++count;
          }
        if (count == 0) continue;
        next[i] = static_cast<float>(sum / count);
        raster.provenance[i] =
            static_cast<uint8_t>(border[i] ? DtmProvenance::Extrapolated : DtmProvenance::Filled);
        ++filled;
      }
    raster.heights.swap(next);
    if (filled == 0) break;
  }
}

// Lowers every peak of fewer than minCells edge-connected cells to the level at which it joins a
// large enough area. It builds a tree of nested level sets by union-find. In one row, 1 5 7 1 with
// minCells 2 becomes 1 5 5 1, and with minCells 3 becomes 1 1 1 1.
void AreaFilter(std::vector<int64_t>& values, int32_t W, int32_t H, int64_t minCells) {
  if (W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * H;
  if (values.size() != n) return;
  std::vector<int64_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int64_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return values[a] > values[b]; });
  constexpr int64_t kNone = -1;
  // parent holds the tree of levels, link the shortcuts used to find a root. They are kept apart
  // because the path compression in find would destroy the tree.
  std::vector<int64_t> parent(n, kNone), link(n, kNone), area(n, 0);
  auto find = [&](int64_t x) {
    int64_t root = x;
    while (link[root] != root) root = link[root];
    while (link[x] != root) {
      const int64_t next = link[x];
      link[x] = root;
      x = next;
    }
    return root;
  };
  // Cells come from high to low, so each neighbour already in the tree is at least as high as p,
  // and p becomes the root above which their areas add up.
  for (int64_t p : order) {
    parent[p] = link[p] = p;
    area[p] = 1;
    const int32_t r = static_cast<int32_t>(p / W), c = static_cast<int32_t>(p % W);
    const int64_t neighbours[4] = {c > 0 ? p - 1 : kNone, c + 1 < W ? p + 1 : kNone, r > 0 ? p - W : kNone,
                                   r + 1 < H ? p + W : kNone};
    for (int64_t q : neighbours) {
      if (q == kNone || link[q] == kNone) continue;
      const int64_t root = find(q);
      if (root == p) continue;
      parent[root] = p;
      link[root] = p;
      area[p] += area[root];
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int64_t p = *it, q = parent[p];
    // Going from the root outwards, each cell is pointed at the one cell that stands for its
    // parent's level, and whose area covers that whole level.
    if (values[q] == values[parent[q]]) parent[p] = parent[q];
  }
  std::vector<int64_t> out(values);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int64_t p = *it, q = parent[p];
    // The same order ensures that out[q] is final before p copies it. The root has itself as
    // parent and keeps its value.
    if (q != p && (values[p] == values[q] || area[p] < minCells)) out[p] = out[q];
  }
  values.swap(out);
}

// Removes bumps and then pits smaller than area, on heights rounded to steps of 0.05, and returns
// the number of cells changed. Empty cells take part at the lowest height but are never given one.
uint64_t FlattenSmallRelief(GroundDtmRaster& raster, double area) {
  const int32_t W = raster.width, H = raster.height;
  const double c = raster.cellSize;
  if (!(area > 0) || raster.heights.empty() || W <= 0 || H <= 0 || !(c > 0)) return 0;
  const size_t n = static_cast<size_t>(W) * H;
  if (raster.heights.size() != n) return 0;
  float lowest = kInf;
  for (float h : raster.heights)
    if (HasHeight(h)) lowest = std::min(lowest, h);
  if (!HasHeight(lowest)) return 0;
  std::vector<int64_t> q(n);
  for (size_t i = 0; i < n; ++i) {
    const float h = HasHeight(raster.heights[i]) ? raster.heights[i] : lowest;
    // A height of 12.34 becomes step 247. Whole steps let the filter compare levels for exact
    // equality.
    q[i] = std::lround(static_cast<double>(h) / 0.05);
  }
  int64_t minCells = std::llround(area / (c * c));
  // At one cell the filter changes nothing. An area of 10 at c = 0.5 gives 40 cells.
  if (minCells < 2) minCells = 1;
  AreaFilter(q, W, H, minCells);
  // Negated, pits become peaks, and the same filter fills them.
  for (int64_t& v : q) v = -v;
  AreaFilter(q, W, H, minCells);
  for (int64_t& v : q) v = -v;
  const bool withProvenance = raster.provenance.size() == n;
  uint64_t changed = 0;
  for (size_t i = 0; i < n; ++i) {
    const float h = raster.heights[i];
    if (!HasHeight(h)) continue;
    const double f = static_cast<double>(q[i]) * 0.05;
    // A difference below half a step is only rounding, so the exact height stays: 12.34 against
    // step 247 (12.35) is kept, against step 240 (12.0) it is replaced.
    if (std::fabs(f - static_cast<double>(h)) < 0.025) continue;
    raster.heights[i] = static_cast<float>(f);
    if (withProvenance && raster.provenance[i] == static_cast<uint8_t>(DtmProvenance::Measured))
      raster.provenance[i] = static_cast<uint8_t>(DtmProvenance::Filled);
    ++changed;
  }
  return changed;
}

// Marks measured pieces whose median height above the filled-in main ground exceeds height. The
// raster itself is not changed. An empty result also stands for a single piece or none raised, so
// callers must look at error to tell a failure on missing provenance from finding nothing.
std::vector<uint8_t> FindRaisedCityGround(const GroundDtmRaster& raster, int32_t threads, double height,
                                          double stepTolerance, uint64_t& pieces, uint64_t& cells, std::string& error,
                                          const std::function<void(float)>& progress,
                                          const std::atomic<bool>* cancel) {
  pieces = cells = 0;
  error.clear();
  const int32_t W = raster.width, H = raster.height;
  const size_t n = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  if (!raster.HasProvenance() || n == 0 || raster.heights.size() != n) {
    error = "the ground model has no provenance after the first fill";
    return {};
  }
  const std::vector<float>& z = raster.heights;
  auto measured = [&](size_t i) {
    return raster.provenance[i] == static_cast<uint8_t>(DtmProvenance::Measured) && HasHeight(z[i]);
  };
  // Pieces joined by small steps between neighbours (eight of them).
  std::vector<int32_t> label(n, 0);
  std::vector<uint64_t> count;
  std::vector<size_t> stack;
  for (size_t seed = 0; seed < n; ++seed) {
    if (label[seed] || !measured(seed)) continue;
    const int32_t id = static_cast<int32_t>(count.size()) + 1;
    uint64_t popped = 0;
    label[seed] = id;
    stack.assign(1, seed);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      ++popped;
      const int32_t r = static_cast<int32_t>(i / W), c = static_cast<int32_t>(i % W);
      for (int32_t dr = -1; dr <= 1; ++dr)
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t rr = r + dr, cc = c + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= H || cc >= W) continue;
          const size_t j = static_cast<size_t>(rr) * W + cc;
          // The tolerance applies from neighbour to neighbour, not across the piece: with 0.3,
          // cells at 10.0, 10.25 and 10.5 form one piece. A ramp of small steps therefore joins a
          // raised deck to the street.
          if (label[j] || !measured(j) ||
              !(std::fabs(static_cast<double>(z[j]) - static_cast<double>(z[i])) <= stepTolerance))
            continue;
          label[j] = id;
          stack.push_back(j);
        }
    }
    count.push_back(popped);
  }
  if (count.size() < 2) return {};
  const int32_t mainGround =
      static_cast<int32_t>(std::max_element(count.begin(), count.end()) - count.begin()) + 1;

  // The street level alone, filled over the whole model.
  GroundDtmRaster reference;
  reference.valid = true;
  reference.originX = raster.originX;
  reference.originY = raster.originY;
  reference.cellSize = raster.cellSize;
  reference.width = W;
  reference.height = H;
  // Only the largest piece goes into the reference. Leaving the raised pieces in would pull the
  // filled surface up towards them and hide their height.
  reference.heights.assign(n, kNaN);
  for (size_t i = 0; i < n; ++i)
    if (label[i] == mainGround) reference.heights[i] = z[i];
  if (!FillDtmHoles(reference, threads, error, progress, cancel)) return {};

  std::vector<std::vector<double>> above(count.size());
  for (size_t i = 0; i < n; ++i)
    if (label[i] && label[i] != mainGround && HasHeight(reference.heights[i]))
      above[static_cast<size_t>(label[i]) - 1].push_back(static_cast<double>(z[i]) - reference.heights[i]);
  std::vector<uint8_t> flagged(count.size(), 0);
  for (size_t k = 0; k < above.size(); ++k) {
    std::vector<double>& d = above[k];
    if (d.empty()) continue;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The median
    // keeps a few odd cells from deciding for the whole piece.
    if (d[d.size() / 2] > height) {
      flagged[k] = 1;
      ++pieces;
    }
  }
  if (pieces == 0) return {};
  std::vector<uint8_t> mask(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (label[i] && flagged[static_cast<size_t>(label[i]) - 1]) {
      mask[i] = 1;
      ++cells;
    }
  return mask;
}

}  // namespace lumetra::pg
