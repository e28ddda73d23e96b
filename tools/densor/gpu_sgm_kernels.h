#pragma once
// The per-thread work of the semi-global matching kernels (gpu_sgm_kernels.cu),
// written once for the card and the processor. Each function is what one
// thread of its kernel computes for the cell or walk it serves; the kernels
// only add the thread indexing, the shared memory and the warp exchanges.
//
// Layouts (all row-major): images W x H bytes; planes, lower and upper bounds
// two planes of W x H bytes each (plane 0 the capped x-Sobel, plane 1 the grey
// value); volumes int16 by (row, matched column, disparity); disparity int16
// W x H in sixteenths, -16 where none; claims uint32 per right-image pixel.
#include <cstdint>

#include "tools/densor/device_code.h"

namespace lumetra::dense {

// Kernel names in the engine's handle order, and the arguments each takes:
// 'p' a device pointer (8 bytes), 'i' a 32-bit integer. The launcher checks
// its argument lists against these at compile time, the tests the PTX.
constexpr int kSgmKernelCount = 16;
constexpr const char* kSgmKernelNames[kSgmKernelCount] = {
    "sgm_prefilter",  "sgm_bounds",     "sgm_hsum",    "sgm_vbox",      "sgm_hpass",  "sgm_vpass",
    "sgm_wta",        "sgm_lrcheck",    "sgm_hsum_slide", "sgm_vbox_slide", "sgm_hpass_w", "sgm_vpass_wta",
    "band_cost",      "band_hpass",     "band_vpass_wta", "band_census"};
constexpr const char* kSgmKernelArguments[kSgmKernelCount] = {
    "piiip",               // sgm_prefilter
    "piipp",               // sgm_bounds
    "ppppppiiiiiiip",      // sgm_hsum
    "piiiiiiiip",          // sgm_vbox
    "ppiiiii",             // sgm_hpass
    "ppiiiiiiipp",         // sgm_vpass
    "piiiiiiiipp",         // sgm_wta
    "ppiiiii",             // sgm_lrcheck
    "ppppppiiiiiiip",      // sgm_hsum_slide
    "piiiiiiiiip",         // sgm_vbox_slide
    "ppiiiiii",            // sgm_hpass_w
    "ppiiiiiiippiiiipp",   // sgm_vpass_wta
    "pppppppiiiiiiiiiipppi", // band_cost
    "pppiiiiiiipiii",      // band_hpass
    "pppiiiiiipppiiipppi", // band_vpass_wta
    "piip"};               // band_census
enum SgmKernel {
  kPrefilter, kBounds, kHsum, kVbox, kHpass, kVpass, kWta, kLrcheck,
  kHsumSlide, kVboxSlide, kHpassW, kVpassWta, kBandCost, kBandHpass, kBandVpassWta, kBandCensus
};

constexpr size_t SgmKernelArity(int kernel) { return size_t(KernelArity(kSgmKernelArguments[kernel])); }

constexpr int kSgmFar = 268435455;     // path cost of a disparity outside the range
constexpr int kSgmMaxLanes = 16;       // disparities per lane of the warp kernels (D <= 512)
constexpr int kBandMaxLanes = 8;       // band entries per lane (B <= 256)
constexpr uint32_t kSgmNoClaim = 0xFFFFFFFFu;

// sgm_prefilter, pixel (x, y): plane 0 the capped x-Sobel shifted by cap,
// plane 1 the grey value; both cap at the first and last column.
LUMETRA_HD void SgmPrefilterPixel(const uint8_t* image, int W, int H, int cap, uint8_t* planes, int x, int y) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  const size_t at = size_t(y) * W + x, plane = size_t(W) * H;
  if (x == 0 || x == W - 1) {
    planes[at] = uint8_t(cap);
    planes[plane + at] = uint8_t(cap);
    return;
  }
  const uint8_t* up = image + size_t(dev::Max(y - 1, 0)) * W;
  const uint8_t* row = image + size_t(y) * W;
  const uint8_t* down = image + size_t(dev::Min(y + 1, H - 1)) * W;
  const int gx = 2 * (row[x + 1] - row[x - 1]) + (up[x + 1] - up[x - 1]) + (down[x + 1] - down[x - 1]);
  planes[at] = uint8_t(dev::Clamp(gx, -cap, cap) + cap);
  planes[plane + at] = row[x];
}

