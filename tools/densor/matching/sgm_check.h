#pragma once
// The comparison of the graphics card's and the processor's semi-global
// matching of the same epipolar raster ("--sgm-check").
#include <cstdint>

#include "tools/densor/dense_report.h"
#include "tools/densor/matching/pair_depth.h"

namespace lumetra::dense {

// Counts one raster into the record: for every row and every column from the
// raster's disparities on (only where the left sample exists when
// leftValidOnly), both results without a value count nothing, one only counts
// as CPU-only or GPU-only, both count in the histogram of |gpu - cpu| and
// over one pixel beyond 16/16. Adds a pair and the two times.
void CountSgmDifferences(SgmCheckStats& check, const EpiRaster& raster, const int16_t* cpu, const int16_t* gpu,
                         bool leftValidOnly, double cpuMs, double gpuMs);

// The median |difference| of the histogram, pixels; 0 for an empty one.
double MedianAbsDifference(const SgmCheckStats& check);

}  // namespace lumetra::dense
