#pragma once
// Grid filters on a surface model held in memory: width x height floats row by
// row, with an empty value (a cell equal to it is empty; NaN counts as valid).
// Every function starts its own worker threads and joins them before it
// returns; threads <= 0 means one per hardware thread. With a pool, the
// working rasters and the results come from it, and the working ones go back.
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/densor/surface/raster_pool.h"

namespace lumetra::dense {


// A 3 x 3 median of the valid cells, then every full window of half size d
// that is a plane within the tolerance (RMS, metres) takes its plane value at
// the centre.
std::vector<float> DenoiseDsm(const std::vector<float>& surface, int width, int height, float empty, int d,
                              double tolerance, int threads, RasterPool* pool = nullptr);

enum class Extremum { Maximum, Minimum };

// The extremum of the valid cells of each (2r + 1)^2 window; an empty cell
// whose window holds valid cells takes their extremum.
std::vector<float> WindowExtremum(const std::vector<float>& surface, int width, int height, float empty, int r,
                                  Extremum mode, int threads, RasterPool* pool = nullptr);

// 1 where the full window of half size d is a plane within the tolerance;
// cells closer than d to an edge stay 0.
std::vector<uint8_t> FlatCellMask(const std::vector<float>& heights, int width, int height, float empty, int d,
                                  double tolerance, int threads, RasterPool* pool = nullptr);

// Empties the cells lying more than `depth` below the closing (radius r) of
// the surface where that closing is flat; returns how many.
int64_t EmptyPits(std::vector<float>& heights, int width, int height, float empty, int r, double depth,
                  double tolerance, int threads, RasterPool* pool = nullptr);

// The built-up zones: built cells (class 1, or class 2 where flat) and every
// cell whose neighbourhood within `radius` metres is built to `share`.
std::vector<uint8_t> UrbanZones(const std::vector<uint8_t>& classes, const std::vector<float>& heights, int width,
                                int height, float empty, double cell, double radius, double share, int threads,
                                RasterPool* pool = nullptr);

// The surface model without grain where it is built up: DenoiseDsm (window
// max(2, lround(1 / cell)) cells, tolerance 0.35 m) keeps its heights on the
// valid cells of UrbanZones(roofClasses, radius, share), roofClasses being the
// roof step's buildings (1 roof, 2 building without a roof model); every other valid
// cell keeps its own height. *share (when given) gets the fraction of the
// valid cells that were denoised, 0 without valid cells.
std::vector<float> DenoiseBuiltUpZones(const std::vector<float>& heights, const std::vector<uint8_t>& roofClasses,
                                       int width, int height, float empty, double cell, double radius,
                                       double builtShare, int threads, double* share, RasterPool* pool = nullptr);

}  // namespace lumetra::dense
