// Geometric noise out of a triangle surface with its edges kept: triangle
// normals filtered with a bilateral weight (near in space, similar in
// direction), then the vertices moved so the triangles follow them.
#pragma once

#include <cstdint>

#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

struct BilateralOptions {
  std::int32_t normalIterations = 15;
  std::int32_t vertexIterations = 20;
  double sigmaCentre = 0;  // <= 0: from the mesh's edges
  double sigmaNormal = 0.35;
  std::int32_t threads = 0;  // < 1: the cores the process may run on, less one; at least 1
};

// Filters in place; the mean distance the vertices moved (0 without triangles).
double DenoiseSurfaceBilateral(SurfaceMesh& mesh, const BilateralOptions& options);

}  // namespace lumetra::dense
