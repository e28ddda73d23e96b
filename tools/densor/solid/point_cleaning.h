// Cleaning of the solid build's point set before the surface: weak points far
// from every strong one go, green vegetation is set aside (it comes back as
// small markers on the finished mesh), measured against a coarse ground grid.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/vec3.h"
#include "tools/densor/solid/solid_build.h"

namespace lumetra::dense {

struct GroundGrid {
  double originX = 0, originY = 0;
  double cell = 2.0;
  std::int32_t width = 0, height = 0;
  std::vector<float> heights;  // rows from the origin's y

  float HeightAt(double x, double y) const;
};

struct VegetationPoints {
  std::vector<base::Vec3> positions;
  std::vector<Rgb8> colours;
  std::vector<std::array<std::int16_t, 4>> views;  // positions in VoxelPoints::images, -1 for none
};

// The lowest surface (10th percentile per cell, then the minimum over the 3 x 3
// neighbourhood). False for no points or more than 50,000,000 cells.
bool BuildGroundGrid(GroundGrid& grid, const std::vector<base::Vec3>& points);

std::int64_t RemoveFarWeakPoints(VoxelPoints& set, double voxel, double weakRadius);

VegetationPoints SplitVegetation(VoxelPoints& set, double greenness, double heightAbove);

// Each point as three small triangles, one per coordinate plane, of
// circumradius size / 2.
void AddPointMarkers(SurfaceMesh& mesh, const double offset[3], const VegetationPoints& points, double size);

}  // namespace lumetra::dense
