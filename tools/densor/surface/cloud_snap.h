#pragma once
// The dense cloud made to agree with the regularised surface model: points
// near the surface are moved onto it, far points are removed as fog (or kept
// on steps as facade points), and surface left uncovered gets synthetic
// points. The LAS file is rewritten beside itself and replaces itself only
// once whole; on any failure it stays as it was.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/densor/options.h"
#include "tools/densor/surface/regularize.h"

namespace lumetra::dense {

struct CloudSnapStats {
  int64_t points = 0;
  int64_t snapped = 0;
  int64_t facade = 0;
  int64_t removed = 0;
  int64_t synthetic = 0;
  double pointNoise = 0;
  double tolerance = 0;
};

// The surface height at ground point (x, y): the cell's plane, or a bilinear
// sample on a median cell; false off the grid or over an empty cell.
bool SurfaceHeightAt(double x, double y, const RegularizedSurface& surface, double originX, double originY,
                     double cellSize, int width, int height, float nodata, int* row, int* column, double* z);
double SampleSurfaceBilinear(double x, double y, const RegularizedSurface& surface, double originX, double originY,
                             double cellSize, int width, int height, float nodata);

bool SnapCloudToSurfaces(const std::filesystem::path& lasPath, double originX, double originY, double cellSize,
                         int width, int height, float nodata, const RegularizedSurface& surface,
                         const RegularizeOptions& options, bool keepFacades, CloudSnapStats* stats,
                         std::string* error);

}  // namespace lumetra::dense
