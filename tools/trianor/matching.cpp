#include "tools/trianor/matching.h"

#include <algorithm>
#include <climits>
#include <map>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <immintrin.h>
#include <opencv2/calib3d.hpp>

#include "tools/trianor/five_point.h"
#include "tools/trianor/pair_cache.h"
#include "tools/trianor/text_format.h"
#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

// At most the cores the process may run on: the lens guess keeps a piece of
// work on every worker until its choice is made, and pieces begun beyond the
// cores are begun for nothing.
int WorkerCount(int threads) { return static_cast<int>(base::ThreadCountWithinCores(threads)); }


bool Usable(const ImageFeatures& f) {
  return static_cast<int>(f.keypoints.size()) >= kMinPairKeypoints &&
         f.descriptors.size() >= 128 * f.keypoints.size();
}

// The nearest and second nearest descriptor of A for one descriptor of B.
using Nearest = NearestKeypoints;

// Nearest two by the plain loop over A, the reference of the vector kernels.
void NearestScalar(const ImageFeatures& a, int na, const ImageFeatures& b, int nb, const std::atomic<bool>* cancel,
                   std::vector<Nearest>& out) {
  for (int j = 0; j < nb; ++j) {
    if (cancel && j % 256 == 0 && cancel->load()) return;
    const std::uint8_t* one = b.descriptors.data() + 128 * static_cast<std::size_t>(j);
    Nearest& n = out[j];
    for (int i = 0; i < na; ++i) n.Offer(DescriptorDistance(a.descriptors.data() + 128 * static_cast<std::size_t>(i), one), i);
  }
}

// The nearest two over all lanes from each lane's smallest distance (at its
// first index), the lane's second smallest and that index.
Nearest MergeLanes(const std::int32_t* min1, const std::int32_t* min2, const std::int32_t* idx1, int lanes) {
  Nearest n;
  for (int l = 0; l < lanes; ++l) {
    if (min1[l] < n.best || (min1[l] == n.best && idx1[l] < n.key)) {
      n.second = std::min(n.second, n.best);
      n.best = min1[l];
      n.key = idx1[l];
    } else {
      n.second = std::min(n.second, min1[l]);
    }
    n.second = std::min(n.second, min2[l]);
  }
  return n;
}

// Padding of the transposed layouts: beyond every real distance (at most
// 128 * 255^2), so it is never the nearest nor the second nearest.
inline constexpr std::int32_t kPadding = 1 << 29;

// One block of 8 distances into the running nearest two of each lane.
__attribute__((target("avx2"), always_inline)) inline void NearestUpdate8(__m256i offset, __m256i index, __m256i dot,
                                                                        __m256i square, __m256i& min1,
                                                                        __m256i& min2, __m256i& idx1) {
  const __m256i d = _mm256_sub_epi32(_mm256_add_epi32(offset, square), _mm256_add_epi32(dot, dot));
  const __m256i smaller = _mm256_cmpgt_epi32(min1, d);
  min2 = _mm256_blendv_epi8(_mm256_min_epi32(min2, d), min1, smaller);
  min1 = _mm256_blendv_epi8(min1, d, smaller);
  idx1 = _mm256_blendv_epi8(idx1, index, smaller);
}

