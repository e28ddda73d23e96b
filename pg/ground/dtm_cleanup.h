#pragma once
// Later passes over the ground model of the classification: raised islands
// (flat tops of large objects that passed as ground) emptied with their walls
// for the refill, and the membrane smoothing of the filled cells.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

struct RaisedIslandLimits {
  double reliefLimit = 1.5;  // m; a measured cell whose local relief exceeds it is steep
  double raiseHeight = 1.5;  // m an island's edge stands above a ring cell that counts as lower ground
  double raisedShare = 0.8;  // smallest share of lower ring cells
  double higherShare = 0.05;  // largest share of ring cells more than 0.5 m above the edge
  double minArea = 50.0;     // m2; smaller islands are left alone
  double wallWidth = 8.0;    // m the island may grow through its walls
};

// Finds islands of smooth measured cells that stand above the ground around
// them and empties them together with their steep or filled walls. Returns the
// number of cells emptied; islands receives the number of islands. A raster
// without provenance, an empty one or one with fewer than two smooth regions
// is left unchanged (0). Only the heights are written.
uint64_t ClearRaisedIslands(terrain::GroundDtmRaster& raster, const RaisedIslandLimits& limits, uint64_t& islands);

// Ground above the streets: the measured cells are split into pieces joined
// by height steps of at most stepTolerance; the largest piece is the street
// level, the model is filled again from it alone, and every other piece whose
// median height above that surface exceeds height is flagged. Returns the
// mask of flagged cells (empty when nothing is flagged, or on failure with
// error set: no provenance, or the fill's reason).
std::vector<uint8_t> FindRaisedCityGround(const terrain::GroundDtmRaster& raster, int32_t threads, double height,
                                          double stepTolerance, uint64_t& pieces, uint64_t& cells, std::string& error,
                                          const std::function<void(float)>& progress,
                                          const std::atomic<bool>* cancel);

// Replaces the heights of the Filled cells by the membrane surface held by
// the other cells (discrete Laplace equation, conjugate gradients, stopping
// when the residual is at most tolerance x the norm of the right-hand side).
// False when the raster has no provenance; true otherwise, also when the
// cancel flag stopped it (the heights are then as they were). progress gets
// fractions from 0 to 1.
bool MembraneFill(terrain::GroundDtmRaster& raster, int32_t threads, int32_t maxIterations, double tolerance,
                  const std::function<void(float)>& progress, const std::atomic<bool>* cancel);

// Grows the heights into the empty cells one ring per pass (each empty cell
// with a neighbour in its 3 x 3 block takes their mean), at most passes times;
// the provenance is rewritten: Measured for the cells that had a height,
// Extrapolated for the empty regions reaching the border, Filled otherwise.
void FillHolesByRings(terrain::GroundDtmRaster& raster, int32_t passes);

// Levels the bumps and pits whose closed contours (0.05 m steps) enclose less
// than area square metres; returns the number of cells changed, whose
// Measured provenance becomes Filled. Empty cells stay empty.
uint64_t FlattenSmallRelief(terrain::GroundDtmRaster& raster, double area);

// Area opening of an integer grid (four-neighbour connectivity): every bump
// whose upper level set holds fewer than minCells cells is cut down to the
// level where its region reaches minCells.
void AreaFilter(std::vector<int64_t>& values, int32_t width, int32_t height, int64_t minCells);

// The largest Euclidean distance, in cells, from a set cell of the mask to the
// nearest unset cell (the grid's outside does not count as unset).
double MaxInnerDistance(const std::vector<uint8_t>& mask, int32_t width, int32_t height);

struct WallGateLimits {
  double maxElongation = 0.0;  // area / thickness^2 above it rejects; 0: no test
  double gentleEdge = 40.0;    // m of gentle edge that reject a region; 0: no test
  double minSteepShare = 0.0;  // smallest share of steep boundary cells
};

struct WallGateCounts {
  uint64_t components = 0, accepted = 0, cellsAdded = 0, rejectedGentle = 0, rejectedElongated = 0;
};

// Completes the object mask: the connected regions of flagged or candidate
// cells of at least 100 m2 whose boundary is steep enough on the fine grid of
// highest heights (ratio cells per coarse cell along each axis, NaN = empty),
// that are not too elongated and that do not meet the surrounding ground along
// a long gentle edge are added to the object mask whole.
void WallGate(const std::vector<float>& fineMax, int32_t ratio, int32_t width, int32_t height, double cell,
              int32_t threads, const std::vector<uint8_t>& candidate, std::vector<uint8_t>& objectMask,
              const std::vector<float>& zmin, const WallGateLimits& limits, WallGateCounts& counts);

}  // namespace lumetra::pg
