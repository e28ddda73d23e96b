#include "pg/ground/grid_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel_for.h"
#include "pg/ground/kd_tree.h"

namespace lumetra::pg {
namespace grid_fill_detail {

using terrain::DtmProvenance;
using terrain::HasHeight;

unsigned Threads(int32_t threads) { return base::ResolveThreadCount(threads < 1 ? 0u : static_cast<unsigned>(threads)); }

// The filters run hundreds of short passes, each started and joined anew: a
// worker is worth it only for a quarter million cells.
unsigned PassThreads(int32_t threads, size_t cells) {
  const size_t useful = std::max<size_t>(1, cells / 262144);
  return static_cast<unsigned>(std::min<size_t>(Threads(threads), useful));
}

// One row of the grid combined over the 3 x 3 cross with pick (the larger or
// the smaller of two); a neighbour outside the grid is left out.
template <typename Pick>
void CrossRow(const std::vector<float>& grid, int32_t width, int32_t height, int32_t row, float* out, Pick pick) {
  const size_t W = static_cast<size_t>(width), r = static_cast<size_t>(row);
  const float* line = &grid[r * W];
  const float* up = row > 0 ? &grid[(r - 1) * W] : line;
  const float* down = row + 1 < height ? &grid[(r + 1) * W] : line;
  for (size_t c = 0; c < W; ++c) {
    float v = pick(line[c], pick(up[c], down[c]));
    if (c > 0) v = pick(v, line[c - 1]);
    if (c + 1 < W) v = pick(v, line[c + 1]);
    out[c] = v;
  }
}

}  // namespace grid_fill_detail

bool FillGridFromNearest(std::vector<float>& grid, int32_t width, int32_t height, int32_t threads, uint64_t& holes,
                         std::string& error) {
  using namespace grid_fill_detail;
  std::vector<uint32_t> holeList;
  std::vector<KdSample> known;
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(r) * width + c;
      if (HasHeight(grid[i]))
        known.push_back({static_cast<float>(c), static_cast<float>(r), grid[i]});
      else
        holeList.push_back(static_cast<uint32_t>(i));
    }
  holes = holeList.size();
  if (holeList.empty()) return true;
  if (known.empty()) {
    error = "no cell has a height to fill from";
    return false;
  }
  KdTree tree;
  tree.Build(std::move(known), static_cast<int32_t>(Threads(threads)));
  const size_t blocks = (holeList.size() + 2047) / 2048;
  base::ParallelFor(blocks, Threads(threads), [&](size_t b) {
    const size_t end = std::min(holeList.size(), (b + 1) * 2048);
    for (size_t h = b * 2048; h < end; ++h) {
      const uint32_t i = holeList[h];
      KdQuery q;
      q.x = static_cast<float>(i % static_cast<uint32_t>(width));
      q.y = static_cast<float>(i / static_cast<uint32_t>(width));
      tree.KNearest(0, tree.size(), q);
      float sum = 0;
      for (int k = 0; k < q.found; ++k) sum += q.values[k];
      grid[i] = q.found > 0 ? sum / static_cast<float>(q.found) : std::numeric_limits<float>::quiet_NaN();
    }
  });
  return true;
}

void DilateRowCross(const std::vector<float>& grid, int32_t width, int32_t height, int32_t row, float* out) {
  grid_fill_detail::CrossRow(grid, width, height, row, out, [](float x, float y) { return std::max(x, y); });
}