// AVX2 without summing across lanes: |a-b|^2 = |a|^2 + |b|^2 - 2 a.b, A in
// blocks of 8 descriptors whose 32-bit lanes hold two bytes of one descriptor
// widened to 16 bits, four rows of B sharing every load of A (with two rows,
// the loads of A and of the rows' words bounded the loop, not the products).
__attribute__((target("avx2"))) void NearestAvx2(const ImageFeatures& a, int na, const ImageFeatures& b, int nb,
                                                 const std::atomic<bool>* cancel, std::vector<Nearest>& out) {
  constexpr int kLanes = 8, kGroups = 64, kRows = 4;
  const int blocks = (na + kLanes - 1) / kLanes;
  std::vector<std::uint32_t> packed(static_cast<std::size_t>(blocks) * kGroups * kLanes, 0);
  std::vector<std::int32_t> offset(static_cast<std::size_t>(blocks) * kLanes, kPadding);
  for (int i = 0; i < na; ++i) {
    const std::uint8_t* d = a.descriptors.data() + 128 * static_cast<std::size_t>(i);
    const std::size_t base = static_cast<std::size_t>(i / kLanes) * kGroups * kLanes + i % kLanes;
    std::int32_t squares = 0;
    for (int g = 0; g < kGroups; ++g) {
      packed[base + static_cast<std::size_t>(g) * kLanes] = d[2 * g] | static_cast<std::uint32_t>(d[2 * g + 1]) << 16;
      squares += d[2 * g] * d[2 * g] + d[2 * g + 1] * d[2 * g + 1];
    }
    offset[i] = squares;
  }
  const int rowsPadded = (nb + kRows - 1) / kRows * kRows;
  std::vector<std::uint32_t> rowsWide(static_cast<std::size_t>(rowsPadded) * kGroups, 0);
  std::vector<std::int32_t> bSquares(rowsPadded, 0);
  for (int j = 0; j < nb; ++j) {
    const std::uint8_t* d = b.descriptors.data() + 128 * static_cast<std::size_t>(j);
    std::int32_t squares = 0;
    for (int g = 0; g < kGroups; ++g) {
      rowsWide[static_cast<std::size_t>(j) * kGroups + g] = d[2 * g] | static_cast<std::uint32_t>(d[2 * g + 1]) << 16;
      squares += d[2 * g] * d[2 * g] + d[2 * g + 1] * d[2 * g + 1];
    }
    bSquares[j] = squares;
  }
  const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i step = _mm256_set1_epi32(kLanes);
  const __m256i none = _mm256_set1_epi32(INT_MAX);
  for (int j0 = 0; j0 < nb; j0 += kRows) {
    if (cancel && j0 % 256 == 0 && cancel->load()) return;
    // Named registers, as in the VNNI kernel.
    __m256i min10 = none, min11 = none, min12 = none, min13 = none;
    __m256i min20 = none, min21 = none, min22 = none, min23 = none;
    __m256i idx10 = _mm256_set1_epi32(-1), idx11 = idx10, idx12 = idx10, idx13 = idx10;
    const __m256i sq0 = _mm256_set1_epi32(bSquares[j0]), sq1 = _mm256_set1_epi32(bSquares[j0 + 1]);
    const __m256i sq2 = _mm256_set1_epi32(bSquares[j0 + 2]), sq3 = _mm256_set1_epi32(bSquares[j0 + 3]);
    const std::uint32_t* r0 = rowsWide.data() + static_cast<std::size_t>(j0) * kGroups;
    const std::uint32_t* r1 = r0 + kGroups;
    const std::uint32_t* r2 = r0 + 2 * kGroups;
    const std::uint32_t* r3 = r0 + 3 * kGroups;
    __m256i index = laneIndex;
    for (int blk = 0; blk < blocks; ++blk) {
      const std::uint32_t* block = packed.data() + static_cast<std::size_t>(blk) * kGroups * kLanes;
      __m256i dot0 = _mm256_setzero_si256(), dot1 = dot0, dot2 = dot0, dot3 = dot0;
#pragma GCC unroll 16
      for (int g = 0; g < kGroups; ++g) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + g * kLanes));
        dot0 = _mm256_add_epi32(dot0, _mm256_madd_epi16(words, _mm256_set1_epi32(static_cast<int>(r0[g]))));
        dot1 = _mm256_add_epi32(dot1, _mm256_madd_epi16(words, _mm256_set1_epi32(static_cast<int>(r1[g]))));
        dot2 = _mm256_add_epi32(dot2, _mm256_madd_epi16(words, _mm256_set1_epi32(static_cast<int>(r2[g]))));
        dot3 = _mm256_add_epi32(dot3, _mm256_madd_epi16(words, _mm256_set1_epi32(static_cast<int>(r3[g]))));
      }
      const __m256i off =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset.data() + static_cast<std::size_t>(blk) * kLanes));
      NearestUpdate8(off, index, dot0, sq0, min10, min20, idx10);
      NearestUpdate8(off, index, dot1, sq1, min11, min21, idx11);
      NearestUpdate8(off, index, dot2, sq2, min12, min22, idx12);
      NearestUpdate8(off, index, dot3, sq3, min13, min23, idx13);
      index = _mm256_add_epi32(index, step);
    }
    const __m256i min1[kRows] = {min10, min11, min12, min13};
    const __m256i min2[kRows] = {min20, min21, min22, min23};
    const __m256i idx1[kRows] = {idx10, idx11, idx12, idx13};
    for (int r = 0; r < kRows && j0 + r < nb; ++r) {
      alignas(32) std::int32_t m1[kLanes], m2[kLanes], i1[kLanes];
      _mm256_store_si256(reinterpret_cast<__m256i*>(m1), min1[r]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(m2), min2[r]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(i1), idx1[r]);
      out[j0 + r] = MergeLanes(m1, m2, i1, kLanes);
    }
  }
}

// One block of 16 distances into the running nearest two of each lane.
__attribute__((target("avx512f"), always_inline)) inline void NearestUpdate(__m512i offset, __m512i index,
                                                                          __m512i dot, __m512i square,
                                                                          __m512i& min1, __m512i& min2,
                                                                          __m512i& idx1) {
  const __m512i d = _mm512_sub_epi32(_mm512_add_epi32(offset, square), _mm512_add_epi32(dot, dot));
  const __mmask16 smaller = _mm512_cmplt_epi32_mask(d, min1);
  min2 = _mm512_mask_min_epi32(min1, static_cast<__mmask16>(~smaller), min2, d);
  min1 = _mm512_mask_blend_epi32(smaller, min1, d);
  idx1 = _mm512_mask_blend_epi32(smaller, idx1, index);
}