// sgm_bounds, pixel (x, y) of one plane: the minimum and maximum of the value
// and its two half-sample neighbours.
LUMETRA_HD void SgmBoundsPixel(const uint8_t* planes, int W, int H, uint8_t* lower, uint8_t* upper, int x, int y,
                               int plane) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  const size_t at = size_t(plane) * W * H + size_t(y) * W + x;
  const int v = planes[at];
  const int l = x > 0 ? (planes[at - 1] + v) >> 1 : v;
  const int h = x < W - 1 ? (planes[at + 1] + v) >> 1 : v;
  lower[at] = uint8_t(dev::Min(dev::Min(l, h), v));
  upper[at] = uint8_t(dev::Max(dev::Max(l, h), v));
}

// The prefiltered planes of both images with their bounds.
struct SgmPlanes {
  const uint8_t *leftValue, *leftLower, *leftUpper, *rightValue, *rightLower, *rightUpper;
};

// Birchfield-Tomasi cost of left column xl against right column xr of row y:
// the x-Sobel plane's plus a quarter of the grey plane's.
LUMETRA_HD int SgmPixelCost(const SgmPlanes& p, int W, int H, int y, int xl, int xr) {
  int cost = 0;
  for (int plane = 0; plane < 2; ++plane) {
    const size_t base = size_t(plane) * W * H + size_t(y) * W;
    const int L = p.leftValue[base + xl], Llo = p.leftLower[base + xl], Lhi = p.leftUpper[base + xl];
    const int R = p.rightValue[base + xr], Rlo = p.rightLower[base + xr], Rhi = p.rightUpper[base + xr];
    const int bt = dev::Min(dev::Max(0, dev::Max(L - Rhi, Rlo - L)), dev::Max(0, dev::Max(R - Lhi, Llo - R)));
    cost += plane == 0 ? bt : bt >> 2;
  }
  return cost;
}

// sgm_hsum, cell (row S + z, matched column x, disparity d): the pixel costs
// over the 2r + 1 columns around x (clamped to the matched columns).
LUMETRA_HD int SgmRowSum(const SgmPlanes& p, int W, int H, int first, int Wd, int r, int y, int x, int d) {
  int sum = 0;
  for (int k = -r; k <= r; ++k) {
    const int xl = dev::Clamp(x + k, 0, Wd - 1) + first;
    sum += SgmPixelCost(p, W, H, y, xl, xl - d);
  }
  return sum;
}
LUMETRA_HD void SgmHsumCell(const SgmPlanes& p, int W, int H, int first, int Wd, int D, int r, int S, int16_t* sum,
                            int x, int d, int z) {
  if (x >= Wd || d >= D) return;
  sum[(size_t(z) * Wd + x) * D + d] = int16_t(SgmRowSum(p, W, H, first, Wd, r, S + z, x, d));
}

// sgm_hsum_slide, one thread per (row S + z, disparity d): the same row sums
// by a running sum along the matched columns.
LUMETRA_HD void SgmHsumSlideWalk(const SgmPlanes& p, int W, int H, int first, int Wd, int D, int r, int S,
                                 int16_t* sum, int d, int z) {
  if (d >= D) return;
  const int y = S + z;
  int running = SgmRowSum(p, W, H, first, Wd, r, y, 0, d);
  int16_t* out = sum + size_t(z) * Wd * D + d;
  out[0] = int16_t(running);
  for (int x = 1; x < Wd; ++x) {
    const int enter = dev::Min(x + r, Wd - 1) + first, leave = dev::Max(x - 1 - r, 0) + first;
    running += SgmPixelCost(p, W, H, y, enter, enter - d) - SgmPixelCost(p, W, H, y, leave, leave - d);
    out[size_t(x) * D] = int16_t(running);
  }
}

// The window rows of image row y: the centre c = max(min(y, H - 1 - r), C)
// and the rows c - r .. min(c + r, H - 1), each raised to at least C.
LUMETRA_HD int SgmWindowCentre(int y, int H, int r, int C) { return dev::Max(dev::Min(y, H - 1 - r), C); }
LUMETRA_HD int SgmColumnWindow(const int16_t* sum, int S, int Wd, int D, int r, int H, int C, int centre, int x,
                               int d) {
  int total = 0;
  for (int k = centre - r; k <= dev::Min(centre + r, H - 1); ++k) {
    total += sum[(size_t(dev::Max(k, C) - S) * Wd + x) * D + d];
  }
  return total;
}

