// The semi-global matching kernels of the graphics-card engine (gpu_sgm.cpp
// launches them). The arithmetic of every thread is in gpu_sgm_kernels.h; what
// is here is the indexing, the shared memory and the warp exchanges. Only the
// portable text of this file (and the device binaries made from it) goes into
// densor: nothing of CUDA is linked.
#include "tools/densor/gpu_sgm_kernels.h"

using namespace lumetra::dense;

namespace {

constexpr unsigned kFullMask = 0xFFFFFFFFu;

__device__ inline int WarpMin(int v) {
  for (int step = 16; step > 0; step >>= 1) v = min(v, __shfl_xor_sync(kFullMask, v, step));
  return v;
}

// The warp's winner: the smallest sum, the lowest disparity among equals.
__device__ inline void WarpBest(int& s, int& d) {
  for (int step = 16; step > 0; step >>= 1) {
    const int os = __shfl_xor_sync(kFullMask, s, step), od = __shfl_xor_sync(kFullMask, d, step);
    if (SgmBeats(os, od, s, d)) s = os, d = od;
  }
}

// The block's minimum of one value per thread; `mins` holds a slot per warp.
__device__ inline int BlockMin(int v, int* mins) {
  v = WarpMin(v);
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5, warps = (blockDim.x + 31) >> 5;
  if (lane == 0) mins[warp] = v;
  __syncthreads();
  int m = mins[0];
  for (int w = 1; w < warps; ++w) m = min(m, mins[w]);
  return m;
}

// The decision of one pixel from a warp whose lanes hold `slots` sums each
// (disparity lane + 32 i); lane 0 claims and writes. `offset` is added to
// the winner (the band's start), `x` is the matched column.
__device__ inline void WarpDecide(const int (&sums)[kSgmMaxLanes], int slots, int D, int uniqueness, int offset,
                                  int x, int y, int first, int W, int16_t* disparity, uint32_t* claims) {
  const int lane = threadIdx.x & 31;
  int best = kSgmFar, bestD = D;
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) {
    const int d = lane + 32 * i;
    if (i < slots && d < D && SgmBeats(sums[i], d, best, bestD)) best = sums[i], bestD = d;
  }
  WarpBest(best, bestD);
  bool undercut = false;
  int below = kSgmFar, above = kSgmFar;
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) {
    const int d = lane + 32 * i;
    if (i < slots && d < D) {
      undercut = undercut || SgmUndercuts(sums[i], d, best, bestD, uniqueness);
      if (d == bestD - 1) below = sums[i];
      if (d == bestD + 1) above = sums[i];
    }
  }
  if (__any_sync(kFullMask, undercut)) return;
  below = WarpMin(below);
  above = WarpMin(above);
  if (lane != 0) return;
  const int disp = bestD + offset;
  atomicMin(&claims[size_t(y) * W + first + x - disp], SgmClaimKey(best, x));
  disparity[size_t(y) * W + first + x] = int16_t(SgmSubpixelValue(bestD, D, below, best, above) + 16 * offset);
}

// One path step of a warp whose lanes hold `slots` path costs each: the
// neighbours d - 1 and d + 1 come from the lanes beside, across slot edges.
__device__ inline void WarpPathStep(const int (&previous)[kSgmMaxLanes], int (&next)[kSgmMaxLanes], int slots, int D,
                                    int m, int P1, int P2, const int16_t* costs) {
  const int lane = threadIdx.x & 31;
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) {
    if (i >= slots) break;
    int below = __shfl_up_sync(kFullMask, previous[i], 1);
    int above = __shfl_down_sync(kFullMask, previous[i], 1);
    const int carryBelow = __shfl_sync(kFullMask, i > 0 ? previous[i - 1] : kSgmFar, 31);
    const int carryAbove = __shfl_sync(kFullMask, i + 1 < slots ? previous[i + 1] : kSgmFar, 0);
    if (lane == 0) below = carryBelow;
    if (lane == 31) above = carryAbove;
    const int d = lane + 32 * i;
    if (d == 0) below = kSgmFar;
    if (d + 1 >= D) above = kSgmFar;
    next[i] = d < D ? SgmPathCell(costs[d], previous[i], below, above, m, P1, P2) : kSgmFar;
  }
}