// AVX-512 VNNI: |a-b|^2 = |a|^2 + |b|^2 - 2 a.b in exact integers, with
// a.b = a.(b-128) + 128 sum(a) so that one side fits signed bytes for the
// unsigned-by-signed dot product. A is laid out in blocks of 16 descriptors,
// each 32-bit lane holding four bytes of one descriptor, so that the 16 lanes
// carry 16 distances and nothing is summed across lanes until the end of a
// row; four descriptors of B share every load of A, two blocks of A every
// word of B, and the even and odd words go to sums of their own, so that
// enough products are in flight to hide their latency. Lane l sees the indices
// l, l + 16, ... in order, so the first index of the smallest distance and the
// second smallest distance are those of the plain loop.
__attribute__((target("avx512f,avx512vnni"))) void NearestVnni(const ImageFeatures& a, int na,
                                                               const ImageFeatures& b, int nb,
                                                               const std::atomic<bool>* cancel,
                                                               std::vector<Nearest>& out) {
  constexpr int kLanes = 16, kRows = 4;
  // Whole pairs of blocks, the last one padded.
  const int blocks = (na + 2 * kLanes - 1) / (2 * kLanes) * 2;
  // Transposed A and per descriptor |a|^2 - 256 sum(a).
  std::vector<std::uint32_t> packed(static_cast<std::size_t>(blocks) * 32 * kLanes, 0);
  std::vector<std::int32_t> offset(static_cast<std::size_t>(blocks) * kLanes, kPadding);
  for (int i = 0; i < na; ++i) {
    const std::uint8_t* d = a.descriptors.data() + 128 * static_cast<std::size_t>(i);
    const std::size_t base = static_cast<std::size_t>(i / kLanes) * 32 * kLanes + i % kLanes;
    std::int32_t squares = 0, sum = 0;
    for (int g = 0; g < 32; ++g) {
      std::uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t v = d[4 * g + k];
        word |= v << (8 * k);
        squares += static_cast<std::int32_t>(v * v);
        sum += static_cast<std::int32_t>(v);
      }
      packed[base + static_cast<std::size_t>(g) * kLanes] = word;
    }
    offset[i] = squares - 256 * sum;
  }
  // B as signed bytes (b - 128), padded to whole groups of rows.
  const int rowsPadded = (nb + kRows - 1) / kRows * kRows;
  std::vector<std::uint32_t> shifted(static_cast<std::size_t>(rowsPadded) * 32, 0x80808080u);
  std::vector<std::int32_t> bSquares(rowsPadded, 0);
  for (int j = 0; j < nb; ++j) {
    const std::uint8_t* d = b.descriptors.data() + 128 * static_cast<std::size_t>(j);
    std::int32_t squares = 0;
    for (int g = 0; g < 32; ++g) {
      std::uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t v = d[4 * g + k];
        word |= (v ^ 0x80u) << (8 * k);
        squares += static_cast<std::int32_t>(v * v);
      }
      shifted[static_cast<std::size_t>(j) * 32 + g] = word;
    }
    bSquares[j] = squares;
  }
  const __m512i laneIndex = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i step = _mm512_set1_epi32(kLanes);
  const __m512i none = _mm512_set1_epi32(INT_MAX);
  for (int j0 = 0; j0 < nb; j0 += kRows) {
    if (cancel && j0 % 256 == 0 && cancel->load()) return;
    // Four rows of B in named registers: the compiler keeps arrays of vectors
    // in memory.
    __m512i min10 = none, min11 = none, min12 = none, min13 = none;
    __m512i min20 = none, min21 = none, min22 = none, min23 = none;
    __m512i idx10 = _mm512_set1_epi32(-1), idx11 = idx10, idx12 = idx10, idx13 = idx10;
    const __m512i sq0 = _mm512_set1_epi32(bSquares[j0]), sq1 = _mm512_set1_epi32(bSquares[j0 + 1]);
    const __m512i sq2 = _mm512_set1_epi32(bSquares[j0 + 2]), sq3 = _mm512_set1_epi32(bSquares[j0 + 3]);
    const std::uint32_t* r0 = shifted.data() + static_cast<std::size_t>(j0) * 32;
    const std::uint32_t* r1 = r0 + 32;
    const std::uint32_t* r2 = r0 + 64;
    const std::uint32_t* r3 = r0 + 96;
    __m512i index = laneIndex;
    // Two blocks of A at a time: every broadcast word of B feeds two products.
    for (int blk = 0; blk < blocks; blk += 2) {
      const std::uint32_t* block = packed.data() + static_cast<std::size_t>(blk) * 32 * kLanes;
      const std::uint32_t* next = block + 32 * kLanes;
      // Even and odd words in their own sums: sixteen chains of products in
      // flight, the integer sums the same.
      __m512i dot0 = _mm512_setzero_si512(), dot1 = dot0, dot2 = dot0, dot3 = dot0;
      __m512i dot4 = dot0, dot5 = dot0, dot6 = dot0, dot7 = dot0;
      __m512i odd0 = dot0, odd1 = dot0, odd2 = dot0, odd3 = dot0;
      __m512i odd4 = dot0, odd5 = dot0, odd6 = dot0, odd7 = dot0;
#pragma GCC unroll 16
      for (int g = 0; g < 32; g += 2) {
        const __m512i words = _mm512_loadu_si512(block + g * kLanes);
        const __m512i nextWords = _mm512_loadu_si512(next + g * kLanes);
        dot0 = _mm512_dpbusd_epi32(dot0, words, _mm512_set1_epi32(static_cast<int>(r0[g])));
        dot4 = _mm512_dpbusd_epi32(dot4, nextWords, _mm512_set1_epi32(static_cast<int>(r0[g])));
        dot1 = _mm512_dpbusd_epi32(dot1, words, _mm512_set1_epi32(static_cast<int>(r1[g])));
        dot5 = _mm512_dpbusd_epi32(dot5, nextWords, _mm512_set1_epi32(static_cast<int>(r1[g])));
        dot2 = _mm512_dpbusd_epi32(dot2, words, _mm512_set1_epi32(static_cast<int>(r2[g])));
        dot6 = _mm512_dpbusd_epi32(dot6, nextWords, _mm512_set1_epi32(static_cast<int>(r2[g])));
        dot3 = _mm512_dpbusd_epi32(dot3, words, _mm512_set1_epi32(static_cast<int>(r3[g])));
        dot7 = _mm512_dpbusd_epi32(dot7, nextWords, _mm512_set1_epi32(static_cast<int>(r3[g])));
        const __m512i oddWords = _mm512_loadu_si512(block + (g + 1) * kLanes);
        const __m512i oddNext = _mm512_loadu_si512(next + (g + 1) * kLanes);
        odd0 = _mm512_dpbusd_epi32(odd0, oddWords, _mm512_set1_epi32(static_cast<int>(r0[g + 1])));
        odd4 = _mm512_dpbusd_epi32(odd4, oddNext, _mm512_set1_epi32(static_cast<int>(r0[g + 1])));
        odd1 = _mm512_dpbusd_epi32(odd1, oddWords, _mm512_set1_epi32(static_cast<int>(r1[g + 1])));
        odd5 = _mm512_dpbusd_epi32(odd5, oddNext, _mm512_set1_epi32(static_cast<int>(r1[g + 1])));
        odd2 = _mm512_dpbusd_epi32(odd2, oddWords, _mm512_set1_epi32(static_cast<int>(r2[g + 1])));
        odd6 = _mm512_dpbusd_epi32(odd6, oddNext, _mm512_set1_epi32(static_cast<int>(r2[g + 1])));
        odd3 = _mm512_dpbusd_epi32(odd3, oddWords, _mm512_set1_epi32(static_cast<int>(r3[g + 1])));
        odd7 = _mm512_dpbusd_epi32(odd7, oddNext, _mm512_set1_epi32(static_cast<int>(r3[g + 1])));
      }
      dot0 = _mm512_add_epi32(dot0, odd0);
      dot1 = _mm512_add_epi32(dot1, odd1);
      dot2 = _mm512_add_epi32(dot2, odd2);
      dot3 = _mm512_add_epi32(dot3, odd3);
      dot4 = _mm512_add_epi32(dot4, odd4);
      dot5 = _mm512_add_epi32(dot5, odd5);
      dot6 = _mm512_add_epi32(dot6, odd6);
      dot7 = _mm512_add_epi32(dot7, odd7);
      // The first block's distances before the second's: each lane still
      // sees its indices in rising order.
      const __m512i off = _mm512_loadu_si512(offset.data() + static_cast<std::size_t>(blk) * kLanes);
      NearestUpdate(off, index, dot0, sq0, min10, min20, idx10);
      NearestUpdate(off, index, dot1, sq1, min11, min21, idx11);
      NearestUpdate(off, index, dot2, sq2, min12, min22, idx12);
      NearestUpdate(off, index, dot3, sq3, min13, min23, idx13);
      index = _mm512_add_epi32(index, step);
      const __m512i nextOff = _mm512_loadu_si512(offset.data() + static_cast<std::size_t>(blk + 1) * kLanes);
      NearestUpdate(nextOff, index, dot4, sq0, min10, min20, idx10);
      NearestUpdate(nextOff, index, dot5, sq1, min11, min21, idx11);
      NearestUpdate(nextOff, index, dot6, sq2, min12, min22, idx12);
      NearestUpdate(nextOff, index, dot7, sq3, min13, min23, idx13);
      index = _mm512_add_epi32(index, step);
    }
    const __m512i min1[kRows] = {min10, min11, min12, min13};
    const __m512i min2[kRows] = {min20, min21, min22, min23};
    const __m512i idx1[kRows] = {idx10, idx11, idx12, idx13};
    for (int r = 0; r < kRows && j0 + r < nb; ++r) {
      alignas(64) std::int32_t m1[kLanes], m2[kLanes], i1[kLanes];
      _mm512_store_si512(m1, min1[r]);
      _mm512_store_si512(m2, min2[r]);
      _mm512_store_si512(i1, idx1[r]);
      const Nearest n = MergeLanes(m1, m2, i1, kLanes);
      out[j0 + r] = n;
    }
  }
}

}  // namespace

