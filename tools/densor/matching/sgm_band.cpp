#include "tools/densor/matching/sgm_band.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/parallel_for.h"

namespace lumetra::dense {

// BuildBtPlanes into an existing record, reusing its storage when the size holds.
void FillBtPlanes(const uint8_t* raster, int width, int height, int cap, bool mirrored, BtPlanes& planes);
// FillBtPlanes in two steps: the storage, then the rows yBegin .. yEnd - 1
// (each row reads only the raster), so row ranges can be filled side by side.
void SizeBtPlanes(int width, int height, BtPlanes& planes);
void FillBtRows(const uint8_t* raster, int width, int height, int cap, bool mirrored, int yBegin, int yEnd,
                BtPlanes& planes);
// The census codes of rows yBegin .. yEnd - 1 into out (width x height codes).
void CensusRows(const uint8_t* raster, int width, int height, int yBegin, int yEnd, uint64_t* out);

namespace {

// Sixteen signed 16-bit lanes; the compiler maps them onto the widest vector
// unit the function is built for.
typedef int16_t V16 __attribute__((vector_size(32)));
typedef uint8_t U16 __attribute__((vector_size(16)));

constexpr int16_t kFar = 16383;  // out-of-band path cost
constexpr int16_t kNone = -16;

inline V16 Load(const int16_t* p) {
  V16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(int16_t* p, V16 v) { std::memcpy(p, &v, sizeof v); }
inline U16 LoadU(const uint8_t* p) {
  U16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V16 Wide(U16 v) { return __builtin_convertvector(v, V16); }
inline V16 Splat(int value) { return V16{} + static_cast<int16_t>(value); }
inline U16 SplatU(uint8_t value) { return U16{} + value; }
inline V16 Min(V16 a, V16 b) { return a < b ? a : b; }
inline U16 MinU(U16 a, U16 b) { return a < b ? a : b; }
inline U16 MaxU(U16 a, U16 b) { return a > b ? a : b; }
inline U16 SubSat(U16 a, U16 b) { return MaxU(a, b) - b; }
inline int16_t Reduce(V16 v) {
  v = Min(v, __builtin_shuffle(v, V16{8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}));
  v = Min(v, __builtin_shuffle(v, V16{4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11}));
  v = Min(v, __builtin_shuffle(v, V16{2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13}));
  v = Min(v, __builtin_shuffle(v, V16{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}));
  return v[0];
}

struct Normalised {
  int n, h, p1, p2, uniqueness, lrDiff, cap, adaptive;
  bool census;
};

Normalised Normalise(const SgmParams& p) {
  Normalised q{};
  q.n = p.numDisparities;
  q.h = std::max(1, p.blockSize / 2);
  q.p1 = p.p1 <= 0 ? 2 : p.p1;
  q.p2 = p.p2 <= 0 ? 5 : p.p2;
  q.p2 = std::max(q.p2, q.p1 + 1);
  q.uniqueness = p.uniquenessRatio < 0 ? 10 : p.uniquenessRatio;
  q.lrDiff = p.disp12MaxDiff <= 0 ? 1 : p.disp12MaxDiff;
  q.cap = std::max(15, p.preFilterCap) | 1;
  q.adaptive = p.adaptiveP2;
  q.census = p.useCensus;
  return q;
}

// Everything a run over a range of rows reads.
struct Job {
  const uint8_t* left;
  const uint8_t* right;
  int width, height, xStart;
  const int16_t* band;
  Normalised q;
  const BtPlanes* btLeft;
  const BtPlanes* btRight;  // mirrored
  const uint64_t* censusLeft;
  const uint64_t* censusRight;
  bool constantBand;
};

// Adds the BT pixel cost (plane 0 + plane 1 / 4) of left pixel (x, y) against
// the right pixels at columns x - s - k, k = 0 .. n-1, into acc, or stores it
// there (kAdd false). A pixel cost saturates at 255, so a byte row holds it.
#define LUMETRA_HOT __attribute__((always_inline)) inline

// The pixel costs of disparities k .. k + lanes - 1 (U: 16 or 32 byte lanes),
// with `left` the splatted value, lower and upper of both left planes and
// v0, lo0, hi0 the right row's plane-0 arrays (plane 1 a plane further).
template <typename U>
LUMETRA_HOT U PixelCostLanes(const U* left, const uint8_t* v0, const uint8_t* lo0, const uint8_t* hi0,
                             size_t planeSize, int k) {
  const auto load = [](const uint8_t* p) __attribute__((always_inline)) {
    U v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto max = [](U a, U b) __attribute__((always_inline)) { return a > b ? a : b; };
  const auto min = [](U a, U b) __attribute__((always_inline)) { return a < b ? a : b; };
  const auto subSat = [&](U a, U b) __attribute__((always_inline)) { return max(a, b) - b; };
  U bt[2];
  for (int p = 0; p < 2; ++p) {
    const size_t at = p * planeSize + k;
    const U vR = load(v0 + at), loR = load(lo0 + at), hiR = load(hi0 + at);
    const U uL = left[3 * p], loL = left[3 * p + 1], hiL = left[3 * p + 2];
    bt[p] = min(max(subSat(uL, hiR), subSat(loR, uL)), max(subSat(vR, hiL), subSat(loL, vR)));
  }
  // Byte arithmetic saturates: with a cap above 63 plane 0 alone reaches 2 x cap,
  // and the sum of the two terms stops at 255 instead of wrapping round.
  const U sum = bt[0] + (bt[1] >> 2);
  return sum | reinterpret_cast<U>(sum < bt[0]);
}

template <bool kAdd, typename Acc>
LUMETRA_HOT void AddPixelCost(const Job& job, int x, int y, int s, Acc* acc, int count = 0) {
  typedef uint8_t U32 __attribute__((vector_size(32)));
  const BtPlanes& L = *job.btLeft;
  const BtPlanes& R = *job.btRight;
  const size_t planeSize = static_cast<size_t>(job.width) * job.height;
  const size_t li = static_cast<size_t>(y) * job.width + x;
  const size_t ri = static_cast<size_t>(y) * job.width + (job.width - 1 - (x - s));
  const int n = count > 0 ? count : job.q.n;
  const uint8_t bytes[6] = {L.value[li], L.lower[li], L.upper[li], L.value[planeSize + li], L.lower[planeSize + li],
                            L.upper[planeSize + li]};
  const uint8_t* v0 = R.value.data() + ri;
  const uint8_t* lo0 = R.lower.data() + ri;
  const uint8_t* hi0 = R.upper.data() + ri;
  int k = 0;
  if constexpr (sizeof(Acc) == 1) {
    // A byte row takes 32 disparities at a time.
    static_assert(!kAdd);
    U32 left[6];
    for (int i = 0; i < 6; ++i) left[i] = U32{} + bytes[i];
    for (; k + 32 <= n; k += 32) {
      const U32 sum = PixelCostLanes(left, v0, lo0, hi0, planeSize, k);
      std::memcpy(acc + k, &sum, sizeof sum);
    }
  }
  U16 left[6];
  for (int i = 0; i < 6; ++i) left[i] = SplatU(bytes[i]);
  for (; k < n; k += 16) {
    const U16 sum = PixelCostLanes(left, v0, lo0, hi0, planeSize, k);
    if constexpr (sizeof(Acc) == 1) {
      std::memcpy(acc + k, &sum, sizeof sum);
    } else {
      const V16 wide = __builtin_convertvector(sum, V16);
      Store(acc + k, kAdd ? Load(acc + k) + wide : wide);
    }
  }
}

// Working buffers of one run, sized once.
struct Buffers {
  std::vector<int16_t> cost;       // W' x n
  std::vector<int16_t> sum;        // W' x n
  std::vector<int16_t> prevL, curL;  // top-to-bottom path, W' x n each
  std::vector<int16_t> prevMin, curMin, prevBand;
  std::vector<int16_t> neighbour;  // horizontal path slots
  std::vector<uint32_t> rightMatch;
  // BT fast path (one band start for the raster): pixel-cost rows by raster
  // row, their vertical window sums.
  std::vector<std::vector<uint8_t>> pixelRows;
  std::vector<int> pixelRowOf;
  std::vector<int16_t> column;  // W' x n
  std::vector<const uint8_t*> window;
  // Per-pixel bands: the vertical window sums of each column over the
  // disparities its neighbours' bands cover (W' x 2n), from columnLow on.
  std::vector<int16_t> bandColumns;
  std::vector<int> columnLow;
  int columnRow = -2;  // the raster row whose vertical sums `column` holds
};

// What a thread keeps between matches of the same shape.
struct Scratch {
  Buffers buffers;
  size_t shape[4] = {0, 0, 0, 0};
  BtPlanes btLeft, btRight;
};
thread_local Scratch tScratch;

LUMETRA_HOT void FillPixelRow(const Job& job, int y, int s, uint8_t* row) {
  const int w = job.width - job.xStart, n = job.q.n;
  for (int j = 0; j < w; ++j) AddPixelCost<false>(job, job.xStart + j, y, s, row + static_cast<size_t>(j) * n);
}

// Cost C of row y for every matched pixel.
LUMETRA_HOT void RowCost(const Job& job, int y, Buffers& b) {
  const int w = job.width - job.xStart, n = job.q.n, h = job.q.h;
  const int16_t* bandRow = job.band + static_cast<size_t>(y) * w;
  const V16 bias = Splat(job.q.p2);
  if (job.q.census) {
    const uint64_t* cl = job.censusLeft + static_cast<size_t>(y) * job.width;
    const uint64_t* cr = job.censusRight + static_cast<size_t>(y) * job.width;
    for (int j = 0; j < w; ++j) {
      const int x = job.xStart + j, s = bandRow[j];
      const uint64_t c = cl[x];
      int16_t* out = b.cost.data() + static_cast<size_t>(j) * n;
      for (int k = 0; k < n; ++k) out[k] = static_cast<int16_t>(job.q.p2 + 16 * __builtin_popcountll(c ^ cr[x - s - k]));
    }
    return;
  }
  if (job.constantBand) {
    const int s = bandRow[0];
    const int rows = 2 * h + 1, ring = rows + 1;
    const size_t wn = static_cast<size_t>(w) * n;
    // Pixel-cost rows of the window (and the one that just left it), computed
    // once per raster row.
    for (int dy = -h - 1; dy <= h; ++dy) {
      if (dy == -h - 1 && b.columnRow != y - 1) continue;
      const int yy = std::clamp(y + dy, 0, job.height - 1);
      const int slot = yy % ring;
      if (b.pixelRowOf[slot] != yy) {
        FillPixelRow(job, yy, s, b.pixelRows[slot].data());
        b.pixelRowOf[slot] = yy;
      }
    }
    int16_t* column = b.column.data();
    if (b.columnRow == y - 1) {
      // Vertical window sums carried from the row above: the entering row in,
      // the leaving row out (clamped rows repeat, so the rule holds at the edges).
      const uint8_t* in = b.pixelRows[std::clamp(y + h, 0, job.height - 1) % ring].data();
      const uint8_t* out = b.pixelRows[std::clamp(y - h - 1, 0, job.height - 1) % ring].data();
      for (size_t i = 0; i < wn; i += 16) {
        Store(column + i, Load(column + i) + Wide(LoadU(in + i)) - Wide(LoadU(out + i)));
      }
    } else {
      std::vector<const uint8_t*>& window = b.window;
      window.resize(rows);
      for (int dy = -h; dy <= h; ++dy) window[dy + h] = b.pixelRows[std::clamp(y + dy, 0, job.height - 1) % ring].data();
      for (size_t i = 0; i < wn; i += 16) {
        V16 acc = Wide(LoadU(window[0] + i));
        for (int r = 1; r < rows; ++r) acc += Wide(LoadU(window[r] + i));
        Store(column + i, acc);
      }
    }
    b.columnRow = y;
    // Horizontal window sums, running along the row.
    int16_t* cost = b.cost.data();
    for (int k = 0; k < n; k += 16) {
      V16 acc{};
      for (int dx = -h; dx <= h; ++dx) acc += Load(column + static_cast<size_t>(std::clamp(dx, 0, w - 1)) * n + k);
      Store(cost + k, acc + bias);  // the bias rides along the running sums
    }
    for (int j = 1; j < w; ++j) {
      const int16_t* in = column + static_cast<size_t>(std::min(j + h, w - 1)) * n;
      const int16_t* out = column + static_cast<size_t>(std::max(j - h - 1, 0)) * n;
      const int16_t* prev = cost + static_cast<size_t>(j - 1) * n;
      int16_t* here = cost + static_cast<size_t>(j) * n;
      for (int k = 0; k < n; k += 16) Store(here + k, Load(prev + k) + Load(in + k) - Load(out + k));
    }
    return;
  }
  // Per-pixel bands. Every column gets the vertical window sums of the
  // disparities that the bands of the pixels whose windows hold it cover
  // (the union is one run when their starts differ by at most n; -1 marks a
  // column without), and each pixel adds up those of its window's columns.
  const size_t span = 2 * static_cast<size_t>(n);
  if (b.bandColumns.size() != static_cast<size_t>(w) * span) {
    b.bandColumns.assign(static_cast<size_t>(w) * span, 0);
    b.columnLow.assign(w, -1);
  }
  for (int c = 0; c < w; ++c) {
    int low = bandRow[c], high = bandRow[c];
    for (int j = std::max(0, c - h); j <= std::min(w - 1, c + h); ++j) {
      low = std::min<int>(low, bandRow[j]);
      high = std::max<int>(high, bandRow[j]);
    }
    // Whole groups of 16, widened towards the smaller disparities, whose
    // right samples lie further right, inside the row.
    const int from = high + n - ((high + n - low + 15) / 16 * 16);
    b.columnLow[c] = high - low <= n && from >= 0 ? from : -1;
    if (b.columnLow[c] < 0) continue;
    int16_t* sums = b.bandColumns.data() + static_cast<size_t>(c) * span;
    const int count = high + n - from;
    for (int dy = -h; dy <= h; ++dy) {
      const int yy = std::clamp(y + dy, 0, job.height - 1);
      if (dy == -h) {
        AddPixelCost<false>(job, job.xStart + c, yy, from, sums, count);
      } else {
        AddPixelCost<true>(job, job.xStart + c, yy, from, sums, count);
      }
    }
  }
  for (int j = 0; j < w; ++j) {
    const int s = bandRow[j];
    int16_t* out = b.cost.data() + static_cast<size_t>(j) * n;
    bool summed = true;
    for (int dx = -h; dx <= h && summed; ++dx) summed = b.columnLow[std::clamp(j + dx, 0, w - 1)] >= 0;
    if (summed) {
      for (int k = 0; k < n; k += 16) {
        V16 acc = bias;
        for (int dx = -h; dx <= h; ++dx) {
          const int c = std::clamp(j + dx, 0, w - 1);
          acc += Load(b.bandColumns.data() + static_cast<size_t>(c) * span + (s - b.columnLow[c]) + k);
        }
        Store(out + k, acc);
      }
      continue;
    }
    std::fill(out, out + n, int16_t{0});
    for (int dy = -h; dy <= h; ++dy) {
      const int yy = std::clamp(y + dy, 0, job.height - 1);
      for (int dx = -h; dx <= h; ++dx) {
        const int x = job.xStart + std::clamp(j + dx, 0, w - 1);
        AddPixelCost<true>(job, x, yy, s, out);
      }
    }
    for (int k = 0; k < n; k += 16) Store(out + k, Load(out + k) + bias);
  }
}

inline int LargePenalty(const Normalised& q, int a, int b) {
  if (q.adaptive < 1) return q.p2;
  return q.p1 + 1 + (q.adaptive * (q.p2 - q.p1 - 1)) / (q.adaptive + std::abs(a - b));
}

// One step of a path: L = C + min(Lp(k), Lp(k-1)+p1, Lp(k+1)+p1, m+P2') - (m+P2'),
// base pointing at Lp(0) already shifted by the band change, with out-of-band
// entries reading 16383. Returns the minimum.
// kSum: 1 stores L into sum as well, 2 adds it to sum, 3 adds it and puts the
// minimum of the sums into *sumLow.
template <int kSum>
LUMETRA_HOT int16_t PathStep(const int16_t* cost, const int16_t* base, int n, int p1, int mP2, int16_t* out,
                             int16_t* sum, int16_t* sumLow = nullptr) {
  const V16 vp1 = Splat(p1), vm = Splat(mP2);
  V16 low = Splat(32767), lowSum = low;
  for (int k = 0; k < n; k += 16) {
    const V16 best = Min(Min(Load(base + k), Load(base + k - 1) + vp1), Min(Load(base + k + 1) + vp1, vm));
    const V16 l = Load(cost + k) + best - vm;
    Store(out + k, l);
    if (kSum == 1) Store(sum + k, l);
    if (kSum == 2) Store(sum + k, Load(sum + k) + l);
    if (kSum == 3) {
      const V16 total = Load(sum + k) + l;
      Store(sum + k, total);
      lowSum = Min(lowSum, total);
    }
    low = Min(low, l);
  }
  if (kSum == 3) *sumLow = Reduce(lowSum);
  return Reduce(low);
}

template <int kSum>
LUMETRA_HOT int16_t RestartStep(const int16_t* cost, int n, int16_t* out, int16_t* sum, int16_t* sumLow = nullptr) {
  V16 low = Splat(32767), lowSum = low;
  for (int k = 0; k < n; k += 16) {
    const V16 l = Load(cost + k);
    Store(out + k, l);
    if (kSum == 1) Store(sum + k, l);
    if (kSum == 2) Store(sum + k, Load(sum + k) + l);
    if (kSum == 3) {
      const V16 total = Load(sum + k) + l;
      Store(sum + k, total);
      lowSum = Min(lowSum, total);
    }
    low = Min(low, l);
  }
  if (kSum == 3) *sumLow = Reduce(lowSum);
  return Reduce(low);
}

// Rows [yFirst, yEnd) are aggregated; output is written for rows >= yOut.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void RunRows(const Job& job, int yFirst, int yOut, int yEnd,
                                                               int16_t* out) {
  const int w = job.width - job.xStart, n = job.q.n;
  const Normalised& q = job.q;
  const size_t wn = static_cast<size_t>(w) * n;
  // Path costs live in padded slots of 3n + 2 entries: n + 1 entries of 16383
  // on each side of the n band entries, so a band shift of up to n in either
  // direction reads out-of-band values without a copy.
  const size_t P = 3 * static_cast<size_t>(n) + 2, mid = n + 1;
  // The buffers stay with the thread between calls of the same shape: the
  // depth stage matches many pairs per worker, and fresh pages cost more than
  // the matching of a small raster.
  Buffers& b = tScratch.buffers;
  size_t* shape = tScratch.shape;
  const size_t want[4] = {static_cast<size_t>(w), static_cast<size_t>(n), static_cast<size_t>(job.width),
                          static_cast<size_t>(!q.census && job.constantBand ? 2 * q.h + 2 : 0)};
  const size_t V = static_cast<size_t>(n) + 32;
  if (!std::equal(want, want + 4, shape)) {
    b = Buffers{};
    b.cost.resize(wn);
    b.sum.resize(wn);
    b.prevL.assign(w * V, kFar);
    b.curL.assign(w * V, kFar);
    b.prevMin.assign(w, 0);
    b.curMin.resize(w);
    b.prevBand.resize(w);
    b.neighbour.assign(4 * P, kFar);  // two horizontal slots, the all-zero start, the spare
    std::fill(b.neighbour.begin() + 2 * P + mid, b.neighbour.begin() + 2 * P + mid + n, int16_t{0});
    b.rightMatch.resize(job.width);
    if (want[3] > 0) {
      b.pixelRows.assign(want[3], std::vector<uint8_t>(wn));
      b.column.resize(wn);
    }
    std::copy(want, want + 4, shape);
  }
  b.pixelRowOf.assign(want[3], -1);
  b.columnRow = -2;
  const int16_t* zeros = b.neighbour.data() + 2 * P + mid;

  for (int y = yFirst; y < yEnd; ++y) {
    const int16_t* bandRow = job.band + static_cast<size_t>(y) * w;
    const uint8_t* img = job.left + static_cast<size_t>(y) * job.width + job.xStart;
    const uint8_t* imgUp = y > yFirst ? img - job.width : img;
    if (y == yFirst) std::copy(bandRow, bandRow + w, b.prevBand.begin());
    RowCost(job, y, b);

    // Path costs of one horizontal direction along the row.
    struct Horizontal {
      int16_t m = 0;
      int prevS = 0, prevI = 0, slot = 0;
      int16_t* slots;
    } ahead{0, 0, 0, 0, b.neighbour.data()}, back{0, 0, 0, 0, b.neighbour.data()};
    const auto horizontal = [&](Horizontal& path, int t, int j, int16_t* sumLow) __attribute__((always_inline)) {
      const int16_t* c = b.cost.data() + static_cast<size_t>(j) * n;
      int16_t* sum = b.sum.data() + static_cast<size_t>(j) * n;
      const int s = bandRow[j];
      int16_t* L = path.slots + path.slot * P + mid;
      const int16_t* Lp = path.slots + (1 - path.slot) * P + mid;
      const int d = s - path.prevS;
      const bool restart = t > 0 && (d < -n || d > n);
      const int16_t* from = t == 0 ? zeros : Lp + d;
      const int mP2 = t == 0 ? q.p2 : path.m + LargePenalty(q, img[j], path.prevI);
      if (sumLow) {
        path.m = restart ? RestartStep<3>(c, n, L, sum, sumLow) : PathStep<3>(c, from, n, q.p1, mP2, L, sum, sumLow);
      } else {
        path.m = restart ? RestartStep<2>(c, n, L, sum) : PathStep<2>(c, from, n, q.p1, mP2, L, sum);
      }
      path.slot = 1 - path.slot;
      path.prevS = s;
      path.prevI = img[j];
    };

    // Top-to-bottom path, which starts the row sums, and the left-to-right
    // path, pixel by pixel while the pixel's costs are at hand. Slots of n + 32
    // entries (16 of 16383 on each side) serve an unchanged band in place; a
    // shifted band is read through the fully padded spare slot. A warm-up row
    // (no output) only carries the top-to-bottom path on: it makes no sums and
    // runs no horizontal path, which no later row reads.
    const bool output = y >= yOut;
    const bool firstRow = y == yFirst;
    int16_t* spare = b.neighbour.data() + 3 * P + mid;
    for (int j = 0; j < w; ++j) {
      const int16_t* c = b.cost.data() + static_cast<size_t>(j) * n;
      int16_t* L = b.curL.data() + j * V + 16;
      int16_t* sum = b.sum.data() + static_cast<size_t>(j) * n;
      const int s = bandRow[j];
      const int d = s - b.prevBand[j];
      int16_t m;
      if (d < -n || d > n) {
        m = output ? RestartStep<1>(c, n, L, sum) : RestartStep<0>(c, n, L, nullptr);
      } else {
        const int16_t* Lp = b.prevL.data() + j * V + 16;
        if (firstRow) {
          Lp = zeros;
        } else if (d != 0) {
          std::memcpy(spare, Lp, n * sizeof(int16_t));
          Lp = spare + d;
        }
        const int pm = firstRow ? 0 : b.prevMin[j];
        const int mP2 = pm + LargePenalty(q, img[j], imgUp[j]);
        m = output ? PathStep<1>(c, Lp, n, q.p1, mP2, L, sum) : PathStep<0>(c, Lp, n, q.p1, mP2, L, nullptr);
      }
      b.curMin[j] = m;
      if (output) horizontal(ahead, j, j, nullptr);
    }
    std::swap(b.prevL, b.curL);
    std::swap(b.prevMin, b.curMin);
    std::copy(bandRow, bandRow + w, b.prevBand.begin());
    if (!output) continue;

    // Winner, uniqueness, band edges, right-match record, sub-pixel step of
    // one pixel, once its sum is complete (smin: the sum's smallest value).
    int16_t* outRow = out + static_cast<size_t>(y) * job.width;
    std::fill(b.rightMatch.begin(), b.rightMatch.end(), 0xFFFFFFFFu);
    const int denomU = 100 - q.uniqueness;
    const auto pick = [&](int j, int16_t smin) __attribute__((always_inline)) {
      const int16_t* S = b.sum.data() + static_cast<size_t>(j) * n;
      int best = 0;
      {
        const V16 target = Splat(smin);
        while (true) {
          typedef uint64_t Q4 __attribute__((vector_size(32)));
          const Q4 eq = reinterpret_cast<Q4>(Load(S + best) == target);
          if ((eq[0] | eq[1] | eq[2] | eq[3]) != 0) break;
          best += 16;
        }
        while (S[best] != smin) ++best;
      }
      // Uniqueness: an index more than one away with S x (100 - u) < Smin x 100.
      bool unique = true;
      if (q.uniqueness > 0) {
        if (denomU > 0) {
          if (smin > 0) {
            const int limit = (smin * 100 - 1) / denomU;  // S <= limit undercuts
            if (limit <= 32767) {
              const V16 lim = Splat(limit);
              V16 count{};
              for (int k = 0; k < n; k += 16) count -= (Load(S + k) <= lim);
              int hits = 0;
              for (int i = 0; i < 16; ++i) hits += count[i];
              for (int k = std::max(0, best - 1); k <= std::min(n - 1, best + 1); ++k) hits -= S[k] <= limit;
              unique = hits == 0;
            } else {
              unique = false;
            }
          } else {
            for (int k = 0; k < n && unique; ++k) {
              if (std::abs(k - best) > 1 && S[k] * denomU < smin * 100) unique = false;
            }
          }
        } else {
          for (int k = 0; k < n && unique; ++k) {
            if (std::abs(k - best) > 1 && S[k] * denomU < smin * 100) unique = false;
          }
        }
      }
      if (!unique) return;
      const int s = bandRow[j];
      if (best == 0 && s > 0) return;
      if (best == n - 1 && s + n < job.xStart) return;
      const int x = job.xStart + j;
      const int r = x - (s + best);
      const uint32_t record = (static_cast<uint32_t>(smin + 32768) << 16) | static_cast<uint32_t>(65535 - j);
      if (r >= 0 && r < job.width) b.rightMatch[r] = std::min(b.rightMatch[r], record);
      int disparity = (s + best) * 16;
      if (best > 0 && best < n - 1) {
        const int a = S[best - 1], c = S[best + 1];
        const int den = std::max(1, a + c - 2 * smin);
        disparity += (den + 16 * (a - c)) / (2 * den);
      }
      outRow[x] = static_cast<int16_t>(disparity);
    };

    // The right-to-left path completes each pixel's sum: its winner is picked
    // there (the record of the right matches keeps the same minimum in any
    // order).
    for (int t = 0; t < w; ++t) {
      int16_t smin = 0;
      horizontal(back, t, w - 1 - t, &smin);
      pick(w - 1 - t, smin);
    }

    // Left-right check.
    auto winner = [&](int r) { return job.xStart + (65535 - static_cast<int>(b.rightMatch[r] & 0xFFFFu)); };
    for (int x = job.xStart; x < job.width; ++x) {
      const int D = outRow[x];
      if (D == kNone) continue;
      const int r0 = x - (D >> 4), r1 = x - ((D + 15) >> 4);
      if (r0 < 0 || r0 >= job.width || r1 < 0 || r1 >= job.width) continue;
      if (b.rightMatch[r0] == 0xFFFFFFFFu || b.rightMatch[r1] == 0xFFFFFFFFu) continue;
      if (std::abs(winner(r0) - x) > q.lrDiff && std::abs(winner(r1) - x) > q.lrDiff) outRow[x] = kNone;
    }
  }
}

// Prepares the job; false when nothing is to be matched (out then all -16).
bool PrepareJob(const uint8_t* left, const uint8_t* right, int width, int height, int xStart,
                const int16_t* bandStart, const SgmParams& params, int16_t* out, Job& job, BtPlanes& btL,
                BtPlanes& btR, std::vector<uint64_t>& cL, std::vector<uint64_t>& cR, unsigned threads = 1) {
  if (width > 0 && height > 0) std::fill(out, out + static_cast<size_t>(width) * height, kNone);
  const int w = width - xStart;
  const int n = params.numDisparities;
  if (w <= 0 || height <= 0 || n <= 0 || n % 16 != 0 || xStart < 0) return false;
  job.left = left;
  job.right = right;
  job.width = width;
  job.height = height;
  job.xStart = xStart;
  job.band = bandStart;
  job.q = Normalise(params);
  // Every right column a cost reads must exist: a band start is never
  // negative, and the partner of the band's highest disparity for the
  // leftmost column the cost reads (the pixel itself with the census, the
  // first column of its window with the BT cost) lies at column 0 or right of
  // it. A band that reaches past the raster's left edge is no band of this
  // raster, and nothing is matched. The bands are checked (and whether they
  // are one start for the whole raster found) beside the data terms of the
  // left image, band of rows by band of rows.
  const int reach = job.q.census ? 0 : job.q.h;
  const auto checkRows = [&](int y0, int y1, uint8_t& broken, uint8_t& varied) {
    const int16_t first = bandStart[0];
    for (int y = y0; y < y1 && !broken; ++y) {
      const int16_t* row = bandStart + static_cast<size_t>(y) * w;
      for (int j = 0; j < w; ++j) {
        if (row[j] < 0 || xStart + std::max(0, j - reach) - row[j] - (n - 1) < 0) {
          broken = 1;
          break;
        }
        varied |= row[j] != first;
      }
    }
  };
  // The data terms of both images, in bands of rows on every thread: on one
  // thread the census of two rasters costs as much as their aggregation.
  if (job.q.census) {
    cL.resize(static_cast<size_t>(width) * height);
    cR.resize(cL.size());
  } else {
    SizeBtPlanes(width, height, btL);
    SizeBtPlanes(width, height, btR);
  }
  const int bands = threads > 1 ? std::min(height, static_cast<int>(4 * threads)) : 1;
  std::vector<uint8_t> broken(static_cast<size_t>(bands), 0), varied(static_cast<size_t>(bands), 0);
  base::ParallelFor(2 * static_cast<size_t>(bands), threads, [&](size_t k) {
    const int image = static_cast<int>(k % 2), band = static_cast<int>(k / 2);
    const int y0 = static_cast<int>(static_cast<int64_t>(height) * band / bands);
    const int y1 = static_cast<int>(static_cast<int64_t>(height) * (band + 1) / bands);
    if (image == 0) checkRows(y0, y1, broken[static_cast<size_t>(band)], varied[static_cast<size_t>(band)]);
    const uint8_t* raster = image == 0 ? left : right;
    if (job.q.census) {
      CensusRows(raster, width, height, y0, y1, (image == 0 ? cL : cR).data());
    } else {
      FillBtRows(raster, width, height, job.q.cap, image == 1, y0, y1, image == 0 ? btL : btR);
    }
  });
  if (std::find(broken.begin(), broken.end(), 1) != broken.end()) return false;
  job.constantBand = std::find(varied.begin(), varied.end(), 1) == varied.end();
  if (job.q.census) {
    job.censusLeft = cL.data();
    job.censusRight = cR.data();
  } else {
    job.btLeft = &btL;
    job.btRight = &btR;
  }
  return true;
}

}  // namespace

void ReleaseSgmScratch() { tScratch = Scratch{}; }

BtPlanes BuildBtPlanes(const uint8_t* raster, int width, int height, int cap, bool mirrored) {
  BtPlanes planes;
  FillBtPlanes(raster, width, height, cap, mirrored, planes);
  return planes;
}

void FillBtPlanes(const uint8_t* raster, int width, int height, int cap, bool mirrored,
                  BtPlanes& planes) {
  SizeBtPlanes(width, height, planes);
  FillBtRows(raster, width, height, cap, mirrored, 0, height, planes);
}

void SizeBtPlanes(int width, int height, BtPlanes& planes) {
  planes.width = width;
  planes.height = height;
  if (width <= 0 || height <= 0) return;
  const size_t size = static_cast<size_t>(width) * height;
  for (auto* plane : {&planes.value, &planes.lower, &planes.upper}) {
    if (plane->size() != 2 * size) plane->assign(2 * size, 0);
  }
}

namespace {

// One row of both planes (before the half-sample step): the capped x-Sobel
// response and the grey value, cap in the first and last column. Branch-free
// inner loops, so the compiler vectorises them.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void BtSourceRow(const uint8_t* up, const uint8_t* I,
                                                                   const uint8_t* down, int width, int cap,
                                                                   uint8_t* sobel, uint8_t* grey) {
  for (int x = 1; x + 1 < width; ++x) {
    const int g = 2 * (I[x + 1] - I[x - 1]) + up[x + 1] - up[x - 1] + down[x + 1] - down[x - 1];
    sobel[x] = static_cast<uint8_t>(cap + std::min(cap, std::max(-cap, g)));
    grey[x] = I[x];
  }
  sobel[0] = grey[0] = static_cast<uint8_t>(cap);
  sobel[width - 1] = grey[width - 1] = static_cast<uint8_t>(cap);
}

// The half-sample minimum and maximum of one plane row: with a and b the means
// (rounded down) towards the left and right neighbour (the value itself at the
// row's ends), lower = min(v, a, b) and upper = max(v, a, b).
__attribute__((target_clones("arch=x86-64-v3", "default"))) void BtBoundsRow(const uint8_t* v, int width,
                                                                   uint8_t* lower, uint8_t* upper) {
  auto edge = [&](int x, int a, int b) {
    const int c = v[x];
    lower[x] = static_cast<uint8_t>(std::min({c, a, b}));
    upper[x] = static_cast<uint8_t>(std::max({c, a, b}));
  };
  if (width == 1) {
    edge(0, v[0], v[0]);
    return;
  }
  edge(0, v[0], (v[0] + v[1]) >> 1);
  for (int x = 1; x + 1 < width; ++x) {
    const int c = v[x];
    const int a = (v[x - 1] + c) >> 1, b = (c + v[x + 1]) >> 1;
    lower[x] = static_cast<uint8_t>(std::min(c, std::min(a, b)));
    upper[x] = static_cast<uint8_t>(std::max(c, std::max(a, b)));
  }
  edge(width - 1, (v[width - 2] + v[width - 1]) >> 1, v[width - 1]);
}

}  // namespace

void FillBtRows(const uint8_t* raster, int width, int height, int cap, bool mirrored, int yBegin, int yEnd,
                BtPlanes& planes) {
  if (width <= 0 || height <= 0) return;
  const size_t size = static_cast<size_t>(width) * height;
  // Two plane rows, then their lower and upper bounds (in raster order).
  std::vector<uint8_t> rows(5 * static_cast<size_t>(width));
  uint8_t* plane[2] = {rows.data(), rows.data() + width};
  uint8_t* lower = rows.data() + 2 * static_cast<size_t>(width);
  uint8_t* upper = lower + width;
  for (int y = yBegin; y < yEnd; ++y) {
    const uint8_t* I = raster + static_cast<size_t>(y) * width;
    const uint8_t* up = raster + static_cast<size_t>(y > 0 ? y - 1 : 0) * width;
    const uint8_t* down = raster + static_cast<size_t>(y + 1 < height ? y + 1 : y) * width;
    BtSourceRow(up, I, down, width, cap, plane[0], plane[1]);
    for (int p = 0; p < 2; ++p) {
      BtBoundsRow(plane[p], width, lower, upper);
      const size_t at = p * size + static_cast<size_t>(y) * width;
      const uint8_t* from[3] = {plane[p], lower, upper};
      uint8_t* to[3] = {planes.value.data() + at, planes.lower.data() + at, planes.upper.data() + at};
      for (int k = 0; k < 3; ++k) {
        if (mirrored) {
          std::reverse_copy(from[k], from[k] + width, to[k]);
        } else {
          std::copy_n(from[k], width, to[k]);
        }
      }
    }
  }
}

std::vector<uint64_t> CensusTransform9x7(const uint8_t* raster, int width, int height) {
  std::vector<uint64_t> out;
  if (width <= 0 || height <= 0) return out;
  out.resize(static_cast<size_t>(width) * height);
  CensusRows(raster, width, height, 0, height, out.data());
  return out;
}

namespace {

// One bit of a row's census codes: bit `bit` of codes[x] is set where
// neighbour[x] is darker than centre[x]. Branch-free, so the compiler
// vectorises it.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void CensusBit(const uint8_t* neighbour,
                                                                 const uint8_t* centre, int width, int bit,
                                                                 uint64_t* codes) {
  for (int x = 0; x < width; ++x) codes[x] |= static_cast<uint64_t>(neighbour[x] < centre[x]) << bit;
}

}  // namespace

void CensusRows(const uint8_t* raster, int width, int height, int yBegin, int yEnd, uint64_t* out) {
  if (width <= 0 || height <= 0) return;
  // The window's rows with their columns clamped: 4 copies of the edge pixel
  // on each side.
  const size_t stride = static_cast<size_t>(width) + 8;
  std::vector<uint8_t> rows(7 * stride);
  for (int y = yBegin; y < yEnd; ++y) {
    for (int dy = -3; dy <= 3; ++dy) {
      const uint8_t* source = raster + static_cast<size_t>(std::clamp(y + dy, 0, height - 1)) * width;
      uint8_t* row = rows.data() + (dy + 3) * stride;
      std::fill_n(row, 4, source[0]);
      std::copy_n(source, width, row + 4);
      std::fill_n(row + 4 + width, 4, source[width - 1]);
    }
    const uint8_t* centre = rows.data() + 3 * stride + 4;
    uint64_t* codes = out + static_cast<size_t>(y) * width;
    std::fill_n(codes, width, uint64_t{0});
    int bit = 0;
    for (int dy = -3; dy <= 3; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        if (dx == 0 && dy == 0) continue;
        CensusBit(rows.data() + (dy + 3) * stride + 4 + dx, centre, width, bit, codes);
        ++bit;
      }
    }
  }
}