void SmrfObjectMask(const std::vector<float>& z, int32_t width, int32_t height, double cell, double slope,
                    double maxWindow, int32_t threads, std::vector<uint8_t>& mask, std::vector<uint8_t>* candidate) {
  using namespace grid_fill_detail;
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  mask.assign(n, 0);
  if (candidate) candidate->assign(n, 0);
  const double span = std::ceil(maxWindow / cell - 1e-9);
  if (!(cell > 0) || !(span >= 1) || n == 0 || z.size() < n) return;
  // Once the diamond covers the grid the opening is the lowest cell
  // everywhere and stays so: larger windows flag nothing more.
  const long long windows = static_cast<long long>(std::min(span, static_cast<double>(width) + height));
  const unsigned t = std::min<unsigned>(std::max(height / 8, 1), PassThreads(threads, n));
  const size_t W = static_cast<size_t>(width);
  // One step of erosion (take the minimum) or dilation (the maximum) by the
  // 3 x 3 cross over the whole grid.
  auto crossStep = [&](const std::vector<float>& in, std::vector<float>& out, bool dilate) {
    base::ParallelFor(static_cast<size_t>(height), t, [&](size_t r) {
      const int32_t row = static_cast<int32_t>(r);
      if (dilate)
        DilateRowCross(in, width, height, row, &out[r * W]);
      else
        CrossRow(in, width, height, row, &out[r * W], [](float x, float y) { return std::min(x, y); });
    });
  };
  std::vector<float> erosion = z, nextErosion(n), previous = z, a(n), b(n);
  std::vector<float> rows(static_cast<size_t>(t) * W);  // one row of the opening per worker
  for (long long k = 1; k <= windows; ++k) {
    crossStep(erosion, nextErosion, false);
    erosion.swap(nextErosion);
    const std::vector<float>* src = &erosion;
    for (long long i = 1; i < k; ++i) {
      std::vector<float>& dst = (i % 2) ? a : b;
      crossStep(*src, dst, true);
      src = &dst;
    }
    // The k-th dilation gives the opening by the diamond of radius k, a row
    // at a time, tested against the previous opening and the surface.
    const std::vector<float>& dilated = *src;
    const float limit = static_cast<float>(slope * cell * static_cast<double>(k));
    base::ParallelForWorker(static_cast<size_t>(height), t, [&](size_t r, unsigned worker) {
      float* opening = &rows[static_cast<size_t>(worker) * W];
      DilateRowCross(dilated, width, height, static_cast<int32_t>(r), opening);
      for (size_t c = 0, i = r * W; c < W; ++c, ++i) {
        if (previous[i] - opening[c] > limit) mask[i] = 1;
        if (candidate && z[i] - opening[c] > limit) (*candidate)[i] = 1;
        previous[i] = opening[c];
      }
    });
  }
}

void DilateMaskSquare(const std::vector<uint8_t>& mask, std::vector<uint8_t>& out, int32_t width, int32_t height,
                      int32_t r, int32_t threads) {
  using namespace grid_fill_detail;
  const size_t W = static_cast<size_t>(width), H = static_cast<size_t>(height);
  std::vector<uint8_t> rows(W * H, 0);
  out.assign(W * H, 0);
  const unsigned t = Threads(threads);
  // Marks every place of one line (count places, stride apart) that lies
  // within r of a set place, sweeping forward with the last set place and
  // backward with the next one.
  auto sweep = [r](const uint8_t* in, uint8_t* o, size_t count, size_t stride) {
    long long last = -1000000;
    for (size_t k = 0; k < count; ++k) {
      if (in[k * stride]) last = static_cast<long long>(k);
      if (static_cast<long long>(k) - last <= r) o[k * stride] = 1;
    }
    long long next = 1000000;
    for (size_t k = count; k-- > 0;) {
      if (in[k * stride]) next = static_cast<long long>(k);
      if (next - static_cast<long long>(k) <= r) o[k * stride] = 1;
    }
  };
  base::ParallelFor(H, t, [&](size_t y) { sweep(&mask[y * W], &rows[y * W], W, 1); });
  base::ParallelFor(W, t, [&](size_t x) { sweep(&rows[x], &out[x], H, W); });
}