bool DistanceKernelAvailable(DistanceKernel kernel) {
  switch (kernel) {
    case DistanceKernel::kScalar:
      return true;
    case DistanceKernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case DistanceKernel::kAvx512Vnni:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni");
  }
  return false;
}

std::vector<FeatureMatch> MatchDescriptorsWith(DistanceKernel kernel, const ImageFeatures& a, const ImageFeatures& b,
                                               float ratio, const std::atomic<bool>* cancel) {
  const int na = static_cast<int>(std::min(a.keypoints.size(), a.descriptors.size() / 128));
  const int nb = static_cast<int>(std::min(b.keypoints.size(), b.descriptors.size() / 128));
  std::vector<FeatureMatch> out;
  if (na < 2 || nb == 0) return out;
  if (!DistanceKernelAvailable(kernel)) kernel = DistanceKernel::kScalar;
  std::vector<Nearest> nearest(nb);
  if (kernel == DistanceKernel::kAvx512Vnni) {
    NearestVnni(a, na, b, nb, cancel, nearest);
  } else if (kernel == DistanceKernel::kAvx2) {
    NearestAvx2(a, na, b, nb, cancel, nearest);
  } else {
    NearestScalar(a, na, b, nb, cancel, nearest);
  }
  if (cancel && cancel->load()) return {};
  std::vector<int> bestB(na, -1);
  std::vector<int> bestD(na, INT_MAX);
  const float r2 = ratio * ratio;
  for (int j = 0; j < nb; ++j) {
    const Nearest& n = nearest[j];
    if (!(static_cast<float>(n.best) <= r2 * static_cast<float>(n.second))) continue;
    if (n.best < bestD[n.key]) {
      bestD[n.key] = n.best;
      bestB[n.key] = j;
    }
  }
  for (int i = 0; i < na; ++i)
    if (bestB[i] >= 0) out.push_back({i, bestB[i]});
  return out;
}