void SgmBandMatch(const uint8_t* left, const uint8_t* right, int width, int height, int xStart,
                  const int16_t* bandStart, const SgmParams& params, int16_t* out) {
  Job job{};
  BtPlanes& btL = tScratch.btLeft;
  BtPlanes& btR = tScratch.btRight;
  std::vector<uint64_t> cL, cR;
  if (!PrepareJob(left, right, width, height, xStart, bandStart, params, out, job, btL, btR, cL, cR)) return;
  RunRows(job, 0, 0, height, out);
}

void SgmBandMatchParallel(const uint8_t* left, const uint8_t* right, int width, int height, int xStart,
                          const int16_t* bandStart, const SgmParams& params, int16_t* out, unsigned threads,
                          int warmRows) {
  Job job{};
  BtPlanes& btL = tScratch.btLeft;
  BtPlanes& btR = tScratch.btRight;
  std::vector<uint64_t> cL, cR;
  const unsigned used = base::ResolveThreadCount(threads);
  if (!PrepareJob(left, right, width, height, xStart, bandStart, params, out, job, btL, btR, cL, cR, used)) return;
  // Strips of at least twice the warm-up, so the extra rows stay a fair share.
  const int minStrip = std::max(16, 2 * std::max(0, warmRows));
  const int strips = std::max(1, std::min<int>(static_cast<int>(used), height / minStrip));
  if (strips == 1) {
    RunRows(job, 0, 0, height, out);
    return;
  }
  // The first strip has no warm-up and takes that many rows more, so every
  // strip aggregates about the same number of rows.
  const int warm = std::max(0, warmRows);
  const int64_t total = height + static_cast<int64_t>(strips - 1) * warm;
  const auto rowOf = [&](int i) {
    return i == 0 ? 0 : i == strips ? height : static_cast<int>(total * i / strips - static_cast<int64_t>(i - 1) * warm);
  };
  base::ParallelFor(strips, used, [&](size_t i) {
    const int y0 = rowOf(static_cast<int>(i)), y1 = rowOf(static_cast<int>(i) + 1);
    RunRows(job, std::max(0, y0 - warm), y0, y1, out);
  });
}

