#pragma once
// The surface an orthophoto is draped over: the surface model after its
// median, with a coarse maximum per 64 x 64 cells, the building edges binned
// by 4 m of ground, an optional dilated copy for lines of sight, and the
// height and line-of-sight questions the mosaic asks of it. Built once, then
// read-only and safe from any number of threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/densor/surface/edge_file.h"

namespace lumetra::dense {

// The block maximum of a block without a valid cell.
inline constexpr float kNoBlockHeight = -1e30f;
// Bin entries of the building edges of one surface model (256 MB of indices).
inline constexpr size_t kMostEdgeBinEntries = size_t{1} << 26;

struct MosaicSurface {
  int width = 0, height = 0;
  double originX = 0, originY = 0, cellSize = 1;
  float nodata = -9999.0f;
  std::vector<float> heights;       // row 0 north
  int blocksAcross = 0, blocksDown = 0;
  std::vector<float> blockMaxima;   // -1e30 for a block without a valid cell
  int binsAcross = 0, binsDown = 0;
  std::vector<EdgeRun> edges;
  std::vector<std::vector<int>> edgeBins;  // empty without edges
  std::vector<float> dilated;       // empty unless the lines of sight use a grown surface
  double occlusionTolerance = 0.5;

  bool Valid(float v) const { return v != nodata; }
  // Builds the block maxima, the edge bins (from `edges`) and, for grow > 0,
  // the dilated surface. heights and the grid fields must be set. Edges that
  // would need more than mostBinEntries bin entries are dropped.
  void Prepare(int grow, size_t mostBinEntries = kMostEdgeBinEntries);

  bool NearestSurfaceHeight(double x, double y, float& z) const;
  bool MosaicHeightAt(double x, double y, double& z) const;
  // The surface used for lines of sight at (x, y).
  bool OcclusionHeight(double x, double y, float& z) const;
  // False when the surface rises above the ray from P to C (by more than the
  // occlusion tolerance) before the ray passes the ceiling.
  bool HasLineOfSight(double px, double py, double pz, double cx, double cy, double cz, float ceiling) const;
};

// Median of the valid cells in the (2r+1)^2 window around every valid cell
// (upper middle value for an even count); invalid cells stay invalid.
std::vector<float> MedianFilterSurface(const std::vector<float>& grid, int width, int height, float nodata,
                                       int window, unsigned threads);

}  // namespace lumetra::dense