int DescriptorDistance(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int k = 0; k < 128; ++k) {
    const int d = static_cast<int>(a[k]) - static_cast<int>(b[k]);
    sum += d * d;
  }
  return sum;
}

std::vector<FeatureMatch> MatchDescriptors(const ImageFeatures& a, const ImageFeatures& b, float ratio,
                                           const std::atomic<bool>* cancel) {
  static const DistanceKernel best = DistanceKernelAvailable(DistanceKernel::kAvx512Vnni) ? DistanceKernel::kAvx512Vnni
                                     : DistanceKernelAvailable(DistanceKernel::kAvx2)     ? DistanceKernel::kAvx2
                                                                                         : DistanceKernel::kScalar;
  return MatchDescriptorsWith(best, a, b, ratio, cancel);
}

std::array<double, 2> NormalizeImagePoint(const AtCamera& camera, double u, double v) {
  const CameraParams& k = camera.params;
  const double xd = (u - k.cx) / k.f, yd = (v - k.cy) / k.f;
  if (k.k1 == 0 && k.k2 == 0 && k.k3 == 0 && k.p1 == 0 && k.p2 == 0) return {xd, yd};
  double x = xd, y = yd;
  for (int it = 0; it < 10; ++it) {
    const double r2 = x * x + y * y;
    const double radial = 1 + k.k1 * r2 + k.k2 * r2 * r2 + k.k3 * r2 * r2 * r2;
    const double nx = (xd - (2 * k.p1 * x * y + k.p2 * (r2 + 2 * x * x))) / radial;
    const double ny = (yd - (k.p1 * (r2 + 2 * y * y) + 2 * k.p2 * x * y)) / radial;
    x = nx;
    y = ny;
  }
  return {x, y};
}

void SeedEstimator(std::int64_t a, std::int64_t b, std::int64_t c) {
  // splitmix64 over the three values; the generator refuses a zero state.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (const std::int64_t v : {a, b, c}) {
    x ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (x << 6) + (x >> 2);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
  }
  cv::theRNG().state = x != 0 ? x : 1;
}