namespace {

// Floods the 4-connected pixels of rows y0 .. y1 - 1 from those on the stack:
// take(q, p) says whether neighbour q of pixel p joins (and marks it), and
// reached(p) sees every pixel that leaves the stack.
template <typename Take, typename Reached>
void FloodRows(int width, int y0, int y1, std::vector<int32_t>& stack, Take take, Reached reached) {
  while (!stack.empty()) {
    const int32_t p = stack.back();
    stack.pop_back();
    reached(p);
    const int px = p % width, py = p / width;
    const auto visit = [&](int qx, int qy) {
      if (qx < 0 || qy < y0 || qx >= width || qy >= y1) return;
      const int32_t q = static_cast<int32_t>(static_cast<size_t>(qy) * width + qx);
      if (take(q, p)) stack.push_back(q);
    };
    visit(px + 1, py);
    visit(px - 1, py);
    visit(px, py + 1);
    visit(px, py - 1);
  }
}

}  // namespace

void FilterSpeckles(int16_t* disparity, int width, int height, int16_t newValue, int maxSpeckle, int maxDiff,
                    unsigned threads) {
  if (width <= 0 || height <= 0) return;
  const size_t size = static_cast<size_t>(width) * height;
  // Regions are 4-connected pixels whose neighbours differ by at most maxDiff,
  // so a region is the same whatever order finds it. Horizontal strips are
  // flooded side by side, each within its own rows; a region that reaches a
  // strip's seam is left open, and the open regions are joined across the
  // seams afterwards.
  const unsigned used = base::ResolveThreadCount(threads);
  const int strips = std::max(1, std::min(static_cast<int>(used), height / 32));
  // 1 + the index of the pixel the strip's flood started from, 0 before; each
  // strip clears its own rows, which are all its floods and the seams read.
  const std::unique_ptr<int32_t[]> label(new int32_t[size]);
  struct Open {
    int32_t label;
    int64_t pixels;
  };
  std::vector<std::vector<Open>> open(static_cast<size_t>(strips));
  const auto rowOf = [&](int strip) { return static_cast<int>(static_cast<int64_t>(height) * strip / strips); };
  const size_t keep = static_cast<size_t>(std::max(0, maxSpeckle)) + 1;
  base::ParallelFor(static_cast<size_t>(strips), used, [&](size_t strip) {
    const int y0 = rowOf(static_cast<int>(strip)), y1 = rowOf(static_cast<int>(strip) + 1);
    std::fill(label.get() + static_cast<size_t>(y0) * width, label.get() + static_cast<size_t>(y1) * width, 0);
    std::vector<int32_t> stack, members;
    for (size_t start = static_cast<size_t>(y0) * width; start < static_cast<size_t>(y1) * width; ++start) {
      if (label[start] || disparity[start] == newValue) continue;
      const int32_t name = static_cast<int32_t>(start) + 1;
      label[start] = name;
      stack.assign(1, static_cast<int32_t>(start));
      members.clear();
      int64_t count = 0;
      bool seam = false;
      FloodRows(
          width, y0, y1, stack,
          [&](int32_t q, int32_t p) {
            if (label[q] || disparity[q] == newValue || std::abs(disparity[q] - disparity[p]) > maxDiff) return false;
            label[q] = name;
            return true;
          },
          [&](int32_t p) {
            ++count;
            if (members.size() < keep) members.push_back(p);
            const int py = p / width;
            seam = seam || (py == y0 && y0 > 0) || (py == y1 - 1 && y1 < height);
          });
      if (seam) {
        open[strip].push_back({name, count});
      } else if (count <= maxSpeckle) {
        for (int32_t q : members) disparity[q] = newValue;
      }
    }
  });
  if (strips == 1) return;
  // Join the open regions across the seams (union by index, halving paths).
  std::unordered_map<int32_t, int32_t> index;
  std::vector<int32_t> parent;
  std::vector<int64_t> pixels;
  std::vector<int> stripOf;
  for (int strip = 0; strip < strips; ++strip) {
    for (const Open& o : open[static_cast<size_t>(strip)]) {
      index.emplace(o.label, static_cast<int32_t>(parent.size()));
      parent.push_back(static_cast<int32_t>(parent.size()));
      pixels.push_back(o.pixels);
      stripOf.push_back(strip);
    }
  }
  const auto root = [&](int32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int strip = 1; strip < strips; ++strip) {
    const size_t below = static_cast<size_t>(rowOf(strip)) * width, above = below - width;
    for (int x = 0; x < width; ++x) {
      const int16_t u = disparity[above + x], v = disparity[below + x];
      if (u == newValue || v == newValue || std::abs(u - v) > maxDiff) continue;
      const int32_t a = root(index.at(label[above + x])), b = root(index.at(label[below + x]));
      if (a == b) continue;
      parent[b] = a;
      pixels[a] += pixels[b];
    }
  }
  // Each part of a small joined region is flooded again within its strip by its label.
  std::vector<int32_t> stack;
  for (int strip = 0; strip < strips; ++strip) {
    const int y0 = rowOf(strip), y1 = rowOf(strip + 1);
    for (const Open& o : open[static_cast<size_t>(strip)]) {
      if (pixels[root(index.at(o.label))] > maxSpeckle) continue;
      stack.assign(1, o.label - 1);
      disparity[o.label - 1] = newValue;
      FloodRows(
          width, y0, y1, stack,
          [&](int32_t q, int32_t) {
            if (label[q] != o.label || disparity[q] == newValue) return false;
            disparity[q] = newValue;
            return true;
          },
          [](int32_t) {});
    }
  }
}

