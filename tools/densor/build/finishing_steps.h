#pragma once
// Steps of a dense run's surface model finishing that work on the run's grid:
// the roof step and the water zones' label raster.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/densor/dsm_grid.h"
#include "tools/densor/surface/raster_pool.h"
#include "tools/densor/surface/roof_fill.h"

namespace lumetra::dense {

// FillRoofs on the grid's heights (changed in place), with the grey of each
// cell's mean colour (NaN without colour) as the texture and the most views
// that confirmed one of its points as the support. classes are sized and
// written: 1 a hole filled from its roof model, 2 an uncertain measurement
// replaced. buildings (when given) gets 1 on the roofs and 2 on the buildings
// without an accepted roof model: the built cells from which the denoising
// takes its built-up zones, since a well measured roof has no class at all.
RoofFillReport RebuildRoofs(const DsmGrid& grid, std::vector<float>& heights, std::vector<uint8_t>& classes,
                            std::vector<uint8_t>* buildings, double groundWindow, int threads,
                            RasterPool& rasters);

// The water zones drawn into a label raster of the grid: polygon i (in file
// order, the first 255 only) labels i + 1 the cells of its bounding box
// whose centre lies inside it and that no earlier polygon labelled; 0
// outside every zone.
std::vector<uint8_t> DrawWaterZones(const DsmGrid& grid, const std::vector<std::vector<std::array<double, 2>>>& zones);

}  // namespace lumetra::dense