bool VerifyPair(const AtCamera& cameraA, const AtCamera& cameraB, const ImageFeatures& a, const ImageFeatures& b,
                const std::vector<FeatureMatch>& putative, const PairMatchOptions& options, PairGeometry& pair) {
  pair.putativeMatches = static_cast<std::int32_t>(putative.size());
  if (pair.putativeMatches < options.minInliers) return false;
  std::vector<cv::Point2d> pa, pb;
  pa.reserve(putative.size());
  pb.reserve(putative.size());
  for (const FeatureMatch& m : putative) {
    const FeatureKeypoint& ka = a.keypoints[m.a];
    const FeatureKeypoint& kb = b.keypoints[m.b];
    const auto na = NormalizeImagePoint(cameraA, ka.x, ka.y);
    const auto nb = NormalizeImagePoint(cameraB, kb.x, kb.y);
    pa.emplace_back(na[0], na[1]);
    pb.emplace_back(nb[0], nb[1]);
  }
  const double f = (cameraA.params.f + cameraB.params.f) / 2;
  if (!(f > 0)) return false;
  cv::Mat mask;
  cv::Mat e;
  SeedEstimator(pair.imageA, pair.imageB, pair.putativeMatches);
  try {
    // A pose on fewer than minInliers matches fails the pair whatever it is.
    if (!FindEssentialMat(pa, pb, options.thresholdPx / f, 0.9999, 5000, e, mask, options.minInliers)) return false;
    cv::Mat r, t;
    const int inliers = cv::recoverPose(e, pa, pb, cv::Mat::eye(3, 3, CV_64F), r, t, mask);
    if (inliers < options.minInliers) return false;
    for (int k = 0; k < 9; ++k) pair.rotation[k] = r.at<double>(k / 3, k % 3);
    const double len = std::hypot(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    for (int k = 0; k < 3; ++k) pair.translation[k] = len > 0 ? t.at<double>(k) / len : t.at<double>(k);
  } catch (const cv::Exception&) {
    return false;
  }
  pair.matches.clear();
  for (std::size_t k = 0; k < putative.size(); ++k)
    if (mask.at<std::uint8_t>(static_cast<int>(k))) pair.matches.push_back(putative[k]);
  return static_cast<int>(pair.matches.size()) >= options.minInliers;
}

LensChoice DecideLens(const LensSums& sums) {
  LensChoice c;
  // Whatever the sums within their bounds: the first value of the largest sum
  // is chosen when it beats f(sum 0) = sum 0 + sum 0 / 10, rising in sum 0.
  auto f = [](long long s0) { return s0 + s0 / 10; };
  const long long floor0 = f(sums.lower[0]), ceiling0 = f(sums.upper[0]);
  bool none = true;
  for (int v = 1; v < kLensValues; ++v) none = none && sums.upper[v] <= floor0;
  if (none) {
    c.decided = true;
    c.value = 0;
  }
  for (int w = 1; w < kLensValues && !c.decided; ++w) {
    bool wins = sums.lower[w] > ceiling0;
    for (int v = 0; v < kLensValues && wins; ++v)
      if (v != w) wins = v < w ? sums.lower[w] > sums.upper[v] : sums.lower[w] >= sums.upper[v];
    if (wins) {
      c.decided = true;
      c.value = w;
    }
  }
  // A value other than 0 that can neither beat f(sum 0) nor the least of some
  // other value is never chosen and never decides the choice.
  for (int v = 1; v < kLensValues; ++v) {
    bool out = sums.upper[v] <= floor0;
    for (int w = 0; w < kLensValues && !out; ++w) out = w != v && sums.lower[w] > sums.upper[v];
    c.settled[v] = out;
  }
  return c;
}

void GuessLensForVerification(std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                              const std::vector<ImageFeatures>& features,
                              const std::vector<std::pair<int, int>>& candidates, const PairMatchOptions& options,
                              std::string* message, const std::atomic<bool>* cancel, std::vector<LensSample>* samples,
                              const std::function<void(const std::string&)>& log) {
  static constexpr int kValues = kLensValues;
  static constexpr double kTestK1[kValues] = {0.0, -0.05, -0.10, -0.15, -0.20, -0.25, 0.05, 0.10};
  const int n = static_cast<int>(images.size());
  const unsigned threads = static_cast<unsigned>(WorkerCount(options.threads));
  for (int c = 0; c < static_cast<int>(cameras.size()); ++c) {
    const AtCamera& camera = cameras[c];
    if (camera.fromCameraFile || camera.params.k1 != 0 || camera.params.k2 != 0 || camera.params.k3 != 0) continue;
    std::vector<std::pair<int, int>> own;
    for (const auto& [i, j] : candidates)
      if (i >= 0 && j >= 0 && i < n && j < n && images[i].cameraIndex == c && images[j].cameraIndex == c)
        own.emplace_back(i, j);
    if (own.empty()) continue;
    const std::size_t stride = own.size() >= 128 ? own.size() / 64 : 1;
    const std::size_t count = (own.size() + stride - 1) / stride;
    // The descriptors of each sample are matched once.
    std::vector<std::vector<FeatureMatch>> putative(count);
    std::vector<char> usable(count, 0);
    base::ParallelFor(count, threads, [&](std::size_t sample) {
      const auto [i, j] = own[sample * stride];
      if (!Usable(features[i]) || !Usable(features[j]) || (cancel && cancel->load())) return;
      usable[sample] = 1;
      putative[sample] = MatchDescriptors(features[i], features[j], options.ratio, cancel);
    });
    if (cancel && cancel->load()) return;
    // Every (sample, test value) is its own piece of work. A verified count
    // lies between 0 and the sample's putative matches, so the sums are known
    // within bounds all along; the workers stop once the bounds fix the choice,
    // and leave out the values that can no longer be chosen nor beat the one
    // chosen. Big samples come first: they carry the sums.
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return putative[x].size() > putative[y].size(); });
    const std::size_t tasks = count * kValues;
    std::vector<PairGeometry> results(tasks);
    std::vector<char> verified(tasks, 0), state(tasks, 0);  // state: 0 waiting, 1 running, 2 done
    LensSums sums;
    for (std::size_t k = 0; k < count; ++k)
      if (usable[k] && static_cast<int>(putative[k].size()) >= options.minInliers)
        for (int v = 0; v < kValues; ++v) sums.upper[v] += static_cast<long long>(putative[k].size());
    std::mutex mutex;
    std::size_t finished = 0, running = 0;
    int lastTenth = 0;
    bool announced = false;
    LensChoice choice = DecideLens(sums);
    if (log)
      log(Format("lens guess for the verification (%s): %zu sample pairs, %d test values of k1", camera.name.c_str(),
                 count, kValues));
    base::ParallelFor(threads, threads, [&](std::size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        if ((cancel && cancel->load()) || choice.decided) return;
        // The next waiting piece of a value that still counts; the others only
        // when nothing else is left and nobody is at work (never needed when
        // the bounds are right, but the guess must end).
        std::size_t task = tasks;
        for (int pass = 0; pass < 2 && task == tasks; ++pass) {
          if (pass == 1 && running > 0) break;
          for (std::size_t k = 0; k < count && task == tasks; ++k) {
            const std::size_t sample = order[k];
            if (!usable[sample]) continue;
            for (int v = 0; v < kValues; ++v)
              if (state[sample * kValues + v] == 0 && (pass == 1 || !choice.settled[v])) {
                task = sample * kValues + v;
                break;
              }
          }
        }
        if (task == tasks) return;
        state[task] = 1;
        ++running;
        lock.unlock();
        const std::size_t sample = task / kValues;
        const int v = static_cast<int>(task % kValues);
        const auto [i, j] = own[sample * stride];
        AtCamera test = camera;
        test.params.k1 = kTestK1[v];
        PairGeometry& pair = results[task];
        pair.imageA = i;  // the seed of the verification the matching would do
        pair.imageB = j;
        const bool ok = VerifyPair(test, test, features[i], features[j], putative[sample], options, pair);
        lock.lock();
        --running;
        state[task] = 2;
        if (static_cast<int>(putative[sample].size()) >= options.minInliers) {
          const long long found = ok ? static_cast<long long>(pair.matches.size()) : 0;
          verified[task] = ok ? 1 : 0;
          sums.lower[v] += found;
          sums.upper[v] -= static_cast<long long>(putative[sample].size()) - found;
        }
        choice = DecideLens(sums);
        ++finished;
        if (!log) continue;
        const int tenth = static_cast<int>(finished * 10 / tasks);
        if (choice.decided && !announced) {
          announced = true;
          log(Format("lens guess for the verification (%s): decided after %zu of %zu verifications",
                     camera.name.c_str(), finished, tasks));
        } else if (!choice.decided && tenth > lastTenth) {
          lastTenth = tenth;
          log(Format("lens guess for the verification (%s): %zu of %zu verifications", camera.name.c_str(),
                     finished, tasks));
        }
      }
    });
    if (cancel && cancel->load()) return;
    const int kept = choice.decided ? choice.value : 0;  // the test value equal to the k1 the matching verifies with
    if (kept != 0) {
      cameras[c].params.k1 = kTestK1[kept];
      if (message)
        *message += "lens guessed for the verification of the pairs: " + camera.name + " k1 " +
                    Format("%f", kTestK1[kept]) + "\n";
    }
    if (!samples) continue;
    for (std::size_t sample = 0; sample < count; ++sample) {
      if (!usable[sample]) continue;
      LensSample s;
      s.imageA = own[sample * stride].first;
      s.imageB = own[sample * stride].second;
      s.putative = std::move(putative[sample]);
      s.known = state[sample * kValues + kept] == 2;  // else left to the matching
      s.verified = s.known && verified[sample * kValues + kept] != 0;
      if (s.verified) {
        s.pair = std::move(results[sample * kValues + kept]);
        s.pair.imageA = s.imageA;
        s.pair.imageB = s.imageB;
      }
      samples->push_back(std::move(s));
    }
  }
}