void NearestKnownIndex(const std::vector<uint8_t>& mask, int32_t width, int32_t height, int32_t threads,
                       std::vector<int64_t>& index) {
  using namespace grid_fill_detail;
  const size_t W = static_cast<size_t>(width), H = static_cast<size_t>(height);
  index.assign(W * H, -1);
  if (std::find(mask.begin(), mask.end(), 1) == mask.end()) return;
  const unsigned t = Threads(threads);
  std::vector<double> f(W * H, 1e30);
  std::vector<int32_t> nearRow(W * H, -1);
  // Along each column: the nearest set row (the smaller row on a tie).
  base::ParallelFor(W, t, [&](size_t x) {
    long long last = -1;
    for (size_t y = 0; y < H; ++y) {
      if (mask[y * W + x]) last = static_cast<long long>(y);
      if (last >= 0) {
        const double d = static_cast<double>(y) - static_cast<double>(last);
        f[y * W + x] = d * d;
        nearRow[y * W + x] = static_cast<int32_t>(last);
      }
    }
    long long next = -1;
    for (size_t y = H; y-- > 0;) {
      if (mask[y * W + x]) next = static_cast<long long>(y);
      if (next >= 0) {
        const double d = static_cast<double>(next) - static_cast<double>(y);
        if (d * d < f[y * W + x]) {
          f[y * W + x] = d * d;
          nearRow[y * W + x] = static_cast<int32_t>(next);
        }
      }
    }
  });
  // Along each row: the lower envelope of the parabolas (x - j)^2 + f(j).
  base::ParallelFor(H, t, [&](size_t y) {
    std::vector<size_t> v;
    std::vector<double> z;
    v.reserve(W);
    z.reserve(W + 1);
    const double* fr = &f[y * W];
    for (size_t q = 0; q < W; ++q) {
      if (fr[q] >= 1e30) continue;
      while (!v.empty()) {
        const size_t p = v.back();
        const double s = ((fr[q] + static_cast<double>(q * q)) - (fr[p] + static_cast<double>(p * p))) /
                         (2.0 * (static_cast<double>(q) - static_cast<double>(p)));
        if (s <= z[v.size() - 1]) {
          v.pop_back();
          z.pop_back();
          continue;
        }
        v.push_back(q);
        z.push_back(s);
        break;
      }
      if (v.empty()) {
        v.push_back(q);
        z.assign(1, -1e300);
      }
    }
    if (v.empty()) return;
    z.push_back(1e300);
    size_t k = 0;
    for (size_t x = 0; x < W; ++x) {
      while (z[k + 1] < static_cast<double>(x)) ++k;
      const size_t col = v[k];
      index[y * W + x] = static_cast<int64_t>(nearRow[y * W + col]) * static_cast<int64_t>(W) +
                         static_cast<int64_t>(col);
    }
  });
}

