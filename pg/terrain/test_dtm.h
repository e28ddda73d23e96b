#pragma once
// Test helper: a terrain raster made from a height function.

#include <cstddef>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::terrain::testfx {

// A valid raster of w x h cells of `cell` metres whose south-west corner is (x0, y0);
// cell (i, j), column i of row j, has the height f(i, j). No provenance.
template <typename F>
GroundDtmRaster DtmOf(int w, int h, double cell, double x0, double y0, F f) {
  GroundDtmRaster r;
  r.valid = true;
  r.originX = x0;
  r.originY = y0;
  r.cellSize = cell;
  r.width = w;
  r.height = h;
  r.heights.resize(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) r.heights[static_cast<size_t>(j) * w + i] = static_cast<float>(f(i, j));
  return r;
}

}  // namespace lumetra::terrain::testfx
