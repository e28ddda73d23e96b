/*
 * Works out on the host how a card's memory limits a semi-global matching run and which image rows
 * each pass handles. The planners turn free memory into stripRows, the number of rows the cost
 * volumes hold at once, and that number is the strip height s for the split functions. The size
 * checks belong before the planners, whose unsigned widths need at least one matched column.
 */
#include "tools/densor/matching/sgm_gpu_plan.h"

#include <algorithm>

namespace lumetra::dense {

namespace {

constexpr uint64_t kSgmMiB = 1ull << 20;
constexpr uint64_t kSgmReserve = 256 * kSgmMiB;    // kept free on the card
constexpr uint64_t kSgmVolumeCap = 6000 * kSgmMiB;  // largest pair of volumes

// 70 % of what is left after the fixed buffers and the reserve.
uint64_t SgmBudget(uint64_t fixed, uint64_t available) {
  // Tested before the subtraction below, which is unsigned and would wrap to a huge budget.
  if (fixed + kSgmReserve >= available) return 0;
  return (7 * (available - fixed) - 7 * kSgmReserve) / 10;
}

}  // namespace

SgmRunParams CorrectSgmParams(const SgmParams& in) {
  SgmRunParams out;
  SgmParams& p = out.params;
  p = in;
  out.r = std::max(1, in.blockSize / 2);
  if (p.p1 < 1) p.p1 = 2;
  if (p.p2 < 1) p.p2 = 5;
  // Runs after both defaults, so P1 = 900 with an unset P2 goes 0, 5, 901.
  if (p.p2 <= p.p1) p.p2 = p.p1 + 1;
  if (p.uniquenessRatio < 0) p.uniquenessRatio = 10;
  if (p.disp12MaxDiff < 1) p.disp12MaxDiff = 1;
  p.preFilterCap = std::max(15, p.preFilterCap) | 1;
  return out;
}

bool FullSgmSizeOk(int W, int H, int D) {
  return D > 0 && D % 16 == 0 && D <= 1024 && W - D >= 1 && H >= 1;
}

bool BandSgmSizeOk(int W, int H, int c, int B) {
  return B > 0 && B % 32 == 0 && B <= 256 && c >= 0 && W - c >= 1 && H >= 1;
}

bool UseFastSgmKernels(int D, bool plainKernels) { return !plainKernels && D <= 512; }

SgmMemoryPlan PlanFullSgmMemory(int W, int H, int D, int r, uint64_t available) {
  SgmMemoryPlan plan;
  const uint64_t g = uint64_t(W) * H, Wd = uint64_t(W - D), f = uint64_t(D) * Wd;
  plan.fixedBytes = (2 * uint64_t(D) + 4) * Wd + 20 * g;
  plan.budget = SgmBudget(plan.fixedBytes, available);
  // Rows that fit, less the 2 * r rows the cost window reaches beyond a strip. Signed, so a tiny
  // budget turns negative and fails the test below instead of wrapping.
  const int64_t fit = int64_t(std::min(plan.budget, kSgmVolumeCap) / (4 * std::max<uint64_t>(f, 1))) - 2 * r;
  if (fit < 8) {
    plan.error = "not enough GPU memory (" + std::to_string(available >> 20) + " MB free; raster " +
                 std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(D) + " disparities, fixed " +
                 std::to_string(plan.fixedBytes >> 20) + " MB, " + std::to_string(f >> 9) + " KB per row)";
    return plan;
  }
  plan.stripRows = int32_t(std::min<int64_t>(H, fit));
  return plan;
}

SgmMemoryPlan PlanBandSgmMemory(int W, int H, int c, int B, uint64_t available) {
  SgmMemoryPlan plan;
  const uint64_t g = uint64_t(W) * H, Wd = uint64_t(W - c);
  plan.fixedBytes = (2 * uint64_t(B) + 8) * Wd + 2 * uint64_t(H) * Wd + 20 * g;
  plan.budget = SgmBudget(plan.fixedBytes, available);
  const uint64_t fit = std::min(plan.budget, kSgmVolumeCap) / (4 * uint64_t(B) * std::max<uint64_t>(Wd, 1));
  if (fit < 8) {
    plan.error = "not enough GPU memory for the band SGM (" + std::to_string(available >> 20) + " MB free; raster " +
                 std::to_string(W) + " x " + std::to_string(H) + ", band " + std::to_string(B) + ")";
    return plan;
  }
  plan.stripRows = int32_t(std::min<uint64_t>(uint64_t(H), fit));
  return plan;
}

std::vector<SgmStrip> SplitFullSgmRows(int H, int s, int blockSize, int r) {
  std::vector<SgmStrip> strips;
  // A failed plan has zero rows; the strip loop would never advance with s = 0.
  if (H < 1 || s < 1) return strips;
  const int t = (H + 3) / 4;
  const int overlap = blockSize / 2 + (t + 9) / 10 + 1;
  for (int w = 0; w < 4; ++w) {
    const int q0 = w * t, q1 = std::min((w + 1) * t, H);
    if (q0 >= q1) continue;
    // H = 97 with blockSize 5 gives t = 25 and overlap 2 + 3 + 1 = 6, so quarter 1 owns rows 25 ..
    // 49 but starts at C = 19.
    const int C = std::max(0, std::min(H, q0 - overlap));
    for (int P = C; P < q1; P += s) {
      SgmStrip strip;
      strip.quarter = w;
      strip.q0 = q0;
      strip.q1 = q1;
      strip.C = C;
      strip.P = P;
      strip.n = std::min(P + s, q1) - P;
      // The window centre is held within C .. H - r - 1 before r is applied. With H = 97, r = 2
      // and a last strip at P = 95, the centre is 94 and the costs cover rows 92 .. 96.
      strip.S = std::max(C, std::max(C, std::min(P, H - r - 1)) - r);
      strip.Q = std::min(H - 1, std::max(C, std::min(H - r - 1, P + strip.n - 1)) + r);
      strips.push_back(strip);
    }
  }
  return strips;
}

std::vector<SgmBandStrip> SplitBandSgmRows(int H, int s) {
  std::vector<SgmBandStrip> strips;
  if (s < 1) return strips;
  for (int O = 0; O < H; O += s) strips.push_back({O, std::min(O + s, H) - O});
  return strips;
}

}  // namespace lumetra::dense