bool FillDtmHoles(terrain::GroundDtmRaster& raster, int32_t threads, std::string& error,
                  const std::function<void(float)>& progress, const std::atomic<bool>* cancel) {
  using namespace grid_fill_detail;
  const int32_t Wi = raster.width, Hi = raster.height;
  const size_t W = static_cast<size_t>(std::max(Wi, 0)), H = static_cast<size_t>(std::max(Hi, 0));
  std::vector<uint8_t> known(W * H, 0);
  size_t c0 = W, c1 = 0, r0 = H, r1 = 0;
  bool any = false;
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x)
      if (HasHeight(raster.heights[y * W + x])) {
        known[y * W + x] = 1;
        any = true;
        c0 = std::min(c0, x), c1 = std::max(c1, x), r0 = std::min(r0, y), r1 = std::max(r1, y);
      }
  if (H < 1 || !any) {
    error = "no known cell to fill from";
    return false;
  }
  const int32_t r = std::max(1, static_cast<int32_t>(std::ceil(1.0 / std::max(raster.cellSize, 1e-6) - 1e-9)));
  std::vector<uint8_t> near;
  DilateMaskSquare(known, near, Wi, Hi, r, threads);
  std::vector<uint8_t>& prov = raster.provenance;
  prov.assign(W * H, static_cast<uint8_t>(DtmProvenance::Filled));
  const uint8_t outside = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  // The empty region reaching the border, flooded through cells that lie
  // farther than one metre from every measured cell.
  std::vector<size_t> stack;
  auto seed = [&](size_t i) {
    if (!known[i] && !near[i] && prov[i] != outside) {
      prov[i] = outside;
      stack.push_back(i);
    }
  };
  for (size_t x = 0; x < W; ++x) seed(x), seed((H - 1) * W + x);
  for (size_t y = 0; y < H; ++y) seed(y * W), seed(y * W + W - 1);
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const size_t x = i % W, y = i / W;
    if (x > 0) seed(i - 1);
    if (x + 1 < W) seed(i + 1);
    if (y > 0) seed(i - W);
    if (y + 1 < H) seed(i + W);
  }
  std::vector<uint8_t> outsideMask(W * H), grown;
  for (size_t i = 0; i < W * H; ++i) outsideMask[i] = prov[i] == outside;
  DilateMaskSquare(outsideMask, grown, Wi, Hi, r, threads);
  for (size_t i = 0; i < W * H; ++i) {
    if (grown[i] && !known[i]) prov[i] = outside;
    if (known[i]) prov[i] = static_cast<uint8_t>(DtmProvenance::Measured);
  }
  std::vector<int64_t> nearest;
  NearestKnownIndex(known, Wi, Hi, threads, nearest);
  const size_t bw = c1 - c0 + 1, bh = r1 - r0 + 1;
  std::vector<float> a(bw * bh), b;
  std::vector<uint8_t> empty(bw * bh);
  for (size_t y = 0; y < bh; ++y)
    for (size_t x = 0; x < bw; ++x) {
      const size_t i = (y + r0) * W + x + c0;
      empty[y * bw + x] = !known[i];
      a[y * bw + x] = known[i] ? raster.heights[i] : raster.heights[static_cast<size_t>(nearest[i])];
    }
  b = a;
  // Jacobi rounds on a team of one worker per 16 box rows at most, each on its
  // own band of rows: round i reads grids[i % 2] and writes the other, and the
  // barrier after it lets the next round read the neighbour bands. Worker 0
  // alone looks at the caller's cancel flag and reports progress, before the
  // first barrier of a round; every worker reads the decision after it, so
  // the team leaves as a whole.
  constexpr int kRounds = 300;
  std::vector<float>* grids[2] = {&a, &b};
  std::atomic<bool> cancelled{false};
  const unsigned t = std::min<unsigned>(static_cast<unsigned>(std::max<size_t>(bh / 16, 1)), Threads(threads));
  base::RunTeam(t, [&](unsigned worker, unsigned size, std::barrier<>& meet) {
    const size_t y0 = worker * bh / size, y1 = (worker + 1) * bh / size;
    for (int it = 0; it < kRounds; ++it) {
      if (worker == 0) {
        if (cancel && cancel->load()) cancelled = true;
        if (progress && it % 10 == 0) progress(static_cast<float>(it) / static_cast<float>(kRounds));
      }
      meet.arrive_and_wait();
      if (cancelled.load()) return;
      const std::vector<float>& from = *grids[it % 2];
      std::vector<float>& to = *grids[(it + 1) % 2];
      for (size_t y = y0; y < y1; ++y)
        for (size_t x = 0; x < bw; ++x) {
          if (!empty[y * bw + x]) continue;
          double sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const long long yy =
                  std::clamp<long long>(static_cast<long long>(y) + dy, 0, static_cast<long long>(bh) - 1);
              const long long xx =
                  std::clamp<long long>(static_cast<long long>(x) + dx, 0, static_cast<long long>(bw) - 1);
              sum += from[static_cast<size_t>(yy) * bw + static_cast<size_t>(xx)];
            }
          to[y * bw + x] = static_cast<float>(sum / 9.0);
        }
      meet.arrive_and_wait();
    }
  });
  if (cancelled.load()) {
    error = "cancelled";
    return false;
  }
  const std::vector<float>& relaxed = *grids[kRounds % 2];
  base::ParallelFor(H, Threads(threads), [&](size_t y) {
    const size_t by = std::clamp(y, r0, r1) - r0;
    for (size_t x = 0; x < W; ++x) raster.heights[y * W + x] = relaxed[by * bw + (std::clamp(x, c0, c1) - c0)];
  });
  return true;
}

}  // namespace lumetra::pg