// One step of a band path for the lane's entries (b = lane + 32 i): their new
// path costs from the previous pixel's band in `previous` (shared by the
// warp); returns the lane's lowest. The warp is in step again on return.
__device__ inline int BandWarpStep(const int* previous, int B, int shift, int m, const int16_t* costs, int P1,
                                   int P2eff, int (&L)[kBandMaxLanes]) {
  const int lane = threadIdx.x & 31;
  int low = kSgmFar;
#pragma unroll
  for (int i = 0; i < kBandMaxLanes; ++i) {
    const int b = lane + 32 * i;
    if (b < B) {
      L[i] = BandPathCell(previous, B, b, shift, m, costs[b], P1, P2eff);
      low = min(low, L[i]);
    }
  }
  __syncwarp();
  return low;
}

__device__ inline int SlotsMin(const int (&values)[kSgmMaxLanes], int slots) {
  int m = kSgmFar;
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) {
    if (i < slots) m = min(m, values[i]);
  }
  return WarpMin(m);
}

}  // namespace

extern "C" __global__ void sgm_prefilter(const uint8_t* image, int W, int H, int cap, uint8_t* planes) {
  SgmPrefilterPixel(image, W, H, cap, planes, blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y);
}

extern "C" __global__ void sgm_bounds(const uint8_t* planes, int W, int H, uint8_t* lower, uint8_t* upper) {
  SgmBoundsPixel(planes, W, H, lower, upper, blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y, blockIdx.z);
}

extern "C" __global__ void sgm_hsum(const uint8_t* lp, const uint8_t* ll, const uint8_t* lu, const uint8_t* rp,
                                    const uint8_t* rl, const uint8_t* ru, int W, int H, int first, int Wd, int D, int r,
                                    int S, int16_t* sum) {
  const SgmPlanes planes{lp, ll, lu, rp, rl, ru};
  SgmHsumCell(planes, W, H, first, Wd, D, r, S, sum, blockIdx.y, blockIdx.x * blockDim.x + threadIdx.x, blockIdx.z);
}

extern "C" __global__ void sgm_vbox(const int16_t* sum, int S, int Wd, int D, int r, int H, int C, int P, int P2,
                                    int16_t* window) {
  SgmVboxCell(sum, S, Wd, D, r, H, C, P, P2, window, blockIdx.y, blockIdx.x * blockDim.x + threadIdx.x, blockIdx.z);
}

// One block per strip row walks the matched columns; thread d holds disparity d.
extern "C" __global__ void sgm_hpass(const int16_t* window, int16_t* sum, int Wd, int D, int P1, int P2, int dir) {
  extern __shared__ int shared[];
  int* previous = shared;
  int* mins = shared + blockDim.x;
  const int d = threadIdx.x, z = blockIdx.x;
  const bool on = d < D;
  previous[d] = 0;
  int m = 0;
  __syncthreads();
  for (int i = 0; i < Wd; ++i) {
    const int x = dir > 0 ? i : Wd - 1 - i;
    int L = kSgmFar;
    if (on) {
      const size_t at = (size_t(z) * Wd + x) * D + d;
      L = SgmPathCell(window[at], previous[d], d > 0 ? previous[d - 1] : kSgmFar,
                      d + 1 < D ? previous[d + 1] : kSgmFar, m, P1, P2);
      sum[at] = int16_t(dir > 0 ? L : sum[at] + L);
    }
    __syncthreads();
    previous[d] = L;
    m = BlockMin(L, mins);
  }
}

