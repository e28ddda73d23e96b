#pragma once
// The host side of the graphics card's semi-global matching: the parameter
// rules of the runs, the memory plan that sizes the cost volumes, and the
// split of the raster into quarters and strips that the kernels walk. Pure
// functions, so the processor can check them without a card.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/densor/matching/sgm_band.h"

namespace lumetra::dense {

// SgmParams with the runs' corrections: P1 >= 1 (else 2), P2 >= 1 (else 5)
// and above P1, uniqueness >= 0 (else 10), disp12MaxDiff >= 1 (else 1),
// prefilter cap at least 15 and odd; r = max(1, blockSize / 2).
struct SgmRunParams {
  SgmParams params;
  int32_t r = 1;
};
SgmRunParams CorrectSgmParams(const SgmParams& p);

// How many rows of the cost volumes a run holds at once. `available` is the
// card's free memory plus what the volumes already hold. Zero rows with the
// run's message when fewer than 8 fit.
struct SgmMemoryPlan {
  uint64_t fixedBytes = 0, budget = 0;
  int32_t stripRows = 0;
  std::string error;
};
// Full range: W x H raster, D disparities, half window r.
SgmMemoryPlan PlanFullSgmMemory(int W, int H, int D, int r, uint64_t available);
// Bands of B disparities over the columns from c on.
SgmMemoryPlan PlanBandSgmMemory(int W, int H, int c, int B, uint64_t available);

// One strip of the full-range run: image rows P .. P + n - 1 of a quarter that
// starts its top-to-bottom path at row C and writes rows from q0 on; the raw
// costs cover rows S .. Q.
struct SgmStrip {
  int32_t quarter = 0, q0 = 0, q1 = 0, C = 0, P = 0, n = 0, S = 0, Q = 0;
};
// The four quarters of ceil(H / 4) rows, each started `overlap` rows early
// (blockSize / 2 + ceil(quarter / 10) + 1), cut into strips of s rows.
std::vector<SgmStrip> SplitFullSgmRows(int H, int s, int blockSize, int r);

// The band run's strips: rows O .. O + R - 1, s rows each, no quarters.
struct SgmBandStrip {
  int32_t O = 0, R = 0;
};
std::vector<SgmBandStrip> SplitBandSgmRows(int H, int s);

// Full-range sizes the run takes: D a multiple of 16 in 16 .. 1024 and at
// least one matched column and row. Band: B a multiple of 32 in 32 .. 256.
bool FullSgmSizeOk(int W, int H, int D);
bool BandSgmSizeOk(int W, int H, int c, int B);
// The fast kernels hold at most 512 disparities; `plainKernels` forces the others.
bool UseFastSgmKernels(int D, bool plainKernels);

}  // namespace lumetra::dense