bool MatchPairs(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                const std::vector<ImageFeatures>& features, const std::vector<std::pair<int, int>>& candidates,
                const PairMatchOptions& options, std::vector<PairGeometry>& pairs,
                const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel,
                std::string* message, const std::function<void(const std::string&)>& log) {
  pairs.clear();
  const int n = static_cast<int>(images.size());
  if (static_cast<int>(features.size()) != n) return !(cancel && cancel->load());
  std::vector<AtCamera> working = cameras;
  std::vector<LensSample> samples;
  GuessLensForVerification(working, images, features, candidates, options, message, cancel, &samples, log);
  // The guess matched its sample pairs and verified most of them with the
  // cameras the matching uses now: the same matches and the same verification
  // (the estimator's random draws start from the same seed on every call), so
  // neither is done again.
  std::map<std::pair<int, int>, const LensSample*> sampled;
  for (const LensSample& s : samples) sampled.emplace(std::make_pair(s.imageA, s.imageB), &s);

  std::vector<std::vector<int>> partners(n);
  for (const auto& [i, j] : candidates)
    if (i >= 0 && j > i && j < n) partners[i].push_back(j);
  std::vector<int> work;
  for (int i = 0; i < n; ++i)
    if (!partners[i].empty()) work.push_back(i);
  std::stable_sort(work.begin(), work.end(), [&](int a, int b) { return partners[a].size() > partners[b].size(); });

  const bool cacheOn = !options.cacheFolder.empty();
  std::vector<std::uint64_t> hashes;
  std::vector<std::size_t> keypointCounts(n);
  NameMap names;
  if (cacheOn) {
    std::error_code ec;
    std::filesystem::create_directories(options.cacheFolder, ec);
    hashes.resize(n);
    for (int i = 0; i < n; ++i) {
      hashes[i] = FeatureHash(features[i]);
      keypointCounts[i] = features[i].keypoints.size();
      names.emplace(images[i].name, i);
    }
  }

  const int total = static_cast<int>(candidates.size());
  std::atomic<int> done{0}, reused{0};
  std::mutex mutex;
  // An image's pairs are kept (and cached) together once the last of them is
  // done; the pairs themselves are the pieces of work, so the threads stay busy
  // to the end whatever the partners per image.
  struct ImageWork {
    bool fromCache = false;
    std::uint64_t key = 0;
    std::filesystem::path path;
    std::vector<PairGeometry> found;  // one per partner, verified or not
    std::vector<char> verified;
    std::atomic<int> left{0};
  };
  std::vector<ImageWork> state(work.size());
  auto finish = [&](std::size_t w, std::vector<PairGeometry>&& mine) {
    std::lock_guard<std::mutex> lock(mutex);
    for (PairGeometry& p : mine) pairs.push_back(std::move(p));
    done += static_cast<int>(partners[work[w]].size());
    if (progress) progress(done.load(), total);
  };
  std::vector<std::pair<std::size_t, std::size_t>> tasks;  // (entry of work, partner)
  base::ParallelFor(work.size(), static_cast<unsigned>(WorkerCount(options.threads)), [&](std::size_t w) {
    if (cancel && cancel->load()) return;
    const int i = work[w];
    ImageWork& s = state[w];
    if (cacheOn) {
      s.key = PairCacheKey(options, images, working, hashes, i, partners[i]);
      s.path = PairCachePath(options, images[i].name);
      std::vector<PairGeometry> mine;
      s.fromCache = ReadPairCache(s.path, s.key, i, names, keypointCounts, mine);
      if (s.fromCache) {
        ++reused;
        finish(w, std::move(mine));
      }
    }
  });
  if (cancel && cancel->load()) return false;
  for (std::size_t w = 0; w < work.size(); ++w) {
    const int i = work[w];
    ImageWork& s = state[w];
    if (s.fromCache) continue;
    if (!Usable(features[i]) || !HasCamera(images, working, i)) {
      finish(w, {});
      continue;
    }
    s.found.resize(partners[i].size());
    s.verified.assign(partners[i].size(), 0);
    s.left = static_cast<int>(partners[i].size());
    for (std::size_t k = 0; k < partners[i].size(); ++k) tasks.emplace_back(w, k);
  }
  auto worker = [&](std::size_t t) {
    if (cancel && cancel->load()) return;  // an image cut short is neither kept nor cached
    const auto [w, k] = tasks[t];
    const int i = work[w];
    const int j = partners[i][k];
    ImageWork& s = state[w];
    PairGeometry& pair = s.found[k];
    if (Usable(features[j]) && HasCamera(images, working, j)) {
      const auto it = sampled.find({i, j});
      const LensSample* sample = it != sampled.end() ? it->second : nullptr;
      if (sample && sample->known) {
        if (sample->verified) {
          pair = sample->pair;
          s.verified[k] = 1;
        }
      } else {
        std::vector<FeatureMatch> matched;
        if (!sample) matched = MatchDescriptors(features[i], features[j], options.ratio, cancel);
        if (cancel && cancel->load()) return;
        const std::vector<FeatureMatch>& putative = sample ? sample->putative : matched;
        pair.imageA = i;
        pair.imageB = j;
        s.verified[k] = VerifyPair(working[images[i].cameraIndex], working[images[j].cameraIndex], features[i],
                                   features[j], putative, options, pair)
                            ? 1
                            : 0;
        if (!s.verified[k]) pair.matches = {};
      }
    }
    if (--s.left > 0) return;
    std::vector<PairGeometry> mine;
    for (std::size_t m = 0; m < s.found.size(); ++m)
      if (s.verified[m]) mine.push_back(std::move(s.found[m]));
    if (cacheOn) WritePairCache(s.path, s.key, images, mine);
    finish(w, std::move(mine));
  };
  base::ParallelFor(tasks.size(), static_cast<unsigned>(WorkerCount(options.threads)), worker);
  std::sort(pairs.begin(), pairs.end(), [](const PairGeometry& a, const PairGeometry& b) {
    return a.imageA != b.imageA ? a.imageA < b.imageA : a.imageB < b.imageB;
  });
  if (message && reused > 0) {
    if (!message->empty()) *message += "\n";
    *message += Format("matching: %d of %zu images taken from the earlier run (%s)", reused.load(), work.size(),
                       "cache/matches");
  }
  return !(cancel && cancel->load());
}

}  // namespace lumetra::at