// One block per matched column walks the strip's rows downwards.
extern "C" __global__ void sgm_vpass(const int16_t* window, int16_t* sum, int n, int Wd, int D, int P1, int P2, int P,
                                     int C, int16_t* previousCost, int* previousMin) {
  extern __shared__ int shared[];
  int* previous = shared;
  int* mins = shared + blockDim.x;
  const int d = threadIdx.x, x = blockIdx.x;
  const bool on = d < D;
  const bool fresh = P == C;
  previous[d] = on && !fresh ? previousCost[size_t(x) * D + d] : 0;
  int m = fresh ? 0 : previousMin[x];
  __syncthreads();
  int L = 0;
  for (int z = 0; z < n; ++z) {
    L = kSgmFar;
    if (on) {
      const size_t at = (size_t(z) * Wd + x) * D + d;
      L = SgmPathCell(window[at], previous[d], d > 0 ? previous[d - 1] : kSgmFar,
                      d + 1 < D ? previous[d + 1] : kSgmFar, m, P1, P2);
      sum[at] = int16_t(sum[at] + L);
    }
    __syncthreads();
    previous[d] = L;
    m = BlockMin(L, mins);
  }
  if (on && n > 0) previousCost[size_t(x) * D + d] = int16_t(L);
  if (d == 0 && n > 0) previousMin[x] = m;
}

// One warp per pixel of the strip.
extern "C" __global__ void sgm_wta(const int16_t* sum, int n, int Wd, int D, int first, int W, int uniqueness, int P,
                                   int q0, int16_t* disparity, uint32_t* claims) {
  const int warp = (blockIdx.x * blockDim.x + threadIdx.x) >> 5, lane = threadIdx.x & 31;
  if (warp >= n * Wd) return;
  const int z = warp / Wd, x = warp % Wd, y = P + z;
  if (y < q0) return;
  const int16_t* sums = sum + (size_t(z) * Wd + x) * D;
  const int slots = (D + 31) / 32;
  int values[kSgmMaxLanes];
  if (slots <= kSgmMaxLanes) {
#pragma unroll
    for (int i = 0; i < kSgmMaxLanes; ++i) {
      const int d = lane + 32 * i;
      values[i] = i < slots && d < D ? sums[d] : kSgmFar;
    }
    WarpDecide(values, slots, D, uniqueness, 0, x, y, first, W, disparity, claims);
    return;
  }
  // Wider ranges than the registers hold: the lanes scan in strides.
  int best = kSgmFar, bestD = D;
  for (int d = lane; d < D; d += 32) {
    if (SgmBeats(sums[d], d, best, bestD)) best = sums[d], bestD = d;
  }
  WarpBest(best, bestD);
  bool undercut = false;
  for (int d = lane; d < D; d += 32) undercut = undercut || SgmUndercuts(sums[d], d, best, bestD, uniqueness);
  if (__any_sync(kFullMask, undercut) || lane != 0) return;
  const int below = bestD > 0 ? sums[bestD - 1] : 0, above = bestD + 1 < D ? sums[bestD + 1] : 0;
  atomicMin(&claims[size_t(y) * W + first + x - bestD], SgmClaimKey(best, x));
  disparity[size_t(y) * W + first + x] = int16_t(SgmSubpixelValue(bestD, D, below, best, above));
}

extern "C" __global__ void sgm_lrcheck(int16_t* disparity, const uint32_t* claims, int W, int first, int P, int q0,
                                       int maxDiff) {
  const int y = P + blockIdx.y;
  if (y < q0) return;
  SgmLrcheckPixel(disparity, claims, W, first, maxDiff, first + blockIdx.x * blockDim.x + threadIdx.x, y);
}

extern "C" __global__ void sgm_hsum_slide(const uint8_t* lp, const uint8_t* ll, const uint8_t* lu, const uint8_t* rp,
                                          const uint8_t* rl, const uint8_t* ru, int W, int H, int first, int Wd, int D,
                                          int r, int S, int16_t* sum) {
  const SgmPlanes planes{lp, ll, lu, rp, rl, ru};
  SgmHsumSlideWalk(planes, W, H, first, Wd, D, r, S, sum, threadIdx.x, blockIdx.x);
}

extern "C" __global__ void sgm_vbox_slide(const int16_t* sum, int S, int Wd, int D, int r, int H, int C, int P, int n,
                                          int P2, int16_t* window) {
  SgmVboxSlideWalk(sum, S, Wd, D, r, H, C, P, n, P2, window, blockIdx.x * blockDim.x + threadIdx.x);
}

