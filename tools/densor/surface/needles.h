#pragma once
// Isolated spikes and pits of a surface model, and the running extremum
// filters they are found with. A surface model is width x height floats row
// by row; a cell is valid when finite and not equal to the empty value.
#include <cstdint>
#include <vector>

#include "tools/densor/surface/raster_pool.h"

namespace lumetra::dense {

struct NeedleSettings {
  double threshold = 5.0;  // metres above (or below) everything in the ring
  double radius = 1.5;     // metres to the inner edge of the ring
};

struct NeedleStats {
  int64_t up = 0;    // cells emptied as sticking out
  int64_t down = 0;  // cells emptied as sunk
  double seconds = 0;
};

// Empties the cells standing more than the threshold above every valid cell
// of the square ring around them, then those lying more than the threshold
// below every valid cell of that ring. Unusable arguments change nothing.
// The working rasters come from `pool` when given.
NeedleStats RemoveNeedles(std::vector<float>& heights, int width, int height, double cell, float empty,
                          const NeedleSettings& settings, RasterPool* pool = nullptr);

// For every position i of a line of n values (stride apart), the maximum (or
// minimum) of the positions i + lo .. i + hi clipped to the line; an empty
// window gives -inf for a maximum and +inf for a minimum. The queue is the
// caller's, reused between lines.
void LineExtremumFilter(const float* values, int n, int stride, float* out, int lo, int hi, bool maximum,
                        std::vector<int>& queue);

// For every cell (x, y) the maximum (or minimum) of the values at rows
// y + rowLo .. y + rowHi and columns x + colLo .. x + colHi inside the raster.
// With a pool, the result and the working raster come from it, and the
// working raster goes back.
std::vector<float> RectExtremumFilter(const std::vector<float>& values, int width, int height, int rowLo, int rowHi,
                                      int colLo, int colHi, bool maximum, RasterPool* pool = nullptr);

}  // namespace lumetra::dense
