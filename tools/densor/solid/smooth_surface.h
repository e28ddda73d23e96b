// Measurement noise taken out of the flat parts of a surface: each vertex is
// pulled onto the plane of its neighbours when that plane fits them tightly,
// fully for very tight fits and less as the fit loosens, so edges and fine
// relief stay as they are.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "base/vec3.h"
#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

struct SmoothSurfaceOptions {
  double radius = 0;       // neighbourhood radius and search cell
  double fullBelow = 0;    // residual up to which a vertex moves fully onto its plane
  double maxResidual = 0;  // residual from which a vertex does not move
  std::int32_t iterations = 1;
  std::int32_t threads = 0;  // < 1: the cores the process may run on, less one; at least 1
};

// Moves the vertices in place; the mean distance moved. 0 and nothing changed
// unless there are vertices, radius > 0 and 0 <= fullBelow < maxResidual.
double FlattenSmoothSurfaces(SurfaceMesh& mesh, const SmoothSurfaceOptions& options);

// Smallest eigenvalue (at least 0) of a symmetric 3 x 3 matrix and its unit
// eigenvector, by Jacobi rotations.
std::pair<double, base::Vec3> SmallestEigenvector3(const std::array<std::array<double, 3>, 3>& m);

}  // namespace lumetra::dense
