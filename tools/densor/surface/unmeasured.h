#pragma once
// Zones of a surface model where matching left scattered, weakly supported
// heights ("unmeasured"): found from the share of rough cells around each
// cell, and replaced by a smooth surface built on a coarse grid from the
// reliable cells, blended softly at the zone borders.
#include <cstdint>
#include <vector>

#include "tools/densor/surface/raster_pool.h"

namespace lumetra::dense {

struct UnmeasuredZoneSettings {
  double roughness = 5.0;       // metres from the local median beyond which a weak height is rough
  double window = 5.0;          // metres, side of the square the share of rough cells is taken over
  double roughFraction = 0.15;  // share of rough cells at the middle of the soft threshold
  double minArea = 100.0;       // square metres of strongly weighted cells a zone needs
};

struct UnmeasuredZoneStats {
  int64_t cells = 0;  // cells replaced (blend weight at least 0.5)
  double areaM2 = 0;
  int zones = 0;
};

// support: per cell 0 (no measurement), 1-2 (weak) or 3+ (good). The mask is
// resized to width x height, cleared and set to 1 at the replaced cells. The
// working rasters come from `pool` when given.
UnmeasuredZoneStats SmoothUnmeasuredZones(std::vector<float>& heights, const std::vector<uint8_t>& support, int width,
                                          int height, double cell, float empty,
                                          const UnmeasuredZoneSettings& settings, std::vector<uint8_t>& mask,
                                          RasterPool* pool = nullptr);

// The uniform cubic B-spline of a coarse grid (columns x rows, row by row) at
// the centre of fine cell (row, column), with perCoarse fine cells per coarse
// cell; indices are clamped into the grid.
float SampleBSpline(const std::vector<float>& coarse, int columns, int rows, int perCoarse, int row, int column);

}  // namespace lumetra::dense