// One warp per strip row; lane l holds disparities l, l + 32, ...
extern "C" __global__ void sgm_hpass_w(const int16_t* window, int16_t* sum, int n, int Wd, int D, int P1, int P2,
                                       int dir) {
  const int z = (blockIdx.x * blockDim.x + threadIdx.x) >> 5, lane = threadIdx.x & 31;
  if (z >= n) return;
  const int slots = (D + 31) / 32;
  int previous[kSgmMaxLanes], next[kSgmMaxLanes];
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) previous[i] = 0;
  int m = 0;
  for (int step = 0; step < Wd; ++step) {
    const int x = dir > 0 ? step : Wd - 1 - step;
    const size_t row = (size_t(z) * Wd + x) * D;
    WarpPathStep(previous, next, slots, D, m, P1, P2, window + row);
#pragma unroll
    for (int i = 0; i < kSgmMaxLanes; ++i) {
      const int d = lane + 32 * i;
      if (i < slots && d < D) sum[row + d] = int16_t(dir > 0 ? next[i] : sum[row + d] + next[i]);
      previous[i] = next[i];
    }
    m = SlotsMin(previous, slots);
  }
}

// One warp per matched column: the top-to-bottom path, then each row's
// decision on the three-path sum.
extern "C" __global__ void sgm_vpass_wta(const int16_t* window, const int16_t* sum, int n, int Wd, int D, int P1,
                                         int P2, int P, int C, int16_t* previousCost, int* previousMin, int first,
                                         int W, int uniqueness, int q0, int16_t* disparity, uint32_t* claims) {
  const int x = (blockIdx.x * blockDim.x + threadIdx.x) >> 5, lane = threadIdx.x & 31;
  if (x >= Wd) return;
  const int slots = (D + 31) / 32;
  const bool fresh = P == C;
  int previous[kSgmMaxLanes], next[kSgmMaxLanes], sums[kSgmMaxLanes];
#pragma unroll
  for (int i = 0; i < kSgmMaxLanes; ++i) {
    const int d = lane + 32 * i;
    previous[i] = !fresh && i < slots && d < D ? previousCost[size_t(x) * D + d] : (fresh ? 0 : kSgmFar);
  }
  int m = fresh ? 0 : previousMin[x];
  for (int z = 0; z < n; ++z) {
    const size_t row = (size_t(z) * Wd + x) * D;
    WarpPathStep(previous, next, slots, D, m, P1, P2, window + row);
#pragma unroll
    for (int i = 0; i < kSgmMaxLanes; ++i) {
      const int d = lane + 32 * i;
      sums[i] = i < slots && d < D ? int16_t(sum[row + d] + next[i]) : kSgmFar;
      previous[i] = next[i];
    }
    m = SlotsMin(previous, slots);
    if (P + z >= q0) WarpDecide(sums, slots, D, uniqueness, 0, x, P + z, first, W, disparity, claims);
  }
  if (n > 0) {
#pragma unroll
    for (int i = 0; i < kSgmMaxLanes; ++i) {
      const int d = lane + 32 * i;
      if (i < slots && d < D) previousCost[size_t(x) * D + d] = int16_t(previous[i]);
    }
    if (lane == 0) previousMin[x] = m;
  }
}

extern "C" __global__ void band_census(const uint8_t* image, int W, int H, uint64_t* codes) {
  BandCensusPixel(image, W, H, codes, blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y);
}

// M matched columns per block, B threads each.
extern "C" __global__ void band_cost(const uint8_t* lp, const uint8_t* ll, const uint8_t* lu, const uint8_t* rp,
                                     const uint8_t* rl, const uint8_t* ru, const int16_t* guide, int W, int H, int c,
                                     int Wd, int B, int rx, int ry, int O, int M, int P2, int16_t* window,
                                     const uint64_t* leftCensus, const uint64_t* rightCensus, int census) {
  const BandCostInputs in{{lp, ll, lu, rp, rl, ru}, guide, leftCensus, rightCensus, W, H, c, Wd, B, rx, ry, O, P2,
                          census};
  const int group = threadIdx.x / B, b = threadIdx.x % B;
  if (group >= M) return;
  BandCostCell(in, window, blockIdx.x * M + group, b, blockIdx.y);
}

