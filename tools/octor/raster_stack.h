#pragma once
// Rasters of a cloud on a square grid in plan: point count, lowest, highest
// and mean height, height range and standard deviation, mean intensity and
// colour, written as GeoTIFF files with 8-bit previews.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/octor/octree_files.h"

namespace lumetra::octree {

class RasterStack {
 public:
  // XY bounds in the scene frame, the cell size in metres (0.5 when not
  // above 1e-6), colour layers or not. Coarsens the cell until the
  // accumulators fit in 3 GiB; false when the bounds are not finite.
  bool Allocate(double minX, double maxX, double minY, double maxY, double cell, bool colour, std::string* error);
  // Scene-frame position and 8-bit values; points outside the grid are ignored.
  void Add(double x, double y, double z, uint8_t intensity, uint8_t red, uint8_t green, uint8_t blue);
  // Every layer and preview into folder; true without writing for a stack never sized.
  bool Write(const std::filesystem::path& folder, const SceneOrigin& origin, std::string* error) const;

  int32_t width = 0, height = 0;
  double cell = 0.5, originX = 0, originY = 0;
  bool colour = false;
  std::vector<uint32_t> count;
  std::vector<float> minZ, maxZ;
  std::vector<double> sumZ, sumZ2;
  std::vector<uint64_t> sumIntensity, sumRed, sumGreen, sumBlue;
};

// The cell size coarsened by steps of 1.25 until a grid over these spans
// (ceil(span / cell) + 1 cells a side, 60 bytes a cell with colour, 36
// without) fits in 3 GiB; each step prints a NOTE line with the size of the
// grid before it and the new cell size.
double CoarsenRasterCell(double spanX, double spanY, double cell, bool colour);

// 0.5 when v <= 0, else 2v limited to [0.1, 1.0].
double AutoRasterRes(double v);

}  // namespace lumetra::octree