namespace {

// Median of nine by the exchange network of 19 min/max steps, sixteen pixels at once.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void MedianRow(const int16_t* up, const int16_t* mid,
                                                                 const int16_t* down, int from, int to, int16_t* out) {
  int x = from;
  for (; x + 16 <= to; x += 16) {
    V16 p[9] = {Load(up + x - 1), Load(up + x), Load(up + x + 1),       Load(mid + x - 1), Load(mid + x),
                Load(mid + x + 1), Load(down + x - 1), Load(down + x), Load(down + x + 1)};
    auto sort2 = [&](int a, int b) {
      const V16 lo = Min(p[a], p[b]);
      p[b] = p[a] < p[b] ? p[b] : p[a];
      p[a] = lo;
    };
    sort2(1, 2); sort2(4, 5); sort2(7, 8); sort2(0, 1); sort2(3, 4); sort2(6, 7); sort2(1, 2); sort2(4, 5);
    sort2(7, 8); sort2(0, 3); sort2(5, 8); sort2(4, 7); sort2(3, 6); sort2(1, 4); sort2(2, 5); sort2(4, 7);
    sort2(4, 2); sort2(6, 4); sort2(4, 2);
    Store(out + x, p[4]);
  }
  for (; x < to; ++x) {
    int16_t v[9] = {up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x], mid[x + 1], down[x - 1], down[x], down[x + 1]};
    std::nth_element(v, v + 4, v + 9);
    out[x] = v[4];
  }
}

}  // namespace

