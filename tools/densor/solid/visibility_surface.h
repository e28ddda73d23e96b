// The surface that closes around the solid parts of a scene: the points are
// tetrahedralised, every line of sight from a point to a camera that sees it
// marks the space it crosses as empty and the space just behind the point as
// solid, and a minimum cut labels each tetrahedron inside or outside. The
// facets between the two sides are the surface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/vec3.h"
#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense {

struct SurfaceInput {
  std::vector<base::Vec3> points;
  std::vector<Rgb8> colours;  // may be shorter than points
  std::vector<base::Vec3> cameras;
  std::vector<std::uint32_t> viewOffsets;  // points + 1
  std::vector<std::uint32_t> viewCameras;  // index into cameras
};

struct SurfaceOptions {
  float rayWeight = 1.0f;
  float facetWeight = 0.5f;
  float hullWeight = 1e6f;
  std::int32_t maxWalkSteps = 20000;
  double maxWalkDistance = 0;  // > 0: a line of sight stops this far from its point
  float flowEpsilon = 0.0f;
  std::int32_t threads = 0;  // < 1: the cores the process may run on, less one; at least 1
  const std::atomic<bool>* cancel = nullptr;
  // Terrain seen from above: the ground goes on beneath the points, so the
  // enclosing tetrahedra under the lowest facets are solid, not empty space.
  // The surface is then the ground's top alone, open at its rim, instead of
  // a solid closed by the points' lower hull (which lies on the valley floors
  // and spans under the hills).
  bool earthBelow = false;
};

struct SurfaceStats {
  std::int32_t points = 0;
  std::int32_t duplicates = 0;
  std::int32_t tetrahedra = 0;
  std::int32_t rays = 0;
  std::int32_t failedRays = 0;
  std::int64_t walkSteps = 0;
  double flow = 0;
  std::int64_t augmentations = 0;
  std::int64_t orphans = 0;
  std::int32_t insideTetrahedra = 0;
  std::int32_t triangles = 0;
  double tetrahedraSeconds = 0;
  double raysSeconds = 0;
  double cutSeconds = 0;
};

using SurfaceProgress = std::function<void(const std::string& label, std::int32_t done, std::int32_t total)>;

// True with the mesh replaced (triangles counter-clockwise seen from the
// outside); false with *error set and mesh and stats untouched. The progress
// callable is called from worker threads while the lines of sight run.
bool BuildVisibilitySurface(const SurfaceInput& input, const SurfaceOptions& options, SurfaceMesh& mesh,
                            SurfaceStats* stats, const SurfaceProgress& progress, std::string* error);

}  // namespace lumetra::dense
