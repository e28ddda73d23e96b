#pragma once
// Raised zones of uniform colour in the ground model of a photogrammetric
// cloud: the mean colour of every cell (CIELAB) is cut into superpixels,
// neighbouring superpixels of similar height are merged into zones, and the
// zones standing clearly above most of their surroundings are marked; the
// marked zones and the raised cells around them are then emptied for a refill.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

std::array<float, 3> SrgbToLab(float red, float green, float blue);

// Superpixels of the masked cells of one tile (x0, y0, w, h) of a colour grid
// of width gridWidth (three floats per cell): labels labelBase + 1, 2, ... are
// written into the tile's cells of labels (0 for a cell without one); returns
// the number of labels, 0 for a tile with fewer than 100 masked cells.
int32_t TileSuperpixels(const std::vector<float>& colours, const std::vector<uint8_t>& mask, int32_t gridWidth,
                        int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t labelBase, std::vector<int32_t>& labels);

// The mask of the raised colour zones over a grid of lowest heights (+inf
// for a cell without a point) with the colour sums and counts of its points.
std::vector<uint8_t> RaisedColorZones(const std::vector<float>& heights, const std::vector<uint32_t>& red,
                                      const std::vector<uint32_t>& green, const std::vector<uint32_t>& blue,
                                      const std::vector<uint32_t>& counts, int32_t width, int32_t height,
                                      double cell, int32_t threads, uint64_t& zones,
                                      const std::function<void(float)>& progress);

// Empties every zone of the mask and the cells around it that stand more than
// 0.5 m above a plane fitted to the measured ring around the zone; returns the
// number of cells emptied (0 without provenance or for a mask of another size).
uint64_t ClearColorZones(terrain::GroundDtmRaster& raster, const std::vector<uint8_t>& zoneMask);

}  // namespace lumetra::pg