// sgm_vbox, cell (strip row z, matched column x, disparity d): the window sum
// of the row sums plus P2 (which the path kernels take off again).
LUMETRA_HD void SgmVboxCell(const int16_t* sum, int S, int Wd, int D, int r, int H, int C, int P, int P2,
                            int16_t* window, int x, int d, int z) {
  if (x >= Wd || d >= D) return;
  const int centre = SgmWindowCentre(P + z, H, r, C);
  window[(size_t(z) * Wd + x) * D + d] = int16_t(SgmColumnWindow(sum, S, Wd, D, r, H, C, centre, x, d) + P2);
}

// sgm_vbox_slide, one thread per (matched column, disparity), cell = x * D + d:
// the same window sums down the strip's n rows by a running sum.
LUMETRA_HD void SgmVboxSlideWalk(const int16_t* sum, int S, int Wd, int D, int r, int H, int C, int P, int n, int P2,
                                 int16_t* window, int cell) {
  if (cell >= Wd * D) return;
  const int x = cell / D, d = cell % D;
  int centre = SgmWindowCentre(P, H, r, C);
  int running = SgmColumnWindow(sum, S, Wd, D, r, H, C, centre, x, d);
  for (int z = 0; z < n; ++z) {
    const int next = SgmWindowCentre(P + z, H, r, C);
    if (next == centre + 1 && next + r <= H - 1) {
      running += sum[(size_t(next + r - S) * Wd + x) * D + d] - sum[(size_t(dev::Max(centre - r, C) - S) * Wd + x) * D + d];
    } else if (next != centre) {
      running = SgmColumnWindow(sum, S, Wd, D, r, H, C, next, x, d);
    }
    centre = next;
    window[(size_t(z) * Wd + x) * D + d] = int16_t(running + P2);
  }
}

// One step of a path: L(p, d) from the window cost C'(p, d), the previous
// pixel's L at d and its neighbours (kSgmFar outside the range) and their
// minimum m. At a path start the previous values and m are 0.
LUMETRA_HD int SgmPathCell(int cost, int previous, int below, int above, int m, int P1, int P2) {
  const int jump = m + P2;
  return cost - jump + dev::Min(dev::Min(previous, jump), dev::Min(below + P1, above + P1));
}

// The decision of sgm_wta on the three-path sums of one pixel, taken apart for
// the warp kernels: the winner is the smallest sum, the lowest disparity among
// equals; a sum more than one disparity away that undercuts it by the
// uniqueness margin rejects the pixel.
LUMETRA_HD bool SgmBeats(int s, int d, int best, int bestD) { return s < best || (s == best && d < bestD); }
LUMETRA_HD bool SgmUndercuts(int s, int d, int best, int bestD, int uniqueness) {
  return dev::Abs(d - bestD) > 1 && s * (100 - uniqueness) < best * 100;
}
// 16 x best plus the parabola's sixteenths where both neighbours exist.
LUMETRA_HD int SgmSubpixelValue(int bestD, int D, int below, int best, int above) {
  int value = 16 * bestD;
  if (bestD >= 1 && bestD <= D - 2) {
    const int k = dev::Max(below - 2 * best + above, 1);
    value += ((below - above) * 16 + k) / (2 * k);
  }
  return value;
}
// The claim key of a right-image pixel: the lowest sum wins, then the largest
// matched column.
LUMETRA_HD uint32_t SgmClaimKey(int best, int x) {
  return ((uint32_t(best) << 16) ^ 0x80000000u) | uint32_t(65535 - x);
}

// sgm_wta for one pixel, serially (the warp kernels split the same steps over
// their lanes): -16 when rejected, else the value to write, with the winner
// and the claim key.
struct SgmDecision {
  int value = -16, disparity = 0;
  uint32_t key = kSgmNoClaim;
};
LUMETRA_HD SgmDecision SgmDecide(const int16_t* sums, int D, int uniqueness, int x) {
  int best = sums[0], bestD = 0;
  for (int d = 1; d < D; ++d) {
    if (SgmBeats(sums[d], d, best, bestD)) best = sums[d], bestD = d;
  }
  SgmDecision out;
  for (int d = 0; d < D; ++d) {
    if (SgmUndercuts(sums[d], d, best, bestD, uniqueness)) return out;
  }
  out.disparity = bestD;
  out.key = SgmClaimKey(best, x);
  out.value = SgmSubpixelValue(bestD, D, bestD > 0 ? sums[bestD - 1] : 0, best, bestD < D - 1 ? sums[bestD + 1] : 0);
  return out;
}