// One warp per strip row (four per block); the previous pixel's band sits in
// the warp's share of the shared memory, as the band shift reads across lanes.
extern "C" __global__ void band_hpass(const int16_t* window, int16_t* sum, const int16_t* guide, int R, int Wd, int B,
                                      int P1, int P2, int O, int dir, const uint8_t* image, int W, int c,
                                      int adaptive) {
  extern __shared__ int shared[];
  const int warp = threadIdx.x >> 5, lane = threadIdx.x & 31;
  const int z = blockIdx.x * 4 + warp;
  if (z >= R) return;
  int* previous = shared + warp * B;
  const int y = O + z;
  const int16_t* g = guide + size_t(y) * Wd;
  const uint8_t* I = image + size_t(y) * W + c;
  for (int b = lane; b < B; b += 32) previous[b] = 0;
  __syncwarp();
  int m = 0;
  int L[kBandMaxLanes];
  for (int step = 0; step < Wd; ++step) {
    const int x = dir > 0 ? step : Wd - 1 - step, q = step == 0 ? x : x - dir;
    const int shift = g[x] - g[q], P2eff = BandStepP2(P1, P2, adaptive, I[x], I[q]);
    const size_t row = (size_t(z) * Wd + x) * B;
    const int low = BandWarpStep(previous, B, shift, m, window + row, P1, P2eff, L);
#pragma unroll
    for (int i = 0; i < kBandMaxLanes; ++i) {
      const int b = lane + 32 * i;
      if (b < B) {
        previous[b] = L[i];
        sum[row + b] = int16_t(dir > 0 ? L[i] : sum[row + b] + L[i]);
      }
    }
    m = WarpMin(low);
    __syncwarp();
  }
}

// One warp per matched column (four per block): the top-to-bottom band path
// across the strips of the run, then each row's decision.
extern "C" __global__ void band_vpass_wta(const int16_t* window, const int16_t* sum, const int16_t* guide, int R,
                                          int Wd, int B, int P1, int P2, int O, int16_t* previousCost,
                                          int* previousMin, int* previousGuide, int c, int W, int uniqueness,
                                          int16_t* disparity, uint32_t* claims, const uint8_t* image, int adaptive) {
  extern __shared__ int shared[];
  const int warp = threadIdx.x >> 5, lane = threadIdx.x & 31;
  const int x = blockIdx.x * 4 + warp;
  if (x >= Wd) return;
  int* previous = shared + warp * B;
  const bool fresh = O == 0;
  for (int b = lane; b < B; b += 32) previous[b] = fresh ? 0 : previousCost[size_t(x) * B + b];
  int m = fresh ? 0 : previousMin[x];
  int gq = fresh ? guide[x] : previousGuide[x];
  __syncwarp();
  const int slots = B / 32;
  int L[kBandMaxLanes];
  int sums[kSgmMaxLanes];
  for (int z = 0; z < R; ++z) {
    const int y = O + z;
    const int gp = guide[size_t(y) * Wd + x];
    const int Ip = image[size_t(y) * W + c + x], Iq = image[size_t(y > 0 ? y - 1 : 0) * W + c + x];
    const int shift = gp - gq, P2eff = BandStepP2(P1, P2, adaptive, Ip, Iq);
    const size_t row = (size_t(z) * Wd + x) * B;
    const int low = BandWarpStep(previous, B, shift, m, window + row, P1, P2eff, L);
#pragma unroll
    for (int i = 0; i < kSgmMaxLanes; ++i) {
      const int b = lane + 32 * i;
      sums[i] = kSgmFar;
      if (i < kBandMaxLanes && b < B) {
        previous[b] = L[i];
        sums[i] = int16_t(sum[row + b] + L[i]);
      }
    }
    m = WarpMin(low);
    gq = gp;
    __syncwarp();
    WarpDecide(sums, slots, B, uniqueness, gp, x, y, c, W, disparity, claims);
  }
  if (R > 0) {
    for (int b = lane; b < B; b += 32) previousCost[size_t(x) * B + b] = int16_t(previous[b]);
    if (lane == 0) previousMin[x] = m, previousGuide[x] = gq;
  }
}
