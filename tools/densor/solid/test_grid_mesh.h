#pragma once
// Test helper: a mesh over a regular grid of vertices.

#include <cstdint>

#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

// A grid of nx x ny cells, each cut into two counter-clockwise triangles; vertex (i, j),
// column i of row j, is vertex(i, j), asked row by row. No colours.
template <typename F>
SurfaceMesh GridMeshOf(int nx, int ny, F vertex) {
  SurfaceMesh mesh;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) mesh.vertices.push_back(vertex(i, j));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const std::int32_t a = j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
      mesh.triangles.push_back({a, b, d});
      mesh.triangles.push_back({a, d, c});
    }
  return mesh;
}

}  // namespace lumetra::dense
