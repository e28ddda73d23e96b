// The triangle surface of the solid build and the operations on it that do not
// need the lines of sight: cleaning, the PLY file, and relations to grids.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/vec3.h"

namespace lumetra::dense {

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
};

// Vertex positions are relative to an offset that travels beside the mesh.
struct SurfaceMesh {
  std::vector<base::Vec3> vertices;
  std::vector<Rgb8> colours;                          // one per vertex
  std::vector<std::array<std::int32_t, 3>> triangles;  // counter-clockwise seen from outside
  std::vector<std::int32_t> sourcePoints;             // input point of each vertex
  std::vector<std::array<std::int16_t, 4>> vertexViews;  // empty or one per vertex
};

// Drops triangles with an edge longer than maxEdge (plan length only when
// planOnly), then pieces of fewer than minTriangles triangles, and keeps only
// the vertices still used, renumbered by first use. Returns the triangles removed.
std::int32_t CleanSurface(SurfaceMesh& mesh, double maxEdge, std::int32_t minTriangles,
                          bool planOnly);

// Binary little-endian PLY with absolute coordinates (vertex + offset) and the
// offset in a comment line.
bool WriteSurfacePly(const std::string& path, const SurfaceMesh& mesh, const double offset[3],
                     std::string* error);

// Cells of the footprint map; 2 marks outside.
struct OutsideMap {
  double originX = 0, originY = 0, cell = 1;
  int width = 0, height = 0;
  std::vector<std::uint8_t> cells;
};

// Removes the triangles whose centroid falls in an outside cell; vertices stay.
std::int32_t DropOutsideTriangles(SurfaceMesh& mesh, const OutsideMap& map,
                                  const double offset[3]);

// Highest surface of the mesh at each cell centre of a north-up grid.
void RasterizeSolidMesh(const SurfaceMesh& mesh, const double offset[3], double westX,
                        double northY, double cell, int width, int height,
                        std::vector<float>& heights, float emptyValue);

}  // namespace lumetra::dense
