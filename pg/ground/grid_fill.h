#pragma once
// Grid helpers of the ground classification: the quick fill of a height grid
// from its nearest known cells, the morphological object filter, and the
// smooth hole fill of the ground model with the provenance of every cell.
// Grids are row-major 32-bit floats (index = row x width + column); a cell
// without a height holds a non-finite value.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

// Gives every empty cell the plain mean of the eight nearest cells that had a
// height before the call (Euclidean distance in cells). holes receives the
// number of empty cells, also on failure. Fails with "no cell has a height to
// fill from" when every cell is empty; the grid is then unchanged.
bool FillGridFromNearest(std::vector<float>& grid, int32_t width, int32_t height, int32_t threads, uint64_t& holes,
                         std::string& error);

// One row of the dilation of the grid by the 3 x 3 cross into out (width
// floats): the maximum of the cell, its left and right neighbours and the
// cells above and below; a neighbour outside the grid is left out, which is
// the same as the edge cell standing in for it.
void DilateRowCross(const std::vector<float>& grid, int32_t width, int32_t height, int32_t row, float* out);

// The progressive morphological filter: opens the grid with diamonds of radius
// k = 1 .. ceil(maxWindow / cell) cells and flags the cells where the opening
// drops below the previous one by more than slope x cell x k. The grid must
// hold no empty cell. The mask is resized to width x height. The candidate
// mask, when given, flags by the same thresholds every cell that stands above
// some opening of the unchanged grid.
void SmrfObjectMask(const std::vector<float>& grid, int32_t width, int32_t height, double cell, double slope,
                    double maxWindow, int32_t threads, std::vector<uint8_t>& mask,
                    std::vector<uint8_t>* candidate = nullptr);

// The smooth fill of the ground model: every empty cell starts at the height
// of its nearest measured cell and is relaxed by 300 rounds of 3 x 3
// averaging; the provenance says Measured, Filled (inside the data) or
// Extrapolated (the empty region reaching the border, with a one-metre
// margin). Fails with "no known cell to fill from" (nothing changed) or
// "cancelled" (provenance rewritten, heights unchanged). progress gets the
// fraction of rounds done.
bool FillDtmHoles(terrain::GroundDtmRaster& raster, int32_t threads, std::string& error,
                  const std::function<void(float)>& progress, const std::atomic<bool>* cancel);

// out(cell) = 1 when a set cell of mask lies within r columns and r rows.
void DilateMaskSquare(const std::vector<uint8_t>& mask, std::vector<uint8_t>& out, int32_t width, int32_t height,
                      int32_t r, int32_t threads);
// For every cell the index of the nearest set cell of mask (exact Euclidean
// distance transform); -1 everywhere when nothing is set.
void NearestKnownIndex(const std::vector<uint8_t>& mask, int32_t width, int32_t height, int32_t threads,
                       std::vector<int64_t>& index);

}  // namespace lumetra::pg