void FilterDisparities(int16_t* disparity, int width, int height, int maxSpeckle, int maxDiff, unsigned threads) {
  if (width <= 0 || height <= 0) return;
  // Rows with one replicated column on each side, so every pixel has its 3 x 3.
  const int padded = width + 2;
  // Every value is written by the copy below, row band by row band.
  const std::unique_ptr<int16_t[]> in(new int16_t[static_cast<size_t>(padded) * height]);
  constexpr size_t kRowsPerRun = 64;
  base::ParallelForRuns(static_cast<size_t>(height), threads, kRowsPerRun, [&](size_t begin, size_t end, unsigned) {
    for (size_t y = begin; y < end; ++y) {
      int16_t* row = in.get() + y * padded;
      std::copy_n(disparity + y * width, width, row + 1);
      row[0] = row[1];
      row[width + 1] = row[width];
    }
  });
  base::ParallelForRuns(static_cast<size_t>(height), threads, kRowsPerRun, [&](size_t begin, size_t end, unsigned) {
    std::vector<int16_t> out(padded);
    for (int y = static_cast<int>(begin); y < static_cast<int>(end); ++y) {
      const int16_t* up = in.get() + static_cast<size_t>(std::max(0, y - 1)) * padded;
      const int16_t* mid = in.get() + static_cast<size_t>(y) * padded;
      const int16_t* down = in.get() + static_cast<size_t>(std::min(height - 1, y + 1)) * padded;
      MedianRow(up, mid, down, 1, width + 1, out.data());
      std::copy_n(out.data() + 1, width, disparity + static_cast<size_t>(y) * width);
    }
  });
  FilterSpeckles(disparity, width, height, kNone, maxSpeckle, maxDiff, threads);
}

