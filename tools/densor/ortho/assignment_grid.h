#pragma once
// Which image colours which piece of ground, decided on a coarse grid before
// any pixel is drawn: each image's hidden zones (ground that buildings and
// trees hide from it) with the distance of every visible cell to them, the
// nearest seeing image per cell with a penalty near hidden zones, smoothed
// boundaries, and a band along the boundaries where two images blend.
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/ortho/mosaic_surface.h"

namespace lumetra::dense {

// Codes: 255 no data or outside the frame, 254 hidden, 0..200 visible (200 at
// the blind distance from the nearest hidden cell or farther).
struct HiddenZoneRaster {
  int firstColumn = 0, firstRow = 0, columns = 0, rows = 0;
  std::vector<uint8_t> codes;
  bool Empty() const { return columns <= 0 || rows <= 0; }
};

struct AssignmentGrid {
  int factor = 1;       // surface cells per grid cell side
  double cell = 0;      // metres
  int columns = 0, rows = 0;
  int boxRow0 = 0, boxRow1 = -1, boxColumn0 = 0, boxColumn1 = -1;  // inclusive
  double originX = 0, originY = 0;
  std::vector<float> minHeight, maxHeight;
  float globalMin = 0, globalMax = 0;
  std::vector<HiddenZoneRaster> rasters;  // by block image index
  std::vector<int32_t> assignment, imageA, imageB;
  std::vector<uint8_t> weightA;
  std::vector<int32_t> owner;  // whole objects' images for the renderer; empty when none

  bool HasData(size_t cell) const { return maxHeight[cell] > -std::numeric_limits<float>::infinity(); }
  bool ImageSeesCell(int image, int row, int column) const;
  bool CellOf(double x, double y, int& row, int& column) const;
  double CentreX(int column) const { return originX + (column + 0.5) * cell; }
  double CentreY(int row) const { return originY - (row + 0.5) * cell; }
};

// The grid's cell size factor for a surface of `cellSize` whose valid box
// covers `area` square metres.
int AssignmentGridFactor(double cellSize, double blindDistance, double area);

// Statistics of the stage.
struct AssignmentStats {
  int rasters = 0;
  double hiddenArea = 0, assignedArea = 0, notNearestArea = 0, penalty = 0;
};

// Sets up the grid (factor, box, min and max heights) over the surface's
// valid box [minRow..maxRow] x [minColumn..maxColumn].
void PrepareAssignmentGrid(const MosaicSurface& surface, int factor, int minRow, int maxRow, int minColumn,
                           int maxColumn, AssignmentGrid& grid);

void BuildHiddenZoneRaster(const AssignmentGrid& grid, const pg::FrameCamera& camera, const pg::ImagePose& pose,
                           double occlusionTolerance, double blindDistance, HiddenZoneRaster& raster,
                           int64_t& hiddenCells);

// The stage up to the seams: rasters, penalty, assignment and two smoothing
// passes (the seams build their own band). False when no assignment was made
// (no raster, no penalty, or cancelled): the renderer then goes by distance
// alone. FinishAssignment builds the renderer's band (its radius from the
// feather) and releases the rasters' codes.
bool BuildAssignment(const MosaicSurface& surface, const pg::PhotoBlock& block,
                     const std::vector<pg::FrameCamera>& cameras, const std::vector<int>& images,
                     double occlusionTolerance, double blindDistance, double blindPenalty,
                     unsigned threads, std::atomic<bool>* cancel, AssignmentGrid& grid, AssignmentStats& stats);

void FinishAssignment(AssignmentGrid& grid, double feather, unsigned threads);

// Where the seams of an assignment lie: the cells that share a side with a
// cell of another image, and those among them where neither cell of that side
// is seen by both images (a seam outside the overlap of its images; one that
// follows the edge of an image's frame to the rim of the mosaic still has the
// overlap on one side). Needs the rasters' codes, so it runs before
// FinishAssignment.
struct SeamPlacement {
  int64_t seamCells = 0, outsideOverlap = 0;
};
SeamPlacement MeasureSeamPlacement(const AssignmentGrid& grid);

void AssignNearestVisibleImage(AssignmentGrid& grid, const pg::PhotoBlock& block, const std::vector<int>& images,
                               double penalty, unsigned threads, AssignmentStats& stats);
// One pass of the boundary filter, rows on up to `threads` threads.
std::vector<int32_t> SmoothAssignmentBoundaries(const AssignmentGrid& grid, const std::vector<int32_t>& assignment,
                                                unsigned threads);
// The blend band within `radius` cells of a boundary, its window sampled every
// `stride` cells; the band rows on up to `threads` threads.
void BuildBlendBand(AssignmentGrid& grid, int radius, int stride, unsigned threads);

}  // namespace lumetra::dense