// sgm_lrcheck, image pixel (x1, y): a value whose floor and ceiling both point
// at right pixels claimed by columns more than maxDiff away becomes -16.
LUMETRA_HD void SgmLrcheckPixel(int16_t* disparity, const uint32_t* claims, int W, int first, int maxDiff, int x1,
                                int y) {
  if (x1 < first || x1 >= W) return;
  const size_t at = size_t(y) * W + x1;
  const int v = disparity[at];
  if (v == -16) return;
  const int r0 = x1 - (v >> 4), r1 = x1 - ((v + 15) >> 4);
  if (r0 < 0 || r0 >= W || r1 < 0 || r1 >= W) return;
  const uint32_t c0 = claims[size_t(y) * W + r0], c1 = claims[size_t(y) * W + r1];
  if (c0 == kSgmNoClaim || c1 == kSgmNoClaim) return;
  const int w0 = int(~c0 & 0xFFFFu) + first, w1 = int(~c1 & 0xFFFFu) + first;
  if (dev::Abs(w0 - x1) > maxDiff && dev::Abs(w1 - x1) > maxDiff) disparity[at] = -16;
}

// band_census, pixel (x, y): bit k for the k-th cell of the 9 x 7 window (row
// by row, the centre skipped, coordinates clamped) darker than the centre.
LUMETRA_HD void BandCensusPixel(const uint8_t* image, int W, int H, uint64_t* codes, int x, int y) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  const int centre = image[size_t(y) * W + x];
  uint64_t code = 0;
  int bit = 0;
  for (int dy = -3; dy <= 3; ++dy) {
    const uint8_t* row = image + size_t(dev::Clamp(y + dy, 0, H - 1)) * W;
    for (int dx = -4; dx <= 4; ++dx) {
      if (dx == 0 && dy == 0) continue;
      if (row[dev::Clamp(x + dx, 0, W - 1)] < centre) code |= uint64_t(1) << bit;
      ++bit;
    }
  }
  codes[size_t(y) * W + x] = code;
}

// band_cost, cell (strip row z, matched column x, band index b): disparity
// g(x, y) + b; the census distance x 16, or the window's pixel costs with the
// centre's disparity for every cell; plus P2.
struct BandCostInputs {
  SgmPlanes planes;
  const int16_t* guide;
  const uint64_t *leftCensus, *rightCensus;
  int W, H, c, Wd, B, rx, ry, O, P2, census;
};
LUMETRA_HD void BandCostCell(const BandCostInputs& in, int16_t* window, int x, int b, int z) {
  if (x >= in.Wd || b >= in.B) return;
  const int y = in.O + z;
  const int d = in.guide[size_t(y) * in.Wd + x] + b;
  int cost = 0;
  if (in.census) {
    const size_t row = size_t(y) * in.W;
    cost = 16 * dev::PopCount64(in.leftCensus[row + in.c + x] ^ in.rightCensus[row + in.c + x - d]);
  } else {
    for (int dy = -in.ry; dy <= in.ry; ++dy) {
      const int yy = dev::Clamp(y + dy, 0, in.H - 1);
      for (int dx = -in.rx; dx <= in.rx; ++dx) {
        const int xl = dev::Clamp(x + dx, 0, in.Wd - 1) + in.c;
        cost += SgmPixelCost(in.planes, in.W, in.H, yy, xl, xl - d);
      }
    }
  }
  window[(size_t(z) * in.Wd + x) * in.B + b] = int16_t(cost + in.P2);
}

// The large penalty of a step between pixels of grey levels Ip and Iq: with an
// adaptive scale G >= 1 it shrinks with the intensity step, else it is P2.
LUMETRA_HD int BandStepP2(int P1, int P2, int G, int Ip, int Iq) {
  if (G < 1) return P2;
  return P1 + 1 + ((P2 - P1 - 1) * G) / (dev::Abs(Ip - Iq) + G);
}

// One step of a band path: the previous pixel's band starts `shift` =
// g(p) - g(q) lower, so index b reads its entry b + shift (and the two beside
// it); entries outside the band count as kSgmFar.
LUMETRA_HD int BandPreviousAt(const int* previous, int B, int j) { return j < 0 || j >= B ? kSgmFar : previous[j]; }
LUMETRA_HD int BandPathCell(const int* previous, int B, int b, int shift, int m, int cost, int P1, int P2eff) {
  const int j = b + shift;
  return SgmPathCell(cost, BandPreviousAt(previous, B, j), BandPreviousAt(previous, B, j - 1),
                     BandPreviousAt(previous, B, j + 1), m, P1, P2eff);
}

}  // namespace lumetra::dense