int SgmCostHalfWidth(int blockSize, bool census) { return census ? 4 : std::max(3, blockSize | 1) / 2 + 2; }
int SgmCostHalfHeight(int blockSize, bool census) { return census ? 3 : std::max(3, blockSize | 1) / 2 + 1; }

namespace {

// 1 where every sample of the (2 rx + 1) x (2 ry + 1) window around a pixel
// is valid; a window reaching past the raster is not.
std::vector<uint8_t> WindowInsideValid(const uint8_t* valid, int w, int h, int rx, int ry) {
  std::vector<uint8_t> inside(static_cast<size_t>(w) * h, 0);
  // Rows first: 1 where the whole span x - rx .. x + rx of the row is valid.
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = valid + static_cast<size_t>(y) * w;
    uint8_t* out = inside.data() + static_cast<size_t>(y) * w;
    int run = 0;  // valid samples in a row ending at x
    for (int x = 0; x < w; ++x) {
      run = row[x] ? run + 1 : 0;
      if (run >= 2 * rx + 1) out[x - rx] = 1;
    }
  }
  // Then columns, in place: the result of row y - ry is known once row y is
  // read, and rows above y are no longer needed.
  std::vector<int> run(static_cast<size_t>(w), 0);  // whole spans ending at y, per column
  for (int y = 0; y < h; ++y) {
    uint8_t* spans = inside.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      int& r = run[static_cast<size_t>(x)];
      r = spans[x] ? r + 1 : 0;
    }
    if (y - ry < 0) continue;
    uint8_t* out = inside.data() + static_cast<size_t>(y - ry) * w;
    for (int x = 0; x < w; ++x) out[x] = y - ry >= ry && run[static_cast<size_t>(x)] >= 2 * ry + 1 ? 1 : 0;
  }
  for (int y = std::max(0, h - ry); y < h; ++y) std::fill_n(inside.data() + static_cast<size_t>(y) * w, w, 0);
  return inside;
}

}  // namespace

void DropDisparitiesOffValid(int16_t* disparity, const uint8_t* leftValid, const uint8_t* rightValid, int width,
                             int height, int rx, int ry) {
  if (width <= 0 || height <= 0) return;
  rx = std::max(0, rx);
  ry = std::max(0, ry);
  const std::vector<uint8_t> left = WindowInsideValid(leftValid, width, height, rx, ry);
  const std::vector<uint8_t> right = WindowInsideValid(rightValid, width, height, rx, ry);
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      int16_t& v = disparity[row + x];
      if (v < 0) continue;
      const long xr = x - std::lround(v / 16.0);
      if (!left[row + x] || xr < 0 || xr >= width || !right[row + static_cast<size_t>(xr)]) v = kNone;
    }
  }
}

}  // namespace lumetra::dense
